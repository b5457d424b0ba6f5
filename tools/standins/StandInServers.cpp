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

// The replies the control road's delay-next holds back, by service.
class ReplyDelays
{
public:
    static constexpr const char *ControlPath = "/standins/control/delay-next";
    static constexpr int Never = -1;

    ScriptedReply control(const RecordedRequest &request)
    {
        QMap<QString, QString> fields;
        for (const QByteArray &pair : request.query().split('&')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals > 0)
                fields.insert(QString::fromLatin1(pair.left(equals)), QString::fromLatin1(pair.mid(equals + 1)));
        }
        const QString service = fields.value(QStringLiteral("service"));
        const QString ms = fields.value(QStringLiteral("ms"));
        bool msOk = false;
        bool countOk = true;
        const int delay = ms == QLatin1String("never") ? Never : ms.toInt(&msOk);
        const int count =
            fields.contains(QStringLiteral("count")) ? fields.value(QStringLiteral("count")).toInt(&countOk) : 1;
        static const QStringList services{QStringLiteral("receipt"), QStringLiteral("address"),
                                          QStringLiteral("numbers"), QStringLiteral("zones"),
                                          QStringLiteral("account"), QStringLiteral("labelserver"),
                                          QStringLiteral("partner"), QStringLiteral("site")};
        if (request.method != "POST" || !services.contains(service) || (delay != Never && (!msOk || delay < 0)) ||
            delay > 600000 || !countOk || count < 1)
            return ScriptedReply::text(400,
                                       "POST with service=" + services.join(QLatin1Char('|')).toLatin1() +
                                           "&ms=MILLISECONDS|never[&count=N]");
        std::lock_guard lock(m_mutex);
        m_pending.insert(service, {delay, count});
        return ScriptedReply::text(200, "{}", "application/json");
    }

    // The reply of the service, held back as asked.
    ScriptedReply apply(const QString &service, ScriptedReply reply)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_pending.find(service);
        if (it == m_pending.end())
            return reply;
        if (it->first == Never)
            reply.action = ScriptedReply::Action::Withhold;
        else
            reply.delayMilliseconds += it->first;
        if (--it->second <= 0)
            m_pending.erase(it);
        return reply;
    }

private:
    std::mutex m_mutex;
    QMap<QString, QPair<int, int>> m_pending; // milliseconds, replies left
};

} // namespace

struct StandInServers::Servers {
    ReplyDelays delays;
    StandInHolds holds;
    StandInVendor vendor;
    StandInFaults faults;
    FakePostageServer postage;
    FakeLabelNumberServer numbers;
    FakeAccountInformationServer account;
    FakeZoneChartServer zones;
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
    return [&vendor, &delays, &holds, service, answer](const RecordedRequest &request) {
        if (std::optional<ScriptedReply> failure = vendor.takeFailure(service))
            return holds.apply(service, QString(), delays.apply(service, *failure));
        return holds.apply(service, QString(), delays.apply(service, (vendor.*answer)(request)));
    };
}

