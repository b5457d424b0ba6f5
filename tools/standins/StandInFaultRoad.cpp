/*
 * Turns the fault road's query into a checked StandInFaultOrder, or into the reason for a refusal.
 * The fault and service are checked against the table of fault kinds, and a request= against
 * standInRequestKinds. The checks run in a fixed order, and the first that fails gives the reason.
 * Defaults are filled in along the way: lost-late's 70000 ms and the web store's HTTP statuses.
 */
#include "StandInFaultRoad.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

// The services whose requests can charge the account; the lost-* kinds and none are refused for
// any other service.
const QStringList kServicesThatCharge{QStringLiteral("postage"), QStringLiteral("labelserver"),
                                      QStringLiteral("partner")};

// The longest number the fault road chooses.
constexpr qsizetype kLongestChosenNumber = 64;

// Whether the text can be given as a number: printable ASCII without a
// space or the characters that the vendor's replies would have to escape
// (a slash, a dot and the rest of a path are what such a number is for).
bool isChoosableNumber(const QString &number)
{
    // A 65-character number is refused, and so is an empty one.
    if (number.isEmpty() || number.size() > kLongestChosenNumber)
        return false;
    return std::all_of(number.cbegin(), number.cend(), [](QChar c) {
        // Only codes 0x21 to 0x7e pass, so a space, DEL, control characters, anything beyond ASCII
        // and the five listed characters fail; "../a" passes, "a b" does not.
        return c.unicode() > 0x20 && c.unicode() < 0x7f && !QStringLiteral("<>&\"'").contains(c);
    });
}

StandInFaultKind FaultKind(const char *name, const QStringList &services)
{
    return StandInFaultKind{QString::fromLatin1(name), services};
}

} // namespace

const QList<StandInFaultKind> &standInFaultKinds()
{
    // Built once, on the first call; its order is the order of the names in the usage text for an
    // unknown fault.
    static const QList<StandInFaultKind> kinds{
        FaultKind("refuse",
                  {QStringLiteral("postage"), QStringLiteral("receipt"), QStringLiteral("address"),
                   QStringLiteral("numbers"), QStringLiteral("zones"), QStringLiteral("account"),
                   QStringLiteral("labelserver"), QStringLiteral("partner"), QStringLiteral("webstore")}),
        FaultKind("slow",
                  {QStringLiteral("receipt"), QStringLiteral("address"), QStringLiteral("numbers"),
                   QStringLiteral("zones"), QStringLiteral("account"), QStringLiteral("labelserver"),
                   QStringLiteral("partner"), QStringLiteral("site")}),
        FaultKind("lost-drop", kServicesThatCharge),
        FaultKind("lost-empty", kServicesThatCharge),
        FaultKind("lost-short", kServicesThatCharge),
        FaultKind("lost-500", kServicesThatCharge),
        FaultKind("lost-late", kServicesThatCharge),
        FaultKind("none", kServicesThatCharge),
        FaultKind("hold",
                  {QStringLiteral("postage"), QStringLiteral("receipt"), QStringLiteral("account"),
                   QStringLiteral("labelserver"), QStringLiteral("numbers"), QStringLiteral("zones"),
                   QStringLiteral("address"), QStringLiteral("partner"), QStringLiteral("site")}),
        FaultKind("hold-request", {QStringLiteral("postage")}),
        FaultKind("redirect", {QStringLiteral("webstore")}),
        FaultKind("service-fault", {QStringLiteral("webstore")}),
        FaultKind("garble", {QStringLiteral("labelserver")}),
        FaultKind("number", {QStringLiteral("labelserver"), QStringLiteral("partner"), QStringLiteral("numbers")}),
    };
    return kinds;
}

// Only the postage server and the label server tell their requests apart; any other name, an
// unknown one too, gets the empty list.
QStringList standInRequestKinds(const QString &service)
{
    if (service == QLatin1String("postage"))
        return {QStringLiteral("status"), QStringLiteral("purchase"), QStringLiteral("indicium"),
                QStringLiteral("stamp"),  QStringLiteral("refund"),   QStringLiteral("reprint")};
    if (service == QLatin1String("labelserver"))
        return {QStringLiteral("label")};
    return {};
}

