#include "services/PurchaseSettlement.h"

#include "mailcategory/MailCategory.h"
#include "model/MailingLogServices.h"
#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "platform/DataFolder.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/ProgramExit.h"
#include "platform/PropertyList.h"
#include "services/ChargeGate.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "services/QVShipmentRHOExtras.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <functional>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How many newer pieces are fetched again for one intent at most.
constexpr quint32 kMaxPiecesSearched = 50;

std::function<void(const QString &)> &settledPieceObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

std::shared_ptr<StampKeeper> &stampKeeper()
{
    static std::shared_ptr<StampKeeper> keeper;
    return keeper;
}

QStringList &pendingNotes()
{
    static QStringList notes;
    return notes;
}

QString dollars(qint64 mils)
{
    return QStringLiteral("$") + twoDigitDollarFormatter().stringFromNumber(Decimal::fromMils(mils));
}

// What a settlement's notes are about: the noun of each kind of intent, the
// stamps that a stamp run left without their entry, a postage purchase
// whose outcome is not known (it may have been charged: its record ends
// unlogged), and a stamp or a piece that is left for a later status (the
// vendor would not send it again yet, or a paid stamp could not be saved).
enum class Settled { Purchase, Piece, Stamp, Label, UnloggedStamps, PurchaseUnknown, StampLeft, PieceLeft };

// A stamp or a piece left for a later status: not settled yet.
bool isLeft(Settled subject) { return subject == Settled::StampLeft || subject == Settled::PieceLeft; }

// Whether a note settles a request whose reply was lost, or one whose reply
// came and whose entry alone was outstanding.
enum class Reply { Lost, Came };

struct Notes {
    QStringList texts;
    QList<Settled> subjects;
    // How many purchases, pieces, stamps and labels the notes settle (the
    // stamps a stamp run left are not counted: their title is their own; a
    // stamp or a piece left for later is not settled).
    int settled = 0;
    // Every one of those had its reply lost.
    bool repliesLost = true;
    // The records told as not settled yet (kept for a later status), which
    // the user may end from the note: their ids and what they are.
    struct Endable {
        QString id;
        QString description;
    };
    QList<Endable> endable;

    void add(Settled subject, const QString &text, Reply reply = Reply::Lost, int count = 1)
    {
        texts << text;
        subjects << subject;
        if (subject == Settled::UnloggedStamps || isLeft(subject))
            return;
        settled += count;
        repliesLost = repliesLost && reply == Reply::Lost;
    }
    void add(Settled subject, const QStringList &more)
    {
        for (const QString &text : more)
            add(subject, text);
    }
};

Settled subjectOf(const QString &kind)
{
    if (kind == PurchaseIntentPurchase || kind == PurchaseIntentPartnerPurchase)
        return Settled::Purchase;
    if (kind == PurchaseIntentStamp)
        return Settled::Stamp;
    if (kind == PurchaseIntentLabel)
        return Settled::Label;
    return Settled::Piece;
}

// "A purchase whose reply was lost is settled.", "Stamps are settled.", ...
QString titleFor(const QString &one, const QString &many, bool single, bool lost)
{
    if (single)
        return lost ? QStringLiteral("A %1 whose reply was lost is settled.").arg(one)
                    : QStringLiteral("A %1 is settled.").arg(one);
    return lost ? QStringLiteral("%1 whose replies were lost are settled.").arg(many)
                : QStringLiteral("%1 are settled.").arg(many);
}

// The alert's message: what was settled, named as what it is; a reply is
// said to be lost only when every one settled was.
QString settledTitle(const Notes &notes)
{
    // A purchase whose outcome is not known: that, and what to do, leads
    // whatever else the alert settles.
    if (const qsizetype unknown = notes.subjects.count(Settled::PurchaseUnknown); unknown > 0)
        return unknown == 1 ? QStringLiteral("Whether a purchase was charged is not known: check the transaction log "
                                             "before buying it again.")
                            : QStringLiteral("Whether purchases were charged is not known: check the transaction log "
                                             "before buying them again.");
    QList<Settled> kinds;
    for (Settled subject : notes.subjects)
        if (subject != Settled::UnloggedStamps && !isLeft(subject) && !kinds.contains(subject))
            kinds.append(subject);
    // Only stamps and pieces left for a later status: nothing is settled yet.
    if (kinds.isEmpty() && !notes.subjects.contains(Settled::UnloggedStamps)) {
        const qsizetype stamps = notes.subjects.count(Settled::StampLeft);
        const qsizetype pieces = notes.subjects.count(Settled::PieceLeft);
        if (stamps > 0 && pieces > 0)
            return QStringLiteral("Stamps and pieces are not settled yet.");
        if (pieces > 0)
            return pieces == 1 ? QStringLiteral("A piece is not settled yet.")
                               : QStringLiteral("Pieces are not settled yet.");
        return stamps == 1 ? QStringLiteral("A stamp is not settled yet.")
                           : QStringLiteral("Stamps are not settled yet.");
    }
    // Stamps a run saved and never logged, with or without the run's stamp
    // whose reply was lost: bought before the program ended.
    if (kinds.isEmpty() ||
        (notes.subjects.contains(Settled::UnloggedStamps) && kinds == QList<Settled>{Settled::Stamp}))
        return QStringLiteral("Stamps bought before the program ended are settled.");
    const bool one = notes.settled == 1;
    const bool lost = notes.repliesLost;
    if (kinds.size() == 1) {
        switch (kinds.first()) {
        case Settled::Purchase:
            return titleFor(QStringLiteral("purchase"), QStringLiteral("Purchases"), one, lost);
        case Settled::Stamp:
        case Settled::UnloggedStamps:
        case Settled::StampLeft:
            return titleFor(QStringLiteral("stamp"), QStringLiteral("Stamps"), one, lost);
        case Settled::Label:
            return titleFor(QStringLiteral("label"), QStringLiteral("Labels"), one, lost);
        case Settled::Piece:
        case Settled::PieceLeft:
        case Settled::PurchaseUnknown:
            break;
        }
        return titleFor(QStringLiteral("piece"), QStringLiteral("Pieces"), one, lost);
    }
    return titleFor(QString(),
                    kinds.contains(Settled::Purchase) ? QStringLiteral("Purchases and pieces")
                                                      : QStringLiteral("Pieces"),
                    false, lost);
}

// How a note's console line begins: what it settled (a postage purchase,
// the partner's too, is a purchase).
QString consoleLead(Settled subject)
{
    switch (subject) {
    case Settled::Purchase:
    case Settled::PurchaseUnknown:
        return QStringLiteral("Purchase settled:");
    case Settled::Piece:
        break;
    case Settled::Stamp:
    case Settled::UnloggedStamps:
        return QStringLiteral("Stamp settled:");
    case Settled::Label:
        return QStringLiteral("Label settled:");
    case Settled::StampLeft:
        return QStringLiteral("Stamp not settled yet:");
    case Settled::PieceLeft:
        return QStringLiteral("Piece not settled yet:");
    }
    return QStringLiteral("Piece settled:");
}

// ---- Notes that could not be shown, kept for the next start

// The file of the notes kept, in the folder this copy locked (reached
// through its descriptor, as the journal is); empty without a support folder.
QString untoldNotesPath()
{
    if (dataFolderClaimed())
        return heldDataFilePath(UntoldSettlementNotesFileName);
    const QString folder = applicationSupportDirectory();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(UntoldSettlementNotesFileName);
}

// An alert kept for the next start: its title, text and whether it warns.
struct UntoldAlert {
    QString title;
    QString text;
    bool warning = false;
};

// The alerts kept; nothing (error says why) when the file cannot be read or
// holds no such list. No file: none.
std::optional<QList<UntoldAlert>> readUntoldAlerts(const QString &file, QString *error)
{
    if (!dataFileExists(file))
        return QList<UntoldAlert>();
    QFile input;
    const int fd = openDataFile(file, O_RDONLY);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return std::nullopt;
    }
    if (!input.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = input.errorString();
        return std::nullopt;
    }
    // Far more than any such file holds.
    constexpr qint64 kLargest = qint64(16) << 20;
    if (input.size() > kLargest) {
        *error = QStringLiteral("it is too large to be a property list");
        return std::nullopt;
    }
    const QByteArray data = input.readAll();
    QString readError;
    const std::optional<QVariant> root = readPropertyList(data, &readError);
    if (!root || root->typeId() != QMetaType::QVariantList) {
        *error = readError.isEmpty() ? QStringLiteral("its root is not a list") : readError;
        return std::nullopt;
    }
    QList<UntoldAlert> alerts;
    for (const QVariant &item : root->toList()) {
        const QVariantMap values = item.toMap();
        const UntoldAlert alert{values.value(QStringLiteral("title")).toString(),
                                values.value(QStringLiteral("text")).toString(),
                                values.value(QStringLiteral("warning")).toBool()};
        if (alert.text.isEmpty()) {
            *error = QStringLiteral("a note in it has no text");
            return std::nullopt;
        }
        alerts << alert;
    }
    return alerts;
}

// Moves a file that cannot be read aside ("<file>.damaged", numbered on),
// through the folder held; its new path, or nothing.
std::optional<QString> keepUnreadableAside(const QString &file)
{
    const QString aside = damagedCopyPath(file);
    const DataFileAt from = dataFileAt(file);
    const DataFileAt to = dataFileAt(aside);
    if (::renameat(from.folder, from.name.constData(), to.folder, to.name.constData()) != 0)
        return std::nullopt;
    syncFolder(QFileInfo(file).absolutePath());
    return aside;
}

