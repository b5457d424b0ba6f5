// QVMailingLog over a log read from its file: the entries kept compactly
// answer as the file's dictionaries, the first piece appended after opening
// adds to the file's bytes and to the display instead of writing and sorting
// everything again, and the shared log is read on a worker thread with its
// count known from the file's last bytes before that reading ends, a thread
// that the program's wait joins; a file of another writer is written again
// in the log's own layout by that thread, once.
#include "MailingLogTestSupport.h"

#include "TestFiles.h"
#include "TestSupport.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

using namespace tolvane::test;

namespace {

QVariantMap piece(int number)
{
    return {
        {QVShipmentInvoiceNumberKey, QStringLiteral("INV-%1").arg(number)},
        {QVShipmentToAddressKey, address(QStringLiteral("Pat %1").arg(number), QStringLiteral("Dover"))},
        {QVShipmentPriceKey, QStringLiteral("%1.25").arg(number % 7)},
        {QVUSPSShipmentPICKey, QStringLiteral("4201990194001000000%1").arg(number, 4, 10, QLatin1Char('0'))},
        {QVShipmentPrintDateKey, day(2014, 1, 1 + number % 28)},
    };
}

QStringList invoiceNumbers(const QList<QVariantMap> &entries)
{
    QStringList numbers;
    for (const QVariantMap &entry : entries)
        numbers.append(entry.value(QVShipmentInvoiceNumberKey).toString());
    return numbers;
}

QList<QVariantMap> mapsOfFile(const QByteArray &bytes)
{
    QList<QVariantMap> maps;
    const std::optional<QVariant> root = readPropertyList(bytes);
    for (const QVariant &item : root ? root->toList() : QVariantList())
        maps.append(item.toMap());
    return maps;
}

} // namespace

// Opened from a file written by our writer and from one written by libplist
// (another layout): the entries, the look-ups and the shipments are those of
// the file's dictionaries.
TEST_F(MailingLogTest, AReadLogAnswersAsTheFilesDictionaries)
{
    QVariantList written;
    for (int i = 0; i < 40; ++i)
        written.append(piece(i));
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our writer" : "libplist");
        const QByteArray bytes = ours ? *encodeBinaryPropertyList(written) : *writeBinaryPropertyList(written);
        ASSERT_TRUE(writeFile(path(), bytes));
        const std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(path());
        ASSERT_TRUE(log);
        const QVariantList expected = readPropertyList(bytes)->toList();
        ASSERT_EQ(log->itemsInLog(), expected.size());
        const QList<QVariantMap> entries = log->entries();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(entries.at(i), expected.at(i).toMap());
            EXPECT_EQ(log->shipmentAtIndex(i)->dictionary(), expected.at(i).toMap());
        }
        EXPECT_EQ(log->indexForPIC(piece(17).value(QVUSPSShipmentPICKey).toString()), 17);
        EXPECT_EQ(log->oldestDate(), day(2014, 1, 1));
        EXPECT_EQ(log->lastShipmentThatIsAShipment()->dictionary(), expected.last().toMap());
        EXPECT_EQ(log->shipmentsWithinBeginDate(day(2014, 1, 3), day(2014, 1, 3)).size(), 2);
    }
}

