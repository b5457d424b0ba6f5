// QVBatchTrackController against a local stand-in for USPS Web Tools that
// answers each detailed tracking request with one TrackInfo per identifier
// it carries: the range, which entries are asked for, batches of ten, one
// TrackInfo alone, Stop, a server error, an archive during a run, and no
// cookie of a web store on the tracking requests.
#include "MailingLogWindowTestSupport.h"

#include "mailinglog/window/QVBatchTrackController.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/HttpClient.h"
#include "platform/PropertyList.h"
#include "services/QVCommandCenter.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include "LocalHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>

using namespace tolvane::test;

namespace {

// The identifiers of a "TrackFieldRequest" form body, in order.
QStringList requestedIDs(const QByteArray &body)
{
    // The form is split on '&' and '+' is turned into a space before percent-decoding, so a plus
    // sign sent as %2B still decodes to '+'. If several pairs start with "XML=", the last one
    // wins. Without any such pair the XML stays empty and the list comes back empty.
    QString form = QString::fromUtf8(body);
    form.replace(QLatin1Char('+'), QLatin1Char(' '));
    QString xml;
    for (const QString &pair : form.split(QLatin1Char('&'))) {
        if (pair.startsWith(QStringLiteral("XML=")))
            xml = QUrl::fromPercentEncoding(pair.mid(4).toUtf8());
    }
    // Captures the quoted ID attribute of each TrackID element in document order. The regex is
    // static, so it is compiled once for all requests.
    static const QRegularExpression id(QStringLiteral("<TrackID\\s+ID=\"([^\"]*)\""));
    QStringList ids;
    for (auto it = id.globalMatch(xml); it.hasNext();)
        ids << it.next().captured(1);
    return ids;
}

// Records the identifiers of every tracking request and answers with one TrackInfo per identifier.
// The tests set the public fields, and the handler reads them on the server's thread, so each
// access from the test outside the constructor must hold the mutex or go through received().
class FakeTracking
{
public:
    FakeTracking()
    {
        // Runs for each request to this path. The lock covers both the append to batches and every
        // read of the settings below.
        server.setHandler("/ShippingAPI.dll", [this](const RecordedRequest &request) {
            std::lock_guard lock(mutex);
            const QStringList ids = requestedIDs(request.body);
            // The batch is recorded before the error check, so a request answered with errorReply
            // still counts in received().
            batches << ids;
            // A non-empty errorReply replaces the whole body and keeps HTTP status 200. The
            // failure is therefore carried only in the XML, and delay and withhold never apply to
            // it.
            if (!errorReply.isEmpty())
                return ScriptedReply::text(200, errorReply, "text/xml");
            QByteArray body = "<?xml version=\"1.0\"?><TrackResponse>";
            // The reply keeps the request's order and repeats. An identifier asked for twice in
            // one batch would get two TrackInfo elements.
            for (const QString &id : ids) {
                body += "<TrackInfo ID=\"" + id.toUtf8() + "\">";
                // An identifier in errorIDs gets an Error element in place of a TrackSummary. Any
                // other identifier gets its event from events, or "DELIVERED" when it has none.
                if (errorIDs.contains(id))
                    body += "<Error><Number>-2147219283</Number><Description>No record.</Description></Error>";
                else
                    body += "<TrackSummary><Event>" + events.value(id, QStringLiteral("DELIVERED")).toUtf8() +
                        "</Event></TrackSummary>";
                body += "</TrackInfo>";
            }
            body += "</TrackResponse>";
            ScriptedReply reply = ScriptedReply::text(200, body, "text/xml");
            reply.delayMilliseconds = delay;
            // The Stop test relies on this to keep a request without an answer while the run is
            // still working.
            if (withhold)
                reply.action = ScriptedReply::Action::Withhold;
            return reply;
        });
    }
    // Returns a copy taken under the lock, so the test can inspect it while the server thread may
    // still append.
    QList<QStringList> received()
    {
        std::lock_guard lock(mutex);
        return batches;
    }

    LocalHttpServer server;
    std::mutex mutex;
    QList<QStringList> batches;
    QMap<QString, QString> events;
    QStringList errorIDs;
    QByteArray errorReply;
    int delay = 0;
    bool withhold = false;
};

// A fixed "now" passed to windowDidLoad and trackCancel, so the date ranges never depend on the
// clock.
const QDateTime kNow = QDateTime(QDate(2026, 6, 30), QTime(15, 0));

// The fixed prefix is followed by n padded to five digits; pic(7) ends in "00007". Numbers for
// different n are therefore distinct and differ only in their last five digits.
QString pic(int n) { return QStringLiteral("94055118992231974%1").arg(n, 5, 10, QLatin1Char('0')); }

class BatchTrackTest : public LogWindowTest
{
protected:
    // Shared command centers are reset so that none is carried over from an earlier test. The USPS
    // server default is then pointed at the fake's host and port, so the tracking requests reach
    // it.
    void SetUp() override
    {
        LogWindowTest::SetUp();
        QVCommandCenter::resetSharedInstancesForTesting();
        ASSERT_TRUE(fake.server.isListening());
        UserDefaults::standardUserDefaults().setString(fake.server.hostAndPort(), QVUSPSWebToolsServerDefaultsKey);
    }
    void TearDown() override
    {
        QVCommandCenter::resetSharedInstancesForTesting();
        LogWindowTest::TearDown();
    }

