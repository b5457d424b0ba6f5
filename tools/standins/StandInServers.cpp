#include "StandInServers.h"

#include "StandInFaultRoad.h"

#include "FakeAccountInformationServer.h"
#include "FakeAddressCorrectionServer.h"
#include "FakeLabelNumberServer.h"
#include "FakePostageServer.h"
#include "FakeUSPSWebToolsServer.h"
#include "FakeZoneChartServer.h"
#include "LabelServerRequests.h"
#include "LocalHttpServer.h"
#include "StandInFaults.h"
#include "StandInHolds.h"
#include "StandInVendor.h"

#include "platform/HttpClient.h"

#include <QMap>
#include <QStringList>

#include <mutex>

using namespace tolvane::test;

namespace {

// The demo account: it exists in the stand-in postage server only.
const QByteArray kDemoAccount = "7000001";
const QByteArray kDemoPassPhrase = "demo pass phrase";
constexpr qint64 kDemoBalanceMils = 100000; // $100.00
// The demo's account at the partner label service (the partner's own).
const QByteArray kPartnerAccount = "B7000001";
const QByteArray kPartnerPassword = "demo partner password";
constexpr qint64 kPartnerBalanceMils = 50000; // $50.00

} // namespace

namespace {

// The replies the fault road makes slow (fault=slow), by service and kind
// of request.
class ReplyDelays
{
public:
    // A delay of this many milliseconds means the reply is withheld rather than sent late.
    static constexpr int Never = -1;

    // The next `count` replies of the service (of that kind of request when
    // not empty) come `milliseconds` late, or never.
    void arm(const QString &service, const QString &request, int milliseconds, int count)
    {
        std::lock_guard lock(m_mutex);
        // Arming again for the same service and request replaces the earlier entry instead of
        // stacking. For example, 2000 ms for one reply and then 500 ms for three replies leaves
        // only the 500 ms entry with a count of three.
        m_pending.removeIf([&](const Delay &delay) { return delay.service == service && delay.request == request; });
        m_pending.append(Delay{service, request, milliseconds, count});
    }

    // The reply of the service, held back as asked.
    ScriptedReply apply(const QString &service, const QString &requestKind, ScriptedReply reply)
    {
        std::lock_guard lock(m_mutex);
        // The entry to use is the pending delay that standInFaultMet matches to this service and
        // request kind; with no match the reply passes unchanged.
        const auto it = standInFaultMet(m_pending, service, requestKind);
        if (it == m_pending.end())
            return reply;
        // Never turns the reply into a withheld one; any other value adds to a delay the reply
        // already carries.
        if (it->milliseconds == Never)
            reply.action = ScriptedReply::Action::Withhold;
        else
            reply.delayMilliseconds += it->milliseconds;
        // Each matched reply uses up one count. An entry armed with count 3 is erased on its third
        // reply. One armed with 0 or less is erased on its first, because decrementing 0 gives -1.
        if (--it->count <= 0)
            m_pending.erase(it);
        return reply;
    }

private:
    struct Delay {
        QString service;
        QString request;
        int milliseconds = 0;
        int count = 1;
    };
    // arm runs from the fault road's handler and apply runs from every server's handlers, possibly
    // on different threads, so both lock this mutex.
    std::mutex m_mutex;
    QList<Delay> m_pending;
};

} // namespace

// The servers are declared after the vendor, delays, holds and faults that their handlers
// reference. Because C++ destroys members in reverse order, the servers are destroyed first.
struct StandInServers::Servers {
    // This flag is only reported back, through settings() and description().
    bool partnerLabelService = false;
    ReplyDelays delays;
    StandInHolds holds;
    StandInVendor vendor;
    StandInFaults faults;
    FakePostageServer postage;
    FakeLabelNumberServer numbers;
    FakeAccountInformationServer account;
    FakeZoneChartServer zones;
    // The partner label service has an HTTPS host of its own, separate from the front host.
    LocalHttpServer partner{LocalHttpServer::Scheme::Https};
    FakeUSPSWebToolsServer usps;
    // The one host of the label server, the label numbers, the account
    // information and the web site.
    LocalHttpServer front{LocalHttpServer::Scheme::Https};
};

