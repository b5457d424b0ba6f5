// The stand-in vendor's state kept in a file across runs: its accounts,
// the partner's accounts, their pieces, and the transaction, tracking and
// confirmation numbers it has given. The file is JSON:
//   {"version": 1, "transactionID": N, "trackingSerial": N,
//    "trackingNumbers": ["..."],
//    "accounts": [{"number", "passPhraseDigest" (hex), "balanceMils",
//                  "ascendingMils", "pieceCount", "status", "webPassword",
//                  "name", "transactions", "pieces": [PIECE...]}],
//    "partnerAccounts": [{"id", "password", "balanceMils", "pieceCount",
//                         "pieces": [PIECE...]}]}
//   PIECE: {"number", "amountMils", "toZip5", "toZip" (the whole
//           destination number; absent from earlier files), "indicium" (base64),
//           "trackingNumber", "toPhone" (absent from earlier files),
//           "stamp", "refunded", "reprints", "receipts",
//           "created" (ISO 8601 with milliseconds)}
#include "StandInVendor.h"
#include "StandInVendorState.h"
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// The only version written, and the only one restoreLocked accepts.
constexpr int kStateVersion = 1;

// The number is stored as a qint64 so that every quint32 value is written as a plain JSON whole
// number. The indicium holds arbitrary bytes and is written as base64 text.
QJsonObject pieceObject(const StandInVendor::Piece &piece)
{
    return QJsonObject{{QStringLiteral("number"), qint64(piece.number)},
                       {QStringLiteral("amountMils"), piece.amountMils},
                       {QStringLiteral("toZip5"), QString::fromLatin1(piece.toZip5)},
                       {QStringLiteral("toZip"), QString::fromLatin1(piece.toZip)},
                       {QStringLiteral("indicium"), QString::fromLatin1(piece.indicium.toBase64())},
                       {QStringLiteral("trackingNumber"), QString::fromLatin1(piece.trackingNumber)},
                       {QStringLiteral("toPhone"), QString::fromUtf8(piece.toPhone)},
                       {QStringLiteral("stamp"), piece.stamp},
                       {QStringLiteral("refunded"), piece.refunded},
                       {QStringLiteral("reprints"), piece.reprints},
                       {QStringLiteral("receipts"), piece.receipts},
                       {QStringLiteral("created"), piece.created.toString(Qt::ISODateWithMs)}};
}

// A QMap yields its pieces in ascending number order, so the same pieces always give the same
// array.
QJsonArray piecesArray(const QMap<quint32, StandInVendor::Piece> &pieces)
{
    QJsonArray array;
    for (const StandInVendor::Piece &piece : pieces)
        array.append(pieceObject(piece));
    return array;
}

// Reads the fields of one JSON object, each of the type asked for; the
// first field missing or of another type is kept as the reason.
class Fields
{
public:
    // If value is not an object, m_object is empty. Every later field read then fails, but the
    // reason kept is this first one.
    Fields(const QJsonValue &value, QString what, QString *reason)
        : m_object(value.toObject()), m_what(std::move(what)), m_reason(reason)
    {
        if (!value.isObject())
            fail(QStringLiteral("is not an object"));
    }
    bool ok() const { return m_ok; }

    // JSON numbers are doubles, so a value passes only if it is a number, whole, at least least
    // and at most 2^53. Beyond 2^53, neighbouring integers can no longer be told apart. For
    // example, 2.5 fails because qint64(2.5) gives 2, and 2.0 differs from 2.5. After any failure,
    // this and every later read return 0.
    qint64 integer(const char *name, qint64 least = 0)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        const double number = value.toDouble(-1.0);
        if (!value.isDouble() || number != double(qint64(number)) || qint64(number) < least ||
            number > 9007199254740992.0)
            fail(QStringLiteral("has no whole number %1").arg(QLatin1String(name)));
        return m_ok ? qint64(number) : 0;
    }
    // Values above 4294967295, which do not fit a quint32, fail here. For example, 4294967296 is
    // rejected.
    quint32 count(const char *name)
    {
        const qint64 value = integer(name);
        if (m_ok && value > qint64(UINT32_MAX))
            fail(QStringLiteral("has too large a %1").arg(QLatin1String(name)));
        return m_ok ? quint32(value) : 0;
    }
    QByteArray text(const char *name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isString())
            fail(QStringLiteral("has no text %1").arg(QLatin1String(name)));
        return m_ok ? value.toString().toLatin1() : QByteArray();
    }
    bool flag(const char *name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isBool())
            fail(QStringLiteral("has no true or false %1").arg(QLatin1String(name)));
        return m_ok && value.toBool();
    }
    // On failure this returns an empty array, so callers can loop over the result without checking
    // first.
    QJsonArray array(const char *name)
    {
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (!value.isArray())
            fail(QStringLiteral("has no list %1").arg(QLatin1String(name)));
        return value.toArray();
    }
    // Only the first failure's text reaches *m_reason, prefixed with m_what, for example "an
    // account has no text name". m_reason may be null.
    void fail(const QString &why)
    {
        if (m_ok && m_reason)
            *m_reason = m_what + QLatin1Char(' ') + why;
        m_ok = false;
    }

