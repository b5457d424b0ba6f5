// QVPrintFlow: the printing error reports (alerts, automation's failure
// reason, the errored flag and the progress panel), the customs-form and
// barcode-number questions, the mailing-log hand-off, the route of a
// label-server piece, and the label-server road against the fake label
// server: archive, log entry and print in that order, test prints, refusals,
// missing replies, confirmation-only pieces, labels that do not reach the
// printer, and the preview image.
#include "LabelPartsSupport.h"
#include "LabelTestSupport.h"
#include "PrintingTestSupport.h"
#include "PrivateCupsd.h"
#include "ProgramExitReset.h"
#include "WatchedMailingLog.h"
#include "PtyPair.h"

#include "model/LabelTextLimits.h"
#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"

#include "FakeLabelServers.h"
#include "FakeMailingLog.h"
#include "LocalHttpServer.h"
#include "RecordingAutomation.h"
#include "TestSupport.h"

#include "model/QVLabelArchive.h"
#include "platform/HttpClient.h"
#include "platform/ProgramExit.h"
#include "printing/flow/QVPrintFlow.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/flow/UnprintedPieces.h"
#include "printing/thermal/QVEPL2LabelController.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVCommandCenter.h"
#include "services/QVPostageServerAccount.h"
#include "services/QVRHOLabelServerCommandCenter.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Stands in for the print flow's host. It keeps every progress text in call order, counts how
// often the progress panel is hidden, and answers isAutomation from a flag that each test sets
// before calling the flow.
class RecordingHost final : public QVPrintFlowHost
{
public:
    // Tests compare this whole list, so any progress step that is added, missing or reordered
    // makes the test fail.
    QStringList texts;
    // This counter is never reset here; tests that check it set it to zero themselves before each
    // case.
    int hides = 0;
    bool automation = false;

    void setProgressTextString(const QString &text) override { texts << text; }
    void hideProgressPanel() override { ++hides; }
    bool isAutomation() override { return automation; }
};

// Gives the postage-server account that SetUp installs: fixed user id and password, testServer
// false and an empty website server name.
class Account final : public QVPostageServerAccount
{
public:
    QString userid() override { return QStringLiteral("1234567"); }
    QString password() override { return QStringLiteral("secret"); }
    bool testServer() override { return false; }
    QString websiteServerName() override { return QString(); }
};

class PrintFlowTest : public PrintingTest
{
protected:
    // Each test gets fresh shared command centers, points the label-server default at the local
    // fake server, and hands the recording host, automation and mailing log to the flow's global
    // setters. Clearing the archive folder lets archiveFiles() start empty.
    void SetUp() override
    {
        PrintingTest::SetUp();
        QVCommandCenter::resetSharedInstancesForTesting();
        setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
        setPostageServerAccount(std::make_shared<Account>());
        // Checked before the host is written into defaults; otherwise every request in the test
        // would go to a server that is not there.
        ASSERT_TRUE(server.isListening());
        defaults().setString(server.host(), QVLabelServiceServerDefaultsKey);
        // A 10000 ms request timeout for the label-server client of this test.
        QVRHOLabelServerCommandCenter::commandCenter()->setRequestTimeoutMilliseconds(10000);
        setPrintFlowHost(host);
        setAutomationServices(automation);
        setMailingLog(log);
        QDir(labelArchiveFolder()).removeRecursively();
    }
    // Clears every global that SetUp installed, so no later test reaches this fixture's host,
    // automation, log or account through the shared setters.
    void TearDown() override
    {
        setPrintFlowHost(nullptr);
        setAutomationServices(nullptr);
        setMailingLog(nullptr);
        setPostageServerAccount(nullptr);
        setHttpCAFile(QString());
        QVCommandCenter::resetSharedInstancesForTesting();
        QDir(labelArchiveFolder()).removeRecursively();
        PrintingTest::TearDown();
    }

    // Sends thermal-printer output to the pty's slave path so the test can read the bytes from the
    // pty. A failed ASSERT here returns only from this helper, not from the test that called it.
    void useSerialZebra()
    {
        ASSERT_TRUE(pty.isValid());
        setSerialPortList(nullptr);
        defaults().setBool(true, QStringLiteral("zebraUseSerial"));
        defaults().setString(pty.slavePath(), QStringLiteral("zebraSerialPath"));
    }

    // Lists only the plain files in the label archive folder. The tests below expect each archived
    // label to be named by its tracking or confirmation number.
    QStringList archiveFiles() const { return QDir(labelArchiveFolder()).entryList(QDir::Files); }

    // Members are built in declaration order and destroyed in reverse, so the flow goes before the
    // server, host, automation, log and pty it uses.
    FakeLabelServer server;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<RecordingAutomation> automation = std::make_shared<RecordingAutomation>();
    std::shared_ptr<WatchedLog> log = std::make_shared<WatchedLog>();
    PtyPair pty;
    QVPrintFlow flow;
};

} // namespace

// ---- Error reports -------------------------------------------------------------

