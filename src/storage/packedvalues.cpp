/*
 * Packs a record's strings into one reference-counted block and unpacks them on request. Copies
 * share the block; appending goes through reserveMore, which gives this object a block of its own
 * before a byte is written, so sharers do not see the change. Entries have no index, so reaching
 * one means walking over those before it. Null and empty strings are stored apart but compare as
 * equal.
 */
#include "storage/packedvalues.h"

#include <QAtomicInt>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// Each value is a length word (length * 2, plus 1 for a null value, seven bits a byte, the high
// bit saying more follows) and its bytes.
struct PackedValues::Block
{
    // How many PackedValues hold this block. At 1 the holder may change, grow or move it in place.
    QAtomicInt ref;
    int count;
    int used;
    int capacity;
    // The first byte of the entries, which run on past the struct to capacity bytes. The values
    // abc, null and empty give 06 61 62 63, 01 and 00: used is 6 and count 3.
    char data[1];

    static Block *make(int capacity)
    {
        // From malloc, so squeeze can shrink it with realloc; the counter then has to be
        // constructed by hand.
        void *memory = std::malloc(offsetof(Block, data) + size_t(capacity));
        if (!memory)
            throw std::bad_alloc();
        auto *b = static_cast<Block *>(memory);
        new (&b->ref) QAtomicInt(1);
        b->count = 0;
        b->used = 0;
        b->capacity = capacity;
        return b;
    }
};

namespace {
// Far beyond any record, and well inside the int the block counts in.
constexpr qsizetype maxBytes = std::numeric_limits<int>::max() / 2;

// Low bits come first. The bytes C8 01 give 0x48 + (1 << 7) = 200, a value of 100 bytes that is
// not null; the caller splits word that way.
const char *readLength(const char *p, qsizetype &word)
{
    word = 0;
    int shift = 0;
    unsigned char c;
    do {
        c = static_cast<unsigned char>(*p++);
        word |= qsizetype(c & 0x7f) << shift;
        shift += 7;
    } while (c & 0x80);
    return p;
}
}

PackedValues::PackedValues(const QVector<QString> &values)
{
    for (const QString &value : values)
        append(value);
    squeeze();
}

PackedValues::PackedValues(const PackedValues &other) : block(other.block)
{
    if (block)
        block->ref.ref();
}

PackedValues::PackedValues(PackedValues &&other) noexcept : block(other.block)
{
    other.block = nullptr;
}

PackedValues &PackedValues::operator=(const PackedValues &other)
{
    // The copy counts itself on other's block before the old one is let go, so assigning an object
    // to itself does no harm.
    PackedValues copy(other);
    std::swap(block, copy.block);
    return *this;
}

PackedValues &PackedValues::operator=(PackedValues &&other) noexcept
{
    std::swap(block, other.block);
    return *this;
}

PackedValues &PackedValues::operator=(const QVector<QString> &values)
{
    return *this = PackedValues(values);
}

PackedValues::~PackedValues()
{
    if (block && !block->ref.deref())
        std::free(block);
}

int PackedValues::size() const
{
    return block ? block->count : 0;
}

const char *PackedValues::entry(int index) const
{
    if (!block || index < 0 || index >= block->count)
        return nullptr;
    const char *p = block->data;
    for (int i = 0; i < index; ++i) {
        qsizetype word;
        p = readLength(p, word);
        p += word >> 1;
    }
    return p;
}

const char *PackedValues::readEntry(const char *p, QByteArrayView &bytes, bool &null)
{
    qsizetype word;
    p = readLength(p, word);
    bytes = QByteArrayView(p, word >> 1);
    null = word & 1;
    return p + (word >> 1);
}

QByteArrayView PackedValues::utf8At(int index) const
{
    const char *p = entry(index);
    if (!p)
        return {};
    qsizetype word;
    p = readLength(p, word);
    return QByteArrayView(p, word >> 1);
}

bool PackedValues::isNullAt(int index) const
{
    const char *p = entry(index);
    if (!p)
        return true;
    qsizetype word;
    readLength(p, word);
    return word & 1;
}

QString PackedValues::at(int index) const
{
    const char *p = entry(index);
    if (!p)
        return QString();
    qsizetype word;
    p = readLength(p, word);
    if (word & 1)
        return QString();
    if (word == 0)
        return QStringLiteral("");
    return QString::fromUtf8(p, word >> 1);
}