// The first piece after opening: the file grows by that piece (its bytes up
// to the old list of entries stay), the display puts it where a rebuilt
// display does, and the file reads back as the whole log, after one append
// and after several.
TEST_F(MailingLogTest, TheFirstAppendAfterOpeningAddsToTheFileAndTheDisplay)
{
    // Enough entries for two-byte object references: the appended ones'
    // own objects never make them wider.
    QList<QVariantMap> entries;
    for (int i = 0; i < 300; ++i)
        entries.append(QVShipment(piece(i)).plist());
    m_log->setLogArray(entries);
    ASSERT_TRUE(m_log->persistLog());
    m_log.reset();

    for (const QString &sortKey : {QString(), QVShipmentPriceKey}) {
        SCOPED_TRACE(sortKey.toStdString());
        const std::unique_ptr<QVMailingLog> opened = QVMailingLog::logWithPath(path());
        ASSERT_TRUE(opened);
        opened->sortUsingShipmentKey(sortKey, false);
        opened->filterWithString(QStringLiteral("Dover"));
        QList<QVariantMap> all = opened->entries();
        for (int i = 0; i < 3; ++i) {
            const QByteArray before = fileBytes(path());
            resetCounts();
            const QVShipment next(piece(100 + i));
            ASSERT_TRUE(opened->writeShipmentToLog(next));
            all.append(next.plist());
            EXPECT_EQ(m_willCount, 1);
            EXPECT_EQ(m_didCount, 2);
            const QByteArray after = fileBytes(path());
            const qsizetype kept = binaryPropertyListRootOffset(before);
            EXPECT_EQ(after.left(kept), before.left(kept)) << "append " << i;
            EXPECT_EQ(invoiceNumbers(mapsOfFile(after)), invoiceNumbers(all));

            auto rebuilt = QVMailingLog::logWithPath(QDir(m_dir.path()).filePath(QStringLiteral("rebuilt.plist")));
            rebuilt->setLogArray(all);
            rebuilt->sortUsingShipmentKey(sortKey, false);
            rebuilt->filterWithString(QStringLiteral("Dover"));
            ASSERT_EQ(opened->itemsInDisplayLog(), rebuilt->itemsInDisplayLog());
            for (qsizetype row = 0; row < rebuilt->itemsInDisplayLog(); ++row)
                EXPECT_EQ(opened->shipmentAtSortedIndex(row)->objectForKey(QVShipmentInvoiceNumberKey),
                          rebuilt->shipmentAtSortedIndex(row)->objectForKey(QVShipmentInvoiceNumberKey))
                    << "row " << row;
        }
    }
}

// A replaced entry writes the whole log, and appends then add to that file;
// an entry the file cannot hold writes nothing.
TEST_F(MailingLogTest, AChangeOtherThanAnAppendWritesTheWholeLog)
{
    QList<QVariantMap> entries;
    for (int i = 0; i < 5; ++i)
        entries.append(QVShipment(piece(i)).plist());
    m_log->setLogArray(entries);
    ASSERT_TRUE(m_log->persistLog());
    m_log.reset();
    const std::unique_ptr<QVMailingLog> opened = QVMailingLog::logWithPath(path());
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->replaceShipmentInLogAtIndex(0, QVShipment(piece(50))));
    ASSERT_TRUE(opened->writeShipmentToLog(QVShipment(piece(51))));
    EXPECT_EQ(invoiceNumbers(mapsOfFile(fileBytes(path()))),
              (QStringList{QStringLiteral("INV-50"), QStringLiteral("INV-1"), QStringLiteral("INV-2"),
                           QStringLiteral("INV-3"), QStringLiteral("INV-4"), QStringLiteral("INV-51")}));
    // An entry the file cannot hold: nothing is written, the file stays.
    const QByteArray before = fileBytes(path());
    EXPECT_FALSE(opened->writeShipmentToLog(QVShipment(QVariantMap{{QStringLiteral("bad"), QStringLiteral("a\0b")}})));
    EXPECT_EQ(fileBytes(path()), before);
}

// The shared log read on a worker thread: its count is known from the
// file's last bytes (with the waiting entries) before it is taken, and
// taking it gives the file's entries and the waiting ones.
TEST(SharedMailingLogReading, ReadOnAWorkerAndCountedFromTheFilesLastBytes)
{
    QVMailingLog::resetSharedMailingLog();
    const QString file = QDir(supportDir()).filePath(QVMailingLogFileName);
    const QString pending = QVMailingLog::pendingEntriesPath();
    QFile::remove(pending);
    QVariantList written;
    for (int i = 0; i < 3000; ++i)
        written.append(piece(i));
    ASSERT_TRUE(writeFile(file, *encodeBinaryPropertyList(written)));
    ASSERT_TRUE(QVMailingLog::keepShipmentForLog(QVShipment(piece(9000))));

    QVMailingLog::startReadingSharedMailingLog();
    QVMailingLog::startReadingSharedMailingLog(); // once only
    EXPECT_EQ(QVMailingLog::sharedMailingLogCountWithoutReading(), 3001);
    QVMailingLog *log = QVMailingLog::sharedMailingLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->itemsInLog(), 3001);
    const QVariantList expected = readPropertyList(*encodeBinaryPropertyList(written))->toList();
    EXPECT_EQ(log->shipmentAtIndex(1234)->dictionary(), expected.at(1234).toMap());
    EXPECT_EQ(log->lastShipment()->objectForKey(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("INV-9000"));
    EXPECT_EQ(QVMailingLog::sharedMailingLogCountWithoutReading(), 3001);
    EXPECT_FALSE(QFile::exists(pending));

    // A reading dropped by a reset is not taken; the next read is fresh.
    QVMailingLog::resetSharedMailingLog();
    QVMailingLog::startReadingSharedMailingLog();
    QVMailingLog::resetSharedMailingLog();
    ASSERT_TRUE(writeFile(file, *encodeBinaryPropertyList(QVariantList{piece(1)})));
    ASSERT_NE(QVMailingLog::sharedMailingLog(), nullptr);
    EXPECT_EQ(QVMailingLog::sharedMailingLog()->itemsInLog(), 1);

    // Not a binary list: the count is not known without reading it.
    QVMailingLog::resetSharedMailingLog();
    ASSERT_TRUE(writeFile(file, *writeXmlPropertyList(QVariantList{piece(1)})));
    EXPECT_FALSE(QVMailingLog::sharedMailingLogCountWithoutReading());
    QVMailingLog::resetSharedMailingLog();
    QFile::remove(file);
}