private:
    QJsonObject m_object;
    QString m_what;
    QString *m_reason;
    bool m_ok = true;
};

// Reads each piece into pieces. It stops at the first bad piece and returns false, leaving the
// pieces read before it in the map. Piece numbers only have to be unique within one owner.
bool readPieces(const QJsonArray &array, const QString &owner, QMap<quint32, StandInVendor::Piece> &pieces,
                QString *reason)
{
    for (const QJsonValue &value : array) {
        Fields fields(value, QStringLiteral("a piece of %1").arg(owner), reason);
        StandInVendor::Piece piece;
        piece.number = fields.count("number");
        piece.amountMils = fields.integer("amountMils");
        piece.toZip5 = fields.text("toZip5");
        const auto indicium = QByteArray::fromBase64Encoding(fields.text("indicium"));
        piece.trackingNumber = fields.text("trackingNumber");
        // Not in the files of earlier runs.
        if (value.toObject().contains(QLatin1String("toPhone")))
            piece.toPhone = fields.text("toPhone");
        if (value.toObject().contains(QLatin1String("toZip")))
            piece.toZip = fields.text("toZip");
        piece.stamp = fields.flag("stamp");
        piece.refunded = fields.flag("refunded");
        piece.reprints = int(fields.integer("reprints"));
        piece.receipts = int(fields.integer("receipts"));
        piece.created = QDateTime::fromString(QString::fromLatin1(fields.text("created")), Qt::ISODateWithMs);
        if (fields.ok() && !indicium)
            fields.fail(QStringLiteral("has an indicium that is not base64"));
        if (fields.ok() && !piece.created.isValid())
            fields.fail(QStringLiteral("has no date created"));
        if (fields.ok() && (piece.number == 0 || pieces.contains(piece.number)))
            fields.fail(QStringLiteral("has a number of none or of another piece"));
        if (!fields.ok())
            return false;
        // Dereferenced only after every check, so a failed decode is never used.
        piece.indicium = *indicium;
        pieces.insert(piece.number, piece);
    }
    return true;
}

} // namespace

// Builds the whole state as indented JSON in the layout described above. saveLocked compares this
// text byte for byte with the last one written, so the same state must always give the same bytes.
QByteArray StandInVendor::stateLocked() const
{
    QJsonArray accounts;
    for (const Account &account : m_accounts)
        accounts.append(
            QJsonObject{{QStringLiteral("number"), QString::fromLatin1(account.number)},
                        {QStringLiteral("passPhraseDigest"), QString::fromLatin1(account.passPhraseDigest.toHex())},
                        {QStringLiteral("balanceMils"), account.descendingRegister},
                        {QStringLiteral("ascendingMils"), account.ascendingRegister},
                        {QStringLiteral("pieceCount"), qint64(account.pieceCount)},
                        {QStringLiteral("status"), QString::fromLatin1(account.status)},
                        {QStringLiteral("webPassword"), QString::fromLatin1(account.webPassword)},
                        {QStringLiteral("name"), QString::fromLatin1(account.name)},
                        {QStringLiteral("transactions"), qint64(account.transactions)},
                        {QStringLiteral("pieces"), piecesArray(account.pieces)}});
    QJsonArray partners;
    for (const PartnerAccount &account : m_partnerAccounts)
        partners.append(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(account.id)},
                                    {QStringLiteral("password"), QString::fromLatin1(account.password)},
                                    {QStringLiteral("balanceMils"), account.balanceMils},
                                    {QStringLiteral("pieceCount"), qint64(account.pieceCount)},
                                    {QStringLiteral("pieces"), piecesArray(account.pieces)}});
    // m_trackingNumbers is a set whose iteration order is not fixed. Sorting the numbers keeps
    // equal sets from producing different text, which would otherwise cause needless writes.
    QStringList tracking;
    for (const QByteArray &number : m_trackingNumbers)
        tracking << QString::fromLatin1(number);
    tracking.sort();
    const QJsonObject state{{QStringLiteral("version"), kStateVersion},
                            {QStringLiteral("transactionID"), qint64(m_transactionID)},
                            {QStringLiteral("trackingSerial"), qint64(m_trackingSerial)},
                            {QStringLiteral("trackingNumbers"), QJsonArray::fromStringList(tracking)},
                            {QStringLiteral("accounts"), accounts},
                            {QStringLiteral("partnerAccounts"), partners}};
    return QJsonDocument(state).toJson(QJsonDocument::Indented);
}

