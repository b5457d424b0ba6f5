// The stamp window's print flows: sheets bought, saved as a PDF copy,
// printed and cleaned up; every refusal before the purchase (blank sheet,
// funds, account not set up, reference ID, confirmation, print panel, a
// label printer chosen for sheets); test prints and selected stamps; paid
// stamps kept for recovery when the printer refuses the job; the recovery
// alert and the recovery print; roll stamps with their printer, roll and
// confirmations; the page views' layout.
#include "TessaroPrintingSupport.h"

#include "mailinglog/MailingLogRegistration.h"
#include "mailinglog/QVMailingLog.h"
#include "model/NumericFormatters.h"
#include "platform/Paths.h"
#include "printing/customs/QVPdfPages.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVRHOResponse.h"
#include "stamps/TessaroTags.h"

#include "BarcodeTools.h"
#include "RecordingUrlOpener.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// With TOLVANE_STAMP_PDF_DIR set, a printed job is also written there to be
// looked at.
void keepForViewing(const QByteArray &pdf, const char *name)
{
    // An unset or empty TOLVANE_STAMP_PDF_DIR makes this a no-op, so ordinary runs leave no files
    // behind. When it is set, the PDF is written under the given name inside that folder. A file
    // already there under that name is replaced, because QFile's WriteOnly open truncates.
    const QString folder = QString::fromLocal8Bit(qgetenv("TOLVANE_STAMP_PDF_DIR"));
    if (folder.isEmpty())
        return;
    QFile file(QDir(folder).filePath(QLatin1String(name)));
    // A folder that is missing or cannot be written to only skips the write. The test goes on and
    // nothing fails because of it.
    if (file.open(QIODevice::WriteOnly))
        file.write(pdf);
}

int pdfPages(const QByteArray &pdf)
{
    // Parses the bytes with the program's own PDF reader. Bytes it cannot read give -1 rather than
    // 0, so an unreadable job is told apart from an empty one and fails any expected count such as
    // 2.
    const auto pages = tolvane::QVPdfPages::fromData(pdf);
    return pages ? pages->pageCount() : -1;
}