// The program waits for the reading before it ends: the wait joins the
// reader (one that a reset dropped as well) and leaves what it read to the
// shared log, which then takes it rather than reading the file again.
TEST(SharedMailingLogReading, TheWaitJoinsTheReaderAndKeepsWhatItRead)
{
    QVMailingLog::resetSharedMailingLog();
    QVMailingLog::waitForSharedMailingLogReading(); // nothing started
    const QString file = QDir(supportDir()).filePath(QVMailingLogFileName);
    QFile::remove(QVMailingLog::pendingEntriesPath());
    QVariantList written;
    for (int i = 0; i < 2000; ++i)
        written.append(piece(i));
    ASSERT_TRUE(writeFile(file, *encodeBinaryPropertyList(written)));

    // A reading dropped by a reset is joined by the wait too.
    QVMailingLog::startReadingSharedMailingLog();
    QVMailingLog::resetSharedMailingLog();
    QVMailingLog::startReadingSharedMailingLog();
    QVMailingLog::waitForSharedMailingLogReading();
    ASSERT_TRUE(writeFile(file, *encodeBinaryPropertyList(QVariantList{piece(1)})));
    QVMailingLog *log = QVMailingLog::sharedMailingLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->itemsInLog(), 2000);
    EXPECT_EQ(log->lastShipment()->objectForKey(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("INV-1999"));
    QVMailingLog::waitForSharedMailingLogReading(); // nothing left

    // After a wait the next reading starts afresh.
    QVMailingLog::resetSharedMailingLog();
    QVMailingLog::startReadingSharedMailingLog();
    QVMailingLog::waitForSharedMailingLogReading();
    ASSERT_NE(QVMailingLog::sharedMailingLog(), nullptr);
    EXPECT_EQ(QVMailingLog::sharedMailingLog()->itemsInLog(), 1);
    QVMailingLog::resetSharedMailingLog();
    QFile::remove(file);
}

