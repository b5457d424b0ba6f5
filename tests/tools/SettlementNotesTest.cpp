// The settlement's notes as the user gets them, against the stand-in vendor:
// an alert that cannot be shown (the program is stopping, no dialogs) is kept
// beside the mailing log and shown once by the next settlement that reaches
// the user, a kept file that cannot be read is told and moved aside; a
// purchase that may have been charged is told under a warning that says its
// outcome is not known; a record told as not settled yet is ended from its
// note only when the user confirms.
#include "platform/Dialogs.h"
#include "platform/ProgramExit.h"
#include "services/ChargeGate.h"
#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/QVRHOResponse.h"
#include "services/QVShipmentRHOExtras.h"
#include "model/QVShipment.h"

#include "../services/LabelServerTestSupport.h"
#include "ConsoleCapture.h"
#include "FakeMailingLog.h"
#include "RecordingDialogs.h"
#include "StandInFixture.h"
#include "TestFiles.h"
#include "ThroughChargeGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

class SettlementNotesTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StandInFixture::SetUp());
        removeFiles();
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        setMailingLog(log);
    }
    void TearDown() override
    {
        resetProgramExitForTesting();
        setMailingLog(nullptr);
        removeFiles();
        PurchaseJournal::resetForTesting();
        StandInFixture::TearDown();
    }

    void removeFiles()
    {
        QFile::remove(PurchaseJournal::path());
        QFile::remove(notesPath());
        QFile::remove(notesPath() + QStringLiteral(".damaged"));
    }

    static QString notesPath()
    {
        return QFileInfo(PurchaseJournal::path()).dir().filePath(UntoldSettlementNotesFileName);
    }

    // A postage purchase an earlier run left with its reply lost, after
    // which the account's control register grew by its amount (the vendor
    // sold that much since): the next status tells that it may have been
    // charged.
    void leavePurchaseThatMayHaveBeenCharged(qint64 mils)
    {
        const auto status = postage->status();
        ASSERT_TRUE(status && status->returnCode() == 1);
        takePurchaseSettlementNotes();
        PurchaseIntent intent;
        intent.kind = PurchaseIntentPurchase;
        intent.amountMils = mils;
        intent.serialNumber = status->serialNumber();
        intent.ascendingRegister = status->ascendingRegister();
        intent.controlRegister = status->controlRegister();
        intent.descendingRegister = status->descendingRegister();
        intent.pieceCount = status->piececount();
        intent.created = QDateTime::currentDateTime();
        ASSERT_TRUE(PurchaseJournal::recordForTesting(intent));
        const auto bought = throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, mils); });
        ASSERT_TRUE(bought && bought->returnCode() == 1);
    }

    // A letter charged with its reply lost, whose piece the vendor then
    // refuses to send again: the status tells it as not settled yet.
    PurchaseIntent leavePieceNotSettled()
    {
        const QVShipment shipment = [] {
            QVariantMap values = domesticShipmentDictionary();
            values.insert(QVShipmentPriceKey, QStringLiteral("7.95"));
            return QVShipment(values);
        }();
        const std::shared_ptr<QVRHOIndiciumRequest> request =
            QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
        const auto status = postage->status();
        EXPECT_TRUE(status && status->returnCode() == 1);
        takePurchaseSettlementNotes();
        PurchaseIntent intent;
        intent.kind = PurchaseIntentIndicium;
        intent.amountMils = request->amountMils().value_or(0);
        intent.serialNumber = status->serialNumber();
        intent.pieceCount = status->piececount();
        intent.piece = shipment.plist();
        intent.toZip5 = QStringLiteral("97201");
        intent.created = QDateTime::currentDateTime();
        EXPECT_TRUE(PurchaseJournal::recordForTesting(intent, nullptr, true));
        EXPECT_EQ(control(QStringLiteral("/standins/control/fault?service=postage&fault=lost-empty")), 200);
        EXPECT_FALSE(throughChargeGate([&](const ChargeKey &key) { return postage->createIndicium(key, request); }));
        PurchaseJournal::release(intent.id);
        EXPECT_EQ(
            control(QStringLiteral("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=0")),
            200);
        return intent;
    }

    std::shared_ptr<FakeMailingLog> log = std::make_shared<FakeMailingLog>();
};

