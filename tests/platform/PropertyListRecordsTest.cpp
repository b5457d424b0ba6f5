// PropertyListRecords: lists of dictionaries kept compactly answer exactly
// what readPropertyList answers for the same bytes, whichever writer made
// them, and the count of a binary list's array is read from its last bytes.
#include "platform/BinaryPropertyListWriter.h"
#include "platform/Decimal.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListRecords.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Builds the instant in UTC; sampleEntries calls toLocalTime on it, so the dates it stores carry
// the local time spec rather than UTC.
QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// Entries with every kind of value a log entry can hold, and the edges of
// each kind.
QVariantList sampleEntries()
{
    // The first entry holds every value kind side by side, the second is an empty dictionary, and
    // the third nests a large dictionary.
    QVariantList entries;
    // Covers both ends of qint64, a negative zero that only std::signbit can tell from 0.0, bytes
    // including zero and 0xFF, and dates from year 1 to year 9999.
    entries.append(QVariantMap{
        {QStringLiteral("QVShipmentInvoiceNumberKey"), QStringLiteral("INV-1")},
        {QStringLiteral("Latin1"), QStringLiteral("Café Zürich")},
        {QStringLiteral("Wide"), QStringLiteral("Łódź 東京 \U0001F4E6")},
        {QStringLiteral("Empty"), QString()},
        {QStringLiteral("Negative"), qint64(-5)},
        {QStringLiteral("Large"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("Smallest"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("Byte"), qint64(200)},
        {QStringLiteral("Real"), 2.5},
        {QStringLiteral("NegativeZero"), -0.0},
        {QStringLiteral("Yes"), true},
        {QStringLiteral("No"), false},
        {QStringLiteral("Data"), QByteArray("\x00\x01\xFFzz", 5)},
        {QStringLiteral("Date"), utc(2014, 1, 1, 10, 30, 0, 123).toLocalTime()},
        {QStringLiteral("Early"), utc(1, 1, 1, 0, 0, 0, 0).toLocalTime()},
        {QStringLiteral("BeforeEpoch"), utc(2000, 12, 31, 23, 59, 59, 500).toLocalTime()},
        {QStringLiteral("Late"), utc(9999, 12, 31, 23, 59, 59, 999).toLocalTime()},
        {QStringLiteral("List"), QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("QVShipmentToAddressKey"),
         QVariantMap{{QStringLiteral("QVAddressNameKey"), QStringLiteral("Pat")},
                     {QStringLiteral("Lines"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}}},
    });
    // An empty dictionary must come back as an empty record, not as a missing one.
    entries.append(QVariantMap{});
    // A dictionary of more than 127 bytes inside another, and one of many
    // keys.
    QVariantMap many;
    // Forty keys, with values from 0 to 273 characters long (i * 7 for i up to 39), so the nested
    // dictionary is both long in bytes and many in keys.
    for (int i = 0; i < 40; ++i)
        many.insert(QStringLiteral("Key%1").arg(i), QString(i * 7, QLatin1Char('x')));
    // The same invoice key holds an integer here but a string in the first entry, so no record may
    // assume one type per key.
    entries.append(QVariantMap{{QStringLiteral("Many"), many}, {QStringLiteral("QVShipmentInvoiceNumberKey"), 7}});
    return entries;
}

// Items that are not maps become empty maps, and a root that is not a list gives an empty list, so
// callers compare counts separately.
QList<QVariantMap> mapsOf(const QVariant &root)
{
    QList<QVariantMap> maps;
    for (const QVariant &item : root.toList())
        maps.append(item.toMap());
    return maps;
}

// Two maps hold the same values of the same types (QVariant's == converts).
void expectIdentical(const QVariant &a, const QVariant &b, const QString &where)
{
    // The meta types must match first, because QVariant's == would let an int equal a double or a
    // string.
    ASSERT_EQ(a.metaType(), b.metaType()) << where.toStdString();
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // QVariantMap keeps its keys sorted, so equal key lists mean the same set of keys, with no
        // duplicates to consider.
        ASSERT_EQ(x.keys(), y.keys()) << where.toStdString();
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            expectIdentical(it.value(), y.value(it.key()), where + QLatin1Char('/') + it.key());
    } else if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        ASSERT_EQ(x.size(), y.size()) << where.toStdString();
        for (qsizetype i = 0; i < x.size(); ++i)
            expectIdentical(x.at(i), y.at(i), where + QLatin1Char('/') + QString::number(i));
    } else if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        // == alone treats -0.0 and 0.0 as equal, so the sign bits are compared too; a NaN on both
        // sides would still fail.
        EXPECT_TRUE(x == y && std::signbit(x) == std::signbit(y)) << where.toStdString();
    } else if (a.typeId() == QMetaType::QDateTime) {
        EXPECT_EQ(a.toDateTime(), b.toDateTime()) << where.toStdString();
        // QDateTime's == compares instants only, so the time spec is checked on its own.
        EXPECT_EQ(a.toDateTime().timeSpec(), b.toDateTime().timeSpec()) << where.toStdString();
    } else {
        EXPECT_EQ(a, b) << where.toStdString();
    }
}

