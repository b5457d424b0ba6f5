#pragma once
// The one road by which a test or a demo user makes the stand-ins fail on
// purpose (only with the control road enabled):
//
//   POST /standins/control/fault?service=S&fault=F[&request=R][&ms=N|never]
//                                [&count=K][&code=N][&http=N][&operation=O]
//                                [&location=URL][&tracking=NUMBER][&customs=NUMBER]
//
// The kinds of fault F and the services S each takes are listed once, in
// standInFaultKinds() (StandInFaultRoad.cpp); docs/standins.md lists the
// same kinds (scripts/check-docs.py checks that the two lists agree):
//
//   refuse      the next reply of S is a refusal: the postage server's with
//               return code `code` (else an empty body), the label server's
//               and the partner's with Status `code` (else HTTP `http`,
//               default 500, and an empty body), the others' with HTTP
//               `http` (default 500) and an empty body; for webstore, the
//               next request of operation=O (GetWebStoreList,
//               GetSellerTransactions, CompleteSales, RevertSales) gets
//               HTTP `http` (default 503) and a well-formed empty body.
//   slow        the next `count` (default 1) replies of S come `ms`
//               milliseconds late (at most 600000); ms=never withholds them.
//   lost-drop, lost-empty, lost-short, lost-500, lost-late
//               the next `count` (default 1) requests of S that charge the
//               account are charged and their replies lost: the connection
//               closed without a byte, HTTP 200 with an empty body, the
//               first half of the reply, HTTP 500, or the whole reply `ms`
//               late (default 70000, later than the program waits).
//   none        disarms the lost replies of S.
//   hold        the next `count` (default 1) replies of S are held until
//               released (StandInHolds.h).
//   hold-request
//               postage only: the next `count` (default 1) requests of S
//               are held on their way, before the vendor acts on them,
//               until released as held replies are (StandInHolds.h).
//   redirect    webstore only: the next request of operation=O is answered
//               HTTP 302 with "Location" `location` (a URL) and a body that
//               reads as an empty store list.
//   garble      labelserver only: the next label is charged and answered as
//               ever, but the first of its picture parts holds bytes that
//               are no picture.
//   number      labelserver, partner and numbers: the service's next
//               tracking number of its own is `tracking` (a domestic
//               label's; the label-number service's next label or confirm
//               number), and the label server's or the partner's next
//               international label gets the customs number `customs`
//               (its tracking number too). Each is used up by the piece
//               that takes it. A chosen number is 1 to 64 printable ASCII
//               characters without a space or < > & " ' (a "/" or ".." is
//               what it is for: the program must never take it as a path).
//
// request=R aims any fault at one kind of request of S (standInRequestKinds):
// the postage server's status, purchase, indicium (a piece's), stamp (a
// stamp's indicium), refund and reprint (a piece fetched again); the label
// server's label. A sign-in is no
// request of its own (it is the postage server's status request):
// request=signin is refused with that reason. The other services' requests
// are not told apart, and request= is refused for them.
//
// Replies: 200 with "{}", 400 with the reason.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QList>

#include <algorithm>
#include <optional>
#include <variant>

// One kind of fault and the services that take it.
struct StandInFaultKind {
    QString name;
    QStringList services;
};

// Every kind of fault the road gives, in the order the docs list them.
const QList<StandInFaultKind> &standInFaultKinds();

// The kinds of request of a service that a fault can be aimed at (empty
// for a service whose requests are not told apart).
QStringList standInRequestKinds(const QString &service);

// A fault as the road's query orders it, checked.
struct StandInFaultOrder {
    QString fault;
    QString service;
    // The kind of request aimed at; empty: any request of the service.
    QString request;
    int count = 1;
    // slow: the delay (-1: never); lost-late: the delay.
    int milliseconds = 0;
    // refuse: the return code or Status, or the HTTP status (0: the
    // service's default).
    std::optional<quint32> code;
    int httpStatus = 0;
    // refuse and redirect of the web store: the operation.
    QString operation;
    // redirect: where to.
    QString location;
    // number: the chosen tracking and customs numbers (empty: not chosen).
    QString tracking;
    QString customs;
};

// The order the query of the fault road gives, or why it is no order.
std::variant<StandInFaultOrder, QString> standInFaultOrder(const QByteArray &query);

// Of the faults armed (records with a `service` and a `request`, empty for
// any request of the service), the one a request of that service and kind
// meets: one aimed at its kind first, else one for any of its requests;
// end() when none.
template <typename Armed>
typename QList<Armed>::iterator standInFaultMet(QList<Armed> &armed, const QString &service, const QString &requestKind)
{
    const auto aimed = std::find_if(armed.begin(), armed.end(), [&](const Armed &fault) {
        return fault.service == service && !fault.request.isEmpty() && fault.request == requestKind;
    });
    if (aimed != armed.end())
        return aimed;
    return std::find_if(armed.begin(), armed.end(),
                        [&](const Armed &fault) { return fault.service == service && fault.request.isEmpty(); });
}

inline constexpr const char *StandInFaultRoadPath = "/standins/control/fault";