namespace {

// A handler that answers a failure the control road asked for first.
std::function<ScriptedReply(const RecordedRequest &)>
vendorHandler(StandInVendor &vendor, ReplyDelays &delays, StandInHolds &holds, const QString &service,
              ScriptedReply (StandInVendor::*answer)(const RecordedRequest &))
{
    // A refusal armed for this service by the control road replaces the vendor's answer. Either
    // way the reply goes through the delays and then the holds with an empty request kind. The
    // closure keeps references, so the vendor, delays and holds must outlive the handler.
    return [&vendor, &delays, &holds, service, answer](const RecordedRequest &request) {
        if (std::optional<ScriptedReply> failure = vendor.takeFailure(service))
            return holds.apply(service, QString(), delays.apply(service, QString(), *failure));
        return holds.apply(service, QString(), delays.apply(service, QString(), (vendor.*answer)(request)));
    };
}

// The kind of the label server's request on a path (StandInFaultRoad.h).
QString labelRequestKind(const RecordedRequest &request)
{
    // Only a path whose listed operation is Label gets the kind "label". Every other listed path,
    // and any unlisted path, gets the empty kind.
    for (const LabelFormPath &entry : labelFormPaths())
        if (entry.path == request.path())
            return entry.operation == LabelOperation::Label ? QStringLiteral("label") : QString();
    return QString();
}

// The kind of the postage request the server's thread answers now: the
// postage server reads the sealed request and hands it to the vendor on
// its own thread, which notes its kind here for the hold that follows.
thread_local QString t_postageRequestKind;

} // namespace