    // Runs the event loop until the run ends (or the condition holds).
    bool waitUntil(const std::function<bool()> &done, int milliseconds = 15000)
    {
        // Polls the event loop in slices of at most 20 ms. The final call to done() lets a
        // condition met right at the deadline still count; a timeout returns false.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    QString statusOf(const QString &number) const
    {
        const std::optional<qsizetype> index = m_log->indexForPIC(number);
        return index ? m_log->shipmentAtIndex(*index)->objectForKey(QVShipmentDeliveryStatusKey).toString()
                     : QStringLiteral("<none>");
    }

    FakeTracking fake;
};

TEST_F(BatchTrackTest, TheLastThirtyDaysAndOnlyUndeliveredTrackablePiecesAreAsked)
{
    // The entry is 30 days and 10 hours back, on the range's first day at 05:00 against 15:00 now.
    // It is still asked for, so the range starts at the beginning of that day.
    add(piece(QStringLiteral("in"), kNow.addDays(-30).addSecs(-3600 * 10), pic(1)));
    add(piece(QStringLiteral("out"), kNow.addDays(-31), pic(2)));
    QVariantMap delivered = piece(QStringLiteral("delivered"), kNow.addDays(-1), pic(3));
    delivered.insert(QVShipmentDeliveryStatusKey, QVShipmentDeliveredStatus);
    add(delivered);
    QVariantMap voided = piece(QStringLiteral("void"), kNow.addDays(-1), pic(4));
    voided.insert(QVShipmentVoidKey, true);
    add(voided);
    // Excluded from the request: the delivered entry, the void entry and the piece with no number.
    // The piece with only a customs barcode is tracked by that barcode.
    add(piece(QStringLiteral("no number"), kNow.addDays(-1)));
    QVariantMap customs = piece(QStringLiteral("customs"), kNow.addDays(-2));
    customs.insert(QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LC123456789US"));
    add(customs);
    fake.events.insert(pic(1), QStringLiteral("Arrival at Unit"));

    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    EXPECT_EQ(controller.rangeChoice(), QVBatchTrackController::LastThirtyDays);
    EXPECT_EQ(controller.beginDate().date(), kNow.date().addDays(-30));
    controller.trackCancel(kNow);
    // The first trackCancel starts a run, and the button turns into Stop until the run ends.
    EXPECT_TRUE(controller.isWorking());
    EXPECT_EQ(controller.buttonTitle(), QStringLiteral("Stop"));
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));

    ASSERT_EQ(fake.received().size(), 1);
    // The newer customs piece comes first, so requests go newest first.
    EXPECT_EQ(fake.received().first(), QStringList({QStringLiteral("LC123456789US"), pic(1)}));
    // An event other than delivery is stored as undelivered; the default "DELIVERED" reply is
    // stored as delivered.
    EXPECT_EQ(statusOf(pic(1)), QVShipmentUndeliveredStatus);
    EXPECT_EQ(statusOf(QStringLiteral("LC123456789US")), QVShipmentDeliveredStatus);
    // The 31-day-old entry exists but was never asked for, so its status stays empty.
    EXPECT_EQ(statusOf(pic(2)), QString());
    EXPECT_EQ(controller.progressText(), QStringLiteral("Stopped."));
    EXPECT_EQ(controller.buttonTitle(), QVBatchTrackController::trackButtonTitle());
    // A run that stores its results ends with "Stopped." and the Track title, and closes the
    // window.
    EXPECT_FALSE(controller.isWindowOpen());
}

TEST_F(BatchTrackTest, TwentyThreeNumbersGoOutAsTenTenAndThreeAndARepeatedNumberOnce)
{
    for (int n = 0; n < 23; ++n)
        add(piece(QStringLiteral("P%1").arg(n), kNow.addDays(-1), pic(n)));
    // The same number in an older entry is asked for once.
    m_log->setLogArray(
        QList<QVariantMap>{QVShipment(piece(QStringLiteral("older"), kNow.addDays(-2), pic(5))).plist()} +
        m_log->entries());
    fake.errorIDs << pic(7);
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    const QList<QStringList> batches = fake.received();
    // 23 numbers in batches of at most ten give 10, 10 and 3.
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches.at(0).size(), 10);
    EXPECT_EQ(batches.at(1).size(), 10);
    EXPECT_EQ(batches.at(2).size(), 3);
    // All pieces share one date, and the one added last leads the first batch.
    EXPECT_EQ(batches.at(0).first(), pic(22));
    QStringList all = batches.at(0) + batches.at(1) + batches.at(2);
    // The batch sizes add up to 23, and 23 distinct numbers remain after removing duplicates, so
    // no number was asked for twice.
    all.removeDuplicates();
    EXPECT_EQ(all.size(), 23);
    for (int n = 0; n < 23; ++n)
        EXPECT_EQ(statusOf(pic(n)), n == 7 ? QString() : QVShipmentDeliveredStatus) << n;
    EXPECT_FALSE(controller.isWindowOpen());
}

