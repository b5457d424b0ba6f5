// Tracking one piece, hand-set status and void, refund eligibility, the
// electronic refund of one piece and refunds from a file, through
// QVMailingLogController with fake server clients.
#include "MailingLogWindowTestSupport.h"

#include "model/XMLDocument.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/HttpClient.h"
#include "services/QVCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"
#include "sources/QVRHOWebStoreCommandCenter.h"

#include "ConsoleCapture.h"
#include "LocalHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrlQuery>

using namespace tolvane::test;

namespace {

// Server clients that answer from scripts and record what was asked.
class FakeServices : public QVMailingLogWindowServices
{
public:
    // Each fake call appends "Name:argument" here, so a test can check which requests were made
    // and in what order; tests clear it between cases.
    QStringList calls;
    // Returned as it is by the summary tracking call. Nullopt stands for no reply at all, and the
    // controller then shows uspsError.
    std::optional<QVariantMap> summary;
    // Returned by the detailed (field) tracking call, which the controller makes only in some
    // cases; the tracking test records when.
    std::optional<QVariantMap> detailed;
    // Text the controller is expected to show when no summary reply comes. A test sets it empty to
    // reach the controller's own fallback text.
    QString uspsError = QStringLiteral("The USPS server did not answer.");
    // Raw XML, parsed anew on each vendor refund call. Nullopt means no reply, and the controller
    // then shows labelServerError instead of a refund status.
    std::optional<QByteArray> labelServerReply;
    // Raw XML for the partner refund call, parsed the same way as labelServerReply.
    std::optional<QByteArray> partnerReply;
    QString labelServerError = QStringLiteral("Could not connect to the label server.");
    // Postage-server refunds: accepted unless the piece count is listed.
    QMap<qint64, QString> refusedPieces;

