// The stamp purchase loop against the fake postage server: one purchase per
// stamp and page, blanks never bought, a scratch file per stamp, the
// progress texts, the one mailing-log entry of a run (none for samples, the
// maker's edition or a run that drew nothing), a failure stopping the
// buying with what was bought kept, samples drawn without the server, and
// roll stamps answered as PDF.
#include "TessaroPrintingSupport.h"

#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "services/PurchaseJournal.h"
#include "services/QVRHOResponse.h"
#include "stamps/TessaroTags.h"

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Fixture for the purchase tests: it adds a helper that builds the request list passed to
// viewArrayForRequests, where each list index is a sheet position and a null entry marks a blank.
class TessaroPurchaseTest : public TessaroPrintingTest
{
protected:
    // The first `positions` stamps of the sheet with blanks at the indices.
    static QList<TessaroStamp> requestsWithBlanks(const TessaroController &window, int positions,
                                                  const QList<int> &blanks)
    {
        // mid keeps the first `positions` stamps of the sheet, and each blank index then becomes a
        // null entry, so every blank index must be below `positions`. For example, 24 positions
        // with blanks {0, 5, 23} leave 21 stamps to buy on each page.
        QList<TessaroStamp> requests = window.stamps().mid(0, positions);
        for (int blank : blanks)
            requests[blank] = nullptr;
        return requests;
    }
};

} // namespace

TEST_F(TessaroPurchaseTest, BuysEveryStampOncePerPageAndLogsTheRun)
{
    const auto window = load();
    window->setCurrentReferenceID(QStringLiteral("Order 4411"));
    const QList<TessaroStamp> requests = requestsWithBlanks(*window, 24, {0, 5, 23});
    // Queues 42 stamps, one for each of the 21 non-blank positions on each of the 2 pages. The
    // pieces count up from 500, so the 42nd stamp carries 541.
    queueStamps(42, 500);

    Decimal total;
    // The `false` asks for paid stamps rather than samples. `total` receives the postage of
    // everything drawn.
    const QList<TessaroPage> pages = window->viewArrayForRequests(requests, 2, false, &total);

    // 21 stamps × 2 pages gives 42 purchases, with no purchase for the blank positions.
    EXPECT_EQ(purchases(), 42);
    ASSERT_EQ(pages.size(), 2);
    for (const TessaroPage &page : pages) {
        ASSERT_EQ(page.size(), 24);
        EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(page), 21);
        for (int blank : {0, 5, 23})
            EXPECT_TRUE(page[blank].isNull());
        ASSERT_TRUE(page[1].view);
        // A sheet in the default mode draws a Stamp2000 view and leaves pdfData empty. Roll mode
        // does the reverse.
        EXPECT_TRUE(dynamic_cast<tolvane::QVStamp2000IndiciumView *>(page[1].view.get()));
        EXPECT_TRUE(page[1].pdfData.isEmpty());
    }
    // Pieces follow the buying order across pages. Position 0 is blank, so position 1 of page 0 is
    // the first stamp (500). Position 23 is blank, so position 22 of page 1 is the last stamp
    // (541).
    EXPECT_EQ(pages[0][1].view->pieceCount()->text(), QStringLiteral("500"));
    EXPECT_EQ(pages[1][22].view->pieceCount()->text(), QStringLiteral("541"));
    // The meter ID comes from the server's last response, not from the sample marker.
    EXPECT_EQ(pages[0][1].view->meterID()->text(), window->lastRHOResponse()->meterID());
    EXPECT_NE(pages[0][1].view->meterID()->text(), QStringLiteral("SAMPLE"));

    const Decimal each = requests[1]->postage();
    // The total is the sum of the postage bought. This expectation holds only if each stamp of the
    // sheet has the postage of requests[1].
    EXPECT_EQ(total, each * Decimal(42));
    EXPECT_EQ(tessaro::scratchFileNames().size(), 42);
    EXPECT_EQ(window->lastRHOResponse()->piececount(), 541u);
    // The reference ID goes with each stamp bought, not into the catalogue.
    EXPECT_EQ(tessaro::readScratchFolder().first().request->referenceID(), QStringLiteral("Order 4411"));
    EXPECT_FALSE(window->catalogue().requestForTag(100)->referenceID());

    // One mailing-log entry is written for the whole run, not one for each stamp.
    ASSERT_EQ(log->records.size(), 1);
    const QVariantMap entry = log->records.first();
    EXPECT_EQ(entry.value(QVUSPSShipmentRHOTransactionTypeKey).toString(), QStringLiteral("Tessaro"));
    EXPECT_EQ(entry.value(QVUSPSShipmentRHOTessaroCountKey).toInt(), 42);
    EXPECT_EQ(entry.value(QVUSPSShipmentRHOAccountKey).toLongLong(), 1234567);
    EXPECT_EQ(entry.value(QVUSPSShipmentRHODeviceIDKey).toString(), window->lastRHOResponse()->meterID());
    EXPECT_EQ(entry.value(QVUSPSShipmentRHOBalanceKey).toString(), window->lastRHOResponse()->balanceString());
    // The logged price is the run total, put through the two-digit dollar formatter.
    EXPECT_EQ(entry.value(QVShipmentPriceKey).toString(), twoDigitDollarFormatter().stringFromNumber(total));
    // The reference ID is logged as the invoice number.
    EXPECT_EQ(entry.value(QVShipmentInvoiceNumberKey).toString(), QStringLiteral("Order 4411"));
    EXPECT_TRUE(entry.value(QVUSPSShipmentPostageEnabledKey).toBool());
    EXPECT_TRUE(entry.value(QVShipmentPrintDateKey).toDateTime().isValid());
    // The entry is written: no stamp of the run owes it any more.
    for (const tessaro::ScratchStamp &stamp : tessaro::readScratchFolder())
        EXPECT_FALSE(stamp.logEntryOwed) << stamp.path.toStdString();

    // 43 texts: one before each of the 42 purchases and a closing one. The bracket counts stamps
    // done, so stamp 2 reads [1/42] and the last text reads [42/42].
    ASSERT_EQ(host->progressTexts.size(), 43);
    EXPECT_EQ(host->progressTexts.first(), QStringLiteral("Buying stamp 1 of 42 [0/42]"));
    EXPECT_EQ(host->progressTexts[1], QStringLiteral("Buying stamp 2 of 42 [1/42]"));
    EXPECT_EQ(host->progressTexts.last(), QStringLiteral("Buying stamp 42 of 42 [42/42]"));
    EXPECT_FALSE(host->progressShown);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

