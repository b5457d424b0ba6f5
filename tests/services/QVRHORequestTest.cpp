// The sealed postage-server request: pass-phrase digests, the account field,
// the payload of each transaction kind, the plaintext outer fields, the RSA
// block under the test key and the authentication code (checked with the
// openssl tool), sealing without OpenSSL's legacy provider, sealing while
// other threads set up the cryptography, and sealing failures returned as
// errors.
#include "services/QVRHOCrypto.h"
#include "services/QVRHORequest.h"

#include "FakePostageServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using tolvane::test::FakePostageServer;

namespace {

// SHA-1 of the bytes exactly as given, so each expected digest below is computed from the padded
// ASCII text the digest function is meant to hash.
QByteArray sha1(const QByteArray &ascii) { return QCryptographicHash::hash(ascii, QCryptographicHash::Sha1); }

// Reads a signed 32-bit little-endian integer at a byte offset; every multi-byte field of the
// header, body and payload is checked through it.
qint32 le32(const QByteArray &data, int offset) { return qFromLittleEndian<qint32>(data.constData() + offset); }

// Fixed account, pass phrase and client time, with the fake server's modulus so
// FakePostageServer::privateDecrypt can open the RSA block; callers change only the fields they
// test.
QVRHORequestInput inputOfKind(int kind)
{
    QVRHORequestInput input;
    input.kind = kind;
    input.userid = QStringLiteral("1234567");
    input.password = QStringLiteral("abc");
    input.clientTime = 1400000000;
    input.modulusHex = FakePostageServer::modulusHex();
    return input;
}

// Fixed session key and random block let sealWithKey produce a deterministic body, which the
// openssl tool can then reproduce.
const QByteArray FixedKey = QByteArray::fromHex("0123456789abcdef");
const QByteArray FixedRandom = QByteArray::fromHex("fedcba9876543210");

} // namespace

// The cases show the text padded with spaces to a multiple of four bytes ("abcde" becomes 8 bytes,
// "pass word" 12), empty left empty, accents dropped and other non-ASCII characters turned into
// "?" before hashing.
TEST(QVRHORequestTest, PassPhraseDigestPadsWithSpacesToFourAndConvertsLossily)
{
    struct Case {
        const char16_t *passPhrase;
        const char *hashedAs;
    } cases[] = {
        {u"abc", "abc "},  {u"abcd", "abcd"},        {u"", ""},         {u"abcde", "abcde   "},
        {u"café", "cafe"}, {u"Ünïcode", "Unicode "}, {u"日本", "??  "}, {u"pass word", "pass word   "},
    };
    for (const Case &c : cases) {
        const QString passPhrase = QString::fromUtf16(c.passPhrase);
        EXPECT_EQ(QVRHORequest::passPhraseDigest(passPhrase), sha1(c.hashedAs)) << passPhrase.toStdString();
    }
}

TEST(QVRHORequestTest, AccountFieldHoldsTheDigitsAndZeroBytes)
{
    // Seven digits are followed by five zero bytes to fill the fixed 12-byte field; exactly 12
    // digits fit with no padding.
    const auto field = QVRHORequest::accountNumberField(QStringLiteral("1234567"));
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(*field, QByteArray("1234567") + QByteArray(5, '\0'));
    EXPECT_EQ(QVRHORequest::accountNumberField(QStringLiteral("123456789012"))->size(), 12);

    QString reason;
    // Thirteen characters are refused with no value, and the reason names the 12-character limit.
    EXPECT_FALSE(QVRHORequest::accountNumberField(QStringLiteral("1234567890123"), &reason).has_value());
    EXPECT_TRUE(reason.contains(QStringLiteral("12 characters"))) << reason.toStdString();
}