    std::optional<QVariantMap> trackResponseForID(const QString &id) override
    {
        calls << QStringLiteral("TrackV2:") + id;
        return summary;
    }
    std::optional<QVariantMap> trackFieldResponseForID(const QString &id) override
    {
        calls << QStringLiteral("TrackV2Field:") + id;
        return detailed;
    }
    QString uspsLastErrorDescription() override { return uspsError; }
    // The piece arrives as an unsigned count and is recorded in decimal: a piece count of 7 gives
    // "GetRefundXML:7".
    std::optional<QVXMLDocument> electronicRefundPieceCount(unsigned piece) override
    {
        calls << QStringLiteral("GetRefundXML:%1").arg(piece);
        return labelServerReply ? QVXMLDocument::fromData(*labelServerReply) : std::nullopt;
    }
    std::optional<QVXMLDocument> electronicRefundTrackingNumber(const QString &number) override
    {
        calls << QStringLiteral("RefundRequest:") + number;
        return partnerReply ? QVXMLDocument::fromData(*partnerReply) : std::nullopt;
    }
    QString labelServerLastErrorDescription(bool) override { return labelServerError; }
    // Every piece gets an answer. A piece count listed in refusedPieces comes back not accepted
    // with its listed reason, so 14 gives "Piece already used." in the file-refund test; any other
    // count is accepted.
    QVPostageRefundOutcome postageElectronicRefund(qint64 piece) override
    {
        calls << QStringLiteral("electronicRefund:%1").arg(piece);
        if (refusedPieces.contains(piece))
            return {true, false, refusedPieces.value(piece)};
        return {true, true, QString()};
    }
    // Recorded as "status"; the file-refund test expects it once, after the credited refunds, and
    // not at all when nothing was credited.
    void refreshPostageStatus() override { calls << QStringLiteral("status"); }
    // Builds a POST to revertURL but does not send it. The fixture's TearDown counts fetches whose
    // URL equals revertURL.
    std::optional<HttpRequest> revertSalesRequest(const QString &storeId, const QString &trackingNumber,
                                                  QString *) override
    {
        calls << QStringLiteral("RevertSales:%1:%2").arg(storeId, trackingNumber);
        HttpRequest request;
        request.url = revertURL;
        request.method = "POST";
        request.body = "<RevertSales/>";
        return request;
    }
    // A loopback URL on port 9. isRevert compares fetch URLs against this exact value to pick out
    // revert fetches.
    QUrl revertURL = QUrl(QStringLiteral("http://127.0.0.1:9/never"));
};

// Wraps a TrackInfo map in a TrackResponse map, the shape both fake tracking calls return.
QVariantMap trackReply(const QVariantMap &trackInfo)
{
    return QVariantMap{{QStringLiteral("TrackResponse"), QVariantMap{{QStringLiteral("TrackInfo"), trackInfo}}}};
}

// A detailed reply that carries only an event. Its ID is "X", not the piece's number, and the
// tracking test still expects the event to be read from it.
QVariantMap eventReply(const QString &event)
{
    return trackReply({{QStringLiteral("ID"), QStringLiteral("X")},
                       {QStringLiteral("TrackSummary"), QVariantMap{{QStringLiteral("Event"), event}}}});
}

// Tracking number used as the PIC of most test pieces; tests also look for it in recorded calls
// and request bodies.
const QString kPIC = QStringLiteral("9405511899223197428036");
// Fixed clock passed to refund checks and used for print times, so age limits are tested to the
// exact second.
const QDateTime kNow = QDateTime(QDate(2026, 6, 15), QTime(12, 0));

// Builds a stamp-printed, postage-enabled piece. A pieceCount of 0 leaves the piece-count key out
// entirely, which is how the "no piece count" case is made.
QVariantMap stampPiece(const QString &invoice, const QDateTime &printed, const QString &pic, qint64 pieceCount)
{
    QVariantMap entry = piece(invoice, printed, pic);
    entry.insert(QVUSPSShipmentPostageEnabledKey, true);
    entry.insert(QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Stamp"));
    if (pieceCount)
        entry.insert(QVUSPSShipmentRHOPieceCountKey, pieceCount);
    return entry;
}

class LogRefundTest : public LogWindowTest
{
protected:
    // Installs the shared fake before each test, so every controller built in the test uses these
    // scripted clients.
    void SetUp() override
    {
        LogWindowTest::SetUp();
        setMailingLogWindowServices(services);
    }
    // A voided web-store piece starts a RevertSales fetch to a port that
    // refuses it; the fetch keeps itself alive until the event loop has
    // seen it fail, so each test lets it end before the next one starts.
    void TearDown() override
    {
        // Spins the event loop in 5 ms slices until no revert fetch runs. It gives up after 30
        // seconds, so a stuck fetch fails the test instead of hanging it.
        QElapsedTimer clock;
        clock.start();
        while (running > 0 && clock.elapsed() < 30000) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        EXPECT_EQ(running, 0) << "a fetch was still running at the end of the test";
        LogWindowTest::TearDown();
    }
    // One fake per fixture; tests change its scripts and read its calls.
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();

private:
    // Revert fetches started minus those stopped, kept by the two observers below from the fetcher
    // notifications.
    int running = 0;
    // The observers are members, registered when the fixture is built; isRevert filters out
    // notifications from every other fetch.
    const NotificationObserver startedObserver = NotificationCenter::defaultCenter().addObserver(
        kGTMHTTPFetcherStartedNotification, [this](const Notification &notification) {
            if (isRevert(notification))
                ++running;
        });
    const NotificationObserver stoppedObserver = NotificationCenter::defaultCenter().addObserver(
        kGTMHTTPFetcherStoppedNotification, [this](const Notification &notification) {
            if (isRevert(notification))
                --running;
        });
    // A fetch counts as a revert only if its URL exactly matches revertURL. A notification without
    // a fetcher object is ignored.
    bool isRevert(const Notification &notification) const
    {
        const GTMHTTPFetcher *fetcher = notification.object.get<GTMHTTPFetcher>();
        return fetcher && fetcher->request().url == services->revertURL;
    }
};

// A piece with no PIC has only a confirmation number to go on. CheckStatus is disabled and does
// nothing until one is added; then it opens the vendor status page and makes no tracking call.
TEST_F(LogRefundTest, APieceWithoutNumbersOpensTheVendorPageOnlyWithAConfirmationNumber)
{
    UserDefaults::standardUserDefaults().setString(QStringLiteral("status.example.test"), QVRHOWebSiteDefaultsKey);
    QVariantMap entry = piece(QStringLiteral("V"), kNow);
    add(entry);
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    EXPECT_FALSE(controller.validateAction(QVMailingLogController::Action::CheckStatus));
    controller.checkStatus();
    EXPECT_TRUE(hosts.host->launchedURLs.isEmpty());

    // The stored number has spaces, and the test expects them removed in the query: "QV 0012 3456"
    // becomes "QV00123456".
    entry.insert(QVUSPSShipmentConfirmKey, QStringLiteral("QV 0012 3456"));
    // The controller sees the new entry without another windowDidLoad, since validation and
    // checkStatus read it right after.
    m_log->setLogArray({QVShipment(entry).plist()});
    EXPECT_TRUE(controller.validateAction(QVMailingLogController::Action::CheckStatus));
    controller.checkStatus();
    ASSERT_EQ(hosts.host->launchedURLs.size(), 1);
    const QUrl url = hosts.host->launchedURLs.first();
    EXPECT_EQ(url.host(), QStringLiteral("status.example.test"));
    EXPECT_EQ(url.path(), QStringLiteral("/Status/"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("PIC")), QStringLiteral("QV00123456"));
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_TRUE(m_dialogs->alerts.isEmpty());

    // A site with a port (how the stand-ins and test hosts are set): the
    // link keeps host and port.
    struct Case {
        QString site;
        QString link;
    } cases[] = {
        {QStringLiteral("127.0.0.1:8443"), QStringLiteral("https://127.0.0.1:8443/Status/?PIC=QV00123456")},
        {QStringLiteral("status.example.test:4025"),
         QStringLiteral("https://status.example.test:4025/Status/?PIC=QV00123456")},
        {QStringLiteral("status.example.test"), QStringLiteral("https://status.example.test/Status/?PIC=QV00123456")},
    };
    // Each site string from the defaults becomes the URL authority under https. With or without a
    // port, the link stays valid and keeps both host and port.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        UserDefaults::standardUserDefaults().setString(c.site, QVRHOWebSiteDefaultsKey);
        hosts.host->launchedURLs.clear();
        controller.checkStatus();
        ASSERT_EQ(hosts.host->launchedURLs.size(), 1);
        EXPECT_TRUE(hosts.host->launchedURLs.first().isValid());
        EXPECT_EQ(hosts.host->launchedURLs.first().toString(), c.link);
    }
    // The tracking page's link is built the same way.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("127.0.0.1:9443"), QVUSPSTrackingSiteDefaultsKey);
    // Spaces are stripped from the number here too: "9405 5118" becomes "94055118" in
    // qtc_tLabels1.
    EXPECT_EQ(QVMailingLogController::uspsTrackingPageURL(QStringLiteral("9405 5118")).toString(),
              QStringLiteral("https://127.0.0.1:9443/go/TrackConfirmAction?qtc_tLabels1=94055118"));
}

// Each case stores a status (or none), scripts a detailed event and checks the stored status after
// checkStatus. Events match without regard to letter case: "delivered abroad" gives Delivered. A
// piece already Delivered is not asked about in detail and keeps its status.
TEST_F(LogRefundTest, TrackingMapsTheEventInAnyCaseAndStoresAChangedStatus)
{
    struct Case {
        QString stored;
        QString event;
        QString expected;
        bool detailedAsked;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("delivered abroad"), QVShipmentDeliveredStatus, true},
        {QVShipmentUndeliveredStatus, QStringLiteral("Undeliverable As Addressed"), QVShipmentDeliveryExceptionStatus,
         true},
        {QString(), QStringLiteral("ARRIVAL AT UNIT"), QVShipmentUndeliveredStatus, true},
        {QVShipmentDeliveredStatus, QStringLiteral("ARRIVAL AT UNIT"), QVShipmentDeliveredStatus, false},
    };
    for (const Case &c : cases) {
        // Each case builds a fresh log and controller, so no status from an earlier case carries
        // over.
        QVariantMap entry = piece(QStringLiteral("T"), kNow, kPIC);
        if (!c.stored.isEmpty())
            entry.insert(QVShipmentDeliveryStatusKey, c.stored);
        m_log->setLogArray({QVShipment(entry).plist()});
        services->calls.clear();
        m_dialogs->alerts.clear();
        // The summary's text is what the alert shows, whatever the detailed event says.
        services->summary = trackReply(
            {{QStringLiteral("ID"), kPIC}, {QStringLiteral("TrackSummary"), QStringLiteral("Your item was seen.")}});
        services->detailed = eventReply(c.event);
        QVMailingLogController controller(m_log.get());
        controller.windowDidLoad();
        controller.checkStatus();
        EXPECT_EQ(services->calls.contains(QStringLiteral("TrackV2Field:") + kPIC), c.detailedAsked)
            << qPrintable(c.event);
        EXPECT_EQ(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentDeliveryStatusKey).toString(), c.expected)
            << qPrintable(c.event);
        ASSERT_EQ(m_dialogs->alerts.size(), 1);
        EXPECT_EQ(m_dialogs->alerts.first().messageText, QStringLiteral("Track/Confirm Results"));
        EXPECT_EQ(m_dialogs->alerts.first().informativeText, QStringLiteral("Your item was seen."));
        // After tracking, the checked row stays selected and no progress indicator is left
        // showing.
        EXPECT_EQ(controller.selectedRow(), std::optional<qsizetype>(0));
        EXPECT_FALSE(hosts.host->progressShown);
    }
}