TEST_F(PrintFlowTest, PrintingErrorsAreReportedOnlyWithACodeAndAText)
{
    struct Case {
        bool automation;
        std::optional<QString> code;
        std::optional<QString> text;
        // An empty expected text means the case expects no alert at all, not an alert with empty
        // text.
        QString informative; // empty: no alert
        QString reason;      // empty: none
    };
    const QString head = QStringLiteral("Tolvane has encountered an error while processing your shipment.");
    // Traced: a missing code or a missing text reports nothing. An empty code gives the heading
    // and text without an "Error" line. Code 12 with text gives "Error 12" between them. In
    // automation, nothing is shown and the failure reason becomes "Error 12 - Bad address", or
    // "Error - Insufficient funds" when the code is empty.
    const QList<Case> cases{
        {false, std::nullopt, QStringLiteral("Insufficient funds"), QString(), QString()},
        {false, QStringLiteral("12"), std::nullopt, QString(), QString()},
        {false, QString(QLatin1String("")), QStringLiteral("Bad address"), head + QStringLiteral("\n\nBad address"),
         QString()},
        {false, QStringLiteral("12"), QStringLiteral("Bad address"),
         head + QStringLiteral("\n\nError 12\n\nBad address"), QString()},
        {true, QStringLiteral("12"), QStringLiteral("Bad address"), QString(),
         QStringLiteral("Error 12 - Bad address")},
        {true, QString(QLatin1String("")), QStringLiteral("Insufficient funds"), QString(),
         QStringLiteral("Error - Insufficient funds")},
        {true, std::nullopt, QStringLiteral("Insufficient funds"), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.value_or(QStringLiteral("(nil)")).toStdString() + " / " +
                     c.text.value_or(QStringLiteral("(nil)")).toStdString());
        // The alerts, the reason, the hide count and the errored flag are reset each turn, so each
        // case is judged on its own.
        dialogs->alerts.clear();
        automation->reason.clear();
        host->hides = 0;
        host->automation = c.automation;
        flow.setLastShipmentErrored(false);
        flow.printingErrorHasOccurred(c.code, c.text);
        // Even the cases that report nothing mark the shipment as errored and hide the panel
        // exactly once.
        EXPECT_TRUE(flow.lastShipmentErrored());
        EXPECT_EQ(host->hides, 1);
        EXPECT_EQ(automation->reason, c.reason);
        if (c.informative.isEmpty()) {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("An error has occurred."));
            EXPECT_EQ(dialogs->alerts.first().informativeText, c.informative);
        }
    }
}

TEST_F(PrintFlowTest, CustomsAndBarcodeQuestionsAnswerTheButtonAndZeroInAutomation)
{
    // The dialog answers 1, then 0. Each question returns the button that was chosen.
    dialogs->answers = {1, 0};
    EXPECT_EQ(flow.customsErrorHasOccurred(QStringLiteral("7"), QStringLiteral("No form")), 1);
    EXPECT_EQ(flow.confirmErrorHasOccurred(QStringLiteral("8"), QStringLiteral("No number")), 0);
    ASSERT_EQ(dialogs->alerts.size(), 2);
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("Tolvane has encountered an error while generating a customs form for your shipment. Do "
                             "you wish to continue without a customs form?\n\nError 7\n\nNo form"));
    EXPECT_EQ(dialogs->alerts[0].buttons.first().title, QStringLiteral("Print Without Customs Form"));
    EXPECT_EQ(dialogs->alerts[1].informativeText,
              QStringLiteral("Tolvane has encountered an error while generating a barcode number for your mailpiece. "
                             "Do you wish to continue without a barcode number?\n\nError 8\n\nNo number"));
    EXPECT_EQ(dialogs->alerts[1].buttons.first().title, QStringLiteral("Print Without Confirm"));
    EXPECT_EQ(dialogs->alerts[1].buttons.last().title, QStringLiteral("Cancel"));
    // Each question hides the progress panel once before it asks.
    EXPECT_EQ(host->hides, 2);

    host->automation = true;
    // In automation the queued answers are never used: both questions return 0 and no new alert is
    // added.
    dialogs->answers = {1, 1};
    EXPECT_EQ(flow.customsErrorHasOccurred(QStringLiteral("7"), QStringLiteral("No form")), 0);
    EXPECT_EQ(flow.confirmErrorHasOccurred(QStringLiteral("8"), QStringLiteral("No number")), 0);
    EXPECT_EQ(dialogs->alerts.size(), 2);
    // Neither question sets the errored flag, unlike printingErrorHasOccurred.
    EXPECT_FALSE(flow.lastShipmentErrored());
}

TEST_F(PrintFlowTest, TheMailingLogHandOffShowsItsSteps)
{
    // A successful hand-off shows the log step and then the print step, and adds one record.
    EXPECT_TRUE(flow.writeShipmentToLog(*samplePriorityShipment()));
    EXPECT_EQ(host->texts, (QStringList{QStringLiteral("Writing to mailing log…"), QStringLiteral("Printing…")}));
    ASSERT_EQ(log->log.records.size(), 1);
    // When the log refuses the write, writeShipmentToLog returns false.
    log->log.refuseWrites = true;
    EXPECT_FALSE(flow.writeShipmentToLog(*samplePriorityShipment()));
}

