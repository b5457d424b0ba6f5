#include "platform/BinaryPropertyListWriter.h"

#include "platform/Decimal.h"
#include "platform/LargePages.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListFormat.h"

#include <QDateTime>
#include <QHashFunctions>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using plistformat::kEarliestMSecs;
using plistformat::kEpochMSecs;
using plistformat::kLatestMSecs;

// Object markers (high nibble: kind; low nibble: size, or 0xF when an integer
// object with the count follows).
constexpr uchar kFalse = 0x08;
constexpr uchar kTrue = 0x09;
constexpr uchar kInteger = 0x10;
constexpr uchar kReal = 0x23;
constexpr uchar kDate = 0x33;
constexpr uchar kData = 0x40;
constexpr uchar kAsciiString = 0x50;
constexpr uchar kUtf16String = 0x60;
constexpr uchar kArray = 0xA0;
constexpr uchar kDictionary = 0xD0;

// Bytes needed for an unsigned value: 1, 2, 4 or 8.
int bytesFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

void appendBigEndian(QByteArray &out, quint64 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.append(char(uchar(value >> (8 * i))));
}

void appendInteger(QByteArray &out, qint64 value)
{
    // A negative integer is always 8 bytes: readers take shorter ones as
    // unsigned.
    const int size = value < 0 ? 8 : bytesFor(quint64(value));
    const int log2 = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
    out.append(char(kInteger | log2));
    appendBigEndian(out, quint64(value), size);
}

void appendMarker(QByteArray &out, uchar kind, quint64 count)
{
    if (count < 15) {
        out.append(char(kind | uchar(count)));
        return;
    }
    out.append(char(kind | 0x0F));
    appendInteger(out, qint64(count));
}

void appendDouble(QByteArray &out, uchar marker, double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.append(char(marker));
    appendBigEndian(out, bits, 8);
}

// The hash of a text by its UTF-16 units, as the writer looks texts up:
// FNV-1a over the units from the process's hash seed, mixed at the end so
// that every unit counts in the low bits that pick a slot.
constexpr quint64 kTextHashPrime = 0x100000001B3ULL;

quint64 textHashStart()
{
    static const quint64 seed = 0xCBF29CE484222325ULL ^ quint64(size_t(QHashSeed::globalSeed()));
    return seed;
}

quint32 textHashEnd(quint64 hash, qsizetype length)
{
    hash ^= quint64(length);
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    hash ^= hash >> 33;
    return quint32(hash);
}

quint32 hashText(const QString &text)
{
    quint64 hash = textHashStart();
    for (const QChar c : text)
        hash = (hash ^ c.unicode()) * kTextHashPrime;
    return textHashEnd(hash, text.size());
}

template <typename T> const T &stored(const QVariant &value) { return *static_cast<const T *>(value.constData()); }

class Writer
{
public:
    // Adds the value and its contents; ref receives its object number.
    bool add(const QVariant &value, int depth, quint32 &ref);
    bool addDictionary(const QVariantMap &map, int depth, quint32 &ref);
    // Opens an array whose items the caller then adds and hands to
    // closeArray.
    quint32 openArray();
    void closeArray(quint32 array, const std::vector<quint32> &items);
    QByteArray finish(quint32 top) const;
    const QString &why() const { return m_why; }

    // How far the writer had come: taking it back to a mark forgets every
    // object added after it.
    struct Mark {
        size_t objects = 0;
        qsizetype scalarBytes = 0;
        size_t refs = 0;
    };
    Mark mark() const { return {m_objects.size(), m_scalars.size(), m_refs.size()}; }
    void truncate(const Mark &mark);
    size_t objectCount() const { return m_objects.size(); }
    // Makes room for `times` as many objects as were added so far (a list
    // whose first entry is written) and for the array of `times` entries
    // that holds them, so that the tables of a long list are not copied as
    // they grow, nor when that array closes them.
    void reserveTimes(size_t times);
    // Appends the encoded objects [from, to) to out, and the offset of each
    // (out's size plus base) to offsets.
    // Object references are written plus refBase.
    void writeObjects(size_t from, size_t to, int refSize, QByteArray &out, std::vector<quint64> &offsets, quint64 base,
                      quint64 refBase = 0) const;
    std::vector<quint32> &scratch(int depth)
    {
        std::vector<quint32> &items = m_scratch[size_t(depth)];
        items.clear();
        return items;
    }

private:
    enum class Kind : uchar { Scalar, Array, Dictionary };
    struct Object {
        Kind kind;
        quint32 hash;    // a scalar's, as its slot holds it
        qsizetype start; // in m_scalars (scalar) or m_refs (container)
        qsizetype size;  // bytes (scalar) or items (array) or pairs (dictionary)
    };

