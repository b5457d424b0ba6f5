// The postage-server client's operations against the fake postage server:
// status and balance, postage purchase, pass-phrase change and reset, the
// indicium data of a shipment (104 bytes), reprints, refunds, each with the
// server's success and refusal codes in the last-error fields; the account
// number and the credential kept only for an accepted pass phrase; the
// receipt reports (decision, element order, their own thread, failures kept
// apart from the client's last-error fields, said and counted, all joined
// when the program finishes them); the web links.
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "services/QVServicesDefaultsKeys.h"

#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "platform/Credentials.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ConsoleCapture.h"
#include "FakePostageServer.h"
#include "RecordingDialogs.h"
#include "ThroughChargeGate.h"

#include <QXmlStreamReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tolvane::test::ConsoleCapture;
using tolvane::test::FakePostageReply;
using tolvane::test::FakePostageServer;
using tolvane::test::RecordedRequest;
using tolvane::test::ScriptedReply;
using tolvane::test::throughChargeGate;

namespace {

// Wire types under which the fake server queues replies and records requests. Each operation in
// the tests sends one of them.
constexpr int StatusWire = 28, BuyWire = 27, IndiciumWire = 48, ChangeWire = 26, RefundWire = 51, ReprintWire = 29,
              ResetWire = 97;

class QVRHOClientOperationsTest : public ::testing::Test
{
protected:
    // Order matters: the save-password default is cleared so nothing reaches the credential store
    // unless a test turns it on. Then the in-memory store is installed and the fake account is
    // set. Only then is the client built and pointed at the fake with the same account and pass
    // phrase.
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.errorString().toStdString();
        UserDefaults::standardUserDefaults().removeObjectForKey(QVRHOSavePasswordDefaultsKey);
        setCredentialStore(store);
        server.setAccount("1234567", "open sesame");
        // Receipts are plain HTTP requests to this path. A 200 reply makes them delivered unless a
        // test replaces it.
        server.http().setReply(QVRHOReceiptPath.toLatin1(), ScriptedReply::text(200, "OK"));
        client = std::make_unique<Client>();
        client->setServer(server.baseUrl());
        client->setUseridAndPassword(QStringLiteral("1234567"), QStringLiteral("open sesame"));
        client->setServerModulus(FakePostageServer::modulusHex());
        // Bounds every request at 10 s, so a held or lost reply cannot hang a test. Later tests
        // rely on this to bound joins.
        client->setRequestTimeoutMilliseconds(10000);
    }
    void TearDown() override
    {
        // Waits for any receipt threads the test started, so none outlives the client or lands in
        // the next test's recorded requests. A false answer fails the test.
        if (client) {
            EXPECT_TRUE(client->waitForReceipts(10000));
        }
        // The vendor header provider, the credential store and the defaults are process-wide. They
        // are reset here so they do not carry into the next test.
        QVRHOCommandCenter::setVendorHeaderProvider(nullptr);
        setCredentialStore(nullptr);
        UserDefaults::standardUserDefaults().removeObjectForKey(QVRHOSavePasswordDefaultsKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(QVRHOWebSiteDefaultsKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(QVKivoStampsVersionDefaultsKey);
    }

    class Client : public QVRHOCommandCenter
    {};

    // Keeps only the recorded HTTP requests to the receipt path, in the order they arrived.
    QList<RecordedRequest> receipts()
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : server.http().requests())
            if (request.path() == QVRHOReceiptPath.toLatin1())
                out.append(request);
        return out;
    }

    FakePostageServer server;
    std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
    std::unique_ptr<Client> client;
};

// Setting the serial number, piece count and descending register makes this a reply that names the
// account. Its register 12345 shows as the balance "$12.345", that is, the register divided by
// 1000 with three decimals.
FakePostageReply reply(quint32 code = 1)
{
    FakePostageReply r;
    r.returnCode = code;
    r.serialNumber = 1234567;
    r.pieceCount = 77;
    r.descendingRegister = 12345;
    return r;
}

// The weight of 35 ounces is sent as 350 tenth ounces. The price 7.15 becomes 7150 mils. The
// tracking number makes the piece reportable, and the mailed-from ZIP 10001 ends up in the last
// four bytes of the indicium data.
QVShipment domesticShipment()
{
    QVShipment shipment;
    QVAddress from;
    from.setName(QStringLiteral("Lena Berg"));
    from.setStreet(QStringLiteral("5 Elm St"));
    from.setCity(QStringLiteral("Boston"));
    from.setState(QStringLiteral("MA"));
    from.setZIP5(QStringLiteral("02134"));
    QVAddress to;
    to.setName(QStringLiteral("Ada Lovelace"));
    to.setStreet(QStringLiteral("1 Main St"));
    to.setCity(QStringLiteral("San Francisco"));
    to.setState(QStringLiteral("CA"));
    to.setZIP5(QStringLiteral("94107"));
    shipment.setObject(from.plist(), QVShipmentFromAddressKey);
    shipment.setObject(to.plist(), QVShipmentToAddressKey);
    shipment.setObject(QVUSPSPriorityMail, QVUSPSShipmentRateClassKey);
    shipment.setObject(QVUSPSRegularSize, QVUSPSShipmentSizeKey);
    // 2 pounds 3 ounces.
    shipment.setObject(QStringLiteral("35"), QVShipmentWeightNumberKey);
    shipment.setObject(QStringLiteral("oz"), QVShipmentWeightUnitKey);
    shipment.setObject(QVariant::fromValue(Decimal::fromString(QStringLiteral("7.15"))), QVShipmentPriceKey);
    shipment.setObject(QDateTime(QDate::currentDate(), QTime(9, 30)), QVShipmentShipDateKey);
    shipment.setObject(QStringLiteral("420941079400111899223344556677"), QVUSPSShipmentPICKey);
    shipment.setObject(QStringLiteral("10001"), QVUSPSShipmentMailedFromZIP5Key);
    return shipment;
}