// A reply without the number's tracking information, a summary without
// text, or no reply and no reason never show as an empty (or another
// request's) result.
TEST_F(LogRefundTest, TrackingResultsWithoutTextSayWhatIsMissing)
{
    add(piece(QStringLiteral("T"), kNow, kPIC));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // Expected text when the reply lacks the number's tracking information or its summary text.
    const QString missing = QStringLiteral("The USPS reply holds no tracking information for %1.").arg(kPIC);
    struct Case {
        const char *name;
        std::optional<QVariantMap> summary;
        QString uspsError;
        QString shown;
    };
    // In the first case uspsError is set, showing that an earlier request's error is not reused
    // when a reply did arrive. The last case has no reply and an empty reason, so a fixed text is
    // shown instead.
    const QList<Case> cases = {
        {"no tracking info", QVariantMap{{QStringLiteral("TrackResponse"), QVariantMap()}},
         QStringLiteral("An earlier request failed."), missing},
        {"no summary", trackReply({{QStringLiteral("ID"), kPIC}}), QString(), missing},
        {"no reply and no reason", std::nullopt, QString(),
         QStringLiteral("The USPS tracking service gave no answer.")},
    };
    // The same controller is reused across cases; only the fake's scripts change.
    for (const Case &c : cases) {
        m_dialogs->alerts.clear();
        services->summary = c.summary;
        services->uspsError = c.uspsError;
        controller.checkStatus();
        ASSERT_EQ(m_dialogs->alerts.size(), 1) << c.name;
        EXPECT_EQ(m_dialogs->alerts.first().messageText, QStringLiteral("Track/Confirm Results")) << c.name;
        EXPECT_EQ(m_dialogs->alerts.first().informativeText, c.shown) << c.name;
    }
}