    bool fail(const QString &why)
    {
        m_why = why;
        return false;
    }
    // The encoded scalar at m_scalars[start..] becomes an object, or is
    // dropped for an equal one already stored. A text's hash is that of its
    // UTF-16 units (hashText), any other scalar's that of its bytes.
    quint32 internScalar(qsizetype start);
    quint32 internScalar(qsizetype start, quint32 hash);
    // Asks the processor to bring in the slot where a scalar of that hash is
    // looked for, so that the look-ups of a dictionary's values overlap.
    void prefetchSlot(quint32 hash) const { __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]); }
    // A text of length UTF-16 units, unitAt(i) giving each.
    template <typename UnitAt> bool addText(qsizetype length, const UnitAt &unitAt, quint32 &ref);

public:
    bool addString(const QString &text, quint32 &ref);
    // The same for a text of Latin-1 characters, or of UTF-16 units in the
    // machine's order (not aligned).
    bool addLatin1(const char *characters, qsizetype length, quint32 &ref);
    bool addUtf16(const char *units, qsizetype length, quint32 &ref);
    // Scalars from their values, as add() stores a QVariant of them.
    quint32 addBoolean(bool value);
    quint32 addInteger(qint64 value);
    quint32 addReal(double value);
    bool addDate(qint64 msecsSinceEpoch, quint32 &ref);
    quint32 addData(const char *bytes, qsizetype length);
    // Opens a dictionary of pairs whose keys and values the caller then
    // adds, in that order, and hands to closeDictionary.
    quint32 openDictionary();
    void closeDictionary(quint32 dictionary, const std::vector<quint32> &keysThenValues);
    bool failWith(const QString &why) { return fail(why); }

private:
    QByteArrayView scalarBytes(const Object &object) const
    {
        return QByteArrayView(m_scalars.constData() + object.start, object.size);
    }

    std::vector<Object> m_objects;
    QByteArray m_scalars;
    std::vector<quint32> m_refs;
    // Open addressing over scalar objects. A slot holds the object number + 1
    // (0 when empty, kRemoved where a forgotten object was) beside the
    // object's hash: a probe compares hashes in the table itself and reads an
    // object's bytes only when they match, and the table grows without
    // reading any object again. On a long list the objects and their bytes
    // lie far apart in memory, and reading them at every probe made each
    // string cost more the more strings came before it.
    static constexpr quint32 kRemoved = std::numeric_limits<quint32>::max();
    struct Slot {
        quint32 ref = 0;
        quint32 hash = 0;
    };
    static quint32 hashOf(QByteArrayView bytes)
    {
        const size_t hash = qHash(bytes, QHashSeed::globalSeed());
        return quint32(hash) ^ quint32(quint64(hash) >> 32);
    }
    void rehash();
    std::vector<Slot> m_slots = std::vector<Slot>(1024);
    size_t m_scalarCount = 0;
    size_t m_usedSlots = 0;
    // Per depth, the children of the dictionary being added there (made for
    // every depth at once, so that none moves while a deeper one is in use).
    std::vector<std::vector<quint32>> m_scratch = std::vector<std::vector<quint32>>(kPropertyListMaxDepth + 2);
    QString m_why;
};

void Writer::reserveTimes(size_t times)
{
    m_objects.reserve(m_objects.size() * times + 1);
    adviseLargePages(m_objects.data(), qsizetype(m_objects.capacity() * sizeof(Object)));
    m_refs.reserve(m_refs.size() * times + times);
    adviseLargePages(m_refs.data(), qsizetype(m_refs.capacity() * sizeof(quint32)));
    m_scalars.reserve(m_scalars.size() * qsizetype(times));
    adviseLargePages(m_scalars.constData(), m_scalars.capacity());
}

void Writer::rehash()
{
    size_t size = m_slots.size();
    while ((m_scalarCount + 1) * 2 > size)
        size *= 2;
    std::vector<Slot> table(size);
    const size_t mask = size - 1;
    for (const Slot &slot : m_slots) {
        if (!slot.ref || slot.ref == kRemoved)
            continue;
        size_t i = slot.hash & mask;
        while (table[i].ref)
            i = (i + 1) & mask;
        table[i] = slot;
    }
    m_slots = std::move(table);
    m_usedSlots = m_scalarCount;
}

quint32 Writer::internScalar(qsizetype start)
{
    return internScalar(start, hashOf(QByteArrayView(m_scalars.constData() + start, m_scalars.size() - start)));
}

quint32 Writer::internScalar(qsizetype start, quint32 hash)
{
    const QByteArrayView bytes(m_scalars.constData() + start, m_scalars.size() - start);
    if ((m_usedSlots + 1) * 4 > m_slots.size() * 3)
        rehash();
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    size_t reusable = std::numeric_limits<size_t>::max();
    while (const quint32 slot = m_slots[i].ref) {
        if (slot == kRemoved) {
            if (reusable == std::numeric_limits<size_t>::max())
                reusable = i;
        } else if (m_slots[i].hash == hash && scalarBytes(m_objects[slot - 1]) == bytes) {
            m_scalars.truncate(start);
            return slot - 1;
        }
        i = (i + 1) & mask;
    }
    if (reusable == std::numeric_limits<size_t>::max())
        ++m_usedSlots;
    else
        i = reusable;
    const auto ref = quint32(m_objects.size());
    m_objects.push_back({Kind::Scalar, hash, start, bytes.size()});
    m_slots[i] = {ref + 1, hash};
    ++m_scalarCount;
    return ref;
}

