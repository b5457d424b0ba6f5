// The automation's postage account over the program's postage-server client,
// against the stand-in postage server: a purchase document buys the exact
// mils, logs the purchase record and answers the server's balance.
#include "AutomationFakes.h"
#include "FakePostageServer.h"

#include "model/XMLConversion.h"
#include "platform/Credentials.h"
#include "services/QVCommandCenter.h"
#include "services/QVRHOCommandCenter.h"

#include <gtest/gtest.h>

using namespace tolvane::test;

// The stand-in postage server with the account "1234567", and the
// program's postage-server client set to it once its replies are queued;
// the client and the credential store are forgotten after each test.
class AutomationAccountTest : public ::testing::Test
{
protected:
    static constexpr int BuyWire = 27;

    void SetUp() override
    {
        ASSERT_TRUE(m_server.isReady()) << m_server.errorString().toStdString();
        m_server.setAccount("1234567", "open sesame");
    }
    void TearDown() override
    {
        QVCommandCenter::resetSharedInstancesForTesting();
        setCredentialStore(nullptr);
    }

    // The program's client, set to the server, over an empty credential
    // store.
    std::shared_ptr<QVRHOCommandCenter> clientOfServer()
    {
        setCredentialStore(std::make_shared<InMemoryCredentialStore>());
        const auto client = QVRHOCommandCenter::commandCenter();
        client->setServer(m_server.baseUrl());
        client->setUseridAndPassword(QStringLiteral("1234567"), QStringLiteral("open sesame"));
        client->setServerModulus(FakePostageServer::modulusHex());
        client->setRequestTimeoutMilliseconds(10000);
        return client;
    }

    // The automation's reply to a purchase document of $25.50, in the
    // world's main window and delegate (the automation is kept to the end).
    std::optional<QString> purchaseOf2550()
    {
        QVPackageEnvironment environment;
        environment.window = [this] { return std::static_pointer_cast<QVMainWindowHost>(m_world.window); };
        environment.delegate = [this] { return std::static_pointer_cast<QVPrintFlowHost>(m_world.delegate); };
        m_automation.emplace(environment, QVAutomationAccount::program());
        return m_automation->processXML(QStringLiteral("<Glimra><Purchase><Amount>25.50</Amount></Purchase></Glimra>"));
    }

    // The "Purchase" dictionary of the reply.
    static QVariantMap purchaseAnswer(const QString &reply)
    {
        return rho_propertyListFromXMLFormat(reply)
            .value(QStringLiteral("Glimra"))
            .toMap()
            .value(QStringLiteral("Purchase"))
            .toMap();
    }

    FakePostageServer m_server;
    AutomationWorld m_world;
    std::optional<QVGlimraAutomation> m_automation;
};

TEST_F(AutomationAccountTest, APurchaseDocumentBuysFromThePostageServerAndLogsTheRecord)
{
    m_server.http().setReply(QVRHOReceiptPath.toLatin1(), ScriptedReply::text(200, "OK"));
    FakePostageReply bought;
    bought.serialNumber = 4711;
    bought.descendingRegister = 1234560;
    m_server.queueReplies(BuyWire, {bought});
    const auto client = clientOfServer();

    const std::optional<QString> reply = purchaseOf2550();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(client->waitForReceipts(10000));

    QList<qint32> mils;
    for (const FakePostageRequest &request : m_server.requests())
        if (request.wireType == BuyWire)
            mils << request.amountMils;
    EXPECT_EQ(mils, QList<qint32>{25500});
    const QVariantMap purchase = purchaseAnswer(*reply);
    EXPECT_EQ(purchase.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_TRUE(purchase.value(QStringLiteral("Balance")).toString().startsWith(QStringLiteral("1234.56")))
        << reply->toStdString();
    ASSERT_EQ(m_world.log->records.size(), 1);
    const QVariantMap record = m_world.log->records.first();
    EXPECT_EQ(record.value(QVUSPSShipmentRHOAccountKey).toLongLong(), 4711);
    EXPECT_EQ(record.value(QVShipmentPriceKey).toString(), QStringLiteral("25.50"));
    EXPECT_TRUE(record.value(QVUSPSShipmentRHODeviceIDKey).toString().endsWith(QStringLiteral("00004711")));
}

// A refusal whose return code has no text (the server's code tables name only
// some) is told whole: the code, and that the server gave no reason.
TEST_F(AutomationAccountTest, ARefusalWithACodeAndNoTextIsToldInWords)
{
    FakePostageReply refused;
    refused.returnCode = 101;
    m_server.queueReplies(BuyWire, {refused});
    clientOfServer();

    const std::optional<QString> reply = purchaseOf2550();
    ASSERT_TRUE(reply.has_value());
    const QVariantMap purchase = purchaseAnswer(*reply);
    EXPECT_EQ(purchase.value(QStringLiteral("Status")).toString(), QStringLiteral("Failure")) << reply->toStdString();
    EXPECT_EQ(purchase.value(QStringLiteral("FailureReason")).toString(),
              QStringLiteral("The postage server refused the purchase with return code 101 and gave no reason. "
                             "Nothing was bought."))
        << reply->toStdString();
    EXPECT_TRUE(m_world.log->records.isEmpty());
}
