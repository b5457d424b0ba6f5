#pragma once
// Held replies, for walks that must see what the program shows while it
// waits: the vendor does its work as usual (a purchase or an indicium is
// charged and recorded), and then the reply waits until the walk releases
// it. Armed through the fault road (StandInFaultRoad.h) with fault=hold:
//
//   POST /standins/control/fault?service=S&fault=hold[&request=R][&count=K]
//        the next K (default 1) replies of S are held; with request=R only
//        those of that kind of request (StandInFaultRoad.h).
//   POST /standins/control/fault?service=S&fault=hold-request[&request=R][&count=K]
//        the next K (default 1) requests of S are held on their way, before
//        the vendor acts on them (nothing is charged or recorded until the
//        release, as over a slow link); released, the vendor acts and
//        answers as ever. They count as held replies below.
//   GET  /standins/control/held
//        {"held": N}: the replies held and not yet released.
//   POST /standins/control/release?service=S[&count=K]
//        sends the held replies of S, the first K (default all), in the
//        order they came; {"released": N}.
//
// A held reply whose client hung up counts as held until it is released,
// and its release sends nothing (a request held on its way is then never
// acted on). Stopping the servers drops every held
// reply. Replies: 200 with JSON, 400 with the reason.
#include "LocalHttpServer.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class StandInHolds
{
public:
    using Reply = tolvane::test::ScriptedReply;
    using Request = tolvane::test::RecordedRequest;

    static constexpr const char *HeldPath = "/standins/control/held";
    static constexpr const char *ReleasePath = "/standins/control/release";

    // Arms a hold of the next `count` replies of the service (of one kind
    // of its requests when `request` is not empty). Arming the same
    // service and kind again replaces the count.
    void arm(const QString &service, const QString &request, int count);
    // The reply as sent: held when an armed hold takes it.
    Reply apply(const QString &service, const QString &requestKind, Reply reply);
    // Arms a hold of the next `count` requests of the service (of one kind
    // when `request` is not empty) before they are acted on; arming the
    // same service and kind again replaces the count.
    void armRequests(const QString &service, const QString &request, int count);
    // The reply to a request of the service: `answer` (which acts on it)
    // called now, or, when an armed request hold takes it, a held reply
    // that calls it at its release.
    Reply beforeAnswer(const QString &service, const QString &requestKind, std::function<Reply()> answer);

    // The control road's answers of the two paths above.
    Reply heldControl(const Request &request);
    Reply releaseControl(const Request &request);

private:
    struct Armed {
        QString service;
        QString request;
        int count = 1;
    };
    struct Held {
        QString service;
        std::shared_ptr<tolvane::test::HeldReply> reply;
    };
    static void armIn(QList<Armed> &armed, const QString &service, const QString &request, int count);

    std::mutex m_mutex;
    QList<Armed> m_armed;
    QList<Armed> m_armedRequests;
    QList<Held> m_held;
};
