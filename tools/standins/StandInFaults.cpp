/*
 * Keeps the lost-reply faults armed through the fault road and rewrites a reply after the vendor
 * answered. arm, disarm and afterAnswer share one list under one mutex. afterAnswer takes the
 * finished reply and whether the request charged.
 */
#include "StandInFaults.h"

#include "StandInFaultRoad.h"

void StandInFaults::arm(const QString &service, const QString &request, Kind kind, int milliseconds, int count)
{
    std::lock_guard lock(m_mutex);
    // An aimed fault and one for any request of the same service are kept side by side.
    m_faults.removeIf([&](const Fault &fault) { return fault.service == service && fault.request == request; });
    m_faults.append(Fault{service, request, kind, milliseconds, count});
}

void StandInFaults::disarm(const QString &service)
{
    std::lock_guard lock(m_mutex);
    m_faults.removeIf([&](const Fault &fault) { return fault.service == service; });
}

StandInFaults::Reply StandInFaults::afterAnswer(const QString &service, const QString &requestKind, bool charged,
                                                Reply reply)
{
    // An uncharged request uses up no count.
    if (!charged)
        return reply;
    Fault fault;
    {
        std::lock_guard lock(m_mutex);
        const auto it = standInFaultMet(m_faults, service, requestKind);
        if (it == m_faults.end())
            return reply;
        // Copied so the fault survives its erase and the switch runs outside the lock.
        fault = *it;
        // With count 2 the first charge leaves 1 and the second erases the fault.
        if (--it->count <= 0)
            m_faults.erase(it);
    }
    switch (fault.kind) {
    case Kind::Drop:
        reply.action = Reply::Action::CloseBeforeReply;
        break;
    case Kind::Empty:
        reply.body.clear();
        break;
    case Kind::Short:
        // Integer halving: a 7-byte body keeps 3 bytes.
        reply.body.truncate(reply.body.size() / 2);
        break;
    case Kind::Status500:
        reply.status = 500;
        reply.body.clear();
        break;
    case Kind::Delay:
        reply.delayMilliseconds = fault.milliseconds;
        break;
    }
    return reply;
}