TEST_F(LogRefundTest, TrackingErrorsAndNoReplyAreShownAndChangeNothing)
{
    add(piece(QStringLiteral("T"), kNow, kPIC));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // An Error map inside TrackInfo. The expected alert joins its Number and Description with a
    // blank line between them.
    services->summary = trackReply({{QStringLiteral("ID"), kPIC},
                                    {QStringLiteral("Error"),
                                     QVariantMap{{QStringLiteral("Number"), QStringLiteral("-2147219283")},
                                                 {QStringLiteral("Description"), QStringLiteral("No record.")}}}});
    controller.checkStatus();
    // No reply at all: the second alert shows the fake's uspsError text.
    services->summary.reset();
    controller.checkStatus();
    ASSERT_EQ(m_dialogs->alerts.size(), 2);
    EXPECT_EQ(m_dialogs->alerts.at(0).informativeText, QStringLiteral("-2147219283\n\nNo record."));
    EXPECT_EQ(m_dialogs->alerts.at(1).informativeText, services->uspsError);
    // Neither failure leads to a detailed request or a stored delivery status.
    EXPECT_FALSE(services->calls.contains(QStringLiteral("TrackV2Field:") + kPIC));
    EXPECT_FALSE(m_log->shipmentAtIndex(0)->dictionary().contains(QVShipmentDeliveryStatusKey));

    // The second button opens the USPS page with the number in log form.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("track.example.test"), QVUSPSTrackingSiteDefaultsKey);
    m_dialogs->answers = {0};
    controller.checkStatus();
    ASSERT_EQ(hosts.host->launchedURLs.size(), 1);
    const QUrl url = hosts.host->launchedURLs.first();
    EXPECT_EQ(url.host(), QStringLiteral("track.example.test"));
    EXPECT_EQ(url.path(), QStringLiteral("/go/TrackConfirmAction"));
    // The number goes into qtc_tLabels1 as stored, in the same form the log keeps.
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("qtc_tLabels1")), kPIC);
}

