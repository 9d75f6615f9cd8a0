#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <memory>

// A picture of the theme, read from its file when first wanted (drawn, or asked for): a screen
// is built with all its pictures, most of them not drawn before its first paint. Copies share
// one picture, read once.
class ThemePicture
{
public:
    ThemePicture() = default;
    ThemePicture(const QPixmap& pixmap);
    // The file is read at the given size; keepAspect fits it into that size, centred.
    ThemePicture(const QString& path, const QSize& size, bool keepAspect);

    // Reads a picture given with its file: the file at SIZE, or at its own size times the
    // multipliers when SIZE is empty. A null pixmap when it cannot be read.
    static QPixmap read(const QString& path, const QSize& size, bool keepAspect, float wmult, float hmult);

    const QPixmap& pixmap() const;
    QSize size() const;
    bool isNull() const { return !d; }
    bool sameAs(const ThemePicture& other) const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};