// A binary list of one array holding one dictionary, built by hand: the
// dictionary's keys and values are the objects given (markers and bytes),
// in that order, then the array, then the dictionary.
QByteArray handMadeList(const QList<QByteArray> &keys, const QList<QByteArray> &values)
{
    // The objects start right after the eight-byte header, and each offset recorded is where its
    // object begins.
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &object : keys + values) {
        offsets.append(quint64(out.size()));
        out.append(object);
    }
    // Keys take object indices 0 to n-1 and values n to 2n-1, so the dictionary is object 2n and
    // the array object 2n+1, the root.
    const int n = int(keys.size());
    const int dict = 2 * n;
    const int array = dict + 1;
    offsets.append(quint64(out.size()));
    // The dictionary's count sits in the marker's low four bits, so at most 14 pairs fit; its 2n
    // one-byte references are simply 0 to 2n-1, keys first.
    out.append(char(0xD0 | n));
    for (int i = 0; i < 2 * n; ++i)
        out.append(char(i));
    offsets.append(quint64(out.size()));
    // An array of one item whose only reference is the dictionary.
    out.append(char(0xA1));
    out.append(char(dict));
    // Offsets and references are single bytes, so the whole list must stay under 256 bytes and 256
    // objects.
    const quint64 table = quint64(out.size());
    for (const quint64 offset : offsets)
        out.append(char(offset));
    // The 32-byte trailer: six unused bytes, offset size 1, reference size 1, then the object
    // count, the root's index and the offset table's position, each as eight big-endian bytes.
    out.append(QByteArray(6, '\0'));
    out.append(char(1));
    out.append(char(1));
    for (const quint64 v : {quint64(offsets.size()), quint64(array), table})
        for (int b = 7; b >= 0; --b)
            out.append(char(v >> (8 * b)));
    return out;
}

// A binary list of the objects given (references of two bytes, offsets of
// four), whose root is the object top.
QByteArray binaryList(const QList<QByteArray> &objects, int top)
{
    // The same layout as handMadeList, but with four-byte offsets and two-byte references, so deep
    // or wide lists of many objects still fit.
    QByteArray out("bplist00");
    QList<quint32> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint32(out.size()));
        out.append(object);
    }
    const auto table = quint64(out.size());
    for (const quint32 offset : offsets)
        for (int b = 3; b >= 0; --b)
            out.append(char(offset >> (8 * b)));
    out.append(QByteArray(6, '\0'));
    out.append(char(4));
    out.append(char(2));
    for (const quint64 v : {quint64(objects.size()), quint64(top), table})
        for (int b = 7; b >= 0; --b)
            out.append(char(v >> (8 * b)));
    return out;
}

// Puts the item count into the marker's low four bits and writes each item as a two-byte
// big-endian reference, matching binaryList's reference size.
QByteArray refs(uchar marker, const QList<int> &items)
{
    QByteArray object(1, char(marker | items.size()));
    for (const int item : items)
        object.append(char(item >> 8)).append(char(item));
    return object;
}

