#include "themepicture.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <cstdio>

struct ThemePicture::Data
{
    QString path; // empty: made from a pixmap
    QSize size;
    bool keepAspect = false;
    bool read = false;
    QPixmap pixmap;
};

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
}

QPixmap ThemePicture::read(const QString& path, const QSize& size, bool keepAspect, float wmult, float hmult)
{
    QImageReader reader(path);
    const QSize natural = reader.size();
    QSize target = size;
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
    if (!d->read) {
        d->read = true;
        d->pixmap = read(d->path, d->size, d->keepAspect, 1, 1);
        if (d->pixmap.isNull()) {
            std::fprintf(stderr, "XMLParse: picture \"%s\" cannot be read\n", qPrintable(d->path));
            std::fflush(stderr);
        }
    }
    return d->pixmap;
}

QSize ThemePicture::size() const
{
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