namespace {

// The file's inode: a file written again is renamed over the old one.
ino_t inodeOf(const QString &file)
{
    struct stat status {};
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// A log file that another program wrote (libplist's layout of the binary
// form, and XML) is written again in the log's own layout by the thread
// that read it, once: the file then holds the same entries, as the log's
// writer writes them, and the next start reads it and writes nothing. The
// first piece appended after a start adds to those bytes; a piece appended
// as soon as the log is taken is never lost to that writing.
TEST(SharedMailingLogReading, AFileOfAnotherWriterIsWrittenOnceInTheLogsLayout)
{
    QVMailingLog::resetSharedMailingLog();
    QVMailingLog::waitForSharedMailingLogReading();
    const QString file = QDir(supportDir()).filePath(QVMailingLogFileName);
    QFile::remove(QVMailingLog::pendingEntriesPath());
    QVariantList written;
    for (int i = 0; i < 1500; ++i)
        written.append(piece(i));
    const struct {
        const char *writer;
        QByteArray bytes;
    } cases[] = {
        {"libplist, binary", *writeBinaryPropertyList(written)},
        {"libplist, XML", *writeXmlPropertyList(written)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer);
        const QList<QVariantMap> expected = mapsOfFile(c.bytes);
        ASSERT_EQ(expected.size(), written.size());
        ASSERT_TRUE(writeFile(file, c.bytes));
        ASSERT_FALSE(BinaryPropertyListArrayImage::fromList(c.bytes)) << "the file is laid out as the log's";

        QVMailingLog::startReadingSharedMailingLog();
        QVMailingLog *log = QVMailingLog::sharedMailingLog();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->entries(), expected);
        QVMailingLog::waitForSharedMailingLogReading();
        const QByteArray converted = fileBytes(file);
        ASSERT_EQ(converted, *encodeBinaryPropertyListArray(expected));
        EXPECT_EQ(mapsOfFile(converted), expected);

        // The next start reads the file as it is and writes nothing.
        const ino_t inode = inodeOf(file);
        QVMailingLog::resetSharedMailingLog();
        QVMailingLog::startReadingSharedMailingLog();
        log = QVMailingLog::sharedMailingLog();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->entries(), expected);
        QVMailingLog::waitForSharedMailingLogReading();
        EXPECT_EQ(inodeOf(file), inode);
        EXPECT_EQ(fileBytes(file), converted);

        // A piece appended then adds its bytes to the file's.
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(piece(5000))));
        const QByteArray appended = fileBytes(file);
        const qsizetype kept = binaryPropertyListRootOffset(converted);
        EXPECT_EQ(appended.left(kept), converted.left(kept));
        QList<QVariantMap> all = expected;
        all.append(QVShipment(piece(5000)).plist());
        EXPECT_EQ(invoiceNumbers(mapsOfFile(appended)), invoiceNumbers(all));

        // A piece appended as soon as the log of such a file is taken, while
        // the file may still be being written again: the file holds it.
        QVMailingLog::resetSharedMailingLog();
        ASSERT_TRUE(writeFile(file, c.bytes));
        QVMailingLog::startReadingSharedMailingLog();
        log = QVMailingLog::sharedMailingLog();
        ASSERT_NE(log, nullptr);
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(piece(5000))));
        QVMailingLog::waitForSharedMailingLogReading();
        EXPECT_EQ(invoiceNumbers(mapsOfFile(fileBytes(file))), invoiceNumbers(all));
        QVMailingLog::resetSharedMailingLog();
    }
    QFile::remove(file);
}

// Another program changes a log file of its own layout just after the
// start read it, before the reader writes it again in the log's layout: it
// adds an entry in place, or puts a file of the same size in its place (a
// new file renamed over it, as most writers save). That writing is left out,
// and the file keeps the other program's entries.
TEST(SharedMailingLogReading, AChangeAnotherWriterMakesAfterTheReadingIsNotLost)
{
    QVMailingLog::resetSharedMailingLog();
    QVMailingLog::waitForSharedMailingLogReading();
    const QString file = QDir(supportDir()).filePath(QVMailingLogFileName);
    QFile::remove(QVMailingLog::pendingEntriesPath());
    QVariantList written;
    for (int i = 0; i < 200; ++i)
        written.append(piece(i));
    const QByteArray before = *writeBinaryPropertyList(written);
    QVariantList added = written;
    added.append(piece(9999));
    QVariantList replaced = written;
    replaced.last() = piece(899); // every field as long as piece 199's
    const QByteArray sameSize = *writeBinaryPropertyList(replaced);
    ASSERT_EQ(sameSize.size(), before.size());
    ASSERT_NE(sameSize, before);
    const struct {
        const char *change;
        QByteArray after;
        bool renamedOver;
    } cases[] = {
        {"an entry appended in place", *writeBinaryPropertyList(added), false},
        {"a file of the same size renamed over it", sameSize, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_TRUE(writeFile(file, before));
        QVMailingLog::setAfterSharedLogReadForTesting([&] {
            if (!c.renamedOver) {
                EXPECT_TRUE(writeFile(file, c.after));
                return;
            }
            QSaveFile other(file);
            EXPECT_TRUE(other.open(QIODevice::WriteOnly));
            other.write(c.after);
            EXPECT_TRUE(other.commit());
        });
        QVMailingLog::startReadingSharedMailingLog();
        QVMailingLog *log = QVMailingLog::sharedMailingLog();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->itemsInLog(), written.size());
        QVMailingLog::waitForSharedMailingLogReading();
        QVMailingLog::setAfterSharedLogReadForTesting(nullptr);
        const QByteArray kept = fileBytes(file);
        EXPECT_TRUE(kept == c.after) << "the other program's file was written over: it holds "
                                     << mapsOfFile(kept).size() << " entries, not those of its "
                                     << mapsOfFile(c.after).size();
        QVMailingLog::resetSharedMailingLog();
    }
    QFile::remove(file);
}