// The element names of the receipt document in the query's "XML" value.
QStringList receiptElements(const RecordedRequest &request, QString *root = nullptr)
{
    // The receipt travels as the query "XML=<percent-encoded document>". mid(4) drops the four
    // characters of "XML=" before decoding.
    const QByteArray query = request.query();
    EXPECT_TRUE(query.startsWith("XML=")) << query.constData();
    const QString xml = QUrl::fromPercentEncoding(query.mid(4));
    QStringList names;
    QXmlStreamReader reader(xml);
    // depth counts the open elements: depth 1 is the root, returned through root when asked, and
    // depth 2 are its children, collected in document order. For example, <R><A><B/></A></R> gives
    // root "R" and the list ["A"]; B, at depth 3, is ignored.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (++depth == 1 && root)
                *root = reader.name().toString();
            if (depth == 2)
                names << reader.name().toString();
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // No parse error means the whole document was read, not just a prefix.
    EXPECT_FALSE(reader.hasError());
    return names;
}

} // namespace

TEST_F(QVRHOClientOperationsTest, EachOperationAnswersTheReplyAndRefusalsReachTheLastErrorFields)
{
    // Only the createIndicium case uses this request. The lambda captures it by reference, so it
    // must outlive the loop below.
    const auto request = QVRHOIndiciumRequest::initWithValueDictionary({
        {QStringLiteral("Domestic"), true},
        {QStringLiteral("ToZip5"), QStringLiteral("94107")},
        {QStringLiteral("Postage"), QStringLiteral("1.65")},
        {QStringLiteral("WeightInTenthOunces"), QStringLiteral("35")},
        {QStringLiteral("MailedFromZip5"), QStringLiteral("10001")},
    });
    struct Case {
        const char *name;
        int wireType;
        std::function<std::shared_ptr<QVRHOResponse>(QVRHOCommandCenter &)> operation;
    } cases[] = {
        {"status", StatusWire, [](QVRHOCommandCenter &c) { return c.status(); }},
        {"postageBuy", BuyWire,
         [](QVRHOCommandCenter &c) {
             // throughChargeGate hands out the ChargeKey that charging calls need and returns the
             // call's answer.
             return throughChargeGate([&](const ChargeKey &key) { return c.postageBuy(key, 25000); });
         }},
        {"changePasswordTo", ChangeWire,
         [](QVRHOCommandCenter &c) { return c.changePasswordTo(QStringLiteral("new phrase")); }},
        {"resetPassword", ResetWire, [](QVRHOCommandCenter &c) { return c.resetPassword(); }},
        {"electronicRefund", RefundWire, [](QVRHOCommandCenter &c) { return c.electronicRefund(4242); }},
        {"reprintIndicium", ReprintWire, [](QVRHOCommandCenter &c) { return c.reprintIndicium(4242); }},
        {"createIndicium", IndiciumWire,
         [&request](QVRHOCommandCenter &c) {
             return throughChargeGate([&](const ChargeKey &key) { return c.createIndicium(key, request); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Success.
        server.setAccount("1234567", "open sesame");
        server.queueReplies(c.wireType, {reply(1)});
        // Seeds the last-error fields with a marker, so the check below shows that a success does
        // not touch them.
        client->setLastError(QStringLiteral("x"), QStringLiteral("before"));
        auto answer = c.operation(*client);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->returnCode(), 1u);
        // The reply's register 12345 read as mils gives "$12.345".
        EXPECT_EQ(answer->balanceString(), QStringLiteral("$12.345"));
        EXPECT_EQ(server.requests().last().wireType, c.wireType);
        EXPECT_TRUE(server.requests().last().accepted);
        // A success leaves the last-error fields alone.
        EXPECT_EQ(client->lastErrorCode(), QStringLiteral("x"));

        // The server's refusals: 101, and 507 for a wrong pass phrase (a
        // successful change made the new pass phrase the fake's).
        server.setAccount("1234567", "open sesame");
        server.queueReplies(c.wireType, {reply(101)});
        answer = c.operation(*client);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->returnCode(), 101u);
        EXPECT_EQ(client->lastErrorCode(), QStringLiteral("101"));
        EXPECT_EQ(client->lastErrorDescription(), QString()); // the design gives no text for 101

        // No reply is queued here. The fake's pass phrase no longer matches the client's, so the
        // fake answers 507 on its own.
        server.setAccount("1234567", "another phrase");
        answer = c.operation(*client);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->returnCode(), 507u);
        EXPECT_EQ(client->lastErrorCode(), QStringLiteral("507"));
        EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("The Pass Phrase you entered was not correct."));
    }
}