TEST_F(TessaroPurchaseTest, AFailedPurchaseStopsTheBuyingAndKeepsWhatWasBought)
{
    // Each case fixes the failing stamp and the layout that should result. The sheet has 4
    // positions, one of them blank, so a page holds 3 stamps and 3 pages hold 9.
    const struct {
        const char *name;
        int failAt; // the stamp (from 1) the server refuses
        int pages;
        int drawn;
        QList<int> perPage; // stamps drawn on each page
    } cases[] = {
        {"first stamp", 1, 1, 0, {0}},
        {"second stamp of the first page", 2, 1, 1, {1}},
        {"second stamp of the second page", 5, 2, 4, {3, 1}},
        {"last stamp", 9, 3, 8, {3, 3, 2}},
    };
    // The fixture is set up once for the test, so each case clears the scratch folder, the alerts
    // and the log records itself.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tessaro::pellmarkPath()).removeRecursively();
        dialogs->alerts.clear();
        log->records.clear();
        const auto window = load();
        const QList<TessaroStamp> requests = requestsWithBlanks(*window, 24, {});
        // Position 1 is blank, so the stamps sit at positions 0, 2 and 3.
        QList<TessaroStamp> three = {requests[0], nullptr, requests[1], requests[2]};
        server.queueReplies(StampIndiciumWire, {});
        // Stamps 1 to failAt − 1 succeed, with pieces from 10. For example, failAt 5 fills page 1
        // with stamps 1 to 3 and puts stamp 4 first on page 2, so perPage is {3, 1}.
        queueStamps(c.failAt - 1, 10, c.failAt);

        // The total is seeded with 7 to show that the call overwrites it and does not add to it.
        // With nothing drawn it must end at zero.
        Decimal total = Decimal(7);
        // The run asks for 3 pages. A failure cuts the result down to the page on which it
        // happened, which is why failAt 1 still returns one empty page.
        const QList<TessaroPage> pages = window->viewArrayForRequests(three, 3, false, &total);

        ASSERT_EQ(pages.size(), c.pages);
        int drawn = 0;
        QList<int> perPage;
        for (const TessaroPage &page : pages) {
            EXPECT_EQ(page.size(), 4);
            EXPECT_TRUE(page[1].isNull());
            perPage << int(tolvaneTessaroCountOfNonNullObjects(page));
            drawn += perPage.last();
        }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(perPage, c.perPage);
        // The stamps bought before the failure fill the failing page from its start.
        const TessaroPage &last = pages.last();
        // `stamps` counts only the non-blank positions. The first perPage.last() of them must hold
        // a stamp and the rest must be null. For example, with 1 drawn, position 0 is filled and
        // positions 2 and 3 are empty.
        for (int i = 0, stamps = 0; i < last.size(); ++i) {
            if (i == 1)
                continue; // the blank position
            EXPECT_EQ(last[i].isNull(), stamps++ >= c.perPage.last()) << "position " << i;
        }
        EXPECT_EQ(tessaro::scratchFileNames().size(), c.drawn);
        EXPECT_EQ(total, requests[0]->postage() * Decimal(c.drawn));
        // The failure raises a single alert whatever the stamp on which it came. The informative
        // text carries the server's error code.
        const QList<Alert> errors = alertsWithMessage(QStringLiteral(
            "An error has occurred while generating postage. Postage already generated will be printed."));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().informativeText.startsWith(QStringLiteral("Error 1003: ")));
        // A run that drew nothing writes no log entry. Otherwise the entry counts only the stamps
        // drawn.
        if (c.drawn == 0) {
            EXPECT_TRUE(log->records.isEmpty());
        } else {
            ASSERT_EQ(log->records.size(), 1);
            EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOTessaroCountKey).toInt(), c.drawn);
        }
    }
}

