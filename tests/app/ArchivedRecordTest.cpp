// A purchase record that outlived its entry's log write (the program killed
// between the two), whose entry is archived before the next account status:
// the archive ends the records its entries name, so the settlement of the
// next status logs nothing again; when the journal cannot end them, the
// archive removes nothing. Over the registered mailing log and the stand-in
// vendor.
#include "mailinglog/MailingLogRegistration.h"
#include "mailinglog/QVMailingLog.h"
#include "model/MailingLogServices.h"
#include "model/QVShipment.h"
#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"
#include "services/QVShipmentRHOExtras.h"

#include "../tools/StandInFixture.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

class ArchivedRecordTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StandInFixture::SetUp());
        QVMailingLog::resetSharedMailingLog();
        QFile::remove(logPath());
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        registerMailingLog();
    }
    void TearDown() override
    {
        setMailingLog(nullptr);
        QVMailingLog::resetSharedMailingLog();
        QFile::remove(logPath());
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        StandInFixture::TearDown();
    }

    static QString logPath() { return QDir(supportDir()).filePath(QVMailingLogFileName); }

    // A piece charged on the day, whose record holds its whole entry, and
    // that entry in the log: written as the program was killed between the
    // entry's write and the record's end left them.
    static QVariantMap loggedWithItsRecordLeft(const QDateTime &printed)
    {
        PurchaseIntent intent;
        intent.kind = PurchaseIntentIndicium;
        intent.amountMils = 7950;
        intent.charged = true;
        intent.created = printed;
        intent.piece = {{QVShipmentPriceKey, QStringLiteral("7.95")},
                        {QVShipmentPrintDateKey, printed},
                        {QVShipmentShipDateKey, printed},
                        {QVUSPSShipmentPICKey, QStringLiteral("9405511899223197428490")},
                        {QVUSPSShipmentRHOPieceCountKey, qint64(1)}};
        EXPECT_TRUE(PurchaseJournal::recordForTesting(intent));
        intent.piece.insert(QVShipmentPurchaseRecordsKey, QVariantList{intent.id});
        EXPECT_TRUE(PurchaseJournal::update(intent));
        // The log's own write, which ends no record.
        EXPECT_TRUE(QVMailingLog::sharedMailingLog()->writeShipmentToLog(QVShipment(intent.piece)));
        return intent.piece;
    }

    DialogsScope dialogs;
};

} // namespace

TEST_F(ArchivedRecordTest, AnArchivedEntryIsNotLoggedAgainByTheNextSettlement)
{
    const QDateTime printed(QDate(2026, 1, 5), QTime(9, 30));
    loggedWithItsRecordLeft(printed);
    QVMailingLog *log = QVMailingLog::sharedMailingLog();
    ASSERT_EQ(log->itemsInLog(), 1);
    ASSERT_EQ(PurchaseJournal::intents()->size(), 1);

    const std::optional<QByteArray> archive = log->dataValueWithBeginDate(printed, printed, true);
    ASSERT_TRUE(archive);
    EXPECT_EQ(log->itemsInLog(), 0);
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty()) << "the archive ends the record its entry names";

    // The next status settles nothing: the piece is in the archive, once.
    const auto status = postage->status();
    ASSERT_TRUE(status && status->returnCode() == 1);
    EXPECT_EQ(log->itemsInLog(), 0);
    EXPECT_EQ(QVMailingLog::logWithPath(logPath())->itemsInLog(), 0);
    EXPECT_TRUE(takePurchaseSettlementNotes().isEmpty());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

TEST_F(ArchivedRecordTest, AnArchiveWhoseRecordsCannotEndRemovesNothing)
{
    const QDateTime printed(QDate(2026, 1, 5), QTime(9, 30));
    const QVariantMap entry = loggedWithItsRecordLeft(printed);
    QFile journal(PurchaseJournal::path());
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
    journal.write("damaged");
    journal.close();
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QVMailingLog *log = QVMailingLog::sharedMailingLog();
    QString error;
    EXPECT_EQ(log->dataValueWithBeginDate(printed, printed, true, &error), std::nullopt);
    EXPECT_TRUE(error.contains(QStringLiteral("purchase journal"))) << error.toStdString();
    ASSERT_EQ(log->itemsInLog(), 1);
    EXPECT_EQ(log->shipmentAtIndex(0)->objectForKey(QVUSPSShipmentPICKey), entry.value(QVUSPSShipmentPICKey));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}