// An alert that reaches nobody (the program is stopping, or no dialogs are
// registered) is kept beside the log; the next settlement that reaches the
// user shows it once, in an alert of its own before its own notes, and the
// file goes: the settlement after shows nothing. In automation mode the
// automation's reply has the notes, and nothing is kept.
TEST_F(SettlementNotesTest, ANoteNotShownIsKeptBesideTheLogAndShownOnceAtTheNextStart)
{
    const struct {
        const char *road;
        bool quitting;
    } roads[] = {{"the program is stopping", true}, {"no dialogs are registered", false}};
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        ASSERT_NO_FATAL_FAILURE(leavePurchaseThatMayHaveBeenCharged(25000));
        {
            std::optional<DialogsScope> dialogs;
            if (road.quitting) {
                dialogs.emplace();
                requestProgramExit(0);
            }
            ConsoleCapture console;
            ASSERT_TRUE(postage->status());
            if (dialogs) {
                EXPECT_TRUE((*dialogs)->alerts.isEmpty());
            }
            EXPECT_TRUE(console.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Alert not shown")));
        }
        resetProgramExitForTesting();
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty()) << "its record ended";
        ASSERT_TRUE(QFile::exists(notesPath())) << "kept for the next start";
        takePurchaseSettlementNotes();

        // The next start: shown once, as it would have been.
        DialogsScope dialogs;
        ASSERT_TRUE(postage->status());
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const Alert &shown = dialogs->alerts.first();
        EXPECT_EQ(shown.messageText,
                  QStringLiteral("Whether a purchase was charged is not known: check the "
                                 "transaction log before buying it again."));
        EXPECT_EQ(shown.style, Alert::Style::Warning);
        EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("The postage purchase of $25.00")))
            << qPrintable(shown.informativeText);
        EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("may have been charged")))
            << qPrintable(shown.informativeText);
        EXPECT_FALSE(QFile::exists(notesPath())) << "dropped once shown";
        ASSERT_TRUE(postage->status());
        EXPECT_EQ(dialogs->alerts.size(), 1) << "not shown a second time";
        EXPECT_TRUE(log->records.isEmpty()) << "never logged as this computer's purchase";
    }

    // In automation mode nobody is asked: the automation's reply takes the
    // note, and nothing is kept.
    ASSERT_NO_FATAL_FAILURE(leavePurchaseThatMayHaveBeenCharged(5000));
    DialogsScope dialogs;
    setAutomationMode(true);
    ASSERT_TRUE(postage->status());
    setAutomationMode(false);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_EQ(takePurchaseSettlementNotes().size(), 1) << "the automation's reply has it";
    EXPECT_FALSE(QFile::exists(notesPath()));
}

// Notes kept by two settlements that reached nobody are shown together, in
// one alert; a note whose record stays (not settled yet) is not kept: the
// record is told again by the next settlement itself.
TEST_F(SettlementNotesTest, NotesKeptTwiceAreShownTogetherAndARecordThatStaysIsToldByItself)
{
    ASSERT_NO_FATAL_FAILURE(leavePurchaseThatMayHaveBeenCharged(10000));
    requestProgramExit(0);
    ASSERT_TRUE(postage->status());
    resetProgramExitForTesting();
    ASSERT_NO_FATAL_FAILURE(leavePurchaseThatMayHaveBeenCharged(20000));
    const PurchaseIntent left = leavePieceNotSettled();
    requestProgramExit(0);
    ASSERT_TRUE(postage->status());
    resetProgramExitForTesting();
    ASSERT_EQ(PurchaseJournal::intents()->size(), 1) << "the piece's record stays";

    DialogsScope dialogs;
    ASSERT_TRUE(postage->status());
    ASSERT_EQ(dialogs->alerts.size(), 2) << "the notes kept, then the piece's own settlement";
    const Alert &shown = dialogs->alerts.first();
    EXPECT_EQ(shown.messageText, QStringLiteral("Notes that Tolvane could not show before it ended."));
    EXPECT_EQ(shown.style, Alert::Style::Warning);
    EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("$10.00"))) << qPrintable(shown.informativeText);
    EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("$20.00"))) << qPrintable(shown.informativeText);
    EXPECT_FALSE(shown.informativeText.contains(QStringLiteral("piece"))) << qPrintable(shown.informativeText);
    EXPECT_TRUE(dialogs->alerts.at(1).informativeText.contains(QStringLiteral("The piece of $")))
        << qPrintable(dialogs->alerts.at(1).informativeText);
    EXPECT_FALSE(QFile::exists(notesPath()));
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty()) << "the vendor sent the piece: logged";
    EXPECT_EQ(log->records.size(), 1);
    (void)left;
}

// A kept file that cannot be read is told (where it was, why, that it is
// moved aside and where to look), never taken for notes; it is moved aside,
// so that the next start does not tell it again, and a note kept later
// starts a new file.
TEST_F(SettlementNotesTest, AKeptFileThatCannotBeReadIsToldAndMovedAside)
{
    const QByteArray damaged[] = {QByteArray("not a property list"),
                                  QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"),
                                  QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>"
                                             "title</key><string>t</string></dict></array></plist>")};
    for (const QByteArray &bytes : damaged) {
        SCOPED_TRACE(bytes.constData());
        removeFiles();
        QFile file(notesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        DialogsScope dialogs;
        ASSERT_TRUE(postage->status());
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Notes of an earlier run cannot be read."));
        EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(notesPath()))
            << qPrintable(dialogs->alerts.first().informativeText);
        EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(QStringLiteral("transaction log")));
        EXPECT_FALSE(QFile::exists(notesPath()));
        EXPECT_TRUE(QFile::exists(notesPath() + QStringLiteral(".damaged")));
        ASSERT_TRUE(postage->status());
        EXPECT_EQ(dialogs->alerts.size(), 1) << "told once";
    }
}