TEST_F(TessaroPurchaseTest, SamplesAreDrawnWithoutTheServer)
{
    const auto window = load();
    const QList<TessaroStamp> requests = requestsWithBlanks(*window, 24, {3});
    Decimal total;
    // The `true` draws samples. Blank 3 leaves 23 stamps per page, 46 in all.
    const QList<TessaroPage> pages = window->viewArrayForRequests(requests, 2, true, &total);

    EXPECT_EQ(purchases(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(pages[1]), 23);
    // Samples carry the SAMPLE meter ID and piece count 0.
    EXPECT_EQ(pages[0][0].view->meterID()->text(), QStringLiteral("SAMPLE"));
    EXPECT_EQ(pages[0][0].view->pieceCount()->text(), QStringLiteral("0"));
    // The total still counts the postage of the samples, even though nothing was bought.
    EXPECT_EQ(total, requests[0]->postage() * Decimal(46));
    EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
    EXPECT_TRUE(log->records.isEmpty());
    EXPECT_TRUE(host->progressTexts.isEmpty());
    EXPECT_FALSE(window->lastRHOResponse());
}

TEST_F(TessaroPurchaseTest, TheMakersEditionLogsNothing)
{
    // The second argument loads the maker's edition.
    const auto window = load(TessaroController::SheetMode, true);
    queueStamps(2, 70);
    const QList<TessaroPage> pages = window->viewArrayForRequests({window->stamps()[0], window->stamps()[1]}, 1, false);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(pages[0]), 2);
    // Its stamps are still saved as scratch files. Only the log entry is skipped.
    EXPECT_EQ(tessaro::scratchFileNames().size(), 2);
    EXPECT_TRUE(log->records.isEmpty());
    // Its stamps owe no entry, so no later recovery writes one.
    for (const tessaro::ScratchStamp &stamp : tessaro::readScratchFolder())
        EXPECT_FALSE(stamp.logEntryOwed) << stamp.path.toStdString();
}

