// Our binary property-list writer: what it writes is read back by Python's
// plistlib (an independent reader) and by our libplist-based reader, for
// small and large arrays (one- to four-byte object references), and it
// refuses what the libplist-based writer refuses, with the same texts.
#include "platform/BinaryPropertyListWriter.h"
#include "platform/Decimal.h"
#include "platform/PropertyList.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QDateTime kStart(QDate(2014, 1, 1), QTime(0, 0), QTimeZone::utc());

// Entry i of a log-like array; kPythonEntry below builds the same entry.
QVariantMap entry(int i)
{
    return {
        {QStringLiteral("Name"), QStringLiteral("Pat %1").arg(i)},
        {QStringLiteral("Number"), qint64(i) * 1000 - 7},
        {QStringLiteral("Unicode"), QStringLiteral("Zo\u00eb \u2713 %1").arg(i % 7)},
        {QStringLiteral("When"), kStart.addMSecs(qint64(i) * 3600500)},
        {QStringLiteral("Price"), QVariant::fromValue(Decimal(125, -2))},
        {QStringLiteral("Flag"), i % 2 == 0},
        {QStringLiteral("Real"), i * 0.5 - 1},
        {QStringLiteral("Data"), QByteArray(i % 20, char(i % 256))},
        {QStringLiteral("Long"), QString(i % 40, QLatin1Char('x'))},
        {QStringLiteral("List"), QVariantList{i, QStringLiteral("two"), QVariantMap{{QStringLiteral("k"), i % 3}}}},
    };
}

const char *kPythonEntry = R"(
import sys, plistlib, datetime
def entry(i):
    return {'Name': f'Pat {i}', 'Number': i * 1000 - 7, 'Unicode': f'Zo\u00eb \u2713 {i % 7}',
            'When': datetime.datetime(2014, 1, 1) + datetime.timedelta(milliseconds=i * 3600500),
            'Price': '1.25', 'Flag': i % 2 == 0, 'Real': i * 0.5 - 1, 'Data': bytes([i % 256]) * (i % 20),
            'Long': 'x' * (i % 40), 'List': [i, 'two', {'k': i % 3}]}
with open(sys.argv[1], 'rb') as f:
    got = plistlib.load(f)
count = int(sys.argv[2])
if not isinstance(got, list) or len(got) != count:
    print('not a list of', count)
else:
    bad = [i for i in range(count) if got[i] != entry(i)]
    print('ok' if not bad else f'entry {bad[0]}: {got[bad[0]]!r}')
)";

QList<QVariantMap> entries(int count)
{
    QList<QVariantMap> list;
    for (int i = 0; i < count; ++i)
        list.append(entry(i));
    return list;
}

// What our reader gives back for an entry: integers as qint64, Decimals as
// their text, dates in local time.
QVariantMap asRead(const QVariantMap &written)
{
    QVariantMap map = written;
    map[QStringLiteral("Number")] = written.value(QStringLiteral("Number")).toLongLong();
    map[QStringLiteral("Price")] = QStringLiteral("1.25");
    map[QStringLiteral("When")] = written.value(QStringLiteral("When")).toDateTime().toLocalTime();
    const QVariantList list = written.value(QStringLiteral("List")).toList();
    map[QStringLiteral("List")] =
        QVariantList{list.at(0).toLongLong(), list.at(1),
                     QVariantMap{{QStringLiteral("k"), list.at(2).toMap().value(QStringLiteral("k")).toLongLong()}}};
    return map;
}

