#include "StandInFaultRoad.h"

#include <QMap>
#include <QStringList>
#include <QUrlQuery>

namespace {

using Control = StandInFaultOrder::Control;

const QStringList kRefusable{QStringLiteral("postage"),     QStringLiteral("receipt"), QStringLiteral("address"),
                             QStringLiteral("numbers"),     QStringLiteral("zones"),   QStringLiteral("account"),
                             QStringLiteral("labelserver"), QStringLiteral("partner")};
const QStringList kSlow{QStringLiteral("receipt"), QStringLiteral("address"), QStringLiteral("numbers"),
                        QStringLiteral("zones"),   QStringLiteral("account"), QStringLiteral("labelserver"),
                        QStringLiteral("partner"), QStringLiteral("site")};
const QStringList kCharging{QStringLiteral("postage"), QStringLiteral("labelserver")};
const QStringList kHoldable{QStringLiteral("postage"),     QStringLiteral("receipt"), QStringLiteral("account"),
                            QStringLiteral("labelserver"), QStringLiteral("numbers"), QStringLiteral("zones"),
                            QStringLiteral("address"),     QStringLiteral("partner"), QStringLiteral("site")};
const QMap<QString, QString> kLost{
    {QStringLiteral("lost-drop"), QStringLiteral("drop")},   {QStringLiteral("lost-empty"), QStringLiteral("empty")},
    {QStringLiteral("lost-short"), QStringLiteral("short")}, {QStringLiteral("lost-500"), QStringLiteral("500")},
    {QStringLiteral("lost-late"), QStringLiteral("delay")},  {QStringLiteral("none"), QStringLiteral("none")}};

QByteArray target(const char *path, const QList<std::pair<QString, QString>> &fields)
{
    QUrlQuery query;
    for (const auto &[name, value] : fields)
        if (!value.isNull())
            query.addQueryItem(name, value);
    return QByteArray(path) + '?' + query.toString(QUrl::FullyEncoded).toLatin1();
}

} // namespace

QStringList standInRequestKinds(const QString &service)
{
    if (service == QLatin1String("postage"))
        return {QStringLiteral("status"), QStringLiteral("purchase"), QStringLiteral("indicium"),
                QStringLiteral("stamp"), QStringLiteral("refund")};
    if (service == QLatin1String("labelserver"))
        return {QStringLiteral("label")};
    return {};
}

std::variant<StandInFaultOrder, QString> standInFaultOrder(const QByteArray &query)
{
    const QUrlQuery fields(QString::fromLatin1(query));
    const auto field = [&fields](const char *name) {
        const QString key = QString::fromLatin1(name);
        return fields.hasQueryItem(key) ? fields.queryItemValue(key, QUrl::FullyDecoded) : QString();
    };
    const QString service = field("service");
    const QString fault = field("fault");
    const QString usage = QStringLiteral(
        "POST with service=S&fault=refuse|slow|lost-drop|lost-empty|lost-short|lost-500|lost-late|none|hold"
        "[&request=R][&ms=N|never][&count=K][&code=N][&http=N][&operation=O]");
    if (fault == QLatin1String("hold")) {
        if (!kHoldable.contains(service))
            return QStringLiteral("fault=hold takes service=%1.").arg(kHoldable.join(u'|'));
        const QString request = field("request");
        if (service == QLatin1String("postage") && request == QLatin1String("signin"))
            return QStringLiteral("A sign-in is no request of its own: it is the postage server's status request "
                                  "(request=status).");
        if (!request.isNull() && !standInRequestKinds(service).contains(request))
            return standInRequestKinds(service).isEmpty()
                ? QStringLiteral("The requests of %1 are not told apart: leave request= out.").arg(service)
                : QStringLiteral("request= takes %1 for %2.").arg(standInRequestKinds(service).join(u'|'), service);
        bool ok = true;
        const int count = field("count").isNull() ? 1 : field("count").toInt(&ok);
        if (!ok || count < 1)
            return QStringLiteral("count is a whole number, at least 1.");
        return StandInFaultOrder{Control::Hold, QByteArray(), service, request, count};
    }
    if (fault == QLatin1String("refuse")) {
        if (service == QLatin1String("webstore")) {
            if (field("operation").isEmpty())
                return QStringLiteral("A web-store refusal names its operation (operation=GetWebStoreList, "
                                      "GetSellerTransactions, CompleteSales or RevertSales).");
            const QString status = field("http").isNull() ? QStringLiteral("503") : field("http");
            return StandInFaultOrder{
                Control::WebStoreFailNext,
                target("/standins/control/webstore/fail-next",
                       {{QStringLiteral("operation"), field("operation")}, {QStringLiteral("status"), status}})};
        }
        if (!kRefusable.contains(service))
            return QStringLiteral("fault=refuse takes service=%1 or webstore.").arg(kRefusable.join(u'|'));
        return StandInFaultOrder{Control::FailNext,
                                 target("/standins/control/fail-next",
                                        {{QStringLiteral("service"), service},
                                         {QStringLiteral("code"), field("code")},
                                         {QStringLiteral("http"), field("http")}})};
    }
    if (fault == QLatin1String("slow")) {
        if (!kSlow.contains(service))
            return QStringLiteral("fault=slow takes service=%1.").arg(kSlow.join(u'|'));
        if (field("ms").isEmpty())
            return QStringLiteral("fault=slow takes ms=MILLISECONDS or ms=never.");
        return StandInFaultOrder{Control::DelayNext,
                                 target("/standins/control/delay-next",
                                        {{QStringLiteral("service"), service},
                                         {QStringLiteral("ms"), field("ms")},
                                         {QStringLiteral("count"), field("count")}})};
    }
    if (kLost.contains(fault)) {
        if (!kCharging.contains(service))
            return QStringLiteral("fault=%1 takes service=%2.").arg(fault, kCharging.join(u'|'));
        return StandInFaultOrder{Control::AfterCharge,
                                 target("/standins/control/after-charge",
                                        {{QStringLiteral("service"), service},
                                         {QStringLiteral("fault"), kLost.value(fault)},
                                         {QStringLiteral("ms"), field("ms")},
                                         {QStringLiteral("count"), field("count")}})};
    }
    return usage;
}