// Nothing listens at this address, so no reply arrives. The call answers null and the last-error
// code is the transport error's number as text. The charging call fails the same way.
TEST_F(QVRHOClientOperationsTest, NoReplyAnswersNothingWithTheTransportError)
{
    client->setServer(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_FALSE(client->status());
    EXPECT_EQ(client->lastErrorCode(), QString::number(HttpErrorCannotConnectToHost));
    EXPECT_FALSE(throughChargeGate([&](const ChargeKey &key) { return client->postageBuy(key, 1000); }));
}

// A bare purchase reply carries no account data, so the client follows it with a status request.
// It takes the balance (137345 becomes "$137.345") and the serial number from the status. The
// transaction ID and amount stay the purchase's.
TEST_F(QVRHOClientOperationsTest, APurchaseReplyWithoutAccountDataTakesItsBalanceFromTheStatus)
{
    FakePostageReply bare;
    bare.transactionID = 4711;
    bare.transactionAmountMils = 25000;
    FakePostageReply account = reply(1);
    account.descendingRegister = 137345;
    server.queueReplies(BuyWire, {bare});
    server.queueReplies(StatusWire, {account});
    const auto bought = throughChargeGate([&](const ChargeKey &key) { return client->postageBuy(key, 25000); });
    ASSERT_TRUE(bought);
    EXPECT_EQ(bought->returnCode(), 1u);
    EXPECT_EQ(bought->balanceString(), QStringLiteral("$137.345"));
    EXPECT_EQ(bought->serialNumber(), 1234567u);
    EXPECT_EQ(bought->transactionID(), 4711u);
    EXPECT_EQ(bought->transactionAmountMils(), 25000u);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().wireType, StatusWire);

    // A reply that names the account is its own answer; a failed status
    // leaves the purchase's reply.
    server.queueReplies(BuyWire, {reply(1)});
    // reply(1) names the account, so no status follows and the request count only goes from 2 to
    // 3.
    EXPECT_EQ(throughChargeGate([&](const ChargeKey &key) { return client->postageBuy(key, 1000); })->balanceString(),
              QStringLiteral("$12.345"));
    EXPECT_EQ(server.requests().size(), 3);
    // A bare purchase followed by a refused status still answers the purchase with code 1 and ID
    // 4711. The count goes from 3 to 5, one purchase and one status.
    server.queueReplies(BuyWire, {bare});
    server.queueReplies(StatusWire, {reply(101)});
    const auto unconfirmed = throughChargeGate([&](const ChargeKey &key) { return client->postageBuy(key, 1000); });
    ASSERT_TRUE(unconfirmed);
    EXPECT_EQ(unconfirmed->returnCode(), 1u);
    EXPECT_EQ(unconfirmed->transactionID(), 4711u);
    EXPECT_EQ(server.requests().size(), 5);
}

// Each change of the last valid status posts a notification. A success posts the response, and a
// refusal posts null because it clears the last valid status.
TEST_F(QVRHOClientOperationsTest, StatusKeepsTheLastValidReplyAndPostsEachChange)
{
    QList<std::shared_ptr<QVRHOResponse>> posted;
    int notices = 0;
    NotificationObserver observer = NotificationCenter::defaultCenter().addObserver(
        QVRHOLastValidStatusResponseDidChange, [&](const Notification &notice) {
            ++notices;
            posted << notice.object.shared<QVRHOResponse>();
        });
    server.queueReplies(StatusWire, {reply(1), reply(101)});
    const auto first = client->status();
    ASSERT_TRUE(first);
    EXPECT_EQ(client->lastValidStatusResponse(), first);
    // A refused status still returns a response, with code 101, and clears the last valid status.
    EXPECT_FALSE(client->status()->returnCode() == 1);
    EXPECT_FALSE(client->lastValidStatusResponse());
    ASSERT_EQ(notices, 2);
    EXPECT_EQ(posted.at(0), first);
    EXPECT_FALSE(posted.at(1));
}

TEST_F(QVRHOClientOperationsTest, AccountNumbersLoseNonDigitsAtTheirEndsOnly)
{
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {{" 1234567 ", "1234567"}, {"#12-34x", "12-34"}, {"abc", ""}, {"\t0042\n", "0042"}};
    for (const auto &c : cases) {
        client->setUserid(QString::fromLatin1(c.typed));
        EXPECT_EQ(client->userid(), QString::fromLatin1(c.kept)) << c.typed;
        EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QVRHOUserDefaultsKey), QString::fromLatin1(c.kept));
    }
    // Setting the server also stores its address in the defaults.
    client->setServer(server.baseUrl());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QVRHOServerDefaultsKey), server.baseUrl());
}

TEST_F(QVRHOClientOperationsTest, ThePassPhraseIsKeptOnlyWhenAskedAndForTheServersProtectionSpace)
{
    // The save-password default was cleared in SetUp, so this pass phrase is not written.
    client->setPassword(QStringLiteral("open sesame"));
    EXPECT_TRUE(store->credentials().isEmpty());

    UserDefaults::standardUserDefaults().setBool(true, QVRHOSavePasswordDefaultsKey);
    client->setPassword(QStringLiteral("open sesame"));
    // The protection space comes from the server URL: host, port and scheme, with an empty realm
    // and the HTML-form method. This is the key the credential is stored under.
    const ProtectionSpace space = client->protectionSpace();
    EXPECT_EQ(space.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(space.port, int(server.http().port()));
    EXPECT_EQ(space.protocol, QStringLiteral("http"));
    EXPECT_TRUE(space.realm.isEmpty());
    EXPECT_EQ(space.authenticationMethod, ProtectionSpaceAuthenticationMethodHTMLForm);
    ASSERT_EQ(store->credentials().size(), 1);
    EXPECT_EQ(store->defaultCredential(space),
              (URLCredential{QStringLiteral("1234567"), QStringLiteral("open sesame")}));

    // An empty pass phrase or account number is never kept.
    client->setPassword(QString());
    client->setUserid(QString());
    // With the account number now empty, "x" is not kept either, so the store still holds the
    // earlier pass phrase.
    client->setPassword(QStringLiteral("x"));
    EXPECT_EQ(store->defaultCredential(space)->password, QStringLiteral("open sesame"));
}

TEST_F(QVRHOClientOperationsTest, TryingNewCredentialsKeepsOnlyAnAcceptedPassPhrase)
{
    UserDefaults::standardUserDefaults().setBool(true, QVRHOSavePasswordDefaultsKey);
    // Starts with no account at all, so the first try shows the rule for a client that had none
    // before.
    client->setUseridAndPassword(QString(), QString());
    const ProtectionSpace space = client->protectionSpace();

    // A wrong pass phrase: refused with 507, never stored; the new account
    // number stays because there was none before.
    EXPECT_FALSE(client->tryNewUseridPassword(QStringLiteral(" 1234567"), QStringLiteral("wrong phrase")));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("507"));
    EXPECT_TRUE(store->credentials().isEmpty());
    EXPECT_EQ(client->userid(), QStringLiteral("1234567"));
    // The refused pass phrase is not kept in the client; it is back to the empty one it had.
    EXPECT_EQ(client->password(), QString());
    EXPECT_FALSE(client->lastValidStatusResponse());

    // The right one: accepted, stored, and the old pass phrase is back.
    server.queueReplies(StatusWire, {reply(1)});
    EXPECT_TRUE(client->tryNewUseridPassword(QStringLiteral("1234567"), QStringLiteral("open sesame")));
    EXPECT_TRUE(client->lastValidStatusResponse());
    // After an accepted try the client's own pass phrase returns to its former empty value; only
    // the store gets the accepted one.
    EXPECT_EQ(client->password(), QString());
    ASSERT_EQ(store->credentials().size(), 1);
    EXPECT_EQ(store->defaultCredential(space),
              (URLCredential{QStringLiteral("1234567"), QStringLiteral("open sesame")}));

    // With an account in use, a failed try of another account puts the old
    // number and pass phrase back and leaves the store alone.
    client->setUseridAndPassword(QStringLiteral("1234567"), QStringLiteral("open sesame"));
    // Another account with a guessed phrase is refused by the fake, since no reply is queued and
    // the account does not match.
    EXPECT_FALSE(client->tryNewUseridPassword(QStringLiteral("7654321"), QStringLiteral("guess")));
    EXPECT_EQ(client->userid(), QStringLiteral("1234567"));
    EXPECT_EQ(client->password(), QStringLiteral("open sesame"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QVRHOUserDefaultsKey), QStringLiteral("1234567"));
    ASSERT_EQ(store->credentials().size(), 1);
    EXPECT_EQ(store->defaultCredential(space)->password, QStringLiteral("open sesame"));
}