std::variant<StandInFaultOrder, QString> standInFaultOrder(const QByteArray &query)
{
    const QUrlQuery fields(QString::fromLatin1(query));
    const auto field = [&fields](const char *name) {
        const QString key = QString::fromLatin1(name);
        // An absent field comes back null and one given empty ("count=") comes back empty, so
        // later checks use isNull for "given": "count=" is given and fails its number check.
        return fields.hasQueryItem(key) ? fields.queryItemValue(key, QUrl::FullyDecoded) : QString();
    };
    StandInFaultOrder order;
    order.fault = field("fault");
    order.service = field("service");
    QStringList names;
    const StandInFaultKind *kind = nullptr;
    // Gathers every name for the usage text while looking; an absent or unknown fault leaves kind
    // null.
    for (const StandInFaultKind &known : standInFaultKinds()) {
        names << known.name;
        if (known.name == order.fault)
            kind = &known;
    }
    if (!kind)
        return QStringLiteral("POST with service=S&fault=%1[&request=R][&ms=N|never][&count=K][&code=N][&http=N]"
                              "[&operation=O][&location=URL][&tracking=NUMBER][&customs=NUMBER]")
            .arg(names.join(u'|'));
    // Checked after the kind so the reason can list that kind's services; an absent service is
    // null and matches none.
    if (!kind->services.contains(order.service))
        return QStringLiteral("fault=%1 takes service=%2.").arg(order.fault, kind->services.join(u'|'));

    order.request = field("request");
    // A request= given empty is not null, so it is checked and fails, since no list holds an empty
    // name.
    if (!order.request.isNull()) {
        const QStringList requests = standInRequestKinds(order.service);
        // Caught first so that signin gets its own reason rather than the list of postage
        // requests.
        if (order.service == QLatin1String("postage") && order.request == QLatin1String("signin"))
            return QStringLiteral("A sign-in is no request of its own: it is the postage server's status request "
                                  "(request=status).");
        if (!requests.contains(order.request))
            return requests.isEmpty()
                ? QStringLiteral("The requests of %1 are not told apart: leave request= out.").arg(order.service)
                : QStringLiteral("request= takes %1 for %2.").arg(requests.join(u'|'), order.service);
    }

    bool ok = true;
    if (!field("count").isNull()) {
        // Parsed for every fault, even one that ignores it; "0" or "-3" is refused.
        order.count = field("count").toInt(&ok);
        if (!ok || order.count < 1)
            return QStringLiteral("count is a whole number, at least 1.");
    }
    if (!field("code").isNull()) {
        // Left unset unless given; a negative such as "-1" fails toUInt.
        order.code = field("code").toUInt(&ok);
        if (!ok)
            return QStringLiteral("code is a whole number.");
    }
    if (!field("http").isNull()) {
        order.httpStatus = field("http").toInt(&ok);
        if (!ok || order.httpStatus < 400 || order.httpStatus > 599)
            return QStringLiteral("http is an HTTP error status (400-599).");
    }
    const QString ms = field("ms");
    // slow needs ms: an absent ms is null and isEmpty refuses it; "never" becomes -1; 600001 is
    // refused.
    if (order.fault == QLatin1String("slow")) {
        if (ms == QLatin1String("never")) {
            order.milliseconds = -1;
        } else {
            order.milliseconds = ms.toInt(&ok);
            if (ms.isEmpty() || !ok || order.milliseconds < 0 || order.milliseconds > 600000)
                return QStringLiteral("fault=slow takes ms=MILLISECONDS (at most 600000) or ms=never.");
        }
    } else if (order.fault == QLatin1String("lost-late")) {
        // lost-late takes 70000 when ms is absent, while "ms=" fails toInt; other faults keep 0.
        order.milliseconds = ms.isNull() ? 70000 : ms.toInt(&ok);
        if (!ok || order.milliseconds < 0)
            return QStringLiteral("ms is a whole number of milliseconds.");
    }
    if (order.fault == QLatin1String("number")) {
        order.tracking = field("tracking");
        order.customs = field("customs");
        if (order.tracking.isEmpty() && order.customs.isEmpty())
            return QStringLiteral("fault=number takes tracking=NUMBER, customs=NUMBER or both.");
        if (!order.customs.isEmpty() && order.service == QLatin1String("numbers"))
            return QStringLiteral("The label-number service gives no customs numbers: leave customs= out.");
        // Each given number is checked on its own; an empty one is not chosen and passes.
        for (const QString &number : {order.tracking, order.customs}) {
            if (!number.isEmpty() && !isChoosableNumber(number))
                return QStringLiteral("A chosen number is 1 to %1 printable ASCII characters, without a space or "
                                      "any of < > & \" '.")
                    .arg(kLongestChosenNumber);
        }
    }
    // Every web-store fault, refuse, redirect or service-fault, must name one of the four
    // operations.
    if (order.service == QLatin1String("webstore")) {
        order.operation = field("operation");
        static const QStringList operations{QStringLiteral("GetWebStoreList"), QStringLiteral("GetSellerTransactions"),
                                            QStringLiteral("CompleteSales"), QStringLiteral("RevertSales")};
        if (!operations.contains(order.operation))
            return QStringLiteral("A web-store refusal names its operation (operation=%1).")
                .arg(operations.join(QStringLiteral(", ")));
        if (order.fault == QLatin1String("redirect")) {
            order.location = field("location");
            const QUrl location(order.location, QUrl::StrictMode);
            // The value goes out as the "Location" header, so a CR or LF, which would end that
            // header line, is refused along with a URL without a scheme.
            if (!location.isValid() || location.scheme().isEmpty() || order.location.contains(u'\r') ||
                order.location.contains(u'\n'))
                return QStringLiteral("fault=redirect takes location=URL.");
            // A redirect is 302 whatever http= said.
            order.httpStatus = 302;
        }
        // The service's own refusal: HTTP 200 and a "Fault" document.
        if (order.fault == QLatin1String("service-fault"))
            order.httpStatus = 200;
        // A web-store refusal without http= gets 503.
        if (order.httpStatus == 0)
            order.httpStatus = 503;
    }
    return order;
}