void Writer::truncate(const Mark &mark)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t ref = mark.objects; ref < m_objects.size(); ++ref) {
        if (m_objects[ref].kind != Kind::Scalar)
            continue;
        size_t i = m_objects[ref].hash & mask;
        while (m_slots[i].ref != ref + 1)
            i = (i + 1) & mask;
        m_slots[i].ref = kRemoved;
        --m_scalarCount;
    }
    m_objects.resize(mark.objects);
    m_scalars.truncate(mark.scalarBytes);
    m_refs.resize(mark.refs);
}

template <typename UnitAt> bool Writer::addText(qsizetype length, const UnitAt &unitAt, quint32 &ref)
{
    const qsizetype start = m_scalars.size();
    bool ascii = true;
    quint64 hash = textHashStart();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = unitAt(i);
        if (unit == 0)
            return fail(QStringLiteral("a text holds a NUL character"));
        if (unit >= 0x80)
            ascii = false;
        hash = (hash ^ unit) * kTextHashPrime;
    }
    if (ascii) {
        appendMarker(m_scalars, kAsciiString, quint64(length));
        const qsizetype at = m_scalars.size();
        m_scalars.resize(at + length);
        char *out = m_scalars.data() + at;
        for (qsizetype i = 0; i < length; ++i)
            out[i] = char(unitAt(i));
    } else {
        appendMarker(m_scalars, kUtf16String, quint64(length));
        const qsizetype at = m_scalars.size();
        m_scalars.resize(at + 2 * length);
        char *out = m_scalars.data() + at;
        for (qsizetype i = 0; i < length; ++i) {
            const char16_t unit = unitAt(i);
            out[2 * i] = char(unit >> 8);
            out[2 * i + 1] = char(unit & 0xFF);
        }
    }
    ref = internScalar(start, textHashEnd(hash, length));
    return true;
}

bool Writer::addString(const QString &text, quint32 &ref)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    return addText(
        text.size(), [units](qsizetype i) { return units[i]; }, ref);
}

bool Writer::addLatin1(const char *characters, qsizetype length, quint32 &ref)
{
    return addText(
        length, [characters](qsizetype i) { return char16_t(uchar(characters[i])); }, ref);
}

bool Writer::addUtf16(const char *units, qsizetype length, quint32 &ref)
{
    return addText(
        length,
        [units](qsizetype i) {
            char16_t unit = 0;
            std::memcpy(&unit, units + 2 * i, sizeof unit);
            return unit;
        },
        ref);
}

quint32 Writer::addBoolean(bool value)
{
    const qsizetype start = m_scalars.size();
    m_scalars.append(char(value ? kTrue : kFalse));
    return internScalar(start);
}

quint32 Writer::addInteger(qint64 value)
{
    const qsizetype start = m_scalars.size();
    appendInteger(m_scalars, value);
    return internScalar(start);
}

quint32 Writer::addReal(double value)
{
    const qsizetype start = m_scalars.size();
    appendDouble(m_scalars, kReal, value);
    return internScalar(start);
}

bool Writer::addDate(qint64 ms, quint32 &ref)
{
    if (ms < kEarliestMSecs || ms > kLatestMSecs)
        return fail(QStringLiteral("a date is out of the range a property list can hold (years 1 to 9999)"));
    const qsizetype start = m_scalars.size();
    appendDouble(m_scalars, kDate, double(ms - kEpochMSecs) / 1000.0);
    ref = internScalar(start);
    return true;
}

quint32 Writer::addData(const char *bytes, qsizetype length)
{
    const qsizetype start = m_scalars.size();
    appendMarker(m_scalars, kData, quint64(length));
    m_scalars.append(bytes, length);
    return internScalar(start);
}

quint32 Writer::openDictionary()
{
    const auto ref = quint32(m_objects.size());
    m_objects.push_back({Kind::Dictionary, 0, 0, 0});
    return ref;
}

void Writer::closeDictionary(quint32 dictionary, const std::vector<quint32> &keysThenValues)
{
    m_objects[dictionary].start = qsizetype(m_refs.size());
    m_objects[dictionary].size = qsizetype(keysThenValues.size() / 2);
    m_refs.insert(m_refs.end(), keysThenValues.begin(), keysThenValues.end());
}

quint32 Writer::openArray()
{
    const auto ref = quint32(m_objects.size());
    m_objects.push_back({Kind::Array, 0, 0, 0});
    return ref;
}

void Writer::closeArray(quint32 array, const std::vector<quint32> &items)
{
    m_objects[array].start = qsizetype(m_refs.size());
    m_objects[array].size = qsizetype(items.size());
    m_refs.insert(m_refs.end(), items.begin(), items.end());
}

