#include "platform/PropertyListRecords.h"

#include "platform/LargePages.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListFormat.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTimeZone>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// ------------------------------------------------------------ the encoding
//
// A value is a tag byte and what the tag says follows (counts and lengths as
// unsigned LEB128 numbers, fixed-size numbers in the machine's order):
//   false, true
//   integer   an 8-byte qint64
//   int32     a 4-byte int (a map's int, given back as an int)
//   real      an 8-byte double
//   date      an 8-byte qint64: milliseconds from 1970-01-01 UTC
//   latin1    length, the characters (each below 0x100)
//   utf16     length in units, the units
//   data      length, the bytes
//   array     length in bytes of what follows it, item count, the items
//   dict      length in bytes of what follows it, pair count, then each
//             pair as the key's number in the list's key table and the
//             value; keys in the order of QVariantMap, each once
// A record is one dict value in its store.

namespace {

enum Tag : uchar {
    False = 0,
    True = 1,
    Integer = 2,
    Real = 3,
    Date = 4,
    Latin1 = 5,
    Utf16 = 6,
    Data = 7,
    Array = 8,
    Dict = 9,
    Int32 = 10,
};

using plistformat::kEarliestMSecs;
using plistformat::kEpochMSecs;
using plistformat::kLatestMSecs;
using plistformat::readBigEndian;

void appendNumber(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(uchar(value) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

template <typename T> void appendRaw(QByteArray &out, T value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

class Cursor
{
public:
    Cursor(const uchar *p, const uchar *end) : m_p(p), m_end(end) {}
    quint64 number()
    {
        quint64 value = 0;
        int shift = 0;
        while (m_p < m_end) {
            const uchar b = *m_p++;
            value |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
            shift += 7;
        }
        return value;
    }
    template <typename T> T raw()
    {
        T value{};
        std::memcpy(&value, m_p, sizeof value);
        m_p += sizeof value;
        return value;
    }
    // A container's length in bytes, after its tag.
    quint32 containerLength() { return raw<quint32>(); }
    uchar tag() { return *m_p++; }
    const uchar *at() const { return m_p; }
    void skip(quint64 bytes) { m_p += bytes; }
    // Steps over one value whose tag was read.
    void skipValue(uchar tag)
    {
        switch (tag) {
        case False:
        case True:
            return;
        case Integer:
        case Real:
        case Date:
            m_p += 8;
            return;
        case Int32:
            m_p += 4;
            return;
        case Latin1:
        case Data:
            m_p += number();
            return;
        case Utf16:
            m_p += 2 * number();
            return;
        default: // Array, Dict
            m_p += containerLength();
            return;
        }
    }

private:
    const uchar *m_p;
    const uchar *m_end;
};

} // namespace

struct PropertyListRecord::Store {
    QByteArray bytes;
    QStringList keys;
    QHash<QString, quint32> keyNumbers;
};

namespace {

QVariant decodeValue(const PropertyListRecord::Store &store, Cursor &in);

QVariantMap decodeDict(const PropertyListRecord::Store &store, Cursor &in)
{
    in.containerLength();
    const quint64 pairs = in.number();
    QVariantMap map;
    for (quint64 i = 0; i < pairs; ++i) {
        const QString &key = store.keys.at(qsizetype(in.number()));
        // Keys come in the map's own order: each goes at the end.
        map.insert(map.cend(), key, decodeValue(store, in));
    }
    return map;
}

QVariant decodeValue(const PropertyListRecord::Store &store, Cursor &in)
{
    const uchar tag = in.tag();
    switch (tag) {
    case False:
        return QVariant(false);
    case True:
        return QVariant(true);
    case Integer:
        return QVariant(in.raw<qint64>());
    case Int32:
        return QVariant(in.raw<qint32>());
    case Real:
        return QVariant(in.raw<double>());
    case Date:
        return QVariant(QDateTime::fromMSecsSinceEpoch(in.raw<qint64>(), QTimeZone::utc()).toLocalTime());
    case Latin1: {
        const auto length = qsizetype(in.number());
        const QString text = QString::fromLatin1(reinterpret_cast<const char *>(in.at()), length);
        in.skip(quint64(length));
        return QVariant(text);
    }
    case Utf16: {
        const auto length = qsizetype(in.number());
        QString text(length, Qt::Uninitialized);
        std::memcpy(text.data(), in.at(), size_t(length) * 2);
        in.skip(quint64(length) * 2);
        return QVariant(text);
    }
    case Data: {
        const auto length = qsizetype(in.number());
        const QByteArray bytes(reinterpret_cast<const char *>(in.at()), length);
        in.skip(quint64(length));
        return QVariant(bytes);
    }
    case Array: {
        in.containerLength();
        const quint64 count = in.number();
        QVariantList list;
        list.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i)
            list.append(decodeValue(store, in));
        return QVariant(list);
    }
    default:
        return QVariant(decodeDict(store, in));
    }
}

// Builds the block of one list: the encoded records and the key table.
class Builder
{
public:
    quint32 keyNumber(const QString &key)
    {
        const auto it = m_store->keyNumbers.constFind(key);
        if (it != m_store->keyNumbers.cend())
            return *it;
        const auto number = quint32(m_store->keys.size());
        m_store->keys.append(key);
        m_store->keyNumbers.insert(key, number);
        return number;
    }
    QByteArray &bytes() { return m_store->bytes; }
    const QStringList &keys() const { return m_store->keys; }

    void appendLatin1OrUtf16(const QString &text)
    {
        QByteArray &out = m_store->bytes;
        const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
        const qsizetype length = text.size();
        const bool latin1 = std::all_of(units, units + length, [](char16_t u) { return u < 0x100; });
        out.append(char(latin1 ? Latin1 : Utf16));
        appendNumber(out, quint64(length));
        if (latin1) {
            const qsizetype at = out.size();
            out.resize(at + length);
            char *p = out.data() + at;
            for (qsizetype i = 0; i < length; ++i)
                p[i] = char(units[i]);
        } else {
            out.append(reinterpret_cast<const char *>(units), length * 2);
        }
    }

    // A container's content is written after a placeholder of its length
    // in four bytes, filled in when it closes (a block holds at most 2 GB).
    qsizetype openContainer(uchar tag)
    {
        QByteArray &out = m_store->bytes;
        out.append(char(tag));
        appendRaw(out, quint32(0));
        return out.size();
    }
    void closeContainer(qsizetype start)
    {
        QByteArray &out = m_store->bytes;
        const auto length = quint32(out.size() - start);
        std::memcpy(out.data() + start - qsizetype(sizeof length), &length, sizeof length);
    }

    // Encodes a value of the kinds readPropertyList answers; false (the
    // bytes then hold a part of it) for any other.
    bool appendVariant(const QVariant &value)
    {
        QByteArray &out = m_store->bytes;
        switch (value.typeId()) {
        case QMetaType::Bool:
            out.append(char(value.toBool() ? True : False));
            return true;
        case QMetaType::LongLong:
            out.append(char(Integer));
            appendRaw(out, value.toLongLong());
            return true;
        case QMetaType::Int:
            out.append(char(Int32));
            appendRaw(out, qint32(value.toInt()));
            return true;
        case QMetaType::Double:
            out.append(char(Real));
            appendRaw(out, value.toDouble());
            return true;
        case QMetaType::QString:
            appendLatin1OrUtf16(*static_cast<const QString *>(value.constData()));
            return true;
        case QMetaType::QByteArray: {
            const QByteArray &data = *static_cast<const QByteArray *>(value.constData());
            out.append(char(Data));
            appendNumber(out, quint64(data.size()));
            out.append(data);
            return true;
        }
        case QMetaType::QDateTime: {
            const QDateTime &when = *static_cast<const QDateTime *>(value.constData());
            if (!when.isValid() || when.timeSpec() != Qt::LocalTime)
                return false;
            out.append(char(Date));
            appendRaw(out, when.toMSecsSinceEpoch());
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList &list = *static_cast<const QVariantList *>(value.constData());
            const qsizetype start = openContainer(Array);
            appendNumber(out, quint64(list.size()));
            for (const QVariant &item : list) {
                if (!appendVariant(item))
                    return false;
            }
            closeContainer(start);
            return true;
        }
        case QMetaType::QVariantMap:
            return appendMap(*static_cast<const QVariantMap *>(value.constData()));
        default:
            return false;
        }
    }
    bool appendMap(const QVariantMap &map)
    {
        QByteArray &out = m_store->bytes;
        const qsizetype start = openContainer(Dict);
        appendNumber(out, quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            appendNumber(out, keyNumber(it.key()));
            if (!appendVariant(it.value()))
                return false;
        }
        closeContainer(start);
        return true;
    }

    std::shared_ptr<const PropertyListRecord::Store> finish()
    {
        m_store->bytes.squeeze();
        return std::move(m_store);
    }

private:
    std::shared_ptr<PropertyListRecord::Store> m_store = std::make_shared<PropertyListRecord::Store>();
};

} // namespace

// ------------------------------------------------------------ records

namespace {

// A cursor over a record's encoded dictionary, past its tag.
Cursor dictCursor(const PropertyListRecord::Store &store, quint32 offset, quint32 size)
{
    const auto *p = reinterpret_cast<const uchar *>(store.bytes.constData()) + offset;
    Cursor in(p, p + size);
    in.tag();
    return in;
}

// A cursor at the value of the key in a record's encoded dictionary;
// nothing where the dictionary has no such key.
std::optional<Cursor> findValue(const PropertyListRecord::Store &store, quint32 offset, quint32 size,
                                const QString &key)
{
    const auto found = store.keyNumbers.constFind(key);
    if (found == store.keyNumbers.cend())
        return std::nullopt;
    Cursor in = dictCursor(store, offset, size);
    in.containerLength();
    const quint64 pairs = in.number();
    for (quint64 i = 0; i < pairs; ++i) {
        if (in.number() == *found)
            return in;
        in.skipValue(in.tag());
    }
    return std::nullopt;
}

} // namespace

QVariantMap PropertyListRecord::toMap() const
{
    if (!m_store)
        return m_map;
    Cursor in = dictCursor(*m_store, m_offset, m_size);
    return decodeDict(*m_store, in);
}

QVariantMap PropertyListRecord::toMap(const QStringList &keys) const
{
    QVariantMap map;
    if (!m_store) {
        for (const QString &key : keys) {
            if (const auto it = m_map.constFind(key); it != m_map.cend())
                map.insert(key, *it);
        }
        return map;
    }
    QVarLengthArray<quint32, 16> wanted;
    for (const QString &key : keys) {
        if (const auto found = m_store->keyNumbers.constFind(key); found != m_store->keyNumbers.cend())
            wanted.append(*found);
    }
    if (wanted.isEmpty())
        return map;
    Cursor in = dictCursor(*m_store, m_offset, m_size);
    in.containerLength();
    const quint64 pairs = in.number();
    for (quint64 i = 0; i < pairs; ++i) {
        const quint64 number = in.number();
        if (std::find(wanted.cbegin(), wanted.cend(), number) != wanted.cend())
            map.insert(m_store->keys.at(qsizetype(number)), decodeValue(*m_store, in));
        else
            in.skipValue(in.tag());
    }
    return map;
}

namespace {

bool visitValue(const PropertyListRecord::Store &store, Cursor &in, PropertyListRecordVisitor &visitor);

bool visitDict(const PropertyListRecord::Store &store, Cursor &in, PropertyListRecordVisitor &visitor)
{
    in.containerLength();
    const quint64 pairs = in.number();
    if (!visitor.beginDictionary(qsizetype(pairs)))
        return false;
    // The keys first, stepping over the values; then the values.
    Cursor values = in;
    for (quint64 i = 0; i < pairs; ++i) {
        if (!visitor.key(store.keys.at(qsizetype(in.number()))))
            return false;
        in.skipValue(in.tag());
    }
    for (quint64 i = 0; i < pairs; ++i) {
        values.number();
        if (!visitValue(store, values, visitor))
            return false;
    }
    return visitor.endDictionary();
}

bool visitValue(const PropertyListRecord::Store &store, Cursor &in, PropertyListRecordVisitor &visitor)
{
    const uchar tag = in.tag();
    switch (tag) {
    case False:
        return visitor.boolean(false);
    case True:
        return visitor.boolean(true);
    case Integer:
        return visitor.integer(in.raw<qint64>());
    case Int32:
        return visitor.integer(in.raw<qint32>());
    case Real:
        return visitor.real(in.raw<double>());
    case Date:
        return visitor.date(in.raw<qint64>());
    case Latin1:
    case Utf16:
    case Data: {
        const auto length = qsizetype(in.number());
        const auto *at = reinterpret_cast<const char *>(in.at());
        in.skip(quint64(length) * (tag == Utf16 ? 2 : 1));
        return tag == Latin1 ? visitor.latin1(at, length)
                             : (tag == Utf16 ? visitor.utf16(at, length) : visitor.data(at, length));
    }
    case Array: {
        in.containerLength();
        const quint64 count = in.number();
        if (!visitor.beginArray(qsizetype(count)))
            return false;
        for (quint64 i = 0; i < count; ++i) {
            if (!visitValue(store, in, visitor))
                return false;
        }
        return visitor.endArray();
    }
    default:
        return visitDict(store, in, visitor);
    }
}

} // namespace

bool PropertyListRecord::visit(PropertyListRecordVisitor &visitor) const
{
    if (!m_store)
        return false;
    Cursor in = dictCursor(*m_store, m_offset, m_size);
    return visitDict(*m_store, in, visitor);
}

QVariant PropertyListRecord::value(const QString &key) const
{
    if (!m_store)
        return m_map.value(key);
    std::optional<Cursor> in = findValue(*m_store, m_offset, m_size, key);
    return in ? decodeValue(*m_store, *in) : QVariant();
}

bool PropertyListRecord::contains(const QString &key) const
{
    if (!m_store)
        return m_map.contains(key);
    return findValue(*m_store, m_offset, m_size, key).has_value();
}

bool PropertyListRecord::isSameRecord(const PropertyListRecord &other) const
{
    if (m_store || other.m_store)
        return m_store == other.m_store && m_offset == other.m_offset;
    return m_map.isSharedWith(other.m_map);
}

quintptr PropertyListRecord::identity() const
{
    if (!m_store)
        return 0;
    // The address of the record's first byte in the block it shares.
    return reinterpret_cast<quintptr>(m_store->bytes.constData()) + m_offset;
}

struct PropertyListRecordsReader {
    static PropertyListRecord make(const std::shared_ptr<const PropertyListRecord::Store> &store, qsizetype offset,
                                   qsizetype size)
    {
        PropertyListRecord record;
        record.m_store = store;
        record.m_offset = quint32(offset);
        record.m_size = quint32(size);
        return record;
    }
};

namespace {

// The records of a block: each compacted map's (offset, size), or -1 with
// the map kept as it is.
QList<PropertyListRecord> recordsOf(Builder &builder, const std::vector<std::pair<qsizetype, qsizetype>> &spans,
                                    const QList<QVariantMap> *maps)
{
    const std::shared_ptr<const PropertyListRecord::Store> store = builder.finish();
    QList<PropertyListRecord> records;
    records.reserve(qsizetype(spans.size()));
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].first < 0)
            records.append(PropertyListRecord(maps->at(qsizetype(i))));
        else
            records.append(PropertyListRecordsReader::make(store, spans[i].first, spans[i].second));
    }
    return records;
}

} // namespace