TEST_F(QVRHOClientOperationsTest, TheCredentialTheStoreAlreadyHoldsIsNotWrittenAgain)
{
    UserDefaults::standardUserDefaults().setBool(true, QVRHOSavePasswordDefaultsKey);
    const ProtectionSpace space = client->protectionSpace();
    const URLCredential kept{QStringLiteral("1234567"), QStringLiteral("open sesame")};
    store->setDefaultCredential(kept, space);
    // Sets the fake to the given pass phrase and queues a successful status first, so every call
    // of accept is an accepted sign-in with that phrase.
    const auto accept = [&](const char *passPhrase) {
        server.setAccount("1234567", passPhrase);
        server.queueReplies(StatusWire, {reply(1)});
        return client->tryNewUseridPassword(QStringLiteral("1234567"), QString::fromLatin1(passPhrase));
    };

    // A sign-in with the pass phrase read from the store leaves it alone.
    EXPECT_EQ(client->keptCredential(), kept);
    int writes = store->writes();
    ASSERT_TRUE(accept("open sesame"));
    EXPECT_EQ(store->writes(), writes);
    EXPECT_TRUE(client->lastCredentialStoreError().isEmpty());

    // Another pass phrase is written, once; the same one again is not.
    ASSERT_TRUE(accept("new phrase"));
    EXPECT_EQ(store->writes(), ++writes);
    ASSERT_TRUE(accept("new phrase"));
    EXPECT_EQ(store->writes(), writes);
    EXPECT_EQ(store->defaultCredential(space)->password, QStringLiteral("new phrase"));

    // After a refused write the store's content is not known: the next
    // credential kept is written, even the one it held before.
    store->setWriteRefusal(QStringLiteral("locked"));
    client->setPassword(QStringLiteral("other phrase"));
    EXPECT_FALSE(client->lastCredentialStoreError().isEmpty());
    store->setWriteRefusal(QString());
    writes = store->writes();
    // "new phrase" is what the store held before, yet it is written again (writes + 1). The
    // successful write also clears the recorded store error.
    ASSERT_TRUE(accept("new phrase"));
    EXPECT_EQ(store->writes(), writes + 1);
    EXPECT_TRUE(client->lastCredentialStoreError().isEmpty());

    // Another store, or another server, knows nothing yet: written there.
    const auto other = std::make_shared<InMemoryCredentialStore>();
    // The other store is empty, so the accepted credential is written there.
    setCredentialStore(other);
    ASSERT_TRUE(accept("new phrase"));
    EXPECT_EQ(other->defaultCredential(space)->password, QStringLiteral("new phrase"));
    // A different port gives a different protection space, so the other store gains a second entry
    // instead of replacing the first.
    client->setServer(QStringLiteral("http://127.0.0.1:1"));
    client->setPassword(QStringLiteral("new phrase"));
    EXPECT_EQ(other->credentials().size(), 2);
    // Puts the fixture's store back for the rest of the test and for TearDown.
    setCredentialStore(store);
}

