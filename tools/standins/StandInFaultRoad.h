#pragma once
// The one road by which a test or a demo user makes the stand-ins fail on
// purpose (only with the control road enabled):
//
//   POST /standins/control/fault?service=S&fault=F[&ms=N|never][&count=K]
//                                [&code=N][&http=N][&operation=O]
//
//   fault=refuse     the next reply of S is a refusal: the postage server's
//                    with return code `code` (else an empty body), the label
//                    server's and the partner's with Status `code` (else HTTP
//                    `http`, default 500, and an empty body), the others'
//                    with HTTP `http` (default 500) and an empty body.
//                    S: postage, receipt, address, numbers, zones, account,
//                    labelserver, partner; or webstore with operation=O
//                    (GetWebStoreList, GetSellerTransactions, CompleteSales,
//                    RevertSales) and http (default 503), answered with a
//                    well-formed empty body.
//   fault=slow       the next `count` (default 1) replies of S come `ms`
//                    milliseconds late (at most 600000); ms=never withholds
//                    them. S: receipt, address, numbers, zones, account,
//                    labelserver, partner, site.
//   fault=lost-drop, lost-empty, lost-short, lost-500, lost-late
//                    the next `count` (default 1) requests of S that charge
//                    the account are charged and their replies lost: the
//                    connection closed without a byte, HTTP 200 with an
//                    empty body, the first half of the reply, HTTP 500, or
//                    the whole reply `ms` late (default 70000, later than
//                    the program waits). S: postage, labelserver.
//   fault=none       disarms the lost replies of S.
//   fault=hold       the next `count` (default 1) replies of S are held
//                    until released (StandInHolds.h); with request=R only
//                    those of one kind of request of S. S: postage, receipt,
//                    account, labelserver, numbers, zones, address, partner,
//                    site.
//
// Kinds of request (request=R): the postage server's status, purchase,
// indicium (a piece's), stamp (a stamp's indicium) and refund; the label
// server's label. A sign-in is no request of its own (it is the postage
// server's status request): request=signin is refused with that reason.
//
// Replies: 200 with "{}", 400 with the reason. The older roads this one
// stands for (fail-next, delay-next, after-charge, webstore/fail-next) are
// still answered, for the tests written with them.
#include <QByteArray>
#include <QString>

#include <variant>

struct StandInFaultOrder {
    // Which of the stand-ins' own controls takes the order.
    enum class Control { FailNext, DelayNext, AfterCharge, WebStoreFailNext, Hold };
    Control control;
    // The request line's target for that control: its path and query.
    QByteArray target;
    // A hold's service, kind of request (empty: any) and count.
    QString service;
    QString request;
    int count = 1;
};

// The kinds of request of a service that a fault can be aimed at (empty
// for a service whose requests are all of one kind).
QStringList standInRequestKinds(const QString &service);

// The order the query of the fault road gives, or why it is no order.
std::variant<StandInFaultOrder, QString> standInFaultOrder(const QByteArray &query);

inline constexpr const char *StandInFaultRoadPath = "/standins/control/fault";
