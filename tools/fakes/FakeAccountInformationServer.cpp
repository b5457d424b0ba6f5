/*
 * Serves scripted XML replies on three paths of a local HTTPS server and lets tests inspect the
 * requests it recorded. The account path sends a raw body if one is set, and otherwise wraps the
 * scripted elements in an AccountInformationResponse. The country-rules path builds its reply from
 * the listings and the server version, and the insurance path always answers OK. The setters and
 * the two scripted handlers take m_mutex, so a test can change replies while the server is
 * answering. Inspection reads the request list kept by the HTTP server.
 */
#include "FakeAccountInformationServer.h"

#include <QUrlQuery>

namespace tolvane::test {

namespace {
// Escapes only &, < and > for element text; quotes stay as they are.
QByteArray escaped(const QByteArray &text)
{
    QByteArray out = text;
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return out;
}

// The query bytes are read as Latin-1, leaving percent-encoded UTF-8 for queryItemValue's full
// decoding.
QUrlQuery queryOf(const RecordedRequest &request) { return QUrlQuery(QString::fromLatin1(request.query())); }
} // namespace

FakeAccountInformationServer::FakeAccountInformationServer()
{
    m_http.setHandler(kAccountInformationPath, [this](const RecordedRequest &) {
        std::lock_guard lock(m_mutex);
        // Once a raw reply is set, it wins over the elements until setAccountElements clears it.
        if (m_rawAccountReply)
            return ScriptedReply::text(200, *m_rawAccountReply, "text/xml");
        return ScriptedReply::text(200,
                                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<AccountInformationResponse>" +
                                       m_accountElements + "</AccountInformationResponse>",
                                   "text/xml");
    });
    m_http.setHandler(kCountryRulesPath, [this](const RecordedRequest &) {
        std::lock_guard lock(m_mutex);
        // The listings are escaped because the rules text is sent as element content; the server
        // version is inserted as it is.
        return ScriptedReply::text(
            200,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CountryRulesResponse><CountryListings>" +
                escaped(m_listings) + "</CountryListings><ServerVersion>" + m_serverVersion +
                "</ServerVersion></CountryRulesResponse>",
            "text/xml");
    });
    m_http.setHandler(kInsuranceAgreementPath, [](const RecordedRequest &) {
        return ScriptedReply::text(200, "<Result>OK</Result>", "text/xml");
    });
}

void FakeAccountInformationServer::setAccountElements(const QByteArray &elements)
{
    std::lock_guard lock(m_mutex);
    m_accountElements = elements;
    // Resetting the raw body lets the new elements take effect.
    m_rawAccountReply.reset();
}

void FakeAccountInformationServer::setRawAccountReply(const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    m_rawAccountReply = body;
}

void FakeAccountInformationServer::setCountryRules(const QByteArray &listings, const QByteArray &serverVersion)
{
    std::lock_guard lock(m_mutex);
    m_listings = listings;
    m_serverVersion = serverVersion;
}

QString FakeAccountInformationServer::lastQueryValue(const QByteArray &path, const QString &name) const
{
    const auto requests = m_http.requests();
    // Walks backwards so the first match is the latest; an empty string means no request to that
    // path or no such parameter.
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path() == path)
            return queryOf(*it).queryItemValue(name, QUrl::FullyDecoded);
    }
    return QString();
}

std::optional<XmlElement> FakeAccountInformationServer::lastDocument(const QByteArray &path) const
{
    const QString text = lastQueryValue(path, QStringLiteral("inputString"));
    // An empty or missing inputString gives nullopt instead of a parse of empty text.
    if (text.isEmpty())
        return std::nullopt;
    return readXmlElement(text.toUtf8());
}

int FakeAccountInformationServer::requestCount(const QByteArray &path) const
{
    int count = 0;
    // Counts every recorded request whose path matches exactly, repeats included.
    for (const RecordedRequest &request : m_http.requests())
        count += request.path() == path ? 1 : 0;
    return count;
}

} // namespace tolvane::test