// An entry {"k": a} where a is an array nested levels deep.
QByteArray deepList(int levels)
{
    // Object 0 is the key "k" and object 1 the dictionary; each array at index 2 + i refers to the
    // one after it, and the last is empty.
    QList<QByteArray> objects{QByteArray("\x51k", 2), refs(0xD0, {0, 2})};
    for (int i = 0; i < levels; ++i)
        objects.append(i + 1 < levels ? refs(0xA0, {3 + i}) : refs(0xA0, {}));
    // The root is one array around the dictionary, so the depth is levels arrays plus the
    // dictionary and the root.
    objects.append(refs(0xA0, {1}));
    return binaryList(objects, int(objects.size()) - 1);
}

// An entry {"k": a} where a holds two references to the next array, twice
// as many at each of levels levels.
QByteArray expandingList(int levels)
{
    // Each array refers twice to the next, and the last level is the string "x", so levels objects
    // expand to 2^(levels - 1) leaves: 131072 for 18 levels.
    QList<QByteArray> objects{QByteArray("\x51k", 2), refs(0xD0, {0, 2})};
    for (int i = 0; i < levels; ++i)
        objects.append(i + 1 < levels ? refs(0xA0, {3 + i, 3 + i}) : QByteArray("\x51x", 2));
    objects.append(refs(0xA0, {1}));
    return binaryList(objects, int(objects.size()) - 1);
}

QByteArray ascii(const char *text)
{
    const QByteArray bytes(text);
    // The marker carries the length in its low four bits, so texts of up to 14 bytes fit.
    return char(0x50 | bytes.size()) + bytes;
}

} // namespace

TEST(PropertyListRecords, ReadAsReadPropertyListReadsTheSameBytesFromEveryWriter)
{
    const QVariantList entries = sampleEntries();
    struct Source {
        const char *name;
        QByteArray bytes;
    };
    // Every source is checked against readPropertyList on the same bytes, so the expected answer
    // is whatever that reader gives, including its refusals.
    const QList<Source> sources = {
        {"our writer", *encodeBinaryPropertyList(entries)},
        {"libplist", *writeBinaryPropertyList(entries)},
        {"XML", *writeXmlPropertyList(entries)},
        // Keys out of order, a key twice, an integer of 16 bytes, a UID and
        // an unpaired surrogate: each as readPropertyList reads it.
        {"unsorted keys", handMadeList({ascii("b"), ascii("a")}, {ascii("2"), ascii("1")})},
        {"a key twice", handMadeList({ascii("k"), ascii("k")}, {ascii("first"), ascii("last")})},
        {"16-byte integer",
         handMadeList({ascii("n")},
                      {QByteArray("\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07", 17)})},
        {"UID", handMadeList({ascii("u")}, {QByteArray("\x80\x05", 2)})},
        {"float", handMadeList({ascii("f")}, {QByteArray("\x22\x3F\xC0\x00\x00", 5)})},
        {"unpaired surrogate", handMadeList({ascii("s")}, {QByteArray("\x61\xD8\x00", 3)})},
        {"UTF-8 in an ASCII string", handMadeList({ascii("s")}, {QByteArray("\x52\xC3\xA9", 3)})},
        // Sizes that reach past the objects.
        {"data past the end", handMadeList({ascii("d")}, {QByteArray("\x4F\x11\x03\xE8", 4)})},
        // Structures the reader refuses: an entry holding the list itself,
        // nesting beyond the limit, references that expand beyond reason;
        // and the deepest nesting and a large expansion it reads.
        {"an array inside itself", binaryList({QByteArray("\x51k", 2), refs(0xD0, {0, 2}), refs(0xA0, {1})}, 2)},
        {"nesting too deep", deepList(600)},
        {"nesting near the limit", deepList(505)},
        {"nesting at the limit", deepList(509)},
        {"expanding too far", expandingList(40)},
        {"expanding far", expandingList(18)},
        {"integer reaching into the next objects", handMadeList({ascii("i")}, {QByteArray("\x13\x01", 2)})},
    };
    // SCOPED_TRACE names the source in every failure inside the loop, including those raised from
    // expectIdentical.
    for (const Source &source : sources) {
        SCOPED_TRACE(source.name);
        QString expectedError;
        const std::optional<QVariant> expected = readPropertyList(source.bytes, &expectedError);
        QString error;
        const std::optional<PropertyListRecordsResult> read = readPropertyListRecords(source.bytes, &error);
        // A refusal must come from both readers, with the very same error text.
        if (!expected) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, expectedError);
            continue;
        }
        ASSERT_TRUE(read);
        // The hand-made lists and writers all give arrays of dictionaries, so records must be
        // present whenever the bytes are readable.
        ASSERT_TRUE(read->records);
        const QList<QVariantMap> maps = mapsOf(*expected);
        ASSERT_EQ(read->records->size(), maps.size());
        for (qsizetype i = 0; i < maps.size(); ++i) {
            const PropertyListRecord &record = read->records->at(i);
            // The whole map and each single lookup are compared, since a compact record may decode
            // these two ways along different paths.
            expectIdentical(record.toMap(), maps.at(i), QStringLiteral("entry %1").arg(i));
            // One value at a time answers the same.
            for (auto it = maps.at(i).cbegin(); it != maps.at(i).cend(); ++it) {
                EXPECT_TRUE(record.contains(it.key()));
                expectIdentical(record.value(it.key()), it.value(), it.key());
            }
            // A key absent from the record answers false and an invalid QVariant, not an empty
            // value.
            EXPECT_FALSE(record.contains(QStringLiteral("NotAKey")));
            EXPECT_FALSE(record.value(QStringLiteral("NotAKey")).isValid());
        }
    }
    // Our writer's entries are held compactly.
    const std::optional<PropertyListRecordsResult> ours = readPropertyListRecords(sources.first().bytes);
    ASSERT_TRUE(ours && ours->records);
    EXPECT_TRUE(ours->records->first().isCompact());
}