StandInServers::StandInServers(Options options) : m(std::make_unique<Servers>())
{
    // The stand-ins' own requests to each other trust their authority.
    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());

    // settings() and description() read this flag.
    m->partnerLabelService = options.partnerLabelService;
    StandInVendor &vendor = m->vendor;
    StandInHolds &holds = m->holds;
    vendor.addAccount(kDemoAccount, kDemoPassPhrase, kDemoBalanceMils);
    // The answerer records the request's kind in the thread-local before answering. The handler
    // below then passes that kind to the holds.
    m->postage.setAnswerer([&vendor](const FakePostageRequest &request) {
        t_postageRequestKind = StandInVendor::postageRequestKind(request);
        return vendor.postageReply(request);
    });
    FakePostageServer &postage = m->postage;
    m->postage.http().setHandler(FakePostageServer::Path, [&postage, &holds](const RecordedRequest &request) {
        // The kind is cleared first so that a request that never reaches the answerer is held
        // under the empty kind, not under the previous request's kind from this thread.
        t_postageRequestKind.clear();
        ScriptedReply reply = postage.answer(request);
        return holds.apply(QStringLiteral("postage"), t_postageRequestKind, reply);
    });
    // Receipts are served on the postage server's own host under the service name "receipt".
    m->postage.http().setHandler(
        StandInVendor::ReceiptPath,
        vendorHandler(vendor, m->delays, holds, QStringLiteral("receipt"), &StandInVendor::receipt));
    // Tracking through USPS Web Tools goes to the vendor directly, with no delays or holds.
    m->usps.setAnswerer("TrackV2", [&vendor](const XmlElement &request) { return vendor.track(request); });
    m->zones.http().setHandler(
        StandInVendor::ZoneChartPath,
        vendorHandler(vendor, m->delays, holds, QStringLiteral("zones"), &StandInVendor::zoneChart));

    // The label server and its supplemental service on the front host; the
    // partner label service on a host of its own.
    vendor.addPartnerAccount(kPartnerAccount, kPartnerPassword, kPartnerBalanceMils);
    ReplyDelays &delays = m->delays;
    const QString labels = QStringLiteral("labelserver");
    // The same handler is set on every label-server path. The request kind decides whether a delay
    // or hold armed for "label" requests applies.
    for (const QByteArray &path : StandInVendor::labelServerPaths())
        m->front.setHandler(path, [&vendor, &delays, &holds, labels](const RecordedRequest &request) {
            const QString kind = labelRequestKind(request);
            return holds.apply(labels, kind, delays.apply(labels, kind, vendor.labelServer(request)));
        });
    m->front.setHandler(
        StandInVendor::SupplementalPath, [&vendor, &delays, &holds, labels](const RecordedRequest &request) {
            return holds.apply(labels, QString(), delays.apply(labels, QString(), vendor.labelSupplemental(request)));
        });
    // A reply of the partner that charged (its account's balance or pieces
    // moved) may be lost after the charge, as the postage server's.
    StandInFaults &partnerFaults = m->faults;
    // The partner's piece count and balance are compared before and after the vendor answers. A
    // change tells the faults that this reply charged, so it may be lost as armed. A missing
    // partner account counts as (0, 0).
    m->partner.setHandler(
        StandInVendor::PartnerServicePath, [&vendor, &delays, &holds, &partnerFaults](const RecordedRequest &request) {
            const QString partner = QStringLiteral("partner");
            const auto charges = [&vendor] {
                const std::optional<StandInVendor::PartnerAccount> account = vendor.partnerAccount(kPartnerAccount);
                return account ? std::pair(account->pieceCount, account->balanceMils) : std::pair(0u, qint64(0));
            };
            const auto before = charges();
            ScriptedReply reply = vendor.partner(request);
            reply = partnerFaults.afterAnswer(partner, QString(), charges() != before, reply);
            // The order is faults on the vendor's reply, then delays, then holds. A lost-reply
            // fault is therefore decided before any delay or hold is added.
            return holds.apply(partner, QString(), delays.apply(partner, QString(), reply));
        });
    // The vendor's own answers on the front host.
    const QList<std::tuple<QByteArray, QString, ScriptedReply (StandInVendor::*)(const RecordedRequest &)>> answers{
        {kAddressCorrectionPath, QStringLiteral("address"), &StandInVendor::addressCorrection},
        {kAddressCorrectionV1Path, QStringLiteral("address"), &StandInVendor::addressCorrection},
        {kPicNumberPath, QStringLiteral("numbers"), &StandInVendor::labelNumber},
        {kExpressNumberPath, QStringLiteral("numbers"), &StandInVendor::labelNumber},
        {kInternationalNumberPath, QStringLiteral("numbers"), &StandInVendor::labelNumber},
        {kConfirmNumberPath, QStringLiteral("numbers"), &StandInVendor::confirmNumber},
        {kAccountInformationPath, QStringLiteral("account"), &StandInVendor::accountInformation},
        {kCountryRulesPath, QStringLiteral("account"), &StandInVendor::countryRules},
        {kInsuranceAgreementPath, QStringLiteral("account"), &StandInVendor::insuranceAgreement},
        {StandInVendor::AccountPagePath, QStringLiteral("site"), &StandInVendor::accountPage},
        {StandInVendor::GuidePagePath, QStringLiteral("site"), &StandInVendor::guidePage},
    };
    // Several paths share one service name, such as the three label-number paths under "numbers".
    // A refusal or delay armed for that name is looked up by requests on any of them.
    for (const auto &[path, service, answer] : answers)
        m->front.setHandler(path, vendorHandler(vendor, delays, holds, service, answer));
    // Without the control road, none of the handlers below exist, and the postage and label-server
    // paths keep the plain handlers set above.
    if (options.controlRoad) {
        m->front.setHandler(StandInVendor::AccountControlPath,
                            [&vendor](const RecordedRequest &request) { return vendor.control(request); });
        m->front.setHandler(StandInVendor::SaleControlPath,
                            [&vendor](const RecordedRequest &request) { return vendor.sale(request); });
        m->front.setHandler(StandInHolds::HeldPath,
                            [&holds](const RecordedRequest &request) { return holds.heldControl(request); });
        m->front.setHandler(StandInHolds::ReleasePath,
                            [&holds](const RecordedRequest &request) { return holds.releaseControl(request); });
        // The one fault road: each order goes to what keeps that kind of
        // fault.
        StandInFaults &faults = m->faults;
        m->front.setHandler(
            StandInFaultRoadPath,
            [&vendor, &delays, &faults, &holds, webStore = options.webStoreFault](const RecordedRequest &request) {
                // A request that is not a POST gets the usage line with status 400.
                if (request.method != "POST")
                    return ScriptedReply::text(400, "POST " + QByteArray(StandInFaultRoadPath) + "?service=S&fault=F");
                // A malformed order is refused with status 400 and the parser's own text.
                const std::variant<StandInFaultOrder, QString> read = standInFaultOrder(request.query());
                if (const QString *refusal = std::get_if<QString>(&read))
                    return ScriptedReply::text(400, refusal->toUtf8());
                const StandInFaultOrder &order = std::get<StandInFaultOrder>(read);
                // The five lost-reply faults map onto StandInFaults kinds. Every other fault name
                // is dispatched by the chain below.
                static const QMap<QString, StandInFaults::Kind> lost{
                    {QStringLiteral("lost-drop"), StandInFaults::Kind::Drop},
                    {QStringLiteral("lost-empty"), StandInFaults::Kind::Empty},
                    {QStringLiteral("lost-short"), StandInFaults::Kind::Short},
                    {QStringLiteral("lost-500"), StandInFaults::Kind::Status500},
                    {QStringLiteral("lost-late"), StandInFaults::Kind::Delay}};
                // For the web store, the operation, status and location go to the caller's
                // callback whatever the fault name is. With no callback the order is refused.
                if (order.service == QLatin1String("webstore")) {
                    if (!webStore)
                        return ScriptedReply::text(400, "There is no web store here.");
                    webStore(order.operation.toUtf8(), order.httpStatus, order.location.toUtf8());
                } else if (order.fault == QLatin1String("refuse")) {
                    vendor.armFailure(order.service, order.request, order.code, order.httpStatus);
                } else if (order.fault == QLatin1String("slow")) {
                    delays.arm(order.service, order.request, order.milliseconds, order.count);
                } else if (lost.contains(order.fault)) {
                    faults.arm(order.service, order.request, lost.value(order.fault), order.milliseconds, order.count);
                } else if (order.fault == QLatin1String("none")) {
                    faults.disarm(order.service);
                } else if (order.fault == QLatin1String("garble")) {
                    vendor.armGarbledLabel();
                } else if (order.fault == QLatin1String("number")) {
                    vendor.chooseNextNumbers(order.service, order.tracking.toLatin1(), order.customs.toLatin1());
                } else if (order.fault == QLatin1String("hold")) {
                    holds.arm(order.service, order.request, order.count);
                } else if (order.fault == QLatin1String("hold-request")) {
                    holds.armRequests(order.service, order.request, order.count);
                } else {
                    // A fault name that passed the parser but has no branch here gets status 500.
                    return ScriptedReply::text(500, "a kind of fault without its keeper");
                }
                // Every accepted order is answered with an empty JSON object.
                return ScriptedReply::text(200, "{}", "application/json");
            });
        // Faults after the charge (StandInFaults.h): the vendor answers, and
        // a reply that charged the demo account is then lost as armed.
        const auto charges = [&vendor] {
            // A charge shows as a change in the demo account's piece count or control register. A
            // missing account counts as (0, 0), so no change is seen.
            const std::optional<StandInVendor::Account> account = vendor.account(kDemoAccount);
            return account ? std::pair(account->pieceCount, account->controlRegister()) : std::pair(0u, qint64(0));
        };
        // A request held on its way (fault=hold-request) is acted on at its
        // release, on the server's thread as any other.
        m->postage.http().setHandler(
            FakePostageServer::Path, [&postage, &faults, &holds, charges](const RecordedRequest &request) {
                // This handler is set after the plain postage handler above for the same path.
                const QString postageService = QStringLiteral("postage");
                // The kind is taken from the sealed body before answering, because the hold on the
                // request needs it before the vendor has seen the request.
                const QString kind = StandInVendor::postageRequestKind(FakePostageServer::peek(request.body));
                // The request is captured by value, since the closure may run later at its
                // release, after the handler's own argument is gone.
                return holds.beforeAnswer(postageService, kind, [&postage, &faults, &holds, charges, request] {
                    // The name is declared again because the closure does not capture
                    // postageService.
                    const QString service = QStringLiteral("postage");
                    const auto before = charges();
                    // The kind is cleared for the same reason as in the plain postage handler.
                    t_postageRequestKind.clear();
                    ScriptedReply reply = postage.answer(request);
                    return holds.apply(service, t_postageRequestKind,
                                       faults.afterAnswer(service, t_postageRequestKind, charges() != before, reply));
                });
            });
        // The label-server paths are set again, now comparing the demo account before and after
        // answering, so that the faults learn whether a label request charged.
        for (const QByteArray &path : StandInVendor::labelServerPaths())
            m->front.setHandler(
                path, [&vendor, &faults, &delays, &holds, labels, charges](const RecordedRequest &request) {
                    const auto before = charges();
                    ScriptedReply reply = vendor.labelServer(request);
                    const QString kind = labelRequestKind(request);
                    return holds.apply(
                        labels, kind,
                        delays.apply(labels, kind, faults.afterAnswer(labels, kind, charges() != before, reply)));
                });
    }
}