TEST(BinaryPropertyListWriter, PlistlibAndOurReaderReadBackEveryEntry)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not found";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 1 and 20 entries: one-byte references, counts below and above 15;
    // 300: two-byte references; 23,000: over 65,536 objects, four-byte ones.
    for (const int count : {0, 1, 20, 300, 23000}) {
        const QList<QVariantMap> written = entries(count);
        QString error;
        const std::optional<QByteArray> bytes = encodeBinaryPropertyListArray(written, &error);
        ASSERT_TRUE(bytes) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(bytes->startsWith("bplist00"));

        const QString path = dir.filePath(QStringLiteral("log-%1.plist").arg(count));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
        file.close();
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QString::fromUtf8(kPythonEntry), path, QString::number(count)});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("ok"))
            << count << " entries: " << process.readAllStandardError().toStdString();

        const std::optional<QVariant> read = readPropertyList(*bytes, &error);
        ASSERT_TRUE(read) << error.toStdString();
        const QVariantList list = read->toList();
        ASSERT_EQ(list.size(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(list.at(i).toMap(), asRead(written.at(i))) << "entry " << i << " of " << count;
        }
    }
}

TEST(BinaryPropertyListWriter, AnyValueReadsBackAsTheLibplistWritersOutputDoes)
{
    const QVariantList values = {
        QVariantMap{{QStringLiteral("nested"), QVariantMap{{QStringLiteral("deeper"), QVariantList{1.5, false}}}},
                    {QStringLiteral("strings"), QStringList{QStringLiteral("a"), QStringLiteral("\u00e9")}}},
        QVariant(qint64(-1)),
        QVariant(qint64(1) << 40),
        QVariant(quint64(255)),
        QVariant(65536),
        QVariant(-0.0),
        QVariant(QByteArray(300, 'z')),
        QVariant(QString(70000, QChar(0x263A))),
        QVariant(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc())),
        QVariant(QVariantHash{{QStringLiteral("h"), QStringLiteral("v")}}),
        QVariant(QVariantList()),
    };
    for (const QVariant &value : values) {
        const std::optional<QByteArray> ours = encodeBinaryPropertyList(value);
        const std::optional<QByteArray> libplist = writeBinaryPropertyList(value);
        ASSERT_TRUE(ours && libplist) << value.typeName();
        const std::optional<QVariant> read = readPropertyList(*ours);
        ASSERT_TRUE(read) << value.typeName();
        EXPECT_EQ(*read, readPropertyList(*libplist)) << value.typeName();
    }
    // -0.0 keeps its sign.
    const std::optional<QByteArray> zero = encodeBinaryPropertyList(-0.0);
    ASSERT_TRUE(zero);
    EXPECT_TRUE(std::signbit(readPropertyList(*zero)->toDouble()));
}

TEST(BinaryPropertyListWriter, RepeatedValuesAreStoredOnce)
{
    const std::optional<QByteArray> bytes = encodeBinaryPropertyListArray(entries(500));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->count("Unicode"), 1);
    // The ASCII string object of six characters (marker 0x56).
    EXPECT_EQ(bytes->count("\x56Pat 42"), 1);
    // "Zo\u00eb \u2713 3" in UTF-16 big-endian: one of seven such texts.
    EXPECT_EQ(bytes->count(QByteArray("\x00Z\x00o\x00\xeb\x00 \x27\x13\x00 \x00\x33", 14)), 1);
}

// Read from the bytes as the format lays them out, not through our reader:
// the number of objects in the trailer and the object numbers that the root
// array holds.
struct RootArray {
    quint64 objects = 0;
    std::vector<quint64> refs;
};

RootArray rootArrayOf(const QByteArray &list)
{
    const auto *d = reinterpret_cast<const uchar *>(list.constData());
    const auto bigEndian = [d](qsizetype at, int size) {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | d[at + i];
        return value;
    };
    RootArray root;
    const qsizetype trailer = list.size() - 32;
    const int offsetSize = d[trailer + 6];
    const int refSize = d[trailer + 7];
    root.objects = bigEndian(trailer + 8, 8);
    const quint64 top = bigEndian(trailer + 16, 8);
    const quint64 table = bigEndian(trailer + 24, 8);
    auto at = qsizetype(bigEndian(qsizetype(table + top * quint64(offsetSize)), offsetSize));
    EXPECT_EQ(d[at] >> 4, 0xA) << "the root is no array";
    quint64 count = d[at++] & 0x0F;
    if (count == 0x0F) {
        const int size = 1 << (d[at] & 0x0F);
        count = bigEndian(at + 1, size);
        at += 1 + size;
    }
    for (quint64 i = 0; i < count; ++i)
        root.refs.push_back(bigEndian(at + qsizetype(i) * refSize, refSize));
    return root;
}

