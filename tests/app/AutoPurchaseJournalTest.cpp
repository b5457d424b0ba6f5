// The automatic purchase against the stand-in vendor (tools/standins), which
// can lose its reply after it charged (StandInFaults.h): a purchase whose
// reply is lost is settled from the status asked at once, logged once with
// the amount the vendor added (to the mil) and dated by the host's clock,
// and told in the window (silently in automation mode); a plain purchase is
// logged once; nothing is ever bought twice, and later refreshes log
// nothing more.
#include "app/account/QVAccountStatus.h"

#include "model/QVShipment.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"
#include "services/QVRHOResponse.h"
#include "services/QVShipmentRHOExtras.h"

#include "../tools/StandInFixture.h"
#include "FakeMailingLog.h"
#include "RecordingDialogs.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

class Host : public QVAccountStatusHost
{
public:
    bool automation = false;
    // A clock of its own, far from the computer's: the log entry's date
    // shows whose clock dated it.
    QDateTime clock = QDateTime(QDate(2015, 3, 9), QTime(9, 30));

    void showProgress(const QString &) override {}
    void hideProgress() override {}
    bool isAutomation() override { return automation; }
    void refreshAccountInformation() override {}
    void launchAccountOnTolvaneDotCom() override {}
    QDateTime now() override { return clock; }
};

class AutoPurchaseJournalTest : public StandInFixture
{
protected:
    static constexpr qint64 kLowBalance = 4000;  // $4.00, below the threshold
    static constexpr qint64 kAmountMils = 25500; // "25.50"

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StandInFixture::SetUp());
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        log->records.clear();
        setMailingLog(log);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setBool(true, QVAutoPurchaseKey);
        defaults.setString(QStringLiteral("10.00"), QVAutoPurchaseThresholdKey);
        defaults.setString(QStringLiteral("25.50"), QVAutoPurchaseAmountKey);
        servers.vendor().addAccount(StandInServers::demoAccountNumber().toLatin1(),
                                    StandInServers::demoPassPhrase().toLatin1(), kLowBalance);
    }
    void TearDown() override
    {
        EXPECT_TRUE(postage->waitForReceipts(10000));
        setAutomationMode(false);
        setMailingLog(nullptr);
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        StandInFixture::TearDown();
    }

    int control(const QString &pathAndQuery)
    {
        HttpRequest request;
        request.url = QUrl(servers.frontBaseUrl() + pathAndQuery);
        request.method = "POST";
        request.timeoutMilliseconds = 10000;
        const std::optional<HttpResponse> reply = sendHttpRequest(request);
        return reply ? reply->statusCode : -1;
    }

    // A refresh after the first (which sends nothing), as a timer or the
    // menu asks for it.
    void refresh()
    {
        status.refreshTolvaneStatus(QVRefreshSender::Other);
        status.refreshTolvaneStatus(QVRefreshSender::Other);
    }

    // The purchases in the log, in mils.
    QList<qint64> loggedPurchases() const
    {
        QList<qint64> mils;
        for (const QVariantMap &record : log->records) {
            if (record.value(QVUSPSShipmentRHOTransactionTypeKey).toString() != QVUSPSShipmentRHOPurchaseTransaction)
                continue;
            const std::optional<Decimal> price = Decimal::parse(record.value(QVShipmentPriceKey).toString());
            mils << (price ? price->toMils().value_or(-1) : -1);
        }
        return mils;
    }

    std::shared_ptr<FakeMailingLog> log = std::make_shared<FakeMailingLog>();
    DialogsScope dialogs;
    Host host;
    QVAccountStatus status{rhoPostageAccount(), host};
};