// Keeps an alert that could not be shown (the program is stopping, or no
// dialog can be shown) beside the log, after those kept before, until a
// start shows it. A file that cannot be read is moved aside first (the next
// start tells it); the console says when the note cannot be kept.
void keepUntoldAlert(const Alert &alert)
{
    const QString file = untoldNotesPath();
    QString error;
    std::optional<QList<UntoldAlert>> kept = file.isEmpty() ? std::nullopt : readUntoldAlerts(file, &error);
    if (!kept && !file.isEmpty() && keepUnreadableAside(file))
        kept = QList<UntoldAlert>();
    QVariantList list;
    for (const UntoldAlert &earlier : kept.value_or(QList<UntoldAlert>()))
        list << QVariantMap{{QStringLiteral("title"), earlier.title},
                            {QStringLiteral("text"), earlier.text},
                            {QStringLiteral("warning"), earlier.warning}};
    list << QVariantMap{{QStringLiteral("title"), alert.messageText},
                        {QStringLiteral("text"), alert.informativeText},
                        {QStringLiteral("warning"), alert.style == Alert::Style::Warning}};
    const std::optional<QByteArray> data = kept ? writeBinaryPropertyList(list, &error) : std::nullopt;
    if (data && writeFileDurably(file, *data, &error)) {
        qInfo().noquote() << QStringLiteral("The note is kept in \"%1\" and shown at the next start.").arg(file);
        return;
    }
    qWarning().noquote() << QStringLiteral("The note could not be kept for the next start (%1): %2")
                                .arg(file.isEmpty() ? QStringLiteral("there is no support folder") : error,
                                     alert.informativeText);
}

// Whether an alert would not reach the user now (nobody is asked in
// automation mode: the automation takes the notes for its reply).
bool alertWouldBeLost() { return !alertCanBeShown() && !isAutomationMode(); }

// Shows the alerts an earlier run kept, once: in one alert (the title of
// the one kept, or of them all), then the file goes. A file that cannot be
// read is told, and moved aside. Nothing while no alert reaches the user.
void showUntoldAlerts()
{
    if (!alertCanBeShown())
        return;
    const QString file = untoldNotesPath();
    if (file.isEmpty() || !dataFileExists(file))
        return;
    QString error;
    const std::optional<QList<UntoldAlert>> kept = readUntoldAlerts(file, &error);
    if (!kept) {
        const std::optional<QString> aside = keepUnreadableAside(file);
        const QString text =
            QStringLiteral("Notes that Tolvane could not show before it ended were kept in \"%1\", but it cannot be "
                           "read (%2). %3 A purchase or a piece that an earlier run settled may be among them: check "
                           "the account's transaction log on the vendor's web site.")
                .arg(file, error,
                     aside ? QStringLiteral("It is kept as \"%1\".").arg(*aside)
                           : QStringLiteral("It could not be moved aside."));
        qWarning().noquote() << text;
        Alert alert = alertWithText(QStringLiteral("Notes of an earlier run cannot be read."), text);
        alert.buttons = {{QStringLiteral("OK"), 1}};
        alert.cancelAnswer = 1;
        runAlert(alert);
        return;
    }
    if (kept->isEmpty()) {
        removeDataFile(file);
        return;
    }
    QStringList texts;
    bool warning = false;
    for (const UntoldAlert &one : *kept) {
        texts << one.text;
        warning = warning || one.warning;
        qInfo().noquote() << QStringLiteral("Kept note shown:") << one.title << one.text;
    }
    Alert alert = alertWithText(kept->size() == 1 && !kept->first().title.isEmpty()
                                    ? kept->first().title
                                    : QStringLiteral("Notes that Tolvane could not show before it ended."),
                                texts.join(QStringLiteral("\n\n")));
    alert.buttons = {{QStringLiteral("OK"), 1}};
    alert.cancelAnswer = 1;
    alert.style = warning ? Alert::Style::Warning : Alert::Style::Informational;
    runAlert(alert);
    if (removeDataFile(file))
        syncFolder(QFileInfo(file).absolutePath());
}

// ---- Telling the notes

// The answer of the button that ends the records told as not settled yet.
constexpr int kStopAsking = 2;

// Asks the user whether to end the records told as not settled yet, saying
// what that means; ends them when confirmed (the console says so).
void askToEndNotSettled(const QList<Notes::Endable> &records)
{
    QStringList names;
    QStringList ids;
    for (const Notes::Endable &record : records) {
        names << record.description;
        ids << record.id;
    }
    const bool one = records.size() == 1;
    Alert confirm = alertWithText(
        one ? QStringLiteral("Stop asking whether it was charged?")
            : QStringLiteral("Stop asking whether they were charged?"),
        QStringLiteral("%1 %2 dropped: Tolvane no longer asks the vendor about %3 and logs nothing for %3. If %4 "
                       "charged, only the vendor's transaction log shows it. Do this only after you have looked "
                       "there.")
            .arg(one ? QStringLiteral("The record of the") : QStringLiteral("The records of the"),
                 names.join(QStringLiteral("; the ")) + (one ? QStringLiteral(" is") : QStringLiteral(" are")),
                 one ? QStringLiteral("it") : QStringLiteral("them"),
                 one ? QStringLiteral("it was") : QStringLiteral("any was")));
    confirm.buttons = {{QStringLiteral("Cancel"), 1}, {QStringLiteral("Stop Asking"), kStopAsking}};
    confirm.cancelAnswer = 1;
    confirm.style = Alert::Style::Warning;
    if (runAlert(confirm) != kStopAsking)
        return;
    QString error;
    if (!PurchaseJournal::end(ids, &error)) {
        Alert failed = alertWithText(QStringLiteral("The records could not be dropped."),
                                     QStringLiteral("%1 They are kept, and asked about again at the next account "
                                                    "status.")
                                         .arg(error));
        failed.buttons = {{QStringLiteral("OK"), 1}};
        failed.cancelAnswer = 1;
        runAlert(failed);
        return;
    }
    for (const QString &name : std::as_const(names))
        qInfo().noquote() << QStringLiteral("Not settled, ended by the user: the %1. Nothing was logged for it; only "
                                            "the vendor's transaction log shows whether it was charged.")
                                 .arg(name);
}

// Tells the user, once per settlement run, and keeps the notes for the
// automation's reply. Notes that no alert can show are kept beside the log
// for the next start, but for those whose record stays (the next status
// tells them again). An alert with notes not settled yet offers to stop
// asking about their records.
void tell(const Notes &settled)
{
    const QStringList &notes = settled.texts;
    if (notes.isEmpty())
        return;
    pendingNotes() << notes;
    for (qsizetype i = 0; i < notes.size(); ++i)
        qInfo().noquote() << consoleLead(settled.subjects.at(i)) << notes.at(i);
    const auto alertOf = [](const Notes &told) {
        Alert alert = alertWithText(settledTitle(told), told.texts.join(QStringLiteral("\n\n")));
        alert.buttons = {{QStringLiteral("OK"), 1}};
        alert.cancelAnswer = 1;
        alert.style =
            told.subjects.contains(Settled::PurchaseUnknown) ? Alert::Style::Warning : Alert::Style::Informational;
        return alert;
    };
    Alert alert = alertOf(settled);
    if (alertWouldBeLost()) {
        Notes kept;
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (!isLeft(settled.subjects.at(i)))
                kept.add(settled.subjects.at(i), notes.at(i));
        kept.repliesLost = settled.repliesLost;
        kept.settled = settled.settled;
        if (!kept.texts.isEmpty())
            keepUntoldAlert(alertOf(kept));
    } else if (!settled.endable.isEmpty() && !isAutomationMode()) {
        alert.buttons << AlertButton{QStringLiteral("Stop Asking…"), kStopAsking};
    }
    if (runAlert(alert) == kStopAsking)
        askToEndNotSettled(settled.endable);
}

// A damaged journal: kept aside (beside the copies of earlier damages) and
// told in an alert that says where, that a payment whose reply was lost may
// be missing from the mailing log, and where the vendor's record of it is;
// kept as a note for the automation's reply. True when a new journal starts.
bool tellDamagedJournal(const QString &why, const QString &hint)
{
    QString error;
    const std::optional<QString> aside = PurchaseJournal::keepDamagedJournalAside(&error);
    const QString lost =
        QStringLiteral("A payment whose reply was lost may be missing from the mailing log. %1").arg(hint);
    const QString text = aside
        ? QStringLiteral("%1 It is kept as \"%2\", and a new journal is started. %3").arg(why, *aside, lost)
        : QStringLiteral("%1 It could not be moved aside (%2): nothing can be bought until it is moved or removed. %3")
              .arg(why, error, lost);
    qWarning().noquote() << text;
    pendingNotes() << text;
    Alert alert = alertWithText(QStringLiteral("The purchase journal is damaged."), text);
    alert.buttons = {{QStringLiteral("OK"), 1}};
    alert.cancelAnswer = 1;
    alert.style = Alert::Style::Warning;
    if (alertWouldBeLost())
        keepUntoldAlert(alert);
    runAlert(alert);
    return aside.has_value();
}

