/*
 * Stands in for a postage vendor in tests: a binary postage server (postageReply) and a set of
 * HTTP and XML endpoints (sale, receipt, tracking, address correction, label and confirm numbers,
 * zone chart, country rules, account and guide pages), all answering from one shared table of
 * accounts. An account is made by addAccount or a POST to control; postageReply and sale then sell
 * pieces through sellPiece, which moves mils from the descending to the ascending register and
 * stores a 98-byte test indicium under the piece's number, and refund, reprint, receipt and
 * control find pieces by that number. Tracking numbers issued by nextTrackingNumber are the ones
 * track recognizes. Tests steer the next answers with armFailure, armGarbledLabel and
 * chooseNextNumbers, whose entries are consumed when a matching request arrives. The state is
 * touched under m_mutex, either directly or through the Changing guard.
 */
#include "StandInVendor.h"

#include "StandInCountryFile.h"

#include "FakeLabelServers.h"
#include "FakePostageServer.h"
#include "StandInVendorState.h"
#include "mailcategory/MailCategory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <QtEndian>

#include <limits>

using namespace tolvane::test;

namespace {

// Wire types of the postage server's transactions.
enum WireType : qint32 {
    // The same values appear as bare numbers in postageRequestKind, so a change here must be made
    // there too.
    ChangePassPhrase = 26,
    BuyPostage = 27,
    Status = 28,
    Reprint = 29,
    Indicium = 48,
    Refund = 51,
    ResetPassPhrase = 97,
};

// Return codes put in the reply's returnCode field; kSuccess goes with every account reply, the
// others with refusal().
constexpr quint32 kSuccess = 1;
constexpr quint32 kUnknownAccount = 101;
constexpr quint32 kWrongPassPhrase = 507;
// Refusals whose vendor code is not known.
constexpr quint32 kRefused = 0;

// An indicium request whose indiciumKind equals this is sold as a stamp and armed under the
// "stamp" request kind, not "indicium".
constexpr quint32 kStampIndiciumKind = 0x31016763;

// Fills the first 45 bytes of every test indicium (see testIndicium), so the bytes can't be read
// as real postage.
const QByteArray kIndiciumMark = "TOLVANE DEMO TEST INDICIUM - NOT POSTAGE";

// Cuts text to width, then pads it with spaces on the right, so the result is always exactly width
// bytes: "AB" at width 4 gives "AB  ", "ABCDEF" gives "ABCD".
QByteArray spaceFilled(const QByteArray &text, int width) { return text.left(width).leftJustified(width, ' '); }

QByteArray xmlEscaped(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

ScriptedReply xmlReply(const QByteArray &body)
{
    // Every XML endpoint gets the same declaration, a 200 status and the text/xml type; the body
    // is appended as is, so callers escape their own values.
    return ScriptedReply::text(200, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + body, "text/xml");
}

// The fields of a query (or form body): split at "&", "+" a space, percent
// escapes undone.
QMap<QString, QString> queryFields(const QByteArray &query)
{
    // Duplicate names keep the last value, since insert replaces; a pair with no "=" becomes a
    // name with an empty value, and empty pairs (as from "a=1&&b=2") are skipped.
    QMap<QString, QString> fields;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // "+" is turned into a space before percent decoding, so an encoded "%2B" still ends up as
        // a literal "+".
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

// The USPS abbreviations of the states, the District of Columbia, the
// territories and the armed forces' "states".
const QSet<QString> &stateAbbreviations()
{
    // Built once on first use; addressCorrection accepts a last line's two letters as a state only
    // when they are in this set.
    static const QSet<QString> states{"AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID",
                                      "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO",
                                      "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA",
                                      "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "AS",
                                      "GU", "MP", "PR", "VI", "FM", "MH", "PW", "AA", "AE", "AP"};
    return states;
}

// The USPS check digit of a tracking number's digits (weights 3 and 1 from
// the right).
int checkDigit(const QByteArray &digits)
{
    // Worked example: for digits "12", the rightmost '2' is weighted 3 and '1' weighted 1, so the
    // sum is 7 and the check digit is (10 - 7) % 10 = 3; a sum that is a multiple of ten gives 0,
    // not 10.
    int sum = 0;
    bool three = true;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i] - '0') * (three ? 3 : 1);
        three = !three;
    }
    return (10 - sum % 10) % 10;
}

} // namespace

// Splits text into runs of four joined by single spaces, the last run possibly shorter:
// "9400100000" becomes "9400 1000 00". Empty text gives an empty result.
QByteArray StandInVendor::groupsOfFour(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += 4)
        out += (out.isEmpty() ? QByteArray() : QByteArray(" ")) + text.mid(i, 4);
    return out;
}

namespace {

// An address reply's value: the client percent-unescapes values and escapes
// "&" itself before it parses, so neither "%" nor "&" may stand raw.
QByteArray addressValue(const QString &text)
{
    // "&" is removed rather than escaped, and "%" is escaped after the HTML escaping, which never
    // adds a "%" of its own.
    QString cleaned = text;
    cleaned.remove(QLatin1Char('&'));
    return xmlEscaped(cleaned).replace('%', "%25");
}

} // namespace

// Creates the account or, for a number already present, overwrites its pass phrase, balance, web
// password and name while keeping its pieces and counters. The balance is held in mils in the
// descending register.
void StandInVendor::addAccount(const QByteArray &number, const QByteArray &passPhrase, qint64 balanceMils)
{
    std::lock_guard lock(m_mutex);
    Account &account = m_accounts[number];
    account.number = number;
    account.passPhraseDigest = FakePostageServer::digestOfPassPhrase(passPhrase);
    account.descendingRegister = balanceMils;
    account.webPassword = "web-" + number;
    account.name = "Demo Account";
}