QList<PropertyListRecord> PropertyListRecord::compacted(const QList<QVariantMap> &maps)
{
    Builder builder;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    spans.reserve(size_t(maps.size()));
    for (const QVariantMap &map : maps) {
        const qsizetype start = builder.bytes().size();
        // The block holds at most 4 GB: beyond, maps stay as they are.
        if (start < qsizetype(std::numeric_limits<quint32>::max() / 2) && builder.appendMap(map)) {
            spans.emplace_back(start, builder.bytes().size() - start);
        } else {
            builder.bytes().truncate(start);
            spans.emplace_back(-1, 0);
        }
    }
    return recordsOf(builder, spans, &maps);
}

// ------------------------------------------------------------ reading

namespace {

// Reads a binary property list straight into the encoding, for the kinds of
// object our writer and the usual writers make, checking as it goes what
// readPropertyList's structure check checks (objects and references inside
// the data, nesting, expansion, texts without NUL, integers and dates in
// range). Anything else (a damaged list, sets, UIDs, 16-byte integers, keys
// that are not texts, a key twice in a dictionary, unpaired UTF-16
// surrogates, nesting near the limit) makes it give up, and the list is
// read through readPropertyList instead, which says what is wrong or reads
// it; where it does not give up it answers what readPropertyList answers,
// value for value.
class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray &data)
        : m_d(reinterpret_cast<const uchar *>(data.constData())), m_n(quint64(data.size()))
    {
        const std::optional<plistformat::Trailer> trailer =
            m_n < 8 + 32 ? std::nullopt : plistformat::soundTrailer(m_d + m_n - 32, m_n);
        if (!trailer)
            return;
        m_sound = true;
        m_offsetSize = trailer->offsetSize;
        m_refSize = trailer->refSize;
        m_count = trailer->count;
        m_top = trailer->top;
        m_tableOffset = trailer->tableOffset;
        // Fewer objects than the structure check lets a list expand to (the
        // root array is one of them).
        m_visitsLeft = std::max<quint64>(quint64(1) << 20, m_n * 16) - 1;
        m_keys.assign(size_t(m_count), -1);
    }

    enum class Result { Done, GiveUp, NotArray, NotDictionary };

    Result read(Builder &builder, std::vector<std::pair<qsizetype, qsizetype>> &spans)
    {
        m_out = &builder;
        quint64 items = 0;
        quint64 pos = 0;
        uchar marker = 0;
        if (!m_sound || !header(m_top, marker, items, pos))
            return Result::GiveUp;
        if ((marker >> 4) != 0xA)
            return Result::NotArray;
        if (!refsInside(pos, items))
            return Result::GiveUp;
        spans.reserve(size_t(items));
        for (quint64 i = 0; i < items; ++i) {
            const quint64 ref = readBigEndian(m_d + pos + i * quint64(m_refSize), m_refSize);
            if (ref >= m_count)
                return Result::GiveUp;
            quint64 count = 0;
            quint64 at = 0;
            uchar kind = 0;
            if (!header(ref, kind, count, at))
                return Result::GiveUp;
            if ((kind >> 4) != 0xD)
                return Result::NotDictionary;
            const qsizetype start = builder.bytes().size();
            if (start >= qsizetype(std::numeric_limits<quint32>::max() / 2) || !value(ref, 0))
                return Result::GiveUp;
            spans.emplace_back(start, builder.bytes().size() - start);
        }
        return Result::Done;
    }