TEST_F(TessaroPurchaseTest, RollStampsAreAnsweredAsPdf)
{
    host->printer = true;
    // The ASSERT below guards that load really entered roll mode with the printer set.
    const auto window = load(TessaroController::RollMode);
    ASSERT_EQ(window->currentMode(), TessaroController::RollMode);
    EXPECT_EQ(window->indiciumViewClassForCurrentMode(), TessaroIndiciumViewClass::KivoStamp);
    queueStamps(3, 900);
    // One Kivo request over 3 pages: each page holds a single slot, filled with PDF bytes instead
    // of a view.
    const QList<TessaroPage> pages = window->viewArrayForRequests({window->kivoStampRequest()}, 3, false);
    ASSERT_EQ(pages.size(), 3);
    for (const TessaroPage &page : pages) {
        ASSERT_EQ(page.size(), 1);
        EXPECT_FALSE(page[0].view);
        EXPECT_TRUE(page[0].pdfData.startsWith("%PDF")) << page[0].pdfData.left(8).toStdString();
    }
}

TEST_F(TessaroPurchaseTest, TheViewClassFollowsModeAndSheetType)
{
    const auto window = load();
    window->setCurrentSheetType(TessaroController::Sheet25);
    EXPECT_EQ(window->indiciumViewClassForCurrentMode(), TessaroIndiciumViewClass::Stamp);
    // Sheet25 gives the Stamp class, which builds a view that is not a Stamp2000 view.
    const auto view = TessaroController::stampViewForStampRequest(*window->stamps()[0], nullptr, true, true,
                                                                  TessaroIndiciumViewClass::Stamp);
    ASSERT_TRUE(view);
    EXPECT_FALSE(dynamic_cast<tolvane::QVStamp2000IndiciumView *>(view.get()));
    // Cents in the amount, the third decimal once, raised beside it.
    const QString postage = window->stamps()[0]->postageString();
    // The dollar amount shows the postage string without its last digit, and the tenth-cent field
    // shows only that digit. For example, a string ending in 5 has the 5 cut from the amount and
    // shown in the tenth-cent field.
    EXPECT_EQ(view->dollarAmount()->text(), postage.chopped(1));
    EXPECT_EQ(qobject_cast<tolvane::QVTextField *>(view->tenthCentView())->text(), postage.right(1));
    window->setCurrentSheetType(TessaroController::Sheet24);
    EXPECT_EQ(window->indiciumViewClassForCurrentMode(), TessaroIndiciumViewClass::Stamp2000);
    // The None class builds no view at all.
    EXPECT_FALSE(TessaroController::stampViewForStampRequest(*window->stamps()[0], nullptr, true, false,
                                                             TessaroIndiciumViewClass::None));
}

TEST_F(TessaroPurchaseTest, AStampThatCannotBeSavedStopsTheBuyingAndStillPrints)
{
    const auto window = load();
    const QList<TessaroStamp> requests = requestsWithBlanks(*window, 3, {});
    // Six stamps are queued, but buying stops after the third, so the second page is never bought.
    queueStamps(6, 300);
    // After the second stamp the scratch folder becomes a file: the third
    // stamp is bought but cannot be saved.
    host->onProgress = [](int value) {
        if (value != 2)
            return;
        const QString scratch = tessaro::scratchPath();
        ASSERT_TRUE(QDir().rename(scratch, scratch + QStringLiteral("-aside")));
        QFile blocker(scratch);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    };

    Decimal total;
    const QList<TessaroPage> pages = window->viewArrayForRequests(requests, 2, false, &total);

    // The third stamp is paid even though it cannot be saved. It is still printed as piece 302,
    // named in the alert and counted in the log.
    EXPECT_EQ(purchases(), 3);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(pages[0]), 3); // the paid stamp is printed
    ASSERT_TRUE(pages[0][2].view);
    EXPECT_EQ(pages[0][2].view->pieceCount()->text(), QStringLiteral("302"));
    EXPECT_EQ(total, requests[0]->postage() * Decimal(3));
    const QList<Alert> errors = alertsWithMessage(QStringLiteral("A stamp you bought could not be saved."));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().informativeText.contains(QStringLiteral("piece 302")))
        << errors.first().informativeText.toStdString();
    ASSERT_EQ(log->records.size(), 1);
    EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOTessaroCountKey).toInt(), 3);
}

