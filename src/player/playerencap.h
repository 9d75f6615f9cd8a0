#pragma once

#include <QDomElement>
#include <unordered_map>
#include <QMap>
#include <QString>

#include <memory>

class StreamParameter;
class StreamProperty;

// What the plug-in knows of the outside player, read once from player.xml: system settings,
// command texts, extra options, and the filters that turn its output lines into properties.
class PlayerEncap
{
public:
    PlayerEncap();
    ~PlayerEncap();
    PlayerEncap(const PlayerEncap &) = delete;
    PlayerEncap &operator=(const PlayerEncap &) = delete;

    void loadPlayerRegExp();

    const QString &getPlayerSys(const QString &name);
    // Whether player.xml sets the system value, without a report when it does not.
    bool hasPlayerSys(const QString &name) const { return !systemSettings.value(name).isEmpty(); }
    const QString &getPlayerCmd(const QString &name);
    // Whether player.xml gives the command, without a report when it does not.
    bool hasPlayerCmd(const QString &name) const { return !commands.value(name).isEmpty(); }
    // Returns the status the label reports (0 = none, also for unknown labels).
    int pushParameter(const QString &label, const QString &text);
    // The status the label reports, without taking a value (0 = none).
    int reportedStatus(const QString &label) const;
    const QString &getStreamProperty(const QString &name, bool clear);
    const QString &getCurrentCacheUsage();
    bool checkStreamPropertyConfigured(const QString &name) const;
    const QString &getStreamPropertyTitle(const QString &name) const;
    const QString &getStreamPropertyArea(const QString &name) const;
    void reset();

    // Custom options in key order: option name to its argument ("" = none).
    const QMap<QString, QString> &getCustomOptions() const { return customOptions; }
    // The relay section: how streams the player cannot read itself are handed to it.
    const QMap<QString, QString> &getRelaySettings() const { return relaySettings; }

    static QDomElement getFirstElement(const QDomElement &element, const QString &tag);
    static int getStatusFromStr(const QString &word);

private:
    void fillMap(QMap<QString, QString> &map, const QDomElement &section);
    void fillFilterMap(const QDomElement &section);

    QMap<QString, QString> customOptions;
    std::unordered_map<QString, std::unique_ptr<StreamParameter>> parameters;
    std::unordered_map<QString, std::unique_ptr<StreamProperty>> properties;
    QMap<QString, QString> systemSettings;
    QMap<QString, QString> commands;
    QMap<QString, QString> relaySettings;
    StreamProperty *cacheProperty = nullptr;
    const QString empty;
};