// Writes the intent's entry to the log, else keeps it beside the log (then
// *keptBeside is set); false when neither took it. The entry names the
// intent's record, which its log write ends.
bool logEntry(QVariantMap entry, const PurchaseIntent &intent, bool *keptBeside = nullptr)
{
    entry.insert(QVShipmentPurchaseRecordsKey, QVariantList{intent.id});
    const std::shared_ptr<QVShipment> shipment = QVShipment::shipmentWithDictionary(entry);
    if (!shipment)
        return false;
    const auto log = sharedMailingLog();
    if (log->writeShipmentToLog(*shipment))
        return true;
    const bool kept = log->keepShipmentForLog(*shipment);
    if (keptBeside)
        *keptBeside = kept;
    return kept;
}

// The records whose settlement found them charged, this process.
QSet<QString> &chargedBySettlement()
{
    static QSet<QString> records;
    return records;
}

// The purchases whose settlement found that they may have been charged,
// this process.
QSet<QString> &mayHaveBeenChargedBySettlement()
{
    static QSet<QString> records;
    return records;
}

// The records that entries of the log name, read once per settlement.
class RecordsInLog
{
public:
    bool contains(const QString &id)
    {
        if (!m_records)
            m_records = sharedMailingLog()->purchaseRecordsInLog();
        return m_records->contains(id);
    }

private:
    std::optional<QSet<QString>> m_records;
};

// The account's pieces in the log (entries that name the account), by
// piece count: the amount each was logged at in mils (none for the stamps a
// stamp run's entry lists, whose price is the run's) and its destination
// ZIP5.
struct LoggedPiece {
    std::optional<qint64> amountMils;
    QString toZip5;
};
using LoggedPieces = QHash<quint32, LoggedPiece>;

LoggedPieces loggedPieces(quint32 serialNumber)
{
    LoggedPieces pieces;
    const auto log = sharedMailingLog();
    for (quint32 index = log->itemsInLog(); index-- > 0;) {
        const std::shared_ptr<QVShipment> entry = log->shipmentAtIndex(index);
        if (!entry)
            continue;
        // Only an entry that names the account is one of its pieces: a
        // partner label's transaction number, or an entry of another
        // account, may equal one of its piece counts.
        const qint64 account = entry->objectForKey(QVUSPSShipmentRHOAccountKey).toLongLong();
        if (serialNumber != 0 && (account <= 0 || quint32(account) != serialNumber))
            continue;
        const QVariantList stamps = entry->objectForKey(QVUSPSShipmentRHOTessaroPieceCountsKey).toList();
        for (const QVariant &stamp : stamps)
            if (stamp.toLongLong() > 0)
                pieces.insert(quint32(stamp.toLongLong()), LoggedPiece{});
        const QVariant count = entry->objectForKey(QVUSPSShipmentRHOPieceCountKey);
        if (!count.isValid() || count.toLongLong() <= 0)
            continue;
        QString postage = entry->objectForKey(QVUSPSShipmentPostageKey).toString();
        if (postage.isEmpty())
            postage = entry->objectForKey(QVShipmentPriceKey).toString();
        const std::optional<Decimal> amount = Decimal::parse(postage);
        pieces.insert(quint32(count.toLongLong()),
                      LoggedPiece{amount ? amount->toMils() : std::nullopt, entry->toAddress().ZIP5()});
    }
    return pieces;
}

// Each purchase entry of the log dated at the time or later, newest first,
// with its date and amount in mils (none when its price is no amount), until
// `visit` answers false. The log is in the order written, so the walk ends
// at the first older entry.
void forEachPurchaseLoggedSince(const QDateTime &since,
                                const std::function<bool(const QDateTime &, std::optional<qint64>)> &visit)
{
    const auto log = sharedMailingLog();
    for (quint32 index = log->itemsInLog(); index-- > 0;) {
        const std::shared_ptr<QVShipment> entry = log->shipmentAtIndex(index);
        if (!entry)
            continue;
        const QDateTime date = entry->objectForKey(QVShipmentShipDateKey).toDateTime();
        if (date.isValid() && date < since)
            return;
        if (entry->objectForKey(QVUSPSShipmentRHOTransactionTypeKey).toString() != QVUSPSShipmentRHOPurchaseTransaction)
            continue;
        const std::optional<Decimal> price = Decimal::parse(entry->objectForKey(QVShipmentPriceKey).toString());
        if (!visit(date, price ? price->toMils() : std::nullopt))
            return;
    }
}

// Whether the log holds the purchase entry written for the intent: a
// purchase of its amount dated when the intent was made (the entry's date is
// the intent's own, whether the purchase's reply or a settlement wrote it).
bool purchaseLoggedFor(const PurchaseIntent &intent)
{
    bool found = false;
    forEachPurchaseLoggedSince(intent.created.addMSecs(-1), [&](const QDateTime &date, std::optional<qint64> mils) {
        found = date.isValid() && qAbs(date.msecsTo(intent.created)) <= 1 && mils == intent.amountMils;
        return !found;
    });
    return found;
}

QString pieceName(const PurchaseIntent &intent)
{
    if (intent.kind == PurchaseIntentStamp)
        return QStringLiteral("stamp");
    if (intent.kind == PurchaseIntentLabel)
        return QStringLiteral("label");
    if (intent.kind == PurchaseIntentPurchase)
        return QStringLiteral("postage purchase");
    if (intent.kind == PurchaseIntentPartnerPurchase)
        return QStringLiteral("partner label service's postage purchase");
    return QStringLiteral("piece");
}

QString describe(const PurchaseIntent &intent)
{
    QString text = QStringLiteral("%1 of %2 (requested %3")
                       .arg(pieceName(intent), dollars(intent.amountMils),
                            intent.created.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!intent.toZip5.isEmpty())
        text += QStringLiteral(", to ZIP %1").arg(intent.toZip5);
    return text + QLatin1Char(')');
}

// What the vendor said of a refusal, as " (error 1003: text)": its code
// when it gave one and the text the program knows for it; empty when it said
// neither (a refusal without a code).
QString refusalReason(const QVRHOResponse &refusal)
{
    QString why;
    if (refusal.returnCode() != 0)
        why = QStringLiteral("error %1").arg(refusal.returnCode());
    if (const QString description = refusal.errorDescription(); !description.isEmpty())
        why += why.isEmpty() ? description : QStringLiteral(": ") + description;
    return why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why);
}

// The stamps a settlement of this process found and could not save: fetched
// again at the next status, although this process made their records (they
// are no stamp run's to print).
QSet<QString> &stampsNotSaved()
{
    static QSet<QString> records;
    return records;
}

// Each record left for a later status is told once a run, not at every
// status.
bool firstToldThisRun(const PurchaseIntent &intent)
{
    static QSet<QString> told;
    if (told.contains(intent.id))
        return false;
    told.insert(intent.id);
    return true;
}

QString logFailure(const PurchaseIntent &intent)
{
    return QStringLiteral("The %1 was charged, but neither the mailing log nor the file beside it could take its "
                          "entry; it is tried again at the next account status.")
        .arg(describe(intent));
}

// Reports a piece found by the settlement to the vendor, as its reply would
// have (the receipt decision is the request's).
void sendReceiptForSettledPiece(QVRHOCommandCenter &client, const PurchaseIntent &intent, quint32 pieceCount)
{
    std::shared_ptr<QVRHOIndiciumRequest> request;
    if (intent.kind == PurchaseIntentStamp) {
        if (!intent.request.isEmpty())
            request = QVRHOStampIndiciumRequest::initWithCoder(intent.request);
    } else if (intent.kind == PurchaseIntentIndicium && !intent.piece.isEmpty()) {
        request = QVRHOIndiciumRequest::indiciumRequestWithShipment(QVShipment(intent.piece));
    }
    if (request)
        client.sendReceiptTransactionForRequest(*request, QString::number(pieceCount));
}

// Removes the intent; a journal that cannot be written is said on the
// console (the intent is settled again later, and finds its entry logged).
void drop(const PurchaseIntent &intent) { PurchaseJournal::end({intent.id}); }

// Removes the intent of a charge the settlement found logged.
void dropCharged(const PurchaseIntent &intent)
{
    drop(intent);
    chargedBySettlement().insert(intent.id);
}

QString piecesName(const QString &kind)
{
    if (kind == PurchaseIntentStamp)
        return QStringLiteral("stamps");
    if (kind == PurchaseIntentLabel)
        return QStringLiteral("labels");
    if (kind == PurchaseIntentPurchase)
        return QStringLiteral("postage purchases");
    return QStringLiteral("pieces");
}