// ---- Route ---------------------------------------------------------------------------

TEST_F(PrintFlowTest, TheRouteFollowsThePrinterAndTheCustomsOverrides)
{
    // Three variants of the same sample: one with the hold-for-pickup option, and two carrying the
    // two customs form types that the override defaults act on.
    auto holdForPickup = samplePriorityShipment();
    holdForPickup->setObject(QStringList{QVUSPSHoldForPickupService}, QVUSPSShipmentOptionalServicesKey);
    auto fcmi = samplePriorityShipment();
    fcmi->setObject(QVUSPSShipment2976PMICustomsFormType, QVUSPSShipmentCustomsFormTypeKey);
    auto form2976A = samplePriorityShipment();
    form2976A->setObject(QVUSPSShipment2976AEMICustomsFormType, QVUSPSShipmentCustomsFormTypeKey);
    struct Case {
        std::shared_ptr<QVShipment> shipment;
        QString printer;
        QString label;
        bool overrideFCMI;
        bool override2976A;
        QVLabelServerRoute route;
    };
    // Traced: hold-for-pickup on the first printer with its first label type goes to the
    // plain-paper label on that printer. The other label types are kept. A form 2976 PMI piece
    // goes to the plain-paper printer only when the FCMI override is on. A 2976A piece does so
    // only when the 2976A override is on.
    const QList<Case> cases{
        {holdForPickup,
         QVKIVOTagwrightPrinter,
         QVKIVO51207Label,
         false,
         false,
         {QVKIVOTagwrightPrinter, QVPlainPaperLabel, false}},
        {holdForPickup,
         QVKIVOTagwrightPrinter,
         QVKIVO8836105Label,
         false,
         false,
         {QVKIVOTagwrightPrinter, QVKIVO8836105Label, false}},
        {holdForPickup, QVZebra2844Printer, QVEPL2Label, false, false, {QVZebra2844Printer, QVEPL2Label, false}},
        {fcmi, QVZebra2844Printer, QVEPL2Label, true, false, {QVPlainPaperPrinter, QVPlainPaperLabel, false}},
        {fcmi, QVZebra2844Printer, QVEPL2Label, false, true, {QVZebra2844Printer, QVEPL2Label, false}},
        {form2976A,
         QVKIVOTagwrightPrinter,
         QVKIVO8836105Label,
         false,
         true,
         {QVPlainPaperPrinter, QVPlainPaperLabel, false}},
        {form2976A,
         QVKIVOTagwrightPrinter,
         QVKIVO8836105Label,
         true,
         false,
         {QVKIVOTagwrightPrinter, QVKIVO8836105Label, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.printer + QLatin1Char(' ') + c.label).toStdString());
        // Both override defaults are written for every case, so no case inherits a setting from
        // the case before it.
        defaults().setBool(c.overrideFCMI, QVOverrideFCMIPrintInfoKey);
        defaults().setBool(c.override2976A, QVOverride2976APrintInfoKey);
        EXPECT_EQ(QVPrintFlow::labelServerRouteForShipment(*c.shipment, c.printer, c.label, false), c.route);
    }
    // The last argument is the only input that sets briskoOne in the route; the other fields are
    // not checked here.
    EXPECT_TRUE(QVPrintFlow::labelServerRouteForShipment(*fcmi, QVZebra2844Printer, QVEPL2Label, true).briskoOne);
}

// ---- The label-server road ------------------------------------------------------------

TEST_F(PrintFlowTest, ARealPrintWritesTheArchiveThenTheLogEntryThenThePage)
{
    // The server answers with one PNG part, 200 by 300 pixels, for a plain-paper print.
    server.setLabelParts({false, {{1, pngBytes(markedImage(200, 300, Qt::red))}}});
    const QString pdf = outputPath(QStringLiteral("flow-real-print.pdf"));
    QFile::remove(pdf);
    // The pending print info sends the page to this PDF file, so its existence shows that the
    // print has happened.
    flow.setPendingPrintInfoPropertiesForPDF(saveExtras(pdf));
    bool archivedFirst = false;
    bool printedLater = false;
    // Runs during the mailing-log write. At that moment the archive must already hold exactly this
    // piece's file and the PDF must not exist yet. This proves the order: archive, then log, then
    // print.
    log->onWrite = [&](const QVShipment &) {
        archivedFirst = archiveFiles() == QStringList{QStringLiteral("9400100000000000000017")};
        printedLater = !QFileInfo::exists(pdf);
    };
    auto shipment = samplePriorityShipment();
    ASSERT_TRUE(flow.printShipment(*shipment, false, QVPlainPaperLabel));
    EXPECT_TRUE(archivedFirst);
    EXPECT_TRUE(printedLater);
    EXPECT_TRUE(QFileInfo::exists(pdf));
    // A real print goes through all three progress steps.
    EXPECT_EQ(host->texts,
              (QStringList{QStringLiteral("Generating shipping label…"), QStringLiteral("Writing to mailing log…"),
                           QStringLiteral("Printing…")}));
    ASSERT_EQ(log->log.records.size(), 1);
    const QVariantMap logged = log->log.records.first();
    // The logged record carries the tracking number from the reply and the Tolvane origin.
    EXPECT_EQ(logged.value(QVUSPSShipmentPICKey).toString(), QStringLiteral("9400100000000000000017"));
    EXPECT_EQ(logged.value(QVUSPSShipmentOriginServerKey).toString(), QVUSPSShipmentOriginTolvane);

    // The request: a real label of the plain-paper image format.
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received().first().document.attributes.value(QStringLiteral("Test")), QStringLiteral("NO"));
    EXPECT_EQ(server.received().first().document.attributes.value(QStringLiteral("ImageFormat")),
              QStringLiteral("PNGMONOCHROME"));

    // The archive, read by an independent reader.
    QByteArray out;
    // python3's plistlib reads the archive without using the program's own reader. The script
    // prints the sorted keys, the label type, and whether the stored XML holds the tracking-number
    // element.
    const QString script = QStringLiteral(
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "print(sorted(d.keys()), d['labelType'], b'<TrackingNumber>9400100000000000000017' in d['xml'])\n");
    ASSERT_TRUE(runTool(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), script, QDir(labelArchiveFolder()).filePath(QStringLiteral("9400100000000000000017"))},
        &out));
    EXPECT_EQ(out.trimmed(), QByteArray("['labelType', 'xml'] QVPlainPaperLabel True"));
}