// Rebuilds the state from the bytes of a state file. Everything is parsed into locals first, and
// the members are replaced only at the end. A file rejected at any point therefore leaves the
// vendor's state as it was. reason must not be null, because it is written directly on the JSON
// and tracking-number failures.
bool StandInVendor::restoreLocked(const QByteArray &bytes, QString *reason)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *reason = QStringLiteral("it is no JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset);
        return false;
    }
    // For a document that is an array, object() is empty, so every field read below also fails.
    // The reason stays "is not an object" because only the first failure is kept.
    Fields state(document.object(), QStringLiteral("the file"), reason);
    if (!document.isObject())
        state.fail(QStringLiteral("is not an object"));
    // Only version 1 is accepted. A file of any other version is rejected whole, not partly read.
    if (state.ok() && state.integer("version") != kStateVersion)
        state.fail(QStringLiteral("is not of version %1").arg(kStateVersion));
    // These fields are read even after a failure; they then return zero or empty values. The
    // single ok() check below covers all of them.
    const quint32 transactionID = state.count("transactionID");
    const qint64 trackingSerial = state.integer("trackingSerial");
    const QJsonArray trackingArray = state.array("trackingNumbers");
    const QJsonArray accountArray = state.array("accounts");
    const QJsonArray partnerArray = state.array("partnerAccounts");
    if (!state.ok())
        return false;

    // A tracking number listed twice collapses into one entry of the set.
    QSet<QByteArray> tracking;
    for (const QJsonValue &number : trackingArray) {
        if (!number.isString()) {
            *reason = QStringLiteral("a tracking number is not text");
            return false;
        }
        tracking.insert(number.toString().toLatin1());
    }
    QMap<QByteArray, Account> accounts;
    for (const QJsonValue &value : accountArray) {
        Fields fields(value, QStringLiteral("an account"), reason);
        Account account;
        account.number = fields.text("number");
        const auto digest = QByteArray::fromHex(fields.text("passPhraseDigest"));
        account.passPhraseDigest = digest;
        // The lower bound lets a register be negative, unlike the default bound of zero.
        account.descendingRegister = fields.integer("balanceMils", std::numeric_limits<qint64>::min() / 2);
        account.ascendingRegister = fields.integer("ascendingMils", std::numeric_limits<qint64>::min() / 2);
        account.pieceCount = fields.count("pieceCount");
        account.status = fields.text("status");
        account.webPassword = fields.text("webPassword");
        account.name = fields.text("name");
        account.transactions = fields.count("transactions");
        const QJsonArray pieces = fields.array("pieces");
        // An account number must be non-empty text that toUInt reads as non-zero, and it must be
        // unique in the file. For example, "0042" is accepted as 42, while "0" and "12a" both read
        // as 0 and are rejected.
        if (fields.ok() &&
            (account.number.isEmpty() || account.number.toUInt() == 0 || accounts.contains(account.number)))
            fields.fail(QStringLiteral("has no number of its own"));
        // readPieces fills account.pieces in place. On failure its reason names this account, for
        // example "a piece of account 42 has no text toZip5".
        if (!fields.ok() ||
            !readPieces(pieces, QStringLiteral("account %1").arg(QString::fromLatin1(account.number)), account.pieces,
                        reason))
            return false;
        accounts.insert(account.number, account);
    }
    QMap<QByteArray, PartnerAccount> partners;
    for (const QJsonValue &value : partnerArray) {
        Fields fields(value, QStringLiteral("a partner account"), reason);
        PartnerAccount account;
        account.id = fields.text("id");
        account.password = fields.text("password");
        account.balanceMils = fields.integer("balanceMils", std::numeric_limits<qint64>::min() / 2);
        account.pieceCount = fields.count("pieceCount");
        const QJsonArray pieces = fields.array("pieces");
        // A partner id only has to be non-empty and unique; unlike an account number, it need not
        // be numeric.
        if (fields.ok() && (account.id.isEmpty() || partners.contains(account.id)))
            fields.fail(QStringLiteral("has no id of its own"));
        if (!fields.ok() ||
            !readPieces(pieces, QStringLiteral("partner account %1").arg(QString::fromLatin1(account.id)),
                        account.pieces, reason))
            return false;
        partners.insert(account.id, account);
    }
    // Accounts given to the vendor that the file does not hold are kept.
    for (auto it = m_accounts.cbegin(); it != m_accounts.cend(); ++it)
        if (!accounts.contains(it.key()))
            accounts.insert(it.key(), it.value());
    for (auto it = m_partnerAccounts.cbegin(); it != m_partnerAccounts.cend(); ++it)
        if (!partners.contains(it.key()))
            partners.insert(it.key(), it.value());
    // Reached only when every part of the file has been read. For keys in both places, the file's
    // accounts replace those the vendor already had.
    m_transactionID = transactionID;
    // The lower bound of zero in integer() keeps this cast from wrapping a negative value.
    m_trackingSerial = quint64(trackingSerial);
    m_trackingNumbers = tracking;
    m_accounts = accounts;
    m_partnerAccounts = partners;
    return true;
}