// Adds to the printing fixture the helpers these tests share. They read the PDF copies kept after
// a paid print, seed the scratch folder with stamps left from an earlier run (readable or not),
// count stamps still owing their mailing-log entry, and register a one-roll label printer.
class TessaroPrintFlowTest : public TessaroPrintingTest
{
protected:
    QStringList pdfCopies() const
    {
        // Lists only files matching *.pdf, sorted by name, so a comparison with a one-name list
        // such as 747.pdf is stable. A folder that does not exist yet gives an empty list, which
        // is what the tests expect after test prints and recovery prints.
        return QDir(tessaro::pellmarkPath()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    // Stamps bought earlier and not printed (their mailing-log entry
    // written, or owed when the program died before writing it).
    void leaveScratchStamps(int count, tessaro::ScratchLogEntry entry = tessaro::ScratchLogEntry::Written,
                            quint32 firstPiece = 3000)
    {
        // Each stamp takes the next piece number from firstPiece. Three stamps from the default
        // 3000 become 3000.tolvanestamp, 3001.tolvanestamp and 3002.tolvanestamp. A count of zero
        // writes nothing and leaves no recovery pending.
        for (int i = 0; i < count; ++i) {
            FakePostageReply reply = stampReply(firstPiece + quint32(i));
            const auto response = QVRHOResponse::responseWithData(reply.bytes());
            // Every seeded stamp is a $0.49 First-Class letter with reference R-1. The recovery
            // tests' price of 1.47 for three stamps, $0.98 for two, and invoice number R-1 all
            // come from this request.
            const auto request = QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(
                Decimal(49, -2), QVUSPSFirstClassMail, 1, QVUSPSLetterSize);
            request->setReferenceID(QStringLiteral("R-1"));
            // An empty path means the scratch file was not written. A failed ASSERT here ends only
            // this helper, not the calling test, whose later file counts then show the missing
            // stamp.
            ASSERT_FALSE(tessaro::writeScratchFile(*request, *response, nullptr, entry).isEmpty());
        }
    }
    // Adds one for each readable scratch stamp whose logEntryOwed flag is still set, i.e. whose
    // mailing-log entry has not been written yet.
    static int stampsOwingTheirEntry()
    {
        int owed = 0;
        for (const tessaro::ScratchStamp &stamp : tessaro::readScratchFolder())
            owed += stamp.logEntryOwed ? 1 : 0;
        return owed;
    }
    // A scratch file that cannot be read back.
    void leaveUnreadableScratchFile(const QString &name, const QByteArray &bytes)
    {
        // A fresh fixture may have no scratch folder yet, and the open below would fail without
        // it, so the folder is made first. The bytes are written exactly as given, in no stamp
        // format at all.
        QDir().mkpath(tessaro::scratchPath());
        QFile file(QDir(tessaro::scratchPath()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a missing file in the damaged folder
    // fails a comparison with any non-empty expected bytes.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void addRollPrinter()
    {
        // The model name makes this a one-roll printer: the pop-up tests show such a printer
        // offers only Main Roll, with the tray choice disabled. Setting host->printer tells the
        // controller a label printer is present.
        printers->add(QStringLiteral("single"), QStringLiteral("Kivo Tagwright 360 Swift"));
        host->printer = true;
    }
};

} // namespace

TEST_F(TessaroPrintFlowTest, PrintsPaidSheetsKeepsAPdfCopyAndCleansUp)
{
    const auto window = load();
    window->setSheetCount(2);
    // Two 24-stamp sheets need 48 stamps. The replies are numbered from 700, and the kept PDF copy
    // is named after the last piece: 700 + 48 - 1 = 747.
    queueStamps(48, 700);

    // The whole paid flow runs inside this one call: confirmation, print panel, purchase,
    // printing, the PDF copy, the log entry and the balance refresh. Every check below is
    // therefore on finished state.
    window->printSheet(TessaroPrintSender::PrintButton);

    EXPECT_EQ(purchases(), 48);
    ASSERT_EQ(printers->jobs.size(), 1);
    const SubmittedJob &job = printers->jobs.first();
    EXPECT_EQ(job.queue, QStringLiteral("office"));
    EXPECT_EQ(job.title, QStringLiteral("Zevavored Azozudu"));
    EXPECT_EQ(job.format, PrintDocumentFormatPDF);
    EXPECT_EQ(pdfPages(job.document), 2);
    keepForViewing(job.document, "sheet24.pdf");
    // A successful print removes every scratch file it wrote, which is also why the window is not
    // left in recovery mode.
    EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
    EXPECT_EQ(pdfCopies(), QStringList{QStringLiteral("747.pdf")});
    QFile copy(QDir(tessaro::pellmarkPath()).filePath(QStringLiteral("747.pdf")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdfPages(copy.readAll()), 2);
    EXPECT_EQ(log->records.size(), 1);
    EXPECT_EQ(host->refreshes, 1);
    EXPECT_FALSE(window->recoveryMode());

    // The confirmation's arguments: count, suffix, price, count, suffix.
    ASSERT_EQ(host->alerts.size(), 1);
    // The confirmation goes through the host's alert, keyed by name and followed by its button
    // titles. Its arguments give a count and plural suffix twice, with the total price between
    // them.
    EXPECT_TRUE(host->alerts.first().startsWith(QStringLiteral("tessaroSheetReminder|Print\u2026|Cancel|1")));
    EXPECT_EQ(host->alertArguments.first().toList(),
              QVariantList({2, QStringLiteral("s"), window->prettyPrintOpTotalPrice(), 2, QStringLiteral("s")}));
    // The print panel shows the stored sheet settings; the chosen ones are
    // stored forced to Letter.
    ASSERT_EQ(host->printPanels.size(), 1);
    // printInfo() reads back what the print panel stored. That is the chosen office printer, with
    // paper set to Letter (612 by 792 points), one copy and no horizontal centring.
    const PrintInfo stored = TessaroController::printInfo();
    EXPECT_EQ(stored.printerName, QStringLiteral("office"));
    EXPECT_EQ(stored.paperName, QStringLiteral("Letter"));
    EXPECT_EQ(stored.paperSize, QSizeF(612, 792));
    EXPECT_EQ(stored.copies, 1);
    EXPECT_FALSE(stored.horizontallyCentered);
}

// The printed sheet read by poppler's tools: one Letter page, and every
// stamp's DataMatrix, cut out at its position on the page, decodes to the
// indicium the server gave for that stamp.
TEST_F(TessaroPrintFlowTest, EachPrintedStampCarriesItsOwnIndiciumAtItsPosition)
{
    // GTEST_SKIP inside the loop ends the whole test at the first missing tool, so none of the
    // checks below run without all three tools.
    for (const char *tool : {"pdfinfo", "pdftoppm", "dmtxread"})
        if (!haveProgram(QLatin1String(tool)))
            GTEST_SKIP() << tool << " missing";
    // TearDown and SetUp are called by hand around each sheet type. The second run then starts
    // with no queued replies, jobs or scratch files left over from the first.
    for (const int sheetType : {TessaroController::Sheet25, TessaroController::Sheet24}) {
        SCOPED_TRACE(sheetType);
        TearDown();
        SetUp();
        const auto window = load();
        window->setCurrentSheetType(sheetType);
        // For the 24-stamp sheet this picks cells 0, 7 and 23; for the 25-stamp sheet it picks 0,
        // 7 and 24.
        const int positions = window->stampsForCurrentSheetType();
        // Three stamps: the first position, one inside, the last.
        const QList<int> chosen{0, 7, positions - 1};
        window->setSelectedCells(chosen);
        // Queues three replies numbered 810 to 812, bought in the order of the chosen cells. So
        // chosen[i] carries the indicium of reply 810 + i, which the decoding loop below rebuilds.
        queueStamps(3, 810);
        window->printSheet(TessaroPrintSender::PrintSelected);
        ASSERT_EQ(printers->jobs.size(), 1);

        QTemporaryDir folder;
        const QString pdf = folder.filePath(QStringLiteral("sheet.pdf"));
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(printers->jobs.first().document);
        file.close();
        QByteArray info;
        ASSERT_TRUE(runTool(QStringLiteral("pdfinfo"), {pdf}, &info));
        // pdfinfo's aligned output is matched literally: exactly one page of 612 by 792 points.
        EXPECT_TRUE(info.contains("Pages:           1\n")) << info.toStdString();
        EXPECT_TRUE(info.contains("Page size:       612 x 792 pts")) << info.toStdString();

        constexpr int dpi = 200;
        int exitCode = -1;
        ASSERT_TRUE(runTool(QStringLiteral("pdftoppm"),
                            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                             QStringLiteral("-singlefile"), pdf, folder.filePath(QStringLiteral("page"))},
                            nullptr, nullptr, &exitCode));
        ASSERT_EQ(exitCode, 0);
        const QImage page(folder.filePath(QStringLiteral("page.png")));
        // At 200 dpi a Letter page renders to 612 * 200 / 72 = 1700 by 792 * 200 / 72 = 2200
        // pixels. The cut-outs below use the same point-to-pixel scale.
        ASSERT_EQ(page.size(), QSize(612 * dpi / 72, 792 * dpi / 72));

        const TessaroSheetView *view = window->pageView();
        for (qsizetype i = 0; i < chosen.size(); ++i) {
            SCOPED_TRACE(chosen[i]);
            // stampRect is in points, measured from the same top-left corner as the PNG, so
            // scaling alone places the cut-out. For example, a left edge at 86.4 points becomes
            // pixel 86.4 * 200 / 72 = 240.
            const QRectF points = view->stampRect(chosen[i]);
            const QRect pixels(QPoint(int(points.left() * dpi / 72), int(points.top() * dpi / 72)),
                               QPoint(int(points.right() * dpi / 72), int(points.bottom() * dpi / 72)));
            const QString png = folder.filePath(QStringLiteral("stamp%1.png").arg(chosen[i]));
            ASSERT_TRUE(page.copy(pixels).save(png));
            const auto reply = QVRHOResponse::responseWithData(stampReply(810 + quint32(i)).bytes());
            // The expected bytes are the reply's short indicium combined with the Intelligent Mail
            // code of the stamp in that cell, cut to 16 bits. The code is read from the stamp, not
            // made up here.
            const QByteArray expected = reply->shortIndiciumWithIntelligentMailCode(
                quint16(window->stamps()[chosen[i]]->intelligentMailCode()));
            ASSERT_FALSE(expected.isEmpty());
            QByteArray decoded;
            // With -N1, dmtxread stops after the first symbol it finds, so its output holds
            // exactly one decoded indicium.
            ASSERT_TRUE(
                runTool(QStringLiteral("dmtxread"), {QStringLiteral("-N1"), png}, &decoded, nullptr, &exitCode));
            EXPECT_EQ(exitCode, 0);
            // Comparing hex strings makes a mismatch print as readable bytes rather than raw
            // binary.
            EXPECT_EQ(decoded.toHex(), expected.toHex());
        }
    }
}

TEST_F(TessaroPrintFlowTest, NothingIsBoughtOrPrintedWhenTheFlowStopsEarly)
{
    // Each case changes one thing that must stop the flow before anything is bought. An empty
    // alert string means the stop is silent, as when the user declines the confirmation or cancels
    // the panel.
    const struct Case {
        const char *name;
        std::function<void(TessaroController &)> prepare;
        const char *alert; // the alert shown, or empty
    } cases[] = {
        {"blank sheet",
         [](TessaroController &w) {
             w.chooseClassIndex(0); // "Blank" on every cell
         },
         "Blank sheet"},
        {"funds too low, cancelled", [this](TessaroController &) { host->status = statusReply(1234567, 1000); },
         "Insufficient funds"},
        {"account not set up",
         [this](TessaroController &) {
             // The status is a stamp reply with only its account status changed and a large
             // register. Funds are therefore not what stops the print; the account check is.
             FakePostageReply reply = stampReply(1);
             reply.accountStatus = "V";
             reply.descendingRegister = 500000;
             host->status = QVRHOResponse::responseWithData(reply.bytes());
         },
         "Your account with Tolvane has not been set up."},
        {"reference ID required",
         [](TessaroController &) {
             // Reference IDs are switched on and made required, and none is entered, so the print
             // is refused with the reference ID alert.
             UserDefaults::standardUserDefaults().setBool(true, EnableTessaroReferenceIDDefaultsKey);
             UserDefaults::standardUserDefaults().setBool(true, RequireTessaroReferenceIDDefaultsKey);
         },
         "Please enter a Reference ID before printing."},
        {"confirmation declined", [this](TessaroController &) { host->answers = {0}; }, ""},
        {"print panel cancelled",
         [this](TessaroController &) { host->printPanelAnswer = [](const PrintInfo &) { return std::nullopt; }; }, ""},
        {"label printer chosen",
         [this](TessaroController &) {
             printers->add(QStringLiteral("tagwright"), QStringLiteral("Kivo Tagwright 360 Swift"));
             // The panel returns the settings it was shown, with only the printer swapped for the
             // label printer. The refusal must therefore come from the kind of printer.
             host->printPanelAnswer = [](const PrintInfo &info) {
                 PrintInfo chosen = info;
                 chosen.printerName = QStringLiteral("tagwright");
                 return std::optional<PrintInfo>(chosen);
             };
         },
         "Invalid printer."},
    };
    // Each case gets a fresh fixture, so a stop left by one case (a defaults key, a status, a
    // panel answer) cannot carry over and stop the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto window = load();
        c.prepare(*window);
        window->printSheet(TessaroPrintSender::PrintButton);
        EXPECT_EQ(purchases(), 0);
        EXPECT_TRUE(printers->jobs.isEmpty());
        EXPECT_TRUE(log->records.isEmpty());
        // A case with no alert has an empty name, checked through its first character, and then
        // expects the dialog list to stay empty.
        if (*c.alert) {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            EXPECT_EQ(dialogs->alerts.first().messageText, QLatin1String(c.alert));
        } else {
            EXPECT_TRUE(dialogs->alerts.isEmpty());
        }
    }
}

TEST_F(TessaroPrintFlowTest, BuyingPostageInTheFundsLoopLetsThePrintGoOn)
{
    host->status = statusReply(1234567, 1000); // $1.00
    // Opening the buy-postage panel raises the balance, so when funds are checked again after it,
    // the check passes and the purchase goes on.
    host->onBuyPostage = [this] { host->status = statusReply(1234567, 900000); };
    // Answers the funds alert with its second button, the one that leads to the buy-postage panel,
    // as the panel count below confirms.
    dialogs->answers = {1};
    const auto window = load();
    queueStamps(24, 10);
    window->printSheet(TessaroPrintSender::PrintButton);
    EXPECT_EQ(host->buyPostagePanels, 1);
    EXPECT_EQ(alertsWithMessage(QStringLiteral("Insufficient funds")).size(), 1);
    EXPECT_EQ(purchases(), 24);
    EXPECT_EQ(printers->jobs.size(), 1);
}

TEST_F(TessaroPrintFlowTest, ATestPrintBuysNothingAndPrintsOnePage)
{
    // A count of zero writes no file, so the test print starts with no stamps waiting.
    leaveScratchStamps(0);
    const auto window = load();
    // Three sheets are asked for, yet the test print gives one page and buys nothing. The sheet
    // count plays no part in a test print.
    window->setSheetCount(3);
    window->testPrint();
    EXPECT_EQ(purchases(), 0);
    ASSERT_EQ(printers->jobs.size(), 1);
    EXPECT_EQ(pdfPages(printers->jobs.first().document), 1);
    EXPECT_TRUE(pdfCopies().isEmpty());
    // A test print takes none of the paid steps: no confirmation, no balance refresh, no log
    // entry.
    EXPECT_TRUE(host->alerts.isEmpty()); // no confirmation
    EXPECT_EQ(host->refreshes, 0);
    EXPECT_TRUE(log->records.isEmpty());

    // A preview from the print panel is a sample too.
    UrlOpenerScope opener;
    // Choosing Preview in the print panel opens one sample through the URL opener. Again there is
    // no purchase and no kept PDF copy.
    window->printPanelDidEnd(
        [] {
            PrintInfo preview;
            preview.printerName = QStringLiteral("office");
            preview.jobDisposition = PrintInfo::JobDisposition::Preview;
            return preview;
        }(),
        false, false);
    EXPECT_EQ(purchases(), 0);
    EXPECT_EQ(opener->opened.size(), 1);
    EXPECT_TRUE(pdfCopies().isEmpty());
}

TEST_F(TessaroPrintFlowTest, ATestPrintLeavesWaitingStampsAndRefusesABlankSheet)
{
    leaveScratchStamps(2);
    const auto window = load();
    // Two waiting stamps put the window in recovery mode. A test print still goes ahead and leaves
    // both files in place.
    ASSERT_TRUE(window->recoveryMode());
    window->testPrint();
    EXPECT_EQ(purchases(), 0);
    ASSERT_EQ(printers->jobs.size(), 1);
    EXPECT_EQ(tessaro::scratchFileNames(),
              QStringList({QStringLiteral("3000.tolvanestamp"), QStringLiteral("3001.tolvanestamp")}));
    EXPECT_TRUE(window->recoveryMode());
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    window->chooseClassIndex(0); // "Blank" on every cell
    window->testPrint();
    // The blank sheet is refused before anything prints: the job count stays at one and the two
    // waiting files are untouched.
    EXPECT_EQ(printers->jobs.size(), 1);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Blank sheet"));
    EXPECT_EQ(tessaro::scratchFileNames().size(), 2);
}

TEST_F(TessaroPrintFlowTest, PrintingSelectedStampsBlanksTheOthers)
{
    const auto window = load();
    // Cells 2, 7 and 11 on two sheets buy 3 * 2 = 6 stamps; every other cell prints blank.
    window->setSelectedCells({2, 7, 11});
    window->setSheetCount(2);
    queueStamps(6, 40);
    window->printSheet(TessaroPrintSender::PrintSelected);
    EXPECT_EQ(purchases(), 6);
    ASSERT_NE(window->pageView(), nullptr);
    const QList<TessaroPage> pages = window->pageView()->sheetArray();
    ASSERT_EQ(pages.size(), 2);
    for (const TessaroPage &page : pages) {
        // Each page carries only the three selected stamps, in their own cells: cell 2 is filled,
        // and cell 3, which was not selected, is null.
        EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(page), 3);
        EXPECT_FALSE(page[2].isNull());
        EXPECT_TRUE(page[3].isNull());
    }
    // The confirmation names the price of the selected stamps.
    EXPECT_EQ(host->alertArguments.first().toList().value(2).toString(),
              TessaroController::prettyDollarString(window->stamps()[2]->postage() * Decimal(3)));
}

TEST_F(TessaroPrintFlowTest, ReferenceIDsAreRememberedNewestFirstAndAtMostTen)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // With reference IDs on, the entered ID is added to the remembered list when a print starts.
    // The confirmation is declined below, so nothing is bought.
    defaults.setBool(true, EnableTessaroReferenceIDDefaultsKey);
    const auto window = load();
    // Cases: an empty list gains its first ID. An ID already in the list leaves the list as it
    // was, without moving it to the front. A full list of ten takes the new ID first and drops the
    // oldest, 10.
    const struct {
        QVariantList before;
        const char *id;
        QVariantList after;
    } cases[] = {
        {{}, "A", {"A"}},
        {{"A", "B"}, "B", {"A", "B"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         "new",
         {"new", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // The same window serves every case, so the stored list is reset to each case's starting
        // list before printing.
        defaults.setObject(c.before, CostCentersDefaultsKey);
        window->setCurrentReferenceID(QLatin1String(c.id));
        host->answers = {0}; // stop at the confirmation
        window->printSheet(TessaroPrintSender::PrintButton);
        QStringList after;
        // Both lists are turned into strings so a failure shows the IDs themselves.
        for (const QVariant &v : defaults.arrayForKey(CostCentersDefaultsKey))
            after << v.toString();
        QStringList expected;
        for (const QVariant &v : c.after)
            expected << v.toString();
        EXPECT_EQ(after, expected);
    }
}

TEST_F(TessaroPrintFlowTest, PaidStampsStayForRecoveryWhenThePrinterRefuses)
{
    // The office queue refuses every job, so the stamps are bought and then cannot print.
    printers->refusing << QStringLiteral("office");
    const auto window = load();
    queueStamps(24, 60);
    window->printSheet(TessaroPrintSender::PrintButton);
    EXPECT_EQ(purchases(), 24);
    EXPECT_TRUE(printers->jobs.isEmpty());
    // All 24 paid stamps stay as scratch files, one per stamp. Their presence puts the window in
    // recovery mode and changes its button to Recover….
    EXPECT_EQ(tessaro::scratchFileNames().size(), 24);
    EXPECT_TRUE(window->recoveryMode());
    EXPECT_EQ(window->printButtonTitle(), QStringLiteral("Recover\u2026"));
    EXPECT_EQ(alertsWithMessage(QStringLiteral("Your stamps could not be printed.")).size(), 1);
    // There is no balance refresh after a job the printer refused.
    EXPECT_EQ(host->refreshes, 0);

    // Printing again offers the recovery, never a new purchase.
    dialogs->alerts.clear();
    // With stamps waiting, the same button leads to the recovery alert, which counts them. The
    // purchase count staying at 24 shows that nothing new is bought.
    window->printSheet(TessaroPrintSender::PrintButton);
    EXPECT_EQ(purchases(), 24);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText,
              QStringLiteral("You have 24 pieces of recoverable postage to be printed."));
}

TEST_F(TessaroPrintFlowTest, TheRecoveryAlertCountsPiecesAndSheets)
{
    // Sheets needed are the waiting pieces divided by the sheet's stamps, rounded up. 26 on a
    // 25-stamp sheet need 2, 25 on a 24-stamp sheet need 2, and 24 on it need 1. One piece and one
    // sheet take the singular.
    const struct {
        int files;
        int sheetType;
        const char *message;
        const char *informativeEnd;
    } cases[] = {
        {1, TessaroController::Sheet24, "You have 1 piece of recoverable postage to be printed.",
         "load your printer with 1 sheet of unused Zevavored Azozudu labels."},
        {26, TessaroController::Sheet25, "You have 26 pieces of recoverable postage to be printed.",
         "load your printer with 2 sheets of unused Zevavored Azozudu labels."},
        {25, TessaroController::Sheet24, "You have 25 pieces of recoverable postage to be printed.",
         "load your printer with 2 sheets of unused Zevavored Azozudu labels."},
        {24, TessaroController::Sheet24, "You have 24 pieces of recoverable postage to be printed.",
         "load your printer with 1 sheet of unused Zevavored Azozudu labels."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        // The fixture is not rebuilt between these cases, so the earlier case's files are cleared
        // here and each case counts only its own.
        QDir(tessaro::pellmarkPath()).removeRecursively();
        leaveScratchStamps(c.files);
        dialogs->alerts.clear();
        const auto window = load();
        EXPECT_TRUE(window->recoveryMode());
        window->setCurrentSheetType(c.sheetType);
        window->doRecovery(); // "Recover Later"
        // Recover Later shows this one alert, leaves the window in recovery mode and keeps every
        // file in place.
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const Alert &alert = dialogs->alerts.first();
        EXPECT_EQ(alert.messageText, QLatin1String(c.message));
        EXPECT_TRUE(alert.informativeText.endsWith(QLatin1String(c.informativeEnd)))
            << alert.informativeText.toStdString();
        ASSERT_EQ(alert.buttons.size(), 2);
        EXPECT_EQ(alert.buttons[0].title, QStringLiteral("Print Now\u2026"));
        EXPECT_EQ(alert.buttons[1].title, QStringLiteral("Recover Later"));
        EXPECT_TRUE(window->recoveryMode());
        EXPECT_EQ(tessaro::scratchFileNames().size(), c.files);
    }
}

TEST_F(TessaroPrintFlowTest, RecoveryPrintsTheWaitingStampsWithoutBuying)
{
    // 26 stamps on a 25-stamp sheet print as a full page of 25 and a second page holding one.
    leaveScratchStamps(26);
    const auto window = load();
    window->setCurrentSheetType(TessaroController::Sheet25);
    dialogs->answers = {1}; // "Print Now…"
    window->printSheet(TessaroPrintSender::PrintButton);

    EXPECT_EQ(purchases(), 0);
    ASSERT_EQ(printers->jobs.size(), 1);
    EXPECT_EQ(pdfPages(printers->jobs.first().document), 2);
    keepForViewing(printers->jobs.first().document, "recovery25.pdf");
    const QList<TessaroPage> pages = window->pageView()->sheetArray();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(pages[0]), 25);
    EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(pages[1]), 1);
    // The first cell holds piece 3000, the first of the waiting stamps.
    EXPECT_EQ(pages[0][0].view->pieceCount()->text(), QStringLiteral("3000"));
    EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
    EXPECT_FALSE(window->recoveryMode());
    EXPECT_EQ(window->printButtonTitle(), QStringLiteral("Print\u2026"));
    // These stamps' entries were written when they were bought, so the recovery print writes no
    // new entry. It keeps no PDF copy either.
    EXPECT_TRUE(log->records.isEmpty());
    EXPECT_TRUE(pdfCopies().isEmpty());
}

// While stamps wait, the print the window offers is theirs, paid when they
// were bought: the review panel shows it costing nothing and the balance as
// it is; once they are printed it prices the sheet again.
TEST_F(TessaroPrintFlowTest, TheReviewPanelShowsTheRecoveryPrintCostingNothing)
{
    leaveScratchStamps(3);
    const auto window = load();
    ASSERT_TRUE(window->recoveryMode());
    // printOpTotalPrice still prices the sheet, yet the panel's value and total show $0.00 and
    // both balances stay at $500.00, because the waiting stamps are already paid for.
    const Decimal sheet = window->printOpTotalPrice();
    ASSERT_FALSE(sheet.isZero());
    EXPECT_EQ(window->sheetValue(), QStringLiteral("$0.00"));
    EXPECT_EQ(window->sheetTotal(), QStringLiteral("$0.00"));
    EXPECT_EQ(window->sheetBalance(), QStringLiteral("$500.00"));
    EXPECT_EQ(window->sheetEndingBalance(), QStringLiteral("$500.00"));

    dialogs->answers = {1}; // "Print Now…"
    window->printSheet(TessaroPrintSender::PrintButton);
    ASSERT_FALSE(window->recoveryMode());
    EXPECT_EQ(purchases(), 0);
    // Once recovery ends, the panel shows the sheet's price again, and the ending balance is
    // $500.00 less that price.
    EXPECT_EQ(window->sheetTotal(), TessaroController::prettyDollarString(sheet));
    EXPECT_EQ(window->sheetEndingBalance(), TessaroController::prettyDollarString(Decimal(500) - sheet));
}

TEST_F(TessaroPrintFlowTest, ACancelledRecoveryPanelKeepsEverything)
{
    leaveScratchStamps(3);
    const auto window = load();
    // A cancelled print panel during recovery prints nothing and removes no file; the window keeps
    // waiting.
    host->printPanelAnswer = [](const PrintInfo &) { return std::nullopt; };
    dialogs->answers = {1};
    window->printSheet(TessaroPrintSender::PrintButton);
    EXPECT_TRUE(printers->jobs.isEmpty());
    EXPECT_EQ(tessaro::scratchFileNames().size(), 3);
    EXPECT_TRUE(window->recoveryMode());
}

TEST_F(TessaroPrintFlowTest, RecoverySetsUnreadableFilesAsideAndRemovesOnlyWhatItPrinted)
{
    // good is the number of readable stamps beside the two unreadable files. pages is 1 for three
    // stamps on one sheet, 2 for two roll labels (one page each), and 0 when nothing readable is
    // left.
    const struct {
        const char *name;
        int mode;
        int good; // readable stamps waiting
        int pages;
    } cases[] = {
        {"sheet, some unreadable", TessaroController::SheetMode, 3, 1},
        {"sheet, all unreadable", TessaroController::SheetMode, 0, 0},
        {"roll, some unreadable", TessaroController::RollMode, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addRollPrinter();
        leaveScratchStamps(c.good);
        // One file holds text that is no stamp, the other holds 40 zero bytes: two different ways
        // of being unreadable.
        leaveUnreadableScratchFile(QStringLiteral("17.tolvanestamp"), "not a property list");
        leaveUnreadableScratchFile(QStringLiteral("2999.tolvanestamp"), QByteArray(40, '\0'));
        const auto window = load(c.mode);
        ASSERT_TRUE(window->recoveryMode());
        dialogs->answers = {1}; // "Print Now"
        window->printSheet(TessaroPrintSender::PrintButton);

        EXPECT_EQ(purchases(), 0); // nothing is bought in any case
        if (c.pages > 0) {
            ASSERT_EQ(printers->jobs.size(), 1);
            EXPECT_EQ(pdfPages(printers->jobs.first().document), c.pages);
        } else {
            EXPECT_TRUE(printers->jobs.isEmpty());
        }
        // Every file leaves the scratch folder: printed ones are removed and unreadable ones moved
        // to the damaged folder. Recovery mode therefore ends even when nothing printed.
        EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
        EXPECT_FALSE(window->recoveryMode());
        // The unreadable files are kept, byte for byte, in the damaged folder.
        const QDir damaged(tessaro::damagedScratchPath());
        EXPECT_EQ(contents(damaged.filePath(QStringLiteral("17.tolvanestamp"))), QByteArray("not a property list"));
        EXPECT_EQ(contents(damaged.filePath(QStringLiteral("2999.tolvanestamp"))), QByteArray(40, '\0'));
        // A single alert names both unreadable files.
        const QList<Alert> reports = alertsWithMessage(QStringLiteral("Some unprinted stamps could not be read."));
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports.first().informativeText.contains(QStringLiteral("17.tolvanestamp")));
        EXPECT_TRUE(reports.first().informativeText.contains(QStringLiteral("2999.tolvanestamp")));
    }

    // A later print removes the files of its own stamps only.
    TearDown();
    SetUp();
    leaveUnreadableScratchFile(QStringLiteral("5.tolvanestamp"), "damaged");
    dialogs->answers = {1};
    const auto window = load();
    // This first print is the recovery the one unreadable file asks for. Nothing prints, the file
    // moves aside and recovery mode ends, so the next print buys.
    window->printSheet(TessaroPrintSender::PrintButton);
    ASSERT_FALSE(window->recoveryMode());
    queueStamps(24, 50);
    window->printSheet(TessaroPrintSender::PrintButton);
    EXPECT_EQ(purchases(), 24);
    ASSERT_EQ(printers->jobs.size(), 1);
    // After the new sheet prints, the damaged file is still there byte for byte. A print removes
    // only the scratch files of the stamps it printed.
    EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
    EXPECT_EQ(contents(QDir(tessaro::damagedScratchPath()).filePath(QStringLiteral("5.tolvanestamp"))),
              QByteArray("damaged"));
}

TEST_F(TessaroPrintFlowTest, RecoveryLogsTheWaitingStampsNoEntryCovers)
{
    using tessaro::ScratchLogEntry;
    // owed stamps come from a run that died before its entry; covered stamps had theirs written;
    // entriesWritten is what doRecovery must add. Case one writes one entry for three owed stamps.
    // Case two finds the run's entry already logged. In the maker's edition none is written and
    // the stamps keep owing.
    const struct {
        const char *name;
        int owed;        // stamps of a run that died before its entry
        int covered;     // stamps whose entry was written
        bool entryInLog; // the run died after its entry, before the marks
        bool maker;      // the maker's edition
        int entriesWritten;
    } cases[] = {
        {"a run that died before its entry", 3, 2, false, false, 1},
        {"a run that died after its entry", 3, 0, true, false, 0},
        {"nothing owed", 0, 4, false, false, 0},
        {"the maker's edition", 3, 0, false, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        leaveScratchStamps(c.covered, ScratchLogEntry::Written, 2000);
        leaveScratchStamps(c.owed, ScratchLogEntry::Owed, 3000);
        // The newest owed stamp is piece 3000 + owed - 1, which is 3002 for three stamps. Its
        // device and balance identify the run's entry in the log.
        const auto newest = QVRHOResponse::responseWithData(stampReply(3000 + quint32(c.owed) - 1).bytes());
        // An earlier run's entry never counts as this run's.
        log->records << QVariantMap{{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOTessaroTransaction},
                                    {QVUSPSShipmentRHODeviceIDKey, newest->meterID()},
                                    {QVUSPSShipmentRHOBalanceKey, QStringLiteral("999.99")}};
        // The run's entry as earlier builds wrote it: its stamps' number and
        // postage, the device and balance after its newest stamp.
        if (c.entryInLog)
            log->records << QVariantMap{{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOTessaroTransaction},
                                        {QVUSPSShipmentRHOTessaroCountKey, c.owed},
                                        {QVShipmentPriceKey, QStringLiteral("1.47")},
                                        {QVUSPSShipmentRHODeviceIDKey, newest->meterID()},
                                        {QVUSPSShipmentRHOBalanceKey, newest->balanceString()}};
        // The count is taken after seeding, so the expected total includes the earlier run's
        // entry, which must not be taken for this run's.
        const qsizetype before = log->records.size();
        const auto window = load(TessaroController::SheetMode, c.maker);
        ASSERT_TRUE(window->recoveryMode());

        window->doRecovery(); // "Recover Later": the entry is written all the same
        // For three owed $0.49 stamps, the new entry has count 3 and price 1.47. It also carries
        // the newest stamp's balance, the fixture's account and reference R-1.
        ASSERT_EQ(log->records.size(), before + c.entriesWritten);
        if (c.entriesWritten) {
            const QVariantMap &entry = log->records.last();
            EXPECT_EQ(entry.value(QVUSPSShipmentRHOTransactionTypeKey).toString(), QStringLiteral("Tessaro"));
            EXPECT_EQ(entry.value(QVUSPSShipmentRHOTessaroCountKey).toInt(), c.owed);
            EXPECT_EQ(entry.value(QVShipmentPriceKey).toString(), QStringLiteral("1.47"));
            EXPECT_EQ(entry.value(QVUSPSShipmentRHOBalanceKey).toString(), newest->balanceString());
            EXPECT_EQ(entry.value(QVUSPSShipmentRHOAccountKey).toLongLong(), 1234567);
            EXPECT_EQ(entry.value(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("R-1"));
            EXPECT_TRUE(entry.value(QVShipmentPrintDateKey).toDateTime().isValid());
        }
        // Writing the entry clears the owed marks. In the maker's edition they stay set, since no
        // entry was written.
        EXPECT_EQ(stampsOwingTheirEntry(), c.maker ? c.owed : 0);
        EXPECT_EQ(tessaro::scratchFileNames().size(), c.owed + c.covered);

        // Asking again, and the recovery print, log nothing more.
        dialogs->answers = {1};
        // The recovery print then removes every scratch file, owed or covered, with no purchase
        // and no second entry.
        window->printSheet(TessaroPrintSender::PrintButton);
        EXPECT_EQ(log->records.size(), before + c.entriesWritten);
        ASSERT_EQ(printers->jobs.size(), 1);
        EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
        EXPECT_EQ(purchases(), 0);
    }

    // A log that refuses the entry: reported, and the stamps still owe it
    // until a later attempt succeeds.
    TearDown();
    SetUp();
    leaveScratchStamps(2, ScratchLogEntry::Owed);
    // With writes refused, the entry for 2 * $0.49 = $0.98 is reported in an alert, and the two
    // stamps keep owing it.
    log->refuseWrites = true;
    const auto window = load();
    window->doRecovery();
    const QList<Alert> reports =
        alertsWithMessage(QStringLiteral("The stamps you bought could not be written to the mailing log."));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().informativeText.startsWith(QStringLiteral("The entry for 2 stamps ($0.98)")))
        << reports.first().informativeText.toStdString();
    EXPECT_EQ(stampsOwingTheirEntry(), 2);
    log->refuseWrites = false;
    // The two further attempts write one entry between them. The first clears the owed marks, so
    // the second has nothing left to log.
    window->doRecovery();
    window->doRecovery();
    ASSERT_EQ(log->records.size(), 1);
    EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOTessaroCountKey).toInt(), 2);
    EXPECT_EQ(stampsOwingTheirEntry(), 0);
}

TEST_F(TessaroPrintFlowTest, APrintedStampLeavesOnlyOnceItsMailingLogEntryIsWritten)
{
    const QString refused = QStringLiteral("The stamps you bought could not be written to the mailing log.");
    // Printed stamps whose entry could not be written are kept in a separate unlogged folder; this
    // reads that folder's file names.
    const auto unlogged = [] { return tessaro::scratchFileNames(tessaro::unloggedScratchPath()); };
    // The log accepts writes again once the job prints (when `heals`).
    const auto healWhilePrinting = [this](bool heals) {
        // The progress callback turns writes back on once the progress text starts with Printing.
        // So with heals set, the single alert shows the attempt before the job was refused, and
        // the entry is written afterwards; with heals unset, the log refuses throughout.
        host->onProgress = [this, heals](int) {
            if (heals && host->progressTexts.last().startsWith(QStringLiteral("Printing")))
                log->refuseWrites = false;
        };
    };
    const struct {
        const char *name;
        bool recovery; // stamps of a run that died before its entry, or two bought now
        bool heals;
    } cases[] = {
        {"a run whose entry is refused once", false, true},
        {"a run whose entry is always refused", false, false},
        {"a recovery whose entry is refused once", true, true},
        {"a recovery whose entry is always refused", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.recovery)
            leaveScratchStamps(2, tessaro::ScratchLogEntry::Owed, 800);
        const auto window = load();
        log->refuseWrites = true;
        healWhilePrinting(c.heals);
        // Only the recovery alert, whose message starts with "You have ", is answered with Print
        // Now…; every other alert gets no choice from this callback.
        dialogs->onAlert = [this](int index) -> std::optional<int> {
            if (dialogs->alerts[index].messageText.startsWith(QStringLiteral("You have ")))
                return 1; // "Print Now…"
            return std::nullopt;
        };
        window->setSelectedCells({0, 1});
        // Outside recovery, cells 0 and 1 are bought now as pieces 800 and 801. Both kinds of case
        // therefore print the same two stamps.
        if (!c.recovery)
            queueStamps(2, 800);
        // The server lives through TearDown and SetUp, so purchases are counted from this point.
        const int purchasesBefore = purchases(); // the server lives through the cases
        window->printSheet(c.recovery ? TessaroPrintSender::PrintButton : TessaroPrintSender::PrintSelected);

        EXPECT_EQ(purchases() - purchasesBefore, c.recovery ? 0 : 2);
        ASSERT_EQ(printers->jobs.size(), 1);
        // Even with the entry refused, no stamp stays in the scratch folder, so a printed stamp is
        // never offered for recovery again.
        EXPECT_TRUE(tessaro::scratchFileNames().isEmpty()); // never printed again
        EXPECT_FALSE(window->recoveryMode());
        const QList<Alert> reports = alertsWithMessage(refused);
        if (c.heals) {
            ASSERT_EQ(log->records.size(), 1);
            EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOTessaroCountKey).toInt(), 2);
            // The entry carries the balance of piece 801, the newer of the two stamps.
            EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOBalanceKey).toString(),
                      QVRHOResponse::responseWithData(stampReply(801).bytes())->balanceString());
            EXPECT_EQ(reports.size(), 1);
            EXPECT_TRUE(unlogged().isEmpty());
            continue;
        }
        EXPECT_TRUE(log->records.isEmpty());
        // When the log never accepts, the refusal is reported twice, the last time saying the
        // stamps are printed. The two stamps are kept in the unlogged folder under their piece
        // names.
        ASSERT_EQ(reports.size(), 2);
        EXPECT_TRUE(reports.last().informativeText.contains(QStringLiteral("The stamps are printed.")))
            << reports.last().informativeText.toStdString();
        EXPECT_EQ(unlogged(), QStringList({QStringLiteral("800.tolvanestamp"), QStringLiteral("801.tolvanestamp")}));

        // The next print writes the kept stamps' entry after its own.
        log->refuseWrites = false;
        // The next paid print, with writes allowed, first writes its own entry (balance of piece
        // 901). It then writes the kept stamps' entry (count 2, balance of piece 801), which
        // empties the unlogged folder.
        queueStamps(2, 900);
        window->printSheet(TessaroPrintSender::PrintSelected);
        EXPECT_EQ(printers->jobs.size(), 2);
        ASSERT_EQ(log->records.size(), 2);
        EXPECT_EQ(log->records[0].value(QVUSPSShipmentRHOBalanceKey).toString(),
                  QVRHOResponse::responseWithData(stampReply(901).bytes())->balanceString());
        EXPECT_EQ(log->records[1].value(QVUSPSShipmentRHOTessaroCountKey).toInt(), 2);
        EXPECT_EQ(log->records[1].value(QVUSPSShipmentRHOBalanceKey).toString(),
                  QVRHOResponse::responseWithData(stampReply(801).bytes())->balanceString());
        EXPECT_TRUE(unlogged().isEmpty());
        EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
        EXPECT_FALSE(window->recoveryMode());
    }
}