TEST_F(PrintFlowTest, ATestPrintWritesNeitherArchiveNorLogEntry)
{
    useSerialZebra();
    // A one-line EPL2 label whose printed text "SAMPLE" can be found in the pty output.
    server.setLabelParts({false, {{1, "N\r\nA1,1,0,1,1,1,N,\"SAMPLE\"\r\nP1\r\n"}}});
    auto shipment = samplePriorityShipment();
    // A snapshot taken before printing; a test print must leave the shipment's dictionary
    // unchanged.
    const QVariantMap before = shipment->dictionary();
    ASSERT_TRUE(flow.printShipment(*shipment, true, QVEPL2Label));
    EXPECT_TRUE(pty.read(400).contains("SAMPLE"));
    EXPECT_TRUE(archiveFiles().isEmpty());
    EXPECT_TRUE(log->log.records.isEmpty());
    EXPECT_EQ(shipment->dictionary(), before);
    // With no log write, the log step is missing from the progress texts.
    EXPECT_EQ(host->texts, (QStringList{QStringLiteral("Generating shipping label…"), QStringLiteral("Printing…")}));
    ASSERT_EQ(server.received().size(), 1);
    // The request marks the label as a test ("Test" YES) and asks for the EPL2 image format.
    EXPECT_EQ(server.received().first().document.attributes.value(QStringLiteral("Test")), QStringLiteral("YES"));
    EXPECT_EQ(server.received().first().document.attributes.value(QStringLiteral("ImageFormat")),
              QStringLiteral("EPL2"));
}

TEST_F(PrintFlowTest, ARefusedLabelReportsTheStatusAndWritesNothing)
{
    // The server refuses with status 12 and a message, which the alert repeats as "Error 12"
    // followed by the message.
    server.setStatus(QStringLiteral("12"), QStringLiteral("Invalid destination ZIP"));
    auto shipment = samplePriorityShipment();
    EXPECT_FALSE(flow.printShipment(*shipment, false, QVPlainPaperLabel));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(
        dialogs->alerts.first().informativeText.endsWith(QStringLiteral("\n\nError 12\n\nInvalid destination ZIP")));
    // A refusal marks the shipment errored, and neither an archive file nor a log record is
    // written.
    EXPECT_TRUE(flow.lastShipmentErrored());
    EXPECT_TRUE(archiveFiles().isEmpty());
    EXPECT_TRUE(log->log.records.isEmpty());

    host->automation = true;
    // The same refusal in automation becomes the failure reason "Error 12 - Invalid destination
    // ZIP".
    EXPECT_FALSE(flow.printShipment(*shipment, false, QVPlainPaperLabel));
    EXPECT_EQ(automation->reason, QStringLiteral("Error 12 - Invalid destination ZIP"));
}

TEST_F(PrintFlowTest, ARefusalWithoutStatusOrMessageIsStillReported)
{
    struct Case {
        QByteArray reply;
        QString ending;
    };
    // With only a status, the alert adds a fixed sentence where the message would be. With only a
    // message, no "Error" line appears and the message follows the heading directly.
    for (const Case &c :
         {Case{"<LabelRequestResponse><Status>7</Status></LabelRequestResponse>",
               QStringLiteral("\n\nError 7\n\nThe label server did not say why the label was refused.")},
          Case{"<LabelRequestResponse><ErrorMessage>Busy</ErrorMessage></LabelRequestResponse>",
               QStringLiteral("processing your shipment.\n\nBusy")}}) {
        dialogs->alerts.clear();
        // A raw reply replaces the server's normal label answer for this path, so the missing
        // element is exactly what the flow sees.
        server.setRawReply(FakeLabelServer::LabelPath, c.reply);
        auto shipment = samplePriorityShipment();
        EXPECT_FALSE(flow.printShipment(*shipment, false, QVPlainPaperLabel));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_TRUE(dialogs->alerts.first().informativeText.endsWith(c.ending))
            << dialogs->alerts.first().informativeText.toStdString();
        EXPECT_TRUE(log->log.records.isEmpty());
    }
}

