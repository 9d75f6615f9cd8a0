/*
 * Loads player.xml into lookup maps and answers from them. Text goes in by filter label and comes
 * out by property name: pushParameter() hands it to the label's StreamParameter, and the
 * StreamProperty objects built on that parameter are asked for their values later. Missing
 * sections are reported or passed over without stopping the load. Lookups that find nothing return
 * a reference to one shared empty string, so callers need no null check.
 */
#include "playerencap.h"

#include "common/diagnostics.h"

#include "storage/installpaths.h"
#include "streamparameter.h"
#include "streamproperty.h"
#include "playerstatuscodes.h"

#include <QDomDocument>
#include <QDomNodeList>
#include <QFile>

namespace {

QString childText(const QDomElement &entry, const QString &tag)
{
    return entry.firstChildElement(tag).text();
}

const QString customEventPrefix = QStringLiteral("StreamCustomEvent");

} // namespace

PlayerEncap::PlayerEncap()
{
    loadPlayerRegExp();
}

// Defined here because the header only forward-declares StreamParameter and StreamProperty, and
// unique_ptr needs the complete types to delete them.
PlayerEncap::~PlayerEncap() = default;

void PlayerEncap::loadPlayerRegExp()
{
    QFile file(InstallPaths::playerDescriptionFile());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        Diagnostics::errorLine(QStringLiteral("Cannot open player.xml"));
        return;
    }
    QDomDocument document;
    if (!document.setContent(&file, false)) {
        Diagnostics::errorLine(QStringLiteral("parse error player.xml"));
        return;
    }
    const QDomElement root = document.documentElement();

    const QDomElement filters = getFirstElement(root, QStringLiteral("filters"));
    if (filters.isNull())
        Diagnostics::errorLine(QStringLiteral("missing filter section in player.xml"));
    else
        fillFilterMap(filters);

    const QDomElement player = getFirstElement(root, QStringLiteral("player"));
    if (player.isNull()) {
        Diagnostics::errorLine(QStringLiteral("missing player section in player.xml"));
    } else {
        const QDomElement system = getFirstElement(player, QStringLiteral("system"));
        if (!system.isNull())
            fillMap(systemSettings, system);
        const QDomElement custom = getFirstElement(player, QStringLiteral("custom"));
        if (!custom.isNull())
            fillMap(customOptions, custom);
        const QDomElement command = getFirstElement(player, QStringLiteral("command"));
        if (!command.isNull())
            fillMap(commands, command);
        const QDomElement relay = getFirstElement(player, QStringLiteral("relay"));
        if (!relay.isNull())
            fillMap(relaySettings, relay);
    }
    file.close();

    // Reached only after the document has parsed. A default fills a setting that is absent or
    // empty, so an empty "window" entry becomes "-wid" while a non-empty one is kept.
    static const std::pair<const char *, const char *> defaults[] = {
        {"separator", "[:|=]"}, {"player", "mplayer"}, {"window", "-wid"}, {"subtitles", "-sub"}};
    for (const auto &[name, value] : defaults) {
        QString &setting = systemSettings[QLatin1String(name)];
        if (setting.isEmpty())
            setting = QLatin1String(value);
    }

    // The bare pointer stays good because a stored property is never replaced, and growth of the
    // map moves the unique_ptr, not the object it owns.
    const auto cache = properties.find(QStringLiteral("StreamPlayCache"));
    cacheProperty = cache == properties.end() ? nullptr : cache->second.get();
}

// A repeated name overwrites the earlier value, unlike filter properties, where the first one
// stays. A missing value tag stores an empty string, which keeps the name in the map: custom
// options need that for options without an argument.
void PlayerEncap::fillMap(QMap<QString, QString> &map, const QDomElement &section)
{
    // Only elements are entries: a comment in a list is not a nameless item.
    int index = 0;
    // The index starts at 0 and also counts skipped entries, so a nameless second element is
    // reported as item 1.
    for (QDomElement entry = section.firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement(), ++index) {
        const QString name = childText(entry, QStringLiteral("name"));
        if (name.isEmpty()) {
            Diagnostics::errorLine(QStringLiteral("missing name tag in item %1 of player.%2-block")
                       .arg(index)
                       .arg(section.tagName()));
            continue;
        }
        map[name] = childText(entry, QStringLiteral("value"));
    }
}

