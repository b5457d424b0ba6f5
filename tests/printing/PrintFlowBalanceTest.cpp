// QVPrintFlow's balance check when the balance kept is short: the postage
// server is asked once for the account's status before the piece is refused
// (a refund credited or postage bought since the last status leaves the kept
// balance behind the account's).
#include "LabelTestSupport.h"
#include "PrintFlowFakes.h"
#include "PrintingTestSupport.h"
#include "RecordingAutomation.h"
#include "WatchedMailingLog.h"
#include "printing/flow/QVPrintFlow.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class PrintFlowBalanceTest : public PrintFlowFakesTest
{
protected:
    void SetUp() override
    {
        PrintFlowFakesTest::SetUp();
        pdfPath = dir.filePath(QStringLiteral("label.pdf"));
        flow.setPendingPrintInfoPropertiesForPDF(saveExtras(pdfPath));
    }
    QTemporaryDir dir;
    QString pdfPath;
    QVPrintFlow flow;
};

TEST_F(PrintFlowBalanceTest, AShortBalanceIsAskedOfTheServerOnceBeforeTheRefusal)
{
    // The piece costs $7.95; the kept balance is a cent short.
    struct Case {
        const char *name;
        std::optional<Decimal> afterRefresh; // the server's balance; none: no reply
        bool automation;
        bool printed;
        int alerts;
        QString reason;
    };
    const QList<Case> cases{
        {"the server's balance covers it", Decimal(1000, -2), false, true, 0, QString()},
        {"the server's balance covers it, in automation", Decimal(795, -2), true, true, 0, QString()},
        {"still short", Decimal(794, -2), false, false, 1, QString()},
        {"still short, in automation", Decimal(100, -2), true, false, 0, QStringLiteral("Error - Insufficient funds")},
        {"no reply", std::nullopt, false, false, 1, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clients->requests.clear();
        clients->balance = Decimal(794, -2);
        clients->balanceAfterRefresh = c.afterRefresh;
        host->automation = c.automation;
        automation->reason.clear();
        dialogs->alerts.clear();
        dialogs->answers = {0};
        log->log.records.clear();
        flow.setLastShipmentErrored(false);
        QFile::remove(pdfPath);
        EXPECT_EQ(flow.printLabelAsATest(false), c.printed);
        EXPECT_EQ(clients->requests.count(QStringLiteral("status")), 1);
        EXPECT_EQ(dialogs->alerts.size(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Insufficient funds"));
        }
        EXPECT_EQ(automation->reason, c.reason);
        EXPECT_EQ(clients->requests.contains(QStringLiteral("indicium")), c.printed);
        EXPECT_EQ(log->log.records.size(), c.printed ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(pdfPath), c.printed);
    }
}

TEST_F(PrintFlowBalanceTest, ABalanceThatCoversThePieceAsksNothing)
{
    clients->requests.clear();
    clients->balance = Decimal(795, -2);
    EXPECT_TRUE(flow.printLabelAsATest(false));
    EXPECT_FALSE(clients->requests.contains(QStringLiteral("status")));
}

} // namespace
