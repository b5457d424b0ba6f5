#pragma once
// Which HTTPS hosts may present any certificate: only the hosts of the
// vendor's development domain, so that development servers with their own
// certificates can be used. Every other host, and every public host, gets the
// normal certificate check.
//
// The development domain is empty unless configured (setDevelopmentDomain(),
// or else the environment variable TOLVANE_DEVELOPMENT_DOMAIN); while it is
// empty no host is exempt. A host counts as inside the domain when it equals
// the domain or ends with "." and the domain, without regard to case; a
// domain without an inner dot (a bare top-level name) exempts nothing.
#include <QString>

bool allowsAnyHTTPSCertificateForHost(const QString &host);

void setDevelopmentDomain(const QString &domain);
QString developmentDomain();

// Whether the stand-ins' certificate authority (TOLVANE_TEST_CA_FILE) is
// trusted for the host: only while the program runs against its test
// servers (the postage server's setting names a test server's host: an IPv4
// address of 192.168.0.0/16 or of the loopback network, "localhost", "::1",
// or a name in the ".local" domain; each matched as a whole address or
// name, so "192.168.example.com" is none), and only for the hosts of the
// test servers: the loopback addresses, the postage server's host and the
// web-store service's test host, each the whole name. Every other host, and
// every host outside that mode, is checked against the system's authorities
// alone.
bool trustsTestAuthorityForHost(const QString &host);

// Makes the platform's HTTP client consult allowsAnyHTTPSCertificateForHost
// and trustsTestAuthorityForHost (every client does so when it is made).
void installCertificateRule();
