#pragma once
// The stand-in servers of make run on loopback with the program's clients
// pointed at them, for the stand-ins' tests: the servers' settings in fresh
// user defaults, their certificate authority trusted, and the postage client
// signed in to the demo account.
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"

#include "StandInServers.h"
#include "StandInVendor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace tolvane::test {

class StandInFixture : public ::testing::Test
{
protected:
    explicit StandInFixture(bool controlRoad = true) : servers(StandInServers::Options{controlRoad, {}}) {}

    void SetUp() override
    {
        ASSERT_TRUE(servers.isReady()) << servers.errorString().toStdString();
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
        setHttpCAFile(servers.certificateAuthorityFile());
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        const QVariantMap settings = servers.settings();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            defaults.setObject(it.value(), it.key());
        postage = QVRHOCommandCenter::commandCenter();
        postage->setRequestTimeoutMilliseconds(10000);
        postage->setUseridAndPassword(StandInServers::demoAccountNumber(), StandInServers::demoPassPhrase());
    }
    void TearDown() override
    {
        setHttpCAFile(QString());
        UserDefaults::resetStandardUserDefaults();
        QVCommandCenter::resetSharedInstancesForTesting();
    }

    // A request of the stand-ins' control road (pathAndQuery begins
    // "/standins/control/"): its status (-1 without a reply) and body.
    std::pair<int, QByteArray> control(const QByteArray &method, const QString &pathAndQuery)
    {
        HttpRequest request;
        request.url = QUrl(servers.frontBaseUrl() + pathAndQuery);
        request.method = method;
        request.timeoutMilliseconds = 10000;
        const std::optional<HttpResponse> reply = sendHttpRequest(request);
        return reply ? std::make_pair(reply->statusCode, reply->body) : std::make_pair(-1, QByteArray());
    }
    // A POST of the control road; its status.
    int control(const QString &pathAndQuery) { return control("POST", pathAndQuery).first; }

    // The replies the stand-ins hold now (-1 without an answer).
    int heldReplies()
    {
        const auto [status, body] = control("GET", QStringLiteral("/standins/control/held"));
        if (status != 200)
            return -1;
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("held")).toInt(-1);
    }
    // Waits until the stand-ins hold that many replies (a request on its
    // way arrives at the server in its own time).
    bool waitForHeldReplies(int count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (heldReplies() == count)
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    // Whether a reply asked for on another thread is still awaited.
    template <typename T> static bool awaited(const std::future<T> &reply)
    {
        return reply.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout;
    }

    // The demo account as the stand-in vendor keeps it.
    StandInVendor::Account demo() const
    {
        const auto account =
            const_cast<StandInServers &>(servers).vendor().account(StandInServers::demoAccountNumber().toLatin1());
        return account.value_or(StandInVendor::Account{});
    }

    StandInServers servers;
    std::shared_ptr<QVRHOCommandCenter> postage;
};

} // namespace tolvane::test