TEST_F(TessaroPrintFlowTest, AfterARecoveryPrintTheWindowWaitsWhileScratchFilesRemain)
{
    const struct {
        const char *name;
        int mode;
    } cases[] = {
        {"sheet", TessaroController::SheetMode},
        {"roll", TessaroController::RollMode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addRollPrinter();
        leaveScratchStamps(2);
        const auto window = load(c.mode);
        ASSERT_TRUE(window->recoveryMode());
        // While the waiting stamps print, another stamp arrives in the
        // folder (a second copy of the program bought it): it still waits.
        host->onProgress = [this](int) {
            // The extra file appears only once the progress text reaches Printing. It is not among
            // the stamps printed, so the clean-up must leave it.
            if (host->progressTexts.last().startsWith(QStringLiteral("Printing")))
                leaveScratchStamps(1, tessaro::ScratchLogEntry::Written, 5000);
        };
        dialogs->answers = {1}; // "Print Now"
        window->printSheet(TessaroPrintSender::PrintButton);

        ASSERT_EQ(printers->jobs.size(), 1);
        // Only the printed stamps are removed. Piece 5000 remains and keeps the window in recovery
        // mode.
        EXPECT_EQ(tessaro::scratchFileNames(), QStringList{QStringLiteral("5000.tolvanestamp")});
        EXPECT_TRUE(window->recoveryMode());
    }
}

TEST_F(TessaroPrintFlowTest, TheMailingLogFileKeepsTheRunsEntryAndRecoveryFindsIt)
{
    // The application's own mailing log, its file in the test's support folder.
    const QString logPath = QDir(applicationSupportDirectory()).filePath(QVMailingLogFileName);
    // The shared log is reset and its file removed so the run starts from an empty log, which is
    // then registered for the controller to use.
    QVMailingLog::resetSharedMailingLog();
    QFile::remove(logPath);
    registerMailingLog();
    const auto window = load();
    window->setCurrentReferenceID(QStringLiteral("Order 7"));
    queueStamps(2, 640);
    // Laying out the first two stamps buys them from the queued replies and writes the run's entry
    // to the log file, which is read back below.
    const QList<TessaroPage> pages = window->viewArrayForRequests(window->stamps().mid(0, 2), 1, false);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(tolvaneTessaroCountOfNonNullObjects(pages[0]), 2);
    ASSERT_TRUE(window->lastRHOResponse());

    // Each read opens the file afresh through logWithPath, so the checks see what is on disk
    // rather than the shared log in memory.
    const auto readBack = [&logPath] {
        QString error;
        std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(logPath, &error);
        EXPECT_TRUE(log) << error.toStdString();
        return log;
    };
    std::unique_ptr<QVMailingLog> file = readBack();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->itemsInLog(), 1);
    const std::shared_ptr<QVShipment> entry = file->shipmentAtIndex(0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->objectForKey(QVUSPSShipmentRHOTransactionTypeKey).toString(), QStringLiteral("Tessaro"));
    EXPECT_EQ(entry->objectForKey(QVUSPSShipmentRHOTessaroCountKey).toInt(), 2);
    EXPECT_EQ(entry->objectForKey(QVUSPSShipmentRHOAccountKey).toLongLong(), 1234567);
    EXPECT_EQ(entry->objectForKey(QVUSPSShipmentRHOBalanceKey).toString(), window->lastRHOResponse()->balanceString());
    EXPECT_FALSE(entry->objectForKey(QVUSPSShipmentRHOBalanceKey).toString().isEmpty());
    EXPECT_EQ(entry->objectForKey(QVUSPSShipmentRHODeviceIDKey).toString(), window->lastRHOResponse()->meterID());
    EXPECT_EQ(entry->objectForKey(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("Order 7"));
    // The price is the two stamps' postage summed and formatted to two decimals.
    EXPECT_EQ(
        entry->objectForKey(QVShipmentPriceKey).toString(),
        twoDigitDollarFormatter().stringFromNumber(window->stamps()[0]->postage() + window->stamps()[1]->postage()));

    // The program ends after writing the entry and before marking the files:
    // on the next start recovery finds the run's entry in the file and
    // writes no second one.
    for (const tessaro::ScratchStamp &stamp : tessaro::readScratchFolder()) {
        // Each scratch file is removed and written again from its own request and response, now
        // marked as owing its entry. This stands for a program that ended after writing the entry
        // but before marking the files.
        ASSERT_TRUE(QFile::remove(stamp.path));
        ASSERT_FALSE(tessaro::writeScratchFile(*stamp.request, *stamp.response, nullptr, tessaro::ScratchLogEntry::Owed)
                         .isEmpty());
    }
    ASSERT_EQ(stampsOwingTheirEntry(), 2);
    // Resetting the shared log makes the restarted window load the log from the file, where the
    // run's entry already is.
    QVMailingLog::resetSharedMailingLog();
    const auto restarted = load();
    ASSERT_TRUE(restarted->recoveryMode());
    restarted->doRecovery(); // "Recover Later"
    // Recovery finds the matching entry, clears the owed marks and writes no second entry, raising
    // no refusal alert.
    EXPECT_EQ(stampsOwingTheirEntry(), 0);
    file = readBack();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->itemsInLog(), 1);
    EXPECT_TRUE(
        alertsWithMessage(QStringLiteral("The stamps you bought could not be written to the mailing log.")).isEmpty());

    // The shared log and its file are cleared again so later tests do not find this run's entry.
    QVMailingLog::resetSharedMailingLog();
    QFile::remove(logPath);
}

