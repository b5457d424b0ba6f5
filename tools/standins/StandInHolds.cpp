/*
 * Keeps two lists of armed holds, one for replies (apply) and one for requests (beforeAnswer), and
 * the held replies themselves, all under one mutex. apply marks a reply the vendor already built
 * as held. beforeAnswer instead defers the answer itself until release. Both use standInFaultMet,
 * so an aimed hold wins over one for any request. releaseControl hands out a service's held
 * replies in the order they came.
 */
#include "StandInHolds.h"

#include "StandInFaultRoad.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using tolvane::test::HeldReply;

// Arming again replaces the count rather than adding: 2 then 5 leaves 5.
void StandInHolds::armIn(QList<Armed> &armed, const QString &service, const QString &request, int count)
{
    for (Armed &one : armed) {
        if (one.service == service && one.request == request) {
            one.count = count;
            return;
        }
    }
    armed.append(Armed{service, request, count});
}

void StandInHolds::arm(const QString &service, const QString &request, int count)
{
    std::lock_guard lock(m_mutex);
    armIn(m_armed, service, request, count);
}

void StandInHolds::armRequests(const QString &service, const QString &request, int count)
{
    std::lock_guard lock(m_mutex);
    armIn(m_armedRequests, service, request, count);
}

StandInHolds::Reply StandInHolds::beforeAnswer(const QString &service, const QString &requestKind,
                                               std::function<Reply()> answer)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = standInFaultMet(m_armedRequests, service, requestKind);
        if (it != m_armedRequests.end()) {
            if (--it->count <= 0)
                m_armedRequests.erase(it);
            Reply reply;
            // The answer moves into the held reply and runs only at release, so nothing is charged
            // before then.
            reply.held = std::make_shared<HeldReply>(std::move(answer));
            m_held.append(Held{service, reply.held});
            return reply;
        }
    }
    // Outside the lock: the answer's own reply may be held (apply()).
    return answer();
}

StandInHolds::Reply StandInHolds::apply(const QString &service, const QString &requestKind, Reply reply)
{
    std::lock_guard lock(m_mutex);
    const auto it = standInFaultMet(m_armed, service, requestKind);
    if (it == m_armed.end())
        return reply;
    if (--it->count <= 0)
        m_armed.erase(it);
    // An empty HeldReply marks the reply, already built, as waiting.
    reply.held = std::make_shared<HeldReply>();
    m_held.append(Held{service, reply.held});
    return reply;
}

StandInHolds::Reply StandInHolds::heldControl(const Request &request)
{
    if (request.method != "GET")
        return Reply::text(400, "GET " + QByteArray(HeldPath));
    std::lock_guard lock(m_mutex);
    // Counts every held reply of every service.
    const QJsonObject answer{{QStringLiteral("held"), qint64(m_held.size())}};
    return Reply::text(200, QJsonDocument(answer).toJson(QJsonDocument::Compact), "application/json");
}

StandInHolds::Reply StandInHolds::releaseControl(const Request &request)
{
    const QUrlQuery query(QString::fromLatin1(request.query()));
    const QString service = query.queryItemValue(QStringLiteral("service"));
    bool ok = true;
    // -1 stands for "all" when count is absent; "count=0" and "count=x" are refused.
    const int count =
        query.hasQueryItem(QStringLiteral("count")) ? query.queryItemValue(QStringLiteral("count")).toInt(&ok) : -1;
    if (request.method != "POST" || service.isEmpty() || !ok || (count != -1 && count < 1))
        return Reply::text(400, "POST " + QByteArray(ReleasePath) + "?service=S[&count=K] (K at least 1)");
    QList<std::shared_ptr<HeldReply>> released;
    {
        std::lock_guard lock(m_mutex);
        // Stops once count replies are taken; the other services' replies stay, in order.
        for (auto it = m_held.begin(); it != m_held.end() && (count < 0 || released.size() < count);) {
            if (it->service == service) {
                released.append(it->reply);
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
    // In the order they came; one whose client hung up sends nothing.
    for (const std::shared_ptr<HeldReply> &reply : released)
        reply->release();
    const QJsonObject answer{{QStringLiteral("released"), qint64(released.size())}};
    return Reply::text(200, QJsonDocument(answer).toJson(QJsonDocument::Compact), "application/json");
}
