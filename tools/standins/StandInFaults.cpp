#include "StandInFaults.h"

#include <QSet>
#include <QUrlQuery>

StandInFaults::Reply StandInFaults::control(const Request &request)
{
    const QUrlQuery query(QString::fromLatin1(request.query()));
    const QString service = query.queryItemValue(QStringLiteral("service"));
    const QString kind = query.queryItemValue(QStringLiteral("fault"));
    static const QSet<QString> services{QStringLiteral("postage"), QStringLiteral("labelserver")};
    static const QSet<QString> kinds{QStringLiteral("drop"), QStringLiteral("empty"), QStringLiteral("short"),
                                     QStringLiteral("500"),  QStringLiteral("delay"), QStringLiteral("none")};
    if (request.method != "POST" || !services.contains(service) || !kinds.contains(kind))
        return Reply::text(400, "POST with service=postage|labelserver and fault=drop|empty|short|500|delay|none");
    Fault fault;
    fault.kind = kind;
    bool ok = true;
    if (query.hasQueryItem(QStringLiteral("ms")))
        fault.milliseconds = query.queryItemValue(QStringLiteral("ms")).toInt(&ok);
    if (ok && query.hasQueryItem(QStringLiteral("count")))
        fault.count = query.queryItemValue(QStringLiteral("count")).toInt(&ok);
    if (!ok || fault.milliseconds < 0 || fault.count < 1)
        return Reply::text(400, "ms and count are whole numbers (count at least 1)");
    std::lock_guard lock(m_mutex);
    if (kind == QLatin1String("none"))
        m_faults.remove(service);
    else
        m_faults.insert(service, fault);
    return Reply::text(200, "{}", "application/json");
}

StandInFaults::Reply StandInFaults::afterAnswer(const QString &service, bool charged, Reply reply)
{
    if (!charged)
        return reply;
    Fault fault;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_faults.find(service);
        if (it == m_faults.end())
            return reply;
        fault = *it;
        if (--it->count <= 0)
            m_faults.erase(it);
    }
    if (fault.kind == QLatin1String("drop")) {
        reply.action = Reply::Action::CloseBeforeReply;
    } else if (fault.kind == QLatin1String("empty")) {
        reply.body.clear();
    } else if (fault.kind == QLatin1String("short")) {
        reply.body.truncate(reply.body.size() / 2);
    } else if (fault.kind == QLatin1String("500")) {
        reply.status = 500;
        reply.body.clear();
    } else if (fault.kind == QLatin1String("delay")) {
        reply.delayMilliseconds = fault.milliseconds;
    }
    return reply;
}