void PlayerEncap::fillFilterMap(const QDomElement &section)
{
    for (QDomElement filter = section.firstChildElement(); !filter.isNull();
         filter = filter.nextSiblingElement()) {
        const QString label = childText(filter, QStringLiteral("label"));
        const QDomElement statusChange = filter.firstChildElement(QStringLiteral("statuschange"));
        const QDomElement options = filter.firstChildElement(QStringLiteral("options"));
        const QDomElement propertyList = filter.firstChildElement(QStringLiteral("properties"));

        // Filters that repeat a label share one parameter, so their properties all draw on the
        // same pushed text.
        auto &slot = parameters[label];
        if (!slot)
            slot = std::make_unique<StreamParameter>();
        StreamParameter *parameter = slot.get();

        if (!statusChange.isNull()) {
            // An unknown word leaves the parameter's report status as it was; only the message
            // tells of it.
            const int status = getStatusFromStr(statusChange.text());
            if (status != 0)
                parameter->setReportStatus(status);
            else
                Diagnostics::errorLine(QStringLiteral("invalid statuschange tag value: %1 in player.xml")
                           .arg(statusChange.text()));
        }

        const QString optionText = options.isNull() ? QString() : options.text();
        // This is a plain substring search, so both words may stand in one options text with any
        // separator, as in "noclear,noappend".
        const bool noClear = optionText.contains(QLatin1String("noclear"));
        const bool noAppend = optionText.contains(QLatin1String("noappend"));

        // The parameter is already in the map by now, so a label without properties can still
        // report its status.
        if (propertyList.isNull() || propertyList.firstChildElement().isNull()) {
            Diagnostics::errorLine(QStringLiteral("warning: player.xml filter label %1has no property assigned").arg(label));
            continue;
        }

        for (QDomElement definition = propertyList.firstChildElement(); !definition.isNull();
             definition = definition.nextSiblingElement()) {
            const QString name = childText(definition, QStringLiteral("name"));
            // Names are unique across all filters, not just within one. Skipping here, before the
            // setters below, also keeps a duplicate from changing the append and clear settings of
            // this parameter.
            if (properties.count(name))
                continue; // the first definition wins
            if (name.left(customEventPrefix.size()) == customEventPrefix)
                parameter->setAppend(!noAppend);
            // Append and clear belong to the parameter, so they hold for every property under the
            // label, not for this definition alone.
            parameter->setClear(!noClear);
            // The property gets a bare pointer while the parameters map keeps ownership. That map
            // is declared before properties and is therefore destroyed after it, so the pointer
            // outlasts its user.
            auto property = std::make_unique<StreamProperty>(
                childText(definition, QStringLiteral("value")), childText(definition, QStringLiteral("message")),
                parameter, childText(definition, QStringLiteral("area")), childText(definition, QStringLiteral("title")));
            // A bad expression is only reported: the property is stored all the same, and
            // checkStreamPropertyConfigured() answers true for it.
            if (!property->isValid())
                Diagnostics::errorLine(QStringLiteral("invalid regular expression of filter property \"%1\" in player.xml: %2")
                           .arg(name, property->errorString()));
            properties[name] = std::move(property);
        }
    }
}

// An empty value counts as missing and is reported too; hasPlayerSys() asks the same question
// quietly. The result refers into the map, so copy it if it must survive a reload.
const QString &PlayerEncap::getPlayerSys(const QString &name)
{
    const auto it = systemSettings.constFind(name);
    if (it == systemSettings.constEnd() || it->isEmpty()) {
        Diagnostics::errorLine(QStringLiteral("error: player system \"%1\" not loaded from player.xml").arg(name));
        return empty;
    }
    return *it;
}

const QString &PlayerEncap::getPlayerCmd(const QString &name)
{
    const auto it = commands.constFind(name);
    if (it == commands.constEnd() || it->isEmpty()) {
        Diagnostics::errorLine(QStringLiteral("warning: player command \"%1\" not loaded from player.xml").arg(name));
        return empty;
    }
    return *it;
}

// Uses find() rather than operator[], which would add a null entry for an unknown label that
// reset() would then dereference.
int PlayerEncap::pushParameter(const QString &label, const QString &text)
{
    const auto it = parameters.find(label);
    if (it == parameters.end())
        return 0;
    return static_cast<int>(it->second->setValue(text));
}

int PlayerEncap::reportedStatus(const QString &label) const
{
    const auto it = parameters.find(label);
    return it == parameters.end() ? 0 : static_cast<int>(it->second->getReportStatus());
}

const QString &PlayerEncap::getStreamProperty(const QString &name, bool clear)
{
    const auto it = properties.find(name);
    if (it == properties.end()) {
        Diagnostics::errorLine(QStringLiteral("error: filter property \"%1\" not loaded from player.xml").arg(name));
        return empty;
    }
    return it->second->getValue(clear);
}

// Reads through the pointer cached at load, which saves a lookup by name, and does not ask for the
// value to be cleared. Without a StreamPlayCache definition the result is empty and nothing is
// reported.
const QString &PlayerEncap::getCurrentCacheUsage()
{
    return cacheProperty ? cacheProperty->getValue(false) : empty;
}

bool PlayerEncap::checkStreamPropertyConfigured(const QString &name) const
{
    return properties.count(name) != 0;
}

// An unknown name gives the empty string without a report, unlike getStreamProperty().
const QString &PlayerEncap::getStreamPropertyTitle(const QString &name) const
{
    const auto it = properties.find(name);
    return it == properties.end() ? empty : it->second->getTitle();
}

const QString &PlayerEncap::getStreamPropertyArea(const QString &name) const
{
    const auto it = properties.find(name);
    return it == properties.end() ? empty : it->second->getArea();
}

// Only the parameters are reset; settings, commands and property definitions stay loaded, so
// player.xml need not be read again.
void PlayerEncap::reset()
{
    for (auto &entry : parameters)
        entry.second->reset();
}

// Searches the whole subtree in document order, not just direct children, so a nested element of
// the same tag can be found first. With no match the result is a null element, which callers test
// with isNull().
QDomElement PlayerEncap::getFirstElement(const QDomElement &element, const QString &tag)
{
    return element.elementsByTagName(tag).item(0).toElement();
}

// The match is exact and case-sensitive: "paused" gives Paused, but "Paused" or a word with spaces
// around it gives NoStatus.
int PlayerEncap::getStatusFromStr(const QString &word)
{
    if (word == QLatin1String("playing"))
        return PlayerStatusCodes::Playing;
    if (word == QLatin1String("paused"))
        return PlayerStatusCodes::Paused;
    if (word == QLatin1String("buffering"))
        return PlayerStatusCodes::Buffering;
    if (word == QLatin1String("videoinit"))
        return PlayerStatusCodes::VideoInit;
    return PlayerStatusCodes::NoStatus;
}