TEST_F(TessaroPrintFlowTest, APrintThatFailsKeepsThePaidStampsAndWaitsForRecovery)
{
    // waiting stamps are recovered ones, bought stamps are new. Either way the refused job leaves
    // waiting + bought scratch files: 3 for the roll recovery, 2 for the roll print.
    const struct {
        const char *name;
        int mode;
        int waiting; // scratch files before the print (recovery)
        int bought;
    } cases[] = {
        {"sheet recovery", TessaroController::SheetMode, 4, 0},
        {"roll print", TessaroController::RollMode, 0, 2},
        {"roll recovery", TessaroController::RollMode, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addRollPrinter();
        // The sheet queue and the roll queue both refuse, so no mode finds a printer that takes
        // the job.
        printers->refusing << QStringLiteral("office") << QStringLiteral("single");
        leaveScratchStamps(c.waiting);
        const auto window = load(c.mode);
        // In roll mode a count of 2 asks for two labels, hence two purchases in the roll print. In
        // the recovery cases nothing is bought.
        window->setSheetCount(2);
        queueStamps(c.bought, 600);
        const int purchasesBefore = purchases(); // the server lives through the cases
        dialogs->answers = {1};                  // "Print Now" when recovering
        window->printSheet(TessaroPrintSender::PrintButton);

        EXPECT_EQ(purchases() - purchasesBefore, c.bought);
        EXPECT_TRUE(printers->jobs.isEmpty());
        EXPECT_EQ(alertsWithMessage(QStringLiteral("Your stamps could not be printed.")).size(), 1);
        EXPECT_EQ(tessaro::scratchFileNames().size(), c.waiting + c.bought);
        EXPECT_TRUE(window->recoveryMode());
        EXPECT_EQ(host->refreshes, 0);
    }
}

TEST_F(TessaroPrintFlowTest, AStampThatCannotBeDrawnWaitsAndIsSetAsideByRecovery)
{
    const auto window = load();
    window->setSelectedCells({0, 1, 2});
    // The second reply has its indicium emptied, so that stamp is bought but cannot be drawn.
    FakePostageReply empty = stampReply(71);
    empty.indicium.clear();
    server.queueReplies(StampIndiciumWire, {stampReply(70), empty});
    window->printSheet(TessaroPrintSender::PrintSelected);

    EXPECT_EQ(purchases(), 2);
    // The drawable stamp prints alone. The other is paid for, so it waits as 71.tolvanestamp and
    // an alert says it cannot be printed.
    ASSERT_EQ(printers->jobs.size(), 1); // the good stamp
    EXPECT_EQ(alertsWithMessage(QStringLiteral("A stamp you bought cannot be printed.")).size(), 1);
    EXPECT_EQ(tessaro::scratchFileNames(), QStringList{QStringLiteral("71.tolvanestamp")});
    EXPECT_TRUE(window->recoveryMode());

    // Recovery cannot draw it either: it is set aside and named.
    dialogs->answers = {1};
    // Recovery cannot draw it either, so it moves the file to the damaged folder and names it in
    // the unreadable-stamps alert. This ends recovery mode without a new job.
    window->printSheet(TessaroPrintSender::PrintButton);
    EXPECT_EQ(purchases(), 2);
    EXPECT_EQ(printers->jobs.size(), 1);
    EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(tessaro::damagedScratchPath()).filePath(QStringLiteral("71.tolvanestamp"))));
    const QList<Alert> reports = alertsWithMessage(QStringLiteral("Some unprinted stamps could not be read."));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().informativeText.contains(QStringLiteral("71.tolvanestamp")));
    EXPECT_FALSE(window->recoveryMode());
}

