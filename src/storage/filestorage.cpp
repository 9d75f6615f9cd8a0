#include "filestorage.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include <unistd.h>

#include <QHashFunctions>
#include <QFileInfo>
#include <QThread>

#include "storage/changedrecord.h"
#include "storage/checkedsave.h"
#include "common/diagnostics.h"
#include "storage/errorline.h"
#include "storage/listchange.h"
#include "storage/record.h"
#include "storage/storageident.h"

namespace {
const QByteArray itemLine = QByteArrayLiteral("[item]");
const QByteArray emptyLine = QByteArrayLiteral("[emptystring]");
constexpr qint64 readBlock = 64 * 1024;

// Tells whether a file still holds the text read from it. Another program's edit is what it
// must notice, not a forgery, so a fast hash of each block read and the length will do.
class ContentDigest
{
public:
    void add(QByteArrayView bytes)
    {
        state = qHash(bytes, state);
        length += bytes.size();
    }
    QByteArray result() const
    {
        return QByteArray::number(quint64(state), 16) + '/' + QByteArray::number(length);
    }

private:
    size_t state = 0x9e3779b97f4a7c15u;
    qint64 length = 0;
};

// The bytes of a value that reads back the same.
bool storableBytes(QByteArrayView value)
{
    return !value.contains('\n') && !value.contains('\r') && value != itemLine && value != emptyLine;
}

QString unstorableText()
{
    return QStringLiteral("cannot save: a value holds a line break or is \"[item]\" or "
                          "\"[emptystring]\"");
}

// Adds one record as the file holds it; false when a value would not read back the same.
bool appendRecordText(QByteArray &text, const PackedValues &values)
{
    bool storable = true;
    text += "\n[item]\n";
    values.forEachUtf8([&](QByteArrayView value, bool) {
        if (!storableBytes(value))
            storable = false;
        text += value.isEmpty() ? QByteArrayView(emptyLine) : value;
        text += '\n';
    });
    return storable;
}

// The length appendRecordText adds for a record.
qsizetype recordTextSize(const PackedValues &values)
{
    qsizetype size = 8; // "\n[item]\n"
    values.forEachUtf8([&](QByteArrayView value, bool) {
        size += (value.isEmpty() ? emptyLine.size() : value.size()) + 1;
    });
    return size;
}

// The digest the loader takes of this text: the same blocks, so the same result.
QByteArray textDigest(const QByteArray &text)
{
    ContentDigest digest;
    for (qsizetype at = 0; at < text.size(); at += readBlock)
        digest.add(QByteArrayView(text.constData() + at, std::min<qsizetype>(readBlock, text.size() - at)));
    return digest.result();
}

// The digest of what the file holds now; false when it cannot be read.
bool fileDigest(const QString &path, QByteArray &result)
{
    QFile now(path);
    if (!now.open(QIODevice::ReadOnly))
        return false;
    ContentDigest digest;
    char buffer[readBlock];
    for (;;) {
        const qint64 n = now.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        digest.add(QByteArrayView(buffer, n));
    }
    result = digest.result();
    return true;
}

QString busySavingText()
{
    return QStringLiteral("the stream list is still being saved; nothing was changed, try again "
                          "in a moment");
}

QString busyLoadingText()
{
    return QStringLiteral("the stream list is still being loaded; nothing was changed, try again "
                          "in a moment");
}

// Up to this size a list is read at once: a thread costs more than the read.
constexpr qint64 backgroundReadSize = 1024 * 1024;
}

FileStorage::ListRead::~ListRead()
{
    qDeleteAll(records);
}

// A list read beside the GUI thread, through a descriptor of its own on the open file.
struct FileStorage::LoadJob
{
    QFile source;
    RecordList *validator = nullptr;
    ListRead read;
    bool ok = false;

    void run()
    {
        ok = source.seek(0) && readRecords(source, *validator, read);
        source.close();
    }
};

// A change saved beside the GUI thread. It reads the records of the list, which takes no change
// and loses no record until the job is done, and never writes to them.
struct FileStorage::SaveJob
{
    QString location;
    QString name;
    QByteArray loadedDigest;
    QList<const Record *> records;
    std::shared_ptr<const RecordEdit> change;

    bool changedOnDisk = false; // and it could not be read here: the GUI thread takes it on
    bool reloaded = false;      // another program's edit, read here: reread holds it
    ListRead reread;
    bool saved = false;
    QString error;
    QByteArray digest;
    QList<Record *> made; // the new list, handed over once saved

