#pragma once

#include <QString>

// An address as playlists of media centres write it: "URL|User-Agent=...&Referer=...", the
// request headers after the "|" with their values percent-encoded. Only a suffix made of
// key=value pairs is taken for headers; any other "|" belongs to the address.
class StreamAddress
{
public:
    explicit StreamAddress(const QString &address);

    // What the player opens: the address without the header suffix.
    QString url() const { return m_url; }
    QString userAgent() const { return m_userAgent; }
    QString referrer() const { return m_referrer; }
    bool hasHeaders() const { return m_headers; }

private:
    QString m_url;
    QString m_userAgent;
    QString m_referrer;
    bool m_headers = false;
};
