#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVector>

// The values of a record as one block of UTF-8 text with their lengths, shared by every copy:
// a list of a million records is held once, in about a third of the memory a vector of strings
// takes. A value becomes a QString only when it is asked for. A null value stays null.
class PackedValues
{
public:
    PackedValues() = default;
    PackedValues(const QVector<QString> &values);
    PackedValues(const PackedValues &other);
    PackedValues(PackedValues &&other) noexcept;
    PackedValues &operator=(const PackedValues &other);
    PackedValues &operator=(PackedValues &&other) noexcept;
    PackedValues &operator=(const QVector<QString> &values);
    ~PackedValues();

    int size() const;
    bool isEmpty() const { return size() == 0; }
    // A null string outside 0..size-1.
    QString at(int index) const;
    QString operator[](int index) const { return at(index); }
    // The value's UTF-8 bytes, valid while this holds the block; empty outside.
    QByteArrayView utf8At(int index) const;
    bool isNullAt(int index) const;

    // Calls take(bytes, null) for each value in order, without making strings.
    template <typename Take>
    void forEachUtf8(Take take) const
    {
        const char *p = entry(0);
        for (int i = 0, n = size(); i < n; ++i) {
            QByteArrayView bytes;
            bool null = false;
            p = readEntry(p, bytes, null);
            take(bytes, null);
        }
    }

    void append(const QString &value);
    // A value as read from a file: bytes taken as they are, decoded when asked for.
    void appendUtf8(QByteArrayView bytes);
    void appendNull();
    // Gives back the room kept for further values.
    void squeeze();
    // Empties it, keeping its room when the block is its own (a buffer to gather values in).
    void clear();
    // A copy of its own in a block of just the size it needs.
    PackedValues compacted() const;

    QVector<QString> toVector() const;
    operator QVector<QString>() const { return toVector(); }

    bool operator==(const PackedValues &other) const;
    bool operator!=(const PackedValues &other) const { return !(*this == other); }

private:
    struct Block;
    // Makes the block this one's own with room for extra more bytes.
    void reserveMore(qsizetype extra);
    void appendEntry(QByteArrayView bytes, bool null);
    // Start of the entry of value index, or null.
    const char *entry(int index) const;
    // Reads the entry at p; gives the start of the next one.
    static const char *readEntry(const char *p, QByteArrayView &bytes, bool &null);

    Block *block = nullptr;
};