TEST(BinaryPropertyListWriter, EqualValuesShareOneObjectAndDistinctOnesStayApart)
{
    // Pairs whose bytes differ only in the object's kind or in one place,
    // and pairs that are the same value.
    struct Pair {
        QVariant first;
        QVariant second;
        bool same;
    };
    const std::vector<Pair> pairs = {
        {QStringLiteral("A"), QByteArray("A"), false},          // string and data of one byte 'A'
        {QStringLiteral("B"), qint64('B'), false},              // string and integer of one byte 'B'
        {QString(), QByteArray(), false},                       // empty string and empty data
        {true, qint64(1), false},                               // true and 1
        {1.0, QDateTime::fromSecsSinceEpoch(978307201), false}, // a real and a date of the same double
        {QStringLiteral("Pat 1234"), QStringLiteral("Pat 1243"), false},
        {QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00e9t\u00e8"), false}, // UTF-16, last unit apart
        {QStringLiteral("Dover"), QStringLiteral("Dover"), true},
        {QStringLiteral("Zo\u00eb"), QStringLiteral("Zo\u00eb"), true},
        {qint64(1) << 40, qint64(1) << 40, true},
        {QByteArray(20, 'x'), QByteArray(20, 'x'), true},
    };
    QVariantList list;
    for (const Pair &pair : pairs)
        list << pair.first << pair.second;
    // Many texts, each twice and far apart, in an order that is not the
    // first one: the store grows several times and looks past other texts.
    constexpr int kTexts = 40000;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kTexts; ++i)
            list << QStringLiteral("pat%1@example.com").arg(round == 0 ? i : (i * 7919) % kTexts);
    }
    const std::optional<QByteArray> bytes = encodeBinaryPropertyList(list);
    ASSERT_TRUE(bytes);
    const RootArray root = rootArrayOf(*bytes);
    ASSERT_EQ(root.refs.size(), size_t(list.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const bool same = root.refs[2 * i] == root.refs[2 * i + 1];
        EXPECT_EQ(same, pairs[i].same) << "pair " << i;
    }
    const size_t first = 2 * pairs.size();
    std::vector<quint64> textRefs(root.refs.begin() + qsizetype(first), root.refs.begin() + qsizetype(first) + kTexts);
    for (int i = 0; i < kTexts; ++i)
        ASSERT_EQ(root.refs[first + kTexts + size_t(i)], textRefs[size_t((i * 7919) % kTexts)]) << "text " << i;
    std::sort(textRefs.begin(), textRefs.end());
    EXPECT_EQ(std::unique(textRefs.begin(), textRefs.end()), textRefs.end()) << "two texts share an object";
    // One object per distinct value, and the array.
    const auto sameCount =
        size_t(std::count_if(pairs.begin(), pairs.end(), [](const Pair &pair) { return pair.same; }));
    EXPECT_EQ(root.objects, 2 * pairs.size() - sameCount + kTexts + 1);
    // And every value reads back as it was written.
    const std::optional<QVariant> read = readPropertyList(*bytes);
    ASSERT_TRUE(read);
    const QVariantList back = read->toList();
    ASSERT_EQ(back.size(), list.size());
    for (qsizetype i = first; i < back.size(); ++i)
        ASSERT_EQ(back.at(i), list.at(i)) << "entry " << i;
}