// Returns std::nullopt for an unknown number; otherwise a detached copy that the caller may keep
// and read without the lock.
std::optional<StandInVendor::Account> StandInVendor::account(const QByteArray &number) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_accounts.constFind(number);
    if (it == m_accounts.cend())
        return std::nullopt;
    // A copy of its own, made under the lock: a map shared with the
    // account, which the server's thread goes on changing, would be copied
    // later on the caller's thread, at its first non-const use, while the
    // server writes it (a shared map checks its count without ordering).
    Account copy = *it;
    copy.pieces.detach();
    return copy;
}

// Builds the 98-byte indicium: 45 bytes of kIndiciumMark, 4 bytes of rate category ("12" becomes
// "0012", longer codes cut to 4), the piece number as 4 little-endian bytes and 45 bytes of
// readable text, so 45 + 4 + 4 + 45 = 98. control and sale read the category back at bytes 45 to
// 48.
QByteArray StandInVendor::testIndicium(const QByteArray &account, quint32 piece, qint64 amountMils,
                                       const QByteArray &rateCategory)
{
    QByteArray number(4, '\0');
    qToLittleEndian(piece, number.data());
    return spaceFilled(kIndiciumMark, 45) + rateCategory.left(4).rightJustified(4, '0') + number +
        spaceFilled("ACCT " + account + " PIECE " + QByteArray::number(piece) + " MILS " +
                        QByteArray::number(amountMils),
                    45);
}

// Called only under the Changing guard in postageReply; each call returns one more than the last.
quint32 StandInVendor::nextTransactionID() { return ++m_transactionID; }

QByteArray StandInVendor::nextTrackingNumber(const QString &service)
{
    // A number chosen by chooseNextNumbers is used once and removed by take(); it is recorded like
    // a generated one so track finds it.
    if (const QByteArray chosen = m_chosenTracking.take(service); !chosen.isEmpty()) {
        m_trackingNumbers.insert(chosen);
        return chosen;
    }
    ++m_trackingSerial;
    // Seven fixed digits plus the serial zero-padded to 14 digits, then the check digit, give 22
    // digits; serial 1 yields "9400100" + "00000000000001" + its check digit.
    const QByteArray digits = "9400100" + QByteArray::number(m_trackingSerial).rightJustified(14, '0');
    const QByteArray number = digits + QByteArray::number(checkDigit(digits));
    m_trackingNumbers.insert(number);
    return number;
}

// A bare reply carrying only the code and the current time; model, vendor and account status are
// cleared so nothing of an account leaks into a refusal. The seconds since epoch are cut to 32
// bits.
QByteArray StandInVendor::refusal(quint32 code) const
{
    FakePostageReply reply;
    reply.returnCode = code;
    reply.softwareModel.clear();
    reply.softwareVendor.clear();
    reply.accountStatus.clear();
    const QDateTime now = QDateTime::currentDateTime();
    reply.timestamp = quint32(now.toSecsSinceEpoch());
    reply.returnDateTime = now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    return reply.bytes();
}

// Reports the account's registers and counters at the moment of the call, so callers change the
// account first and then build the reply. serialNumber is the account number read as an unsigned
// integer, 0 if the number is not decimal or is too large.
QByteArray StandInVendor::accountReply(const Account &account) const
{
    FakePostageReply reply;
    reply.returnCode = kSuccess;
    reply.accountStatus = account.status;
    reply.serialNumber = account.number.toUInt();
    reply.ascendingRegister = account.ascendingRegister;
    reply.controlRegister = account.controlRegister();
    reply.descendingRegister = account.descendingRegister;
    reply.pieceCount = account.pieceCount;
    const QDateTime now = QDateTime::currentDateTime();
    reply.timestamp = quint32(now.toSecsSinceEpoch());
    reply.returnDateTime = now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    reply.licenseZIP5 = LicenseZIP5;
    reply.licenseCity = "WASHINGTON";
    reply.licenseState = "DC";
    reply.name = account.name;
    // A Mac account ("S", third) whose e-mail address the vendor reaches
    // ("Y", fourth: "N" and "U" would warn at every start).
    reply.flags = "NNSY";
    reply.webPassword = account.webPassword;
    return reply.bytes();
}