bool Writer::addDictionary(const QVariantMap &map, int depth, quint32 &ref)
{
    if (depth > kPropertyListMaxDepth)
        return fail(QStringLiteral("the value is nested too deeply"));
    ref = quint32(m_objects.size());
    m_objects.push_back({Kind::Dictionary, 0, 0, 0});
    // The slots of the text values are asked for while the keys are added:
    // on a long list the table outgrows the processor's caches, and each
    // value's look-up would wait for its slot in turn.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().metaType() == QMetaType::fromType<QString>())
            prefetchSlot(hashText(stored<QString>(it.value())));
    }
    std::vector<quint32> &items = scratch(depth);
    items.resize(size_t(map.size()) * 2);
    size_t i = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
        if (!addString(it.key(), items[i]))
            return false;
    }
    i = map.size();
    for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
        // Deeper levels use their own scratch lists, so items stays valid.
        if (!add(it.value(), depth + 1, items[i]))
            return false;
    }
    m_objects[ref].start = qsizetype(m_refs.size());
    m_objects[ref].size = map.size();
    m_refs.insert(m_refs.end(), items.begin(), items.end());
    return true;
}

bool Writer::add(const QVariant &value, int depth, quint32 &ref)
{
    if (depth > kPropertyListMaxDepth)
        return fail(QStringLiteral("the value is nested too deeply"));
    if (!value.isValid())
        return fail(QStringLiteral("a value is missing (null)"));
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<Decimal>())
        return addString(QString::fromStdString(stored<Decimal>(value).toStdString()), ref);
    const qsizetype start = m_scalars.size();
    switch (type.id()) {
    case QMetaType::Bool:
        m_scalars.append(char(value.toBool() ? kTrue : kFalse));
        break;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::LongLong:
        appendInteger(m_scalars, value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return fail(QStringLiteral("an integer is too large for a property list"));
        appendInteger(m_scalars, qint64(v));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        appendDouble(m_scalars, kReal, value.toDouble());
        break;
    case QMetaType::QString:
        return addString(stored<QString>(value), ref);
    case QMetaType::QByteArray: {
        const QByteArray &bytes = stored<QByteArray>(value);
        appendMarker(m_scalars, kData, quint64(bytes.size()));
        m_scalars.append(bytes);
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime &when = stored<QDateTime>(value);
        if (!when.isValid())
            return fail(QStringLiteral("a date is not valid"));
        const qint64 ms = when.toMSecsSinceEpoch();
        if (ms < kEarliestMSecs || ms > kLatestMSecs)
            return fail(QStringLiteral("a date is out of the range a property list can hold (years 1 to 9999)"));
        appendDouble(m_scalars, kDate, double(ms - kEpochMSecs) / 1000.0);
        break;
    }
    case QMetaType::QStringList: {
        const QStringList &list = stored<QStringList>(value);
        std::vector<quint32> items(size_t(list.size()));
        ref = openArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!addString(list.at(i), items[size_t(i)]))
                return false;
        }
        closeArray(ref, items);
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList &list = stored<QVariantList>(value);
        std::vector<quint32> items(size_t(list.size()));
        ref = openArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!add(list.at(i), depth + 1, items[size_t(i)]))
                return false;
        }
        closeArray(ref, items);
        return true;
    }
    case QMetaType::QVariantMap:
        return addDictionary(stored<QVariantMap>(value), depth, ref);
    case QMetaType::QVariantHash: {
        const QVariantHash &hash = stored<QVariantHash>(value);
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return addDictionary(map, depth, ref);
    }
    default:
        return fail(QStringLiteral("a value of type %1 cannot be stored in a property list")
                        .arg(QString::fromLatin1(type.name() ? type.name() : "unknown")));
    }
    ref = internScalar(start);
    return true;
}

void Writer::writeObjects(size_t from, size_t to, int refSize, QByteArray &out, std::vector<quint64> &offsets,
                          quint64 base, quint64 refBase) const
{
    for (size_t i = from; i < to; ++i) {
        const Object &object = m_objects[i];
        offsets.push_back(base + quint64(out.size()));
        if (object.kind == Kind::Scalar) {
            out.append(m_scalars.constData() + object.start, object.size);
            continue;
        }
        const bool dictionary = object.kind == Kind::Dictionary;
        appendMarker(out, dictionary ? kDictionary : kArray, quint64(object.size));
        const qsizetype refs = dictionary ? 2 * object.size : object.size;
        const qsizetype at = out.size();
        out.resize(at + refs * refSize);
        uchar *p = reinterpret_cast<uchar *>(out.data()) + at;
        for (qsizetype r = 0; r < refs; ++r) {
            const quint64 item = refBase + m_refs[size_t(object.start + r)];
            for (int b = refSize - 1; b >= 0; --b)
                *p++ = uchar(item >> (8 * b));
        }
    }
}