TEST(QVRHORequestTest, AccountNumberIntegerReadsLeadingDigits)
{
    // Parsing skips leading spaces, takes an optional sign, stops at the first non-digit, gives 0
    // when no digit leads, and clamps "99999999999" to the largest qint32.
    struct Case {
        const char *text;
        qint32 value;
    } cases[] = {
        {"1234567", 1234567}, {"  42x7", 42}, {"-15", -15}, {"abc", 0}, {"", 0}, {"99999999999", 2147483647},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVRHORequest::accountNumberInteger(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(QVRHORequestTest, WireTypesOfTheSevenKinds)
{
    // Index is the transaction kind; kinds 1 to 7 have wire types, and 0 and 8 fall outside the
    // range and map to 0.
    const int expected[] = {0, 28, 27, 48, 26, 51, 29, 97, 0};
    for (int kind = 0; kind <= 8; ++kind)
        EXPECT_EQ(QVRHOWireType(kind), expected[kind]) << kind;
}

TEST(QVRHORequestTest, HeaderLayout)
{
    // 40 bytes = 4-byte constant 1, 12-byte account field, 20-byte pass-phrase digest and the
    // 4-byte client time, here -5 to show it is stored signed.
    const auto header = QVRHORequest::header(QStringLiteral("1234567"), QStringLiteral("abc"), -5);
    ASSERT_TRUE(header.has_value());
    ASSERT_EQ(header->size(), 40);
    EXPECT_EQ(le32(*header, 0), 1);
    EXPECT_EQ(header->mid(4, 12), QByteArray("1234567\0\0\0\0\0", 12));
    EXPECT_EQ(header->mid(16, 20), sha1("abc "));
    EXPECT_EQ(le32(*header, 36), -5);
}

TEST(QVRHORequestTest, SealedBodyCarriesPlaintextFieldsAndTheSessionBlockUnderTheServerKey)
{
    // 258 hex digits are 129 bytes, the 1,024-bit modulus with a leading zero byte, so the RSA
    // block is 128 bytes.
    ASSERT_FALSE(FakePostageServer::modulusHex().isEmpty());
    EXPECT_EQ(FakePostageServer::modulusHex().size(), 258);
    // Each case gives the kind, the number it carries, the wire type expected in the clear and the
    // value expected in the outer parameter; only kinds 5 and 6 copy the number there.
    struct Case {
        int kind;
        qint64 number;
        qint32 wireType;
        quint32 outer;
    } cases[] = {{1, 0, 28, 0}, {2, 5000, 27, 0}, {5, 4000000001LL, 51, 4000000001U}, {6, 17, 29, 17}, {7, 0, 97, 0}};
    for (const Case &c : cases) {
        QVRHORequestInput input = inputOfKind(c.kind);
        input.number = c.number;
        QVRHOCryptoError error;
        const auto sealed = QVRHORequest::sealWithKey(input, FixedKey, FixedRandom, &error);
        ASSERT_TRUE(sealed.has_value()) << error.description.toStdString();
        const QByteArray &body = sealed->body;
        // 152 = 8-byte authentication code + four 4-byte plaintext fields (account, wire type, 1,
        // outer parameter) + 128-byte RSA block.
        ASSERT_EQ(body.size(), 152);
        EXPECT_EQ(le32(body, 8), 1234567);
        EXPECT_EQ(le32(body, 12), c.wireType);
        EXPECT_EQ(le32(body, 16), 1);
        EXPECT_EQ(qFromLittleEndian<quint32>(body.constData() + 20), c.outer);

        // The RSA block starts at offset 24 and decrypts to 112 bytes: 8 key + 8 random + 40
        // header + 56 payload.
        const QByteArray session = FakePostageServer::privateDecrypt(body.mid(24));
        ASSERT_EQ(session.size(), 112);
        EXPECT_EQ(session, sealed->sessionBlock);
        EXPECT_EQ(session.left(8), FixedKey);
        EXPECT_EQ(session.mid(8, 8), FixedRandom);
        EXPECT_EQ(session.mid(16, 40), *QVRHORequest::header(input.userid, input.password, input.clientTime));
        const QByteArray payload = session.mid(56);
        // Only a purchase (kind 2) puts its amount in the payload; the other kinds here leave all
        // 56 payload bytes zero.
        if (c.kind == 2) {
            EXPECT_EQ(le32(payload, 0), 5000);
            EXPECT_EQ(payload.mid(4), QByteArray(52, '\0'));
        } else {
            EXPECT_EQ(payload, QByteArray(56, '\0')) << c.kind;
        }
    }
}

TEST(QVRHORequestTest, PassPhraseChangePayloadHoldsAccountAndNewDigest)
{
    // Kind 4 puts the account number, then the SHA-1 of the new pass phrase, in the payload; "new
    // pass" is already eight bytes, so no padding shows in its digest.
    QVRHORequestInput input = inputOfKind(4);
    input.newPassword = QStringLiteral("new pass");
    const auto payload = QVRHORequest::payload(input);
    ASSERT_TRUE(payload.has_value());
    ASSERT_EQ(payload->size(), 56);
    EXPECT_EQ(le32(*payload, 0), 1234567);
    EXPECT_EQ(payload->mid(4, 20), sha1("new pass"));
    EXPECT_EQ(payload->mid(24), QByteArray(32, '\0'));
}

TEST(QVRHORequestTest, IndiciumPayloadLayoutAndKindCodes)
{
    // Fields are laid out in order as little-endian integers, the ZIP as 8 bytes and the rest as
    // 4, followed by 8 zero bytes to fill the 56-byte payload.
    QVRHOIndiciumBlock block;
    block.zip = 12345678901LL;
    block.optionalServices = 0x204;
    block.serviceClass = 77;
    block.amountMils = 1650;
    block.weightTenthOunce = 35;
    block.daysAdvance = 2;
    block.kindCode = QVRHOInternationalCorrectionIndiciumCode;
    block.costCenter = 9;
    block.last9PIC = 123456789;
    block.mailedFromZIP5 = 94107;
    QVRHORequestInput input = inputOfKind(3);
    input.indicium = block;
    const auto payload = QVRHORequest::payload(input);
    ASSERT_TRUE(payload.has_value());
    const QByteArray expected = QByteArray::fromHex("35 1c dc df 02 00 00 00"
                                                    "04 02 00 00"
                                                    "4d 00 00 00"
                                                    "72 06 00 00"
                                                    "23 00 00 00"
                                                    "02 00 00 00"
                                                    "01 00 00 00"
                                                    "63 67 01 44"
                                                    "09 00 00 00"
                                                    "15 cd 5b 07"
                                                    "9b 6f 01 00") +
        QByteArray(8, '\0');
    EXPECT_EQ(payload->toHex(' '), expected.toHex(' '));

    // The kind codes share their low three bytes and differ only in the top byte.
    EXPECT_EQ(QVRHOStampIndiciumCode, 0x31016763u);
    EXPECT_EQ(QVRHODomesticIndiciumCode, 0x03016763u);
    EXPECT_EQ(QVRHODomesticCorrectionIndiciumCode, 0x04016763u);
    EXPECT_EQ(QVRHOInternationalIndiciumCode, 0x43016763u);
}

TEST(QVRHORequestTest, AuthenticationCodeIsTheLastDESCBCBlockAsTheOpensslToolComputesIt)
{
    const QVRHORequestInput input = inputOfKind(1);
    const auto sealed = QVRHORequest::sealWithKey(input, FixedKey, FixedRandom);
    ASSERT_TRUE(sealed.has_value());
    // Authentication input is the 16 plaintext bytes after the code (account 1234567, wire type
    // 28, 1, outer parameter 0), the 112-byte session block and a full block of eight 0x08 padding
    // bytes, making 136 bytes.
    QByteArray authenticationInput;
    authenticationInput += QByteArray::fromHex("87d61200"); // 1234567
    authenticationInput += QByteArray::fromHex("1c000000"); // 28
    authenticationInput += QByteArray::fromHex("01000000");
    authenticationInput += QByteArray(4, '\0');
    authenticationInput += sealed->sessionBlock;
    authenticationInput += QByteArray(8, '\x08');
    ASSERT_EQ(authenticationInput.size(), 136);

    QProcess openssl;
    // DES-CBC under the session key with a zero IV and no further padding; the DES cipher sits in
    // OpenSSL's legacy provider, so the tool has to load it.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-des-cbc"), QStringLiteral("-provider"),
                   QStringLiteral("legacy"), QStringLiteral("-provider"), QStringLiteral("default"),
                   QStringLiteral("-K"), QString::fromLatin1(FixedKey.toHex()), QStringLiteral("-iv"),
                   QStringLiteral("0000000000000000"), QStringLiteral("-nopad")});
    ASSERT_TRUE(openssl.waitForStarted());
    openssl.write(authenticationInput);
    openssl.closeWriteChannel();
    ASSERT_TRUE(openssl.waitForFinished(30000));
    const QByteArray cipher = openssl.readAllStandardOutput();
    ASSERT_EQ(cipher.size(), 136) << openssl.readAllStandardError().toStdString();
    // The code is the last cipher block, bytes 128 to 135 of the tool's output, and opens the
    // body.
    EXPECT_EQ(sealed->body.left(8).toHex(), cipher.mid(128, 8).toHex());
}

TEST(QVRHORequestTest, EveryRequestHasAFreshKey)
{
    // seal draws its own key and random block each time, so two seals of the same input differ in
    // both and in the authentication code.
    const auto first = QVRHORequest::seal(inputOfKind(1));
    const auto second = QVRHORequest::seal(inputOfKind(1));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->sessionBlock.left(16), second->sessionBlock.left(16));
    EXPECT_NE(first->body.left(8), second->body.left(8));
    // The library's DES keys have odd parity in every byte.
    for (char byte : first->sessionBlock.left(16))
        EXPECT_EQ(__builtin_popcount(static_cast<unsigned char>(byte)) % 2, 1);
}