// For each way of losing the reply after the charge, in the window and in
// automation mode: the vendor charged once; the settlement tells it as one
// that may have been charged (the control register's growth proves nothing
// of whose purchase it was) and logs nothing; no intent is left; the
// window told the settlement once (automation mode tells nobody);
// refreshing again buys and logs nothing more.
TEST_F(AutoPurchaseJournalTest, AReplyLostAfterTheChargeIsSettledOnceAndNeverBoughtAgain)
{
    struct Case {
        const char *fault;
        bool automation;
    };
    const Case cases[] = {{"drop", false}, {"empty", false}, {"short", false},
                          {"500", false},  {"drop", true},   {"500", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.automation ? " in automation mode" : " in the window"));
        TearDown();
        SetUp();
        dialogs->alerts.clear();
        host.automation = c.automation;
        setAutomationMode(c.automation);
        const StandInVendor::Account before = demo();
        ASSERT_EQ(
            control(QStringLiteral("/standins/control/fault?service=postage&fault=lost-") + QLatin1String(c.fault)),
            200);
        QVAccountStatus fresh(rhoPostageAccount(), host);
        fresh.refreshTolvaneStatus(QVRefreshSender::Other);
        fresh.refreshTolvaneStatus(QVRefreshSender::Other);

        const qint64 charged = demo().controlRegister() - before.controlRegister();
        EXPECT_EQ(charged, kAmountMils) << "bought once";
        // The control register's growth may be another client's purchase or
        // a refund: never logged as this computer's purchase.
        EXPECT_TRUE(log->records.isEmpty());
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
        const QStringList notes = takePurchaseSettlementNotes();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains(QStringLiteral("$25.50"))) << qPrintable(notes.first());
        EXPECT_TRUE(notes.first().contains(QStringLiteral("may have been charged"))) << qPrintable(notes.first());
        if (c.automation) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1) << "the settlement is told once";
            EXPECT_EQ(
                dialogs->alerts.first().messageText,
                QStringLiteral(
                    "Whether a purchase was charged is not known: check the transaction log before buying it again."));
            EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(QStringLiteral("may have been charged")));
        }

        // The balance is above the threshold now: later refreshes buy and
        // log nothing.
        fresh.refreshTolvaneStatus(QVRefreshSender::Other);
        fresh.refreshTolvaneStatus(QVRefreshSender::Other);
        EXPECT_EQ(demo().controlRegister() - before.controlRegister(), kAmountMils);
        EXPECT_TRUE(log->records.isEmpty());
    }
}

// A reply lost on a purchase that still leaves the balance at or below the
// threshold: the status asked at once settles it (told, not logged), and
// the next refresh buys again only because the balance is still low; the
// purchase whose reply came is logged once.
TEST_F(AutoPurchaseJournalTest, PurchasesWhileTheBalanceStaysLowAreEachLoggedOnce)
{
    UserDefaults::standardUserDefaults().setString(QStringLiteral("50.00"), QVAutoPurchaseThresholdKey);
    const StandInVendor::Account before = demo();
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=postage&fault=lost-empty")), 200);
    refresh(); // 4.00 + 25.50, the reply lost
    EXPECT_EQ(demo().controlRegister() - before.controlRegister(), kAmountMils);
    status.refreshTolvaneStatus(QVRefreshSender::Other); // 29.50: bought again
    status.refreshTolvaneStatus(QVRefreshSender::Other); // 55.00: nothing
    EXPECT_EQ(demo().controlRegister() - before.controlRegister(), 2 * kAmountMils);
    // Only the purchase whose reply came is logged: the lost one was told
    // as one that may have been charged.
    EXPECT_EQ(loggedPurchases(), QList<qint64>({kAmountMils}));
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
}

// A plain automatic purchase: bought once, logged once with the vendor's
// amount and balance, no intent left, nothing told.
TEST_F(AutoPurchaseJournalTest, APlainPurchaseIsLoggedOnce)
{
    const StandInVendor::Account before = demo();
    refresh();
    const StandInVendor::Account after = demo();
    EXPECT_EQ(after.controlRegister() - before.controlRegister(), kAmountMils);
    EXPECT_EQ(loggedPurchases(), QList<qint64>({kAmountMils}));
    ASSERT_EQ(log->records.size(), 1);
    EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOBalanceKey).toString(),
              QVRHOResponse::balanceStringWithDecimalNumber(Decimal::fromMils(kLowBalance + kAmountMils), true));
    EXPECT_EQ(log->records.first().value(QVShipmentShipDateKey).toDateTime(), host.clock);
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    refresh();
    EXPECT_EQ(demo().controlRegister(), after.controlRegister());
    EXPECT_EQ(log->records.size(), 1);
}

} // namespace
