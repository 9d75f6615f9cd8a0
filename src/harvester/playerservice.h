#pragma once

#include <QObject>
#include <QString>

class ParserProcess;
class QTimer;

// Runs the parser script as the companion service of a playing stream: passes commands to its
// standard input and turns the screens it prints into parameter signals. A service that leaves
// its start or a command without a screen for the parser time limit is killed.
class PlayerService : public QObject
{
    Q_OBJECT
public:
    explicit PlayerService(QObject *parent = nullptr);
    ~PlayerService() override;

    bool connectService(QString handler, QString argument);
    void disconnectService();
    bool sendToService(QString text);
    bool parseScreen();
    void externalParserTerminate();

    bool isRunning() const { return service != nullptr; }
    QString getLastError() const { return lastError; }
    QString getParserDir() const { return parserDir; }

signals:
    void playerServiceParameter(QString name, QString type, QString value);
    void playerServiceDataError(QString error);

public slots:
    void externalParserRead();
    void externalParserExited();

private:
    void invalidOutput();
    void expectAnswer();
    void answerOverdue();

    ParserProcess *service = nullptr;
    QString parserDir;
    QString pending;
    QString screen;
    QString lastError;
    QTimer *answerClock;
    bool overdue = false; // killed for not answering; its last output is not read
};