TEST_F(PrintFlowTest, ANumberThatCannotNameTheArchiveWritesNoFileYetThePaidLabelIsLoggedAndPrinted)
{
    useSerialZebra();
    server.setLabelParts({false, {{1, "N\r\nP1\r\n"}}});
    // A tracking number that climbs out of the archive folder cannot be used as a file name there.
    server.setLabelTexts({{QStringLiteral("TrackingNumber"), QStringLiteral("../mailinglog.plist")}});
    auto shipment = samplePriorityShipment();
    ASSERT_TRUE(flow.printShipment(*shipment, false, QVEPL2Label));
    EXPECT_TRUE(pty.read(100).endsWith("N\r\nP1\r\n"));
    // No archive file is written, and nothing is created at the path the number points to in the
    // support folder.
    EXPECT_TRUE(archiveFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(supportDir()).filePath(QStringLiteral("mailinglog.plist"))));
    ASSERT_EQ(log->log.records.size(), 1);
    // The paid label is still logged under its number as given and printed.
    EXPECT_EQ(log->log.records.first().value(QVUSPSShipmentPICKey).toString(), QStringLiteral("../mailinglog.plist"));
}

TEST_F(PrintFlowTest, NoReplyReportsTheClientsLastError)
{
    // A reply that is not XML leaves the client with a last error, which the alert must repeat
    // with its code.
    server.setRawReply(FakeLabelServer::LabelPath, "this is not XML");
    auto shipment = samplePriorityShipment();
    EXPECT_FALSE(flow.printShipment(*shipment, false, QVPlainPaperLabel));
    const auto client = QVRHOLabelServerCommandCenter::commandCenter();
    ASSERT_FALSE(client->lastErrorDescription().isEmpty());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(client->lastErrorDescription()));
    EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(QStringLiteral("Error ") + client->lastErrorCode()));
    // The request went out and no usable reply came back: the label server
    // may have charged it, and gives no way to learn it later. The piece is
    // logged as sent with its outcome unknown, and the alert says where to
    // check; nothing is archived or printed.
    ASSERT_EQ(log->log.records.size(), 1);
    // The piece is logged with the unknown-outcome status rather than left out.
    EXPECT_EQ(log->log.records.first().value(QVShipmentDeliveryStatusKey).toString(), PurchaseOutcomeUnknownStatus);
    EXPECT_TRUE(dialogs->alerts.first().informativeText.contains(QStringLiteral("transaction log")));
    EXPECT_TRUE(archiveFiles().isEmpty());
    // The journal exists but holds no intent, because the log record took the place of the pending
    // entry.
    ASSERT_TRUE(PurchaseJournal::intents());
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());

    // A test label is charged nothing: no reply logs nothing.
    dialogs->alerts.clear();
    // A test label with the same bad reply adds no record; the count stays at 1.
    EXPECT_FALSE(flow.printShipment(*shipment, true, QVPlainPaperLabel));
    EXPECT_EQ(log->log.records.size(), 1);
}

TEST_F(PrintFlowTest, ALabelsRecordGoesWithItsOutcomeAndStaysWhileThePaidPieceIsNotLogged)
{
    struct Case {
        QString name;
        bool refused;
        bool logRefuses;
    };
    useSerialZebra();
    for (const Case &c :
         {Case{QStringLiteral("refused"), true, false}, Case{QStringLiteral("paid and logged"), false, false},
          Case{QStringLiteral("paid, the log refuses"), false, true}}) {
        SCOPED_TRACE(qPrintable(c.name));
        // Both the journal file and its in-memory state are cleared, so each case starts with no
        // intents.
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        log->log.records.clear();
        log->log.refuseWrites = c.logRefuses;
        if (c.refused)
            server.setStatus(QStringLiteral("12"), QStringLiteral("Bad ZIP"));
        else
            server.setStatus(QStringLiteral("0"));
        server.setLabelParts({false, {{1, "N\r\nP1\r\n"}}});
        auto shipment = samplePriorityShipment();
        // printShipment succeeds only when the label is paid and the log takes the entry.
        EXPECT_EQ(flow.printShipment(*shipment, false, QVEPL2Label), !c.refused && !c.logRefuses);
        const auto intents = PurchaseJournal::intents();
        ASSERT_TRUE(intents);
        EXPECT_EQ(log->log.records.size(), !c.refused && !c.logRefuses ? 1 : 0);
        // Refused and logged pieces leave the journal empty. Only a paid piece that the log
        // refuses keeps its entry.
        if (!c.logRefuses) {
            EXPECT_TRUE(intents->isEmpty());
            continue;
        }
        // The paid label keeps its whole entry in the journal until a
        // settlement logs it.
        ASSERT_EQ(intents->size(), 1);
        EXPECT_TRUE(intents->first().charged);
        EXPECT_EQ(intents->first().kind, PurchaseIntentLabel);
        // With the reply's values: its number.
        const QVariantMap &entry = intents->first().piece;
        // The kept entry holds at least one of the reply's numbers, either tracking or
        // confirmation.
        EXPECT_FALSE(entry.value(QVUSPSShipmentPICKey).toString().isEmpty() &&
                     entry.value(QVUSPSShipmentConfirmKey).toString().isEmpty());
    }
    // Leaves no refusing log and no journal file behind for the tests that follow.
    log->log.refuseWrites = false;
    QFile::remove(PurchaseJournal::path());
    PurchaseJournal::resetForTesting();
}