// Records of one kind whose entries the log holds (the program ended
// between an entry's log write and its records' end): they end, nothing is
// logged again, and they are told in one note (a stamp run's entry names
// every stamp of the run). `waiting`: how many of those stamps wait in the
// stamp window to be printed.
QString endLogged(const QList<PurchaseIntent> &records, qsizetype waiting = 0)
{
    for (const PurchaseIntent &intent : records)
        dropCharged(intent);
    const PurchaseIntent &first = records.first();
    const bool one = records.size() == 1;
    // A label whose outcome was unknown is logged as it was sent: it may
    // not have been charged.
    const bool charged = first.kind != PurchaseIntentLabel ||
        std::all_of(records.cbegin(), records.cend(), [](const PurchaseIntent &intent) { return intent.charged; });
    QString where;
    if (first.kind == PurchaseIntentIndicium || (first.kind == PurchaseIntentLabel && charged)) {
        where = one ? QStringLiteral(", from where it can be printed again")
                    : QStringLiteral(", from where they can be printed again");
    } else if (first.kind == PurchaseIntentStamp && waiting > 0) {
        if (one)
            where = QStringLiteral(", and the stamp waits in the stamp window to be printed");
        else if (waiting == records.size())
            where = QStringLiteral(", and they wait in the stamp window to be printed");
        else
            where = QStringLiteral(", and %1 of them %2 in the stamp window to be printed")
                        .arg(waiting)
                        .arg(waiting == 1 ? QStringLiteral("waits") : QStringLiteral("wait"));
    }
    if (one)
        return (charged ? QStringLiteral("The %1 was charged. It is in the mailing log%2.")
                        : QStringLiteral("The %1 is in the mailing log%2."))
            .arg(describe(first), where);
    qint64 total = 0;
    QDateTime earliest = first.created;
    QDateTime latest = first.created;
    for (const PurchaseIntent &intent : records) {
        total += intent.amountMils;
        earliest = std::min(earliest, intent.created);
        latest = std::max(latest, intent.created);
    }
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    const QString from = earliest.toString(format);
    const QString to = latest.toString(format);
    const QString what =
        QStringLiteral("%1 %2 of %3 in all (requested %4)")
            .arg(records.size())
            .arg(piecesName(first.kind), dollars(total), from == to ? from : QStringLiteral("%1 to %2").arg(from, to));
    return (charged ? QStringLiteral("%1 were charged. They are in the mailing log%2.")
                    : QStringLiteral("%1 are in the mailing log%2."))
        .arg(what, where);
}

QString transactionLogHint(QVRHOCommandCenter &client)
{
    const std::optional<QUrl> url = client.logURL();
    return url ? QStringLiteral("Check the account's transaction log on the vendor's web site (%1).")
                     .arg(url->toString(QUrl::RemoveQuery))
               : QStringLiteral("Check the account's transaction log on the vendor's web site.");
}

// The numbers and codes the label server gives a label in its reply. A piece
// as it was sent holds none of its own: what it holds under these keys are
// the window's samples or an earlier piece's.
const QStringList &labelReplyNumberKeys()
{
    static const QStringList keys{QVUSPSShipmentPICKey,
                                  QVUSPSShipmentConfirmKey,
                                  QVUSPSShipmentBarcodeNumberKey,
                                  QVUSPSShipmentDisplayLabelNumberKey,
                                  QVUSPSShipmentCustomsBarcodeNumberKey,
                                  QVUSPSShipmentRHOPieceCountKey,
                                  QVUSPSShipmentRDCKey,
                                  QVUSPSShipmentMailerIDKey,
                                  QVUSPSShipmentRHOIndiciumDataKey};
    return keys;
}

// A label whose request got no reply: logged as it was sent, with its
// outcome unknown and without any number the label server did not give it
// (the log shows that its tracking number is not known).
QString logLabelOfUnknownOutcome(const PurchaseIntent &intent, const QString &hint)
{
    QVariantMap entry = intent.piece;
    for (const QString &key : labelReplyNumberKeys())
        entry.remove(key);
    entry.insert(QVShipmentDeliveryStatusKey, PurchaseOutcomeUnknownStatus);
    if (!entry.contains(QVShipmentPrintDateKey))
        entry.insert(QVShipmentPrintDateKey, intent.created);
    if (!logEntry(entry, intent))
        return logFailure(intent);
    return QStringLiteral("The label server did not answer the request for a %1. Whether it was charged cannot be "
                          "learnt from the label server: the piece is in the mailing log as it was sent, with the "
                          "status \"%2\" and no tracking number (none is known). %3")
        .arg(describe(intent), PurchaseOutcomeUnknownStatus, hint);
}

// A purchase for the partner label service's account: no status of the
// postage account tells its outcome, and it owes no log entry. It ends, and
// the user is told where its outcome shows.
QString settlePartnerPurchase(const PurchaseIntent &intent)
{
    drop(intent);
    return QStringLiteral("Whether the %1 was charged cannot be learnt from the Postwell server: the partner "
                          "account's balance (Buy Postage, with its partner box on) shows whether it was. Do not buy "
                          "it again before you have looked.")
        .arg(describe(intent));
}

// A record another copy began that may still be charging (a copy on another
// computer sharing the folder, its request under way): not judged now, left
// for a later status.
bool leftToItsWriter(const PurchaseIntent &intent)
{
    if (!PurchaseJournal::anotherWriterMayStillBeCharging(intent))
        return false;
    qInfo().noquote() << QStringLiteral("The purchase record %1 was begun by the copy of Tolvane on %2 (process %3) "
                                        "at %4, whose request may still be under way: it is settled at a later "
                                        "account status.")
                             .arg(intent.id, intent.writerHost)
                             .arg(intent.writerProcess)
                             .arg(intent.created.toString(Qt::ISODate));
    return true;
}

// One settlement of the journal with a valid status: the loop hands each
// record to the rule of its kind (purchase, piece, stamp, label, partner
// purchase); what the rules share (the pieces the log holds, the stamps the
// stamp window saved, the pieces claimed so far) lives here, read once.
class JournalSettlement
{
public:
    JournalSettlement(QVRHOCommandCenter &client, const QVRHOResponse &status, std::shared_ptr<StampKeeper> keeper,
                      Notes &notes)
        : m_client(client), m_status(status), m_keeper(std::move(keeper)), m_notes(notes),
          m_hint(transactionLogHint(client))
    {}

    void settle(const QList<PurchaseIntent> &intents)
    {
        for (const PurchaseIntent &intent : intents) {
            if (PurchaseJournal::isUnderWay(intent.id) || leftToItsWriter(intent))
                continue;
            if (intent.serialNumber != 0 && m_status.serialNumber() != 0 &&
                intent.serialNumber != m_status.serialNumber())
                continue; // another account's: settled when that account signs in
            if (m_inLog.contains(intent.id)) {
                m_loggedAlready[intent.kind] << intent;
                continue;
            }
            if (intent.kind == PurchaseIntentPurchase)
                settlePurchase(intent);
            else if (intent.kind == PurchaseIntentIndicium)
                settlePiece(intent);
            else if (intent.kind == PurchaseIntentStamp)
                settleStamp(intent);
            else if (intent.kind == PurchaseIntentLabel)
                settleLabel(intent);
            else if (intent.kind == PurchaseIntentPartnerPurchase)
                m_notes.add(Settled::Purchase, settlePartnerPurchase(intent));
        }
        tellLoggedAlready();
    }

private:
    // A postage purchase: logged already (told by its date), logged from its
    // reply's entry, not charged when the control register grew by less
    // than its amount, else it may have been charged (told, not logged).
    void settlePurchase(const PurchaseIntent &intent)
    {
        const QString requested = intent.created.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        if (purchaseLoggedFor(intent)) {
            dropCharged(intent);
            m_notes.add(Settled::Purchase,
                        QStringLiteral("The postage purchase of %1 (requested %2) was charged. It is in the mailing "
                                       "log.")
                            .arg(dollars(intent.amountMils), requested),
                        Reply::Came);
            return;
        }
        if (intent.charged) {
            logAnsweredCharge(intent, 0, QString());
            return;
        }
        if (controlGrowth(intent) < intent.amountMils) {
            drop(intent);
            m_notes.add(Settled::Purchase,
                        QStringLiteral("The postage purchase of %1 (requested %2) was not charged. "
                                       "Nothing was logged; buy it again if you still need it.")
                            .arg(dollars(intent.amountMils), requested));
            return;
        }
        tellPurchaseMayHaveBeenCharged(intent);
    }

    // How much the account's control register grew since the purchase was
    // requested. It never goes down (a refund does not lower it), so a
    // growth smaller than the purchase proves it was not charged.
    qint64 controlGrowth(const PurchaseIntent &intent) const
    {
        return m_status.ascendingRegister() + m_status.descendingRegister() -
            (intent.ascendingRegister + intent.descendingRegister);
    }

    // A purchase whose reply was lost while the control register grew by at
    // least its amount: the registers carry no purchase's identity, so the
    // growth may be another client's purchase or a refund. It is told as
    // "may have been charged", with the growth and where to look, and ends
    // unlogged: nothing later tells more, and only a reply may log a
    // purchase as this computer's.
    void tellPurchaseMayHaveBeenCharged(const PurchaseIntent &intent)
    {
        drop(intent);
        mayHaveBeenChargedBySettlement().insert(intent.id);
        m_notes.add(Settled::PurchaseUnknown,
                    QStringLiteral("The postage purchase of %1 (requested %2) may have been charged: its reply was "
                                   "lost, and the account's control register has grown by %3 since, but a purchase "
                                   "by another client of the account (another computer, the vendor's web site) or a "
                                   "refund grows it as well, so the growth does not tell whose it was. It was not "
                                   "logged as a purchase of this computer. %4 Look there before buying it again.")
                        .arg(dollars(intent.amountMils), intent.created.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                             dollars(controlGrowth(intent)), m_hint));
    }

    // A piece's indicium: logged from its reply's entry, or found among the
    // account's newer pieces by a reprint.
    void settlePiece(const PurchaseIntent &intent)
    {
        if (!intent.charged) {
            findByReprint(intent);
            return;
        }
        const quint32 count = pieceCountOf(intent);
        if (!endIfPieceLogged(intent, count))
            logAnsweredCharge(intent, count, QStringLiteral(", from where it can be printed again"));
    }

