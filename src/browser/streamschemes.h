#pragma once

#include <QString>
#include <QStringList>

// The address schemes under which the player only reads a stream from the network. A link
// harvested from a web page is played or followed only under one of these: the player also
// understands schemes that read local files or chain protocols.
class StreamSchemes
{
public:
    static const QStringList &networkSchemes();
    // The scheme of the address exactly as written ("" when it has none), in lower case.
    static QString schemeOf(const QString &address);
    static bool isNetworkStream(const QString &address);
};
