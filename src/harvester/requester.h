#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>

class FetchBuffer;
class HttpClient;
class QNetworkAccessManager;
class QTimer;

// Downloads one web page over HTTP or HTTPS into a file, following redirects itself and giving
// up early on data in which no link-like text shows up. A download is bounded in size and in
// the time it may go without receiving anything; cut short there, it still counts as complete
// with what came.
class Requester : public QObject
{
    Q_OBJECT
public:
    enum State { Connecting = 1, Requesting = 2, Aborting = 4 };
    // How the last fetch ended, beyond fetchReady's error flag.
    enum Ending {
        Complete,         // the whole page (or an ordinary failure, see fetchReady)
        CutAtLimit,       // stopped at the download limit; what came is in the file
        Stalled,          // nothing arrived for the stall time; what came is in the file
        TooManyRedirects, // failed: more redirects than we follow
        RedirectRefused,  // failed: redirected to an address that is not a web page
    };

    // Without a manager the requester makes one of its own with its first request; a given
    // one (a test's or a fuzzer's, serving replies without a network) stays the caller's.
    explicit Requester(QObject *parent = nullptr, QNetworkAccessManager *manager = nullptr);
    ~Requester() override;

    bool fetchData(QString url, QString fileName, QString &error);
    void stop();

    QString getHostHeader() const { return hostHeader; }
    quint16 getPort() const { return port; }
    QString getHost() const { return host; }
    QString getScheme() const { return scheme; }
    int getState() const { return state; }
    Ending getEnding() const { return ending; }
    // Body bytes of the current request stored so far.
    qint64 getReceived() const { return received; }

    // For tests: CA certificates trusted besides the system's. Verification stays on.
    static void setExtraCaCertificates(const QList<QSslCertificate> &certificates);

signals:
    void fetchReady(bool error, QString &data);
    void fetchProgress(int read, int size);

private:
    void slotRequestFinished(int id, bool error);
    void slotDataReadProgress(int read, int size);
    void slotReadyRead();
    void slotResponseHeaderReceived(int statusCode, const QByteArray &location);

    void newClient();
    QNetworkAccessManager *network(); // made when first asked for
    void dropBuffer();
    QString chunkText(const QByteArray &bytes) const;
    void failureEnding(int id, QString text);
    void cutShort(Ending why);
    void stallTimeout();
    void watch();
    static quint16 defaultPort(const QString &scheme);

    QString hostHeader;
    QByteArray userAgent; // from the address, else our own
    QByteArray referrer;
    QString pathAndQuery;
    int state = Aborting;
    QNetworkAccessManager *manager;
    HttpClient *http = nullptr;
    quint16 port = 0;
    QString scheme = QStringLiteral("http");
    QString host;
    QString url;
    QString fileName;
    int redirectCount = 0;
    FetchBuffer *buffer = nullptr;
    Ending ending = Complete;
    qint64 received = 0;
    qint64 limitBytes = 0;
    qint64 watchedAt = 0; // received when the stall clock was last wound
    QTimer *stallTimer;
};