    // A label of the label server: logged from its reply's entry, or, with
    // no reply, logged as it was sent with its outcome unknown.
    void settleLabel(const PurchaseIntent &intent)
    {
        if (!intent.charged) {
            m_notes.add(Settled::Label, logLabelOfUnknownOutcome(intent, m_hint));
            return;
        }
        const quint32 count = pieceCountOf(intent);
        if (!endIfPieceLogged(intent, count))
            logAnsweredCharge(intent, count, QStringLiteral(", from where it can be printed again"));
    }

    // A stamp. Its reply came: logged from the reply's entry; a stamp saved
    // and not printed waits in the stamp window; one an earlier run never
    // saved was never printed either (a run prints after its entry): it is
    // fetched again from the vendor and kept there (no reply, or a refusal,
    // leaves the record for a later status, which asks again; a refusal is
    // told); one this process bought and did not save is its run's to
    // print. Its reply was lost: the stamp the stamp window saved under the
    // record is this one (logged with its run's stamps), else it is
    // searched for by a reprint.
    void settleStamp(const PurchaseIntent &intent)
    {
        if (!intent.charged) {
            if (!m_keeper || !takeSavedStamp(intent))
                findByReprint(intent);
            return;
        }
        const quint32 count = pieceCountOf(intent);
        if (endIfPieceLogged(intent, count))
            return;
        QString printable;
        if (m_keeper && count != 0) {
            readSaved();
            bool kept = m_waiting.contains(count);
            const bool runsOwn = PurchaseJournal::madeByThisProcess(intent.id) && !stampsNotSaved().contains(intent.id);
            if (!kept && !runsOwn && !m_saved.contains(count)) {
                const std::shared_ptr<QVRHOResponse> reprint = m_client.reprintIndicium(qint64(count));
                if (!reprint)
                    return; // the vendor did not answer: settled at a later status
                if (reprint->returnCode() != 1) {
                    tellStampLeft(intent, count, *reprint);
                    return;
                }
                // Only the vendor's copy of this stamp is kept for printing.
                if (reprint->piececount() == count && qint64(reprint->transactionAmountMils()) == intent.amountMils) {
                    QString unsaved;
                    kept = keepStamp(intent, *reprint, &unsaved);
                    if (!kept && !unsaved.isEmpty()) {
                        tellStampNotSaved(intent, count, unsaved);
                        return;
                    }
                }
                if (!kept)
                    printable = QStringLiteral("; the stamp could not be fetched again from the vendor, so it "
                                               "cannot be printed");
            }
            m_claimed.insert(count);
            if (kept)
                printable = QStringLiteral(", and the stamp waits in the stamp window to be printed");
        }
        logAnsweredCharge(intent, count, printable);
    }

    // The vendor refused to send a paid stamp again: its record stays (it is
    // neither logged nor printable yet) and the next status asks again. Told
    // once a run, not at every status.
    void tellStampLeft(const PurchaseIntent &intent, quint32 count, const QVRHOResponse &refusal)
    {
        if (!firstToldThisRun(intent))
            return;
        m_notes.add(Settled::StampLeft,
                    QStringLiteral("The %1 was charged: it is piece %2. The vendor refused to send it again%3, so "
                                   "it is not in the mailing log and cannot be printed yet. It is kept, and fetched "
                                   "again at the next account status.")
                        .arg(describe(intent))
                        .arg(count)
                        .arg(refusalReason(refusal)));
    }

    // A paid stamp fetched again could not be saved for the stamp window
    // (`why`: the system's reason): its record stays, so that the next
    // status fetches it again and logs it once it is saved. Told once a run.
    void tellStampNotSaved(const PurchaseIntent &intent, quint32 count, const QString &why)
    {
        if (!firstToldThisRun(intent))
            return;
        QString reason = why;
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        m_notes.add(Settled::StampLeft,
                    QStringLiteral("The %1 was charged: it is piece %2. The vendor sent it again, but it could not be "
                                   "saved for the stamp window (%3), so it is not in the mailing log and cannot be "
                                   "printed yet. It is kept, and fetched again at the next account status.")
                        .arg(describe(intent))
                        .arg(count)
                        .arg(reason));
    }

    // The record is kept for the next status: told once a run, with why
    // whether it was charged is not known yet (`because`, ending before
    // ", so whether it was charged…"), and anything to add after.
    void tellNotSettledYet(const PurchaseIntent &intent, const QString &because, const QString &after = {})
    {
        if (!firstToldThisRun(intent))
            return;
        m_notes.endable.append({intent.id, describe(intent)});
        m_notes.add(intent.kind == PurchaseIntentStamp ? Settled::StampLeft : Settled::PieceLeft,
                    QStringLiteral("The %1 is not settled yet: %2, so whether it was charged is not known. Nothing "
                                   "was logged. %3 It is kept, and asked about again at the next account status%4.")
                        .arg(describe(intent), because, m_hint, after));
    }

    // The program ended after the stamp was saved and before its record
    // went: the saved stamp is this one (by the record its file keeps; for
    // an older file, the first newer unclaimed stamp of the same amount).
    // It owes its entry (the stamp keeper logged it first) and waits in the
    // stamp window to be printed. False when no saved stamp is this one.
    bool takeSavedStamp(const PurchaseIntent &intent)
    {
        readSaved();
        std::optional<quint32> savedPiece;
        if (const auto found = m_savedByIntent->constFind(intent.id); found != m_savedByIntent->cend()) {
            savedPiece = *found;
        } else {
            for (const StampKeeper::SavedStamp &stamp : std::as_const(m_savedWithoutIntent)) {
                if (stamp.pieceCount > intent.pieceCount && stamp.pieceCount <= m_status.piececount() &&
                    stamp.amountMils == intent.amountMils && !m_claimed.contains(stamp.pieceCount)) {
                    savedPiece = stamp.pieceCount;
                    break;
                }
            }
        }
        if (!savedPiece)
            return false;
        m_claimed.insert(*savedPiece);
        dropCharged(intent);
        if (pieces().contains(*savedPiece))
            m_notes.add(Settled::Stamp,
                        QStringLiteral("The %1 was charged: it is piece %2. It is in the mailing log, and the stamp "
                                       "waits in the stamp window to be printed.")
                            .arg(describe(intent))
                            .arg(*savedPiece),
                        Reply::Came);
        return true;
    }

    // A charged piece (its reply came) whose piece the log holds: it ends,
    // told as charged; false when the log does not hold it.
    bool endIfPieceLogged(const PurchaseIntent &intent, quint32 count)
    {
        if (count == 0 || !pieces().contains(count))
            return false;
        dropCharged(intent);
        m_notes.add(subjectOf(intent.kind),
                    QStringLiteral("The %1 was charged: it is piece %2. It is in the mailing log.")
                        .arg(describe(intent))
                        .arg(count),
                    Reply::Came);
        return true;
    }

    // Logs the entry of a charge whose reply came, kept in its record (an
    // earlier run ended between the reply and the entry, or this process's
    // road ended without logging it: its log refused). `printable` ends the
    // note: where the piece can be printed from.
    void logAnsweredCharge(const PurchaseIntent &intent, quint32 count, const QString &printable)
    {
        const Settled subject = subjectOf(intent.kind);
        // Asked before the log write, which ends the record.
        const bool earlierRun = !PurchaseJournal::madeByThisProcess(intent.id);
        if (!logEntry(intent.piece, intent)) {
            m_notes.add(subject, logFailure(intent), Reply::Came);
            return;
        }
        chargedBySettlement().insert(intent.id);
        if (count != 0)
            pieces().insert(count, LoggedPiece{intent.amountMils, intent.toZip5});
        m_notes.add(subject,
                    QStringLiteral("The %1 was charged and its reply came, but %2. It is in the mailing log now%3.")
                        .arg(describe(intent),
                             earlierRun ? QStringLiteral("the program ended before it was logged")
                                        : QStringLiteral("it was not logged then"),
                             printable),
                    Reply::Came);
    }