// The Changing guard is held for the whole method, covering the failure lookup, the account
// changes and the transaction ID.
QByteArray StandInVendor::postageReply(const FakePostageRequest &request)
{
    const Changing lock(*this);
    // An armed failure is checked before the account and pass phrase, so it fires even for an
    // unknown account; one with a code becomes a refusal, one without a code an empty body.
    if (const auto failure = takeFailureLocked(QStringLiteral("postage"), postageRequestKind(request)))
        return failure->code ? refusal(*failure->code) : QByteArray();

    // The account is looked up by the request's number written in decimal, the same key addAccount
    // and control use.
    const auto found = m_accounts.find(QByteArray::number(request.accountNumber));
    if (found == m_accounts.end())
        return refusal(kUnknownAccount);
    Account &account = *found;
    if (request.passPhraseDigest != account.passPhraseDigest)
        return refusal(kWrongPassPhrase);
    // Counted only once the pass phrase matches, and before the switch, so a refused purchase or
    // refund still counts.
    ++account.transactions;

    switch (request.wireType) {
    case Status:
    case ResetPassPhrase:
        // A reset answers like a status query and changes nothing stored here.
        return accountReply(account);
    case ChangePassPhrase:
        account.passPhraseDigest = request.newPassPhraseDigest;
        // Changing the pass phrase also sets the status to "A", whatever it was before.
        account.status = "A";
        return accountReply(account);
    case BuyPostage: {
        // A purchase of zero or fewer mils is refused without touching the balance.
        if (request.amountMils <= 0)
            return refusal(kRefused);
        account.descendingRegister += request.amountMils;
        QByteArray reply = accountReply(account);
        // Purchases, indicia, refunds and reprints all patch the account reply at byte 576 with a
        // new transaction ID and at 580 with the amount cut to 32 bits.
        qToLittleEndian(nextTransactionID(), reply.data() + 576);
        qToLittleEndian(quint32(request.amountMils), reply.data() + 580);
        return reply;
    }
    case Indicium: {
        const qint64 amount = request.indiciumAmountMils;
        // A sale may take the balance exactly to zero; only an amount above it is refused.
        if (amount > account.descendingRegister)
            return refusal(kRefused);
        const Piece &piece = sellPiece(account, amount, request.zip, request.serviceClass, request.optionalServices,
                                       request.indiciumKind == kStampIndiciumKind);
        QByteArray reply = accountReply(account);
        qToLittleEndian(nextTransactionID(), reply.data() + 576);
        qToLittleEndian(quint32(amount), reply.data() + 580);
        // The 98 bytes from 584 are replaced with the piece's indicium, whose length matches, so
        // the reply keeps its size.
        reply.replace(584, 98, piece.indicium);
        return reply;
    }
    case Refund: {
        // Pieces are keyed by number, and outerParameter names the piece; a refunded piece can't
        // be refunded or reprinted again.
        const auto piece = account.pieces.find(request.outerParameter);
        if (piece == account.pieces.end() || piece->refunded)
            return refusal(kRefused);
        piece->refunded = true;
        // The amount goes back into the descending register; the ascending register is left as it
        // was.
        account.descendingRegister += piece->amountMils;
        QByteArray reply = accountReply(account);
        qToLittleEndian(nextTransactionID(), reply.data() + 576);
        qToLittleEndian(quint32(piece->amountMils), reply.data() + 580);
        return reply;
    }
    case Reprint: {
        const auto piece = account.pieces.find(request.outerParameter);
        if (piece == account.pieces.end() || piece->refunded)
            return refusal(kRefused);
        ++piece->reprints;
        // The reply is built from a copy with pieceCount set to the piece's number, so it shows
        // that piece while the stored account keeps its real count.
        Account shown = account;
        shown.pieceCount = piece->number;
        QByteArray reply = accountReply(shown);
        // A reprint answers the piece's date to the minute and the whole
        // destination number its request carried (its first five digits the
        // ZIP5; only the ZIP5 for a piece of a file of earlier runs).
        const QByteArray minute = piece->created.toString(QStringLiteral("yyyyMMddHHmm")).toLatin1();
        // The 12-character "yyyyMMddHHmm" date is padded with three NULs to fill its 15-byte
        // field.
        reply.replace(56, 15, minute.leftJustified(15, '\0'));
        qToLittleEndian(nextTransactionID(), reply.data() + 576);
        qToLittleEndian(quint32(piece->amountMils), reply.data() + 580);
        reply.replace(584, 98, piece->indicium);
        // When the piece has no full destination number, only its ZIP5 is sent; both are
        // NUL-padded to 20 bytes.
        reply.replace(944, 20, (piece->toZip.isEmpty() ? piece->toZip5 : piece->toZip).leftJustified(20, '\0'));
        return reply;
    }
    default:
        // Any other wire type, including ones postageRequestKind names, is refused with code 0.
        return refusal(kRefused);
    }
}

// Callers hold the Changing guard and have already checked that the balance covers amountMils;
// this method does not check it.
StandInVendor::Piece &StandInVendor::sellPiece(Account &account, qint64 amountMils, qint64 zip, qint32 serviceClass,
                                               qint32 optionalServices, bool stamp)
{
    Piece piece;
    // The count is raised first, so the new piece takes the next number and pieceCount always
    // equals the number of the last piece sold.
    piece.number = ++account.pieceCount;
    piece.amountMils = amountMils;
    piece.stamp = stamp;
    if (zip > 0) {
        // The ZIP is zero-padded to 11 digits and its first five taken as the ZIP5: 12345678901
        // gives ZIP5 "12345", while 2050012345 gives "02050012345" and "02050". A zip of 0 or less
        // leaves both empty.
        piece.toZip = QByteArray::number(zip).rightJustified(11, '0');
        piece.toZip5 = piece.toZip.left(5);
    }
    piece.created = QDateTime::currentDateTime();
    // The rate category: the four-digit mail category of the request's
    // service class and options ("0000" when it has none).
    const int category = GetMailCategory(serviceClass, optionalServices);
    // Categories outside 1 to 9999 become "0000", so the indicium's four category bytes never
    // overflow.
    piece.indicium = testIndicium(account.number, piece.number, amountMils,
                                  category > 0 && category <= 9999 ? QByteArray::number(category) : "0000");
    // Mils move from the descending to the ascending register, so their sum stays the same across
    // a sale.
    account.descendingRegister -= amountMils;
    account.ascendingRegister += amountMils;
    // Returns a reference into the account's piece map; it is valid only until that map changes
    // again.
    return *account.pieces.insert(piece.number, piece);
}