TEST_F(QVRHOClientOperationsTest, IndiciumDataOfAShipmentIsTheIndiciumWithWeightAndMailedFromZIP)
{
    QVShipment shipment = domesticShipment();
    FakePostageReply indicium = reply(1);
    indicium.pieceCount = 901;
    // 98 bytes of filler with the first byte changed, so comparing left(98) would catch a shifted
    // copy.
    indicium.indicium = QByteArray(98, '\x5a');
    indicium.indicium[0] = '\x01';
    server.queueReplies(IndiciumWire, {indicium});
    const auto data = client->indiciumDataWithShipment(shipment);
    ASSERT_TRUE(data);
    // 104 bytes: the 98-byte indicium, one byte of ounces within the pound, one byte of pounds,
    // then the mailed-from ZIP as a 4-byte little-endian integer. 35 ounces split as 2 × 16 + 3.
    ASSERT_EQ(data->size(), 104);
    EXPECT_EQ(data->left(98), indicium.indicium);
    EXPECT_EQ(quint8(data->at(98)), 3); // 3 ounces within the pound
    EXPECT_EQ(quint8(data->at(99)), 2); // 2 pounds
    EXPECT_EQ(qFromLittleEndian<qint32>(data->constData() + 100), 10001);

    // A status request goes first, then the indicium. Its weight is 35 × 10 = 350 tenth ounces and
    // its amount 7.15 × 1000 = 7150 mils.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).wireType, StatusWire);
    EXPECT_EQ(requests.at(1).wireType, IndiciumWire);
    EXPECT_EQ(requests.at(1).weightTenthOunce, 350);
    EXPECT_EQ(requests.at(1).indiciumAmountMils, 7150u);
    // The answer is written back into the shipment: the account, piece count 901, the balance, and
    // a device ID that ends with the account number padded to eight digits.
    EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentRHOAccountKey).toLongLong(), 1234567);
    EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentRHOPieceCountKey).toLongLong(), 901);
    EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentRHOBalanceKey).toString(), QStringLiteral("$12.345"));
    EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentRHODeviceIDKey).toString(), QStringLiteral("QV1M01234567"));

    // The tracking number makes the piece reportable.
    ASSERT_TRUE(client->waitForReceipts(10000));
    const auto sent = receipts();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).method, QByteArray("GET"));
}

TEST_F(QVRHOClientOperationsTest, IndiciumDataIsNothingWhenStatusOrIndiciumIsRefused)
{
    QVShipment shipment = domesticShipment();
    // A refused status stops the call before any indicium is asked for.
    server.queueReplies(StatusWire, {reply(101)});
    EXPECT_FALSE(client->indiciumDataWithShipment(shipment));
    EXPECT_EQ(server.requests().size(), 1); // no indicium asked for

    server.queueReplies(StatusWire, {reply(1)});
    server.queueReplies(IndiciumWire, {reply(101)});
    EXPECT_FALSE(client->indiciumDataWithShipment(shipment));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("101"));
    // A refused indicium leaves the shipment without a piece count and sends no receipt.
    EXPECT_FALSE(shipment.objectForKey(QVUSPSShipmentRHOPieceCountKey).isValid());
    EXPECT_TRUE(client->waitForReceipts(10000));
    EXPECT_TRUE(receipts().isEmpty());
}

TEST_F(QVRHOClientOperationsTest, ReprintAnswersTheIndiciumOnlyWhenTheReplyMatchesTheShipment)
{
    tolvane::test::DialogsScope dialogs;
    QVShipment logged = domesticShipment();
    // The logged piece count 4242 is sent as the reprint request's outer parameter, as checked in
    // the loop.
    logged.setObject(4242, QVUSPSShipmentRHOPieceCountKey);

    FakePostageReply good = reply(1);
    good.pieceCount = 4242;
    // A reply matches when its piece count equals the shipment's, its reference ID equals the
    // destination ZIP5 94107, and its amount equals the price of 7150 mils. Each mismatch case
    // changes exactly one of these.
    good.referenceID = "94107";
    good.transactionAmountMils = 7150;
    // A matching reply's date-time text, read as year, month, day, hour and minute, replaces the
    // shipment's ship date.
    good.returnDateTime = "201412101530";
    good.indicium = QByteArray(98, '\x33');
    struct Case {
        const char *name;
        FakePostageReply reply;
        bool answers;
    } cases[] = {
        {"match", good, true},
        {"other piece",
         [&] {
             auto r = good;
             r.pieceCount = 4243;
             return r;
         }(),
         false},
        {"other ZIP5",
         [&] {
             auto r = good;
             r.referenceID = "10001";
             return r;
         }(),
         false},
        {"other amount",
         [&] {
             auto r = good;
             r.transactionAmountMils = 7151;
             return r;
         }(),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.queueReplies(ReprintWire, {c.reply});
        // A fresh copy per case, so one case's change to the ship date does not carry into the
        // next.
        QVShipment shipment = logged;
        const auto data = client->reprintDataWithShipment(shipment);
        EXPECT_EQ(bool(data), c.answers);
        EXPECT_EQ(server.requests().last().outerParameter, 4242u);
        if (data) {
            EXPECT_EQ(*data, good.indicium);
            EXPECT_EQ(shipment.objectForKey(QVShipmentShipDateKey).toDateTime(),
                      QDateTime(QDate(2014, 12, 10), QTime(15, 30)));
        }
    }
    EXPECT_TRUE(dialogs->alerts.isEmpty()); // a mismatch shows nothing

    // A refusal shows the alert with the server's code.
    server.queueReplies(ReprintWire, {reply(101)});
    // A refusal, unlike a mismatch, shows one alert whose informative text ends with the server's
    // code.
    QVShipment shipment = logged;
    EXPECT_FALSE(client->reprintDataWithShipment(shipment));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.at(0).messageText, QStringLiteral("Could not complete transaction."));
    EXPECT_EQ(dialogs->alerts.at(0).informativeText,
              QStringLiteral("Tolvane was unable to reprint postage.\n\nError 101"));
}