TEST_F(PrintFlowTest, AConfirmationOnlyPieceIsArchivedUnderItsConfirmationNumber)
{
    useSerialZebra();
    server.setLabelParts({false, {{1, "N\r\nP1\r\n"}}});
    auto letter = samplePriorityShipment();
    // A first-class letter with no tracking or confirmation number beforehand. The reply gives it
    // only a confirmation number.
    letter->setObject(QStringLiteral("QVUSPSFirstClassMail"), QVUSPSShipmentRateClassKey);
    letter->setObject(QStringLiteral("QVUSPSLetterSize"), QVUSPSShipmentSizeKey);
    letter->removeObjectForKey(QVUSPSShipmentPICKey);
    letter->removeObjectForKey(QVUSPSShipmentConfirmKey);
    ASSERT_TRUE(flow.printShipment(*letter, false, QVEPL2Label));
    // The tracking number stays absent. The confirmation number is filled in from the reply and
    // also names the archive file.
    EXPECT_FALSE(letter->objectForKey(QVUSPSShipmentPICKey).isValid());
    EXPECT_EQ(letter->objectForKey(QVUSPSShipmentConfirmKey).toString(), QStringLiteral("94001000000000000000"));
    EXPECT_EQ(archiveFiles(), QStringList{QStringLiteral("94001000000000000000")});
    // Reads the archive back through the shipment and finds the EPL2 label type that was stored.
    const std::optional<QVArchivedLabel> archived = readLabelArchive(*letter);
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->labelType, QVEPL2Label);
    ASSERT_EQ(log->log.records.size(), 1);
}

TEST_F(PrintFlowTest, APaidLabelThatDoesNotPrintIsAnErrorAndKeepsArchiveAndLogEntry)
{
    defaults().setBool(true, QStringLiteral("zebraUseSerial"));
    // This serial path does not exist, so sending the paid label to the printer fails.
    defaults().setString(QStringLiteral("/dev/nonexistent-zebra"), QStringLiteral("zebraSerialPath"));
    server.setLabelParts({false, {{1, "N\r\nP1\r\n"}}});
    auto shipment = samplePriorityShipment();
    host->automation = true;
    // Automation is set both in the host and in the global program mode.
    setAutomationMode(true);
    EXPECT_FALSE(flow.printShipment(*shipment, false, QVEPL2Label));
    EXPECT_TRUE(flow.lastShipmentErrored());
    // Without a server code the reason starts "Error - " and then the printer's message.
    EXPECT_EQ(automation->reason, QStringLiteral("Error - The label could not be sent to the Zebra printer."));
    // The label was already paid for, so its archive file and log record remain even though
    // printing failed.
    EXPECT_EQ(archiveFiles().size(), 1);
    EXPECT_EQ(log->log.records.size(), 1);
    setAutomationMode(false);

    // The user cancels the printer's retry alert: no second alert.
    host->automation = false;
    automation->reason.clear();
    dialogs->alerts.clear();
    flow.setLastShipmentErrored(false);
    // Interactively the printer's retry alert appears; cancelling it still marks the shipment
    // errored without a second alert. The log now holds 2 records.
    EXPECT_FALSE(flow.printShipment(*samplePriorityShipment(), false, QVEPL2Label));
    EXPECT_EQ(dialogs->alerts.size(), 1); // the retry alert only
    EXPECT_TRUE(flow.lastShipmentErrored());
    EXPECT_EQ(log->log.records.size(), 2);
}