    ~SaveJob() { qDeleteAll(made); }

    // Another program's text, read as the storage would read it again.
    bool readAgain()
    {
        QFile source(location);
        RecordList validator;
        if (!source.open(QIODevice::ReadOnly) || !readRecords(source, validator, reread))
            return false;
        reloaded = true;
        return true;
    }

    void run()
    {
        // A list that is gone is not written again.
        if (!QFileInfo::exists(location)) {
            error = QStringLiteral("cannot write to storage ") + name;
            return;
        }
        QByteArray now;
        if ((!fileDigest(location, now) || now != loadedDigest) && !readAgain()) {
            changedOnDisk = true;
            return;
        }
        QList<QVector<QString>> values;
        if (reloaded) {
            values.reserve(reread.records.size());
            for (const Record *record : std::as_const(reread.records))
                values.append(record->values.toVector());
        } else {
            values.reserve(records.size());
            for (const Record *record : std::as_const(records))
                values.append(record->values.toVector());
        }
        records = {};
        if (!change->apply(values, error)) {
            if (reloaded)
                error += QStringLiteral(" (the list was changed on disk and has been read again)");
            return;
        }

        made.reserve(values.size());
        qsizetype size = 1;
        for (QVector<QString> &record : values) {
            auto *rec = new Record(0, 0);
            rec->values = record;
            record = {};
            made.append(rec);
            size += recordTextSize(rec->values);
        }
        values = {};
        // The text in one block of its size: a buffer that grows makes the allocator sort the
        // millions of small blocks just freed while it holds its lock, and the GUI thread
        // freeing into the same arena would wait for it (up to 150 ms).
        QByteArray text;
        text.reserve(size);
        text += '\n';
        bool storable = true;
        for (const Record *rec : std::as_const(made))
            storable = appendRecordText(text, rec->values) && storable;
        if (!storable) {
            error = unstorableText();
            return;
        }
        QString reason;
        if (!CheckedSave::replace(location, text, reason)) {
            error = QStringLiteral("cannot write to storage ") + name + QStringLiteral(": ") + reason;
            return;
        }
        digest = textDigest(text);
        saved = true;
    }
};

FileStorage::FileStorage(QString name, int accessType, int paramA, int paramB, int paramC)
    : GenStorage(std::move(name), accessType, paramA, paramB, paramC)
{
    discardTimer.setSingleShot(true);
    discardTimer.setInterval(0);
    connect(&discardTimer, &QTimer::timeout, this, &FileStorage::discardSlice);
}

void FileStorage::discardSlice()
{
    // A million records take longer to delete than a key may wait.
    constexpr int perSlice = 50000;
    const qsizetype n = std::min<qsizetype>(perSlice, discarded.size());
    for (qsizetype i = discarded.size() - n; i < discarded.size(); ++i)
        delete discarded[i];
    discarded.resize(discarded.size() - n);
    if (!discarded.isEmpty())
        discardTimer.start();
}

FileStorage::~FileStorage()
{
    if (loader) {
        loader->wait();
        delete loader;
    }
    if (saver) {
        // The save finishes: stopping it half way could only lose the change.
        saver->wait();
        delete saver;
    }
    qDeleteAll(discarded);
    closeStorage();
}

QString FileStorage::getStorageDescription() const
{
    return QStringLiteral("file: ") + location;
}

bool FileStorage::storableValue(const QString &value)
{
    return !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))
        && value != QLatin1String(itemLine) && value != QLatin1String(emptyLine);
}

bool FileStorage::openFileStorage(int ident, QString path)
{
    closeStorage();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadWrite) && !file.open(QIODevice::ReadOnly)) {
        lastError = QStringLiteral("cannot open file for read");
        emit storageEvent(ident, MStorage::StorageOpened, true);
        return false;
    }
    location = std::move(path);
    synchronized = false;
    changed = false;
    readOnly = !file.isWritable();
    emit storageEvent(ident, MStorage::StorageOpened, false);
    return true;
}

bool FileStorage::loadList(int ident, QString &error)
{
    if (refuseWhileSaving(error) || !GenStorage::loadList(ident, error))
        return false;
    busy = 3;
    const bool ok = loadListFromFile();
    busy = 0;
    if (ok) {
        synchronized = true;
        changed = false;
    } else {
        lastError = QStringLiteral("cannot read from storage");
    }
    // A receiver may replace this back-end on the front: nothing of it is touched after this.
    emit storageEvent(ident, MStorage::ListLoaded, !ok);
    return true;
}