TEST_F(LogRefundTest, RefundEligibilityByVoidPartnerPieceCountTypeAndAge)
{
    struct Case {
        QString name;
        QVariantMap entry;
        QDateTime now;
        bool offered;
        bool electronic;
    };
    // 2592000 seconds is 30 days. A piece printed exactly then is still electronically refundable
    // at kNow; one second later it is only offered the refund page.
    const QDateTime printed = kNow.addSecs(-2592000);
    // The partner piece is printed two years back, to show that age does not limit partner
    // refunds.
    QVariantMap partner = piece(QStringLiteral("P"), kNow.addYears(-2), kPIC);
    partner.insert(QVUSPSShipmentOriginServerKey, QVUSPSShipmentOriginBriskoOne);
    QVariantMap voidPartner = partner;
    voidPartner.insert(QVShipmentVoidKey, true);
    // A stamp piece with no PIC is offered a refund, but not an electronic one.
    QVariantMap noNumbers = stampPiece(QStringLiteral("N"), printed, QString(), 7);
    QVariantMap label = stampPiece(QStringLiteral("L"), printed, kPIC, 7);
    // Setting the transaction type to "Correction" makes it no longer a stamp print, which removes
    // both kinds of refund.
    label.insert(QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Correction"));
    QVariantMap voided = stampPiece(QStringLiteral("V"), printed, kPIC, 7);
    voided.insert(QVShipmentVoidKey, true);
    const QList<Case> cases = {
        {QStringLiteral("30 days to the second"), stampPiece(QStringLiteral("S"), printed, kPIC, 7), kNow, true, true},
        {QStringLiteral("one second older"), stampPiece(QStringLiteral("S"), printed, kPIC, 7), kNow.addSecs(1), true,
         false},
        {QStringLiteral("no piece count"), stampPiece(QStringLiteral("S"), printed, kPIC, 0), kNow, false, false},
        {QStringLiteral("not a stamp print"), label, kNow, false, false},
        {QStringLiteral("no numbers"), noNumbers, kNow, true, false},
        {QStringLiteral("void"), voided, kNow, false, false},
        {QStringLiteral("partner piece of any age"), partner, kNow, true, true},
        {QStringLiteral("void partner piece"), voidPartner, kNow, false, false},
    };
    // Both checks are static and take the time explicitly, so each case can move the clock without
    // touching the entry.
    for (const Case &c : cases) {
        const QVShipment shipment(c.entry);
        EXPECT_EQ(QVMailingLogController::isEligbileForRefund(shipment, c.now), c.offered) << qPrintable(c.name);
        EXPECT_EQ(QVMailingLogController::isEligibleForElectronicRefund(shipment, c.now), c.electronic)
            << qPrintable(c.name);
    }
}

TEST_F(LogRefundTest, AnOldPieceOpensTheRefundPageAndAskNothing)
{
    // The piece is one second past the 30-day limit (2592001 s). electronicRefund skips the
    // warning and the servers, and only asks the host to open the refund request page.
    add(stampPiece(QStringLiteral("S"), kNow.addSecs(-2592001), kPIC, 7));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    controller.electronicRefund(kNow);
    EXPECT_EQ(hosts.host->calls, QStringList{QStringLiteral("launchRefundRequest")});
    EXPECT_TRUE(m_dialogs->alerts.isEmpty());
    EXPECT_TRUE(services->calls.isEmpty());
}

TEST_F(LogRefundTest, APieceTheLogMarksVoidIsNotRefundedAgain)
{
    // Whatever road its refund would take (vendor, partner, the refund page
    // for an old piece), a void piece is refunded already: the user is told
    // so, and nothing is sent or opened.
    QVariantMap vendor = stampPiece(QStringLiteral("S"), kNow.addDays(-1), kPIC, 7);
    QVariantMap partner = piece(QStringLiteral("P"), kNow.addYears(-1), kPIC);
    partner.insert(QVUSPSShipmentOriginServerKey, QVUSPSShipmentOriginBriskoOne);
    QVariantMap old = stampPiece(QStringLiteral("O"), kNow.addSecs(-2592001), kPIC, 7);
    // Each entry is copied by value, so inserting the void flag leaves vendor, partner and old
    // untouched for the next round.
    for (QVariantMap entry : {vendor, partner, old}) {
        entry.insert(QVShipmentVoidKey, true);
        m_log->setLogArray({QVShipment(entry).plist()});
        m_dialogs->alerts.clear();
        // Confirming answers and approving replies are scripted, so a refund would succeed if the
        // controller went ahead; the checks below show that it stops first.
        m_dialogs->answers = {1};
        services->calls.clear();
        services->labelServerReply = QByteArray("<r><RefundStatus>APPROVED</RefundStatus></r>");
        services->partnerReply = QByteArray("<r><IsApproved>YES</IsApproved></r>");
        hosts.host->calls.clear();
        QVMailingLogController controller(m_log.get());
        controller.windowDidLoad();
        controller.electronicRefund(kNow);
        EXPECT_TRUE(services->calls.isEmpty()) << qPrintable(services->calls.join(QLatin1Char(' ')));
        EXPECT_TRUE(hosts.host->calls.isEmpty()) << qPrintable(hosts.host->calls.join(QLatin1Char(' ')));
        ASSERT_EQ(m_dialogs->alerts.size(), 1);
        EXPECT_EQ(m_dialogs->alerts.at(0).messageText, QStringLiteral("This piece has already been refunded."));
        EXPECT_TRUE(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool());
    }
}

TEST_F(LogRefundTest, TheVendorRefundVoidsOnlyWhenApproved)
{
    struct Case {
        std::optional<QByteArray> reply;
        bool voided;
        QString alert;
        QString informative;
    };
    // "Approved" in mixed case counts as approval, as "APPROVED" does elsewhere. A denial shows
    // RefundStatusMessage, and no reply shows the label server's error text.
    const QList<Case> cases = {
        {QByteArray("<r><RefundStatus>Approved</RefundStatus></r>"), true,
         QStringLiteral("Electronic Refund Request Accepted"), QString()},
        {QByteArray("<r><RefundStatus>DENIED</RefundStatus><RefundStatusMessage>Too late.</RefundStatusMessage></r>"),
         false, QStringLiteral("Could not complete transaction."), QStringLiteral("Too late.")},
        {std::nullopt, false, QStringLiteral("Could not complete transaction."),
         QStringLiteral("Could not connect to the label server.")},
    };
    for (const Case &c : cases) {
        // A piece printed a day ago with piece count 7, so the vendor path is taken and the
        // request names piece 7.
        m_log->setLogArray({QVShipment(stampPiece(QStringLiteral("S"), kNow.addDays(-1), kPIC, 7)).plist()});
        m_dialogs->alerts.clear();
        // Answer 1 confirms the warning.
        m_dialogs->answers = {1};
        services->calls.clear();
        services->labelServerReply = c.reply;
        QVMailingLogController controller(m_log.get());
        controller.windowDidLoad();
        controller.electronicRefund(kNow);
        EXPECT_EQ(services->calls, QStringList{QStringLiteral("GetRefundXML:7")});
        EXPECT_EQ(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool(), c.voided);
        // Two alerts each time: the warning, whose text ends with the legal citation, and then the
        // outcome.
        ASSERT_EQ(m_dialogs->alerts.size(), 2);
        EXPECT_EQ(m_dialogs->alerts.at(0).messageText, QStringLiteral("Electronic Refund Request"));
        EXPECT_TRUE(m_dialogs->alerts.at(0).informativeText.endsWith(QStringLiteral("18 U.S.C. \u00A71001")));
        EXPECT_EQ(m_dialogs->alerts.at(1).messageText, c.alert);
        if (!c.informative.isEmpty()) {
            EXPECT_EQ(m_dialogs->alerts.at(1).informativeText, c.informative);
        }
        // After approval the row stays selected, and ElectronicRefund is disabled because the
        // piece is now void.
        if (c.voided) {
            EXPECT_EQ(controller.selectedRow(), std::optional<qsizetype>(0));
            EXPECT_FALSE(controller.validateAction(QVMailingLogController::Action::ElectronicRefund));
        }
    }
}

TEST_F(LogRefundTest, ThePartnerRefundReadsIsApprovedAndCancelAsksNothing)
{
    QVariantMap entry = piece(QStringLiteral("P"), kNow.addYears(-1), kPIC);
    entry.insert(QVUSPSShipmentOriginServerKey, QVUSPSShipmentOriginBriskoOne);
    add(entry);
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // Cancel at the warning.
    m_dialogs->answers = {0};
    // With answer 0 the warning is cancelled, and no request is sent.
    controller.electronicRefund(kNow);
    EXPECT_TRUE(services->calls.isEmpty());

    // The refusal shows ErrorMsg as the alert's main text and leaves the piece not void.
    services->partnerReply = QByteArray("<r><IsApproved>NO</IsApproved><ErrorMsg>Already refunded.</ErrorMsg></r>");
    m_dialogs->answers = {1};
    controller.electronicRefund(kNow);
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("RefundRequest:") + kPIC});
    EXPECT_EQ(m_dialogs->alerts.last().messageText, QStringLiteral("Already refunded."));
    EXPECT_FALSE(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool());

    // IsApproved YES voids the piece; the controller and log are reused from the refusal.
    services->partnerReply = QByteArray("<r><IsApproved>YES</IsApproved></r>");
    m_dialogs->answers = {1};
    controller.electronicRefund(kNow);
    EXPECT_TRUE(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool());
}