// A stop asked for while the label was being bought: nobody answers the
// printer's retry alert any more, so the label that cannot reach the Zebra
// failed (it is not the user's cancel); its alert cannot show either, so
// the next start tells that the paid label is in the mailing log.
TEST_F(PrintFlowTest, APaidLabelThatDoesNotPrintAfterAStopIsToldAtTheNextStart)
{
    const tolvane::test::ProgramExitReset reset;
    defaults().setBool(true, QStringLiteral("zebraUseSerial"));
    defaults().setString(QStringLiteral("/dev/nonexistent-zebra"), QStringLiteral("zebraSerialPath"));
    server.setLabelParts({false, {{1, "N\r\nP1\r\n"}}});
    // The program exit is requested during the log write, after the label was bought and before it
    // is printed.
    log->onWrite = [](const QVShipment &) { requestProgramExit(0); };
    EXPECT_FALSE(flow.printShipment(*samplePriorityShipment(), false, QVEPL2Label));
    EXPECT_TRUE(flow.lastShipmentErrored());
    EXPECT_EQ(log->log.records.size(), 1);
    // No alert is shown after the stop; the printer's message is kept as an unprinted-piece notice
    // instead.
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    const QStringList kept = unprintedPieceNotices();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.first().contains(QStringLiteral("The label could not be sent to the Zebra printer.")))
        << kept.first().toStdString();

    // Once the exit state is cleared, as at a new start, tellUnprintedPieces shows the kept notice
    // as one alert.
    resetProgramExitForTesting();
    tellUnprintedPieces();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts.first().informativeText.endsWith(kept.first()));
}

TEST_F(PrintFlowTest, AZPLLabelReachesTheRawQueueAfterTheLogEntry)
{
    // A loopback socket printer behind a private CUPS daemon lets the test read the exact bytes
    // that reach the raw queue.
    LoopbackPrinter printer;
    PrivateCupsd cupsd;
    ASSERT_TRUE(printer.isListening());
    QString error;
    ASSERT_TRUE(cupsd.start(&error)) << error.toStdString();
    setPrintSystem(nullptr); // CUPS
    // The queue sends jobs to the loopback port, with SNMP turned off in the device URI.
    ASSERT_TRUE(cupsd.addQueue(QStringLiteral("zebra"), QStringLiteral("Zebra ZP 450 ZPL"),
                               QStringLiteral("socket://127.0.0.1:%1/?snmp=false").arg(printer.port()), &error))
        << error.toStdString();
    // The advanced path prints to the queue by its ID. The bottom custom field puts the shipment's
    // description on each label.
    defaults().setBool(true, QStringLiteral("advancedZebraPath"));
    defaults().setString(QStringLiteral("zebra"), QStringLiteral("advancedZebraPathPrinterID"));
    defaults().setString(QStringLiteral("Description"), QStringLiteral("bottomCustomField"));
    const QByteArray zpl = "^XA\r\n^FO20,20^FDPRIORITY^FS\r\n^XZ\r\n";
    server.setLabelParts({true, {{2, "^XA\r\n^FDCUSTOMS^FS\r\n^XZ\r\n"}, {1, zpl}}});
    bool loggedBeforeTheJob = false;
    // The check runs at the log write: no job may have reached the printer yet.
    log->onWrite = [&](const QVShipment &) { loggedBeforeTheJob = printer.received().isEmpty(); };

    auto shipment = samplePriorityShipment();
    QVAddress to(sampleAddress(QStringLiteral("Lee Abroad"), QStringLiteral("1 Rue Haute"), QStringLiteral("Paris"),
                               QString(), QStringLiteral("75001")));
    to.setCountry(QStringLiteral("France"));
    shipment->setObject(to.plist(), QVShipmentToAddressKey);
    // A description holding a ZPL command. Traced: "Books ^XZ" reaches the printer as "Books  XZ",
    // with the caret replaced by a space.
    shipment->setObject(QStringLiteral("Books ^XZ"), QVShipmentDescriptionKey);
    ASSERT_TRUE(flow.printShipment(*shipment, false, QVZPLIILabel));
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_TRUE(loggedBeforeTheJob);
    // The custom-field block is inserted after each part's "^XA" line, ahead of the part's own
    // fields.
    const QByteArray custom = "^XA\r\n^FO15,1200^A0N,17,17^FD\r\nBooks  XZ\r\n^FS\r\n";
    // ZPL only: no EPL2 set-up lines ahead of the first "^XA".
    EXPECT_EQ(printer.received().first(),
              custom + "^FO20,20^FDPRIORITY^FS\r\n^XZ\r\n" + custom + "^FDCUSTOMS^FS\r\n^XZ\r\n");
    EXPECT_EQ(server.received().first().document.attributes.value(QStringLiteral("ImageFormat")),
              QStringLiteral("ZPLII"));
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

TEST_F(PrintFlowTest, ThePartnerRoadMarksThePieceStealthAndItsOrigin)
{
    const QString serviceNamespace = QStringLiteral("urn:tolvane-test:partner/2010/06");
    // The partner server gets its host, namespace, requester, account, password and enabled flag
    // from the defaults set below.
    FakePartnerServer partner(serviceNamespace);
    ASSERT_TRUE(partner.isListening());
    defaults().setString(partner.host(), QVBRKServerDefaultsKey);
    defaults().setString(serviceNamespace, QVBRKServiceNamespaceDefaultsKey);
    defaults().setString(QStringLiteral("brk-partner"), QVBRKRequesterIDDefaultsKey);
    defaults().setString(QStringLiteral("BRK-0042"), QVBRKAccountIDDefaultsKey);
    defaults().setString(QStringLiteral("partner phrase"), QVBRKPasswordDefaultsKey);
    defaults().setBool(true, QVBRKEnabledDefaultsKey);
    QVBRKLabelServerCommandCenter::commandCenter()->setRequestTimeoutMilliseconds(10000);
    useSerialZebra();

    auto shipment = samplePriorityShipment();
    // A route with briskoOne true sends the request to the partner server and leaves the main
    // server untouched.
    ASSERT_TRUE(flow.printLabelServerShipment(*shipment, false, {QVZebra2844Printer, QVEPL2Label, true}));
    EXPECT_EQ(partner.received().size(), 1);
    EXPECT_TRUE(server.received().isEmpty());
    // The piece is marked as stealth postage with the partner's origin, and the partner's progress
    // text comes first.
    EXPECT_TRUE(shipment->objectForKey(QVUSPSShipmentStealthPostageKey).toBool());
    EXPECT_EQ(shipment->objectForKey(QVUSPSShipmentOriginServerKey).toString(), QVUSPSShipmentOriginBriskoOne);
    EXPECT_EQ(host->texts.first(), QStringLiteral("Generating Brisko shipping label…"));
    ASSERT_EQ(log->log.records.size(), 1);
    // The partner's label (the PNG signature as it sends it) went out raw.
    EXPECT_TRUE(pty.read(100).endsWith(QByteArray::fromBase64("iVBORw0KGgo=")));
}

TEST_F(PrintFlowTest, ThePreviewIsTheSingleImageElseTheLowestPart)
{
    server.setLabelParts({false, {{1, pngBytes(markedImage(40, 60, Qt::red))}}});
    const auto client = QVRHOLabelServerCommandCenter::commandCenter();
    // The preview asks for a test label in PNGMONOCHROME, even though the label type is EPL2.
    std::optional<QImage> image = flow.previewImageForShipment(*samplePriorityShipment(), QVEPL2Label, *client);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(40, 60));
    EXPECT_EQ(server.received().last().document.attributes.value(QStringLiteral("ImageFormat")),
              QStringLiteral("PNGMONOCHROME"));
    EXPECT_EQ(server.received().last().document.attributes.value(QStringLiteral("Test")), QStringLiteral("YES"));
    EXPECT_EQ(host->texts.last(), QStringLiteral("Generating label preview…"));
    // At least one hide; the exact count is not fixed here.
    EXPECT_GE(host->hides, 1);

    // With several parts numbered 10, 2 and 9, the preview is part 2, the 20 by 20 image.
    server.setLabelParts({true,
                          {{10, pngBytes(markedImage(10, 10, Qt::red))},
                           {2, pngBytes(markedImage(20, 20, Qt::red))},
                           {9, pngBytes(markedImage(30, 30, Qt::red))}}});
    image = flow.previewImageForShipment(*samplePriorityShipment(), QVPlainPaperLabel, *client);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(20, 20));

    // Bytes that do not decode as an image give no preview and no alert.
    server.setLabelParts({false, {{1, "not an image"}}});
    EXPECT_FALSE(flow.previewImageForShipment(*samplePriorityShipment(), QVPlainPaperLabel, *client));
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    // A refusal during preview is reported in an alert with its code and message.
    server.setStatus(QStringLiteral("3"), QStringLiteral("Unknown account"));
    EXPECT_FALSE(flow.previewImageForShipment(*samplePriorityShipment(), QVPlainPaperLabel, *client));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts.first().informativeText.endsWith(QStringLiteral("Error 3\n\nUnknown account")));
}