// A stamp that could not be saved, in a run whose entry the log refused,
// keeps its purchase record (with its entry) for the settlement, also once
// a later run of the same process is logged: the later run's entry names
// its own stamps only.
TEST_F(TessaroPurchaseTest, AnUnsavedStampOfARefusedRunStaysRecordedAfterALaterRunIsLogged)
{
    // The journal is removed before and after the test, so records of other runs cannot affect
    // what is checked here.
    QFile::remove(PurchaseJournal::path());
    const auto window = load();
    const QList<TessaroStamp> requests = requestsWithBlanks(*window, 3, {});
    queueStamps(3, 300);
    const QString scratch = tessaro::scratchPath();
    // `scratch` is captured by reference. It outlives both runs, and the hook is cleared before
    // the second run.
    host->onProgress = [&scratch](int value) {
        if (value != 2)
            return;
        ASSERT_TRUE(QDir().rename(scratch, scratch + QStringLiteral("-aside")));
        QFile blocker(scratch);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    };
    // The first run's log entry is refused, so its purchases stay owed.
    log->refuseWrites = true;
    window->viewArrayForRequests(requests, 1, false);
    ASSERT_EQ(purchases(), 3);
    EXPECT_TRUE(log->records.isEmpty());

    // The folder back, the log writable: a second run is logged.
    host->onProgress = nullptr;
    // The blocking file is removed and the real folder is moved back before the second run.
    ASSERT_TRUE(QFile::remove(scratch));
    ASSERT_TRUE(QDir().rename(scratch + QStringLiteral("-aside"), scratch));
    log->refuseWrites = false;
    queueStamps(3, 400);
    window->viewArrayForRequests(requests, 1, false);
    ASSERT_EQ(log->records.size(), 1);

    // intents() returns nothing if the journal cannot be read, so the ASSERT guards that case.
    // Only charged intents are collected, each by its piece count.
    const std::optional<QList<PurchaseIntent>> left = PurchaseJournal::intents();
    ASSERT_TRUE(left);
    QList<qint64> recorded;
    for (const PurchaseIntent &intent : *left)
        if (intent.charged)
            recorded << intent.piece.value(QVUSPSShipmentRHOPieceCountKey).toLongLong();
    EXPECT_TRUE(recorded.contains(302)) << "the unsaved stamp of the refused run is still owed its entry";
    // The second run's pieces 400 to 402 are covered by its own log entry, so none of them may
    // remain recorded.
    for (qint64 piece : {400, 401, 402})
        EXPECT_FALSE(recorded.contains(piece)) << piece;
    QFile::remove(PurchaseJournal::path());
}

TEST_F(TessaroPurchaseTest, AMailingLogThatRefusesTheEntryIsReported)
{
    const auto window = load();
    log->refuseWrites = true;
    queueStamps(2, 80);
    const QList<TessaroPage> pages = window->viewArrayForRequests(requestsWithBlanks(*window, 2, {}), 1, false);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(tolvaneTessaroCountOfNonNullObjects(pages[0]), 2);
    const QList<Alert> errors =
        alertsWithMessage(QStringLiteral("The stamps you bought could not be written to the mailing log."));
    ASSERT_EQ(errors.size(), 1);
    // The informative text starts with the stamp count and then the dollar amount.
    EXPECT_TRUE(errors.first().informativeText.startsWith(QStringLiteral("The entry for 2 stamps ($")))
        << errors.first().informativeText.toStdString();
    EXPECT_EQ(tessaro::scratchFileNames().size(), 2);
    // The stamps still owe their entry: recovery writes it should this
    // print fail.
    for (const tessaro::ScratchStamp &stamp : tessaro::readScratchFolder())
        EXPECT_TRUE(stamp.logEntryOwed) << stamp.path.toStdString();
}