// The destructor is defined here, where Servers is a complete type, as std::unique_ptr needs.
StandInServers::~StandInServers() = default;

bool StandInServers::isReady() const
{
    // The postage server is judged by isReady; each of the others only by whether it listens.
    return m->postage.isReady() && m->numbers.isListening() && m->account.isListening() && m->zones.isListening() &&
        m->partner.isListening() && m->usps.isListening() && m->front.isListening();
}

QString StandInServers::errorString() const
{
    QStringList problems;
    // The message is empty when every server is ready.
    if (!m->postage.isReady())
        problems << QStringLiteral("postage server: %1").arg(m->postage.errorString());
    if (!m->front.isListening())
        problems << QStringLiteral("label server: %1").arg(m->front.errorString());
    // These five servers share one message, which does not say which of them failed.
    if (!m->numbers.isListening() || !m->account.isListening() || !m->zones.isListening() || !m->usps.isListening() ||
        !m->partner.isListening())
        problems << QStringLiteral("a stand-in could not listen on a loopback port");
    return problems.join(QStringLiteral("; "));
}

QVariantMap StandInServers::settings() const
{
    // Every host comes from the live servers, so the ports the settings name are the ones bound in
    // this run.
    return {
        {QStringLiteral("tolvaneServer"), m->postage.baseUrl()},
        {QStringLiteral("tolvaneServerModulus"), FakePostageServer::modulusHex()},
        {QStringLiteral("tolvaneUser"), QString::fromLatin1(kDemoAccount)},
        {QStringLiteral("labelServiceServer"), m->front.hostAndPort()},
        {QStringLiteral("tolvaneWebSite"), m->front.hostAndPort()},
        {QStringLiteral("zoneChartServer"), m->zones.host()},
        {QStringLiteral("BRKServer"), m->partner.hostAndPort()},
        {QStringLiteral("BRKServiceNamespace"), QString::fromLatin1(StandInVendor::PartnerNamespace)},
        {QStringLiteral("BRKAccountID"), QString::fromLatin1(kPartnerAccount)},
        {QStringLiteral("BRKPassword"), QString::fromLatin1(kPartnerPassword)},
        // Off unless asked for (make run PARTNER=1), as in a fresh install.
        {QStringLiteral("briskoOneEnabled"), m->partnerLabelService},
        // The address-correction host, whose reachability the launch checks.
        {QStringLiteral("glzServerAddress"), m->front.hostAndPort()},
        {QStringLiteral("uspsWebToolsServer"), m->usps.host()},
        {QStringLiteral("uspsWebToolsSecureServer"), m->usps.secureHost()},
        // Postage on, priced in the rate year whose retail prices the
        // program knows, mailed from the demo account's licence ZIP.
        {QStringLiteral("usePostage"), true},
        {QStringLiteral("useSep14Rates"), true},
        {QStringLiteral("mailedFromZIP5"), QString::fromLatin1(StandInVendor::LicenseZIP5)},
    };
}

