#pragma once
// The stand-in of the vendor's web-store service (make run): one
// marketplace with two demo stores and a few open orders, on a loopback
// HTTPS port of its own. It speaks the service's REST documents:
//   GetWebStoreList        the marketplace and its stores;
//   GetSellerTransactions  the open orders of the store named by "WebStoreId";
//   CompleteSales          takes the order off the open orders;
//   RevertSales            accepted (the demo keeps no shipped orders).
// A request that is no XML, whose root element is not in the service's
// namespace ("https://" + its API host + "/webstoreapi/2013/04"; its API host
// is its own loopback address and port, the "webStoreServiceAPIHost" of
// settings()), or whose "AccountNumber" is not the demo account's, is
// answered with a service fault ("Fault.Detail.Error.Message").
//
// With the control road (tests only), the service's own port also answers:
//   POST /standins/control/webstore/orders?store=DEMO-1
//        body: one or more "WebStoreOrder" elements, added to the store's
//        open orders (a fixture of the test's own);
//   POST /standins/control/webstore/fail-next?operation=GetWebStoreList&status=503
//        the next request of that operation is answered with that status
//        and a well-formed XML body (an empty store list), as a proxy or
//        an overloaded service might;
//   POST /standins/control/webstore/redirect-next?operation=GetWebStoreList&location=URL
//        the next request of that operation is answered 302 with that
//        "Location" and a body that reads as an empty store list;
//   GET  /standins/control/webstore/completed
//        the CompleteSales requests taken so far, as JSON
//        [{"store", "order", "tracking"}], in order.
#include "LocalHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>

class StandInWebStore
{
public:
    explicit StandInWebStore(const QByteArray &accountNumber, bool controlRoad = false);

    bool isListening() const { return m_server.isListening(); }
    // The settings that point the application at this service.
    QVariantMap settings() const;
    // A line for the console.
    QString description() const;
    // A request of its control road (/standins/control/webstore/WHAT),
    // wherever it arrived.
    tolvane::test::ScriptedReply controlRoad(const tolvane::test::RecordedRequest &request);

private:
    struct Order {
        QByteArray storeId;
        QByteArray xml; // one "WebStoreOrder" element
        QByteArray orderId;
    };
    tolvane::test::ScriptedReply answer(const QByteArray &operation, const tolvane::test::RecordedRequest &request);
    tolvane::test::ScriptedReply control(const QByteArray &what, const tolvane::test::RecordedRequest &request);
    struct Completion {
        QByteArray storeId;
        QByteArray orderId;
        QByteArray tracking;
    };

    QByteArray m_account;
    QByteArray m_namespace; // of every request's root element
    mutable QMutex m_mutex;
    QList<Order> m_orders;
    QHash<QByteArray, int> m_failNext;            // operation: HTTP status of its next reply
    QHash<QByteArray, QByteArray> m_redirectNext; // operation: where its next reply sends the request
    QList<Completion> m_completed;
    tolvane::test::LocalHttpServer m_server{tolvane::test::LocalHttpServer::Scheme::Https};
};