QVector<QString> PackedValues::toVector() const
{
    QVector<QString> values;
    if (!block)
        return values;
    values.reserve(block->count);
    const char *p = block->data;
    for (int i = 0; i < block->count; ++i) {
        qsizetype word;
        p = readLength(p, word);
        const qsizetype n = word >> 1;
        if (word & 1)
            values.append(QString());
        else if (n == 0)
            values.append(QStringLiteral(""));
        else
            values.append(QString::fromUtf8(p, n));
        p += n;
    }
    return values;
}

void PackedValues::reserveMore(qsizetype extra)
{
    const qsizetype used = block ? block->used : 0;
    // Room in a shared block is of no use, as writing there would change the other holders'
    // values.
    if (block && block->ref.loadRelaxed() == 1 && used + extra <= block->capacity)
        return;
    qsizetype capacity = std::max<qsizetype>(used + extra, 48);
    // A block of its own grows by half, so many appends copy little: with used 100 and extra 12 it
    // gets 150 bytes. A shared one is copied at the size needed, though not below 48.
    if (block && block->ref.loadRelaxed() == 1)
        capacity = std::max(capacity, std::min<qsizetype>(used + used / 2, maxBytes + 16));
    Block *grown = Block::make(int(capacity));
    if (block) {
        std::memcpy(grown->data, block->data, size_t(used));
        grown->count = block->count;
        grown->used = block->used;
        // Frees the old block when this was its last holder, which is also so when the others let
        // go meanwhile.
        if (!block->ref.deref())
            std::free(block);
    }
    block = grown;
}

void PackedValues::appendEntry(QByteArrayView bytes, bool null)
{
    if (block && block->count == std::numeric_limits<int>::max())
        return;
    const qsizetype used = block ? block->used : 0;
    // A value that would pass the limit is cut; no list holds one.
    qsizetype n = std::min<qsizetype>(bytes.size(), std::max<qsizetype>(maxBytes - used, 0));
    // Ten bytes hold a length word of 70 bits, more than qsizetype has. p may be taken only
    // afterwards, as the block can be replaced here.
    reserveMore(n + 10);
    char *p = block->data + block->used;
    qsizetype word = n * 2 + (null ? 1 : 0);
    do {
        unsigned char c = word & 0x7f;
        word >>= 7;
        if (word)
            c |= 0x80;
        *p++ = char(c);
    } while (word);
    if (n)
        std::memcpy(p, bytes.data(), size_t(n));
    block->used = int(p + n - block->data);
    ++block->count;
}

void PackedValues::append(const QString &value)
{
    if (value.isNull()) {
        appendNull();
        return;
    }
    const QByteArray bytes = value.toUtf8();
    appendEntry(bytes, false);
}

void PackedValues::appendUtf8(QByteArrayView bytes)
{
    appendEntry(bytes, false);
}

void PackedValues::appendNull()
{
    appendEntry({}, true);
}

void PackedValues::squeeze()
{
    // A shared block stays as it is, since realloc may move it and the other holders would point
    // to freed memory.
    if (!block || block->ref.loadRelaxed() != 1 || block->used == block->capacity)
        return;
    void *memory = std::realloc(static_cast<void *>(block), offsetof(Block, data) + size_t(std::max(block->used, 1)));
    // A failed realloc leaves the old block valid, so it is kept with its spare room.
    if (!memory)
        return;
    block = static_cast<Block *>(memory);
    block->capacity = std::max(block->used, 1);
}

void PackedValues::clear()
{
    if (!block)
        return;
    if (block->ref.loadRelaxed() == 1) {
        block->count = 0;
        block->used = 0;
        return;
    }
    *this = PackedValues();
}

PackedValues PackedValues::compacted() const
{
    PackedValues copy;
    if (!block || block->count == 0)
        return copy;
    copy.block = Block::make(std::max(block->used, 1));
    std::memcpy(copy.block->data, block->data, size_t(block->used));
    copy.block->count = block->count;
    copy.block->used = block->used;
    return copy;
}

bool PackedValues::operator==(const PackedValues &other) const
{
    if (block == other.block)
        return true;
    if (size() != other.size())
        return false;
    if (size() == 0)
        return true;
    // Equal bytes mean equal values, without decoding. Different bytes settle nothing yet: a null
    // (01) and an empty value (00) still compare equal below.
    if (block->used == other.block->used
        && std::memcmp(block->data, other.block->data, size_t(block->used)) == 0)
        return true;
    // Equal as the strings are: a null value equals an empty one, as in a vector of strings.
    for (int i = 0, n = size(); i < n; ++i) {
        if (at(i) != other.at(i))
            return false;
    }
    return true;
}