bool FileStorage::loadListInBackground(int ident, QString &error)
{
    if (refuseWhileSaving(error) || !GenStorage::loadList(ident, error))
        return false;
    const int handle = file.isOpen() ? ::dup(file.handle()) : -1;
    if (handle < 0 || file.size() <= backgroundReadSize) {
        if (handle >= 0)
            ::close(handle);
        return loadList(ident, error);
    }
    auto job = std::make_shared<LoadJob>();
    if (!job->source.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return loadList(ident, error);
    }
    job->validator = &list;
    busy = 3;
    loader = QThread::create([job] { job->run(); });
    connect(loader, &QThread::finished, this, [this, ident, job] { finishLoad(ident, job); });
    loader->start();
    return true;
}

void FileStorage::finishLoad(int ident, std::shared_ptr<LoadJob> job)
{
    loader->wait();
    delete loader;
    loader = nullptr;
    busy = 0;
    // The list read before goes either way, as a read at once drops it.
    discard(list.replaceAll(std::exchange(job->read.records, {})));
    skippedLines = job->read.skippedLines;
    firstRecord = true;
    if (job->ok) {
        loadedDigest = job->read.digest;
        warnWhenNoRecords();
        synchronized = true;
        changed = false;
    } else {
        lastError = QStringLiteral("cannot read from storage");
    }
    // A receiver may replace this back-end on the front: nothing of it is touched after this.
    emit storageEvent(ident, MStorage::ListLoaded, !job->ok);
}

bool FileStorage::loading() const
{
    return loader != nullptr;
}

void FileStorage::discard(QList<Record *> records)
{
    if (discarded.isEmpty())
        discarded = std::move(records);
    else
        discarded += records;
    if (!discarded.isEmpty())
        discardTimer.start();
}

bool FileStorage::loadListFromFile()
{
    list.clear();
    if (!file.isOpen() || !file.seek(0))
        return false;
    file.unsetError();
    ListRead read;
    const bool ok = readRecords(file, list, read);
    list.replaceAll(std::exchange(read.records, {}));
    skippedLines = read.skippedLines;
    if (!ok)
        return false;
    loadedDigest = read.digest;
    warnWhenNoRecords();
    synchronized = true;
    changed = false;
    return true;
}

void FileStorage::warnWhenNoRecords() const
{
    // Text but not one record: not a stream list, or one whose "[item]" lines are lost.
    if (list.count() == 0 && skippedLines > 0)
        Diagnostics::errorLine(QStringLiteral("TARGET storage warning: ") + escapedText(location)
                               + QStringLiteral(" holds no records"));
}

bool FileStorage::readRecords(QIODevice &file, RecordList &validator, ListRead &read)
{
    Record *rec = nullptr;
    // A record's values are gathered in one buffer, then each record gets a block of its size.
    PackedValues gathered;
    auto finish = [&](qint64 end, int tail) {
        if (!rec)
            return;
        rec->length = int(end - rec->position - tail);
        rec->values = gathered.compacted();
        gathered.clear();
        if (validator.validateItem(rec))
            read.records.append(rec);
        else
            delete rec;
        rec = nullptr;
    };

    qint64 pos = 0;
    bool readError = false;
    // The end of the file is where read() gives 0: the size Qt remembers may be stale when
    // another program has cut the file, so atEnd() is no guide to the end.
    ContentDigest digest;
    char buffer[readBlock];
    QByteArray longLine; // a line that runs over the end of a block, gathered
    read.skippedLines = 0;
    auto takeLine = [&](QByteArrayView line) {
        const qint64 lineStart = pos;
        pos += line.size();
        if (line.endsWith('\n'))
            line.chop(1);
        // Lines written with CR LF read as they were meant.
        if (line.endsWith('\r'))
            line.chop(1);

        if (line == itemLine) {
            finish(pos, 8);
            rec = new Record(int(lineStart), 0);
        } else if (line.isEmpty()) {
            return;
        } else if (!rec) {
            ++read.skippedLines;
        } else if (line == emptyLine) {
            gathered.appendNull();
        } else {
            // The bytes as they are: the system encoding is UTF-8, the text is decoded when read.
            gathered.appendUtf8(line);
        }
    };
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            readError = true;
        if (n <= 0)
            break;
        digest.add(QByteArrayView(buffer, n));
        const char *p = buffer;
        const char *const blockEnd = buffer + n;
        while (p < blockEnd) {
            const auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(blockEnd - p)));
            const char *lineEnd = nl ? nl + 1 : blockEnd;
            if (!longLine.isEmpty() || !nl) {
                longLine.append(p, lineEnd - p);
                if (nl) {
                    takeLine(longLine);
                    longLine.clear();
                }
            } else {
                takeLine(QByteArrayView(p, lineEnd - p));
            }
            p = lineEnd;
        }
    }
    if (!readError && !longLine.isEmpty())
        takeLine(longLine);
    finish(pos, 0);
    if (readError)
        return false;
    read.digest = digest.result();
    return true;
}