// A document's log error for a paid piece whose entry waits beside the log
// is short (the reply bounds it, GlimraReplyBudget.cpp): the lock file the
// log's reason names is named by its file alone, however long the support
// folder's path, so that the reason is told whole.
TEST(PrintFlowLogError, APieceKeptBesideTheLogSaysWhyWhole)
{
    // Traced: "/home/someone" followed by six copies of "/" plus 40 x's gives a folder path of 13
    // + 246 = 259 characters.
    const QString folder =
        QStringLiteral("/home/someone") + QString(40, QLatin1Char('x')).prepend(QLatin1Char('/')).repeated(6);
    const QString why = QStringLiteral("Another program kept writing the mailing log for more than 10 seconds (it "
                                       "holds its lock \"%1/mailinglog.plist.lock\"), and the program stopped "
                                       "waiting for it.")
                            .arg(folder);
    const QString said = QVPrintFlow::keptBesideLogError(QStringLiteral("piece 9400111899223344556677"), why);
    EXPECT_EQ(said,
              QStringLiteral("Entry of piece 9400111899223344556677 kept in \"mailinglog-pending.plist\" beside "
                             "the log until its next write: Another program kept writing the mailing log for "
                             "more than 10 seconds (it holds its lock \"mailinglog.plist.lock\"), and the "
                             "program stopped waiting for it."));
    // The whole message fits in four lines of the label's maximum line length.
    EXPECT_LE(said.size(), 4 * QVLabelMaximumLineCharacters);
    // Without a reason, the entry and where it waits.
    EXPECT_TRUE(QVPrintFlow::keptBesideLogError(QStringLiteral("this piece"), QString())
                    .contains(QStringLiteral("mailinglog-pending.plist")));
}
