#include "MailingLogTestSupport.h"

#include "ConsoleCapture.h"
#include "PageCache.h"
#include "ProcessesAtOnce.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/DataFolder.h"
#include "platform/DurableFile.h"
#include "platform/PropertyList.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvane::test;

namespace {

QVariantMap invoice(const QString &number, const QVariantMap &more = {})
{
    QVariantMap entry = more;
    entry.insert(QVShipmentInvoiceNumberKey, number);
    return entry;
}

} // namespace

TEST(SharedMailingLog, NoFileStartsEmptyAndFirstPieceWritesOneElementArray)
{
    QVMailingLog::resetSharedMailingLog();
    const QString file = QDir(supportDir()).filePath(QVMailingLogFileName);
    QFile::remove(file);
    QVMailingLog *log = QVMailingLog::sharedMailingLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->itemsInLog(), 0);
    EXPECT_EQ(log->lastShipment(), nullptr);
    EXPECT_EQ(log->lastShipmentThatIsAShipment(), nullptr);
    EXPECT_EQ(log->logPath(), file);
    ASSERT_TRUE(log->writeShipmentToLog(QVShipment(invoice(QStringLiteral("A-1")))));
    PropertyListFormat format = PropertyListFormat::Xml;
    const std::optional<QVariant> root = readPropertyList(fileBytes(file), nullptr, &format);
    ASSERT_TRUE(root);
    EXPECT_EQ(format, PropertyListFormat::Binary);
    ASSERT_EQ(root->toList().size(), 1);
    EXPECT_EQ(root->toList().at(0).toMap().value(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("A-1"));
    QVMailingLog::resetSharedMailingLog();
    QFile::remove(file);
}

TEST(SharedMailingLog, UnreadableOrNonArrayFileGivesNoLogAndStaysUntouched)
{
    const QString file = QDir(supportDir()).filePath(QVMailingLogFileName);
    const QByteArray dictionaryRoot = *writeBinaryPropertyList(QVariantMap{{QStringLiteral("a"), 1}});
    const QByteArray mixedArray = *writeBinaryPropertyList(QVariantList{QVariantMap{}, QStringLiteral("text")});
    for (const QByteArray &content : {dictionaryRoot, mixedArray, QByteArray("bplist00garbage")}) {
        QVMailingLog::resetSharedMailingLog();
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        EXPECT_EQ(QVMailingLog::sharedMailingLog(), nullptr);
        EXPECT_EQ(fileBytes(file), content);
    }
    // The next request reads the file again.
    QFile::remove(file);
    EXPECT_NE(QVMailingLog::sharedMailingLog(), nullptr);
    QVMailingLog::resetSharedMailingLog();
}