void appendOffsets(QByteArray &out, const quint64 *offsets, size_t count, int size)
{
    const qsizetype at = out.size();
    out.resize(at + qsizetype(count) * size);
    uchar *p = reinterpret_cast<uchar *>(out.data()) + at;
    for (size_t i = 0; i < count; ++i) {
        for (int b = size - 1; b >= 0; --b)
            *p++ = uchar(offsets[i] >> (8 * b));
    }
}

void appendTrailer(QByteArray &out, int offsetSize, int refSize, quint64 count, quint64 top, quint64 tableOffset)
{
    out.append(6, '\0');
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
}

QByteArray Writer::finish(quint32 top) const
{
    const quint64 count = m_objects.size();
    const int refSize = bytesFor(count ? count - 1 : 0);
    QByteArray out;
    out.reserve(8 + m_scalars.size() + qsizetype(m_refs.size()) * refSize + qsizetype(count) * 10 + 64);
    out.append("bplist00", 8);
    std::vector<quint64> offsets;
    offsets.reserve(count);
    writeObjects(0, count, refSize, out, offsets, 0);
    const auto tableOffset = quint64(out.size());
    const int offsetSize = bytesFor(count ? offsets.back() : 0);
    appendOffsets(out, offsets.data(), offsets.size(), offsetSize);
    appendTrailer(out, offsetSize, refSize, count, top, tableOffset);
    return out;
}

std::optional<QByteArray> failed(const Writer &writer, QString *error)
{
    if (error)
        *error = QStringLiteral("The value cannot be written as a property list: %1.").arg(writer.why());
    return std::nullopt;
}

// Adds records held encoded to a writer straight from that form: the
// objects, their order and so the bytes are those Writer::addDictionary
// gives for the record's map, and so are the refusals.
class RecordWriter : public PropertyListRecordVisitor
{
public:
    explicit RecordWriter(Writer &writer) : m_writer(writer) {}

    // Adds the record as an entry of the root array; ref receives its
    // object number.
    bool add(const PropertyListRecord &record, quint32 &ref)
    {
        if (!record.isCompact())
            return m_writer.addDictionary(record.toMap(), 1, ref);
        m_depth = 0;
        if (!record.visit(*this))
            return false;
        ref = m_last;
        return true;
    }

    bool boolean(bool value) override { return enterValue() && put(m_writer.addBoolean(value)); }
    bool integer(qint64 value) override { return enterValue() && put(m_writer.addInteger(value)); }
    bool real(double value) override { return enterValue() && put(m_writer.addReal(value)); }
    bool date(qint64 msecs) override
    {
        quint32 ref = 0;
        return enterValue() && m_writer.addDate(msecs, ref) && put(ref);
    }
    bool latin1(const char *characters, qsizetype length) override
    {
        quint32 ref = 0;
        return enterValue() && m_writer.addLatin1(characters, length, ref) && put(ref);
    }
    bool utf16(const char *units, qsizetype length) override
    {
        quint32 ref = 0;
        return enterValue() && m_writer.addUtf16(units, length, ref) && put(ref);
    }
    bool data(const char *bytes, qsizetype length) override
    {
        return enterValue() && put(m_writer.addData(bytes, length));
    }
    bool beginArray(qsizetype count) override
    {
        if (!enterValue())
            return false;
        open(m_writer.openArray(), count);
        return true;
    }
    bool endArray() override
    {
        const Frame frame = close();
        m_writer.closeArray(frame.ref, m_items[size_t(frame.depth)]);
        return put(frame.ref);
    }
    bool beginDictionary(qsizetype pairs) override
    {
        if (!enterValue())
            return false;
        open(m_writer.openDictionary(), 2 * pairs);
        return true;
    }
    bool key(const QString &key) override
    {
        quint32 ref = 0;
        return m_writer.addString(key, ref) && put(ref);
    }
    bool endDictionary() override
    {
        const Frame frame = close();
        m_writer.closeDictionary(frame.ref, m_items[size_t(frame.depth)]);
        return put(frame.ref);
    }

private:
    struct Frame {
        quint32 ref;
        int depth;
    };
    // A value at the depth below the open container (the record's own
    // dictionary at depth 1), refused beyond the deepest a list may go.
    bool enterValue()
    {
        if (m_depth + 1 > kPropertyListMaxDepth)
            return m_writer.failWith(QStringLiteral("the value is nested too deeply"));
        return true;
    }
    void open(quint32 ref, qsizetype items)
    {
        ++m_depth;
        if (m_items.size() <= size_t(m_depth))
            m_items.resize(size_t(m_depth) + 1);
        std::vector<quint32> &list = m_items[size_t(m_depth)];
        list.clear();
        list.reserve(size_t(items));
        m_frames.push_back({ref, m_depth});
    }
    Frame close()
    {
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        --m_depth;
        return frame;
    }
    bool put(quint32 ref)
    {
        if (m_frames.empty())
            m_last = ref;
        else
            m_items[size_t(m_frames.back().depth)].push_back(ref);
        return true;
    }

    Writer &m_writer;
    int m_depth = 0;
    quint32 m_last = 0;
    std::vector<Frame> m_frames;
    // The children of the container open at each depth.
    std::vector<std::vector<quint32>> m_items;
};

} // namespace