TEST(PropertyListRecords, AnythingButAnArrayOfDictionariesIsSaidSo)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool readable;
        bool notArray;
        bool notDictionary;
    };
    // readable says whether a result comes back at all; notArray and notDictionary say why no
    // records came from a readable list.
    const QList<Case> cases = {
        {"dictionary root", *encodeBinaryPropertyList(QVariantMap{{QStringLiteral("a"), 1}}), true, true, false},
        {"text in the array", *encodeBinaryPropertyList(QVariantList{QVariantMap{}, QStringLiteral("x")}), true, false,
         true},
        {"XML text in the array", *writeXmlPropertyList(QVariantList{qint64(3)}), true, false, true},
        {"garbage", QByteArray("bplist00garbage"), false, false, false},
        {"empty", QByteArray(), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<PropertyListRecordsResult> read = readPropertyListRecords(c.bytes, &error);
        // Bytes that cannot be read give no result, and the error then matches readPropertyList's.
        ASSERT_EQ(read.has_value(), c.readable);
        if (!read) {
            QString expected;
            readPropertyList(c.bytes, &expected);
            EXPECT_EQ(error, expected);
            continue;
        }
        // A readable list that is not an array of dictionaries gives a result with no records, and
        // the flags tell the two cases apart.
        EXPECT_FALSE(read->records);
        EXPECT_EQ(read->notArray, c.notArray);
        EXPECT_EQ(read->notDictionary, c.notDictionary);
    }
}