namespace {

// Whether OpenSSL's legacy provider module is mapped into this process.
bool legacyProviderLoaded()
{
    // Reads the Linux memory map of the running process and looks for the legacy provider module's
    // path.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("ossl-modules/legacy.so");
}

} // namespace

// The child exits 2 if sealing failed and 3 if the legacy provider got mapped, so only a seal
// without it passes.
TEST(QVRHORequestDeathTest, SealingLoadsNoLegacyProvider)
{
    // Checked in a process of its own: the fake server's own context loads
    // the provider in this one. The key is any odd 1,024-bit number.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QVRHORequestInput input;
            input.kind = 1;
            input.userid = QStringLiteral("1234567");
            input.password = QStringLiteral("abc");
            input.modulusHex = QStringLiteral("C") + QString(254, QLatin1Char('3')) + QStringLiteral("5");
            const auto sealed = QVRHORequest::seal(input);
            std::_Exit(!sealed ? 2 : legacyProviderLoaded() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Three threads prepare the cryptography while three others seal, so setup and first use race.
TEST(QVRHORequestTest, CryptographyPreparedOnOtherThreadsMeanwhileSealsAsBefore)
{
    // Each test runs in a process of its own: the generators and the RSA
    // methods are set up here, by whichever thread comes first.
    std::atomic<int> prepared{0};
    std::atomic<int> sealedWell{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            if (QVRHOCrypto::prepare())
                ++prepared;
        });
        threads.emplace_back([&] {
            const QVRHORequestInput input = inputOfKind(1);
            const auto sealed = QVRHORequest::seal(input);
            // A seal counts as good when resealing the same input with the key and random block
            // read back from its session block gives the same authentication code.
            if (sealed && sealed->body.size() == 152 &&
                sealed->body.left(8) ==
                    QVRHORequest::sealWithKey(input, sealed->sessionBlock.left(8), sealed->sessionBlock.mid(8, 8))
                        ->body.left(8))
                ++sealedWell;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Every prepare call must succeed, whichever thread did the setup.
    EXPECT_EQ(prepared.load(), 3);
    EXPECT_EQ(sealedWell.load(), 3);
}

TEST(QVRHORequestTest, SealingFailuresAreErrors)
{
    // Each case breaks one input; the error description must contain the given reason and seal
    // must return no value.
    struct Case {
        const char *name;
        QString modulus;
        QString userid;
        int kind;
        qint64 number;
        const char *reason;
    } cases[] = {
        {"not hexadecimal", QStringLiteral("00zz"), QStringLiteral("1234567"), 1, 0, "not valid hexadecimal"},
        {"empty key", QString(), QStringLiteral("1234567"), 1, 0, "not valid hexadecimal"},
        {"too small a key", QStringLiteral("00c3a5"), QStringLiteral("1234567"), 1, 0, "RSA encryption failed"},
        {"long account", FakePostageServer::modulusHex(), QStringLiteral("1234567890123"), 1, 0, "12 characters"},
        {"amount beyond 32 bits", FakePostageServer::modulusHex(), QStringLiteral("1234567"), 2, 1LL << 33,
         "out of range"},
        {"negative piece", FakePostageServer::modulusHex(), QStringLiteral("1234567"), 5, -1, "out of range"},
        {"unknown kind", FakePostageServer::modulusHex(), QStringLiteral("1234567"), 9, 0, "no postage-server"},
    };
    for (const Case &c : cases) {
        QVRHORequestInput input = inputOfKind(c.kind);
        input.modulusHex = c.modulus;
        input.userid = c.userid;
        input.number = c.number;
        QVRHOCryptoError error;
        EXPECT_FALSE(QVRHORequest::seal(input, &error).has_value()) << c.name;
        EXPECT_TRUE(error.description.contains(QLatin1String(c.reason)))
            << c.name << ": " << error.description.toStdString();
    }

    // A 2,048-bit key encrypts, but the body would not be 152 bytes.
    QProcess openssl;
    // A fresh 2,048-bit key from the openssl tool: it encrypts, but its 256-byte RSA block would
    // not fit the 152-byte body.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("genrsa"), QStringLiteral("2048")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    QProcess modulus;
    modulus.start(QStringLiteral("openssl"),
                  {QStringLiteral("rsa"), QStringLiteral("-noout"), QStringLiteral("-modulus")});
    ASSERT_TRUE(modulus.waitForStarted());
    modulus.write(openssl.readAllStandardOutput());
    modulus.closeWriteChannel();
    ASSERT_TRUE(modulus.waitForFinished(30000));
    // The tool prints "Modulus=<hex>"; the text after "=" is the 512 hex digits of a 2,048-bit
    // modulus.
    const QString hex = QString::fromLatin1(modulus.readAllStandardOutput()).trimmed().section(QLatin1Char('='), 1);
    ASSERT_EQ(hex.size(), 512);
    QVRHORequestInput input = inputOfKind(1);
    input.modulusHex = hex;
    QVRHOCryptoError error;
    EXPECT_FALSE(QVRHORequest::seal(input, &error).has_value());
    EXPECT_TRUE(error.description.contains(QStringLiteral("1,024-bit"))) << error.description.toStdString();
}