TEST(BinaryPropertyListWriter, RefusesWhatAPropertyListCannotHoldAsTheOtherWriterDoes)
{
    const QVariant deep = [] {
        QVariant value = QVariantList{1};
        for (int i = 0; i < kPropertyListMaxDepth + 1; ++i)
            value = QVariantList{value};
        return value;
    }();
    const QVariant cases[] = {
        QVariant(),
        QVariantMap{{QStringLiteral("a"), QVariant()}},
        QVariant(QPoint(1, 2)),
        QVariant(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")),
        QVariantMap{{QString(QStringLiteral("k")) + QChar(0), 1}},
        QVariant(quint64(1) << 63),
        QVariant(QDateTime()),
        QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc())),
        deep,
    };
    for (const QVariant &value : cases) {
        QString ours;
        QString theirs;
        EXPECT_FALSE(encodeBinaryPropertyList(value, &ours)) << value.typeName();
        EXPECT_FALSE(writeBinaryPropertyList(value, &theirs)) << value.typeName();
        EXPECT_FALSE(ours.isEmpty());
        EXPECT_EQ(ours, theirs);
    }
    // One bad entry refuses the whole array.
    QList<QVariantMap> list = entries(3);
    list[1].insert(QStringLiteral("Bad"), QVariant());
    QString error;
    EXPECT_FALSE(encodeBinaryPropertyListArray(list, &error));
    EXPECT_EQ(error, QStringLiteral("The value cannot be written as a property list: a value is missing (null)."));
}

} // namespace

namespace {

// The trailer's object-reference size (the 25th byte from the end).
int referenceSize(const QByteArray &bytes) { return int(uchar(bytes.at(bytes.size() - 25))); }

} // namespace

// The writer that keeps what it encoded, taken through every change a list
// can go through: after each it writes the bytes a fresh writer writes for
// the same list, and they read back as the list.
TEST(BinaryPropertyListArrayWriter, WritesWhatAFreshWriterWritesAfterEveryChange)
{
    int next = 1000;
    using Change = std::function<void(QList<QVariantMap> &)>;
    const std::vector<std::pair<const char *, Change>> changes = {
        {"first entries", [](QList<QVariantMap> &list) { list = entries(4); }},
        {"appended past 255 objects",
         [](QList<QVariantMap> &list) {
             for (int i = 4; i < 40; ++i)
                 list.append(entry(i));
         }},
        {"one appended", [&](QList<QVariantMap> &list) { list.append(entry(next++)); }},
        {"one replaced in the middle", [&](QList<QVariantMap> &list) { list[17] = entry(next++); }},
        {"one changed in place",
         [](QList<QVariantMap> &list) { list[3][QStringLiteral("Name")] = QStringLiteral("Al"); }},
        {"one removed", [](QList<QVariantMap> &list) { list.removeAt(5); }},
        {"the last removed", [](QList<QVariantMap> &list) { list.removeLast(); }},
        {"two swapped", [](QList<QVariantMap> &list) { list.swapItemsAt(1, 2); }},
        {"one prepended", [&](QList<QVariantMap> &list) { list.prepend(entry(next++)); }},
        {"every entry made anew, equal",
         [](QList<QVariantMap> &list) {
             for (QVariantMap &item : list)
                 item = QVariantMap(item.toStdMap());
         }},
        {"emptied", [](QList<QVariantMap> &list) { list.clear(); }},
        {"one after empty", [&](QList<QVariantMap> &list) { list.append(entry(next++)); }},
    };
    BinaryPropertyListArrayWriter writer;
    QList<QVariantMap> list;
    for (const auto &[what, change] : changes) {
        change(list);
        QString error;
        const std::optional<QByteArray> kept = writer.encode(list, &error);
        ASSERT_TRUE(kept) << what << ": " << error.toStdString();
        EXPECT_EQ(*kept, encodeBinaryPropertyListArray(list)) << what;
        const std::optional<QVariant> read = readPropertyList(*kept);
        ASSERT_TRUE(read) << what;
        const QVariantList back = read->toList();
        ASSERT_EQ(back.size(), list.size()) << what;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariantMap expected =
                list.at(i).contains(QStringLiteral("Number")) ? asRead(list.at(i)) : list.at(i);
            EXPECT_EQ(back.at(i).toMap().value(QStringLiteral("Name")), expected.value(QStringLiteral("Name")))
                << what << ", entry " << i;
        }
    }
}