TEST_F(MailingLogTest, LastShipmentThatIsAShipmentPassesOverPurchasesAndCorrections)
{
    for (const QString &type : {QVUSPSShipmentRHOStampTransaction, QVUSPSShipmentRHOPurchaseTransaction,
                                QVUSPSShipmentRHOCorrectionTransaction, QVUSPSShipmentRHOTessaroTransaction})
        add(invoice(type, {{QVUSPSShipmentRHOTransactionTypeKey, type}}));
    EXPECT_EQ(m_log->lastShipmentThatIsAShipment()->objectForKey(QVShipmentInvoiceNumberKey).toString(),
              QStringLiteral("Stamp"));
    EXPECT_EQ(m_log->lastShipment()->objectForKey(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("Tessaro"));
    add(invoice(QStringLiteral("label")));
    EXPECT_EQ(m_log->lastShipmentThatIsAShipment()->objectForKey(QVShipmentInvoiceNumberKey).toString(),
              QStringLiteral("label"));

    auto onlyPurchases = QVMailingLog::logWithPath(QDir(m_dir.path()).filePath(QStringLiteral("other.plist")));
    onlyPurchases->setLogArray({{{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOPurchaseTransaction}}});
    EXPECT_EQ(onlyPurchases->lastShipmentThatIsAShipment(), nullptr);
}

TEST_F(MailingLogTest, EveryChangePostsOneWillChangeAndTwoDidChange)
{
    add(invoice(QStringLiteral("1")));
    EXPECT_EQ(m_willCount, 1);
    EXPECT_EQ(m_didCount, 2);
    resetCounts();
    ASSERT_TRUE(m_log->replaceShipmentInLogAtIndex(0, QVShipment(invoice(QStringLiteral("2")))));
    EXPECT_EQ(m_willCount, 1);
    EXPECT_EQ(m_didCount, 2);
    resetCounts();
    m_log->filterWithString(QStringLiteral("2"));
    EXPECT_EQ(m_willCount, 0);
    EXPECT_EQ(m_didCount, 1);
    resetCounts();
    // A shipment that is not in the log: nothing changes, nothing is posted.
    EXPECT_FALSE(m_log->replaceShipment(QVShipment(invoice(QStringLiteral("9"))), QVShipment()));
    EXPECT_FALSE(m_log->replaceShipmentInLogAtIndex(5, QVShipment()));
    EXPECT_EQ(m_willCount + m_didCount, 0);
}

TEST_F(MailingLogTest, IndexForPICFindsFullShortAndCustomsNumbersNewestFirst)
{
    const QString pic = QStringLiteral("4206270192055000000000000012");
    add(invoice(QStringLiteral("0"), {{QVUSPSShipmentPICKey, pic}}));
    add(invoice(QStringLiteral("1"), {{QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LC123456789US")}}));
    add(invoice(QStringLiteral("2"), {{QVUSPSShipmentPICKey, pic}}));
    add(invoice(QStringLiteral("3")));
    struct Case {
        QString text;
        std::optional<qsizetype> index;
        std::optional<qsizetype> sortedIndex;
    } cases[] = {
        {pic, 2, 2},
        {pic.mid(8), 2, std::nullopt},
        {QStringLiteral("LC123456789US"), 1, 1},
        {QStringLiteral("9205"), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(m_log->indexForPIC(c.text), c.index) << c.text.toStdString();
        EXPECT_EQ(m_log->sortedIndexForPIC(c.text), c.sortedIndex) << c.text.toStdString();
    }
    auto empty = QVMailingLog::logWithPath(QDir(m_dir.path()).filePath(QStringLiteral("empty.plist")));
    EXPECT_EQ(empty->indexForPIC(pic), std::nullopt);
    // While a filter hides the matching entries, their positions hold nothing.
    m_log->filterWithString(QStringLiteral("no such text"));
    EXPECT_EQ(m_log->sortedIndexForPIC(pic), std::nullopt);
}

TEST_F(MailingLogTest, FilterNeedsEveryWordInSomeFieldAndShowsNewestFirst)
{
    QVariantMap webStore = invoice(QStringLiteral("ws"));
    webStore.insert(QVUSPSShipmentRHOWebStoreNameKey, QStringLiteral("Corner Shop"));
    webStore.insert(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey,
                    QStringList{QStringLiteral("111-22"), QStringLiteral("333-44")});
    add(invoice(QStringLiteral("alice-springfield"),
                {{QVShipmentToAddressKey, address(QStringLiteral("Alice Smith"))}}));
    add(invoice(QStringLiteral("bob"),
                {{QVShipmentToAddressKey, address(QStringLiteral("Bob Jones"), "Dover")},
                 {QVShipmentDescriptionKey, QStringLiteral("blue widgets")}}));
    add(webStore);
    add(invoice(QStringLiteral("alice-dover"),
                {{QVShipmentToAddressKey, address(QStringLiteral("Alice Brown"), "Dover")}}));
    struct Case {
        QString filter;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("alice"), {QStringLiteral("alice-dover"), QStringLiteral("alice-springfield")}},
        {QStringLiteral("ALICE dover"), {QStringLiteral("alice-dover")}},
        {QStringLiteral("dover widgets"), {QStringLiteral("bob")}},
        {QStringLiteral("corner 333-44"), {QStringLiteral("ws")}},
        {QStringLiteral("111-22, 333"), {QStringLiteral("ws")}},
        {QStringLiteral("alice  dover"), {QStringLiteral("alice-dover")}},
        {QStringLiteral("nobody"), {}},
    };
    for (const Case &c : cases) {
        m_log->filterWithString(c.filter);
        EXPECT_EQ(displayed(), c.shown) << c.filter.toStdString();
        EXPECT_EQ(m_log->itemsInDisplayLog(), c.shown.size());
    }
    m_log->filterWithString(QString());
    EXPECT_EQ(m_log->itemsInDisplayLog(), 4);
    EXPECT_EQ(displayed().first(), QStringLiteral("alice-springfield")); // log order again

    auto empty = QVMailingLog::logWithPath(QDir(m_dir.path()).filePath(QStringLiteral("empty.plist")));
    empty->filterWithString(QStringLiteral("x"));
    EXPECT_EQ(empty->itemsInDisplayLog(), 0);
    EXPECT_EQ(empty->shipmentAtSortedIndex(0), nullptr);
}

TEST_F(MailingLogTest, FilterSurvivesChangesAndKeepsTheSort)
{
    add(invoice(QStringLiteral("a1"), {{QVShipmentPriceKey, QStringLiteral("3.00")}}));
    add(invoice(QStringLiteral("b"), {{QVShipmentPriceKey, QStringLiteral("1.00")}}));
    add(invoice(QStringLiteral("a2"), {{QVShipmentPriceKey, QStringLiteral("2.00")}}));
    m_log->sortUsingShipmentKey(QVShipmentPriceKey, true);
    m_log->filterWithString(QStringLiteral("a"));
    EXPECT_EQ(displayed(), (QStringList{QStringLiteral("a2"), QStringLiteral("a1")}));
    add(invoice(QStringLiteral("a3"), {{QVShipmentPriceKey, QStringLiteral("0.50")}}));
    EXPECT_EQ(displayed(), (QStringList{QStringLiteral("a3"), QStringLiteral("a2"), QStringLiteral("a1")}));
}

TEST_F(MailingLogTest, SortsByWeightPriceBalanceAndStatus)
{
    auto entry = [](const QString &name, int ounces, const QString &price, const QString &balance,
                    const QVariantMap &more = {}) {
        QVariantMap e = invoice(name, more);
        e.insert(QVShipmentWeightNumberKey, ounces);
        e.insert(QVShipmentWeightUnitKey, QStringLiteral("oz"));
        e.insert(QVShipmentPriceKey, price);
        e.insert(QVUSPSShipmentRHOBalanceKey, balance);
        return e;
    };
    add(entry(QStringLiteral("a"), 3, QStringLiteral("10.00"), QStringLiteral("$999.00"),
              {{QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus}}));
    add(entry(QStringLiteral("b"), 12, QStringLiteral("9.50"), QStringLiteral("$1,000.00"),
              {{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOPurchaseTransaction}}));
    add(entry(QStringLiteral("c"), 5, QStringLiteral("0.49"), QStringLiteral("$25.10"),
              {{QVShipmentVoidKey, true}, {QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus}}));
    add(entry(QStringLiteral("d"), 1, QStringLiteral("100.00"), QStringLiteral("$2.00"),
              {{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOCorrectionTransaction}}));

    // Weight: the first click keeps the (descending) direction, the second
    // reverses it.
    m_log->sortUsingShipmentKey(QVShipmentWeightNumberKey);
    EXPECT_FALSE(m_log->sortAscending());
    EXPECT_EQ(displayed().join(QString()), QStringLiteral("bcad"));
    m_log->sortUsingShipmentKey(QVShipmentWeightNumberKey);
    EXPECT_TRUE(m_log->sortAscending());
    EXPECT_EQ(displayed().join(QString()), QStringLiteral("dacb"));
    // A new key keeps the direction.
    m_log->sortUsingShipmentKey(QVShipmentPriceKey);
    EXPECT_TRUE(m_log->sortAscending());
    EXPECT_EQ(displayed().join(QString()), QStringLiteral("cbad"));
    m_log->sortUsingShipmentKey(QVUSPSShipmentRHOBalanceKey, true);
    EXPECT_EQ(displayed().join(QString()), QStringLiteral("dcab"));
    m_log->sortUsingShipmentKey(QVShipmentDeliveryStatusKey, true);
    const QString byStatus = displayed().join(QString());
    EXPECT_TRUE(byStatus == QStringLiteral("abdc") || byStatus == QStringLiteral("adbc")) << byStatus.toStdString();
    // No key: log order.
    m_log->sortUsingShipmentKey(QString(), true);
    EXPECT_EQ(displayed().join(QString()), QStringLiteral("abcd"));
}

TEST(MailingLogComparator, ValuesOfUnrelatedKindsCompareEqual)
{
    const QVariantMap dated{{QVShipmentPrintDateKey, day(2014, 3, 1)}};
    const QVariantMap later{{QVShipmentPrintDateKey, day(2014, 3, 2)}};
    EXPECT_EQ(compareShipments(dated, QVariantMap{}, QVShipmentPrintDateKey), 0);
    EXPECT_EQ(compareShipments(dated, later, QVShipmentPrintDateKey), -1);
    EXPECT_EQ(compareShipments(QVariantMap{{QVShipmentDescriptionKey, QStringLiteral("box 10")}},
                               QVariantMap{{QVShipmentDescriptionKey, QStringLiteral("box 9")}},
                               QVShipmentDescriptionKey),
              1);
    EXPECT_EQ(compareShipments(QVariantMap{{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOStampTransaction}},
                               QVariantMap{{QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSPriorityMail")}},
                               QVUSPSShipmentRateClassKey),
              1);
}

TEST_F(MailingLogTest, FindNextWalksDownThenAnswersAllOnesThenStartsOver)
{
    add(invoice(QStringLiteral("x"), {{QVShipmentToAddressKey, address(QStringLiteral("Carol King"))}}));
    add(invoice(QStringLiteral("INV-7")));
    add(invoice(QStringLiteral("y"), {{QVShipmentToAddressKey, address(QStringLiteral("carol Queen"))}}));
    add(invoice(QStringLiteral("z"), {{QVShipmentToAddressKey, address(QStringLiteral("Dave"))}}));
    const quint64 expected[] = {2, 0, QVMailingLogNotFound, 2};
    for (const quint64 position : expected)
        EXPECT_EQ(m_log->findNextMatchingName(QStringLiteral("CAROL")), position);
    // The invoice number respects case; a new text starts from the last position.
    EXPECT_EQ(m_log->findNextMatchingName(QStringLiteral("inv")), QVMailingLogNotFound);
    EXPECT_EQ(m_log->findNextMatchingName(QStringLiteral("INV")), 1u);
}

TEST_F(MailingLogTest, EntryReadBackAfterRestartIsFoundForReplacement)
{
    QVShipment shipment;
    shipment.mutableDictionary() = {
        {QVShipmentToAddressKey, address(QStringLiteral("Erin"))},
        {QVShipmentPriceKey, QVariant::fromValue(Decimal::fromString(QStringLiteral("1234567.89")))},
        {QVShipmentWeightNumberKey, 12},
        {QVShipmentHeightMeasurementKey, 2.75},
        {QVShipmentVoidKey, false},
        {QVShipmentPrintDateKey, QDateTime::fromMSecsSinceEpoch(1417000000123)},
        {QVUSPSShipmentOptionalServicesKey, QStringList{QStringLiteral("QVUSPSCertifiedMailService")}},
        {QVUSPSShipmentRHOIndiciumDataKey, QByteArray("secret")},
    };
    ASSERT_TRUE(m_log->writeShipmentToLog(shipment));
    m_log.reset();
    auto reopened = QVMailingLog::logWithPath(path());
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->itemsInLog(), 1);
    EXPECT_FALSE(reopened->entries().first().contains(QVUSPSShipmentRHOIndiciumDataKey));
    QVShipment delivered = *shipment.copy();
    delivered.mutableDictionary().insert(QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus);
    EXPECT_TRUE(reopened->replaceShipment(shipment, delivered));
    EXPECT_EQ(reopened->shipmentAtIndex(0)->objectForKey(QVShipmentDeliveryStatusKey).toString(),
              QVShipmentDeliveredStatus);
}

TEST_F(MailingLogTest, RestoreRefusesAnythingButAnArrayOfDictionaries)
{
    add(invoice(QStringLiteral("present")));
    const QByteArray before = fileBytes(path());
    resetCounts();
    const QByteArray refused[] = {
        QByteArray(),
        QByteArray("not a property list"),
        *writeBinaryPropertyList(QVariantMap{{QStringLiteral("a"), 1}}),
        *writeXmlPropertyList(QVariantList{QVariantMap{}, 3}),
        // Readable (under its odd declared encoding), but holding a text
        // with a NUL character that the log could not write back.
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><array><dict>"
                   "<key>QVShipmentInvoiceNumberKey</key><string>A#B</string></dict></array></plist>")
            .replace('#', '\0'),
    };
    for (const QByteArray &data : refused) {
        QString error;
        EXPECT_FALSE(m_log->restoreFromData(data, true, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(m_willCount + m_didCount, 0);
    EXPECT_EQ(m_log->itemsInLog(), 1);
    EXPECT_EQ(fileBytes(path()), before);

    const QVariantList archive{invoice(QStringLiteral("old1")), invoice(QStringLiteral("present"))};
    ASSERT_TRUE(m_log->restoreFromData(*writeXmlPropertyList(archive), true));
    EXPECT_EQ(displayed(), (QStringList{QStringLiteral("old1"), QStringLiteral("present"), QStringLiteral("present")}));
    EXPECT_EQ(QVMailingLog::logWithPath(path())->itemsInLog(), 3);
    ASSERT_TRUE(m_log->restoreFromData(*writeBinaryPropertyList(archive)));
    EXPECT_EQ(m_log->itemsInLog(), 2);
}

TEST_F(MailingLogTest, RestoreThatCannotBeWrittenLeavesTheLogAsItWas)
{
    add(invoice(QStringLiteral("present")));
    ASSERT_TRUE(m_dir.remove());
    QString error;
    EXPECT_FALSE(
        m_log->restoreFromData(*writeXmlPropertyList(QVariantList{invoice(QStringLiteral("old1"))}), false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(displayed(), QStringList{QStringLiteral("present")});
}

TEST_F(MailingLogTest, ArchiveTakesTheInclusiveDayRange)
{
    add(invoice(QStringLiteral("before"), {{QVShipmentPrintDateKey, day(2014, 1, 31, 23)}}));
    add(invoice(QStringLiteral("first"), {{QVShipmentPrintDateKey, day(2014, 2, 1, 0)}}));
    add(invoice(QStringLiteral("last"), {{QVShipmentPrintDateKey, day(2014, 2, 10, 23)}}));
    add(invoice(QStringLiteral("undated")));
    add(invoice(QStringLiteral("after"), {{QVShipmentPrintDateKey, day(2014, 2, 11, 0)}}));
    EXPECT_EQ(m_log->oldestDate(), day(2014, 1, 31, 23));
    const QByteArray before = fileBytes(path());

    const std::optional<QByteArray> copy = m_log->dataValueWithBeginDate(day(2014, 2, 1), day(2014, 2, 10), false);
    ASSERT_TRUE(copy);
    const QVariantList archived = readPropertyList(*copy)->toList();
    ASSERT_EQ(archived.size(), 2);
    EXPECT_EQ(archived.at(1).toMap().value(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("last"));
    EXPECT_EQ(m_log->itemsInLog(), 5);
    EXPECT_EQ(fileBytes(path()), before);

    resetCounts();
    ASSERT_EQ(m_log->dataValueWithBeginDate(day(2014, 2, 1), day(2014, 2, 10), true), copy);
    EXPECT_EQ(m_willCount, 1);
    EXPECT_EQ(displayed(), (QStringList{QStringLiteral("before"), QStringLiteral("undated"), QStringLiteral("after")}));
    EXPECT_EQ(QVMailingLog::logWithPath(path())->itemsInLog(), 3);
}

TEST_F(MailingLogTest, ArchiveWhoseWriteFailsPutsEverythingBackAndSaysSo)
{
    QFile blocker(QDir(m_dir.path()).filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto log = QVMailingLog::logWithPath(QDir(blocker.fileName()).filePath(QVMailingLogFileName));
    const QVariantMap entry = invoice(QStringLiteral("a"), {{QVShipmentPrintDateKey, day(2014, 2, 1)}});
    // An entry its file refuses is not taken into the log.
    EXPECT_FALSE(log->writeShipmentToLog(QVShipment(entry)));
    EXPECT_EQ(log->itemsInLog(), 0);
    log->setLogArray({QVShipment(entry).plist()});
    EXPECT_EQ(log->itemsInLog(), 1);
    log->filterWithString(QStringLiteral("a"));
    resetCounts();
    QString error;
    EXPECT_EQ(log->dataValueWithBeginDate(day(2014, 1, 1), day(2014, 3, 1), true, &error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(log->itemsInLog(), 1);
    EXPECT_EQ(log->itemsInDisplayLog(), 1);
    EXPECT_EQ(m_willCount, 1);
    EXPECT_GE(m_didCount, 3);
}

namespace {

class FakeTracking : public QVMailingLogTrackingClient
{
public:
    QStringList requests;
    std::optional<QVariantMap> reply;
    std::optional<QVariantMap> trackFieldResponseForID(const QString &id) override
    {
        requests.append(id);
        return reply;
    }
    QString lastErrorDescription() const override { return QStringLiteral("The USPS server did not answer."); }
};

QVariantMap trackReply(const QString &event)
{
    return {
        {QStringLiteral("TrackResponse"),
         QVariantMap{{QStringLiteral("TrackInfo"),
                      QVariantMap{{QStringLiteral("TrackSummary"), QVariantMap{{QStringLiteral("Event"), event}}}}}}}};
}

} // namespace

TEST_F(MailingLogTest, TrackingOneEntry)
{
    auto fake = std::make_shared<FakeTracking>();
    QVMailingLog::setTrackingClient(fake);
    add(invoice(QStringLiteral("delivered"),
                {{QVUSPSShipmentPICKey, QStringLiteral("9400100000000000000001")},
                 {QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus}}));
    add(invoice(QStringLiteral("no pic")));
    add(invoice(QStringLiteral("open"), {{QVUSPSShipmentPICKey, QStringLiteral("9400100000000000000002")}}));
    resetCounts();
    EXPECT_EQ(m_log->trackShipmentAtIndex(0), std::nullopt);
    EXPECT_EQ(m_log->trackShipmentAtIndex(1), std::nullopt);
    EXPECT_EQ(m_log->trackShipmentAtIndex(7), std::nullopt);
    EXPECT_TRUE(fake->requests.isEmpty());

    EXPECT_EQ(m_log->trackShipmentAtIndex(2), QStringLiteral("The USPS server did not answer."));
    fake->reply = QVariantMap{
        {QStringLiteral("Error"), QVariantMap{{QStringLiteral("Description"), QStringLiteral("No record.")}}}};
    EXPECT_EQ(m_log->trackShipmentAtIndex(2), QStringLiteral("No record."));
    EXPECT_EQ(m_willCount, 0);
    fake->reply = trackReply(QStringLiteral("Delivered Abroad"));
    EXPECT_EQ(m_log->trackShipmentAtIndex(2), std::nullopt);
    EXPECT_EQ(m_willCount, 1);
    EXPECT_EQ(QVMailingLog::logWithPath(path())->shipmentAtIndex(2)->objectForKey(QVShipmentDeliveryStatusKey),
              QVariant(QVShipmentDeliveredStatus));
    EXPECT_EQ(fake->requests, QStringList(3, QStringLiteral("9400100000000000000002")));
    QVMailingLog::setTrackingClient(nullptr);

    EXPECT_EQ(QVUSPSCommandCenter::deliveryStatusForTrackEvent(QStringLiteral("undeliverable as addressed")),
              QVShipmentDeliveryExceptionStatus);
    EXPECT_EQ(QVUSPSCommandCenter::deliveryStatusForTrackEvent(QStringLiteral("Out for delivery")),
              QVShipmentUndeliveredStatus);
}

// A delivery status that the log's file refuses is not answered as an
// entry brought up to date: the caller is told it was not stored.
TEST_F(MailingLogTest, TrackingWhoseStatusCannotBeSavedSaysSo)
{
    auto fake = std::make_shared<FakeTracking>();
    QVMailingLog::setTrackingClient(fake);
    add(invoice(QStringLiteral("open"), {{QVUSPSShipmentPICKey, QStringLiteral("9400100000000000000002")}}));
    // The log's file becomes a folder: the next write fails.
    ASSERT_TRUE(QDir(m_dir.path()).rename(QVMailingLogFileName, QStringLiteral("moved")));
    ASSERT_TRUE(QDir().mkpath(path()));
    fake->reply = trackReply(QStringLiteral("Delivered"));
    const std::optional<QString> told = m_log->trackShipmentAtIndex(0);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(*told,
              QStringLiteral("The mailing log could not be saved: the delivery status of "
                             "9400100000000000000002 was not stored."));
    QVMailingLog::setTrackingClient(nullptr);
}

// A process that appends piece after piece is killed at random moments: the
// file always reads as a complete array of the pieces written, in order.
TEST_F(MailingLogTest, KilledWriterLeavesACompleteLog)
{
    std::mt19937 random(20141201);
    std::uniform_int_distribution<int> delayMicroseconds(0, 40000);
    int lastCount = 0;
    for (int round = 0; round < 12; ++round) {
        QFile::remove(path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto log = QVMailingLog::logWithPath(path());
            for (int i = 0; i < 100000; ++i) {
                QVariantMap entry =
                    invoice(QString::number(i), {{QVShipmentToAddressKey, address(QStringLiteral("Piece"))}});
                entry.insert(QVShipmentDescriptionKey, QString(200, QLatin1Char('x')));
                log->writeShipmentToLog(QVShipment(entry));
            }
            ::_exit(0);
        }
        // The random moment falls after the first piece is stored: a slow
        // (sanitizer, loaded) machine may take longer than the delay to
        // write it.
        QElapsedTimer started;
        started.start();
        while (!QFile::exists(path()) && started.elapsed() < 30000)
            ::usleep(1000);
        ::usleep(useconds_t(5000 + delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!QFile::exists(path()))
            continue; // killed before the first piece was written
        QString error;
        const std::optional<QVariant> root = readPropertyListFile(path(), &error);
        ASSERT_TRUE(root) << error.toStdString();
        const QVariantList entries = root->toList();
        ASSERT_FALSE(entries.isEmpty());
        for (qsizetype i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries.at(i).toMap().value(QVShipmentInvoiceNumberKey).toString(), QString::number(i));
        lastCount = int(entries.size());
        QProcess python;
        python.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import plistlib,sys\nwith open(sys.argv[1],'rb') as f: e=plistlib.load(f)\n"
                            "assert isinstance(e,list)\n"
                            "assert [x['QVShipmentInvoiceNumberKey'] for x in e]==[str(i) for i in range(len(e))]\n"
                            "print(len(e))"),
             path()});
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        EXPECT_EQ(python.readAllStandardOutput().trimmed().toInt(), entries.size());
    }
    EXPECT_GT(lastCount, 0);
}

// A log of some megabytes is written past the page cache: a writer killed
// while it appends still leaves the log as it was before one of its pieces
// or after it, never a part of a file.
TEST_F(MailingLogTest, KilledWriterOfALargeLogLeavesACompleteLog)
{
    const auto entryNumbered = [](int i) {
        QVariantMap entry = invoice(QString::number(i), {{QVShipmentToAddressKey, address(QStringLiteral("Piece"))}});
        // A text of its own: the file holds each text once.
        entry.insert(QVShipmentDescriptionKey, QString(200, QLatin1Char('x')) + QString::number(i));
        return entry;
    };
    constexpr int kStart = 6000;
    QList<QVariantMap> start;
    for (int i = 0; i < kStart; ++i)
        start.append(entryNumbered(i));
    std::mt19937 random(20141202);
    std::uniform_int_distribution<int> delayMicroseconds(0, 60000);
    int grown = 0;
    for (int round = 0; round < 8; ++round) {
        QFile::remove(path());
        {
            auto log = QVMailingLog::logWithPath(path());
            log->setLogArray(start);
            ASSERT_TRUE(log->persistLog());
        }
        const qint64 startSize = QFileInfo(path()).size();
        ASSERT_GT(startSize, qint64(1) << 20);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto log = QVMailingLog::logWithPath(path());
            for (int i = kStart; i < kStart + 100000; ++i)
                log->writeShipmentToLog(QVShipment(entryNumbered(i)));
            ::_exit(0);
        }
        // The random moment falls after the first piece is stored (the
        // child reads the log first, slowly on a loaded machine).
        QElapsedTimer started;
        started.start();
        while (QFileInfo(path()).size() == startSize && started.elapsed() < 30000)
            ::usleep(1000);
        ::usleep(useconds_t(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        QString error;
        const std::optional<QVariant> root = readPropertyListFile(path(), &error);
        ASSERT_TRUE(root) << error.toStdString();
        const QVariantList entries = root->toList();
        ASSERT_GT(entries.size(), kStart);
        for (qsizetype i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries.at(i).toMap().value(QVShipmentInvoiceNumberKey).toString(), QString::number(i));
        grown = std::max(grown, int(entries.size()) - kStart);
    }
    EXPECT_GT(grown, 0);
}

// A log of megabytes, written whole or opened from its file, keeps the
// file's bytes as the start of its next writes: they are written past the
// page cache, and the file reads back with every entry, the new ones last.
TEST_F(MailingLogTest, AnAppendToALargeLogReadFromItsFileWritesItsStartPastTheCache)
{
    if (!takesDirectWrites(m_dir.path()))
        GTEST_SKIP()
            << "the file system of the test folder takes no writes past the cache, or no large pages are given";
    QList<QVariantMap> start;
    for (int i = 0; i < 6000; ++i)
        start.append(invoice(QString::number(i),
                             {{QVShipmentDescriptionKey, QString(200, QLatin1Char('d')) + QString::number(i)}}));
    m_log->setLogArray(start);
    ASSERT_TRUE(m_log->persistLog());
    ASSERT_GT(QFileInfo(path()).size(), qint64(1) << 20);
    EXPECT_EQ(cachedPages(path(), 0, qsizetype(1) << 20), 0) << "written whole";
    auto log = QVMailingLog::logWithPath(path());
    ASSERT_TRUE(log);
    for (int i = 6000; i < 6003; ++i) {
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(invoice(QString::number(i)))));
        EXPECT_EQ(cachedPages(path(), 0, qsizetype(1) << 20), 0) << "after piece " << i;
    }
    const std::optional<QVariant> root = readPropertyList(fileBytes(path()));
    ASSERT_TRUE(root);
    const QVariantList entries = root->toList();
    ASSERT_EQ(entries.size(), 6003);
    for (qsizetype i = 0; i < entries.size(); ++i)
        ASSERT_EQ(entries.at(i).toMap().value(QVShipmentInvoiceNumberKey).toString(), QString::number(i));
}

namespace {

QStringList invoiceNumbers(const QList<QVariantMap> &entries)
{
    QStringList numbers;
    for (const QVariantMap &entry : entries)
        numbers.append(entry.value(QVShipmentInvoiceNumberKey).toString());
    return numbers;
}

QStringList invoiceNumbersInFile(const QString &path)
{
    QStringList numbers;
    const std::optional<QVariant> read = readPropertyList(fileBytes(path));
    if (!read)
        return {QStringLiteral("unreadable")};
    for (const QVariant &entry : read->toList())
        numbers.append(entry.toMap().value(QVShipmentInvoiceNumberKey).toString());
    return numbers;
}

} // namespace

// A piece appended to a log on display lands where rebuilding the display
// from scratch puts it, for every sort and filter, equal values included.
TEST_F(MailingLogTest, AnAppendedPieceIsDisplayedAsARebuiltDisplayShowsIt)
{
    const QList<QVariantMap> entries = {
        invoice(QStringLiteral("a1"), {{QVShipmentPriceKey, QStringLiteral("2.00")}}),
        invoice(QStringLiteral("b1"), {{QVShipmentPriceKey, QStringLiteral("1.00")}}),
        invoice(QStringLiteral("a2"), {{QVShipmentPriceKey, QStringLiteral("2.00")}}),
        invoice(QStringLiteral("a3"), {{QVShipmentPriceKey, QStringLiteral("3.00")}}),
        invoice(QStringLiteral("b2"), {{QVShipmentPriceKey, QStringLiteral("2.00")}}),
    };
    const QList<QVariantMap> appended = {
        invoice(QStringLiteral("a9"), {{QVShipmentPriceKey, QStringLiteral("2.00")}}),
        invoice(QStringLiteral("b9"), {{QVShipmentPriceKey, QStringLiteral("0.50")}}),
        invoice(QStringLiteral("a8"), {{QVShipmentPriceKey, QStringLiteral("9.00")}}),
    };
    struct Display {
        QString sortKey;
        bool ascending;
        QString filter;
    };
    const QList<Display> displays = {
        {QString(), true, QString()},
        {QString(), true, QStringLiteral("a")},
        {QVShipmentPriceKey, true, QString()},
        {QVShipmentPriceKey, false, QString()},
        {QVShipmentPriceKey, true, QStringLiteral("a")},
        {QVShipmentPriceKey, false, QStringLiteral("a")},
        {QVShipmentInvoiceNumberKey, false, QStringLiteral("b")},
    };
    const auto shown = [](const QVMailingLog &log) { return displayedValues(log); };
    int file = 0;
    for (const Display &display : displays) {
        auto growing = QVMailingLog::logWithPath(QDir(m_dir.path()).filePath(QStringLiteral("g%1.plist").arg(file)));
        auto rebuilt = QVMailingLog::logWithPath(QDir(m_dir.path()).filePath(QStringLiteral("r%1.plist").arg(file++)));
        growing->setLogArray(entries);
        ASSERT_TRUE(growing->persistLog());
        growing->sortUsingShipmentKey(display.sortKey, display.ascending);
        growing->filterWithString(display.filter);
        QList<QVariantMap> all = entries;
        for (const QVariantMap &entry : appended) {
            const quint64 revision = growing->displayRevision();
            ASSERT_TRUE(growing->writeShipmentToLog(QVShipment(entry)));
            all.append(entry);
            rebuilt->setLogArray(all);
            rebuilt->sortUsingShipmentKey(display.sortKey, display.ascending);
            rebuilt->filterWithString(display.filter);
            ASSERT_TRUE(rebuilt->persistLog());
            const QString invoiceNumber = entry.value(QVShipmentInvoiceNumberKey).toString();
            const std::string trace = display.sortKey.toStdString() + (display.ascending ? " up" : " down") +
                " filter '" + display.filter.toStdString() + "' after " + invoiceNumber.toStdString();
            EXPECT_EQ(shown(*growing), shown(*rebuilt)) << trace;
            // The change is told as that one entry added where it shows.
            const std::optional<QVMailingLog::DisplayInsertion> insertion = growing->lastDisplayInsertion();
            ASSERT_TRUE(insertion) << trace;
            EXPECT_EQ(insertion->from, revision) << trace;
            EXPECT_EQ(insertion->to, growing->displayRevision()) << trace;
            EXPECT_NE(insertion->to, insertion->from) << trace;
            const qsizetype at = shown(*rebuilt).indexOf(invoiceNumber);
            EXPECT_EQ(insertion->index, at < 0 ? std::nullopt : std::optional<qsizetype>(at)) << trace;
        }
        // Any other change of the display is not an insertion.
        growing->filterWithString(QStringLiteral("a9"));
        EXPECT_FALSE(growing->lastDisplayInsertion());
        ASSERT_TRUE(growing->replaceShipmentInLogAtIndex(0, QVShipment(entries.at(1))));
        EXPECT_FALSE(growing->lastDisplayInsertion());
    }
}

// Entries that replaced the log's entries are written from the form the log
// keeps them in: the file holds what encoding the entries' maps gives, and
// the next piece is appended to those bytes. Their values keep their kinds.
TEST_F(MailingLogTest, AnAppendAfterTheEntriesWereReplacedWritesWhatEncodingTheirMapsWrites)
{
    QList<QVariantMap> entries;
    for (int i = 0; i < 40; ++i)
        entries.append(QVShipment(invoice(QStringLiteral("R-%1").arg(i),
                                          {{QVShipmentToAddressKey, address(QStringLiteral("Zo\u00eb %1").arg(i))},
                                           {QVShipmentWeightNumberKey, i % 7},
                                           {QVShipmentPrintDateKey, day(2026, 1 + i % 12, 1 + i % 28)},
                                           {QVShipmentVoidKey, i % 3 == 0},
                                           {QVShipmentDescriptionKey, QStringLiteral("\u2713 %1").arg(i)}}))
                           .plist());
    const QVariantMap next = QVShipment(invoice(QStringLiteral("R-next"), {{QVShipmentWeightNumberKey, 3}})).plist();
    // A log that has written its file before, and a new one.
    add(invoice(QStringLiteral("before")));
    auto fresh = QVMailingLog::logWithPath(QDir(m_dir.path()).filePath(QStringLiteral("fresh.plist")));
    for (QVMailingLog *log : {m_log.get(), fresh.get()}) {
        log->setLogArray(entries);
        EXPECT_EQ(log->entries(), entries);
        EXPECT_EQ(log->entries().at(1).value(QVShipmentWeightNumberKey).typeId(), QMetaType::Int);
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(next)));
        const QByteArray written = fileBytes(log->logPath());
        EXPECT_EQ(written, encodeBinaryPropertyListArray(entries + QList<QVariantMap>{next}));
        // The next piece goes after those bytes.
        const QVariantMap last = QVShipment(invoice(QStringLiteral("R-last"))).plist();
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(last)));
        EXPECT_EQ(fileBytes(log->logPath()), appendToBinaryPropertyListArray(written, {last}));
    }
}

// The file holds the log after every kind of change, the writes that only
// append one piece included.
TEST_F(MailingLogTest, TheFileHoldsTheLogAfterEveryKindOfChange)
{
    const auto check = [this](const char *what) {
        EXPECT_EQ(invoiceNumbersInFile(path()), invoiceNumbers(m_log->entries())) << what;
    };
    add(invoice(QStringLiteral("1")));
    add(invoice(QStringLiteral("2")));
    add(invoice(QStringLiteral("3")));
    check("three appended");
    ASSERT_TRUE(m_log->replaceShipmentInLogAtIndex(1, QVShipment(invoice(QStringLiteral("2b")))));
    check("one replaced");
    add(invoice(QStringLiteral("4")));
    check("appended after a replacement");
    ASSERT_TRUE(m_log->restoreFromData(*writeBinaryPropertyList(QVariantList{invoice(QStringLiteral("0"))}), true));
    check("restored in front");
    add(invoice(QStringLiteral("5")));
    check("appended after a restore");
    m_log->setLogArray(m_log->entries().mid(0, 2));
    ASSERT_TRUE(m_log->persistLog());
    check("shortened");
    add(invoice(QStringLiteral("6")));
    check("appended after shortening");
    EXPECT_EQ(invoiceNumbers(m_log->entries()),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("6")}));
}

// Another writer changes the log's file after the log read or last wrote it
// (a copy of an older version, a tool, a file system whose locks do not
// hold), saving as most writers do (a new file renamed over it). The log's
// next write keeps what it did: the entries it added are taken in, before
// the piece being appended (the log's newest entry stays its own); an entry
// it replaced or removed is not brought back. The log's entries made in
// this session (a Decimal, a date with milliseconds) are known in their
// stored form, so none of them is taken for the other writer's.
TEST_F(MailingLogTest, AWriteKeepsWhatAnotherWriterDidToTheFile)
{
    const auto piece = [](const QString &number) {
        return invoice(number,
                       {{QVShipmentPriceKey, QVariant::fromValue(Decimal::fromMils(1230))},
                        {QVShipmentPrintDateKey, QDateTime(QDate(2014, 3, 1), QTime(9, 30, 15, 123))}});
    };
    const struct {
        const char *change;
        std::function<void(QVariantList &)> other;
        // This log then appends "4", or replaces its third entry by "3b".
        bool replaceThird;
        QStringList expected;
    } cases[] = {
        {"an entry added",
         [&](QVariantList &list) { list.append(piece(QStringLiteral("other"))); },
         false,
         {"1", "2", "3", "other", "4"}},
        {"two entries added while this log replaced one",
         [&](QVariantList &list) { list << piece(QStringLiteral("other")) << piece(QStringLiteral("more")); },
         true,
         {"1", "2", "3b", "other", "more"}},
        {"an entry replaced",
         [&](QVariantList &list) { list[1] = piece(QStringLiteral("2b")); },
         false,
         {"1", "2b", "3", "4"}},
        {"an entry removed", [](QVariantList &list) { list.removeFirst(); }, false, {"2", "3", "4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        const QString file = QDir(m_dir.path()).filePath(QString::fromLatin1(c.change) + QStringLiteral(".plist"));
        auto log = QVMailingLog::logWithPath(file);
        ASSERT_TRUE(log);
        for (const char *number : {"1", "2", "3"})
            ASSERT_TRUE(log->writeShipmentToLog(QVShipment(piece(QString::fromLatin1(number)))));

        QVariantList list = readPropertyList(fileBytes(file))->toList();
        c.other(list);
        QSaveFile other(file);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(*writeBinaryPropertyList(list));
        ASSERT_TRUE(other.commit());

        if (c.replaceThird)
            ASSERT_TRUE(log->replaceShipmentInLogAtIndex(2, QVShipment(piece(QStringLiteral("3b")))));
        else
            ASSERT_TRUE(log->writeShipmentToLog(QVShipment(piece(QStringLiteral("4")))));
        EXPECT_EQ(invoiceNumbersInFile(file), c.expected);
        EXPECT_EQ(invoiceNumbers(log->entries()), c.expected);
        EXPECT_EQ(log->itemsInDisplayLog(), c.expected.size());
        // Its file changed no more: the next write only adds.
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(piece(QStringLiteral("5")))));
        EXPECT_EQ(invoiceNumbersInFile(file), c.expected + QStringList{QStringLiteral("5")});
    }
}

// A file another writer left that cannot be read (damaged, or no log) is
// not written over: the piece is not taken (its caller keeps it beside the
// log) and the file stays as it is. A file another writer removed is
// written again whole.
TEST_F(MailingLogTest, AChangedFileThatCannotBeReadIsNotWrittenOver)
{
    add(invoice(QStringLiteral("1")));
    add(invoice(QStringLiteral("2")));
    const QByteArray damaged = QByteArrayLiteral("bplist00 damaged by another writer");
    QSaveFile other(path());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(damaged);
    ASSERT_TRUE(other.commit());

    EXPECT_FALSE(m_log->writeShipmentToLog(QVShipment(invoice(QStringLiteral("3")))));
    EXPECT_EQ(fileBytes(path()), damaged);
    EXPECT_EQ(invoiceNumbers(m_log->entries()), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));

    ASSERT_TRUE(QFile::remove(path()));
    add(invoice(QStringLiteral("3")));
    EXPECT_EQ(invoiceNumbersInFile(path()),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

namespace {

// Another writer's save of the list the file holds, changed (a new file
// renamed over it, as most writers save).
void changeFileAsAnotherWriter(const QString &file, const std::function<void(QVariantList &)> &change)
{
    QVariantList list = readPropertyList(fileBytes(file))->toList();
    change(list);
    QSaveFile other(file);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(*writeBinaryPropertyList(list));
    ASSERT_TRUE(other.commit());
}

// Each entry of the file as "<invoice number>", with "+void" when voided and
// "+delivered" when delivered.
QStringList entriesInFile(const QString &path)
{
    QStringList entries;
    for (const QVariant &item : readPropertyList(fileBytes(path))->toList()) {
        const QVariantMap entry = item.toMap();
        QString text = entry.value(QVShipmentInvoiceNumberKey).toString();
        if (entry.value(QVShipmentVoidKey).toBool())
            text += QStringLiteral("+void");
        if (entry.value(QVShipmentDeliveryStatusKey).toString() == QVShipmentDeliveredStatus)
            text += QStringLiteral("+delivered");
        entries.append(text);
    }
    return entries;
}

} // namespace

// Two copies of the program append to the log at once, each through the
// log's own write (one logging pieces that have tracking numbers, one
// pieces without): each write takes its turn, so every entry of both is in
// the file once, in its writer's order.
TEST_F(MailingLogTest, TwoProcessesWritingTheLogAtOnceKeepEveryEntry)
{
    constexpr int perProcess = 100;
    const auto number = [](int writer, int i) { return QStringLiteral("%1-%2").arg(writer).arg(i); };
    ASSERT_TRUE(runProcessesAtOnce(2, [&](int writer) {
        auto log = QVMailingLog::logWithPath(path());
        for (int i = 0; i < perProcess; ++i) {
            QVariantMap entry = invoice(number(writer, i));
            if (writer == 0)
                entry.insert(QVUSPSShipmentPICKey,
                             QStringLiteral("9400100000000000%1").arg(i, 6, 10, QLatin1Char('0')));
            if (!log || !log->writeShipmentToLog(QVShipment(entry)))
                return 1;
        }
        return 0;
    }));
    const QStringList inFile = invoiceNumbersInFile(path());
    EXPECT_EQ(inFile.size(), 2 * perProcess);
    for (int writer = 0; writer < 2; ++writer) {
        QStringList expected, written;
        for (int i = 0; i < perProcess; ++i)
            expected.append(number(writer, i));
        for (const QString &one : inFile)
            if (one.startsWith(QStringLiteral("%1-").arg(writer)))
                written.append(one);
        EXPECT_EQ(written, expected) << "writer " << writer;
    }
}

// Another writer (one that takes no turn) puts its file in place right
// after the log's rename: the log knows its own file from that one, so its
// next write finds the change and keeps the other writer's entry.
TEST_F(MailingLogTest, AFileRenamedOverTheLogsOwnAtOnceIsNotTakenForItsOwn)
{
    add(invoice(QStringLiteral("1")));
    bool armed = true;
    setSyncObserverForTesting([&](const QString &, bool isFolder) {
        if (!isFolder || !armed)
            return;
        armed = false;
        changeFileAsAnotherWriter(path(), [](QVariantList &list) { list.append(invoice(QStringLiteral("other"))); });
    });
    add(invoice(QStringLiteral("2")));
    setSyncObserverForTesting(nullptr);
    EXPECT_FALSE(armed);
    add(invoice(QStringLiteral("3")));
    EXPECT_EQ(invoiceNumbersInFile(path()),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("other"), QStringLiteral("3")}));
}

// An entry is known by what names it (a tracking number, its purchase
// records, its piece number), whatever either writer changed in it: one
// changed by both is kept once, as this log changed it; one the other
// writer removed (archived) stays removed though this log changed it; one
// only the other writer changed keeps that change.
TEST_F(MailingLogTest, AnEntryIsKnownByItsNameWhateverEitherWriterChangedInIt)
{
    const QVariantMap start[] = {
        invoice(QStringLiteral("A"), {{QVUSPSShipmentPICKey, QStringLiteral("9400111899223344556677")}}),
        invoice(QStringLiteral("B"), {{QVShipmentPurchaseRecordsKey, QVariantList{QStringLiteral("record-b")}}}),
        invoice(QStringLiteral("C"), {{QVUSPSShipmentRHOAccountKey, 7000001}, {QVUSPSShipmentRHOPieceCountKey, 41}}),
        invoice(QStringLiteral("D")),
    };
    const auto delivered = [](QVariantList &list, int i) {
        QVariantMap entry = list.at(i).toMap();
        entry.insert(QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus);
        list[i] = entry;
    };
    const auto voided = [&start](int i) {
        QVariantMap entry = start[i];
        entry.insert(QVShipmentVoidKey, true);
        return QVShipment(entry);
    };
    const struct {
        const char *change;
        std::function<void(QVariantList &)> other;
        std::function<bool(QVMailingLog &)> ours;
        QStringList expected;
    } cases[] = {
        {"changed by both",
         [&](QVariantList &list) {
             for (int i : {0, 1, 2})
                 delivered(list, i);
         },
         [&](QVMailingLog &log) {
             return log.replaceShipmentInLogAtIndex(0, voided(0)) && log.replaceShipmentInLogAtIndex(1, voided(1)) &&
                 log.replaceShipmentInLogAtIndex(2, voided(2));
         },
         {"A+void", "B+void", "C+void", "D"}},
        {"removed by the other, changed here (tracking number)",
         [](QVariantList &list) { list.removeAt(0); },
         [&](QVMailingLog &log) { return log.replaceShipmentInLogAtIndex(0, voided(0)); },
         {"B", "C", "D"}},
        {"removed by the other, changed here (purchase records)",
         [](QVariantList &list) { list.removeAt(1); },
         [&](QVMailingLog &log) { return log.replaceShipmentInLogAtIndex(1, voided(1)); },
         {"A", "C", "D"}},
        {"removed by the other, changed here (piece number)",
         [](QVariantList &list) { list.removeAt(2); },
         [&](QVMailingLog &log) { return log.replaceShipmentInLogAtIndex(2, voided(2)); },
         {"A", "B", "D"}},
        {"changed by the other only",
         [&](QVariantList &list) {
             for (int i : {0, 2})
                 delivered(list, i);
         },
         [&](QVMailingLog &log) { return log.replaceShipmentInLogAtIndex(1, voided(1)); },
         {"A+delivered", "B+void", "C+delivered", "D"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        const QString file = QDir(m_dir.path()).filePath(QString::fromLatin1(c.change) + QStringLiteral(".plist"));
        auto log = QVMailingLog::logWithPath(file);
        ASSERT_TRUE(log);
        for (const QVariantMap &entry : start)
            ASSERT_TRUE(log->writeShipmentToLog(QVShipment(entry)));
        changeFileAsAnotherWriter(file, c.other);
        ASSERT_TRUE(c.ours(*log));
        EXPECT_EQ(entriesInFile(file), c.expected);
        EXPECT_EQ(log->itemsInLog(), c.expected.size());
    }
}

// The log took in another writer's entries, but the write after that failed
// (the file could not grow): its next write takes each of them in no second
// time, named or not.
TEST_F(MailingLogTest, AnEntryTakenInBeforeAFailedWriteIsNotTakenInTwice)
{
    add(invoice(QStringLiteral("1")));
    changeFileAsAnotherWriter(path(), [](QVariantList &list) {
        list << invoice(QStringLiteral("other"))
             << invoice(QStringLiteral("named"), {{QVUSPSShipmentPICKey, QStringLiteral("9400100")}});
    });
    // No file of the log's size can be written.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{16, limit.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = m_log->writeShipmentToLog(QVShipment(invoice(QStringLiteral("2"))));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(invoiceNumbers(m_log->entries()),
              (QStringList{QStringLiteral("1"), QStringLiteral("other"), QStringLiteral("named")}));

    add(invoice(QStringLiteral("3")));
    EXPECT_EQ(
        invoiceNumbersInFile(path()),
        (QStringList{QStringLiteral("1"), QStringLiteral("other"), QStringLiteral("named"), QStringLiteral("3")}));
}

// A writer that takes no turn (an older version, a user's script) and
// replaces the file after the log read it, before its rename: the log looks
// at the file again just before the rename, reads and merges it again and
// writes anew, so that every entry of both writers is kept.
TEST_F(MailingLogTest, AFileReplacedBeforeTheRenameByAWriterWithoutATurnIsMergedAgain)
{
    const struct {
        const char *when;
        QStringList others; // added by the other writer, one at each try
        bool replaceFirst;  // this log replaces its first entry by "1b" (else appends "3")
        QStringList expected;
    } cases[] = {
        {"once, while a piece is appended", {"other"}, false, {"1", "2", "other", "3"}},
        {"at two tries in a row", {"o1", "o2"}, false, {"1", "2", "o1", "o2", "3"}},
        {"while this log replaced an entry", {"other"}, true, {"1b", "2", "other"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        const QString file = QDir(m_dir.path()).filePath(QString::fromLatin1(c.when) + QStringLiteral(".plist"));
        auto log = QVMailingLog::logWithPath(file);
        ASSERT_TRUE(log);
        for (const char *number : {"1", "2"})
            ASSERT_TRUE(log->writeShipmentToLog(QVShipment(invoice(QString::fromLatin1(number)))));
        // The new file is synced, not yet renamed: the other writer saves.
        QStringList others = c.others;
        setSyncObserverForTesting([&](const QString &synced, bool isFolder) {
            if (!isFolder && synced == file && !others.isEmpty())
                changeFileAsAnotherWriter(file, [&](QVariantList &list) { list << invoice(others.takeFirst()); });
        });
        const bool written = c.replaceFirst
            ? log->replaceShipmentInLogAtIndex(0, QVShipment(invoice(QStringLiteral("1b"))))
            : log->writeShipmentToLog(QVShipment(invoice(QStringLiteral("3"))));
        setSyncObserverForTesting({});
        EXPECT_TRUE(written) << log->lastWriteError().toStdString();
        EXPECT_TRUE(others.isEmpty());
        EXPECT_EQ(invoiceNumbersInFile(file), c.expected);
        EXPECT_EQ(invoiceNumbers(log->entries()), c.expected);
        // The file is the log's own again: the next write only adds.
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(invoice(QStringLiteral("4")))));
        EXPECT_EQ(invoiceNumbersInFile(file), c.expected + QStringList{QStringLiteral("4")});
    }
}

// A log whose turn is refused (a FIFO at its lock's path, which a lock file
// opened for reading would wait on for ever) is not written: the write
// fails at once, says why, and the file and the log stay as they were (a
// paid piece's caller keeps its entry beside the log).
TEST_F(MailingLogTest, ALogWhoseTurnIsRefusedIsNotWrittenAndSaysWhy)
{
    add(invoice(QStringLiteral("1")));
    const QByteArray before = fileBytes(path());
    ASSERT_TRUE(QFile::remove(FileWriteTurn::lockPath(path())));
    ASSERT_EQ(::mkfifo(QFile::encodeName(FileWriteTurn::lockPath(path())).constData(), 0644), 0);
    EXPECT_FALSE(m_log->writeShipmentToLog(QVShipment(invoice(QStringLiteral("2")))));
    EXPECT_TRUE(m_log->lastWriteError().contains(FileWriteTurn::lockPath(path())))
        << m_log->lastWriteError().toStdString();
    EXPECT_EQ(fileBytes(path()), before);
    EXPECT_EQ(invoiceNumbers(m_log->entries()), QStringList{QStringLiteral("1")});
}

// A turn that cannot be had (its lock file cannot be made: a folder is in
// its place) does not cost the entry: the log is written and the console
// says that it was written without waiting for other writers.
TEST_F(MailingLogTest, ALogWhoseTurnCannotBeHadIsWrittenAndSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral(".lock")));
    ConsoleCapture console;
    add(invoice(QStringLiteral("1")));
    EXPECT_EQ(invoiceNumbersInFile(path()), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(console.lines().join(QLatin1Char('\n')).contains(QStringLiteral("without waiting for other writers")))
        << console.lines().join(QLatin1Char('\n')).toStdString();
}

// The log read back from its file keeps its entries encoded; a search
// decodes only the searched fields of each and must find the same entries
// as over the entries made in this session.
TEST_F(MailingLogTest, SearchFindsEveryFieldInTheLogReadFromItsFile)
{
    const QString pic = QStringLiteral("9400111899223197428490");
    QVariantMap withEmail = address(QStringLiteral("Carol King"));
    withEmail.insert(QStringLiteral("QVAddressEmailKey"), QStringLiteral("carol@example.com"));
    add(invoice(QStringLiteral("email"), {{QVShipmentToAddressKey, withEmail}}));
    add(invoice(QStringLiteral("pic"),
                {{QVShipmentToAddressKey, address(QStringLiteral("Dan Pike"))},
                 {QVUSPSShipmentPICKey, pic},
                 {QVShipmentPriceKey, QStringLiteral("12.34")},
                 {QVShipmentPrintDateKey, day(2026, 3, 4)}}));
    add(invoice(QStringLiteral("customs"), {{QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LC123456789US")}}));
    add(invoice(QStringLiteral("reply"),
                {{QVUSPSShipmentReplyPostageKey, true},
                 {QVShipmentToAddressKey, address(QStringLiteral("Eve Reply"), "Dover")},
                 {QVShipmentFromAddressKey, address(QStringLiteral("Frank Sender"))}}));
    add(invoice(QStringLiteral("store"),
                {{QVUSPSShipmentRHOWebStoreNameKey, QStringLiteral("Corner Shop")},
                 {QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey,
                  QStringList{QStringLiteral("111-22"), QStringLiteral("333-44")}},
                 {QVShipmentDescriptionKey, QStringLiteral("blue widgets")}}));
    add(invoice(QStringLiteral("xq1"),
                {{QVShipmentDescriptionKey, QStringLiteral("7zz")},
                 {QVShipmentToAddressKey, address(QStringLiteral("Zoë Ärger"))}}));
    add(QVariantMap{{QVShipmentPriceKey, QStringLiteral("9.99")}}); // no searched field at all
    const std::unique_ptr<QVMailingLog> read = QVMailingLog::logWithPath(path());
    ASSERT_TRUE(read);
    struct Case {
        QString filter;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("q17"), {}}, // no word runs from one field into the next
        {QStringLiteral("XQ1 7ZZ"), {QStringLiteral("xq1")}},
        {QStringLiteral("zoË äRG"), {QStringLiteral("xq1")}},
        {QStringLiteral("  "),
         {QStringLiteral("xq1"), QStringLiteral("store"), QStringLiteral("reply"), QStringLiteral("customs"),
          QStringLiteral("pic"), QStringLiteral("email")}},
        {QStringLiteral("CAROL@example"), {QStringLiteral("email")}},
        {QStringLiteral("king springfield"), {QStringLiteral("email")}},
        {pic.mid(10, 6), {QStringLiteral("pic")}},
        {QStringLiteral("lc1234"), {QStringLiteral("customs")}},
        {QStringLiteral("eve dover"), {QStringLiteral("reply")}},
        {QStringLiteral("frank"), {}},
        {QStringLiteral("corner 333-44 widgets"), {QStringLiteral("store")}},
        {QStringLiteral("12.34"), {}}, // the price is not searched
        {QStringLiteral("pi"), {QStringLiteral("pic")}},
        {QStringLiteral("i"),
         {QStringLiteral("xq1"), QStringLiteral("store"), QStringLiteral("reply"), QStringLiteral("pic"),
          QStringLiteral("email")}},
    };
    for (const Case &c : cases) {
        m_log->filterWithString(c.filter);
        EXPECT_EQ(displayed(), c.shown) << "made in this session: " << c.filter.toStdString();
        read->filterWithString(c.filter);
        EXPECT_EQ(displayedValues(*read), c.shown) << "read from the file: " << c.filter.toStdString();
        EXPECT_EQ(read->filteredIndexesUsingString(c.filter).size(), c.shown.size()) << c.filter.toStdString();
    }

    // An entry replaced after a search is searched as it is now.
    read->filterWithString(QStringLiteral("carol"));
    ASSERT_EQ(read->itemsInDisplayLog(), 1);
    ASSERT_TRUE(read->replaceShipmentInLogAtIndex(
        0, QVShipment(invoice(QStringLiteral("email"), {{QVShipmentToAddressKey, address(QStringLiteral("Zed"))}}))));
    read->filterWithString(QStringLiteral("carol"));
    EXPECT_EQ(read->itemsInDisplayLog(), 0);
    read->filterWithString(QStringLiteral("zed"));
    EXPECT_EQ(read->itemsInDisplayLog(), 1);
}

// Typing on in the search field narrows what is shown; whatever the steps
// (typing, deleting, other words, another case, a piece logged or the
// sort changed meanwhile), the display is the one a fresh search over the
// same log gives.
TEST_F(MailingLogTest, EachSearchStepShowsWhatAFreshSearchShows)
{
    const QStringList cities{QStringLiteral("Dover"), QStringLiteral("Denver"), QStringLiteral("Springfield")};
    for (int i = 0; i < 60; ++i)
        add(invoice(QStringLiteral("n%1").arg(i),
                    {{QVShipmentToAddressKey, address(QStringLiteral("Pat %1").arg(i * 7), cities.at(i % 3))},
                     {QVShipmentPriceKey, QStringLiteral("%1.00").arg(i % 11)},
                     {QVShipmentDescriptionKey, i % 4 ? QStringLiteral("blue") : QStringLiteral("red ball")}}));
    struct Step {
        QString filter;
        QString sortKey = {}; // empty: log order
        bool logAPiece = false;
    };
    const QList<QList<Step>> walks = {
        {{QStringLiteral("p")},
         {QStringLiteral("pa")},
         {QStringLiteral("pat")},
         {QStringLiteral("pat ")},
         {QStringLiteral("pat 1")},
         {QStringLiteral("pat 14")},
         {QStringLiteral("pat 1")},
         {QStringLiteral("pat")}},
        {{QStringLiteral("d")},
         {QStringLiteral("de")},
         {QStringLiteral("den")},
         {QStringLiteral("DEN")},
         {QStringLiteral("denv")},
         {QStringLiteral("dove")}},
        {{QStringLiteral("red")},
         {QStringLiteral("red b")},
         {QStringLiteral("b red")},
         {QStringLiteral("ball red")},
         {QStringLiteral("ball re")},
         {QStringLiteral("all")}},
        {{QStringLiteral("pat"), QVShipmentPriceKey},
         {QStringLiteral("pat 2"), QVShipmentPriceKey},
         {QStringLiteral("pat 2"), QVShipmentPriceKey, true},
         {QStringLiteral("pat 28"), QVShipmentPriceKey},
         {QStringLiteral("pat 28 denver"), QString()},
         {QStringLiteral("pat 2"), QString(), true},
         {QStringLiteral("pat 21"), QString()}},
    };
    int logged = 0;
    for (const QList<Step> &walk : walks) {
        m_log->filterWithString(QString());
        for (const Step &step : walk) {
            if (step.logAPiece)
                add(invoice(QStringLiteral("new%1").arg(logged++),
                            {{QVShipmentToAddressKey, address(QStringLiteral("Pat 2%1").arg(logged), "Dover")},
                             {QVShipmentPriceKey, QStringLiteral("4.00")}}));
            if (m_log->currentSortKey() != step.sortKey)
                m_log->sortUsingShipmentKey(step.sortKey, true);
            m_log->filterWithString(step.filter);
            const std::unique_ptr<QVMailingLog> fresh = QVMailingLog::logWithPath(path());
            ASSERT_TRUE(fresh);
            fresh->sortUsingShipmentKey(step.sortKey, true);
            fresh->filterWithString(step.filter);
            const QStringList expected = displayedValues(*fresh);
            EXPECT_EQ(displayed(), expected) << step.filter.toStdString();
            EXPECT_FALSE(expected.isEmpty() && step.filter.startsWith(QStringLiteral("pat"))) << "walk shows nothing";
        }
    }

    // Entries set without a new display: the next step looks at them all.
    m_log->filterWithString(QStringLiteral("pat"));
    m_log->setLogArray({invoice(QStringLiteral("only"), {{QVShipmentToAddressKey, address(QStringLiteral("Pat 5"))}}),
                        invoice(QStringLiteral("other"), {{QVShipmentToAddressKey, address(QStringLiteral("Sam"))}})});
    m_log->filterWithString(QStringLiteral("pat 5"));
    EXPECT_EQ(displayed(), QStringList{QStringLiteral("only")});
}

// Sorting by any column of the window, of a log read from its file and after
// a piece was appended to the sorted display: the order a stable sort of the
// whole entries by compareShipments gives, whichever fields the column's
// value is taken from (rate class and transaction type, void flag and
// status, address, weight with its class and size, amounts).
TEST_F(MailingLogTest, EveryColumnSortsAsTheWholeEntriesCompare)
{
    const auto entry = [](int number, const QVariantMap &fields) {
        QVariantMap made = invoice(QStringLiteral("N%1").arg(number), fields);
        made.insert(QVShipmentToAddressKey,
                    address(QStringLiteral("Pat %1").arg((number * 7) % 5),
                            number % 2 ? QStringLiteral("Dover") : QStringLiteral("Albany")));
        made.insert(QVShipmentPrintDateKey, day(2026, 1 + number % 3, 1 + number % 5, 9 + number % 4));
        return made;
    };
    const QString stamp = QVUSPSShipmentRHOStampTransaction, purchase = QVUSPSShipmentRHOPurchaseTransaction;
    const QList<QVariantMap> entries = {
        entry(0,
              {{QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSPriorityMail")},
               {QVShipmentPriceKey, QStringLiteral("9.50")},
               {QVShipmentWeightNumberKey, 4},
               {QVShipmentWeightUnitKey, QStringLiteral("oz")},
               {QVUSPSShipmentSizeKey, QStringLiteral("QVUSPSLetterSize")},
               {QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus}}),
        entry(1,
              {{QVUSPSShipmentRHOTransactionTypeKey, purchase},
               {QVUSPSShipmentRHOBalanceKey, QStringLiteral("$1,000.00")}}),
        entry(2,
              {{QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSFirstClassMail")},
               {QVShipmentPriceKey, QStringLiteral("10.00")},
               {QVShipmentWeightNumberKey, 4},
               {QVShipmentWeightUnitKey, QStringLiteral("oz")},
               {QVUSPSShipmentSizeKey, QStringLiteral("QVUSPSLetterSize")},
               {QVShipmentVoidKey, true},
               {QVShipmentDeliveryStatusKey, QVShipmentUndeliveredStatus}}),
        entry(3,
              {{QVUSPSShipmentRHOTransactionTypeKey, stamp},
               {QVShipmentPriceKey, QStringLiteral("0.68")},
               {QVUSPSShipmentRHOBalanceKey, QStringLiteral("$999.00")}}),
        entry(4,
              {{QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSFirstClassMail")},
               {QVShipmentWeightNumberKey, 16},
               {QVShipmentWeightUnitKey, QStringLiteral("oz")},
               {QVShipmentDeliveryStatusKey, QVShipmentDeliveryExceptionStatus}}),
        entry(5,
              {{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOCorrectionTransaction},
               {QVShipmentPriceKey, QStringLiteral("2")}}),
    };
    const QVariantMap appended = entry(6,
                                       {{QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSPriorityMail")},
                                        {QVShipmentPriceKey, QStringLiteral("9.5")},
                                        {QVShipmentWeightNumberKey, 2},
                                        {QVShipmentWeightUnitKey, QStringLiteral("lb")},
                                        {QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus}});
    const QStringList keys = {QVShipmentDeliveryStatusKey, QVShipmentPrintDateKey,    QVShipmentToAddressKey,
                              QVUSPSShipmentRateClassKey,  QVShipmentPriceKey,        QVShipmentWeightNumberKey,
                              QVUSPSShipmentRHOBalanceKey, QVShipmentInvoiceNumberKey};
    // The order of the whole entries, oldest first among equals.
    const auto expected = [](QList<QVariantMap> all, const QString &key) {
        std::stable_sort(all.begin(), all.end(),
                         [&](const QVariantMap &a, const QVariantMap &b) { return compareShipments(a, b, key) < 0; });
        QStringList numbers;
        for (const QVariantMap &one : all)
            numbers.append(one.value(QVShipmentInvoiceNumberKey).toString());
        return numbers;
    };
    m_log->setLogArray(entries);
    ASSERT_TRUE(m_log->persistLog());
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        auto log = QVMailingLog::logWithPath(path());
        ASSERT_TRUE(log);
        log->sortUsingShipmentKey(key, true);
        EXPECT_EQ(displayedValues(*log), expected(entries, key));
        ASSERT_TRUE(log->writeShipmentToLog(QVShipment(appended)));
        EXPECT_EQ(displayedValues(*log), expected(entries + QList<QVariantMap>{appended}, key));
        // The file as it was, for the next column.
        log->setLogArray(entries);
        ASSERT_TRUE(log->persistLog());
    }
}

// A support folder moved or replaced under the running copy, before the
// write or between the look at the folder and the rename of the new file
// (while the file is written): the paid entry, the entry kept beside the
// log and the log itself are written in the folder locked, wherever it
// went, never in what stands at the path now; the loss is told once, with
// where the entry is.
TEST_F(MailingLogTest, AnEntryLandsInTheFolderLockedWhereverItWent)
{
    const QString folder = m_dir.path();
    const QString moved = folder + QStringLiteral(".moved");
    const struct {
        const char *name;
        bool restoredCopy; // else a new, empty folder at the path
        bool duringTheWrite;
    } cases[] = {
        {"moved and a new folder made at the path, before the write", false, false},
        {"moved and a new folder made at the path, during the write", false, true},
        {"a restored copy renamed over it, before the write", true, false},
        {"a restored copy renamed over it, during the write", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetDataFolderForTesting();
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        m_log = QVMailingLog::logWithPath(path());
        ASSERT_TRUE(m_log);
        add(invoice(QStringLiteral("held-1")));
        add(invoice(QStringLiteral("held-2")));
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        recordClaimedDataFolder(fd, folder);
        int told = 0;
        setDataFolderLostHandler([&told](const QString &) { ++told; });

        QMap<QString, QByteArray> atThePath;
        const auto replace = [&] {
            if (c.restoredCopy) {
                const QString restore = folder + QStringLiteral(".restore");
                ASSERT_TRUE(QDir().mkdir(restore));
                for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                    ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), QDir(restore).filePath(name)));
                ASSERT_TRUE(QDir().rename(folder, moved));
                ASSERT_TRUE(QDir().rename(restore, folder));
            } else {
                ASSERT_TRUE(QDir().rename(folder, moved));
                ASSERT_TRUE(QDir().mkdir(folder)); // another copy's
            }
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                QFile file(QDir(folder).filePath(name));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                atThePath.insert(name, file.readAll());
            }
        };
        // Whether the folder went during the write (outlives the observer,
        // which is removed after the write).
        bool done = false;
        if (c.duringTheWrite) {
            // The first file synced is the new log, not yet renamed over the
            // old one: the folder goes after the look at it.
            setSyncObserverForTesting([&](const QString &, bool isFolder) {
                if (!isFolder && !std::exchange(done, true))
                    replace();
            });
        } else {
            replace();
        }
        EXPECT_TRUE(m_log->writeShipmentToLog(QVShipment(invoice(QStringLiteral("after")))));
        setSyncObserverForTesting(nullptr);
        EXPECT_TRUE(m_log->keepShipmentForLog(QVShipment(invoice(QStringLiteral("kept")))));
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(dataFolderLost());
        EXPECT_TRUE(dataFolderLostText().contains(QDir::toNativeSeparators(moved)))
            << dataFolderLostText().toStdString();

        // In the folder locked, now at its new path.
        const auto kept = QVMailingLog::logWithPath(QDir(moved).filePath(QVMailingLogFileName));
        ASSERT_TRUE(kept);
        EXPECT_EQ(displayedValues(*kept, QVShipmentInvoiceNumberKey),
                  (QStringList{QStringLiteral("held-1"), QStringLiteral("held-2"), QStringLiteral("after")}));
        EXPECT_TRUE(QFileInfo::exists(QDir(moved).filePath(QVMailingLogPendingFileName)));
        // Nothing in what stands at the path.
        QMap<QString, QByteArray> now;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(QDir(folder).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            now.insert(name, file.readAll());
        }
        EXPECT_EQ(now, atThePath);

        m_log.reset();
        resetDataFolderForTesting();
        ::close(fd);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir().rename(moved, folder));
    }
}
