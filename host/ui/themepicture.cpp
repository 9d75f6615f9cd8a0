/*
 * Decodes theme pictures when pixmap() first asks for them and can drop them again to free memory.
 * Pictures with a path are listed in readable(); watchUse() clears their marks, pixmap() sets
 * them, and releaseUnused() drops those still unmarked, to be read again on the next demand.
 * Pictures made from a pixmap are not listed, as there is no file to restore them from.
 */
#include "themepicture.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

struct ThemePicture::Data
{
    QString path; // empty: made from a pixmap
    QSize size;
    bool keepAspect = false;
    // Set once reading was tried, even if it failed.
    bool read = false;
    bool used = true;
    QPixmap pixmap;
};

std::vector<std::weak_ptr<ThemePicture::Data>>& ThemePicture::readable()
{
    // Weak references, so the list does not keep a picture alive.
    static std::vector<std::weak_ptr<Data>> pictures;
    return pictures;
}

ThemePicture::ThemePicture(const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return;
    d = std::make_shared<Data>();
    d->size = pixmap.size();
    d->read = true;
    d->pixmap = pixmap;
}

ThemePicture::ThemePicture(const QString& path, const QSize& size, bool keepAspect)
    : d(std::make_shared<Data>())
{
    d->path = path;
    d->size = size;
    d->keepAspect = keepAspect;
    // Expired entries are swept only when the next push would have to reallocate, which keeps most
    // additions cheap.
    auto& pictures = readable();
    // A theme loaded again leaves its old pictures behind: no list grows without end.
    if (pictures.size() >= 64 && pictures.size() == pictures.capacity())
        pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                      [](const std::weak_ptr<Data>& p) { return p.expired(); }),
                       pictures.end());
    pictures.push_back(d);
}

QPixmap ThemePicture::read(const QString& path, const QSize& size, bool keepAspect, float wmult, float hmult)
{
    QImageReader reader(path);
    const QSize natural = reader.size();
    QSize target = size;
    // Without a usable size the natural one is scaled: 100x50 with multipliers 1.6 and 1.2 becomes
    // 160x60.
    if (!target.isValid() || target.isEmpty()) {
        if (natural.isValid())
            target = QSize(qMax(1, int(std::lround(natural.width() * wmult))),
                           qMax(1, int(std::lround(natural.height() * hmult))));
    }
    if (!target.isValid() || target.isEmpty())
        return QPixmap::fromImage(reader.read());
    if (!keepAspect || !natural.isValid() || natural.isEmpty()) {
        reader.setScaledSize(target);
        return QPixmap::fromImage(reader.read());
    }
    // The multipliers differ on screens that are not 4:3; an icon stays in shape, as large as
    // fits and centred in the area, the rest transparent.
    const QSize fitted = natural.scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // A 48x48 icon for a 96x72 area is decoded at 72x72 and drawn 12 pixels from the left.
    // expandedTo() above keeps a very thin picture from shrinking to zero pixels.
    reader.setScaledSize(fitted);
    const QImage picture = reader.read();
    if (picture.isNull())
        return QPixmap();
    QImage framed(target, QImage::Format_ARGB32_Premultiplied);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.drawImage((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2, picture);
    painter.end();
    return QPixmap::fromImage(framed);
}

const QPixmap& ThemePicture::pixmap() const
{
    static const QPixmap none;
    if (!d)
        return none;
    d->used = true;
    if (!d->read) {
        d->read = true;
        d->pixmap = read(d->path, d->size, d->keepAspect, 1, 1);
        if (d->pixmap.isNull()) {
            std::fprintf(stderr, "XMLParse: picture \"%s\" cannot be read\n", qPrintable(d->path));
            std::fflush(stderr);
        }
    }
    // The reference is to the shared field, which releaseUnused() empties; a caller that needs the
    // picture longer must keep a copy.
    return d->pixmap;
}

QSize ThemePicture::size() const
{
    // The size given at construction; nothing is read for it, so it may be empty for a picture of
    // natural size.
    return d ? d->size : QSize();
}

bool ThemePicture::sameAs(const ThemePicture& other) const
{
    if (d == other.d)
        return true;
    // Two wrappings of one pixmap are one picture.
    return d && other.d && d->path.isEmpty() && other.d->path.isEmpty()
        && d->pixmap.cacheKey() == other.d->pixmap.cacheKey();
}

void ThemePicture::forgetUse() const
{
    if (d)
        d->used = false;
}

void ThemePicture::watchUse()
{
    for (const auto& p : readable()) {
        if (const auto data = p.lock())
            data->used = false;
    }
}

qint64 ThemePicture::releaseUnused()
{
    qint64 bytes = 0;
    for (const auto& p : readable()) {
        const auto data = p.lock();
        if (!data)
            continue;
        // One that could not be read stays unread: its complaint is not repeated.
        if (!data->used && data->read && !data->pixmap.isNull()) {
            // Taking the pixmap out of the data first leaves this as the only reference unless a
            // copy exists elsewhere. A 100x100 pixmap of depth 32 then counts as 40000 bytes.
            const QPixmap dropped = std::exchange(data->pixmap, QPixmap());
            data->read = false;
            // Still held elsewhere (a copy taken from pixmap()), nothing is freed.
            if (dropped.isDetached())
                bytes += qint64(dropped.width()) * dropped.height() * dropped.depth() / 8;
        }
        // Clearing the mark starts the next round, so repeated calls need no watchUse() in
        // between.
        data->used = false;
    }
    return bytes;
}