TEST_F(QVRHOClientOperationsTest, ReceiptsGoForReportablePiecesOnlyInTheDocumentsElementOrder)
{
    const QVariantMap base{{QStringLiteral("Domestic"), true},
                           {QStringLiteral("ToZip5"), QStringLiteral("94107")},
                           {QStringLiteral("Postage"), QStringLiteral("1.650")},
                           {QStringLiteral("ShipDate"), QStringLiteral("20141210")},
                           {QStringLiteral("InsuranceType"), QStringLiteral("0")}};
    // Copies the base values and lays the extra ones over them; an extra key replaces the base
    // one.
    auto with = [&base](const QVariantMap &extra) {
        QVariantMap values = base;
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            values.insert(it.key(), it.value());
        return QVRHOIndiciumRequest::initWithValueDictionary(values);
    };
    // Stamp request whose reference ID may be absent. Absent and empty both count as no reference.
    auto stamp = [](const std::optional<QString> &reference) {
        auto request = std::make_shared<QVRHOStampIndiciumRequest>(Decimal::fromString(QStringLiteral("0.49")),
                                                                   QVUSPSFirstClassMail, 1, QVUSPSRegularSize, false);
        request->setReferenceID(reference);
        return request;
    };
    const struct Case {
        const char *name;
        std::shared_ptr<QVRHOIndiciumRequest> request;
        bool sent;
    } cases[] = {
        {"nothing reportable", with({}), false},
        {"tracking number", with({{QStringLiteral("PICNumber"), QStringLiteral("9400111899223344556677")}}), true},
        {"confirm number", with({{QStringLiteral("CONFIRM"), QStringLiteral("00040000745000000001")}}), true},
        {"vendor insurance only", with({{QStringLiteral("InsuranceType"), QVUSPSShipmentTolvaneInsuranceType}}), true},
        {"customs id", with({{QStringLiteral("CustomsID"), QStringLiteral("CP123456789US")}}), true},
        {"postage correction",
         with({{QStringLiteral("PICNumber"), QStringLiteral("9400111899223344556677")},
               {QStringLiteral("TransactionType"), QStringLiteral("Correction")}}),
         false},
        {"stamp without reference", stamp(std::nullopt), false},
        {"stamp with empty reference", stamp(QString()), false},
        {"stamp with reference", stamp(QStringLiteral("JOB-7")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recorded requests so receipts() sees only this case's.
        server.http().clearRequests();
        FakePostageReply indicium = reply(1);
        indicium.pieceCount = 31;
        server.queueReplies(IndiciumWire, {indicium});
        // Stamp requests go through createStampIndicium and need their own type back. The others
        // go through createIndicium.
        const auto answer = c.request->isStampRequest() ? throughChargeGate([&](const ChargeKey &key) {
            return client->createStampIndicium(key, std::static_pointer_cast<QVRHOStampIndiciumRequest>(c.request));
        })
                                                        : throughChargeGate([&](const ChargeKey &key) {
                                                              return client->createIndicium(key, c.request);
                                                          });
        ASSERT_TRUE(answer);
        // Waits for the receipt thread before counting, so a case expecting none is not passed
        // just by arriving early.
        ASSERT_TRUE(client->waitForReceipts(10000));
        const auto sent = receipts();
        ASSERT_EQ(sent.size(), c.sent ? 1 : 0);
        if (!c.sent)
            continue;
        QString root;
        const QStringList names = receiptElements(sent.at(0), &root);
        EXPECT_EQ(root, QStringLiteral("ConfirmReceipt"));
        // mid(4) drops "XML=" before the document is decoded.
        const QString xml = QUrl::fromPercentEncoding(sent.at(0).query().mid(4));
        EXPECT_TRUE(xml.contains(QStringLiteral("<AccntID>1234567</AccntID>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<PieceID>31</PieceID>")));
        if (c.request->isStampRequest()) {
            EXPECT_TRUE(xml.contains(QStringLiteral("<PackageReference1>JOB-7</PackageReference1>")));
        } else {
            // The order of the receipt's elements, skipping those without a
            // value.
            const QStringList order{"PICNumber",
                                    "AccntID",
                                    "PieceID",
                                    "FromName",
                                    "FromFirm",
                                    "FromAddress1",
                                    "FromAddress2",
                                    "FromCity",
                                    "FromState",
                                    "FromZip5",
                                    "FromZip4",
                                    "ToName",
                                    "ToFirm",
                                    "ToAddress1",
                                    "ToAddress2",
                                    "ToCity",
                                    "ToState",
                                    "ToZip5",
                                    "ToZip4",
                                    "ToCountry",
                                    "FromPhone",
                                    "ToPhone",
                                    "WeightInOunces",
                                    "ServiceType",
                                    "OptionalServices",
                                    "ShipDate",
                                    "Postage",
                                    "PackageValue",
                                    "PackageDescription",
                                    "InsuranceType",
                                    "WaiverOfSignature",
                                    "NoHoliday",
                                    "NoWeekend",
                                    "NoSaturday",
                                    "NoSunday",
                                    "CONFIRM",
                                    "SenderEMail",
                                    "RecipientEMail",
                                    "PackageReference1",
                                    "PackageReference2",
                                    "CustomsID"};
            // AccntID and PieceID are always expected, filled from the account and the reply's
            // piece count 31. Every other name is expected only if the request has a value for it,
            // in the fixed order above.
            QStringList expected;
            for (const QString &name : order)
                if (name == QLatin1String("AccntID") || name == QLatin1String("PieceID") ||
                    c.request->values().contains(name))
                    expected << name;
            EXPECT_EQ(names, expected);
        }
    }
}

TEST_F(QVRHOClientOperationsTest, TheReceiptRunsOnAThreadOfItsOwnAndItsFailureStaysApart)
{
    std::atomic<bool> askedOnMainThread{true};
    const std::thread::id mainThread = std::this_thread::get_id();
    // Records whether the provider runs on the calling thread and adds a header, so the recorded
    // receipt shows both where it was made and that the header reached it.
    QVRHOCommandCenter::setVendorHeaderProvider([&] {
        askedOnMainThread = std::this_thread::get_id() == mainThread;
        return QVHeaderDictionary{{QStringLiteral("X-Vendor"), QStringLiteral("QV")}};
    });
    ScriptedReply slow = ScriptedReply::text(200, "OK");
    // The 1500 ms delay makes the 200 ms wait below fail while the receipt is still under way.
    slow.delayMilliseconds = 1500;
    server.http().setReply(QVRHOReceiptPath.toLatin1(), slow);
    const auto request = QVRHOIndiciumRequest::initWithValueDictionary(
        {{QStringLiteral("PICNumber"), QStringLiteral("9400111899223344556677")}});

    // The call comes back before the server has answered.
    EXPECT_TRUE(client->sendReceiptTransactionForRequest(*request, QStringLiteral("5")));
    // False here means the receipt was still running after 200 ms, so the send did not wait for
    // it.
    EXPECT_FALSE(client->waitForReceipts(200));
    ASSERT_TRUE(client->waitForReceipts(10000));
    EXPECT_FALSE(askedOnMainThread);
    ASSERT_EQ(receipts().size(), 1);
    EXPECT_EQ(receipts().at(0).header("X-Vendor"), QByteArray("QV"));
    EXPECT_TRUE(client->lastReceiptErrorCode().isEmpty());

    // A receipt that finds no server leaves the client's last-error fields
    // to the main thread's transactions.
    client->setLastError(QStringLiteral("507"), QStringLiteral("main thread's"));
    client->setServer(QStringLiteral("http://127.0.0.1:1"));
    client->doReceiptTransaction(QStringLiteral("<ConfirmReceipt/>"));
    ASSERT_TRUE(client->waitForReceipts(10000));
    EXPECT_EQ(client->lastReceiptErrorCode(), QString::number(HttpErrorCannotConnectToHost));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("507"));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("main thread's"));

    // No URL can be made of a server address that is no URL.
    client->setServer(QStringLiteral("::not a url::"));
    client->doReceiptTransaction(QStringLiteral("<ConfirmReceipt/>"));
    ASSERT_TRUE(client->waitForReceipts(10000));
    EXPECT_TRUE(client->lastReceiptErrorDescription().startsWith(QStringLiteral("bad receipt URL: ")));
}