bool FileStorage::saveListToFile(RecordList &records)
{
    QString reason;
    if (!writeList(records, reason))
        return false;
    openFileStorage(StorageIdent::Unwatched, location);
    return loadListFromFile();
}

bool FileStorage::writeList(RecordList &records, QString &reason, QByteArray *digest)
{
    if (readOnly)
        return false;

    // Build the whole text first: a value that cannot be stored leaves the file untouched.
    // The values go out as the bytes they are held in, so bytes read from the file that are no
    // UTF-8 are written back unchanged, and no record becomes strings.
    QByteArray text("\n");
    bool storable = true;
    for (Record *rec = records.first(); rec && storable; rec = records.next())
        storable = appendRecordText(text, rec->values);
    // As the walk with getNextRecord leaves it: the next one gives no record.
    firstRecord = false;
    if (!storable) {
        lastError = unstorableText();
        return false;
    }
    if (location.isEmpty() || !QFileInfo::exists(location))
        return false;

    if (!CheckedSave::replace(location, text, reason)) {
        lastError = QStringLiteral("cannot write to storage ") + name + QStringLiteral(": ")
            + reason;
        return false;
    }
    if (digest)
        *digest = textDigest(text);

    synchronized = true;
    changed = false;
    return true;
}

bool FileStorage::changedOnDisk() const
{
    QByteArray now;
    return !fileDigest(location, now) || now != loadedDigest;
}

void FileStorage::adoptWritten(const QByteArray &digest)
{
    // The checked save put a new file in the old one's place: that one is opened. The records
    // in memory are the ones written, so nothing is read back. The old file is gone from the
    // folder, and closing its last descriptor frees all its blocks (tens of ms for a long
    // list): that is left to a thread of its own.
    if (file.isOpen()) {
        // The copy keeps the file until the thread closes it, after this one.
        const int old = ::dup(file.handle());
        file.close();
        if (old >= 0)
            std::thread([old] { ::close(old); }).detach();
    }
    openFileStorage(StorageIdent::Unwatched, location);
    loadedDigest = digest;
    skippedLines = 0;
    synchronized = true;
    changed = false;
}

bool FileStorage::saving() const
{
    return saver != nullptr;
}

bool FileStorage::refuseWhileSaving(QString &error) const
{
    if (saver) {
        error = busySavingText();
        return true;
    }
    if (loader) {
        error = busyLoadingText();
        return true;
    }
    return false;
}

bool FileStorage::applyChangeInBackground(int ident, std::shared_ptr<const RecordEdit> change,
                                          QString &error)
{
    if (refuseWhileSaving(error))
        return false;
    if (readOnly || !file.isOpen() || !change) {
        error = QStringLiteral("storage ") + name + QStringLiteral(" cannot be written");
        return false;
    }
    auto job = std::make_shared<SaveJob>();
    job->location = location;
    job->name = name;
    job->loadedDigest = loadedDigest;
    job->change = std::move(change);
    job->records = list.snapshot();
    saver = QThread::create([job] { job->run(); });
    connect(saver, &QThread::finished, this, [this, ident, job] { finishSave(ident, job); });
    saver->start();
    return true;
}

