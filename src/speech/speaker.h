#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

// Speaks short texts through espeak-ng as a child process in a group of its own. say() never
// waits: a new utterance cuts the one still speaking (its whole group), and the text goes to
// the program's standard input, so no text is ever read as an option.
class ChildProcess;

class Speaker : public QObject
{
    Q_OBJECT

public:
    explicit Speaker(QObject *parent = nullptr);
    ~Speaker() override;

    // The program and the arguments before the text (tests send the sound to a file).
    void setCommand(const QString &program, const QStringList &arguments);
    void say(const QString &text);
    // Cuts what is spoken.
    void stop();
    bool isSpeaking() const;

    // What one utterance holds at the most; a longer text is cut.
    static constexpr int kMaxTextLength = 600;

signals:
    // An utterance came to its end by itself.
    void finished();
    // The program could not be run, in plain words.
    void failed(QString reason);

private:
    QString program = QStringLiteral("espeak-ng");
    QStringList arguments;
    QPointer<ChildProcess> speaking;
};
