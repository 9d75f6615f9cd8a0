#pragma once

#include "spectrum/commarea.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// Watches the player's sample file and reports each new block once.
class SampleObject : public QObject
{
    Q_OBJECT
public:
    // path: the sample file the player writes (StreamStatus::getSamplePath()).
    explicit SampleObject(const QString &path, QObject *parent = nullptr);
    ~SampleObject() override;

    QString getPath() const { return path; }
    bool isPolling() const { return timer.isActive(); }

public Q_SLOTS:
    void checkSamples();

Q_SIGNALS:
    void sampleReady(commArea *area);

private:
    bool openSampleFile();

    QTimer timer;
    QString path;
    int fd = -1;
    quint64 lastCounter = 1;
    std::unique_ptr<commArea> area;
    std::unique_ptr<char[]> staging; // the header and samples as read, before they count
};