private:
    quint64 offsetOf(quint64 ref) const
    {
        return readBigEndian(m_d + m_tableOffset + ref * quint64(m_offsetSize), m_offsetSize);
    }
    // The marker of an object, its count (or size) and where its content
    // starts.
    bool header(quint64 ref, uchar &marker, quint64 &count, quint64 &pos) const
    {
        const quint64 offset = offsetOf(ref);
        if (offset < 8 || offset >= m_tableOffset)
            return false;
        marker = m_d[offset];
        count = marker & 0x0F;
        pos = offset + 1;
        const int type = marker >> 4;
        if (count == 0x0F && (type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD)) {
            if (pos >= m_tableOffset)
                return false;
            const int intBytes = 1 << (m_d[pos] & 0x0F);
            if ((m_d[pos] >> 4) != 0x1 || intBytes > 8 || pos + 1 + quint64(intBytes) > m_tableOffset)
                return false;
            count = readBigEndian(m_d + pos + 1, intBytes);
            pos += 1 + quint64(intBytes);
        }
        return true;
    }

    bool text(uchar marker, quint64 count, quint64 pos, QString &out) const
    {
        if (!inside(pos, count) || ((marker >> 4) == 0x6 && !inside(pos, 2 * count)) || count > (quint64(1) << 30))
            return false;
        if ((marker >> 4) == 0x5) {
            const char *bytes = reinterpret_cast<const char *>(m_d + pos);
            // Bytes above 0x7F are read as UTF-8, as libplist hands them on.
            out = std::all_of(bytes, bytes + count, [](char c) { return uchar(c) < 0x80; })
                ? QString::fromLatin1(bytes, qsizetype(count))
                : QString::fromUtf8(bytes, qsizetype(count));
            return true;
        }
        out.resize(qsizetype(count));
        char16_t *units = reinterpret_cast<char16_t *>(out.data());
        for (quint64 i = 0; i < count; ++i)
            units[i] = char16_t(readBigEndian(m_d + pos + 2 * i, 2));
        for (quint64 i = 0; i < count; ++i) {
            if (QChar::isHighSurrogate(units[i])) {
                if (i + 1 >= count || !QChar::isLowSurrogate(units[i + 1]))
                    return false;
                ++i;
            } else if (QChar::isLowSurrogate(units[i])) {
                return false;
            }
        }
        return true;
    }

    // The key table number of a key object.
    bool key(quint64 ref, quint32 &number)
    {
        if (m_keys[size_t(ref)] >= 0) {
            number = quint32(m_keys[size_t(ref)]);
            return true;
        }
        uchar marker = 0;
        quint64 count = 0;
        quint64 pos = 0;
        if (!header(ref, marker, count, pos) || ((marker >> 4) != 0x5 && (marker >> 4) != 0x6))
            return false;
        QString name;
        if (!text(marker, count, pos, name) || name.contains(QChar(0)))
            return false;
        number = m_out->keyNumber(name);
        m_keys[size_t(ref)] = qint32(number);
        return true;
    }

    // Whether the bytes [pos, pos + size) lie before the offset table (the
    // structure check does not look at every kind of object's size).
    bool inside(quint64 pos, quint64 size) const { return size <= m_tableOffset && pos <= m_tableOffset - size; }
    bool refsInside(quint64 pos, quint64 refs) const
    {
        return refs <= m_tableOffset / quint64(m_refSize) && inside(pos, refs * quint64(m_refSize));
    }
    // The reference at pos, which must name an object.
    bool refAt(quint64 pos, quint64 &out) const
    {
        out = readBigEndian(m_d + pos, m_refSize);
        return out < m_count;
    }

    bool value(quint64 ref, int depth)
    {
        // Deeper than the limit (or an object inside itself), or expanding
        // beyond reason: left to readPropertyList, which refuses it.
        // (Near the limit, where keys count as a level too, the exact rule is
        // left to the structure check.)
        if (depth + 4 > kPropertyListMaxDepth || m_visitsLeft == 0)
            return false;
        --m_visitsLeft;
        QByteArray &out = m_out->bytes();
        uchar marker = 0;
        quint64 count = 0;
        quint64 pos = 0;
        if (!header(ref, marker, count, pos))
            return false;
        switch (marker >> 4) {
        case 0x0:
            if (marker != 0x08 && marker != 0x09)
                return false;
            out.append(char(marker == 0x09 ? True : False));
            return true;
        case 0x1: {
            const int bytes = 1 << (marker & 0x0F);
            if (bytes > 8 || !inside(pos, quint64(bytes)))
                return false;
            out.append(char(Integer));
            appendRaw(out, qint64(readBigEndian(m_d + pos, bytes)));
            return true;
        }
        case 0x2: {
            double real = 0;
            if (!inside(pos, marker == 0x22 ? 4 : 8))
                return false;
            if (marker == 0x22) {
                const auto bits = quint32(readBigEndian(m_d + pos, 4));
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                real = double(f);
            } else if (marker == 0x23) {
                const quint64 bits = readBigEndian(m_d + pos, 8);
                std::memcpy(&real, &bits, sizeof real);
            } else {
                return false;
            }
            out.append(char(Real));
            appendRaw(out, real);
            return true;
        }
        case 0x3: {
            if (marker != 0x33 || !inside(pos, 8))
                return false;
            const quint64 bits = readBigEndian(m_d + pos, 8);
            double seconds = 0;
            std::memcpy(&seconds, &bits, sizeof seconds);
            const double ms = std::round(seconds * 1000.0);
            const double earliest = double(kEarliestMSecs - kEpochMSecs);
            const double latest = double(kLatestMSecs - kEpochMSecs);
            if (!std::isfinite(ms) || ms < earliest || ms > latest)
                return false;
            out.append(char(Date));
            appendRaw(out, qint64(ms) + kEpochMSecs);
            return true;
        }
        case 0x4:
            if (!inside(pos, count))
                return false;
            out.append(char(Data));
            appendNumber(out, count);
            out.append(reinterpret_cast<const char *>(m_d + pos), qsizetype(count));
            return true;
        case 0x5: {
            if (!inside(pos, count))
                return false;
            const char *bytes = reinterpret_cast<const char *>(m_d + pos);
            if (std::memchr(bytes, 0, size_t(count)))
                return false;
            if (std::all_of(bytes, bytes + count, [](char c) { return uchar(c) < 0x80; })) {
                out.append(char(Latin1));
                appendNumber(out, count);
                out.append(bytes, qsizetype(count));
                return true;
            }
            m_out->appendLatin1OrUtf16(QString::fromUtf8(bytes, qsizetype(count)));
            return true;
        }
        case 0x6: {
            QString string;
            if (!text(marker, count, pos, string) || string.contains(QChar(0)))
                return false;
            m_out->appendLatin1OrUtf16(string);
            return true;
        }
        case 0xA: {
            if (!refsInside(pos, count))
                return false;
            const qsizetype start = m_out->openContainer(Array);
            appendNumber(out, count);
            for (quint64 i = 0; i < count; ++i) {
                quint64 item = 0;
                if (!refAt(pos + i * quint64(m_refSize), item) || !value(item, depth + 1))
                    return false;
            }
            m_out->closeContainer(start);
            return true;
        }
        case 0xD: {
            // The pairs in the order of QVariantMap (that of the keys' texts).
            struct Pair {
                quint32 key;
                quint64 value;
            };
            if (count > (quint64(1) << 40) || !refsInside(pos, 2 * count) || m_visitsLeft < count)
                return false;
            // Keys are objects as well.
            m_visitsLeft -= count;
            std::vector<Pair> pairs(static_cast<size_t>(count));
            for (quint64 i = 0; i < count; ++i) {
                quint64 keyRef = 0;
                if (!refAt(pos + i * quint64(m_refSize), keyRef) || !key(keyRef, pairs[size_t(i)].key) ||
                    !refAt(pos + (count + i) * quint64(m_refSize), pairs[size_t(i)].value))
                    return false;
            }
            const QStringList &keys = m_out->keys();
            const auto before = [&](const Pair &a, const Pair &b) { return keys.at(a.key) < keys.at(b.key); };
            if (!std::is_sorted(pairs.begin(), pairs.end(), before))
                std::sort(pairs.begin(), pairs.end(), before);
            for (size_t i = 1; i < pairs.size(); ++i) {
                if (pairs[i].key == pairs[i - 1].key)
                    return false;
            }
            const qsizetype start = m_out->openContainer(Dict);
            appendNumber(out, count);
            for (const Pair &pair : pairs) {
                appendNumber(out, pair.key);
                if (!value(pair.value, depth + 1))
                    return false;
            }
            m_out->closeContainer(start);
            return true;
        }
        default:
            return false;
        }
    }

    const uchar *m_d;
    quint64 m_n;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    quint64 m_tableOffset = 0;
    Builder *m_out = nullptr;
    // Per object, its number in the key table once read as a key.
    std::vector<qint32> m_keys;
    bool m_sound = false;
    quint64 m_visitsLeft = 0;
};

} // namespace