void FileStorage::finishSave(int ident, std::shared_ptr<SaveJob> job)
{
    saver->wait();
    delete saver;
    saver = nullptr;
    if (job->changedOnDisk) {
        // Another program's edit: read it and make the change to it, as a save here would.
        QString error;
        bool reloaded = false;
        const bool saved = applyChange(*job->change, error, reloaded);
        emit changeSaved(ident, saved, reloaded, error);
        return;
    }
    job->records = {};
    if (!job->saved) {
        // The file is as it was; the list too, or what another program made of it.
        lastError = job->error;
        if (job->reloaded) {
            discard(list.replaceAll(std::exchange(job->reread.records, {})));
            firstRecord = true;
            skippedLines = job->reread.skippedLines;
            // The file may have been replaced rather than rewritten: opened by its name again.
            openFileStorage(StorageIdent::Unwatched, location);
            loadedDigest = job->reread.digest;
        }
        emit changeSaved(ident, false, job->reloaded, job->error);
        return;
    }
    discard(list.replaceAll(std::exchange(job->made, {})));
    firstRecord = true;
    adoptWritten(job->digest);
    // A receiver may replace this back-end on the front: nothing of it is touched after this.
    emit changeSaved(ident, true, job->reloaded, QString());
}

bool FileStorage::reloadWhenChanged(bool &reloaded, QString &error)
{
    reloaded = false;
    // A list that is gone is not written again; the save says so itself.
    if (!QFileInfo::exists(location) || !changedOnDisk())
        return true;
    reloaded = true;
    // The file may have been replaced rather than rewritten: open it by its name again.
    if (!openFileStorage(StorageIdent::Unwatched, location) || !loadListFromFile()) {
        error = QStringLiteral("the stream list was changed on disk and cannot be read again");
        return false;
    }
    if (readOnly) {
        error = QStringLiteral("storage ") + name + QStringLiteral(" cannot be written");
        return false;
    }
    return true;
}

bool FileStorage::applyChange(const RecordEdit &change, QString &error, bool &reloaded)
{
    reloaded = false;
    if (refuseWhileSaving(error))
        return false;
    if (readOnly || !file.isOpen()) {
        error = QStringLiteral("storage ") + name + QStringLiteral(" cannot be written");
        return false;
    }
    if (!reloadWhenChanged(reloaded, error))
        return false;

    QList<QVector<QString>> records;
    records.reserve(list.count());
    for (int i = 0; i < list.count(); ++i)
        records.append(list.at(i)->values);
    if (!change.apply(records, error)) {
        if (reloaded)
            error += QStringLiteral(" (the list was changed on disk and has been read again)");
        return false;
    }

    list.clear();
    for (const QVector<QString> &values : std::as_const(records)) {
        auto *rec = new Record(0, 0);
        rec->values = values;
        list.append(rec);
    }
    QString reason;
    QByteArray digest;
    const bool written = writeList(list, reason, &digest);
    const QString writeError = lastError;
    if (written) {
        adoptWritten(digest);
        return true;
    }
    // The list in memory becomes what the file still holds.
    openFileStorage(StorageIdent::Unwatched, location);
    loadListFromFile();
    error = writeError.isEmpty() ? QStringLiteral("cannot write to storage ") + name : writeError;
    if (!reason.isEmpty() && !error.contains(reason))
        error += QStringLiteral(": ") + reason;
    return false;
}

bool FileStorage::insertRecord(int position, const QVector<QString> &values, QString &error)
{
    if (readOnly || !file.isOpen()) {
        error = QStringLiteral("storage ") + name + QStringLiteral(" cannot be written");
        return false;
    }
    if (refuseWhileSaving(error))
        return false;
    bool reloaded = false;
    if (!reloadWhenChanged(reloaded, error))
        return false;
    // A position counted in the old content means nothing in the new one.
    if (reloaded && position >= 0) {
        error = QStringLiteral("the stream list was changed on disk; it has been read again, "
                               "nothing was stored");
        return false;
    }
    if (values.size() < 3) {
        error = QStringLiteral("cannot save: a record needs at least 3 values");
        return false;
    }
    if (!std::all_of(values.cbegin(), values.cend(), &FileStorage::storableValue)) {
        error = unstorableText();
        return false;
    }
    auto *rec = new Record(0, 0);
    rec->values = values;
    if (position < 0 || position > list.count())
        position = list.count();
    list.insert(position, rec);
    QString reason;
    QByteArray digest;
    if (!writeList(list, reason, &digest)) {
        list.removeAt(position);
        error = QStringLiteral("cannot write to storage ") + name;
        if (!reason.isEmpty())
            error += QStringLiteral(": ") + reason;
        return false;
    }
    adoptWritten(digest);
    return true;
}

void FileStorage::closeStorage()
{
    if (file.isOpen()) {
        if (changed)
            saveListToFile(list);
        file.close();
    }
    changedRecord->resetState();
    resetState();
}
