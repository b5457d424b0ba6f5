/*
 * Serves one path whose handler percent-decodes the query and answers either the date line or the
 * page stored for that origin, an unknown origin getting an empty body. The setters take the
 * handler's mutex. The two counts are read from the HTTP server's own record of requests, not from
 * state kept here.
 */
#include "FakeZoneChartServer.h"

namespace tolvane::test {

FakeZoneChartServer::FakeZoneChartServer()
{
    m_http.setHandler("/isapi/zone.dll", [this](const RecordedRequest &request) {
        std::lock_guard lock(m_mutex);
        // A query "10001" gives the origin "10001"; the empty query is the date check.
        const QByteArray origin = QByteArray::fromPercentEncoding(request.query());
        if (origin.isEmpty())
            return ScriptedReply::text(200, "  " + m_date + "\r\n", "text/html");
        return ScriptedReply::text(200, m_charts.value(origin), "text/html");
    });
}

void FakeZoneChartServer::setChartDate(const QByteArray &date)
{
    std::lock_guard lock(m_mutex);
    m_date = date;
}

void FakeZoneChartServer::setChartLines(const QByteArray &origin, const QList<QByteArray> &lines)
{
    QByteArray page;
    for (const QByteArray &line : lines)
        page += line + "<br>";
    page += "</body></html>";
    setRawChart(origin, page);
}

void FakeZoneChartServer::setRawChart(const QByteArray &origin, const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    m_charts.insert(origin, body);
}

int FakeZoneChartServer::dateRequestCount() const
{
    int count = 0;
    // Counted by the raw query being empty, the same test the handler applies after decoding.
    for (const RecordedRequest &request : m_http.requests())
        count += request.query().isEmpty() ? 1 : 0;
    return count;
}

// Every recorded request not counted as a date check counts as a chart request.
int FakeZoneChartServer::chartRequestCount() const { return m_http.requestCount() - dateRequestCount(); }

} // namespace tolvane::test