std::optional<PropertyListRecordsResult> readPropertyListRecords(const QByteArray &data, QString *error)
{
    if (data.startsWith("bplist00") && data.size() <= (qsizetype(1) << 30)) {
        // Read as far as the list is sound and of the usual kinds (what is
        // not is left to readPropertyList below, which says what is wrong).
        Builder builder;
        // The encoding takes up to about twice the bytes of the list (its
        // texts are not shared as the list's are); what is not used is
        // given back when the block is finished.
        builder.bytes().reserve(2 * data.size());
        adviseLargePages(builder.bytes().constData(), builder.bytes().capacity());
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        PropertyListRecordsResult result;
        switch (BinaryReader(data).read(builder, spans)) {
        case BinaryReader::Result::Done:
            result.records = recordsOf(builder, spans, nullptr);
            if (error)
                error->clear();
            return result;
        default:
            // Said by readPropertyList in its own words.
            break;
        }
    }
    const std::optional<QVariant> root = readPropertyList(data, error);
    if (!root)
        return std::nullopt;
    PropertyListRecordsResult result;
    if (root->typeId() != QMetaType::QVariantList) {
        result.notArray = true;
        return result;
    }
    const QVariantList list = root->toList();
    QList<QVariantMap> maps;
    maps.reserve(list.size());
    for (const QVariant &item : list) {
        if (item.typeId() != QMetaType::QVariantMap) {
            result.notDictionary = true;
            return result;
        }
        maps.append(item.toMap());
    }
    result.records = PropertyListRecord::compacted(maps);
    return result;
}

std::optional<qint64> binaryPropertyListArrayCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size < 8 + 32 || file.read(8) != "bplist00" || !file.seek(size - 32))
        return std::nullopt;
    const QByteArray trailer = file.read(32);
    if (trailer.size() != 32)
        return std::nullopt;
    const std::optional<plistformat::Trailer> sound =
        plistformat::soundTrailer(reinterpret_cast<const uchar *>(trailer.constData()), quint64(size));
    if (!sound)
        return std::nullopt;
    const int offsetSize = sound->offsetSize;
    const quint64 tableOffset = sound->tableOffset;
    if (!file.seek(qint64(tableOffset + sound->top * quint64(offsetSize))))
        return std::nullopt;
    const QByteArray entry = file.read(offsetSize);
    if (entry.size() != offsetSize)
        return std::nullopt;
    const quint64 offset = readBigEndian(reinterpret_cast<const uchar *>(entry.constData()), offsetSize);
    if (offset < 8 || offset >= tableOffset || !file.seek(qint64(offset)))
        return std::nullopt;
    const QByteArray head = file.read(10);
    if (head.isEmpty() || (uchar(head.at(0)) >> 4) != 0xA)
        return std::nullopt;
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    quint64 items = h[0] & 0x0F;
    if (items == 0x0F) {
        if (head.size() < 2 || (h[1] >> 4) != 0x1)
            return std::nullopt;
        const int intBytes = 1 << (h[1] & 0x0F);
        if (intBytes > 8 || head.size() < 2 + intBytes)
            return std::nullopt;
        items = readBigEndian(h + 2, intBytes);
    }
    if (items > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(items);
}
