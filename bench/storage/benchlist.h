#pragma once

// The stream list every list benchmark reads: RECORDS stations in folders of PER_FOLDER, the
// shape of a real list (a name, an address, a description, a handler on every third).
#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QString>

#include "storage/mstorage.h"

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

// Reads the selected list on the storage's worker as the screen does, the event loop running
// meanwhile; a read that fails ends the benchmark.
inline void loadInBackground(MStorage &streams, int ident, const QString &path)
{
    QEventLoop loop;
    bool loaded = false;
    const auto done = QObject::connect(&streams, &MStorage::storageEvent, [&](int, int type, bool failed) {
        if (type != MStorage::ListLoaded)
            return;
        if (failed)
            qFatal("cannot read %s", qPrintable(path));
        loaded = true;
        loop.quit();
    });
    QString error;
    if (!streams.loadListInBackground(ident, error))
        qFatal("cannot load %s: %s", qPrintable(path), qPrintable(error));
    if (!loaded)
        loop.exec();
    QObject::disconnect(done);
}
} // namespace BenchList