std::optional<QByteArray> encodeBinaryPropertyList(const QVariant &value, QString *error)
{
    Writer writer;
    quint32 top = 0;
    if (!writer.add(value, 0, top))
        return failed(writer, error);
    if (error)
        error->clear();
    return writer.finish(top);
}

// ------------------------------------------------------------ growing arrays

// The objects of the entries come first, in the order they were added, and
// the array that holds them last: so the bytes of the entries already
// written, and their offsets, stay as they are when an entry is added.
struct BinaryPropertyListArrayWriter::State {
    Writer writer;
    // The entries encoded so far, kept to recognise them (shared, not
    // copied), with the writer's mark before each and its object number.
    QList<QVariantMap> entries;
    std::vector<Writer::Mark> marks;
    std::vector<quint32> items;
    // The encoded objects (after the 8-byte header) and their offsets, for
    // object references of refSize bytes; the offset table of offsetSize
    // bytes for as many of them as it holds.
    QByteArray body;
    std::vector<quint64> offsets;
    int refSize = 0;
    QByteArray offsetTable;
    int offsetSize = 0;

    void truncateTo(qsizetype count)
    {
        const Writer::Mark mark = marks[size_t(count)];
        writer.truncate(mark);
        entries.resize(count);
        marks.resize(size_t(count));
        items.resize(size_t(count));
        if (offsets.size() > mark.objects) {
            body.truncate(qsizetype(offsets[mark.objects] - 8));
            offsets.resize(mark.objects);
        }
        if (offsetSize && offsetTable.size() > qsizetype(offsets.size()) * offsetSize)
            offsetTable.truncate(qsizetype(offsets.size()) * offsetSize);
    }
};

BinaryPropertyListArrayWriter::BinaryPropertyListArrayWriter() : m_state(std::make_unique<State>()) {}
BinaryPropertyListArrayWriter::~BinaryPropertyListArrayWriter() = default;

std::optional<QByteArray> BinaryPropertyListArrayWriter::encode(const QList<QVariantMap> &entries, QString *error)
{
    State &state = *m_state;
    qsizetype same = 0;
    while (same < entries.size() && same < state.entries.size() &&
           entries.at(same).isSharedWith(state.entries.at(same)))
        ++same;
    if (same < state.entries.size())
        state.truncateTo(same);
    for (qsizetype i = same; i < entries.size(); ++i) {
        state.marks.push_back(state.writer.mark());
        quint32 item = 0;
        if (!state.writer.addDictionary(entries.at(i), 1, item)) {
            const std::optional<QByteArray> none = failed(state.writer, error);
            m_state = std::make_unique<State>();
            return none;
        }
        state.items.push_back(item);
        state.entries.append(entries.at(i));
    }

    const size_t objects = state.writer.objectCount();
    const quint64 count = objects + 1;
    const int refSize = bytesFor(count - 1);
    if (refSize != state.refSize) {
        state.body.clear();
        state.offsets.clear();
        state.offsetTable.clear();
        state.refSize = refSize;
    }
    if (state.offsets.size() < objects)
        state.writer.writeObjects(state.offsets.size(), objects, refSize, state.body, state.offsets, 8);
    const quint64 topOffset = 8 + quint64(state.body.size());
    const int offsetSize = bytesFor(topOffset);
    if (offsetSize != state.offsetSize) {
        state.offsetTable.clear();
        state.offsetSize = offsetSize;
    }
    const auto tabled = size_t(state.offsetTable.size() / offsetSize);
    appendOffsets(state.offsetTable, state.offsets.data() + tabled, state.offsets.size() - tabled, offsetSize);

    QByteArray top;
    appendMarker(top, kArray, quint64(state.items.size()));
    const qsizetype at = top.size();
    top.resize(at + qsizetype(state.items.size()) * refSize);
    uchar *p = reinterpret_cast<uchar *>(top.data()) + at;
    for (const quint32 item : state.items) {
        for (int b = refSize - 1; b >= 0; --b)
            *p++ = uchar(item >> (8 * b));
    }

    QByteArray out;
    out.reserve(8 + state.body.size() + top.size() + state.offsetTable.size() + offsetSize + 32);
    out.append("bplist00", 8);
    out.append(state.body);
    out.append(top);
    out.append(state.offsetTable);
    appendBigEndian(out, topOffset, offsetSize);
    appendTrailer(out, offsetSize, refSize, count, count - 1, topOffset + quint64(top.size()));
    if (error)
        error->clear();
    return out;
}

std::optional<QByteArray> encodeBinaryPropertyListArray(const QList<QVariantMap> &entries, QString *error)
{
    return BinaryPropertyListArrayWriter().encode(entries, error);
}