// The file is the same one that the constructor hands to setHttpCAFile.
QString StandInServers::certificateAuthorityFile() const { return LocalHttpServer::testCertificateAuthorityFile(); }

StandInVendor &StandInServers::vendor() { return m->vendor; }

QString StandInServers::frontBaseUrl() const { return m->front.baseUrl(); }

QString StandInServers::demoAccountNumber() { return QString::fromLatin1(kDemoAccount); }

QString StandInServers::demoPassPhrase() { return QString::fromLatin1(kDemoPassPhrase); }

QString StandInServers::demoPartnerAccount() { return QString::fromLatin1(kPartnerAccount); }

QStringList StandInServers::description() const
{
    // The partner line also says whether the settings turn that service on and, when off, how to
    // turn it on.
    return {
        QStringLiteral("postage server          %1").arg(m->postage.baseUrl()),
        QStringLiteral("label server, numbers,  %1 (the label server's, label numbers', account")
            .arg(m->front.baseUrl()),
        QStringLiteral("  account, web site     information's and web site's paths)"),
        QStringLiteral("zone charts             http://%1").arg(m->zones.host()),
        QStringLiteral("partner label service   https://%1 (%2)")
            .arg(m->partner.hostAndPort(),
                 m->partnerLabelService ? QStringLiteral("on in the demo's settings")
                                        : QStringLiteral("off in the demo's settings; make run PARTNER=1 "
                                                         "turns it on")),
        QStringLiteral("USPS Web Tools          http://%1, https://%2").arg(m->usps.host(), m->usps.secureHost()),
        QStringLiteral("Pieces with prices: First-Class Mail (the 2014 tables) and the Priority Mail flat-rate"),
        QStringLiteral("  envelopes and boxes at their retail prices of 7 September 2014; abroad, to the six"),
        QStringLiteral("  countries of the demo's own country rules (CA, MX, GB, DE, JP, AU; not the Postal"),
        QStringLiteral("  Service's), the international pieces whose prices the program holds, such as"),
        QStringLiteral("  Priority Mail International 1 lb to Canada; other pieces have no price."),
        QStringLiteral("  Postage is on; the indicia are the demo's test indicia, not postage."),
    };
}
