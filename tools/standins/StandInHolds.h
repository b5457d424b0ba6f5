#pragma once
// Held replies, for walks that must see what the program shows while it
// waits: the vendor does its work as usual (a purchase or an indicium is
// charged and recorded), and then the reply waits until the walk releases
// it. Armed through the fault road (StandInFaultRoad.h) with fault=hold:
//
//   POST /standins/control/fault?service=S&fault=hold[&request=R][&count=K]
//        the next K (default 1) replies of S are held; with request=R only
//        those of that kind of request (StandInFaultRoad.h).
//   GET  /standins/control/held
//        {"held": N}: the replies held and not yet released.
//   POST /standins/control/release?service=S[&count=K]
//        sends the held replies of S, the first K (default all), in the
//        order they came; {"released": N}.
//
// A held reply whose client hung up counts as held until it is released,
// and its release sends nothing. Stopping the servers drops every held
// reply. Replies: 200 with JSON, 400 with the reason.
#include "LocalHttpServer.h"

#include <QList>
#include <QString>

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
    std::mutex m_mutex;
    QList<Armed> m_armed;
    QList<Held> m_held;
};