TEST_F(LogRefundTest, VoidingAWebStoreOrderRevertsTheSaleExceptThroughTheStatusMenu)
{
    QVariantMap entry = stampPiece(QStringLiteral("W"), kNow.addDays(-1), kPIC, 7);
    entry.insert(QVUSPSShipmentRHOWebStoreIdKey, QStringLiteral("store-1"));
    entry.insert(QVUSPSShipmentRHOWebStoreNameKey, QStringLiteral("Corner Shop"));
    entry.insert(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey, QVariantList{QStringLiteral("order-9")});
    add(entry);
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();

    // Voiding through the status menu tag sets the flag but sends no RevertSales.
    controller.changeShipmentStatus(QVMailingLogController::VoidTag);
    EXPECT_TRUE(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool());
    EXPECT_TRUE(services->calls.isEmpty());

    // UndeliveredTag clears the void flag. markShipmentAsVoid then turns it on again and asks for
    // one revert, naming the store id and the tracking number.
    controller.changeShipmentStatus(QVMailingLogController::UndeliveredTag);
    EXPECT_FALSE(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool());
    controller.markShipmentAsVoid();
    EXPECT_TRUE(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool());
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("RevertSales:store-1:") + kPIC});

    // Un-voiding reverts nothing; a refund does, and names the store.
    controller.markShipmentAsVoid();
    services->calls.clear();
    services->labelServerReply = QByteArray("<r><RefundStatus>APPROVED</RefundStatus></r>");
    m_dialogs->answers = {1};
    // An approved refund of the web-store piece asks for the refund first and the revert second.
    // The warning names the store from the entry's store-name key.
    controller.electronicRefund(kNow);
    EXPECT_TRUE(m_dialogs->alerts.first().informativeText.endsWith(
        QStringLiteral("\n\nThis order will also be marked as unshipped in Corner Shop.")));
    EXPECT_EQ(services->calls,
              QStringList({QStringLiteral("GetRefundXML:7"), QStringLiteral("RevertSales:store-1:") + kPIC}));
}