TEST_F(BatchTrackTest, OneTrackInfoAloneIsApplied)
{
    add(piece(QStringLiteral("one"), kNow.addDays(-3), pic(1)));
    fake.events.insert(pic(1), QStringLiteral("undeliverable as addressed"));
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    // A reply holding a single TrackInfo is still applied, and this event text maps to the
    // exception status.
    EXPECT_EQ(statusOf(pic(1)), QVShipmentDeliveryExceptionStatus);
}

TEST_F(BatchTrackTest, NothingInRangeShowsTheAlertAndAsksNothing)
{
    add(piece(QStringLiteral("old"), kNow.addDays(-60), pic(1)));
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    // A range with no eligible entry never starts a run: no request is sent, an alert is shown and
    // the window stays open.
    EXPECT_FALSE(controller.isWorking());
    ASSERT_EQ(m_dialogs->alerts.size(), 1);
    EXPECT_EQ(m_dialogs->alerts.first().messageText, QStringLiteral("No shipments in that range."));
    EXPECT_EQ(m_dialogs->alerts.first().informativeText,
              QStringLiteral("There are no shipments to track/confirm in the specified date range."));
    EXPECT_EQ(fake.server.requestCount(), 0);
    EXPECT_TRUE(controller.isWindowOpen());

    // A custom range that holds it.
    controller.controlTextDidBeginEditing();
    // Editing a date field switches the choice from the thirty-day preset to a custom range.
    EXPECT_EQ(controller.rangeChoice(), QVBatchTrackController::DateRange);
    controller.setBeginDate(kNow.addDays(-61));
    controller.setEndDate(kNow.addDays(-59));
    controller.trackCancel(kNow);
    // The custom begin date survives trackCancel and is not replaced by the preset.
    EXPECT_EQ(controller.beginDate().date(), kNow.date().addDays(-61));
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    EXPECT_EQ(statusOf(pic(1)), QVShipmentDeliveredStatus);
}

TEST_F(BatchTrackTest, StopWhileWaitingCancelsAndTheButtonStartsANewRun)
{
    add(piece(QStringLiteral("one"), kNow.addDays(-3), pic(1)));
    fake.withhold = true;
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    ASSERT_TRUE(waitUntil([&] { return fake.server.requestCount() == 1; }));
    // While the reply is withheld, the progress text reports the wait. The button stays enabled so
    // the run can be stopped.
    EXPECT_EQ(controller.progressText(), QStringLiteral("Talking to USPS servers") + QChar(0x2026));
    EXPECT_TRUE(controller.isButtonEnabled());
    controller.trackCancel(kNow);
    // Stop takes effect at once, without waiting for the pending request.
    EXPECT_FALSE(controller.isWorking());
    EXPECT_EQ(controller.progressText(), QStringLiteral("Stopped."));
    EXPECT_EQ(controller.buttonTitle(), QStringLiteral("Track"));
    // The condition never holds, so this only runs events for 200 ms. Any late reply gets time to
    // arrive and must not be stored.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(statusOf(pic(1)), QString());

    {
        // The fake's handler reads it on the server's thread.
        std::lock_guard lock(fake.mutex);
        fake.withhold = false;
    }
    // After a stopped run, the same button starts a fresh one that completes.
    controller.trackCancel(kNow);
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    EXPECT_EQ(statusOf(pic(1)), QVShipmentDeliveredStatus);
}

TEST_F(BatchTrackTest, AnErrorReplyStopsTheRunWithItsDescription)
{
    add(piece(QStringLiteral("one"), kNow.addDays(-3), pic(1)));
    // The body is a top-level Error rather than a TrackResponse.
    fake.errorReply = "<Error><Number>80040B1A</Number><Description>Authorization failure.</Description></Error>";
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    // The run ends with the Error's Description as its progress text, and no status is stored.
    EXPECT_EQ(controller.progressText(), QStringLiteral("Authorization failure."));
    EXPECT_TRUE(controller.isWindowOpen());
    EXPECT_EQ(statusOf(pic(1)), QString());
}

