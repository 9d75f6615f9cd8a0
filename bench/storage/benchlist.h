#pragma once

// The stream list every list benchmark reads: RECORDS stations in folders of PER_FOLDER, the
// shape of a real list (a name, an address, a description, a handler on every third).
#include <QByteArray>
#include <QFile>
#include <QString>

namespace BenchList {
inline void write(const QString &path, int records, int perFolder)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray text("\n");
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "\n[item]\nFolder " + QByteArray::number(i / perFolder) + "\nStation " + n
            + "\nhttp://stream.example.org:8000/live/" + n + ".mp3\nA station of the list, " + n
            + "\n" + (i % 3 ? "[emptystring]" : "pls") + "\n";
        if (text.size() > (1 << 24)) {
            if (f.write(text) != text.size())
                qFatal("cannot write %s", qPrintable(path));
            text.clear();
        }
    }
    if (f.write(text) != text.size() || !f.flush())
        qFatal("cannot write %s", qPrintable(path));
}
} // namespace BenchList