// At quit the program finishes the receipts right after the last print: a
// receipt whose server holds its reply is still delivered, whether the wait
// before the joins is long enough for it or none at all (the join waits for
// the request, which its own time-out bounds).
TEST_F(QVRHOClientOperationsTest, FinishingReceiptsDeliversTheOneStillOnItsWay)
{
    // Runs with a 10 s wait and with none. In both cases the held 1 s reply is delivered, because
    // the join itself waits for the request, bounded by the 10 s request time-out.
    const int waits[] = {10000, 0};
    for (const int wait : waits) {
        SCOPED_TRACE(wait);
        server.http().clearRequests();
        ScriptedReply held = ScriptedReply::text(200, "OK");
        held.delayMilliseconds = 1000;
        server.http().setReply(QVRHOReceiptPath.toLatin1(), held);
        QVShipment shipment = domesticShipment();
        server.queueReplies(IndiciumWire, {reply(1)});
        ASSERT_TRUE(client->indiciumDataWithShipment(shipment));
        // The shipment's tracking number made the indicium call start one receipt thread.
        EXPECT_EQ(client->runningReceipts(), 1);

        ConsoleCapture console;
        EXPECT_TRUE(client->finishReceipts(wait));
        EXPECT_EQ(client->runningReceipts(), 0);
        EXPECT_EQ(client->undeliveredReceipts(), 0);
        ASSERT_EQ(receipts().size(), 1);
        EXPECT_TRUE(client->lastReceiptErrorCode().isEmpty());
        // A delivered receipt prints nothing that mentions a receipt.
        EXPECT_TRUE(console.lines().filter(QStringLiteral("receipt"), Qt::CaseInsensitive).isEmpty())
            << console.lines().join('\n').toStdString();
        // Nothing is left to join.
        EXPECT_TRUE(client->finishReceipts(0));
    }
}

