#pragma once

#include <QString>
#include <QStringList>

// Turns the address given from outside (the command line) into what the player gets. A local
// file is either a text list of addresses (blank lines and "#" comments skipped, the first
// address played) or a media file, played by its own path; other addresses pass unchanged.
class ExternalUri
{
public:
    enum Result { Play, CannotOpen, NoAddress };

    explicit ExternalUri(const QString &uri);

    Result getResult() const { return result; }
    // What to play when the result is Play.
    const QString &getAddress() const { return address; }
    // Further addresses of a list, which are not played.
    const QStringList &getSkipped() const { return skipped; }
    bool isLocalFile() const { return localFile; }

private:
    void readLocalFile(const QString &path);

    Result result = Play;
    QString address;
    QStringList skipped;
    bool localFile = false;
};