// ---- Rolls ---------------------------------------------------------------------

TEST_F(TessaroPrintFlowTest, ThePrinterAndRollPopUpsFollowThePrinter)
{
    printers->add(QStringLiteral("dual"), QStringLiteral("Kivo Tagwright 360 Dual Swift"));
    printers->add(QStringLiteral("single"), QStringLiteral("Kivo Tagwright 360 Swift"));
    host->printer = true;
    // Cases: a two-roll printer keeps the stored tray, and with no stored tray shows its first,
    // Left Roll. A one-roll printer shows only Main Roll, disabled, whatever tray was stored.
    const struct {
        const char *printer;
        const char *storedTray;
        QStringList trays;
        const char *tray;
        bool enabled;
    } cases[] = {
        {"dual", "Right Roll", {"Left Roll", "Right Roll"}, "Right Roll", true},
        {"dual", "", {"Left Roll", "Right Roll"}, "Left Roll", true},
        {"single", "Right Roll", {"Main Roll"}, "Main Roll", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer);
        UserDefaults::standardUserDefaults().setString(QLatin1String(c.printer), TessaroKivoPrinterNameDefaultsKey);
        UserDefaults::standardUserDefaults().setString(QLatin1String(c.storedTray), TessaroKivoTrayNameDefaultsKey);
        const auto window = load(TessaroController::RollMode);
        EXPECT_EQ(window->kivoPrinterItems(), QStringList({QStringLiteral("dual"), QStringLiteral("single")}));
        EXPECT_EQ(window->kivoPrinterTitle(), QLatin1String(c.printer));
        EXPECT_EQ(window->kivoTrayItems(), c.trays);
        EXPECT_EQ(window->kivoTrayTitle(), QLatin1String(c.tray));
        EXPECT_EQ(window->kivoTrayEnabled(), c.enabled);
        // Every printer gets the same roll settings: the label paper name, landscape, and no left
        // margin.
        const PrintInfo info = window->kivoPrintInfo();
        EXPECT_EQ(info.printerName, QLatin1String(c.printer));
        EXPECT_EQ(info.paperName, QStringLiteral("51134_2-1_4_in_x_1-1_4_in"));
        EXPECT_EQ(info.orientation, PrintInfo::Orientation::Landscape);
        EXPECT_EQ(info.leftMargin, 0);
    }
    const auto window = load(TessaroController::RollMode);
    // Choosing a printer stores its name in the defaults at once; choosing a tray sets the tray
    // pop-up's title.
    window->kivoPrinterChanged(QStringLiteral("dual"));
    window->kivoTrayChanged(QStringLiteral("Right Roll"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(TessaroKivoPrinterNameDefaultsKey),
              QStringLiteral("dual"));
    EXPECT_EQ(window->kivoTrayTitle(), QStringLiteral("Right Roll"));
}

TEST_F(TessaroPrintFlowTest, PrintsRollStampsOnTheLabelPrinter)
{
    printers->add(QStringLiteral("dual"), QStringLiteral("Kivo Tagwright 360 Dual Swift"));
    host->printer = true;
    // The stored Right Roll becomes the job option InputSlot Right on the two-roll printer.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("Right Roll"), TessaroKivoTrayNameDefaultsKey);
    const auto window = load(TessaroController::RollMode);
    // In roll mode the count is of labels: three labels mean three purchases and three pages in
    // one job.
    window->setSheetCount(3);
    queueStamps(3, 810);
    window->printSheet(TessaroPrintSender::PrintButton);

    EXPECT_EQ(purchases(), 3);
    ASSERT_EQ(printers->jobs.size(), 1);
    const SubmittedJob &job = printers->jobs.first();
    EXPECT_EQ(job.queue, QStringLiteral("dual"));
    EXPECT_EQ(pdfPages(job.document), 3);
    keepForViewing(job.document, "roll.pdf");
    EXPECT_EQ(job.options.value(QStringLiteral("KivoPrintDensity")).toString(), QStringLiteral("Normal"));
    EXPECT_EQ(job.options.value(QStringLiteral("InputSlot")).toString(), QStringLiteral("Right"));
    EXPECT_EQ(job.options.value(QStringLiteral("media")).toString(), QStringLiteral("51134_2-1_4_in_x_1-1_4_in"));
    // The kept copy is named after the last piece: 810 + 3 - 1 = 812.
    EXPECT_EQ(pdfCopies(), QStringList{QStringLiteral("812.pdf")});
    EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
    // After the paid roll print the count goes back to 1.
    EXPECT_EQ(window->sheetCount(), 1);
    EXPECT_EQ(host->refreshes, 1);
    ASSERT_EQ(host->alerts.size(), 1);
    EXPECT_TRUE(host->alerts.first().startsWith(QStringLiteral("tessaroKIVOReminder|Print|Cancel|1")));
    // The roll confirmation's arguments are the count and suffix, the price (postage times 3), the
    // count and suffix again, the printer's name and the roll phrase.
    EXPECT_EQ(host->alertArguments.first().toList(),
              QVariantList({3, QStringLiteral("s"),
                            TessaroController::prettyDollarString(window->kivoStampRequest()->postage() * Decimal(3)),
                            3, QStringLiteral("s"), QStringLiteral("dual"), QStringLiteral(" in the right roll")}));

    // A test print: one label, nothing bought, the count kept.
    window->setSheetCount(4);
    // A test print of one label leaves the count at 4, unlike the paid print above, which reset
    // it.
    window->testPrint();
    EXPECT_EQ(purchases(), 3);
    ASSERT_EQ(printers->jobs.size(), 2);
    EXPECT_EQ(pdfPages(printers->jobs.last().document), 1);
    EXPECT_EQ(window->sheetCount(), 4);
}

TEST_F(TessaroPrintFlowTest, ARollPrinterWithOneRollNamesNoRollAndChoosesNoSlot)
{
    addRollPrinter(); // a 360 Swift: one roll
    const auto window = load(TessaroController::RollMode);
    queueStamps(1, 830);
    window->printSheet(TessaroPrintSender::PrintButton);

    EXPECT_EQ(purchases(), 1);
    ASSERT_EQ(printers->jobs.size(), 1);
    EXPECT_EQ(printers->jobs.first().queue, QStringLiteral("single"));
    // With one roll there is no InputSlot option, and the seventh argument, the roll phrase, is
    // empty.
    EXPECT_FALSE(printers->jobs.first().options.contains(QStringLiteral("InputSlot")));
    ASSERT_EQ(host->alertArguments.size(), 1);
    const QVariantList arguments = host->alertArguments.first().toList();
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_EQ(arguments[5].toString(), QStringLiteral("single"));
    EXPECT_EQ(arguments[6].toString(), QString()); // no " in the ... roll"
}

TEST_F(TessaroPrintFlowTest, OnlyTheWideLabelPrinterMovesTheLabelLeft)
{
    // Only the WIDE9 model gets a left margin, -7.2 points, which moves the label left. Every
    // other margin stays 0 for both printers.
    printers->add(QStringLiteral("wide"), QStringLiteral("Kivo Tagwright WIDE9"));
    addRollPrinter();
    const auto window = load(TessaroController::RollMode);
    const struct {
        const char *printer;
        double left;
    } cases[] = {{"wide", -7.2}, {"single", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer);
        window->kivoPrinterChanged(QLatin1String(c.printer));
        ASSERT_EQ(window->kivoPrinterTitle(), QLatin1String(c.printer));
        const PrintInfo info = window->kivoPrintInfo();
        EXPECT_DOUBLE_EQ(info.leftMargin, c.left);
        EXPECT_DOUBLE_EQ(info.rightMargin, 0);
        EXPECT_DOUBLE_EQ(info.topMargin, 0);
        EXPECT_DOUBLE_EQ(info.bottomMargin, 0);
    }
}

TEST_F(TessaroPrintFlowTest, TheRollRecoveryAlertAsksForLabelsOnThePrinter)
{
    const struct {
        int files;
        const char *message;
        const char *informative;
    } cases[] = {
        {1, "You have 1 piece of recoverable postage to be printed.",
         "You must print this postage before you can print new stamps. Please load your single with 1 Kivo Stamps "
         "label."},
        {3, "You have 3 pieces of recoverable postage to be printed.",
         "You must print this postage before you can print new stamps. Please load your single with 3 Kivo Stamps "
         "labels."},
    };
    // The roll recovery alert names the printer's queue and the label count, singular for one. Its
    // first button is Print Now with no ellipsis, unlike the sheet alert's Print Now….
    for (const auto &c : cases) {
        SCOPED_TRACE(c.files);
        TearDown();
        SetUp();
        addRollPrinter();
        leaveScratchStamps(c.files);
        const auto window = load(TessaroController::RollMode);
        ASSERT_TRUE(window->recoveryMode());
        window->doRecovery(); // "Recover Later"
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const Alert &alert = dialogs->alerts.first();
        EXPECT_EQ(alert.messageText, QLatin1String(c.message));
        EXPECT_EQ(alert.informativeText, QLatin1String(c.informative));
        ASSERT_EQ(alert.buttons.size(), 2);
        EXPECT_EQ(alert.buttons[0].title, QStringLiteral("Print Now"));
        EXPECT_EQ(alert.buttons[1].title, QStringLiteral("Recover Later"));
        EXPECT_TRUE(printers->jobs.isEmpty());
        EXPECT_EQ(tessaro::scratchFileNames().size(), c.files);
    }
}

TEST_F(TessaroPrintFlowTest, TheMakersEditionConfirmsAboveTheThresholdAndForExpress)
{
    printers->add(QStringLiteral("single"), QStringLiteral("Kivo Tagwright 360 Swift"));
    host->printer = true;
    // The threshold is stored as text; the threshold alert shows 500 as $5.00.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("500"), KivoStampsThresholdDefaultsKey);
    // Cases: postage of exactly $5.00 gets the ordinary reminder, and $5.01 gets the threshold
    // reminder. Express skips both and shows its own confirmation dialog.
    const struct {
        const char *name;
        const char *postage;
        QString mailClass;
        const char *alertKey; // the information alert shown, or empty
        bool expressAlert;
    } cases[] = {
        {"exactly the threshold", "5.00", QVUSPSFirstClassMail, "kivoStampsReminder", false},
        {"a cent above", "5.01", QVUSPSFirstClassMail, "kivoStampsThresholdReminder", false},
        {"express", "19.99", QVUSPSExpressMail, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host->alerts.clear();
        host->alertArguments.clear();
        dialogs->alerts.clear();
        dialogs->answers = {0}; // the Express alert's "Test Print"
        host->answers = {0};    // information alerts: "Cancel"
        // The second argument loads the maker's edition, the one these confirmations are checked
        // in.
        const auto window = load(TessaroController::RollMode, true);
        window->setKivoStampRequest(QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(
            Decimal::fromString(QLatin1String(c.postage)), c.mailClass, 1, QVUSPSLetterSize));
        // One label for the reminder cases, so the total equals the postage; two for Express, so
        // its test print has two pages.
        window->setSheetCount(2 - (c.expressAlert ? 0 : 1));
        const qsizetype jobsBefore = printers->jobs.size();
        window->printSheet(TessaroPrintSender::PrintButton);
        // Cancelling an information alert ends the flow with no new job.
        if (*c.alertKey) {
            ASSERT_EQ(host->alerts.size(), 1);
            EXPECT_TRUE(host->alerts.first().startsWith(QLatin1String(c.alertKey)));
            if (QLatin1String(c.alertKey) == QLatin1String("kivoStampsThresholdReminder")) {
                EXPECT_EQ(host->alertArguments.first().toList().value(0).toString(), QStringLiteral("$5.00"));
            }
            EXPECT_EQ(printers->jobs.size(), jobsBefore);
        } else {
            EXPECT_TRUE(host->alerts.isEmpty());
            ASSERT_EQ(alertsWithMessage(QStringLiteral("Kivo Stamps Confirmation")).size(), 1);
            // "Test Print" prints the copy count as samples, buying nothing.
            ASSERT_EQ(printers->jobs.size(), jobsBefore + 1);
            EXPECT_EQ(pdfPages(printers->jobs.last().document), 2);
        }
        // No case buys anything: Cancel and Test Print both stop before a purchase.
        EXPECT_EQ(purchases(), 0);
    }
}

TEST_F(TessaroPrintFlowTest, AQuickPrintPrintsOneStampAndRestoresTheWindow)
{
    printers->add(QStringLiteral("single"), QStringLiteral("Kivo Tagwright 360 Swift"));
    host->printer = true;
    const auto window = load(TessaroController::SheetMode);
    window->setSheetCount(5);
    queueStamps(1, 20);
    // A one-off print of the two-ounce stamp buys one stamp and prints one page without a
    // confirmation. The sheet count, mode and automation setting are left as they were.
    const TessaroStamp twoOunces = window->quickPrint2ozStampRequest();
    // The quick-print title shows the amount in dollars: 49 cents becomes $0.49.
    EXPECT_EQ(TessaroController::buttonTitleForQuickPrintAmount(Decimal(49, -2)), QStringLiteral("Print $0.49 Stamp"));
    window->printOneOffWithRequest(twoOunces);
    EXPECT_EQ(purchases(), 1);
    EXPECT_TRUE(host->alerts.isEmpty()); // no confirmation
    ASSERT_EQ(printers->jobs.size(), 1);
    EXPECT_EQ(pdfPages(printers->jobs.first().document), 1);
    EXPECT_EQ(window->sheetCount(), 5);
    EXPECT_EQ(window->currentMode(), TessaroController::SheetMode);
    EXPECT_FALSE(isAutomationMode());
}

TEST_F(TessaroPrintFlowTest, AQuickPrintRestoresTheWindowOnEveryPath)
{
    // Lists each way out of a quick print: printed, stopped at funds, purchase refused, job
    // refused, recovery pending, no label printer. purchases and jobs are what each path must
    // leave behind.
    const struct {
        const char *name;
        std::function<void()> prepare;
        int purchases;
        int jobs;
    } cases[] = {
        {"printed", [this] { queueStamps(1, 20); }, 1, 1},
        {"funds too low, cancelled",
         [this] {
             host->status = statusReply(1234567, 10);
             dialogs->answers = {0};
         },
         0, 0},
        {"purchase refused", [this] { queueStamps(0, 20, 1); }, 1, 0}, // asked once, refused
        {"printer refuses the job",
         [this] {
             queueStamps(1, 20);
             printers->refusing << QStringLiteral("single");
         },
         1, 0},
        {"recovery waiting", [this] { leaveScratchStamps(1); }, 0, 0},
        {"no label printer", [this] { host->printer = false; }, 0, 0},
    };
    for (const auto &c : cases) {
        // Each case runs with automation off and then on, to check that the quick print puts back
        // whichever setting was in force.
        for (const bool automation : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (automation ? ", automation on" : ""));
            TearDown();
            SetUp();
            // addRollPrinter runs before prepare, so the no-label-printer case can switch the
            // printer off afterwards.
            addRollPrinter();
            const int purchasesBefore = purchases(); // the server lives through the cases
            c.prepare();
            const auto window = load(TessaroController::SheetMode);
            window->setSheetCount(5);
            // The roll stamp is captured before the quick print, which must leave it, the count of
            // 5 and sheet mode as they were on every path.
            const TessaroStamp rollStamp = window->kivoStampRequest();
            setAutomationMode(automation);

            window->printOneOffWithRequest(window->quickPrint1lbPrioStampRequest());

            EXPECT_EQ(purchases() - purchasesBefore, c.purchases);
            EXPECT_EQ(printers->jobs.size(), c.jobs);
            EXPECT_EQ(window->sheetCount(), 5);
            EXPECT_EQ(window->sheetCountText(), QStringLiteral("5"));
            EXPECT_EQ(window->currentMode(), TessaroController::SheetMode);
            EXPECT_EQ(window->kivoStampRequest(), rollStamp);
            EXPECT_EQ(isAutomationMode(), automation);
        }
    }
}

// ---- Page views ------------------------------------------------------------------

TEST_F(TessaroPrintFlowTest, PageViewsPlaceTheRightNumberOfStamps)
{
    const auto window = load();
    // Builds a page of count entries, each the same stamp view of the first stamp.
    const auto stampPage = [&window](int count) {
        TessaroPage page;
        for (int i = 0; i < count; ++i)
            page.append(
                TessaroPageEntry{TessaroController::stampViewForStampRequest(*window->stamps()[0], nullptr, true, false,
                                                                             TessaroIndiciumViewClass::Stamp2000),
                                 {}});
        return page;
    };
    const struct {
        bool twentyFour;
        int given;
        int placed;
    } cases[] = {{true, 30, 24}, {true, 24, 24}, {true, 23, 0}, {false, 25, 25}, {false, 24, 0}, {false, 26, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        std::unique_ptr<TessaroSheetView> view =
            c.twentyFour ? std::make_unique<TessaroSheet2000View>() : std::make_unique<TessaroSheetView>();
        TessaroPage page = stampPage(c.given);
        if (c.given > 3)
            page[3] = TessaroPageEntry();
        // setUpSheetWithStampViews returns whether the page fits the view; when it does not,
        // nothing is placed.
        EXPECT_EQ(view->setUpSheetWithStampViews(page), c.placed > 0);
        int placed = 0;
        for (auto *stamp : view->placedViews())
            placed += stamp ? 1 : 0;
        // The blanked cell 3 leaves one slot empty, so the views counted are one fewer than the
        // slots filled.
        EXPECT_EQ(placed, c.placed > 0 ? c.placed - 1 : 0);
    }
    TessaroSheet2000View view;
    // Cell 0's top is 792 - 642.63 - 90 = 59.37 points from the top of the page, for a stamp 108
    // by 90 points.
    EXPECT_EQ(view.stampRect(0), QRectF(86.4, 792 - 642.63 - 90, 108, 90));
    // Cell 23 sits in column 3 of row 5, at four per row. Its left edge is 86.4 + 3 * 124.56 =
    // 460.08 and its top is 792 - (642.63 - 5 * 117.15) - 90 = 645.12.
    EXPECT_EQ(view.stampRect(23), QRectF(86.4 + 3 * 124.56, 792 - (642.63 - 5 * 117.15) - 90, 108, 90));
    TessaroSheetView sheet25;
    // On the 25-stamp sheet, at five per row, cell 6 is column 1 of row 1. Its left edge is 64.08
    // + 98 = 162.08 and its top is 792 - (601.92 - 137.16) - 135 = 192.24, for a stamp 80 by 135
    // points.
    EXPECT_EQ(sheet25.stampRect(6), QRectF(64.08 + 98, 792 - (601.92 - 137.16) - 135, 80, 135));
    sheet25.setSheetCount(2);
    const PrintInfo info;
    // Pages are numbered from 1: with two sheets, page 2 is a full Letter page and page 3 gets an
    // empty rect.
    EXPECT_EQ(sheet25.rectForPage(2, info), QRectF(0, 0, 612, 792));
    EXPECT_TRUE(sheet25.rectForPage(3, info).isEmpty());
}