// A receipt that cannot be delivered says so on the console, and finishing
// the receipts answers that not all were delivered, also after a later one
// was.
TEST_F(QVRHOClientOperationsTest, AReceiptThatIsNotDeliveredIsSaidAndCounted)
{
    // The code -1000 goes with the server text that cannot be made into a URL.
    const struct {
        const char *name;
        QString server;
        QString code;
        QString line;
    } cases[] = {
        {"unreachable server", QStringLiteral("http://127.0.0.1:1"), QString::number(HttpErrorCannotConnectToHost),
         QStringLiteral("The receipt was not delivered:")},
        {"no URL", QStringLiteral("::not a url::"), QStringLiteral("-1000"), QStringLiteral("bad receipt URL:")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A client of its own, with no account, so its receipts are finished and counted within
        // the loop. It is destroyed at the end of each iteration.
        Client other;
        other.setServer(c.server);
        other.setRequestTimeoutMilliseconds(10000);
        ConsoleCapture console;
        other.doReceiptTransaction(QStringLiteral("<ConfirmReceipt/>"));
        EXPECT_FALSE(other.finishReceipts(10000));
        EXPECT_EQ(other.undeliveredReceipts(), 1);
        EXPECT_EQ(other.runningReceipts(), 0);
        EXPECT_EQ(other.lastReceiptErrorCode(), c.code);
        const QStringList said = console.lines().filter(QStringLiteral("receipt"), Qt::CaseInsensitive);
        ASSERT_EQ(said.size(), 1) << console.lines().join('\n').toStdString();
        EXPECT_TRUE(said.at(0).startsWith(c.line)) << said.at(0).toStdString();

        // The next receipt goes through; the one lost stays counted.
        other.setServer(server.baseUrl());
        other.doReceiptTransaction(QStringLiteral("<ConfirmReceipt/>"));
        // Still false: finishing answers that not all were delivered as long as the earlier loss
        // stays counted.
        EXPECT_FALSE(other.finishReceipts(10000));
        EXPECT_EQ(other.undeliveredReceipts(), 1);
    }
    // Only the two receipts sent after switching to the fake reached it, one per case.
    EXPECT_EQ(receipts().size(), 2);
}

// The vendor records every receipt it takes. Its server keeps connections
// open, and takes the second report and closes the connection without a
// reply (as a server that closes an idle connection just as a request comes
// on it may): each report reaches it once, the second one said as not
// delivered, never sent again on a new connection.
TEST_F(QVRHOClientOperationsTest, AReceiptReachesTheVendorOnceWhenItsConnectionIsClosedWithoutAReply)
{
    // Connections stay open between requests, so a later receipt could reuse one the server is
    // closing.
    server.http().setKeepsConnections(true);
    ScriptedReply closed;
    closed.action = ScriptedReply::Action::CloseBeforeReply;
    // Replies are taken in order: the first receipt is answered, the second is taken and the
    // connection closed without a reply, the third is answered.
    server.http().queueReplies(QVRHOReceiptPath.toLatin1(),
                               {ScriptedReply::text(200, "OK"), closed, ScriptedReply::text(200, "OK")});
    ConsoleCapture console;
    for (int piece = 1; piece <= 3; ++piece) {
        client->doReceiptTransaction(
            QStringLiteral("<ConfirmReceipt><PieceID>%1</PieceID></ConfirmReceipt>").arg(piece));
        // Each receipt's thread has ended (its connections are free for the
        // next) before the next one starts.
        client->finishReceipts(10000);
        // Finishing after each send ends that receipt's thread before the next starts.
        EXPECT_EQ(client->runningReceipts(), 0);
    }
    QStringList pieces;
    for (const RecordedRequest &sent : receipts()) {
        const QString document = QUrl::fromPercentEncoding(sent.query().mid(4));
        // Takes the text between <PieceID> and </PieceID> of each recorded receipt.
        pieces << document.section(QStringLiteral("<PieceID>"), 1).section(QStringLiteral("</PieceID>"), 0, 0);
    }
    // "1 2 3" shows each piece arrived exactly once; the second was not sent again on a new
    // connection.
    EXPECT_EQ(pieces.join(u' ').toStdString(), "1 2 3");
    EXPECT_EQ(client->undeliveredReceipts(), 1);
    EXPECT_EQ(console.lines().filter(QStringLiteral("The receipt was not delivered")).size(), 1)
        << console.lines().join('\n').toStdString();
}

TEST_F(QVRHOClientOperationsTest, WebLinksNeedAValidStatusAndCarryTheEscapedWebPassword)
{
    UserDefaults::standardUserDefaults().setString(QStringLiteral("www.vendor.test"), QVRHOWebSiteDefaultsKey);
    // With no valid status yet, no web link can be made.
    EXPECT_FALSE(client->logURL());
    EXPECT_FALSE(client->storeURL());

    FakePostageReply status = reply(1);
    // The web password holds an ampersand and a space, which show up in the links as %26 and %20.
    status.webPassword = "p&w d";
    server.queueReplies(StatusWire, {status});
    ASSERT_TRUE(client->status());
    const struct {
        const char *name;
        std::optional<QUrl> url;
        const char *expected;
    } cases[] = {
        {"log", client->logURL(),
         "https://www.vendor.test/Account/LogIn/?SerialNumber=1234567&AccountPW=p%26w%20d&AccountTrans=Yes"},
        {"payment", client->changePaymentURL(),
         "https://www.vendor.test/Account/LogIn/?SerialNumber=1234567&AccountPW=p%26w%20d&ChangePayment=Yes"},
        {"account", client->postageAccountURL(),
         "https://www.vendor.test/Account/LogIn/?SerialNumber=1234567&AccountPW=p%26w%20d"},
        {"refund", client->refundRequestURL(),
         "https://www.vendor.test/Account/LogIn/?SerialNumber=1234567&AccountPW=p%26w%20d&RefundRequest=Yes"},
        {"refund piece", client->refundRequestURLForPieceCount(4242),
         "https://www.vendor.test/VLS/RefundStart.cfm?accountnumber=1234567&webpassword=p%26w%20d&pieceid=4242"},
        {"store", client->storeURL(),
         "https://www.vendor.test/Store/?Store=Mac&UserName=1234567&WebPassword=p%26w%20d"},
        {"supplies", client->tessaroSuppliesURL(),
         "https://www.vendor.test/Store/?RedirectPostage=Yes&UserName=1234567&WebPassword=p%26w%20d"},
        {"scan form", client->scanFormCreationURL(),
         "https://www.vendor.test/Account/Login/?SerialNumber=1234567&AccountPW=p%26w%20d&ScanForm"},
        {"web stores", client->webStoreWizardURL(),
         "https://www.vendor.test/Account/Login/?SerialNumber=1234567&AccountPW=p%26w%20d&ManageStores=V2"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.url) << c.name;
        EXPECT_EQ(c.url->toEncoded(), QByteArray(c.expected)) << c.name;
    }

    // The development web hosts get the port 4025.
    client->setDevelopmentWebHosts(QStringLiteral("dev.vendor.test"), QStringLiteral("corp.test"));
    for (const char *host : {"DEV.vendor.test", "web.CORP.test"}) {
        UserDefaults::standardUserDefaults().setString(QString::fromLatin1(host), QVRHOWebSiteDefaultsKey);
        ASSERT_TRUE(client->webStoreWizardURL());
        EXPECT_EQ(client->webStoreWizardURL()->port(), 4025) << host;
        EXPECT_EQ(client->storeURL()->port(), -1) << host;
    }

    UserDefaults::standardUserDefaults().setString(QStringLiteral("www.vendor.test"), QVRHOWebSiteDefaultsKey);
    // accountSetupURL is static and needs no status. Its path changes with the version default.
    EXPECT_EQ(QVRHOCommandCenter::accountSetupURL()->toString(), QStringLiteral("https://www.vendor.test/"));
    UserDefaults::standardUserDefaults().setBool(true, QVKivoStampsVersionDefaultsKey);
    EXPECT_EQ(QVRHOCommandCenter::accountSetupURL()->toString(), QStringLiteral("https://www.vendor.test/kivostamps"));
}