TEST(BinaryPropertyListArrayWriter, AnEntryItCannotStoreFailsAndTheNextWriteIsWhole)
{
    BinaryPropertyListArrayWriter writer;
    QList<QVariantMap> list = entries(30);
    ASSERT_TRUE(writer.encode(list));
    list.append(QVariantMap{{QStringLiteral("Name"), QString(QChar(0))}});
    QString kept;
    QString fresh;
    EXPECT_FALSE(writer.encode(list, &kept));
    EXPECT_FALSE(encodeBinaryPropertyListArray(list, &fresh));
    EXPECT_EQ(kept, fresh);
    EXPECT_FALSE(kept.isEmpty());
    list.removeLast();
    list.append(entry(30));
    const std::optional<QByteArray> bytes = writer.encode(list);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, encodeBinaryPropertyListArray(list));
}

// Appending one entry at a time until object references need four bytes:
// the kept bytes are written again for the wider references.
TEST(BinaryPropertyListArrayWriter, AppendingAcrossTheFourByteReferenceMark)
{
    QList<QVariantMap> list = entries(7900);
    BinaryPropertyListArrayWriter writer;
    std::optional<QByteArray> bytes = writer.encode(list);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(referenceSize(*bytes), 2);
    int appended = 0;
    while (referenceSize(*bytes) == 2 && appended < 2000) {
        list.append(entry(7900 + appended++));
        bytes = writer.encode(list);
        ASSERT_TRUE(bytes);
    }
    ASSERT_EQ(referenceSize(*bytes), 4) << "no four-byte references after " << appended << " entries";
    EXPECT_EQ(*bytes, encodeBinaryPropertyListArray(list));
    list.append(entry(9999));
    bytes = writer.encode(list);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, encodeBinaryPropertyListArray(list));
    const std::optional<QVariant> read = readPropertyList(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toList().size(), list.size());
    EXPECT_EQ(read->toList().last().toMap(), asRead(entry(9999)));
}

// Entries added to a written list: the bytes before its array stay as they
// are, the list reads back (ours and plistlib) as the whole list encoded
// afresh, appends follow one another, and a list laid out otherwise, or one
// whose references would have to widen, is left to a whole encoding.
TEST(BinaryPropertyListArrayAppend, AddsEntriesAfterTheKeptBytes)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int count : {0, 1, 20, 300}) {
        SCOPED_TRACE(count);
        QList<QVariantMap> list = entries(count);
        std::optional<QByteArray> bytes = encodeBinaryPropertyListArray(list);
        ASSERT_TRUE(bytes);
        for (int step = 0; step < 3; ++step) {
            const QList<QVariantMap> added = {entry(count + 2 * step), entry(count + 2 * step + 1)};
            QString error = QStringLiteral("stale");
            const std::optional<QByteArray> grown = appendToBinaryPropertyListArray(*bytes, added, &error);
            if (!grown) {
                // Only where the references may have to widen: one-byte
                // references leave room for 256 objects, which the added
                // entries' own strings can pass; two-byte ones do not run
                // out here.
                EXPECT_TRUE(error.isEmpty());
                EXPECT_EQ(referenceSize(*bytes), 1);
                list += added;
                bytes = encodeBinaryPropertyListArray(list);
                continue;
            }
            EXPECT_TRUE(error.isEmpty());
            // Everything up to the old array is kept byte for byte.
            const qsizetype kept = tolvane::test::binaryPropertyListRootOffset(*bytes);
            EXPECT_EQ(grown->left(kept), bytes->left(kept));
            EXPECT_GT(tolvane::test::binaryPropertyListRootOffset(*grown), kept);
            list += added;
            bytes = grown;
            const std::optional<QVariant> read = readPropertyList(*bytes, &error);
            ASSERT_TRUE(read) << error.toStdString();
            ASSERT_EQ(read->toList().size(), list.size());
            for (qsizetype i = 0; i < list.size(); ++i)
                ASSERT_EQ(read->toList().at(i).toMap(), asRead(list.at(i))) << "entry " << i;
        }
        if (python.isEmpty())
            continue;
        const QString path = dir.filePath(QStringLiteral("grown-%1.plist").arg(count));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
        file.close();
        QProcess process;
        process.start(python,
                      {QStringLiteral("-c"), QString::fromUtf8(kPythonEntry), path, QString::number(list.size())});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("ok"))
            << process.readAllStandardError().toStdString();
    }
}

