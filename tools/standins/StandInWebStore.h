#pragma once
// The stand-in of the vendor's web-store service (make run): one
// marketplace with two demo stores and a few open orders, on a loopback
// HTTPS port of its own. It speaks the service's REST documents:
//   GetWebStoreList        the marketplace and its stores;
//   GetSellerTransactions  the open orders of the store named by "WebStoreId";
//   CompleteSales          takes the order off the open orders;
//   RevertSales            accepted (the demo keeps no shipped orders).
// Its store list's reply sets a session cookie for its own host
// ("WebStoreSession", Secure, HttpOnly), which the program's later requests
// carry back.
// A request that is no XML, whose root element is not in the service's
// namespace ("https://" + its API host + "/webstoreapi/2013/04"; its API host
// is its own loopback address and port, the "webStoreServiceAPIHost" of
// settings()), or whose "AccountNumber" is not the demo account's, is
// answered with a service fault ("Fault.Detail.Error.Message").
//
// Its failures on purpose come by the one fault road (StandInFaultRoad.h,
// service=webstore&fault=refuse&operation=O, fault=redirect with its
// location, or fault=service-fault), which calls failNext().
//
// With the control road (tests only), the service's own port also answers:
//   POST /standins/control/webstore/orders?store=DEMO-1
//        body: one or more "WebStoreOrder" elements, added to the store's
//        open orders (a fixture of the test's own);
//   GET  /standins/control/webstore/completed
//        the CompleteSales requests taken so far, as JSON
//        [{"store", "order", "tracking"}], in order;
//   GET  /standins/control/webstore/requests
//        every request of the service taken so far, as JSON
//        [{"operation", "cookie"}] in order, "cookie" the "Cookie" field it
//        carried (null without one).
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
    // The next request of the operation is answered with that HTTP status
    // (400-599) and a well-formed XML body (an empty store list), as a
    // proxy or an overloaded service might.
    // With a location, the reply is that redirect instead (HTTP 302 and its
    // "Location"), whose body also reads as an empty store list: a redirect
    // that is not followed is no list. With status 200, the reply is a
    // service fault ("Fault.Detail.Error.Message"), as the service answers
    // a request it cannot serve.
    void failNext(const QByteArray &operation, int httpStatus, const QByteArray &location = {});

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
    struct Failure {
        int httpStatus = 0;
        QByteArray location; // of a redirect
    };
    QHash<QByteArray, Failure> m_failNext; // operation: its next reply
    QList<Completion> m_completed;
    struct Taken {
        QByteArray operation;
        QByteArray cookie; // null when the request carried none
    };
    QList<Taken> m_requests;
    tolvane::test::LocalHttpServer m_server{tolvane::test::LocalHttpServer::Scheme::Https};
};