    // An indicium or a stamp whose reply was lost. It is charged only when
    // the vendor sends its piece again, and a piece is its own only when it
    // can be no other: every newer piece that the log does not hold is
    // fetched again with the reprint transaction, and a piece is a
    // candidate when everything its reply tells agrees with what the
    // request sent (agreesWithRecord). The record keeps the candidates
    // found so far and how far the search has come, so that each status
    // goes on from where the last one stopped. Once every newer piece is
    // fetched, the candidates the log does not hold and no other record
    // took decide: the one left is the piece (a kept one fetched again and
    // checked once more), logged with the reprinted indicium (a stamp saved
    // by the stamp window is never taken; a stamp is kept for the stamp
    // window before its entry is logged). It is not charged only when that
    // is proven: the piece count did not grow past the record, or every
    // newer piece is fetched and none can be it (then, when a newer piece
    // of its amount is in the log, it may be that one). Anything else keeps
    // the record for a later status, told as not settled yet: no reply to a
    // reprint, a reprint the vendor refused or answered with another piece
    // (it tells nothing of that piece, and no conclusion is drawn past it),
    // two or more candidates (named), or more newer pieces than one status
    // fetches again. The account's registers are no proof: a refund lowers
    // the ascending register.
    void findByReprint(const PurchaseIntent &intent)
    {
        const PieceSearch search = searchNewerPieces(intent);
        rememberSearch(intent, search);
        if (search.unanswered)
            return; // the vendor did not answer: settled at a later status
        if (search.refused) {
            tellNotSettledYet(intent,
                              QStringLiteral("the vendor refused to send piece %1 again%2")
                                  .arg(search.stoppedAt)
                                  .arg(refusalReason(*search.refused)));
            return;
        }
        if (search.answeredWith != 0) {
            tellNotSettledYet(intent,
                              QStringLiteral("the vendor answered the request for piece %1 with piece %2")
                                  .arg(search.stoppedAt)
                                  .arg(search.answeredWith));
            return;
        }
        // The candidates no other record or entry holds: those kept from
        // earlier statuses, then those found now (with their replies).
        QList<std::pair<quint32, std::shared_ptr<QVRHOResponse>>> open;
        for (const quint32 count : intent.candidates)
            if (!takenByAnother(count))
                open.append({count, nullptr});
        for (const auto &candidate : search.candidates)
            open.append(candidate);
        if (search.last < m_status.piececount()) {
            QList<quint32> counts;
            for (const auto &candidate : std::as_const(open))
                counts << candidate.first;
            tellBeyondReach(intent, search.reached, counts);
            return;
        }
        if (open.size() == 1) {
            const quint32 count = open.first().first;
            std::shared_ptr<QVRHOResponse> reprint = open.first().second;
            if (!reprint) {
                // A candidate of an earlier status: fetched again now, and
                // logged only when it still agrees.
                reprint = m_client.reprintIndicium(qint64(count));
                if (!reprint)
                    return; // the vendor did not answer: settled at a later status
                if (reprint->returnCode() != 1) {
                    tellNotSettledYet(intent,
                                      QStringLiteral("the vendor refused to send piece %1 again%2")
                                          .arg(count)
                                          .arg(refusalReason(*reprint)));
                    return;
                }
                if (reprint->piececount() != count) {
                    tellNotSettledYet(intent,
                                      QStringLiteral("the vendor answered the request for piece %1 with piece %2")
                                          .arg(count)
                                          .arg(reprint->piececount()));
                    return;
                }
                if (!agreesWithRecord(intent, *reprint)) {
                    endNotCharged(intent);
                    return;
                }
            }
            logFoundPiece(intent, *reprint, count);
            return;
        }
        if (open.size() > 1) {
            tellNotSettledYet(intent,
                              QStringLiteral("pieces %1 each agree with everything it sent (the amount, the "
                                             "destination, the rate category and the time), and only one of them "
                                             "can be it: the others are another client's")
                                  .arg(listOfPieces(open)));
            return;
        }
        endNotCharged(intent);
    }

    // Whether the log holds a piece, another record took it or the stamp
    // window saved it: it is not this record's.
    bool takenByAnother(quint32 count)
    {
        readSaved();
        return pieces().contains(count) || m_claimed.contains(count) || m_saved.contains(count);
    }

    // "100, 104 and 150".
    template <typename Pieces> static QString listOfPieces(const Pieces &pieces)
    {
        QStringList numbers;
        for (const auto &piece : pieces) {
            if constexpr (std::is_integral_v<std::decay_t<decltype(piece)>>)
                numbers << QString::number(piece);
            else
                numbers << QString::number(piece.first);
        }
        const QString last = numbers.takeLast();
        return numbers.isEmpty() ? last : QStringLiteral("%1 and %2").arg(numbers.join(QStringLiteral(", ")), last);
    }

    // More newer pieces than one status fetches again: told once a run;
    // each status goes on from `reached`, the last piece fetched so far.
    // `candidates`: those up to it that agree with the record.
    void tellBeyondReach(const PurchaseIntent &intent, quint32 reached, const QList<quint32> &candidates)
    {
        QString because;
        if (reached <= intent.pieceCount)
            because = QStringLiteral("the account has more newer pieces than one account status fetches again");
        else if (candidates.isEmpty())
            because = QStringLiteral("it is none of pieces %1 to %2, and the account has newer pieces than those")
                          .arg(intent.pieceCount + 1)
                          .arg(reached);
        else
            because = QStringLiteral("of pieces %1 to %2, %3 %4 with everything it sent, and the account has "
                                     "newer pieces than those")
                          .arg(intent.pieceCount + 1)
                          .arg(reached)
                          .arg(candidates.size() == 1 ? QStringLiteral("piece") : QStringLiteral("pieces"),
                               listOfPieces(candidates) +
                                   (candidates.size() == 1 ? QStringLiteral(" agrees") : QStringLiteral(" agree")));
        tellNotSettledYet(
            intent, because,
            QStringLiteral(", from piece %1 on, until the vendor has sent every newer piece").arg(reached + 1));
    }

    // What a search of the account's newer pieces for a record found.
    struct PieceSearch {
        // The pieces found now that agree with the record, in order, with
        // their replies.
        QList<std::pair<quint32, std::shared_ptr<QVRHOResponse>>> candidates;
        // Where the search stopped, and why: the vendor refused that piece
        // (its refusal), answered it with another piece (that piece's
        // number), or did not answer.
        quint32 stoppedAt = 0;
        std::shared_ptr<QVRHOResponse> refused;
        quint32 answeredWith = 0;
        bool unanswered = false;
        // Every piece up to this one is fetched, or another's: known to be
        // a candidate or not (never past where the search stopped).
        quint32 reached = 0;
        // The last piece this search looked at.
        quint32 last = 0;
    };

    // Looks at the pieces after those earlier statuses looked at, at most
    // kMaxPiecesSearched of them: a piece the log holds, or that another
    // record took, is another's (or, when the log holds it with the
    // record's amount, told at the end); any other is fetched again, and
    // the search stops at the first that the vendor does not send as
    // itself.
    PieceSearch searchNewerPieces(const PurchaseIntent &intent)
    {
        PieceSearch search;
        const quint32 from = std::max(intent.pieceCount, intent.searchedThrough);
        search.reached = from;
        search.last = std::min(m_status.piececount(), from + kMaxPiecesSearched);
        for (quint32 count = from + 1; count > from && count <= search.last; ++count) {
            if (pieces().contains(count) || m_claimed.contains(count) || m_saved.contains(count)) {
                search.reached = count;
                continue;
            }
            const std::shared_ptr<QVRHOResponse> reprint = m_client.reprintIndicium(qint64(count));
            if (!reprint || reprint->returnCode() != 1 || reprint->piececount() != count) {
                search.stoppedAt = count;
                search.unanswered = !reprint;
                if (reprint && reprint->returnCode() != 1)
                    search.refused = reprint;
                else if (reprint)
                    search.answeredWith = reprint->piececount();
                return search;
            }
            if (agreesWithRecord(intent, *reprint))
                search.candidates.append({count, reprint});
            search.reached = count;
        }
        return search;
    }

    // Whether everything the reprint of a piece tells agrees with what the
    // record's request sent: the amount in mils; every digit of the
    // destination the reply carries (its reference id begins with the
    // destination number; at least the ZIP5 when the record has a
    // destination; a record of an earlier version knows the ZIP5 only); the
    // rate category of its indicium, where both it (four digits, not 0000)
    // and the category of the record's service class are known; and its
    // time, to the minute, between the record's making and this status (by
    // this computer's clock).
    static bool agreesWithRecord(const PurchaseIntent &intent, const QVRHOResponse &reprint)
    {
        if (qint64(reprint.transactionAmountMils()) != intent.amountMils)
            return false;
        const QString destination = intent.toZip.isEmpty() ? intent.toZip5 : intent.toZip;
        if (!destination.isEmpty()) {
            const QString reference = reprint.referenceID();
            qsizetype digits = 0;
            while (digits < reference.size() && reference.at(digits) >= QLatin1Char('0') &&
                   reference.at(digits) <= QLatin1Char('9'))
                ++digits;
            const qsizetype compared = std::min(digits, destination.size());
            if (compared < 5 || reference.left(compared) != destination.left(compared))
                return false;
        }
        if (intent.serviceClass) {
            const int recorded = GetMailCategory(*intent.serviceClass, intent.optionalServices);
            const QByteArray category = reprint.indicium().mid(45, 4);
            const bool digits = category.size() == 4 &&
                std::all_of(category.cbegin(), category.cend(), [](char c) { return c >= '0' && c <= '9'; });
            if (recorded != 0 && digits && category != "0000" && category.toInt() != recorded)
                return false;
        }
        const QDateTime when = reprint.returnDateTimeReprint();
        if (when.isValid()) {
            // The minute the record was made in, and the one this status is
            // settled in.
            constexpr qint64 minute = 60000;
            const qint64 at = when.toMSecsSinceEpoch();
            if (intent.created.isValid()) {
                const qint64 made = intent.created.toMSecsSinceEpoch();
                if (at < made - (made % minute + minute) % minute)
                    return false;
            }
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (at > now + (minute - (now % minute + minute) % minute) % minute)
                return false;
        }
        return true;
    }

    // Keeps, in the record, how far its newer pieces were looked at and
    // the candidates among them, so that the next status goes on from there
    // (written through the journal; one that cannot be written is searched
    // again from where it was).
    static void rememberSearch(const PurchaseIntent &intent, const PieceSearch &search)
    {
        if (search.reached <= std::max(intent.pieceCount, intent.searchedThrough))
            return;
        PurchaseIntent searched = intent;
        searched.searchedThrough = search.reached;
        for (const auto &candidate : search.candidates)
            if (candidate.first <= search.reached && !searched.candidates.contains(candidate.first))
                searched.candidates << candidate.first;
        QString error;
        if (!PurchaseJournal::update(searched, &error))
            qWarning().noquote() << "The purchase journal could not be updated:" << error;
    }

