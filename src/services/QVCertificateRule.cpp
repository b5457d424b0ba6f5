#include "services/QVCertificateRule.h"

#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QStringList>

#include <array>
#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
std::optional<QString> g_domain;

// The four numbers of a dotted IPv4 address ("192.168.1.20"), each of one
// to three digits and at most 255; nothing for any other text (a host name
// that only begins with such numbers, "192.168.example.com", is none).
std::optional<std::array<int, 4>> ipv4Address(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> numbers{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        numbers[size_t(i)] = part.toInt();
        if (numbers[size_t(i)] > 255)
            return std::nullopt;
    }
    return numbers;
}

// Whether the postage server's host (lower case, without a trailing dot) is
// a test server's: an address of the private network 192.168.0.0/16 or of
// the loopback network, "localhost" or "::1", or a host name of the local
// network's ".local" domain. Each is matched as an address or a whole name,
// never by the text it begins with.
bool isTestAuthorityServerHost(const QString &host)
{
    if (const std::optional<std::array<int, 4>> address = ipv4Address(host))
        return (address->at(0) == 192 && address->at(1) == 168) || address->at(0) == 127;
    if (host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return true;
    const QLatin1String local(".local");
    return host.size() > local.size() && host.endsWith(local) && !host.startsWith(QLatin1Char('.')) &&
        !host.contains(QLatin1String(".."));
}

} // namespace

void setDevelopmentDomain(const QString &domain)
{
    std::lock_guard lock(g_mutex);
    g_domain = domain;
}

QString developmentDomain()
{
    std::lock_guard lock(g_mutex);
    return g_domain ? *g_domain : qEnvironmentVariable("TOLVANE_DEVELOPMENT_DOMAIN");
}

bool allowsAnyHTTPSCertificateForHost(const QString &host)
{
    QString domain = developmentDomain().trimmed().toLower();
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    if (domain.isEmpty() || !domain.contains(QLatin1Char('.')))
        return false;
    QString name = host.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name == domain || name.endsWith(QLatin1Char('.') + domain);
}

bool trustsTestAuthorityForHost(const QString &host)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    QString postage = QVCommandCenter::hostOfServer(defaults.stringForKey(QVRHOServerDefaultsKey)).toLower();
    if (postage.endsWith(QLatin1Char('.')))
        postage.chop(1);
    if (postage.isEmpty() || !isTestAuthorityServerHost(postage))
        return false;
    QString name = host.trimmed().toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    const std::optional<std::array<int, 4>> address = ipv4Address(name);
    if ((address && address->at(0) == 127) || name == QLatin1String("localhost") || name == QLatin1String("::1") ||
        name == postage)
        return true;
    const QString webStore = defaults.stringForKey(QVWebStoreServiceTestServerDefaultsKey);
    return !webStore.trimmed().isEmpty() && name == QVCommandCenter::hostOfServer(webStore).toLower();
}

void installCertificateRule()
{
    setHttpCertificateExemptionRule(&allowsAnyHTTPSCertificateForHost);
    setHttpTestAuthorityRule(&trustsTestAuthorityForHost);
}