TEST(BinaryPropertyListArrayAppend, OtherLayoutsAndBadEntriesAreRefused)
{
    const QList<QVariantMap> list = entries(5);
    QVariantList variants;
    for (const QVariantMap &map : list)
        variants.append(map);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // libplist puts the root array first; a dictionary root is no array;
    // garbage and a cut list are no list.
    const QList<Case> cases = {
        {"libplist layout", *writeBinaryPropertyList(variants)},
        {"dictionary root", *encodeBinaryPropertyList(QVariantMap{{QStringLiteral("a"), 1}})},
        {"garbage", QByteArray("bplist00") + QByteArray(64, '\x01')},
        {"cut", encodeBinaryPropertyListArray(list)->left(30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(appendToBinaryPropertyListArray(c.bytes, {entry(9)}, &error));
        EXPECT_TRUE(error.isEmpty());
    }
    // An entry a property list cannot hold: the writer's own error text.
    QString error;
    EXPECT_FALSE(appendToBinaryPropertyListArray(*encodeBinaryPropertyListArray(list),
                                                 {QVariantMap{{QStringLiteral("bad"), QVariant()}}}, &error));
    EXPECT_EQ(error, QStringLiteral("The value cannot be written as a property list: a value is missing (null)."));
}

// Records written from the form they are held in (encoded, or as their
// map) give the bytes their maps give, whether they were compacted in this
// session or read from a file, and are refused as their maps are.
TEST(BinaryPropertyListRecords, RecordsAreWrittenAsTheirMaps)
{
    // The entries with their dates in local time and without their Decimal:
    // held encoded.
    QList<QVariantMap> maps = entries(60);
    for (QVariantMap &map : maps) {
        map.remove(QStringLiteral("Price"));
        map[QStringLiteral("When")] = map.value(QStringLiteral("When")).toDateTime().toLocalTime();
    }
    // Ints, Latin-1 beyond ASCII, texts beyond Latin-1, empty containers,
    // nesting, and a map that stays a map (a Decimal).
    maps.append({{QStringLiteral("int"), 7},
                 {QStringLiteral("latin1"), QStringLiteral("caf\u00e9 cr\u00e8me")},
                 {QStringLiteral("utf16"), QStringLiteral("\u2713 \U0001F4E6")},
                 {QStringLiteral("empty list"), QVariantList()},
                 {QStringLiteral("empty map"), QVariantMap()},
                 {QStringLiteral("deep"), QVariantList{QVariantMap{{QStringLiteral("a"), QVariantList{1, 2.5}}}}},
                 {QStringLiteral("negative"), qint64(-40)}});
    maps.append({{QStringLiteral("kept"), QVariant::fromValue(Decimal(5, 0))}});
    const QList<PropertyListRecord> compacted = PropertyListRecord::compacted(maps);
    for (qsizetype i = 0; i < maps.size() - 1; ++i)
        ASSERT_TRUE(compacted.at(i).isCompact()) << "entry " << i;
    ASSERT_FALSE(compacted.last().isCompact());
    QString error;
    const std::optional<QByteArray> fromRecords = encodeBinaryPropertyListArray(compacted, &error);
    ASSERT_TRUE(fromRecords) << error.toStdString();
    EXPECT_EQ(*fromRecords, encodeBinaryPropertyListArray(maps));

    // Read from a list another writer laid out.
    QVariantList variants;
    for (const QVariantMap &map : maps)
        variants.append(map);
    const std::optional<PropertyListRecordsResult> read = readPropertyListRecords(*writeBinaryPropertyList(variants));
    ASSERT_TRUE(read && read->records);
    QList<QVariantMap> readMaps;
    for (const PropertyListRecord &record : *read->records) {
        EXPECT_TRUE(record.isCompact());
        readMaps.append(record.toMap());
    }
    EXPECT_EQ(encodeBinaryPropertyListArray(*read->records), encodeBinaryPropertyListArray(readMaps));

    // Refused with the map writer's words: a NUL in a text, a key or
    // Latin-1 text, and nesting beyond the limit.
    QVariant deep = QVariantList{1};
    for (int i = 0; i < kPropertyListMaxDepth + 1; ++i)
        deep = QVariantList{deep};
    const QList<QVariantMap> refused = {
        {{QStringLiteral("text"), QString(QStringLiteral("a")) + QChar(0x2713) + QChar(0)}},
        {{QStringLiteral("latin"), QString(QStringLiteral("b")) + QChar(0)}},
        {{QString(QStringLiteral("k")) + QChar(0), 1}},
        {{QStringLiteral("deep"), deep}},
    };
    for (const QVariantMap &bad : refused) {
        const QList<PropertyListRecord> records = PropertyListRecord::compacted({entry(1), bad});
        ASSERT_TRUE(records.last().isCompact());
        QString ours;
        QString theirs;
        EXPECT_FALSE(encodeBinaryPropertyListArray(records, &ours));
        EXPECT_FALSE(encodeBinaryPropertyListArray(QList<QVariantMap>{entry(1), bad}, &theirs));
        EXPECT_FALSE(ours.isEmpty());
        EXPECT_EQ(ours, theirs);
    }
}

// A list held for appending, appended to entry by entry past the offsets'
// two-byte mark: after each append its parts make the bytes that appending
// to the bytes of the step before gives, and they read back as the list. An
// append that would widen the references changes nothing.
TEST(BinaryPropertyListArrayImage, AppendsEntryByEntryAsAppendingToTheBytes)
{
    // Ten entries: one-byte references, which the appends widen.
    QList<QVariantMap> list = entries(10);
    std::optional<QByteArray> bytes = encodeBinaryPropertyListArray(list);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(referenceSize(*bytes), 1);
    std::optional<BinaryPropertyListArrayImage> image = BinaryPropertyListArrayImage::fromList(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytes(), *bytes);
    const auto offsetSize = [](const QByteArray &list) { return int(uchar(list.at(list.size() - 26))); };
    ASSERT_EQ(offsetSize(*bytes), 2);
    int step = 0;
    while (offsetSize(*bytes) == 2 || step % 5 != 0) {
        const QVariantMap added = entry(10 + step++);
        QString error;
        const std::optional<QByteArray> expected = appendToBinaryPropertyListArray(*bytes, {added}, &error);
        if (!expected) {
            // The references would widen: left to a whole encoding.
            ASSERT_TRUE(error.isEmpty());
            EXPECT_FALSE(image->append({added}, &error));
            EXPECT_TRUE(error.isEmpty());
            EXPECT_EQ(image->bytes(), *bytes);
            list.append(added);
            bytes = encodeBinaryPropertyListArray(list);
            image = BinaryPropertyListArrayImage::fromList(*bytes);
            ASSERT_TRUE(image);
            continue;
        }
        ASSERT_TRUE(image->append({added}, &error)) << error.toStdString();
        list.append(added);
        bytes = expected;
        QByteArray joined;
        for (const QByteArrayView part : image->parts())
            joined.append(part);
        ASSERT_EQ(joined, *bytes) << "after " << step << " appends";
        ASSERT_EQ(image->bytes(), *bytes);
        EXPECT_EQ(image->entryCount(), list.size());
        ASSERT_LT(step, 2000) << "the offsets never needed four bytes";
    }
    EXPECT_EQ(offsetSize(*bytes), 4);
    EXPECT_EQ(referenceSize(*bytes), 2);
    const std::optional<QVariant> read = readPropertyList(*bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->toList().size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        ASSERT_EQ(read->toList().at(i).toMap(), asRead(list.at(i))) << "entry " << i;
    // An entry a list cannot hold leaves the image as it was.
    const QByteArray before = image->bytes();
    QString error;
    EXPECT_FALSE(image->append({entry(1), QVariantMap{{QStringLiteral("bad"), QVariant()}}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(image->bytes(), before);
}