TEST(PropertyListRecords, CompactedKeepsTheValuesOfEveryMapAndTheTypesOfOthers)
{
    // The maps come from a round trip through the binary writer and reader, so they hold exactly
    // the types that reader gives back.
    const QList<QVariantMap> read = mapsOf(*readPropertyList(*encodeBinaryPropertyList(sampleEntries())));
    // Values of this session's own types (a Decimal, an int, a UTC date)
    // stay as they are.
    const QVariantMap own{{QStringLiteral("Price"), QVariant::fromValue(Decimal::fromString(QStringLiteral("5.60")))},
                          {QStringLiteral("Weight"), 12},
                          {QStringLiteral("When"), utc(2020, 2, 2, 2, 2, 2, 2)}};
    // The maps read back are compacted, while own, holding a Decimal, an int and a UTC date, stays
    // as a plain map.
    const QList<PropertyListRecord> records = PropertyListRecord::compacted(read + QList<QVariantMap>{own});
    ASSERT_EQ(records.size(), read.size() + 1);
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(records.at(i).isCompact());
        expectIdentical(records.at(i).toMap(), read.at(i), QStringLiteral("entry %1").arg(i));
    }
    EXPECT_FALSE(records.last().isCompact());
    EXPECT_EQ(records.last().toMap(), own);
    // A plain record keeps QMetaType::Int as given instead of widening it to qint64.
    EXPECT_EQ(records.last().value(QStringLiteral("Weight")).typeId(), QMetaType::Int);
    // Ints alone are held encoded, and are ints again.
    const QVariantMap ints{
        {QStringLiteral("Weight"), 12},
        {QStringLiteral("List"), QVariantList{-3, qint64(4), QVariantMap{{QStringLiteral("k"), 0}}}}};
    // Ints, even inside lists and nested maps, do not stop a map from being compacted, and they
    // decode as Int again.
    const PropertyListRecord encodedInts = PropertyListRecord::compacted({ints}).at(0);
    EXPECT_TRUE(encodedInts.isCompact());
    expectIdentical(encodedInts.toMap(), ints, QStringLiteral("ints"));
    EXPECT_EQ(encodedInts.value(QStringLiteral("Weight")).typeId(), QMetaType::Int);

    // A record is the same as its copies only.
    const PropertyListRecord copy = records.at(0);
    // isSameRecord tests identity: copies of one record match, while another record, or a record
    // built apart from the same map, does not.
    EXPECT_TRUE(copy.isSameRecord(records.at(0)));
    EXPECT_FALSE(copy.isSameRecord(records.at(1)));
    const PropertyListRecord held(own);
    EXPECT_TRUE(PropertyListRecord(held).isSameRecord(held));
    EXPECT_FALSE(held.isSameRecord(PropertyListRecord(QVariantMap{{QStringLiteral("x"), 1}})));
}

TEST(PropertyListRecords, SomeKeysDecodeAsTheWholeMapHoldsThem)
{
    const QList<QVariantMap> read = mapsOf(*readPropertyList(*encodeBinaryPropertyList(sampleEntries())));
    const QVariantMap own{{QStringLiteral("Weight"), 12}, {QStringLiteral("Name"), QStringLiteral("Pat")}};
    const QList<PropertyListRecord> records = PropertyListRecord::compacted(read + QList<QVariantMap>{own});
    // The key lists mix present and absent keys, an empty list, nested values and keys that only
    // some records hold.
    const QList<QStringList> keyLists = {
        {QStringLiteral("QVShipmentToAddressKey"), QStringLiteral("Date"), QStringLiteral("Wide")},
        {QStringLiteral("Weight"), QStringLiteral("Nowhere"), QStringLiteral("Data"), QStringLiteral("List")},
        {QStringLiteral("Nowhere")},
        {},
        {QStringLiteral("Many"), QStringLiteral("QVShipmentInvoiceNumberKey"), QStringLiteral("Name")},
    };
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QVariantMap whole = records.at(i).toMap();
        for (const QStringList &keys : keyLists) {
            QVariantMap expected;
            for (const QString &key : keys) {
                // The expected subset takes only keys the whole map has, so a missing key must be
                // left out, not given as an invalid value.
                if (whole.contains(key))
                    expected.insert(key, whole.value(key));
            }
            const QString where = QStringLiteral("entry %1, keys %2").arg(i).arg(keys.join(QLatin1Char(',')));
            // toMap(keys) must agree in values and types with the whole map, whether the record is
            // compact or plain.
            const QVariantMap some = records.at(i).toMap(keys);
            EXPECT_EQ(some.keys(), expected.keys()) << where.toStdString();
            expectIdentical(some, expected, where);
        }
    }
}