// A status that the log's file refuses stops the run and says so: the
// window stays open rather than closing as after a run that stored them.
TEST_F(BatchTrackTest, AStatusTheLogCannotSaveStopsTheRunAndSaysSo)
{
    add(piece(QStringLiteral("one"), kNow.addDays(-3), pic(1)));
    add(piece(QStringLiteral("two"), kNow.addDays(-2), pic(2)));
    // The log's file becomes a folder: its next write fails.
    ASSERT_TRUE(QDir(m_dir.path()).rename(QVMailingLogFileName, QStringLiteral("moved")));
    ASSERT_TRUE(QDir().mkpath(path(QVMailingLogFileName)));
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    // The run must have sent its request before ending; otherwise the failure would not come from
    // saving.
    ASSERT_TRUE(waitUntil([&] { return fake.server.requestCount() == 1 && !controller.isWorking(); }));
    EXPECT_EQ(controller.progressText(),
              QStringLiteral("The mailing log could not be saved: the delivery statuses were not stored."));
    EXPECT_TRUE(controller.isWindowOpen());
    EXPECT_EQ(controller.buttonTitle(), QStringLiteral("Track"));
}

TEST_F(BatchTrackTest, ResultsLandOnTheirEntriesAfterTheLogChangedDuringTheRun)
{
    for (int n = 0; n < 3; ++n)
        add(piece(QStringLiteral("P%1").arg(n), kNow.addDays(-1), pic(n)));
    // The 400 ms delay keeps the reply pending while the log is restored.
    fake.delay = 400;
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    ASSERT_TRUE(waitUntil([&] { return fake.server.requestCount() == 1; }));
    // Entries added before the present ones move every log index.
    const std::optional<QByteArray> archive =
        writeBinaryPropertyList(QVariantList{piece(QStringLiteral("restored A"), kNow.addYears(-1), pic(90)),
                                             piece(QStringLiteral("restored B"), kNow.addYears(-1), pic(91))});
    ASSERT_TRUE(archive);
    // The restored entries are a year older, so they land before the present ones and move every
    // index.
    ASSERT_TRUE(m_log->restoreFromData(*archive, true));
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(statusOf(pic(n)), QVShipmentDeliveredStatus) << n;
    // Results are matched by number, not by the index held when the run began, so the restored
    // entries stay unset.
    EXPECT_EQ(statusOf(pic(90)), QString());
    EXPECT_EQ(statusOf(pic(91)), QString());
}

} // namespace

TEST_F(BatchTrackTest, TheTrackingRequestCarriesNoCookieOfAWebStore)
{
    // A web store's reply sets a cookie for the host that the tracking server
    // is on too (cookies do not tell ports apart): the web-store fetches send
    // it there, the tracking requests do not.
    clearHttpCookieStore();
    LocalHttpServer store;
    ASSERT_TRUE(store.isListening());
    ScriptedReply setting = ScriptedReply::text(200, "<ok/>", "text/xml");
    setting.addHeader("Set-Cookie", "session=web-store; Path=/");
    store.setReply("/orders", setting);
    // done is captured by reference, and the fetch's callback sets it. The lambda returns false if
    // no reply comes before waitUntil's limit.
    const auto fetch = [this](const QString &url) {
        HttpRequest request;
        request.url = QUrl(url);
        bool done = false;
        GTMHTTPFetcher::fetcherWithRequest(request)->beginFetch(
            [&done](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &) { done = true; });
        return waitUntil([&done] { return done; });
    };
    ASSERT_TRUE(fetch(store.url(QStringLiteral("/orders"))));
    ASSERT_TRUE(fetch(fake.server.url(QStringLiteral("/probe"))));
    // The general fetch does send the store's cookie to the fake's host. The absence checked below
    // therefore comes from the tracking requests themselves.
    EXPECT_EQ(fake.server.lastRequest().header("Cookie"), QByteArray("session=web-store"));

    add(piece(QStringLiteral("one"), kNow.addDays(-3), pic(1)));
    QVBatchTrackController controller(m_log.get());
    controller.windowDidLoad(kNow);
    controller.trackCancel(kNow);
    ASSERT_TRUE(waitUntil([&] { return !controller.isWorking(); }));
    ASSERT_EQ(fake.received().size(), 1);
    const RecordedRequest tracking = fake.server.lastRequest();
    EXPECT_EQ(tracking.path(), QByteArray("/ShippingAPI.dll"));
    // On failure, the cookie's value is printed.
    EXPECT_EQ(tracking.headerCount("Cookie"), 0) << tracking.header("Cookie").constData();
    EXPECT_EQ(statusOf(pic(1)), QVShipmentDeliveredStatus);
    clearHttpCookieStore();
}