    // Every newer piece is known and none is the record's: it was not
    // charged, unless a newer piece of its amount that the log holds is it
    // (its entry may have reached the log before the program ended).
    void endNotCharged(const PurchaseIntent &intent)
    {
        std::optional<quint32> loggedMatch;
        for (auto held = pieces().cbegin(); held != pieces().cend(); ++held) {
            const quint32 count = held.key();
            if (count > intent.pieceCount && count <= m_status.piececount() && !m_claimed.contains(count) &&
                held->amountMils == intent.amountMils && (intent.toZip5.isEmpty() || held->toZip5 == intent.toZip5))
                loggedMatch = std::min(count, loggedMatch.value_or(count));
        }
        drop(intent);
        if (loggedMatch) {
            m_notes.add(subjectOf(intent.kind),
                        QStringLiteral("The %1 matches no piece that the mailing log does not hold "
                                       "already: it is either piece %2, which is in the mailing log, "
                                       "or it was not charged. Nothing more was logged.")
                            .arg(describe(intent))
                            .arg(*loggedMatch));
            return;
        }
        m_notes.add(subjectOf(intent.kind),
                    QStringLiteral("The %1 was not charged. Nothing was logged.").arg(describe(intent)));
    }

    // Logs the piece a reprint found for a record whose reply was lost.
    void logFoundPiece(const PurchaseIntent &intent, const QVRHOResponse &found, quint32 foundCount)
    {
        m_claimed.insert(foundCount);
        PurchaseIntent settled = intent;
        QVariantMap &entry = settled.piece;
        entry.insert(QVUSPSShipmentRHOAccountKey,
                     qint64(found.serialNumber() ? found.serialNumber() : m_status.serialNumber()));
        entry.insert(QVUSPSShipmentRHOPieceCountKey, qint64(foundCount));
        entry.insert(QVUSPSShipmentRHOBalanceKey, m_status.balanceString());
        entry.insert(QVUSPSShipmentRHODeviceIDKey, m_status.meterID());
        if (intent.kind == PurchaseIntentStamp)
            entry.insert(QVUSPSShipmentRHOTessaroPieceCountsKey, QVariantList{qint64(foundCount)});
        const QDateTime shipDate = found.returnDateTimeReprint();
        if (shipDate.isValid())
            entry.insert(QVShipmentShipDateKey, shipDate);
        if (!entry.contains(QVShipmentPrintDateKey))
            entry.insert(QVShipmentPrintDateKey, intent.created);
        // The journal learns the piece before the log does: a settlement
        // cut short after the log write finds the piece logged next time,
        // instead of searching for it again and calling it not charged.
        settled.charged = true;
        QString journalError;
        if (!PurchaseJournal::update(settled, &journalError))
            qWarning().noquote() << "The purchase journal could not be updated:" << journalError;
        // The vendor hears of the piece as it does when its reply comes.
        sendReceiptForSettledPiece(m_client, intent, foundCount);
        // A stamp is kept printable before its entry is logged; one that
        // cannot be saved keeps its record, which knows its piece now: the
        // next status fetches it again.
        QString unsaved;
        const bool stampKept = intent.kind == PurchaseIntentStamp && keepStamp(intent, found, &unsaved);
        if (!unsaved.isEmpty()) {
            stampsNotSaved().insert(intent.id);
            tellStampNotSaved(intent, foundCount, unsaved);
            return;
        }
        const Settled subject = subjectOf(intent.kind);
        if (!logEntry(entry, intent)) {
            m_notes.add(subject, logFailure(intent));
            return;
        }
        chargedBySettlement().insert(intent.id);
        pieces().insert(foundCount, LoggedPiece{intent.amountMils, intent.toZip5});
        QString printable;
        if (intent.kind == PurchaseIntentIndicium) {
            printable = QStringLiteral(", from where it can be printed again");
            // Its number, as a print shows it: the label number, else the
            // customs number.
            QString number = entry.value(QVUSPSShipmentPICKey).toString();
            if (number.isEmpty())
                number = entry.value(QVUSPSShipmentCustomsBarcodeNumberKey).toString();
            if (!number.isEmpty() && settledPieceObserver())
                settledPieceObserver()(number);
        } else if (stampKept) {
            printable = QStringLiteral(", and the stamp waits in the stamp window to be printed");
        }
        m_notes.add(subject,
                    QStringLiteral("The %1 was charged although its reply was lost: it is piece %2. It is in "
                                   "the mailing log now%3.")
                        .arg(describe(intent))
                        .arg(foundCount)
                        .arg(printable));
    }

    // The records whose entries the log holds, one note a kind.
    void tellLoggedAlready()
    {
        for (auto kind = m_loggedAlready.cbegin(); kind != m_loggedAlready.cend(); ++kind) {
            qsizetype stampsWaiting = 0;
            if (kind.key() == PurchaseIntentStamp) {
                readSaved();
                for (const PurchaseIntent &intent : kind.value()) {
                    quint32 count = pieceCountOf(intent);
                    if (count == 0 && m_savedByIntent)
                        count = m_savedByIntent->value(intent.id);
                    stampsWaiting += count != 0 && m_waiting.contains(count) ? 1 : 0;
                }
            }
            m_notes.add(subjectOf(kind.key()), endLogged(kind.value(), stampsWaiting), Reply::Came,
                        int(kind.value().size()));
        }
    }

    static quint32 pieceCountOf(const PurchaseIntent &intent)
    {
        return quint32(intent.piece.value(QVUSPSShipmentRHOPieceCountKey).toLongLong());
    }

    // The account's pieces in the log, read at the first need.
    LoggedPieces &pieces()
    {
        if (!m_logged)
            m_logged = loggedPieces(m_status.serialNumber());
        return *m_logged;
    }

    // The stamps the stamp window saved, read at the first need.
    void readSaved()
    {
        if (m_savedByIntent || !m_keeper)
            return;
        m_savedByIntent.emplace();
        for (const StampKeeper::SavedStamp &stamp : m_keeper->savedStamps()) {
            m_saved.insert(stamp.pieceCount);
            if (!stamp.printed)
                m_waiting.insert(stamp.pieceCount);
            if (!stamp.intentID.isEmpty())
                m_savedByIntent->insert(stamp.intentID, stamp.pieceCount);
            else
                m_savedWithoutIntent.append(stamp);
        }
    }

    // Keeps a stamp found by the settlement printable, before its entry is
    // logged (a settlement cut short between the two finds it kept and logs
    // it): whether it waits in the stamp window now. When its file could not
    // be written, *unsaved says why (nothing when the stamp cannot be kept
    // at all: no stamp keeper, or a request it cannot read).
    bool keepStamp(const PurchaseIntent &intent, const QVRHOResponse &reply, QString *unsaved)
    {
        if (!m_keeper || intent.request.isEmpty())
            return false;
        QString error;
        if (m_keeper->keep(intent.request, reply, &error).isEmpty()) {
            *unsaved = error;
            return false;
        }
        m_saved.insert(reply.piececount());
        m_waiting.insert(reply.piececount());
        return true;
    }

    QVRHOCommandCenter &m_client;
    const QVRHOResponse &m_status;
    const std::shared_ptr<StampKeeper> m_keeper;
    Notes &m_notes;
    const QString m_hint;
    std::optional<LoggedPieces> m_logged;
    // The stamps saved, by the record each was bought under, and all their
    // piece counts: a saved stamp is never taken for another record's.
    // Those not yet printed wait in the stamp window.
    std::optional<QHash<QString, quint32>> m_savedByIntent;
    QSet<quint32> m_saved;
    QSet<quint32> m_waiting;
    // Saved stamps whose files do not say their record (older files).
    QList<StampKeeper::SavedStamp> m_savedWithoutIntent;
    // The pieces this settlement took for a record.
    QSet<quint32> m_claimed;
    RecordsInLog m_inLog;
    // The records whose entries the log holds, by kind: told in one note.
    QMap<QString, QList<PurchaseIntent>> m_loggedAlready;
};

} // namespace

void setStampKeeper(std::shared_ptr<StampKeeper> keeper) { stampKeeper() = std::move(keeper); }

void setSettledPieceObserver(std::function<void(const QString &pieceNumber)> observer)
{
    settledPieceObserver() = std::move(observer);
}

QStringList takePurchaseSettlementNotes()
{
    QStringList notes;
    notes.swap(pendingNotes());
    return notes;
}

QStringList settleLabelIntents(bool tellUser)
{
    if (!dataFolderIsHeld())
        return {};
    const std::optional<QList<PurchaseIntent>> intents = PurchaseJournal::intents();
    if (!intents)
        return {};
    ChargeGate::connectMailingLog();
    Notes notes;
    RecordsInLog inLog;
    const QString hint = transactionLogHint(*QVRHOCommandCenter::commandCenter());
    QList<PurchaseIntent> loggedAlready;
    for (const PurchaseIntent &intent : *intents) {
        if (intent.charged || PurchaseJournal::isUnderWay(intent.id) || leftToItsWriter(intent))
            continue;
        if (intent.kind == PurchaseIntentPartnerPurchase)
            notes.add(Settled::Purchase, settlePartnerPurchase(intent));
        if (intent.kind != PurchaseIntentLabel)
            continue;
        if (inLog.contains(intent.id))
            loggedAlready << intent;
        else
            notes.add(Settled::Label, logLabelOfUnknownOutcome(intent, hint));
    }
    if (!loggedAlready.isEmpty())
        notes.add(Settled::Label, endLogged(loggedAlready), Reply::Came, int(loggedAlready.size()));
    if (tellUser)
        tell(notes);
    else
        pendingNotes() << notes.texts;
    return notes.texts;
}

