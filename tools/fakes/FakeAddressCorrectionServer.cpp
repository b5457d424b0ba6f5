/*
 * Fakes an address-correction service on two paths that share one handler, recording each request
 * and answering with XML. Each request's query is split into decoded fields, which are appended
 * with the raw request to a list under m_mutex. The reply is a scripted body if one is set, and
 * otherwise one built from the request's address lines. setResponseElements and setRawReply script
 * the body, while answerFromRequest goes back to building it. received and lastReceived copy the
 * recorded list under the same lock.
 */
#include "FakeAddressCorrectionServer.h"

#include <QRegularExpression>

namespace tolvane::test {

namespace {

// Plus signs become spaces before percent-decoding, so 'A+B%2BC' gives 'A B+C'.
QString decoded(QByteArray text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' '))); }

QMap<QString, QString> queryFields(const QByteArray &query)
{
    QMap<QString, QString> fields;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        // A pair without '=' becomes a key with an empty value; a repeated key keeps its last
        // value, since QMap::insert replaces.
        const qsizetype equals = pair.indexOf('=');
        fields.insert(decoded(equals < 0 ? pair : pair.left(equals)),
                      equals < 0 ? QString() : decoded(pair.mid(equals + 1)));
    }
    return fields;
}

// Only & and < are escaped, which covers element text.
QByteArray escaped(const QString &text) { return text.toUtf8().replace('&', "&amp;").replace('<', "&lt;"); }

// The reply the service gives for the lines sent.
QByteArray replyFromRequest(const QMap<QString, QString> &fields)
{
    QStringList lines;
    // Only ADDRESS0 to ADDRESS3 are read, and empty ones are skipped, so the street is the
    // second-to-last non-empty line.
    for (int i = 0; i < 4; ++i) {
        const QString line = fields.value(QStringLiteral("ADDRESS%1").arg(i));
        if (!line.isEmpty())
            lines << line.toUpper();
    }
    // The greedy first group takes everything before the final state and ZIP: 'ANYTOWN NY
    // 12345-6789' gives city ANYTOWN, state NY, ZIP5 12345 and ZIP4 6789. Without the -dddd part,
    // ZIP4 is empty.
    static const QRegularExpression lastLine(QStringLiteral("^(.*) ([A-Z]{2}) (\\d{5})(?:-(\\d{4}))?$"));
    const auto match = lastLine.match(lines.isEmpty() ? QString() : lines.last());
    // No lines, or an unmatched last line, gives ReturnCode 11 and no other elements.
    if (!match.hasMatch())
        return "<Addrelle_Response><ReturnCode>11</ReturnCode></Addrelle_Response>";
    // With a single line, AddrLine1 is empty.
    const QString street = lines.size() >= 2 ? lines[lines.size() - 2] : QString();
    // AddrLineLast is rebuilt from the parts without ZIP4; state and ZIP captures are letters and
    // digits, so they are not escaped.
    return "<Addrelle_Response><ReturnCode>31</ReturnCode><AddrLine1>" + escaped(street) + "</AddrLine1><City>" +
        escaped(match.captured(1)) + "</City><State>" + match.captured(2).toUtf8() + "</State><ZIP5>" +
        match.captured(3).toUtf8() + "</ZIP5><ZIP4>" + match.captured(4).toUtf8() + "</ZIP4><AddrLineLast>" +
        escaped(match.captured(1) + QLatin1Char(' ') + match.captured(2) + QLatin1Char(' ') + match.captured(3)) +
        "</AddrLineLast></Addrelle_Response>";
}

} // namespace

FakeAddressCorrectionServer::FakeAddressCorrectionServer()
{
    const auto handler = [this](const RecordedRequest &request) { return answer(request); };
    m_http.setHandler(kAddressCorrectionPath, handler);
    m_http.setHandler(kAddressCorrectionV1Path, handler);
}

void FakeAddressCorrectionServer::setResponseElements(const QByteArray &elements)
{
    // Stored as a raw reply, so it replaces any earlier scripted body.
    setRawReply("<?xml version=\"1.0\"?>\r\n<Addrelle_Response>" + elements + "</Addrelle_Response>");
}

void FakeAddressCorrectionServer::setRawReply(const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    m_reply = body;
}

void FakeAddressCorrectionServer::answerFromRequest()
{
    std::lock_guard lock(m_mutex);
    // With no scripted body, answer builds the reply from each request.
    m_reply.reset();
}

QList<AddressCorrectionRequest> FakeAddressCorrectionServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::optional<AddressCorrectionRequest> FakeAddressCorrectionServer::lastReceived() const
{
    std::lock_guard lock(m_mutex);
    if (m_received.isEmpty())
        return std::nullopt;
    return m_received.last();
}

ScriptedReply FakeAddressCorrectionServer::answer(const RecordedRequest &request)
{
    // The fields are parsed before the lock is taken, so only the append and the choice of reply
    // are serialized.
    const QMap<QString, QString> fields = queryFields(request.query());
    std::lock_guard lock(m_mutex);
    m_received.append({fields, request});
    return ScriptedReply::text(200, m_reply ? *m_reply : replyFromRequest(fields), "text/xml");
}

} // namespace tolvane::test