TEST(PropertyListRecords, TheCountOfABinaryArrayIsReadFromItsLastBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file closes when QFile goes out of scope, before the path is read back.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    QVariantList many;
    // 300 items is past the 14 a marker's low four bits hold, so the count must be read from the
    // integer that follows the array's marker.
    for (int i = 0; i < 300; ++i)
        many.append(QVariantMap{{QStringLiteral("n"), i}});
    EXPECT_EQ(binaryPropertyListArrayCount(write(QStringLiteral("ours"), *encodeBinaryPropertyList(many))), 300);
    EXPECT_EQ(binaryPropertyListArrayCount(write(QStringLiteral("libplist"), *writeBinaryPropertyList(many))), 300);
    EXPECT_EQ(binaryPropertyListArrayCount(write(
                  QStringLiteral("small"), *encodeBinaryPropertyList(QVariantList{QVariantMap{}, QVariantMap{}}))),
              2);
    // An empty array answers 0, which must be told apart from "not known", the empty optional.
    EXPECT_EQ(binaryPropertyListArrayCount(write(QStringLiteral("empty"), *encodeBinaryPropertyList(QVariantList{}))),
              0);
    // Not a binary array: not known this way.
    EXPECT_FALSE(binaryPropertyListArrayCount(
        write(QStringLiteral("dict"), *encodeBinaryPropertyList(QVariantMap{{QStringLiteral("a"), 1}}))));
    EXPECT_FALSE(binaryPropertyListArrayCount(write(QStringLiteral("xml"), *writeXmlPropertyList(many))));
    EXPECT_FALSE(binaryPropertyListArrayCount(write(QStringLiteral("garbage"), QByteArray(100, '\xFF'))));
    // Thirty bytes cannot hold both the eight-byte header and the 32-byte trailer.
    EXPECT_FALSE(binaryPropertyListArrayCount(write(QStringLiteral("cut"), encodeBinaryPropertyList(many)->left(30))));
    // A trailer whose top object is beyond the objects.
    QByteArray badTop = *encodeBinaryPropertyList(many);
    // Nine bytes from the end is the low byte of the eight-byte root-index field, the one just
    // before the offset-table field.
    badTop[badTop.size() - 9] = char(0x7F);
    EXPECT_FALSE(binaryPropertyListArrayCount(write(QStringLiteral("bad top"), badTop)));
    // A file that does not exist answers like unreadable bytes.
    EXPECT_FALSE(binaryPropertyListArrayCount(dir.filePath(QStringLiteral("missing"))));
}

// Damaged lists (bytes of a written log changed at random, a fixed
// sequence): the records read from them are exactly what readPropertyList
// reads, and where it refuses the bytes there are no records either.
TEST(PropertyListRecords, DamagedListsReadAsReadPropertyListReadsThem)
{
    const QByteArray sound = *encodeBinaryPropertyList(sampleEntries());
    // A fixed seed and a linear congruential step make every run change the same bytes in the same
    // way.
    quint32 state = 2024;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        // Dropping the low eight bits discards the bits with the shortest cycles.
        return state >> 8;
    };
    int agreed = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = sound;
        // Each round changes one to three bytes, each at any position of the sound list, including
        // the header and trailer.
        const int changes = 1 + int(next() % 3);
        for (int c = 0; c < changes; ++c)
            bytes[qsizetype(next() % quint32(bytes.size()))] = char(next());
        const std::optional<QVariant> expected = readPropertyList(bytes);
        const std::optional<PropertyListRecordsResult> read = readPropertyListRecords(bytes);
        // Both readers must agree on whether the damaged bytes can be read at all.
        ASSERT_EQ(read.has_value(), expected.has_value()) << "round " << round;
        // A readable list that is not an array of dictionaries gives no records; it is skipped,
        // since the round tests nothing more.
        if (!expected || !read->records)
            continue;
        const QVariantList list = expected->toList();
        ASSERT_EQ(expected->typeId(), QMetaType::QVariantList) << "round " << round;
        ASSERT_EQ(read->records->size(), list.size()) << "round " << round;
        for (qsizetype i = 0; i < list.size(); ++i)
            ASSERT_EQ(encodeBinaryPropertyList(read->records->at(i).toMap()), encodeBinaryPropertyList(list.at(i)))
                << "round " << round << " entry " << i;
        // Only rounds in which records were compared are counted.
        ++agreed;
    }
    // Most changes leave a readable list (texts and numbers changed).
    EXPECT_GT(agreed, 400);
}
