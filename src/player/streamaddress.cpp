/*
 * Splits an address into the URL and the two request headers the player has options for. Without a
 * well-formed suffix the whole text stays the URL.
 */
#include "streamaddress.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
// A header value goes onto the player's command line: no control characters, a sane length.
bool usableValue(const QString &value)
{
    if (value.size() > 1024)
        return false;
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}
} // namespace

StreamAddress::StreamAddress(const QString &address) : m_url(address)
{
    const int bar = address.lastIndexOf(QLatin1Char('|'));
    // Nothing before the bar means no URL to split off.
    if (bar <= 0)
        return;
    static const QRegularExpression pairs(QStringLiteral("^[A-Za-z][A-Za-z0-9-]*=[^&]*(&[A-Za-z][A-Za-z0-9-]*=[^&]*)*$"));
    const QString suffix = address.mid(bar + 1);
    if (!pairs.match(suffix).hasMatch())
        return;
    m_url = address.left(bar);
    m_headers = true;
    for (const QString &pair : suffix.split(QLatin1Char('&'))) {
        // The pattern guarantees an "="; the first one splits, so a value may hold more.
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq).toLower();
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        // Checked after decoding, so that an encoded line break such as %0A is caught; only this
        // header is dropped.
        if (!usableValue(value))
            continue;
        if (key == QLatin1String("user-agent"))
            m_userAgent = value;
        else if (key == QLatin1String("referer") || key == QLatin1String("referrer"))
            m_referrer = value;
        // other headers have no player option: left out
    }
}