std::optional<QByteArray>
encodeBinaryPropertyListArray(qsizetype count, const std::function<QVariantMap(qsizetype)> &entryAt, QString *error)
{
    Writer writer;
    std::vector<quint32> items(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (!writer.addDictionary(entryAt(i), 1, items[size_t(i)]))
            return failed(writer, error);
        if (i == 0 && count > 1)
            writer.reserveTimes(size_t(count));
    }
    const quint32 top = writer.openArray();
    writer.closeArray(top, items);
    if (error)
        error->clear();
    return writer.finish(top);
}

std::optional<QByteArray> encodeBinaryPropertyListArray(const QList<PropertyListRecord> &records, QString *error)
{
    Writer writer;
    RecordWriter recordWriter(writer);
    std::vector<quint32> items(static_cast<size_t>(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!recordWriter.add(records.at(i), items[size_t(i)]))
            return failed(writer, error);
        if (i == 0 && records.size() > 1)
            writer.reserveTimes(size_t(records.size()));
    }
    const quint32 top = writer.openArray();
    writer.closeArray(top, items);
    if (error)
        error->clear();
    return writer.finish(top);
}

// ------------------------------------------------------------ appending to a list

struct BinaryPropertyListArrayImage::State {
    // The list the image was made from, of which the objects before its root
    // array, the root's references and the objects' offsets are used as
    // they are.
    QByteArray base;
    std::shared_ptr<const void> storage; // holds the base's bytes where base is a view of them
    qsizetype baseObjectsEnd = 0;
    quint64 baseObjects = 0; // the objects before the root array
    qsizetype baseRefsAt = 0;
    quint64 baseItems = 0;
    qsizetype baseOffsetsAt = 0;
    bool baseOffsetsUsed = true;
    int refSize = 0;
    int offsetSize = 0;
    // What was appended: the objects, the root's references to the added
    // entries and the objects' offsets (all of them once the base's no
    // longer fit the offset size).
    QByteArray objects;
    quint64 objectsAdded = 0;
    QByteArray refs;
    quint64 itemsAdded = 0;
    QByteArray offsets;
    // The root array's marker, and the root's offset with the trailer.
    QByteArray arrayHead;
    QByteArray end;

    quint64 topOffset() const { return quint64(baseObjectsEnd) + quint64(objects.size()); }
    quint64 items() const { return baseItems + itemsAdded; }
    void finish()
    {
        arrayHead.clear();
        appendMarker(arrayHead, kArray, items());
        const quint64 count = baseObjects + objectsAdded + 1;
        const quint64 tableOffset = topOffset() + quint64(arrayHead.size()) + items() * quint64(refSize);
        end.clear();
        appendBigEndian(end, topOffset(), offsetSize);
        appendTrailer(end, offsetSize, refSize, count, count - 1, tableOffset);
    }
};

BinaryPropertyListArrayImage::BinaryPropertyListArrayImage() : m_state(std::make_unique<State>()) {}
BinaryPropertyListArrayImage::~BinaryPropertyListArrayImage() = default;
BinaryPropertyListArrayImage::BinaryPropertyListArrayImage(BinaryPropertyListArrayImage &&) noexcept = default;
BinaryPropertyListArrayImage &
BinaryPropertyListArrayImage::operator=(BinaryPropertyListArrayImage &&) noexcept = default;

std::optional<BinaryPropertyListArrayImage> BinaryPropertyListArrayImage::fromList(const QByteArray &list,
                                                                                   std::shared_ptr<const void> storage)
{
    const auto *d = reinterpret_cast<const uchar *>(list.constData());
    const auto n = quint64(list.size());
    if (n < 8 + 32 || !list.startsWith("bplist00"))
        return std::nullopt;
    const auto readBigEndian = [&](quint64 at, int size) { return plistformat::readBigEndian(d + at, size); };
    const quint64 trailer = n - 32;
    const std::optional<plistformat::Trailer> sound = plistformat::soundTrailer(d + trailer, n);
    // As this writer leaves a list: the root array last, the offset table
    // right before the trailer.
    if (!sound || sound->top != sound->count - 1 || (trailer - sound->tableOffset) % quint64(sound->offsetSize) != 0 ||
        (trailer - sound->tableOffset) / quint64(sound->offsetSize) != sound->count)
        return std::nullopt;
    const int offsetSize = sound->offsetSize;
    const int refSize = sound->refSize;
    const quint64 top = sound->top;
    const quint64 tableOffset = sound->tableOffset;
    // The root array, last before the offset table.
    const quint64 topOffset = readBigEndian(tableOffset + top * quint64(offsetSize), offsetSize);
    if (topOffset < 8 || topOffset >= tableOffset || (d[topOffset] >> 4) != 0xA)
        return std::nullopt;
    quint64 items = d[topOffset] & 0x0F;
    quint64 refsAt = topOffset + 1;
    if (items == 0x0F) {
        if (refsAt >= tableOffset || (d[refsAt] >> 4) != 0x1)
            return std::nullopt;
        const int intBytes = 1 << (d[refsAt] & 0x0F);
        if (intBytes > 8 || refsAt + 1 + quint64(intBytes) > tableOffset)
            return std::nullopt;
        items = readBigEndian(refsAt + 1, intBytes);
        refsAt += 1 + quint64(intBytes);
    }
    if (items > (tableOffset - refsAt) / quint64(refSize) || refsAt + items * quint64(refSize) != tableOffset)
        return std::nullopt;
    // Every other object lies before the array (whose bytes are replaced).
    for (quint64 i = 0; i < top; ++i) {
        const quint64 offset = readBigEndian(tableOffset + i * quint64(offsetSize), offsetSize);
        if (offset < 8 || offset >= topOffset)
            return std::nullopt;
    }
    BinaryPropertyListArrayImage image;
    State &state = *image.m_state;
    state.base = list;
    state.storage = std::move(storage);
    state.baseObjectsEnd = qsizetype(topOffset);
    state.baseObjects = top;
    state.baseRefsAt = qsizetype(refsAt);
    state.baseItems = items;
    state.baseOffsetsAt = qsizetype(tableOffset);
    state.refSize = refSize;
    state.offsetSize = offsetSize;
    state.finish();
    return image;
}