// A purchase whose reply was lost and that may have been charged stands
// under a warning that says its outcome is not known and what to do; its
// text still says where to look.
TEST_F(SettlementNotesTest, APurchaseThatMayHaveBeenChargedIsToldUnderAWarningThatItsOutcomeIsNotKnown)
{
    DialogsScope dialogs;
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=postage&fault=lost-drop")), 200);
    const RecordedPurchase purchase = buyPostageRecorded(*postage, 4000);
    ASSERT_TRUE(purchase.settledMayHaveBeenCharged) << qPrintable(purchase.message);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const Alert &told = dialogs->alerts.first();
    EXPECT_EQ(told.messageText,
              QStringLiteral("Whether a purchase was charged is not known: check the transaction "
                             "log before buying it again."));
    EXPECT_EQ(told.style, Alert::Style::Warning);
    EXPECT_TRUE(told.informativeText.contains(QStringLiteral("may have been charged")));
    EXPECT_TRUE(told.informativeText.contains(QStringLiteral("transaction log")));
    EXPECT_FALSE(QFile::exists(notesPath())) << "shown: nothing kept";
}

// The alert of a record not settled yet offers "Stop Asking…" beside its
// default button, which keeps it; ending asks for a confirmation that says
// what it means, and only a confirmed end drops the record: nothing is
// logged, it is never told again, and the console says so.
TEST_F(SettlementNotesTest, ARecordNotSettledYetIsEndedFromItsNoteOnlyOnConfirmation)
{
    const struct {
        const char *name;
        QList<int> answers;
        bool ended;
    } cases[] = {
        {"OK keeps it", {1}, false},
        {"Stop Asking, then Cancel", {2, 1}, false},
        {"Stop Asking, confirmed", {2, 2}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log->records.clear();
        const PurchaseIntent intent = leavePieceNotSettled();
        DialogsScope dialogs;
        dialogs->answers = c.answers;
        std::optional<ConsoleCapture> console(std::in_place);
        ASSERT_TRUE(postage->status());
        const QString lines = console->lines().join(QLatin1Char('\n'));
        console.reset();
        ASSERT_GE(dialogs->alerts.size(), 1) << qPrintable(lines);
        const Alert &note = dialogs->alerts.first();
        EXPECT_EQ(note.messageText, QStringLiteral("A piece is not settled yet."));
        ASSERT_EQ(note.buttons.size(), 2);
        EXPECT_EQ(note.buttons.at(0).title, QStringLiteral("OK"));
        EXPECT_EQ(note.buttons.at(1).title, QStringLiteral("Stop Asking…"));
        EXPECT_EQ(note.cancelAnswer, note.buttons.at(0).answer);
        EXPECT_EQ(dialogs->alerts.size(), c.answers.size()) << "a confirmation only after Stop Asking";
        if (dialogs->alerts.size() > 1) {
            const Alert &confirm = dialogs->alerts.at(1);
            EXPECT_EQ(confirm.messageText, QStringLiteral("Stop asking whether it was charged?"));
            EXPECT_TRUE(confirm.informativeText.contains(QStringLiteral("logs nothing for it")))
                << qPrintable(confirm.informativeText);
            EXPECT_TRUE(confirm.informativeText.contains(QStringLiteral("only the vendor's transaction log shows it")))
                << qPrintable(confirm.informativeText);
            EXPECT_EQ(confirm.buttons.first().answer, confirm.cancelAnswer) << "the default keeps it";
        }
        const std::optional<QList<PurchaseIntent>> left = PurchaseJournal::intents();
        ASSERT_TRUE(left);
        EXPECT_EQ(left->isEmpty(), c.ended);
        EXPECT_EQ(lines.contains(QStringLiteral("Not settled, ended by the user: the piece of $")), c.ended)
            << qPrintable(lines);
        EXPECT_TRUE(log->records.isEmpty()) << "nothing logged";
        // The next status: an ended record is told no more.
        dialogs->alerts.clear();
        takePurchaseSettlementNotes();
        ASSERT_TRUE(postage->status());
        EXPECT_TRUE(log->records.isEmpty() || !c.ended);
        if (c.ended) {
            EXPECT_TRUE(takePurchaseSettlementNotes().isEmpty());
        }
        // Leaves nothing for the next case.
        PurchaseJournal::end({intent.id});
        log->records.clear();
    }
}

} // namespace