// The kind of the label server's request on a path (StandInFaultRoad.h).
QString labelRequestKind(const RecordedRequest &request)
{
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

    StandInVendor &vendor = m->vendor;
    StandInHolds &holds = m->holds;
    vendor.addAccount(kDemoAccount, kDemoPassPhrase, kDemoBalanceMils);
    m->postage.setAnswerer([&vendor](const FakePostageRequest &request) {
        t_postageRequestKind = StandInVendor::postageRequestKind(request);
        return vendor.postageReply(request);
    });
    FakePostageServer &postage = m->postage;
    m->postage.http().setHandler(FakePostageServer::Path, [&postage, &holds](const RecordedRequest &request) {
        t_postageRequestKind.clear();
        ScriptedReply reply = postage.answer(request);
        return holds.apply(QStringLiteral("postage"), t_postageRequestKind, reply);
    });
    m->postage.http().setHandler(
        StandInVendor::ReceiptPath,
        vendorHandler(vendor, m->delays, holds, QStringLiteral("receipt"), &StandInVendor::receipt));
    m->usps.setAnswerer("TrackV2", [&vendor](const XmlElement &request) { return vendor.track(request); });
    m->zones.http().setHandler(
        StandInVendor::ZoneChartPath,
        vendorHandler(vendor, m->delays, holds, QStringLiteral("zones"), &StandInVendor::zoneChart));

    // The label server and its supplemental service on the front host; the
    // partner label service on a host of its own.
    vendor.addPartnerAccount(kPartnerAccount, kPartnerPassword, kPartnerBalanceMils);
    ReplyDelays &delays = m->delays;
    const QString labels = QStringLiteral("labelserver");
    for (const QByteArray &path : StandInVendor::labelServerPaths())
        m->front.setHandler(path, [&vendor, &delays, &holds, labels](const RecordedRequest &request) {
            return holds.apply(labels, labelRequestKind(request), delays.apply(labels, vendor.labelServer(request)));
        });
    m->front.setHandler(
        StandInVendor::SupplementalPath, [&vendor, &delays, &holds, labels](const RecordedRequest &request) {
            return holds.apply(labels, QString(), delays.apply(labels, vendor.labelSupplemental(request)));
        });
    m->partner.setHandler(StandInVendor::PartnerServicePath,
                          [&vendor, &delays, &holds](const RecordedRequest &request) {
                              const QString partner = QStringLiteral("partner");
                              return holds.apply(partner, QString(), delays.apply(partner, vendor.partner(request)));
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
    for (const auto &[path, service, answer] : answers)
        m->front.setHandler(path, vendorHandler(vendor, delays, holds, service, answer));
    if (options.controlRoad) {
        for (const char *path : {StandInVendor::AccountControlPath, StandInVendor::FailNextControlPath})
            m->front.setHandler(path, [&vendor](const RecordedRequest &request) { return vendor.control(request); });
        m->front.setHandler(ReplyDelays::ControlPath,
                            [&delays](const RecordedRequest &request) { return delays.control(request); });
        m->front.setHandler(StandInHolds::HeldPath,
                            [&holds](const RecordedRequest &request) { return holds.heldControl(request); });
        m->front.setHandler(StandInHolds::ReleasePath,
                            [&holds](const RecordedRequest &request) { return holds.releaseControl(request); });
        // The one fault road: each order goes to the control that keeps it.
        StandInFaults &kept = m->faults;
        m->front.setHandler(
            StandInFaultRoadPath,
            [&vendor, &delays, &kept, &holds, webStore = options.webStoreControl](const RecordedRequest &request) {
                if (request.method != "POST")
                    return ScriptedReply::text(400, "POST " + QByteArray(StandInFaultRoadPath) + "?service=S&fault=F");
                const std::variant<StandInFaultOrder, QString> order = standInFaultOrder(request.query());
                if (const QString *refusal = std::get_if<QString>(&order))
                    return ScriptedReply::text(400, refusal->toUtf8());
                RecordedRequest passed = request;
                passed.target = std::get<StandInFaultOrder>(order).target;
                switch (std::get<StandInFaultOrder>(order).control) {
                case StandInFaultOrder::Control::FailNext:
                    return vendor.control(passed);
                case StandInFaultOrder::Control::DelayNext:
                    return delays.control(passed);
                case StandInFaultOrder::Control::AfterCharge:
                    return kept.control(passed);
                case StandInFaultOrder::Control::Hold: {
                    const StandInFaultOrder &hold = std::get<StandInFaultOrder>(order);
                    holds.arm(hold.service, hold.request, hold.count);
                    return ScriptedReply::text(200, "{}", "application/json");
                }
                case StandInFaultOrder::Control::WebStoreFailNext:
                    break;
                }
                return webStore ? webStore(passed) : ScriptedReply::text(400, "There is no web store here.");
            });
        // Faults after the charge (StandInFaults.h): the vendor answers, and
        // a reply that charged the demo account is then lost as armed.
        StandInFaults &faults = m->faults;
        m->front.setHandler(StandInFaults::ControlPath,
                            [&faults](const RecordedRequest &request) { return faults.control(request); });
        const auto charges = [&vendor] {
            const std::optional<StandInVendor::Account> account = vendor.account(kDemoAccount);
            return account ? std::pair(account->pieceCount, account->controlRegister()) : std::pair(0u, qint64(0));
        };
        m->postage.http().setHandler(
            FakePostageServer::Path, [&postage, &faults, &holds, charges](const RecordedRequest &request) {
                const auto before = charges();
                t_postageRequestKind.clear();
                ScriptedReply reply = postage.answer(request);
                const QString postageService = QStringLiteral("postage");
                return holds.apply(postageService, t_postageRequestKind,
                                   faults.afterAnswer(postageService, charges() != before, reply));
            });
        for (const QByteArray &path : StandInVendor::labelServerPaths())
            m->front.setHandler(
                path, [&vendor, &faults, &delays, &holds, labels, charges](const RecordedRequest &request) {
                    const auto before = charges();
                    ScriptedReply reply = vendor.labelServer(request);
                    return holds.apply(labels, labelRequestKind(request),
                                       delays.apply(labels, faults.afterAnswer(labels, charges() != before, reply)));
                });
    }
}

StandInServers::~StandInServers() = default;

bool StandInServers::isReady() const
{
    return m->postage.isReady() && m->numbers.isListening() && m->account.isListening() && m->zones.isListening() &&
        m->partner.isListening() && m->usps.isListening() && m->front.isListening();
}

QString StandInServers::errorString() const
{
    QStringList problems;
    if (!m->postage.isReady())
        problems << QStringLiteral("postage server: %1").arg(m->postage.errorString());
    if (!m->front.isListening())
        problems << QStringLiteral("label server: %1").arg(m->front.errorString());
    if (!m->numbers.isListening() || !m->account.isListening() || !m->zones.isListening() || !m->usps.isListening() ||
        !m->partner.isListening())
        problems << QStringLiteral("a stand-in could not listen on a loopback port");
    return problems.join(QStringLiteral("; "));
}

QVariantMap StandInServers::settings() const
{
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

QString StandInServers::certificateAuthorityFile() const { return LocalHttpServer::testCertificateAuthorityFile(); }

StandInVendor &StandInServers::vendor() { return m->vendor; }

QString StandInServers::frontBaseUrl() const { return m->front.baseUrl(); }

QString StandInServers::demoAccountNumber() { return QString::fromLatin1(kDemoAccount); }

QString StandInServers::demoPassPhrase() { return QString::fromLatin1(kDemoPassPhrase); }

QString StandInServers::demoPartnerAccount() { return QString::fromLatin1(kPartnerAccount); }

QStringList StandInServers::description() const
{
    return {
        QStringLiteral("postage server          %1").arg(m->postage.baseUrl()),
        QStringLiteral("label server, numbers,  %1 (the label server's, label numbers', account")
            .arg(m->front.baseUrl()),
        QStringLiteral("  account, web site     information's and web site's paths)"),
        QStringLiteral("zone charts             http://%1").arg(m->zones.host()),
        QStringLiteral("partner label service   https://%1").arg(m->partner.hostAndPort()),
        QStringLiteral("USPS Web Tools          http://%1, https://%2").arg(m->usps.host(), m->usps.secureHost()),
        QStringLiteral("Pieces with prices: First-Class Mail (the 2014 tables) and the Priority Mail flat-rate"),
        QStringLiteral("  envelopes and boxes at their retail prices of 7 September 2014; abroad, to the six"),
        QStringLiteral("  countries of the demo's own country rules (CA, MX, GB, DE, JP, AU; not the Postal"),
        QStringLiteral("  Service's), the international pieces whose prices the program holds, such as"),
        QStringLiteral("  Priority Mail International 1 lb to Canada; other pieces have no price."),
        QStringLiteral("  Postage is on; the indicia are the demo's test indicia, not postage."),
    };
}
