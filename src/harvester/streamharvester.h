#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

class NewUrl;
class ParserProcess;
class QDomElement;
class QTimer;
class Requester;

// Turns a web page into a list of stream links: downloads it, runs the parser script on it,
// loads the script's output, and keeps a history of the pages harvested before.
class StreamHarvester : public QObject
{
    Q_OBJECT
public:
    // fetchStatus(type, cnt): the kinds of report, and for Failed the reason in cnt.
    enum StatusType { Finished = 0, LinksFound = 1, Receiving = 2, Failed = 3 };
    enum FailReason {
        InvalidUrl = 0,
        DownloadFailed = 1,
        FetchStopped = 2,
        ParserProblem = 3,
        TooManyRedirects = 4,
        RedirectRefused = 5, // redirected to an address that is not a web page
        ParserTooSlow = 6,   // killed at the parser time limit
    };

    explicit StreamHarvester(QObject *parent = nullptr);
    ~StreamHarvester() override;

    void fetchData(QString url, QString name, QString descr, QString handler);
    bool goBack();
    void stop();
    // Drops the running harvest without any report; true when there was one.
    bool cancel();
    void startFetch();
    void stopFetch();
    bool isBusy() const { return busy; }

    const QString &getCurrentUrl() const { return currentUrl; }
    const QString &getCurrentName() const { return currentName; }
    const QString &getCurrentDescr() const { return currentDescr; }
    const QString &getCurrentHandler() const { return currentHandler; }
    int getCurrentTag() const { return currentTag; }
    void setTagOnCurrent(int tag);

    // Links of the current page, in the parser's order; owned by the harvester.
    const QList<NewUrl *> &getLinks() const { return links; }
    // Pages harvested before, oldest first; the last one is the page shown now.
    const QList<NewUrl *> &getHistory() const { return history; }
    QString getParserDir() const { return parserDir; }
    QString getBaseUrl() const { return baseUrl; }
    Requester *getRequester() const { return requester.get(); }

    void send(QString name, int value);

    // Parser layer.
    void externalParserStart(QString url, QString handler, QString name);
    void externalParserTerminate();
    bool externalParserLoadUrl(QString &output);
    void storeParserUrl();

    // The base for relative links of a page, and the resolution of one link against it.
    static QString baseUrlFor(const QString &pageUrl);
    static QString resolveLink(const QString &link, const QString &base,
                               const QString &serverScheme, const QString &serverHost,
                               QString &resolution);

    static QMutex mutex;

signals:
    void fetchStatus(int type, uint cnt);
    void showError(QString line1, QString line2);
    void playerServiceParameter(QString name, QString type, QString value);

public slots:
    void processExited();
    void parserExited(int count);
    void slotFetchProgress(int read, int size);
    void slotfetchReady(bool error, QString &text);
    void externalParserRead();
    void externalParserExited();

protected:
    void customEvent(QEvent *event) override;

private:
    void clearLinks();
    void downloadFailed(uint reason);
    void reportCutShort(bool error);
    void abandonParser();
    void dropParser();
    void parserClockRang();
    void parserError(QProcess::ProcessError error);
    void buildLink(const QDomElement &item);

    QList<NewUrl *> links;
    QList<NewUrl *> history;
    QString parserDir;
    bool busy = false;
    QString currentUrl;
    QString currentName;
    QString currentDescr;
    QString currentHandler;
    int currentTag = 0;
    std::unique_ptr<Requester> requester;
    QString serverHost;
    QString serverScheme = QStringLiteral("http");

    NewUrl *currentLink = nullptr;
    int linkCount = 0;
    ParserProcess *parser = nullptr;
    QString parserUrl;
    QString baseUrl;
    QString parserOutput;
    // The running parser's time limit, or the grace an abandoned one has before it is killed.
    QTimer *parserClock;
    // A parser that a new harvest replaced: it is ended, and its output is not wanted.
    bool parserAbandoned = false;
    bool parserTimedOut = false;
    bool parserTooLarge = false;
    // The current harvest waits for an abandoned parser to end before it runs its own.
    bool startPending = false;
    bool cancelling = false;
    int downloadEnds = 0; // failures reported, so an abort is not reported after its cause
};
