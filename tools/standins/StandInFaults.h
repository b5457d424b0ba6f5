#pragma once
// Faults after the charge, for tests: the stand-in vendor charges the
// account as asked and then loses its reply, as a server or a network can
// after the money moved. Armed through the fault road (StandInFaultRoad.h,
// fault=lost-drop, lost-empty, lost-short, lost-500, lost-late; none
// disarms) for the postage server (purchases, indicia, stamps), the label
// server (its labels) or the partner label service (its postage purchases
// and labels):
//   drop   the connection closed without a byte,
//   empty  HTTP 200 with an empty body,
//   short  HTTP 200 with the first half of the reply only,
//   500    HTTP 500 with an empty body,
//   delay  the whole reply after the given milliseconds (70000 from the
//          road unless given), later than the program waits (a test may
//          also kill the program while the reply is held);
// each for the next `count` charges of the service (of one kind of its
// requests, when aimed). A request that charges nothing (a status, a
// refused request, a reprint) is answered as usual and uses up nothing.
#include "LocalHttpServer.h"

#include <QList>
#include <QString>

#include <mutex>

class StandInFaults
{
public:
    using Reply = tolvane::test::ScriptedReply;

    enum class Kind { Drop, Empty, Short, Status500, Delay };

    // Arms the fault for the next `count` charges of the service (of that
    // kind of request when `request` is not empty); it replaces one armed
    // for the same service and kind of request.
    void arm(const QString &service, const QString &request, Kind kind, int milliseconds, int count);
    // Disarms every fault of the service.
    void disarm(const QString &service);
    // The reply as sent: the armed fault of the service when the request
    // charged the account, else the reply itself.
    Reply afterAnswer(const QString &service, const QString &requestKind, bool charged, Reply reply);

private:
    struct Fault {
        QString service;
        QString request;
        Kind kind = Kind::Drop;
        int milliseconds = 70000;
        int count = 1;
    };
    std::mutex m_mutex;
    QList<Fault> m_faults;
};