StandInVendor::Reply StandInVendor::sale(const Request &request)
{
    const QMap<QString, QString> fields = queryFields(request.query());
    // The fields are parsed before the method check, but only a POST goes on to use them.
    if (request.method != "POST")
        return Reply::text(400,
                           "POST number=ACCOUNT&amountMils=MILS[&zip=DIGITS][&serviceClass=N]"
                           "[&optionalServices=N][&stamp=1]");
    const Changing lock(*this);
    const auto found = m_accounts.find(fields.value(QStringLiteral("number")).toLatin1());
    if (found == m_accounts.end())
        return Reply::text(404, "unknown account");
    bool ok = true;
    // A missing field reads as 0 without failing; a present field that isn't an integer clears ok.
    const auto number = [&](const QString &key) {
        bool read = true;
        const qint64 value = fields.contains(key) ? fields.value(key).toLongLong(&read) : 0;
        ok = ok && read;
        return value;
    };
    const qint64 amount = number(QStringLiteral("amountMils"));
    const qint64 zip = number(QStringLiteral("zip"));
    const qint64 serviceClass = number(QStringLiteral("serviceClass"));
    const qint64 options = number(QStringLiteral("optionalServices"));
    // amount must fit the 32-bit amount the postage replies carry and zip must have at most 11
    // digits, matching sellPiece's padding; the class and options must fit the qint32 that
    // sellPiece takes.
    if (!ok || amount <= 0 || amount > std::numeric_limits<quint32>::max() || zip < 0 || zip > 99999999999 ||
        serviceClass < std::numeric_limits<qint32>::min() || serviceClass > std::numeric_limits<qint32>::max() ||
        options < std::numeric_limits<qint32>::min() || options > std::numeric_limits<qint32>::max())
        return Reply::text(400,
                           "amountMils must be positive mils, zip at most 11 digits, serviceClass and "
                           "optionalServices 32-bit integers");
    if (amount > found->descendingRegister)
        return Reply::text(400, "the balance is too small");
    // Counted only once every check has passed, unlike in postageReply.
    ++found->transactions;
    const Piece &piece = sellPiece(*found, amount, zip, qint32(serviceClass), qint32(options),
                                   fields.value(QStringLiteral("stamp")) == QLatin1String("1"));
    const QJsonObject object{{QStringLiteral("number"), qint64(piece.number)},
                             {QStringLiteral("amountMils"), piece.amountMils},
                             {QStringLiteral("toZip"), QString::fromLatin1(piece.toZip)},
                             {QStringLiteral("rateCategory"), QString::fromLatin1(piece.indicium.mid(45, 4))},
                             {QStringLiteral("stamp"), piece.stamp}};
    return Reply::text(200, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json");
}

StandInVendor::Reply StandInVendor::receipt(const Request &request)
{
    // The document comes from the "XML" query field; its AccntID names the account and its PieceID
    // the piece.
    const QString xml = queryFields(request.query()).value(QStringLiteral("XML"));
    const std::optional<XmlElement> document = readXmlElement(xml.toUtf8());
    if (!document || document->name != QLatin1String("ConfirmReceipt"))
        return Reply::text(400, "not a ConfirmReceipt document");
    const Changing lock(*this);
    const auto account = m_accounts.find(document->childText(QStringLiteral("AccntID")).toLatin1());
    if (account == m_accounts.end())
        return Reply::text(404, "unknown account");
    // A PieceID that is not a number reads as 0, which is looked up like any other piece number.
    const auto piece = account->pieces.find(document->childText(QStringLiteral("PieceID")).toUInt());
    if (piece == account->pieces.end())
        return Reply::text(404, "unknown piece");
    // Only the count of confirmations changes; repeated receipts for one piece are each counted.
    ++piece->receipts;
    return Reply::text(200, "OK");
}

QByteArray StandInVendor::track(const XmlElement &request)
{
    // A TrackFieldRequest gets the event time, date and text in separate elements; any other root
    // gets one summary sentence.
    const bool detailed = request.name == QLatin1String("TrackFieldRequest");
    const QByteArray event = "Pre-Shipment Info Sent to USPS, USPS Awaiting Item";
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray body = "<TrackResponse>";
    // Locked directly rather than through the Changing guard, since only m_trackingNumbers is
    // read.
    std::lock_guard lock(m_mutex);
    // Children other than TrackID are ignored, so a request with none gets an empty TrackResponse.
    for (const XmlElement &id : request.children) {
        if (id.name != QLatin1String("TrackID"))
            continue;
        // IDs are trimmed before lookup, so " 9400... " matches an issued number.
        const QByteArray number = id.attributes.value(QStringLiteral("ID")).trimmed().toLatin1();
        body += "<TrackInfo ID=\"" + xmlEscaped(QString::fromLatin1(number)) + "\">";
        // A number not issued by nextTrackingNumber gets the not-found error inside its own
        // TrackInfo, and the other IDs are still answered.
        if (!m_trackingNumbers.contains(number)) {
            body += "<Error><Description>The Postal Service could not locate the tracking information for "
                    "your request.</Description></Error></TrackInfo>";
            continue;
        }
        if (detailed)
            body += "<TrackSummary><EventTime>" + now.toString(QStringLiteral("h:mm ap")).toLatin1() +
                "</EventTime><EventDate>" + now.toString(QStringLiteral("MMMM d, yyyy")).toLatin1() +
                "</EventDate><Event>" + event + "</Event></TrackSummary>";
        else
            body += "<TrackSummary>Shipping information for " + number +
                " was sent to USPS; the item has not been handed to USPS yet (" + event + ").</TrackSummary>";
        body += "</TrackInfo>";
    }
    // Every known number gets the same pre-shipment event stamped with the current time.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body + "</TrackResponse>";
}

StandInVendor::Reply StandInVendor::addressCorrection(const Request &request)
{
    const QMap<QString, QString> fields = queryFields(request.query());
    QStringList lines;
    // Only ADDRESS0 to ADDRESS3 are read, whitespace collapsed and upper-cased; empty lines are
    // dropped, so the last line is the last non-empty one.
    for (int i = 0; i < 4; ++i) {
        const QString line = fields.value(QStringLiteral("ADDRESS%1").arg(i)).simplified().toUpper();
        if (!line.isEmpty())
            lines << line;
    }
    // Matches an optional city, a two-letter state, a five-digit ZIP and an optional four-digit
    // add-on with an optional hyphen: "CITY NY 12345-6789" gives "CITY", "NY", "12345" and "6789".
    static const QRegularExpression lastLinePattern(
        QStringLiteral("^(?:(.*\\S)\\s+)?([A-Z]{2})\\s+(\\d{5})(?:-?(\\d{4}))?$"));
    static const QRegularExpression zipAtEnd(QStringLiteral("(\\d{5})(?:-(\\d{4}))?$"));
    // A street starts with a number followed by a word, or with one of the box words followed by a
    // digit; "APT 4" does not match and so can be a suite.
    static const QRegularExpression streetPattern(QStringLiteral("^(\\d+\\S*\\s+\\S|(PO BOX|PSC|UNIT|CMR)\\s+\\d)"));

    // The street is the nearest line above the last that has a house number
    // or a box (else the line just above the last); a line next to it that
    // has none is the suite or apartment.
    const QString last = lines.value(lines.size() - 1);
    // With one line or none this index is negative, and then there is no street and no suite.
    qsizetype streetIndex = lines.size() - 2;
    for (qsizetype i = lines.size() - 2; i >= 0; --i) {
        if (streetPattern.match(lines[i]).hasMatch()) {
            streetIndex = i;
            break;
        }
    }
    const QString street = streetIndex >= 0 ? lines[streetIndex] : QString();
    QString suite;
    // The line just below the street is tried first, then the one above; the last line is never
    // taken as the suite.
    for (const qsizetype i : {streetIndex + 1, streetIndex - 1}) {
        if (streetIndex >= 0 && i >= 0 && i < lines.size() - 1)
            suite = lines[i];
        if (!suite.isEmpty())
            break;
    }
    const QRegularExpressionMatch parts = lastLinePattern.match(last);
    const QRegularExpressionMatch zip = zipAtEnd.match(last);

    QString code;
    QString city;
    QString state;
    QString zip5;
    QString zip4;
    // Code 31 needs a non-empty city, a known state, a ZIP other than "00000" and a street that
    // matches the street pattern.
    if (parts.hasMatch() && !parts.captured(1).isEmpty() && stateAbbreviations().contains(parts.captured(2)) &&
        parts.captured(3) != QLatin1String("00000") && streetPattern.match(street).hasMatch()) {
        code = QStringLiteral("31");
        city = parts.captured(1);
        state = parts.captured(2);
        zip5 = parts.captured(3);
        zip4 = parts.captured(4);
    } else if (!street.isEmpty() && zip.hasMatch() && zip.captured(1) != QLatin1String("00000")) {
        code = QStringLiteral("22");
        zip5 = zip.captured(1);
        zip4 = zip.captured(2);
        if (parts.hasMatch()) {
            city = parts.captured(1);
            state = parts.captured(2);
        }
    } else {
        // Code 0 sends back no address fields at all.
        code = QStringLiteral("0");
    }

    QByteArray body = "<Addrelle_Response><ReturnCode>" + code.toLatin1() + "</ReturnCode>";
    if (code != QLatin1String("0")) {
        // simplified() drops the spaces left by empty parts, so a code 22 reply with no city or
        // state gives a last line of just "12345".
        const QString lastLine = QStringList{city, state, zip4.isEmpty() ? zip5 : zip5 + QLatin1Char('-') + zip4}
                                     .join(QLatin1Char(' '))
                                     .simplified();
        body += "<AddrLine1>" + addressValue(street) + "</AddrLine1><AddrLine2>" + addressValue(suite) +
            "</AddrLine2><City>" + addressValue(city) + "</City><State>" + addressValue(state) + "</State><ZIP5>" +
            zip5.toLatin1() + "</ZIP5><ZIP4>" + zip4.toLatin1() + "</ZIP4><AddrLineLast>" + addressValue(lastLine) +
            "</AddrLineLast>";
    }
    body += "</Addrelle_Response>";
    return xmlReply(body);
}

StandInVendor::Reply StandInVendor::labelNumber(const Request &request)
{
    std::optional<QByteArray> form;
    // The three form fields are tried in order and the first present one is used.
    for (const char *field :
         {"picNumberRequestXML", "expressMailNumberRequestXml", "internationalPicNumberRequestXml"}) {
        if ((form = formFieldValue(request.body, field)))
            break;
    }
    const std::optional<XmlElement> document = form ? readXmlElement(*form) : std::nullopt;
    if (!document)
        return Reply::text(400, "no label-number request document");
    // Only the first five characters of ToPostalCode are used.
    const QByteArray zip5 = document->childText(QStringLiteral("ToPostalCode")).left(5).toLatin1();
    QByteArray number;
    {
        // The guard covers only the numbering and is released before the reply is built.
        const Changing lock(*this);
        number = nextTrackingNumber(QStringLiteral("numbers"));
    }
    // A ZIP5 of five characters that reads as a positive number adds "420" and the ZIP5 before the
    // number in the barcode; otherwise the barcode is the number alone.
    const bool routed = zip5.size() == 5 && zip5.toUInt() > 0;
    return xmlReply("<LabelNumberResponse><Status>0</Status><LabelNumber>" + number + "</LabelNumber><BarcodeNumber>" +
                    (routed ? "420" + zip5 : QByteArray()) + number + "</BarcodeNumber><DisplayLabelNumber>" +
                    groupsOfFour(number) +
                    "</DisplayLabelNumber><Banner>USPS TRACKING #</Banner></LabelNumberResponse>");
}

StandInVendor::Reply StandInVendor::confirmNumber(const Request &request)
{
    // The document comes from the "xmlInput" query field and must have ConfirmRequest as its root;
    // its content is not read further.
    const QString xml = queryFields(request.query()).value(QStringLiteral("xmlInput"));
    const std::optional<XmlElement> document = readXmlElement(xml.toUtf8());
    if (!document || document->name != QLatin1String("ConfirmRequest"))
        return Reply::text(400, "not a ConfirmRequest document");
    QByteArray number;
    {
        const Changing lock(*this);
        number = nextTrackingNumber(QStringLiteral("numbers"));
    }
    return xmlReply("<ConfirmResponse><ConfirmItem ID=\"TfM\"><ConfirmNumber>" + number +
                    "</ConfirmNumber></ConfirmItem></ConfirmResponse>");
}

StandInVendor::Reply StandInVendor::zoneChart(const Request &request)
{
    // The whole query, percent-decoded and trimmed, is the origin, not a named field; only its
    // first five characters are kept.
    const QByteArray origin = QByteArray::fromPercentEncoding(request.query()).trimmed().left(5);
    if (origin.isEmpty())
        return Reply::text(200, "09072014", "text/html");
    bool ok = false;
    const int originNumber = origin.toInt(&ok);
    // An origin shorter than five characters or not a number gets an empty page with a 200 status.
    if (origin.size() != 5 || !ok)
        return Reply::text(200, "", "text/html");
    // The origin's own three-digit area first: a lookup takes the lowest
    // zone that holds the destination.
    const int area = originNumber / 100;
    QByteArray page = QByteArray::number(area * 100).rightJustified(5, '0') + " " +
        QByteArray::number(area * 100 + 99).rightJustified(5, '0') + " 1<br>";
    const int originDigit = originNumber / 10000;
    // Worked example: origin 20500 gives "20500 20599 1" first, then one line for each first digit
    // 0 to 9, with zone 2 plus the distance from 2 and at most 8, so "00000 09999 4", "20000 29999
    // 2" and "90000 99999 8".
    for (int digit = 0; digit < 10; ++digit) {
        const int zone = qMin(8, 2 + qAbs(digit - originDigit));
        page += QByteArray::number(digit * 10000).rightJustified(5, '0') + " " +
            QByteArray::number(digit * 10000 + 9999).rightJustified(5, '0') + " " + QByteArray::number(zone) + "<br>";
    }
    return Reply::text(200, page + "</body></html>", "text/html");
}

StandInVendor::Reply StandInVendor::accountInformation(const Request &)
{
    // Retail pricing everywhere: the program knows the retail prices.
    return xmlReply("<AccountInformationResponse><Status>0</Status><PMDiscount>0</PMDiscount>"
                    "<PMIDiscount>0</PMIDiscount><FCPISDiscount>0</FCPISDiscount><EMDiscount>0</EMDiscount>"
                    "<EMIDiscount>0</EMIDiscount><DateAdvance>7</DateAdvance>"
                    "<FirstClass><Parcels><DiscountLevel>0</DiscountLevel></Parcels></FirstClass>"
                    "<PriorityMail><RegionalRateBox>FALSE</RegionalRateBox>"
                    "<FlatRatePaddedEnvelope>TRUE</FlatRatePaddedEnvelope><CubicPricing>FALSE</CubicPricing>"
                    "<Flats><DiscountLevel>0</DiscountLevel></Flats><Parcels><DiscountLevel>0</DiscountLevel>"
                    "</Parcels></PriorityMail>"
                    "<ExpressMail><Flats><DiscountLevel>0</DiscountLevel></Flats><Parcels><DiscountLevel>0"
                    "</DiscountLevel></Parcels></ExpressMail>"
                    "<InsuranceAgreement>TRUE</InsuranceAgreement></AccountInformationResponse>");
}

// Returns standins::countryFileText(), which countryRules sends to clients that are behind.
QByteArray StandInVendor::countryFile() { return standins::countryFileText(); }

StandInVendor::Reply StandInVendor::countryRules(const Request &request)
{
    const QMap<QString, QString> fields = queryFields(request.query());
    // A missing or non-numeric clientVersion reads as 0, so such a client gets the full listing
    // unless the file is empty.
    const int clientVersion = fields.value(QStringLiteral("clientVersion")).toInt();
    const QByteArray listings = clientVersion >= standins::kCountryFileVersion || countryFile().isEmpty()
        ? QByteArray("UpToDate")
        : QString::fromLatin1(countryFile()).toHtmlEscaped().toLatin1();
    return xmlReply("<CountryRulesResponse><CountryListings>" + listings + "</CountryListings><ServerVersion>" +
                    QByteArray::number(standins::kCountryFileVersion) + "</ServerVersion></CountryRulesResponse>");
}

StandInVendor::Reply StandInVendor::insuranceAgreement(const Request &) { return xmlReply("<Result>OK</Result>"); }

// The Changing guard is not needed here: the account is only read, under m_mutex.
StandInVendor::Reply StandInVendor::accountPage(const Request &request)
{
    const QMap<QString, QString> fields = queryFields(request.query());
    const QByteArray number = fields.value(QStringLiteral("SerialNumber")).toLatin1();
    std::lock_guard lock(m_mutex);
    const auto it = m_accounts.constFind(number);
    // An account whose web password is empty always refuses, even when AccountPW is empty too.
    if (it == m_accounts.cend() || it->webPassword.isEmpty() ||
        it->webPassword != fields.value(QStringLiteral("AccountPW")).toLatin1())
        return Reply::text(403,
                           "<html><head><title>Sign-in refused</title></head><body><p>The account number or "
                           "password is not valid.</p></body></html>",
                           "text/html");
    // The mere presence of ManageStores, whatever its value, chooses the store page.
    const QByteArray page = fields.contains(QStringLiteral("ManageStores"))
        ? "<h1>Web Store Manager</h1><p>Stores connected to account " + number +
            ":</p><ul><li>Demo Shop (Demo Marketplace)</li><li>Demo Cards (Demo Marketplace)</li></ul>"
            "<p>The demo connects no other store.</p>"
        : "<h1>Your Account</h1><p>Account " + number + ", " + it->name + ".</p>";
    return Reply::text(200, "<html><head><title>Demo Vendor</title></head><body>" + page + "</body></html>",
                       "text/html");
}

StandInVendor::Reply StandInVendor::guidePage(const Request &request)
{
    (void)request;
    // Each answer: its text and the class and mailpiece names of the
    // program's guide bridge. The page lays them out in a grid of fixed
    // rows (two answers a row, 40 pixels high, 8 apart, the first row 136
    // pixels from the top) so that a walk can press one.
    static const struct {
        const char *text;
        const char *mailClass;
        const char *mailpiece;
    } answers[] = {
        {"A letter", "FirstClass", "LetterEnvelope"},
        {"A postcard", "FirstClass", "Postcard"},
        {"A large envelope, First-Class Mail", "FirstClass", "LargeEnvelope"},
        {"A large envelope, Priority Mail", "Priority", "LargeEnvelope"},
        {"A package, First-Class Mail", "FirstClass", "Package"},
        {"A package, Priority Mail", "Priority", "Package"},
        {"A Flat Rate Envelope, Priority Mail", "Priority", "FlatRateEnvelope"},
        {"A Flat Rate Envelope, Priority Mail Express", "Express", "FlatRateEnvelope"},
        {"A Flat Rate Box", "Priority", "FlatRateBox"},
        {"A Large Flat Rate Box", "Priority", "LargeFlatRateBox"},
        {"A Small Flat Rate Box", "Priority", "SmallFlatRateBox"},
    };
    // One button for each answer, in table order, then a Close button after them; choose() passes
    // the answer's class and mailpiece to the host's external object and then closes the window.
    QByteArray buttons;
    for (const auto &answer : answers)
        buttons += QByteArray("<button onclick=\"choose('") + answer.mailClass + "', '" + answer.mailpiece + "')\">" +
            answer.text + "</button>\n";
    buttons += "<button onclick=\"external.closeGuideMeWindow()\">Close</button>\n";
    // The body's 16-pixel top padding plus the 120-pixel header put the first row of answers 136
    // pixels from the top, the offset the table's comment gives.
    return Reply::text(200,
                       "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Stamp Guide</title>\n"
                       "<style>body { margin: 0; padding: 16px 24px; font: 15px sans-serif; }\n"
                       "header { height: 120px; overflow: hidden; }\n"
                       "h1 { margin: 0 0 8px 0; font-size: 20px; } p { margin: 0 0 6px 0; }\n"
                       ".answers { display: grid; grid-template-columns: 1fr 1fr; grid-auto-rows: 40px; gap: 8px; }\n"
                       "button { font: 14px sans-serif; }</style></head>\n"
                       "<body><header><h1>Stamp Guide</h1>\n"
                       "<p>This is the demo's own guide, served by the stand-in vendor; the vendor's guide page is "
                       "not part of the demo.</p>\n"
                       "<p>What are you mailing? Your answer sets the stamp window's mailpiece and postage.</p>"
                       "</header>\n<div class=\"answers\">\n" +
                           buttons +
                           "</div>\n<script>\nfunction choose(mailClass, mailpiece) {\n"
                           "  external.setMailPieceTypePopUp(mailClass, mailpiece);\n"
                           "  external.closeGuideMeWindow();\n}\n</script>\n</body></html>\n",
                       "text/html; charset=utf-8");
}

// Names the request kind under which a failure is armed for a postage transaction, e.g.
// "postage/stamp"; pass phrase changes and resets get an empty kind.
QString StandInVendor::postageRequestKind(const FakePostageRequest &request)
{
    switch (request.wireType) {
    case 28:
        return QStringLiteral("status");
    case 27:
        return QStringLiteral("purchase");
    case 48:
        return request.indiciumKind == kStampIndiciumKind ? QStringLiteral("stamp") : QStringLiteral("indicium");
    case 51:
        return QStringLiteral("refund");
    case 29:
        return QStringLiteral("reprint");
    default:
        return QString();
    }
}

// A failure is keyed by service and request kind joined with "/", e.g. "labelserver/label".
void StandInVendor::armFailure(const QString &service, const QString &request, std::optional<quint32> code,
                               int httpStatus)
{
    std::lock_guard lock(m_mutex);
    Failure failure;
    failure.code = code;
    failure.httpStatus = httpStatus;
    // A failure with neither a code nor a status gets HTTP 500 for any service except postage.
    if (!failure.code && failure.httpStatus == 0 && service != QLatin1String("postage"))
        failure.httpStatus = 500;
    // For postage, -1 marks the empty reply body that postageReply sends when no code was given.
    if (!failure.code && failure.httpStatus == 0)
        failure.httpStatus = -1; // the postage server's empty body
    m_failures.insert(service + u'/' + request, failure);
}

void StandInVendor::chooseNextNumbers(const QString &service, const QByteArray &tracking, const QByteArray &customs)
{
    std::lock_guard lock(m_mutex);
    // An empty tracking or customs number leaves any earlier choice for that service in place.
    if (!tracking.isEmpty())
        m_chosenTracking.insert(service, tracking);
    if (!customs.isEmpty())
        m_chosenCustoms.insert(service, customs);
}

std::optional<QByteArray> StandInVendor::takeChosenCustomsNumber(const QString &service)
{
    // take() removes the choice, so a chosen customs number is handed out at most once.
    const QByteArray chosen = m_chosenCustoms.take(service);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void StandInVendor::armGarbledLabel()
{
    std::lock_guard lock(m_mutex);
    Failure failure;
    failure.garble = true;
    // A failure that garbles the label rather than refusing it, armed under the
    // "labelserver/label" key.
    m_failures.insert(QStringLiteral("labelserver/label"), failure);
}

std::optional<StandInVendor::Reply> StandInVendor::takeFailure(const QString &service, const QString &requestKind)
{
    std::lock_guard lock(m_mutex);
    const std::optional<Failure> failure = takeFailureLocked(service, requestKind);
    if (!failure)
        return std::nullopt;
    Reply reply;
    // Only the status is set: a failure armed with a code alone, or the postage marker -1, becomes
    // a 500 here.
    reply.status = failure->httpStatus > 0 ? failure->httpStatus : 500;
    return reply;
}

StandInVendor::Reply StandInVendor::control(const Request &request)
{
    const QMap<QString, QString> fields = queryFields(request.query());
    const Changing lock(*this);
    const QByteArray number = fields.value(QStringLiteral("number")).toLatin1();
    // A number that is empty, zero or not an unsigned decimal is refused before anything is
    // created or read.
    if (number.isEmpty() || number.toUInt() == 0)
        return Reply::text(400, "number=ACCOUNT is needed");
    if (request.method == "POST") {
        // A POST creates the account if it is missing, with the same web password and name that
        // addAccount gives.
        Account &account = m_accounts[number];
        if (account.number.isEmpty()) {
            account.number = number;
            account.webPassword = "web-" + number;
            account.name = "Demo Account";
        }
        bool ok = true;
        auto number64 = [&](const QString &key, qint64 &target) {
            if (fields.contains(key))
                target = fields.value(key).toLongLong(&ok);
        };
        // Only the fields present in the query are changed; balance sets the descending register
        // and ascending the ascending one.
        number64(QStringLiteral("balance"), account.descendingRegister);
        number64(QStringLiteral("ascending"), account.ascendingRegister);
        if (fields.contains(QStringLiteral("pieces")))
            account.pieceCount = fields.value(QStringLiteral("pieces")).toUInt(&ok);
        if (fields.contains(QStringLiteral("status")))
            account.status = fields.value(QStringLiteral("status")).toLatin1().left(1);
        if (fields.contains(QStringLiteral("passPhrase")))
            account.passPhraseDigest =
                FakePostageServer::digestOfPassPhrase(fields.value(QStringLiteral("passPhrase")).toLatin1());
        if (fields.contains(QStringLiteral("webPassword")))
            account.webPassword = fields.value(QStringLiteral("webPassword")).toLatin1();
        if (!ok)
            return Reply::text(400, "a value is not a number");
    }
    // Both GET and POST end by reporting the account, so a GET reads the state without changing
    // it.
    const auto found = m_accounts.constFind(number);
    if (found == m_accounts.cend())
        return Reply::text(404, "unknown account");
    QJsonArray pieces;
    for (const Piece &piece : found->pieces)
        pieces.append(QJsonObject{{QStringLiteral("number"), qint64(piece.number)},
                                  {QStringLiteral("amountMils"), piece.amountMils},
                                  {QStringLiteral("toZip5"), QString::fromLatin1(piece.toZip5)},
                                  {QStringLiteral("toZip"), QString::fromLatin1(piece.toZip)},
                                  {QStringLiteral("rateCategory"), QString::fromLatin1(piece.indicium.mid(45, 4))},
                                  {QStringLiteral("toPhone"), QString::fromUtf8(piece.toPhone)},
                                  {QStringLiteral("stamp"), piece.stamp},
                                  {QStringLiteral("refunded"), piece.refunded},
                                  {QStringLiteral("reprints"), piece.reprints},
                                  {QStringLiteral("receipts"), piece.receipts}});
    // The report carries the account's registers and counters and, for each piece, its
    // destination, category, flags and the counts of reprints and receipts.
    const QJsonObject object{{QStringLiteral("number"), QString::fromLatin1(found->number)},
                             {QStringLiteral("balanceMils"), found->descendingRegister},
                             {QStringLiteral("ascendingMils"), found->ascendingRegister},
                             {QStringLiteral("controlMils"), found->controlRegister()},
                             {QStringLiteral("pieceCount"), qint64(found->pieceCount)},
                             {QStringLiteral("status"), QString::fromLatin1(found->status)},
                             {QStringLiteral("pieces"), pieces}};
    return Reply::text(200, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json");
}
