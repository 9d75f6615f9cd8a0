/*
 * Cuts the scheme off an address and looks it up in a fixed list to tell whether it names a
 * network stream.
 */
#include "streamschemes.h"

#include <QRegularExpression>

const QStringList &StreamSchemes::networkSchemes()
{
    static const QStringList schemes{
        QStringLiteral("http"),   QStringLiteral("https"),  QStringLiteral("mms"),
        QStringLiteral("mmsh"),   QStringLiteral("mmst"),   QStringLiteral("mmsu"),
        QStringLiteral("rtsp"),   QStringLiteral("rtp"),    QStringLiteral("rtmp"),
        QStringLiteral("rtmpe"),  QStringLiteral("rtmps"),  QStringLiteral("rtmpt"),
        QStringLiteral("rtmpte"), QStringLiteral("rtmpts"), QStringLiteral("pnm"),
        QStringLiteral("icyx")};
    return schemes;
}

QString StreamSchemes::schemeOf(const QString &address)
{
    // No trimming: the player gets the address as it stands, so the test must see the same.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch match = scheme.match(address);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool StreamSchemes::isNetworkStream(const QString &address)
{
    const QString scheme = schemeOf(address);
    return !scheme.isEmpty() && networkSchemes().contains(scheme);
}
