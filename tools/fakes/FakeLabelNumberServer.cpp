/*
 * Scripts and inspects the label-number fake. The setters put fixed XML replies on the server's
 * paths. The readers find the newest recorded request to a path and parse the XML it carried: from
 * a form body for the three number requests, and from the query field "xmlInput" for the confirm
 * request. Every reader returns nullopt when no request reached the path.
 */
#include "FakeLabelNumberServer.h"

#include <QUrlQuery>

namespace tolvane::test {

namespace {
// Walks the recorded requests from the newest back, so a test that sent the same request twice
// reads the second one.
std::optional<RecordedRequest> lastRequestTo(const LocalHttpServer &http, const QByteArray &path)
{
    const auto requests = http.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->path() == path)
            return *it;
    }
    return std::nullopt;
}
} // namespace

void FakeLabelNumberServer::setPicNumberReply(const QByteArray &elements)
{
    const ScriptedReply reply = ScriptedReply::text(
        200,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LabelNumberResponse>" + elements + "</LabelNumberResponse>",
        "text/xml");
    // One reply document serves all three number paths, so the domestic, Express Mail and
    // international requests can't be given different answers.
    m_http.setReply(kPicNumberPath, reply);
    m_http.setReply(kExpressNumberPath, reply);
    m_http.setReply(kInternationalNumberPath, reply);
}

std::optional<XmlElement> FakeLabelNumberServer::lastFormRequest(const char *path, const QByteArray &formKey) const
{
    const auto request = lastRequestTo(m_http, path);
    // The body must begin with exactly this field, e.g. "picNumberRequestXML=%3C..."; a body with
    // another field first yields nullopt. Only percent escapes are undone here, so a '+' stays as
    // it is.
    const QByteArray key = formKey + '=';
    if (!request || !request->body.startsWith(key))
        return std::nullopt;
    return readXmlElement(QByteArray::fromPercentEncoding(request->body.mid(key.size())));
}

std::optional<XmlElement> FakeLabelNumberServer::lastExpressRequest() const
{
    return lastFormRequest(kExpressNumberPath, "expressMailNumberRequestXml");
}

std::optional<XmlElement> FakeLabelNumberServer::lastInternationalRequest() const
{
    return lastFormRequest(kInternationalNumberPath, "internationalPicNumberRequestXml");
}

void FakeLabelNumberServer::setConfirmReply(const QByteArray &itemElements)
{
    m_http.setReply(kConfirmNumberPath,
                    ScriptedReply::text(200,
                                        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ConfirmResponse><ConfirmItem "
                                        "ID=\"TfM\">" +
                                            itemElements + "</ConfirmItem></ConfirmResponse>",
                                        "text/xml"));
}

std::optional<XmlElement> FakeLabelNumberServer::lastPicNumberRequest() const
{
    return lastFormRequest(kPicNumberPath, "picNumberRequestXML");
}

std::optional<XmlElement> FakeLabelNumberServer::lastConfirmRequest() const
{
    const auto request = lastRequestTo(m_http, kConfirmNumberPath);
    if (!request)
        return std::nullopt;
    // The query is taken as Latin-1, and QUrlQuery undoes its escapes when the value is read fully
    // decoded.
    const QUrlQuery query(QString::fromLatin1(request->query()));
    return readXmlElement(query.queryItemValue(QStringLiteral("xmlInput"), QUrl::FullyDecoded).toUtf8());
}

} // namespace tolvane::test
