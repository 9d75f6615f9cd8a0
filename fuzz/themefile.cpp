// The frontend's menu file and theme window: entries, fonts, containers with texts, buttons,
// status bars and pictures, areas and sizes as numbers in text. The menu is drawn afterwards,
// so the values read reach the painting too.
#include <QApplication>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>

#include "fuzzinput.h"
#include "xmlparse.h"
#include "zelvthemedmenu.h"

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "themefile";
    static char *argv[] = {name, nullptr};
    static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    static QTemporaryDir dir;
    // The pictures of the shipped theme, so that the names in the files can find some.
    static const bool pictures = [] {
        const QDir theme(QStringLiteral(QUIVANER_SOURCE_DATA "/theme"));
        for (const QString &svg : theme.entryList({QStringLiteral("*.svg")}, QDir::Files))
            QFile::copy(theme.filePath(svg), dir.filePath(svg));
        return true;
    }();
    (void)offscreen;
    (void)pictures;

    const QList<QByteArray> files = fuzzinput::parts(data, size, 2);
    if (!writeFile(dir.filePath(QStringLiteral("menu.xml")), files.value(0))
        || !writeFile(dir.filePath(QStringLiteral("menu-ui.xml")), files.value(1))
        || !writeFile(dir.filePath(QStringLiteral("stream-ui.xml")), files.value(1)))
        return 0;

    // The stream screen's window, read element by element as the screen reads it.
    {
        XMLParse theme(1.6f, 1.2f);
        theme.SetThemeDir(dir.path());
        QDomElement window;
        if (theme.LoadTheme(window, QStringLiteral("stream"), QStringLiteral("stream-"))) {
            for (QDomElement e = window.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
                if (e.tagName() == QLatin1String("font")) {
                    theme.parseFont(e);
                } else if (e.tagName() == QLatin1String("container")) {
                    QString container;
                    int context = -1;
                    QRect area;
                    theme.parseContainer(e, container, context, area);
                }
            }
        }
    }

    ZelvThemedMenu menu(dir.path(), QStringLiteral("menu.xml"), nullptr, QStringLiteral("fuzz"));
    if (menu.foundTheme()) {
        menu.resize(400, 300);
        QImage image(menu.size(), QImage::Format_ARGB32_Premultiplied);
        menu.render(&image);
    }
    return 0;
}
