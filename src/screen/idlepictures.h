#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

// While a video plays only the status band repaints, for minutes: the theme's pictures of the
// panels around the video (the cards, the frame) sit in memory for nothing. Watching, every
// interval the pictures not drawn since the last one are let go and their pages handed back;
// a repaint that wants one reads it again.
class IdlePictures : public QObject
{
    Q_OBJECT

public:
    static constexpr int kInterval = 10000; // ms: a few repaints in a row do not read twice

    explicit IdlePictures(QObject* parent = nullptr, int interval = kInterval);

    void setWatching(bool watching);
    bool isWatching() const { return timer.isActive(); }
    // Another holder of pictures, asked at each sweep to let go of what it need not keep; it
    // returns the bytes it let go.
    void addReleaser(std::function<qint64()> release);
    // What the timer does at each interval.
    void sweep();

signals:
    // Pictures of that many bytes were let go.
    void released(qint64 bytes);

private:
    QTimer timer;
    std::vector<std::function<qint64()>> releasers;
};