QStringList settlePurchaseJournal(QVRHOCommandCenter &client, const QVRHOResponse &status, bool atSignIn)
{
    static bool settling = false;
    // Only the journal of the folder this copy locked is settled: a copy
    // whose folder was moved or replaced settles nothing (another copy may
    // run on what is at the path now).
    if (settling || status.returnCode() != 1 || !dataFolderIsHeld())
        return {};
    settling = true;
    ChargeGate::connectMailingLog();
    Notes notes;
    // The stamps a stamp run saved and never logged are logged first: the
    // records below then find them in the log by their piece counts.
    const std::shared_ptr<StampKeeper> keeper = stampKeeper();
    if (keeper)
        notes.add(Settled::UnloggedStamps, keeper->logStampsNoEntryCovers());
    QString readError;
    bool damaged = false;
    std::optional<QList<PurchaseIntent>> intents = PurchaseJournal::intents(&readError, &damaged);
    // A damaged journal is told at the sign-in and kept aside, and a new one
    // is started: buying works again.
    if (!intents && damaged && atSignIn) {
        if (tellDamagedJournal(readError, transactionLogHint(client)))
            intents = QList<PurchaseIntent>();
    } else if (!intents) {
        qWarning().noquote() << readError;
    }
    if (intents && !intents->isEmpty())
        JournalSettlement(client, status, keeper, notes).settle(*intents);
    settling = false;
    // What an earlier run could not show, before what this one settled.
    showUntoldAlerts();
    tell(notes);
    return notes.texts;
}

PurchaseStatusRegisters PurchaseStatusRegisters::of(const QVRHOResponse &status)
{
    PurchaseStatusRegisters registers;
    registers.serialNumber = status.serialNumber();
    registers.ascendingRegister = status.ascendingRegister();
    registers.controlRegister = status.controlRegister();
    registers.descendingRegister = status.descendingRegister();
    registers.pieceCount = status.piececount();
    return registers;
}

namespace {

// Why an amount or the log stops a purchase before anything is recorded;
// empty when nothing does.
QString refusalBeforeBuying(qint64 mils)
{
    if (mils <= 0 || mils % 10 != 0)
        return QStringLiteral("The amount must be a positive number of dollars and cents. Nothing was bought.");
    if (!sharedMailingLog()->canWriteToLog())
        return QStringLiteral("The mailing log cannot be read, and postage is bought only when it can be logged. "
                              "Nothing was bought.");
    return {};
}

} // namespace

RecordedPurchase buyPostageRecorded(QVRHOCommandCenter &client, qint64 mils)
{
    RecordedPurchase result;
    result.message = refusalBeforeBuying(mils);
    if (!result.message.isEmpty())
        return result;
    // A fresh status: its registers tell later whether the purchase happened
    // (and it settles what an earlier purchase left).
    const std::shared_ptr<QVRHOResponse> before = client.status();
    if (!before || before->returnCode() != 1) {
        result.statusFailed = true;
        result.message = QStringLiteral("The account status could not be read (%1), so nothing was bought.")
                             .arg(client.lastErrorDescription());
        return result;
    }
    return buyPostageRecorded(client, mils, PurchaseStatusRegisters::of(*before), QDateTime::currentDateTime());
}

RecordedPurchase buyPostageRecorded(QVRHOCommandCenter &client, qint64 mils, const PurchaseStatusRegisters &status,
                                    const QDateTime &now)
{
    RecordedPurchase result;
    result.message = refusalBeforeBuying(mils);
    if (!result.message.isEmpty())
        return result;
    const QString amount = twoDigitDollarFormatter().stringFromNumber(Decimal::fromMils(mils));
    PurchaseIntent intent;
    intent.kind = PurchaseIntentPurchase;
    intent.amountMils = mils;
    intent.serialNumber = status.serialNumber;
    intent.ascendingRegister = status.ascendingRegister;
    intent.controlRegister = status.controlRegister;
    intent.descendingRegister = status.descendingRegister;
    intent.pieceCount = status.pieceCount;
    intent.created = now;
    // The entry it is logged with, once charged (the account is the
    // status's: a purchase reply may name none).
    ChargeTicket charge = ChargeGate::pass(intent, nullptr, [&](PurchaseIntent &sent, const ChargeKey &key) {
        result.reply = client.postageBuy(key, mils);
        if (!result.reply)
            return ChargeReply::NoReply;
        if (result.reply->returnCode() != 1)
            return ChargeReply::Refused;
        const quint32 account = status.serialNumber != 0 ? status.serialNumber : result.reply->serialNumber();
        const QVShipment record =
            purchaseRecord(qint64(account), result.reply->meterID(), result.reply->balanceString(), amount, now);
        const QVariant records = sent.piece.value(QVShipmentPurchaseRecordsKey);
        sent.piece = record.plist();
        sent.piece.insert(QVShipmentPurchaseRecordsKey, records);
        return ChargeReply::Charged;
    });
    switch (charge.outcome()) {
    case ChargeOutcome::NotSent:
        // The gate's refusal says why, and that nothing was bought.
        result.message = charge.refusal();
        return result;
    case ChargeOutcome::Unknown: {
        result.outcome = ChargeOutcome::Unknown;
        const QString lost = client.lastErrorDescription();
        // The program is stopping: its record stays for the next start,
        // which settles it and tells the user (no alert could be shown now).
        if (programExitRequested()) {
            result.message = QStringLiteral("The purchase of $%1 was sent, but no reply came back (%2) before Tolvane "
                                            "ended. Whether it was charged is not known: the next start settles it "
                                            "and tells you. Do not buy it again before.")
                                 .arg(amount, lost);
            return result;
        }
        // The next valid status settles it: one is asked for now.
        const qsizetype notesBefore = pendingNotes().size();
        client.status();
        const std::optional<QList<PurchaseIntent>> left = PurchaseJournal::intents();
        result.settled = left && std::none_of(left->cbegin(), left->cend(), [&intent](const PurchaseIntent &i) {
                             return i.id == intent.id;
                         });
        result.settledCharged = result.settled && chargedBySettlement().contains(intent.id);
        result.settledMayHaveBeenCharged = result.settled && mayHaveBeenChargedBySettlement().contains(intent.id);
        const QString settlement = pendingNotes().mid(notesBefore).join(QLatin1Char(' '));
        result.message = !result.settled
            ? QStringLiteral("The purchase of $%1 was sent, but no reply came back (%2). Whether it was charged is "
                             "not known yet: the next account status settles it. Do not buy it again before.")
                  .arg(amount, lost)
            : QStringLiteral("The purchase of $%1 was sent, but no reply came back (%2). %3")
                  .arg(amount, lost, settlement);
        return result;
    }
    case ChargeOutcome::Refused:
        result.outcome = ChargeOutcome::Refused;
        // A refusal without a code says no number; one with a code and no
        // text says that the server gave no reason.
        if (result.reply->returnCode() != 0 && !result.reply->errorDescription().isEmpty())
            result.message =
                QStringLiteral("Error %1: %2").arg(result.reply->returnCode()).arg(result.reply->errorDescription());
        else if (result.reply->returnCode() != 0)
            result.message = QStringLiteral("The postage server refused the purchase with return code %1 and gave no "
                                            "reason. Nothing was bought.")
                                 .arg(result.reply->returnCode());
        else if (const QString description = result.reply->errorDescription(); !description.isEmpty())
            result.message = description;
        else
            result.message = QStringLiteral("The vendor refused the purchase. Nothing was bought.");
        return result;
    case ChargeOutcome::Charged:
        break;
    }
    result.outcome = ChargeOutcome::Charged;
    // Its log write ends the record; when the log cannot take it, the
    // record keeps the entry, and the ticket's end leaves it to the next
    // account status.
    result.logged = logEntry(intent.piece, intent, &result.keptBesideLog);
    if (!result.logged && dataFolderLost())
        result.message = QStringLiteral("The purchase of $%1 was charged, but the data folder Tolvane held was moved "
                                        "or removed while it ran and its mailing log could not take the entry. Its "
                                        "record stays in the purchase journal of that folder, now at %2, and is "
                                        "logged at the first account status of Tolvane opened on that folder.")
                             .arg(amount, QDir::toNativeSeparators(heldDataFolderLocation()));
    else if (!result.logged)
        result.message = QStringLiteral("The purchase of $%1 was charged, but the mailing log could not take its "
                                        "entry. It is kept and logged at the next account status.")
                             .arg(amount);
    else if (dataFolderLost()) {
        result.message = QStringLiteral("The purchase of $%1 was charged and is logged in the mailing log of the "
                                        "folder Tolvane held, now at %2.")
                             .arg(amount, QDir::toNativeSeparators(heldDataFolderLocation()));
        noteWrittenAfterDataFolderLoss(result.message);
    }
    return result;
}