bool BinaryPropertyListArrayImage::append(const QList<QVariantMap> &entries, QString *error)
{
    if (error)
        error->clear();
    State &state = *m_state;
    Writer writer;
    std::vector<quint32> added(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!writer.addDictionary(entries.at(i), 1, added[size_t(i)])) {
            failed(writer, error);
            return false;
        }
    }
    // The new objects take the numbers from the old array's on; the new
    // array comes last.
    const quint64 first = state.baseObjects + state.objectsAdded;
    const quint64 newCount = first + quint64(writer.objectCount()) + 1;
    if (bytesFor(newCount - 1) != state.refSize)
        return false;
    std::vector<quint64> offsets;
    offsets.reserve(writer.objectCount());
    writer.writeObjects(0, writer.objectCount(), state.refSize, state.objects, offsets, quint64(state.baseObjectsEnd),
                        first);
    const int offsetSize = bytesFor(state.topOffset());
    if (offsetSize != state.offsetSize) {
        // Every offset at the new size, the base's first.
        std::vector<quint64> all;
        all.reserve(size_t(state.baseObjects + state.objectsAdded));
        const auto *d = reinterpret_cast<const uchar *>(state.base.constData());
        if (state.baseOffsetsUsed) {
            for (quint64 i = 0; i < state.baseObjects; ++i)
                all.push_back(plistformat::readBigEndian(d + state.baseOffsetsAt + i * quint64(state.offsetSize),
                                                         state.offsetSize));
        }
        const auto *o = reinterpret_cast<const uchar *>(state.offsets.constData());
        for (qsizetype at = 0; at < state.offsets.size(); at += state.offsetSize)
            all.push_back(plistformat::readBigEndian(o + at, state.offsetSize));
        state.offsets.clear();
        appendOffsets(state.offsets, all.data(), all.size(), offsetSize);
        state.baseOffsetsUsed = false;
        state.offsetSize = offsetSize;
    }
    appendOffsets(state.offsets, offsets.data(), offsets.size(), state.offsetSize);
    for (const quint32 item : added)
        appendBigEndian(state.refs, first + item, state.refSize);
    state.objectsAdded += writer.objectCount();
    state.itemsAdded += quint64(added.size());
    state.finish();
    return true;
}

QList<QByteArrayView> BinaryPropertyListArrayImage::parts() const
{
    const State &state = *m_state;
    QList<QByteArrayView> parts{
        QByteArrayView(state.base.constData(), state.baseObjectsEnd), state.objects, state.arrayHead,
        QByteArrayView(state.base.constData() + state.baseRefsAt, qsizetype(state.baseItems) * state.refSize),
        state.refs};
    if (state.baseOffsetsUsed)
        parts.append(QByteArrayView(state.base.constData() + state.baseOffsetsAt,
                                    qsizetype(state.baseObjects) * state.offsetSize));
    parts.append(state.offsets);
    parts.append(state.end);
    parts.removeIf([](QByteArrayView part) { return part.isEmpty(); });
    return parts;
}

QByteArray BinaryPropertyListArrayImage::bytes() const
{
    const QList<QByteArrayView> all = parts();
    qsizetype size = 0;
    for (const QByteArrayView part : all)
        size += part.size();
    QByteArray out;
    out.reserve(size);
    // As large as the whole list, and first touched here.
    adviseLargePages(out.constData(), out.capacity());
    for (const QByteArrayView part : all)
        out.append(part);
    return out;
}

qint64 BinaryPropertyListArrayImage::entryCount() const { return qint64(m_state->items()); }

std::optional<QByteArray> appendToBinaryPropertyListArray(const QByteArray &list, const QList<QVariantMap> &entries,
                                                          QString *error)
{
    if (error)
        error->clear();
    std::optional<BinaryPropertyListArrayImage> image = BinaryPropertyListArrayImage::fromList(list);
    if (!image || !image->append(entries, error))
        return std::nullopt;
    return image->bytes();
}