// Writes the state to m_stateFile if one is set and the state differs from what was last written.
// With no file set, the state lives in memory only.
void StandInVendor::saveLocked()
{
    if (m_stateFile.isEmpty())
        return;
    const QByteArray state = stateLocked();
    if (state == m_savedState)
        return;
    // QSaveFile writes to a separate file and replaces the target only on commit. A failed write
    // therefore leaves the previous file whole.
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(state) != state.size() || !file.commit()) {
        std::fprintf(stderr, "tolvane-standins: could not write the vendor's accounts to %s: %s\n",
                     qPrintable(m_stateFile), qPrintable(file.errorString()));
        // m_savedState stays unchanged, so the next save tries the write again.
        return;
    }
    m_savedState = state;
}

// Sets the file that holds the state across runs and loads it if present. Returns an empty string
// when all is well, or a message for the user explaining what happened.
QString StandInVendor::keepStateIn(const QString &path)
{
    const Changing lock(*this);
    m_stateFile = path;
    // Cleared so that the first save after this call writes the file even if no state was loaded.
    m_savedState.clear();
    QFile file(path);
    // A missing file is not an error. The first save creates it.
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly)) {
        // Nothing is written over a file that could not be read.
        m_stateFile.clear();
        return QStringLiteral("The vendor's accounts in %1 cannot be read (%2): this run keeps them in memory only.")
            .arg(path, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QString reason;
    if (restoreLocked(bytes, &reason)) {
        // Taken from the restored state, not from the file's bytes, so a save with no change
        // writes nothing. Accounts kept from memory but absent in the file make this text differ,
        // so the next save adds them to the file.
        m_savedState = stateLocked();
        return QString();
    }
    // Kept aside, never lost, beside the copies of earlier damages; the
    // vendor starts from the accounts it was given.
    const QString aside = damagedCopyPath(path);
    // restoreLocked has left the members untouched, so the vendor keeps the accounts it was given.
    if (!QFile::rename(path, aside)) {
        // With no state file set, the damaged file, which could not be moved, is never written
        // over.
        m_stateFile.clear();
        return QStringLiteral("The vendor's accounts in %1 are damaged (%2) and cannot be moved aside: this run "
                              "keeps them in memory only.")
            .arg(path, reason);
    }
    // m_stateFile still names the original path, so the next save writes a fresh file there.
    return QStringLiteral("The vendor's accounts in %1 are damaged (%2): the file is kept as %3, and the vendor "
                          "starts afresh.")
        .arg(path, reason, aside);
}
