#include "screen/idlepictures.h"

#include "common/heaptrim.h"
#include "themepicture.h"

#include <utility>

IdlePictures::IdlePictures(QObject* parent, int interval)
    : QObject(parent)
{
    timer.setInterval(interval);
    connect(&timer, &QTimer::timeout, this, &IdlePictures::sweep);
}

void IdlePictures::setWatching(bool watching)
{
    if (watching == timer.isActive())
        return;
    if (watching) {
        ThemePicture::watchUse();
        timer.start();
    } else {
        timer.stop();
    }
}

void IdlePictures::addReleaser(std::function<qint64()> release)
{
    releasers.push_back(std::move(release));
}

void IdlePictures::sweep()
{
    // The releasers first: what they compose (the status band's backdrop into its rows) is
    // then let go in the same sweep.
    qint64 bytes = 0;
    for (const auto& release : releasers)
        bytes += release();
    bytes += ThemePicture::releaseUnused();
    if (bytes <= 0)
        return;
    // The pictures lie below the heap's top among blocks still in use.
    HeapTrim::returnFreedMemory();
    emit released(bytes);
}