TEST_F(TessaroPurchaseTest, AStampWhoseReplyGivesNoBarcodeIsReportedAndKept)
{
    const auto window = load();
    const QList<TessaroStamp> requests = requestsWithBlanks(*window, 3, {});
    // The reply for piece 401 keeps everything except its indicium.
    FakePostageReply empty = stampReply(401);
    empty.indicium.clear();
    server.queueReplies(StampIndiciumWire, {stampReply(400), empty, stampReply(402)});

    const QList<TessaroPage> pages = window->viewArrayForRequests(requests, 1, false);

    // Buying stops at the reply without a barcode, so the queued 402 is never bought.
    EXPECT_EQ(purchases(), 2);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_TRUE(pages[0][0].view);
    EXPECT_TRUE(pages[0][0].view->barcode()->matrix());
    // The stamp without a barcode is not drawn, and the position after it stays empty.
    EXPECT_TRUE(pages[0][1].isNull());
    EXPECT_TRUE(pages[0][2].isNull());
    const QList<Alert> errors = alertsWithMessage(QStringLiteral("A stamp you bought cannot be printed."));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().informativeText.contains(QStringLiteral("401.tolvanestamp")))
        << errors.first().informativeText.toStdString();
    // Scratch files are named by piece. The undrawable 401 is kept beside 400.
    EXPECT_EQ(tessaro::scratchFileNames(),
              QStringList({QStringLiteral("400.tolvanestamp"), QStringLiteral("401.tolvanestamp")}));
    // Both stamps are paid: the entry counts the one not drawn too.
    ASSERT_EQ(log->records.size(), 1);
    // Both paid stamps are logged, with the price of two stamps.
    EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOTessaroCountKey).toInt(), 2);
    EXPECT_EQ(log->records.first().value(QVShipmentPriceKey).toString(),
              twoDigitDollarFormatter().stringFromNumber(requests[0]->postage() * Decimal(2)));

    // The view builder itself never draws a paid stamp without its symbol.
    const auto reply = QVRHOResponse::responseWithData(empty.bytes());
    // Given a response without an indicium, the view builder returns no view.
    EXPECT_FALSE(TessaroController::stampViewForStampRequest(*requests[0], reply, false, false,
                                                             TessaroIndiciumViewClass::Stamp2000));
}

TEST_F(TessaroPurchaseTest, NothingIsBoughtWhenTheScratchFolderCannotBeMade)
{
    const auto window = load();
    // A file stands where the scratch folder belongs.
    ASSERT_TRUE(QDir().mkpath(tessaro::pellmarkPath()));
    QFile blocker(tessaro::scratchPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // These queued stamps are never used: the scratch check comes before any purchase.
    queueStamps(26, 100);

    Decimal total = Decimal(7);
    const QList<TessaroPage> pages = window->viewArrayForRequests(requestsWithBlanks(*window, 2, {}), 1, false, &total);

    EXPECT_EQ(purchases(), 0);
    EXPECT_TRUE(pages.isEmpty());
    // The total seeded with 7 is reset to zero.
    EXPECT_EQ(total, Decimal::zero());
    const QList<Alert> reports = alertsWithMessage(QStringLiteral("No stamps were bought."));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().informativeText.startsWith(QStringLiteral("The folder for unprinted stamps cannot be "
                                                                          "made")))
        << reports.first().informativeText.toStdString();
    EXPECT_TRUE(log->records.isEmpty());
    EXPECT_TRUE(host->progressTexts.isEmpty());
    EXPECT_FALSE(window->lastRHOResponse());

    // The print flow stops there too: nothing bought, nothing printed.
    window->printSheet(TessaroPrintSender::PrintButton);
    EXPECT_EQ(purchases(), 0);
    EXPECT_TRUE(printers->jobs.isEmpty());
    EXPECT_EQ(alertsWithMessage(QStringLiteral("No stamps were bought.")).size(), 2);
    EXPECT_FALSE(window->recoveryMode());
}
