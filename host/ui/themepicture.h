#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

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

    // What stays on screen for long while little repaints (a video playing) need not keep
    // the pictures of what it covers: from watchUse() on, releaseUnused() lets go of the
    // pictures read from files that were not drawn (or asked for) since, and watches anew.
    // A released picture is read again when next wanted. Returns the bytes let go.
    static void watchUse();
    static qint64 releaseUnused();
    // The last use is kept elsewhere (drawn into a composed picture): not a use.
    void forgetUse() const;

private:
    struct Data;
    // The pictures that can be read again from their files (made and drawn on the GUI thread).
    static std::vector<std::weak_ptr<Data>>& readable();
    std::shared_ptr<Data> d;
};