TEST_F(LogRefundTest, ARefundedPieceKeepsItsTrackingNumberInTheTable)
{
    // A tracked piece, refunded (void): its row still names it. A piece that
    // was never trackable (a package-services piece without confirmation)
    // shows none, void or not.
    add(stampPiece(QStringLiteral("A"), kNow.addDays(-2), kPIC, 11));
    QVariantMap untracked = piece(QStringLiteral("B"), kNow.addDays(-3), QStringLiteral("9405511899223197428011"));
    // The media-mail rate class makes this piece untracked: the test expects its PIC column to be
    // empty although the entry holds a number.
    untracked.insert(QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSMediaMail"));
    add(untracked);
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // Finds the row by invoice and returns its PIC column text. "(no row)" tells a missing row
    // apart from an empty number.
    const auto numberOf = [&controller](const QString &invoice) {
        for (qsizetype row = 0; row < controller.numberOfRows(); ++row)
            if (controller.shipmentAtRow(row)->objectForKey(QVShipmentInvoiceNumberKey).toString() == invoice)
                return controller.objectValue(QVUSPSShipmentPICKey, row).toString();
        return QStringLiteral("(no row)");
    };
    const QString shown = numberOf(QStringLiteral("A"));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(numberOf(QStringLiteral("B")).isEmpty());
    // The shipments are gathered before any is voided, so the loop works on a fixed list.
    QList<std::shared_ptr<QVShipment>> entries;
    for (qsizetype row = 0; row < controller.numberOfRows(); ++row)
        entries << controller.shipmentAtRow(row);
    for (const std::shared_ptr<QVShipment> &entry : entries)
        controller.setVoidStatus(true, *entry);
    ASSERT_TRUE(QVShipment(entryNamed(QStringLiteral("A"))).objectForKey(QVShipmentVoidKey).toBool());
    // Once void, A still shows the same number, and B is still empty.
    EXPECT_EQ(numberOf(QStringLiteral("A")), shown);
    EXPECT_TRUE(numberOf(QStringLiteral("B")).isEmpty());
}

TEST_F(LogRefundTest, TheDetailsPaneLinesUpEveryValue)
{
    // The entry text pads its labels with 1, 2 or 3 tabs; in the details
    // pane's fixed-width font every value starts in one column.
    const QString entry = QStringLiteral("Shipment Number:\t9400\n\nShip Date:\t\t06/15/26\nAccount:\t\t\t7000001\n"
                                         "Type:\t\t\tStamp\nAddress:\t\t\tAda\n\t\t\t\t1 Main St\nBalance:\t\t\t$5.00");
    // Every value starts at column 18, two spaces past "Shipment Number:" (16 characters). "Ship
    // Date:" (10 characters) is followed by 8 spaces, and a line of four tabs alone becomes 18
    // spaces.
    const QString aligned = QVMailingLogController::alignedEntryText(entry);
    const QStringList lines = aligned.split(QLatin1Char('\n'));
    const QStringList expected = {
        QStringLiteral("Shipment Number:  9400"),      QString(),
        QStringLiteral("Ship Date:        06/15/26"),  QStringLiteral("Account:          7000001"),
        QStringLiteral("Type:             Stamp"),     QStringLiteral("Address:          Ada"),
        QStringLiteral("                  1 Main St"), QStringLiteral("Balance:          $5.00"),
    };
    EXPECT_EQ(lines, expected) << qPrintable(aligned);
    EXPECT_FALSE(aligned.contains(QLatin1Char('\t')));
    // Text without tabs passes through unchanged.
    EXPECT_EQ(QVMailingLogController::alignedEntryText(QStringLiteral("no tabs")), QStringLiteral("no tabs"));

    // The pane shows the selected entry so.
    add(stampPiece(QStringLiteral("A"), kNow.addDays(-2), kPIC, 11));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // The preview follows the selected row, so a row must be selected before previewText is read.
    controller.selectRow(0);
    EXPECT_FALSE(controller.previewText().isEmpty());
    EXPECT_FALSE(controller.previewText().contains(QLatin1Char('\t'))) << qPrintable(controller.previewText());
}

TEST_F(LogRefundTest, RefundFileLinesSplitAtEveryTerminator)
{
    struct Case {
        QByteArray data;
        std::optional<QStringList> lines;
    };
    const QList<Case> cases = {
        {"a\nb\r\nc\rd", QStringList{"a", "b", "c", "d"}},
        {"a\n\nb\n", QStringList{"a", "", "b"}},
        // Blank lines at the end, also after a "\r\n" cut short.
        {"a\r\n\r\n", QStringList{"a"}},
        {"a\r\n\r", QStringList{"a"}},
        {"\n\n", QStringList{}},
        {"", QStringList{}},
        {" a \n", QStringList{" a "}},
        {"a\xff\xfe\n", std::nullopt},
    };
    // Lines split at "\n", "\r\n" and a lone "\r". Blank lines inside are kept, blank lines at the
    // end are dropped, and spaces stay. The case with undecodable bytes gives nullopt rather than
    // a partial list.
    for (const Case &c : cases)
        EXPECT_EQ(QVMailingLogController::refundFileLines(c.data), c.lines) << c.data.toPercentEncoding().constData();
}

TEST_F(LogRefundTest, ARefundFileAsksOnceRefundsEachPieceOnceAndVoidsOnlyAcceptedPieces)
{
    // B's full number. The file holds it without its first eight characters (pic2.mid(8)), and the
    // test expects that form to match B.
    const QString pic2 = QStringLiteral("4206270194055118992231974281");
    add(stampPiece(QStringLiteral("A"), kNow.addDays(-2), kPIC, 11));
    add(stampPiece(QStringLiteral("B"), kNow.addDays(-2), pic2, 12));
    QVariantMap voided =
        stampPiece(QStringLiteral("C"), kNow.addDays(-2), QStringLiteral("9405511899223197428099"), 13);
    voided.insert(QVShipmentVoidKey, true);
    add(voided);
    // The fake refuses D, because D's piece count, 14, is listed.
    add(stampPiece(QStringLiteral("D"), kNow.addDays(-2), QStringLiteral("9405511899223197428077"), 14));
    services->refusedPieces.insert(14, QStringLiteral("Piece already used."));

    QFile file(path(QStringLiteral("refunds.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A, an empty line, an unknown number, B in log form, A again, the void
    // piece, D (refused).
    file.write(kPIC.toUtf8() + "\r\n\r\n0000000000\n" + pic2.mid(8).toUtf8() + "\n" + kPIC.toUtf8() +
               "\n9405511899223197428099\n9405511899223197428077\n");
    file.close();

    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // Cancel at the question: nothing is asked of the server.
    m_dialogs->openPaths = {file.fileName()};
    m_dialogs->answers = {0};
    controller.importFlatPICFileForRefunding();
    EXPECT_TRUE(services->calls.isEmpty());
    ASSERT_EQ(m_dialogs->alerts.size(), 1);
    // The question counts 3 pieces: A (listed twice, counted once), B and D. The unknown number
    // and the void C are left out, and the empty line is skipped.
    EXPECT_TRUE(m_dialogs->alerts.first().informativeText.contains(QStringLiteral("3 pieces")));

    m_dialogs->alerts.clear();
    m_dialogs->openPaths = {file.fileName()};
    m_dialogs->answers = {1};
    // Requests go out in file order with A's repeat skipped, so each piece is asked for once.
    controller.importFlatPICFileForRefunding();
    // The credited pieces change the balance: the account's status is asked
    // once, after the refunds.
    EXPECT_EQ(services->calls,
              QStringList({QStringLiteral("electronicRefund:11"), QStringLiteral("electronicRefund:12"),
                           QStringLiteral("electronicRefund:14"), QStringLiteral("status")}));
    EXPECT_TRUE(QVShipment(entryNamed(QStringLiteral("A"))).objectForKey(QVShipmentVoidKey).toBool());
    EXPECT_TRUE(QVShipment(entryNamed(QStringLiteral("B"))).objectForKey(QVShipmentVoidKey).toBool());
    EXPECT_FALSE(QVShipment(entryNamed(QStringLiteral("D"))).objectForKey(QVShipmentVoidKey).toBool());
    // Two alerts: the question and the summary. The summary counts A and B as refunded, D as
    // refused with its reason, the unknown number, and the void C.
    ASSERT_EQ(m_dialogs->alerts.size(), 2);
    const QString summary = m_dialogs->alerts.last().informativeText;
    EXPECT_TRUE(summary.contains(QStringLiteral("Refunded: 2"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Refused: 1"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Piece already used."))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Not found in the log: 1"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("Void or without a piece count: 1"))) << qPrintable(summary);

    // Only refused pieces: nothing was credited, no status is asked.
    services->calls.clear();
    m_dialogs->alerts.clear();
    m_dialogs->openPaths = {file.fileName()};
    m_dialogs->answers = {1};
    // In the third run A and B are void too, so only D is sent. It is refused again, and with
    // nothing credited no status request follows.
    controller.importFlatPICFileForRefunding();
    EXPECT_EQ(services->calls, QStringList({QStringLiteral("electronicRefund:14")}));
}

} // namespace

namespace {

// The web-store client's own RevertSales request, sent through the fetcher to
// a local HTTPS stand-in of the web-store service; without the API host of
// the service's namespace nothing is sent and the console says why.
TEST_F(LogWindowTest, VoidingAWebStoreOrderSendsOneRevertSalesRequest)
{
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening());
    // Points HTTP clients at the test certificate authority, so the local HTTPS server's
    // certificate is accepted; it is cleared at the end of the test.
    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    const QByteArray revertPath = "/WebStoreService/WebStoreService.svc/rest/RevertSales";
    server.setReply(revertPath, ScriptedReply::text(200, "<RevertSales/>", "application/xml"));
    // The web-store service server default names the local server's host and port, which the
    // counting observer below matches on.
    UserDefaults::standardUserDefaults().setString(server.hostAndPort(), QVWebStoreServiceServerDefaultsKey);
    QVCommandCenter::resetSharedInstancesForTesting();
    // Only fetches to this server count: those of earlier tests may still
    // be retrying in this process.
    int stopped = 0;
    // Counts stopped fetches whose URL authority equals the server's host and port.
    const NotificationObserver observer = NotificationCenter::defaultCenter().addObserver(
        kGTMHTTPFetcherStoppedNotification, [&stopped, &server](const Notification &notification) {
            const GTMHTTPFetcher *fetcher = notification.object.get<GTMHTTPFetcher>();
            if (fetcher && fetcher->request().url.authority() == server.hostAndPort())
                ++stopped;
        });

    QVariantMap entry = stampPiece(QStringLiteral("W"), kNow.addDays(-1), kPIC, 7);
    entry.insert(QVUSPSShipmentRHOWebStoreIdKey, QStringLiteral("store-1"));
    entry.insert(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey, QVariantList{QStringLiteral("order-9")});
    add(entry);
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // Spins the event loop in 5 ms slices until one fetch to the server stops or the time runs
    // out; when nothing was sent, it waits out the full time.
    const auto spin = [&](int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (stopped < 1 && clock.elapsed() < milliseconds) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
    };
    // Voiding through the status menu leaves the server with no request after 300 ms.
    controller.changeShipmentStatus(QVMailingLogController::VoidTag);
    spin(300);
    EXPECT_EQ(server.requestCount(), 0);

    controller.changeShipmentStatus(QVMailingLogController::UndeliveredTag);
    {
        // With no API host default set, marking the piece void still sets the flag but sends
        // nothing, and the captured console names the missing default.
        ConsoleCapture console;
        controller.markShipmentAsVoid();
        EXPECT_TRUE(m_log->shipmentAtIndex(0)->objectForKey(QVShipmentVoidKey).toBool());
        spin(300);
        EXPECT_EQ(server.requestCount(), 0);
        const QString log = console.lines().join(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(QStringLiteral("user default \"webStoreServiceAPIHost\""))) << log.toStdString();
    }
    controller.markShipmentAsVoid(); // no longer void
    // With the API host set, voiding again sends the revert.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("api.example.test"),
                                                   QVWebStoreServiceAPIHostDefaultsKey);
    controller.markShipmentAsVoid();
    // Generous: a loaded machine (sanitizers, parallel suites) is slow to
    // shake hands; the wait ends as soon as the fetch stops.
    spin(30000);
    EXPECT_EQ(stopped, 1);
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    // The request goes to the RevertSales path by POST. Its body carries the store id, the
    // tracking number and a namespace built from the API host.
    EXPECT_EQ(requests.first().path(), revertPath);
    EXPECT_EQ(requests.first().method, QByteArray("POST"));
    EXPECT_TRUE(requests.first().body.contains("<WebStoreId>store-1</WebStoreId>"))
        << requests.first().body.constData();
    EXPECT_TRUE(requests.first().body.contains("<TrackingNumber>" + kPIC.toUtf8() + "</TrackingNumber>"))
        << requests.first().body.constData();
    EXPECT_TRUE(requests.first().body.contains(" xmlns=\"https://api.example.test/webstoreapi/2013/04\""))
        << requests.first().body.constData();
    // Clears the CA file and resets the shared instances, so later tests don't inherit this
    // server's settings.
    setHttpCAFile(QString());
    QVCommandCenter::resetSharedInstancesForTesting();
}

// A status change whose log write fails is told to the user.
TEST_F(LogWindowTest, AChangeThatCannotBeSavedIsTold)
{
    add(piece(QStringLiteral("A"), kNow, kPIC));
    QVMailingLogController controller(m_log.get());
    controller.windowDidLoad();
    // The log's folder goes away: the next write fails.
    ASSERT_TRUE(QDir(m_dir.path()).rename(QVMailingLogFileName, QStringLiteral("moved")));
    ASSERT_TRUE(QDir().mkpath(path(QVMailingLogFileName)));
    // Any status change writes the log, and that write fails here.
    controller.changeShipmentStatus(QVMailingLogController::DeliveredTag);
    ASSERT_EQ(m_dialogs->alerts.size(), 1);
    EXPECT_EQ(m_dialogs->alerts.first().messageText, QStringLiteral("The mailing log could not be saved."));
}

} // namespace
