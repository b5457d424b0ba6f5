// The real objects behind the main-window controller's interfaces to the
// parts beside the window: the stamp window's calls, the desktop clipboard,
// the service-commitments page and the recipient notice through the URL
// opener, and the scale set-up with no scale configured.
#include "app/mainwindow/MasterControllerPeersWiring.h"
#include "devices/setup/QVScaleSetupController.h"
#include "model/MailingLogServices.h"
#include "model/StringAdditions.h"

#include "MasterControllerFixture.h"
#include "RecordingUrlOpener.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace master_test;
using namespace tolvane::test;

namespace {

// A mailing log whose newest piece is the test's (nothing else is asked).
class OnePieceLog final : public QVMailingLogServices
{
public:
    // Null means an empty log: itemsInLog answers 0 and the controller has no newest piece to use.
    std::shared_ptr<QVShipment> last;
    quint32 itemsInLog() override { return last ? 1 : 0; }
    std::shared_ptr<QVShipment> lastShipment() override { return last; }
    // Every index answers the same piece, so any lookup lands on the test's shipment.
    std::shared_ptr<QVShipment> shipmentAtIndex(quint32) override { return last; }
    std::optional<quint32> indexForPIC(const QString &) override { return std::nullopt; }
    std::optional<quint32> sortedIndexForPIC(const QString &) override { return std::nullopt; }
    std::optional<QString> trackShipmentAtIndex(quint32) override { return std::nullopt; }
    bool appendShipmentToLog(const QVShipment &) override { return false; }
    void setVoidStatus(int, const QVShipment &) override {}
};

class PeersWiringTest : public MasterControllerTest
{
protected:
    void SetUp() override
    {
        MasterControllerTest::SetUp();
        // Resets the shared scale set-up controller before start(), so state left by an earlier
        // test does not carry into this one.
        QVScaleSetupController::resetSharedController();
        // The log is installed before start(), so the controller finds it from the beginning; the
        // test changes the piece through this same shared pointer later.
        setMailingLog(log);
        configure = [this](MasterControllerEnvironment &env) {
            // Runs during start(): the scale set-up hook and the address-book import hook only
            // count their calls, which the tests then read back; the third member stays empty.
            installMasterControllerPeers(env, {[this] { ++scaleSetups; }, [this] { ++imports; }, {}});
        };
        start();
    }
    void TearDown() override
    {
        // Detaches the log before the base teardown, so nothing reaches this fixture's log
        // afterwards.
        setMailingLog(nullptr);
        MasterControllerTest::TearDown();
    }
    std::shared_ptr<OnePieceLog> log = std::make_shared<OnePieceLog>();
    UrlOpenerScope opener;
    int scaleSetups = 0;
    int imports = 0;
};

TEST_F(PeersWiringTest, TheStampWindowsCallsAnswerZeroUntilGiven)
{
    // With no calls given, the window's actions do nothing and its queries answer 0.
    const std::shared_ptr<MasterStampWindow> none = makeMasterStampWindow({});
    none->rateUp();
    EXPECT_EQ(none->currentMode(), 0);
    EXPECT_EQ(none->selectedCellCount(), 0);

    QStringList calls;
    MasterStampWindowCalls given;
    given.rateUp = [&] { calls.append(QStringLiteral("up")); };
    given.sheetCountDown = [&] { calls.append(QStringLiteral("sheets down")); };
    given.currentMode = [] { return 2; };
    const std::shared_ptr<MasterStampWindow> window = makeMasterStampWindow(given);
    window->rateUp();
    window->sheetCountDown();
    // rateDown was never given, so it records nothing: the expected list holds only the two calls
    // that were set.
    window->rateDown();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("up"), QStringLiteral("sheets down")}));
    EXPECT_EQ(window->currentMode(), 2);
}

TEST_F(PeersWiringTest, TheLabelNumberGoesToTheDesktopClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // With no PIC code set, the copy leaves the clipboard's "before" text in place.
    controller->copyConfirmationNumber();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "no number, nothing copied";
    const QString number = QStringLiteral("9400111899223100000000");
    controller->setCurrentPICCode(number);
    controller->copyConfirmationNumber();
    // The clipboard gets the number as uspsLogPIC formats it, not the raw digits.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), uspsLogPIC(number));
}

TEST_F(PeersWiringTest, PagesAndNoticesGoThroughTheURLOpener)
{
    controller->launchUSPSExpressMailCommitmentsSite();
    // The recording opener keeps each URL instead of opening it, so the count and order of pages
    // can be checked.
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0].path(), QStringLiteral("/servicecommitments.aspx"));

    // An empty log sends no notice; its newest piece sends one to its
    // recipient.
    controller->prepareEmailNotification();
    // The log is still empty (last is null), so no mailto URL is recorded.
    EXPECT_EQ(opener->opened.size(), 1);
    // From here on, itemsInLog answers 1 and lastShipment returns this piece.
    log->last = std::make_shared<QVShipment>();
    QVAddress to;
    to.setName(QStringLiteral("Ada Lovelace"));
    to.setEmail(QStringLiteral("ada@example.com"));
    log->last->setObject(to.plist(), QVShipmentToAddressKey, false);
    controller->prepareEmailNotification();
    ASSERT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(opener->opened[1].scheme(), QStringLiteral("mailto"));
    // The notice goes to the recipient's email taken from the piece's to-address, with the query
    // part following.
    EXPECT_TRUE(opener->opened[1].toString().startsWith(QStringLiteral("mailto:ada@example.com?")));

    controller->addressBookImport();
    // The import goes only to the hook given at installation and opens no URL.
    EXPECT_EQ(imports, 1);
}

TEST_F(PeersWiringTest, WithoutAConfiguredScaleWeighingOpensTheSetUp)
{
    typeWeight(QStringLiteral("2"));
    const QString before = stored(QVShipmentWeightNumberKey);
    // With no scale configured, weighing calls the set-up hook instead of reading a weight.
    controller->weigh();
    // Lets queued work finish before the checks, so a late call would still be counted.
    settle();
    EXPECT_EQ(scaleSetups, 1);
    // The typed weight stays stored as it was.
    EXPECT_EQ(stored(QVShipmentWeightNumberKey), before);
}

} // namespace
