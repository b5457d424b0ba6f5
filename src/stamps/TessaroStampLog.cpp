/*
 * Finds the stamps that still owe a mailing-log entry and writes one entry for those that no
 * existing entry covers. logStampsNoEntryCovers reads both scratch folders and matches their
 * stamps against the log's Tessaro entries. Entries with piece-count lists are matched through
 * readStampEntries, and older entries without lists through coverByUnlistedEntry. Only after the
 * single entry built by stampsLogEntry is written does it mark the scratch folder's files and
 * remove the unlogged folder's. ScratchStampKeeper, installed by registerStampKeeper, exposes this
 * step, the saved stamps and the saving of a reply's stamp to the purchase settlement. A
 * process-wide counter, raised and lowered by StampRunUnderWay, makes the logging step do nothing
 * while a run is buying.
 */
#include "stamps/TessaroStampLog.h"

#include "model/MailingLogServices.h"
#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "services/PurchaseSettlement.h"
#include "services/QVRHOResponse.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "stamps/TessaroScratch.h"

#include <QDateTime>
#include <QSet>
#include <QtDebug>

namespace tessaro {

namespace {

// A function-local static, so the counter exists before any StampRunUnderWay is built; it is only
// counted up and down, so overlapping runs keep it above zero until the last one ends.
int &runsUnderWay()
{
    static int runs = 0;
    return runs;
}

// The stamps of an entry written before entries listed their stamps: the
// run's count and postage, and the device and balance after its newest
// stamp.
struct UnlistedEntry {
    qint64 count = 0;
    std::optional<Decimal> price;
    QString device;
    QString balance;
    // When it was written.
    QDateTime written;
};

// The piece counts the log's stamp entries cover for the account, and its
// stamp entries that list no stamps.
void readStampEntries(QVMailingLogServices &log, quint32 account, QSet<quint32> &covered,
                      QList<UnlistedEntry> &unlisted)
{
    // Walks the log from its highest index down to 0; the post-decrement test stops after index 0
    // and does nothing on an empty log.
    for (quint32 i = log.itemsInLog(); i-- > 0;) {
        const std::shared_ptr<QVShipment> entry = log.shipmentAtIndex(i);
        if (!entry ||
            entry->objectForKey(QVUSPSShipmentRHOTransactionTypeKey).toString() != QVUSPSShipmentRHOTessaroTransaction)
            continue;
        const QVariant owner = entry->objectForKey(QVUSPSShipmentRHOAccountKey);
        // An entry is skipped only when it and the caller both name a nonzero account and the two
        // differ; entries with no account or account 0 count for every account, and so does every
        // entry when the caller passes 0.
        if (owner.isValid() && account != 0 && owner.toLongLong() != 0 && quint32(owner.toLongLong()) != account)
            continue;
        const QVariant list = entry->objectForKey(QVUSPSShipmentRHOTessaroPieceCountsKey);
        const QVariant own = entry->objectForKey(QVUSPSShipmentRHOPieceCountKey);
        // An entry's own piece count marks the one stamp a settlement entry was written for; it is
        // recorded even when the entry also carries a list.
        if (own.toLongLong() > 0)
            covered.insert(quint32(own.toLongLong()));
        if (list.isValid()) {
            for (const QVariant &count : list.toList())
                if (count.toLongLong() > 0)
                    covered.insert(quint32(count.toLongLong()));
            continue;
        }
        // An entry with its own piece count but no list covers only that stamp, so it never joins
        // the unlisted entries.
        if (own.toLongLong() > 0)
            continue;
        // A price that does not parse leaves an empty optional, which later makes
        // coverByUnlistedEntry ignore the entry.
        unlisted.append({entry->objectForKey(QVUSPSShipmentRHOTessaroCountKey).toLongLong(),
                         Decimal::parse(entry->objectForKey(QVShipmentPriceKey).toString()),
                         entry->objectForKey(QVUSPSShipmentRHODeviceIDKey).toString(),
                         entry->objectForKey(QVUSPSShipmentRHOBalanceKey).toString(),
                         entry->objectForKey(QVShipmentShipDateKey).toDateTime()});
    }
}

// Whether an entry without a list may cover the stamp: a stamp whose file
// names its purchase record was bought by a build whose entries list their
// stamps, and no entry covers a stamp bought after it was written.
bool unlistedEntryMayCover(const UnlistedEntry &entry, const ScratchStamp &stamp)
{
    if (!stamp.intentID.isEmpty())
        return false;
    const QDateTime bought = stamp.response->returnDateTime();
    // A stamp is ruled out only when both dates are valid and the purchase is later than the
    // entry; a missing date on either side leaves it eligible.
    return !bought.isValid() || !entry.written.isValid() || bought <= entry.written;
}

// Marks the stamps (in buying order) that an entry without a list covers:
// the `count` stamps not yet covered that end with the one whose reply has
// the entry's device and balance, when their postage is the entry's.
void coverByUnlistedEntry(const UnlistedEntry &entry, const QList<ScratchStamp> &stamps, QList<bool> &covered)
{
    // An entry that names no stamps, or whose price did not parse, can match no run.
    if (entry.count <= 0 || !entry.price)
        return;
    // Each uncovered, eligible stamp whose reply shows the entry's device and balance is tried as
    // the newest stamp of the run, latest first; a failed try moves on to an earlier anchor.
    for (qsizetype last = stamps.size(); last-- > 0;) {
        if (covered[last] || !unlistedEntryMayCover(entry, stamps[last]) ||
            stamps[last].response->meterID() != entry.device || stamps[last].response->balanceString() != entry.balance)
            continue;
        QList<qsizetype> run;
        Decimal total = Decimal::zero();
        // Gathers stamps backward from the anchor, skipping covered or ineligible ones, until
        // count are found. Example: count 2, price 1.20, postages 0.50, 0.60, 0.60 with the last
        // stamp matching: the run is the last two, the total is 1.20 and both are marked; with
        // price 1.10 the try fails.
        for (qsizetype i = last; i >= 0 && run.size() < entry.count; --i) {
            if (covered[i] || !unlistedEntryMayCover(entry, stamps[i]))
                continue;
            run.append(i);
            total += stamps[i].request->postage();
        }
        if (run.size() != entry.count || total.compare(*entry.price) != 0)
            continue;
        for (qsizetype i : run)
            covered[i] = true;
        // An entry covers at most one run, so the first match ends the search.
        return;
    }
}

// The stamp keeper the purchase settlement asks.
class ScratchStampKeeper : public StampKeeper
{
public:
    QStringList logStampsNoEntryCovers() override
    {
        // The free function returns an empty outcome while a stamp run is under way, so nothing is
        // reported then.
        const UnloggedStampsOutcome outcome = tessaro::logStampsNoEntryCovers();
        if (outcome.count == 0)
            return {};
        const QString stamps =
            outcome.count == 1 ? QStringLiteral("1 stamp") : QStringLiteral("%1 stamps").arg(outcome.count);
        const QString postage = twoDigitDollarFormatter().stringFromNumber(outcome.total);
        // On a failed write no file was touched, so the next call finds the same stamps again.
        if (!outcome.written)
            return {QStringLiteral("%1 ($%2) bought by a stamp print that ended before logging them could not be "
                                   "written to the mailing log; this is tried again at the next account status. "
                                   "Their postage is kept in the stamp window.")
                        .arg(stamps, postage)};
        return {QStringLiteral("%1 ($%2) bought by a stamp print that ended before logging them %3 in the mailing "
                               "log now. Stamps not yet printed wait in the stamp window to be printed.")
                    .arg(stamps, postage, outcome.count == 1 ? QStringLiteral("is") : QStringLiteral("are"))};
    }

    QList<SavedStamp> savedStamps() override
    {
        QList<SavedStamp> saved;
        // The last field is true only for stamps from the unlogged folder.
        for (const QString &folder : {scratchPath(), unloggedScratchPath()})
            for (const ScratchStamp &stamp : readScratchFolder(folder))
                saved.append({stamp.response->piececount(), stamp.intentID, stamp.request->postage().toMils(),
                              folder != scratchPath()});
        return saved;
    }

    QString keep(const QVariantMap &requestArchive, const QVRHOResponse &reply, QString *error) override
    {
        // A stamp already saved with the same piece count and serial number in either folder is
        // returned as it is, so keeping one reply twice writes one file.
        for (const QString &folder : {scratchPath(), unloggedScratchPath()})
            for (const ScratchStamp &stamp : readScratchFolder(folder))
                if (stamp.response->piececount() == reply.piececount() &&
                    stamp.response->serialNumber() == reply.serialNumber())
                    return stamp.path;
        const std::shared_ptr<QVRHOStampIndiciumRequest> request =
            QVRHOStampIndiciumRequest::initWithCoder(requestArchive);
        // An archive that does not decode gives an empty path and writes nothing.
        return request ? writeScratchFile(*request, reply, error, ScratchLogEntry::Written) : QString();
    }
};

} // namespace

QVariantMap stampsLogEntry(const QList<quint32> &pieceCounts, const Decimal &total, const QVRHOResponse &newest,
                           const std::optional<QString> &referenceID)
{
    // One timestamp serves as both the ship date and the print date.
    const QDateTime now = QDateTime::currentDateTime();
    QVariantList counts;
    for (quint32 count : pieceCounts)
        counts.append(qint64(count));
    // The account key holds the newest reply's serial number, the same value
    // logStampsNoEntryCovers passes to readStampEntries as the account, so later reads match this
    // entry by it.
    QVariantMap entry{
        {QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOTessaroTransaction},
        {QVUSPSShipmentRHOTessaroCountKey, int(pieceCounts.size())},
        {QVUSPSShipmentRHOTessaroPieceCountsKey, counts},
        {QVUSPSShipmentRHOAccountKey, QVariant::fromValue<qint64>(newest.serialNumber())},
        {QVUSPSShipmentRHODeviceIDKey, newest.meterID()},
        {QVUSPSShipmentRHOBalanceKey, newest.balanceString()},
        {QVShipmentShipDateKey, now},
        {QVShipmentPrintDateKey, now},
        {QVShipmentPriceKey, twoDigitDollarFormatter().stringFromNumber(total)},
        {QVUSPSShipmentPostageEnabledKey, true},
    };
    // An empty reference ID is treated like none, and no invoice number is stored.
    if (referenceID && !referenceID->isEmpty())
        entry.insert(QVShipmentInvoiceNumberKey, *referenceID);
    return entry;
}

UnloggedStampsOutcome logStampsNoEntryCovers()
{
    UnloggedStampsOutcome outcome;
    // The default outcome has count 0 and written true, so callers see that nothing was needed.
    if (StampRunUnderWay::active())
        return outcome;
    const QList<ScratchStamp> held = readScratchFolder(unloggedScratchPath());
    QList<ScratchStamp> owed;
    for (const ScratchStamp &stamp : readScratchFolder())
        if (stamp.logEntryOwed)
            owed.append(stamp);
    if (held.isEmpty() && owed.isEmpty())
        return outcome;
    // Printed ones first, then the scratch folder's, each in buying order.
    const QList<ScratchStamp> stamps = held + owed;
    const auto log = sharedMailingLog();
    // Without a log nothing counts as covered, and the write below fails on the null log, so the
    // outcome reports it unwritten and no file is touched.
    QList<bool> covered(stamps.size(), false);
    if (log) {
        QSet<quint32> numbers;
        QList<UnlistedEntry> unlisted;
        // The last stamp's serial number serves as the account. List matches come first, so
        // unlisted entries can only claim stamps that no list names.
        readStampEntries(*log, stamps.last().response->serialNumber(), numbers, unlisted);
        for (qsizetype i = 0; i < stamps.size(); ++i)
            covered[i] = numbers.contains(stamps[i].response->piececount());
        for (const UnlistedEntry &entry : std::as_const(unlisted))
            coverByUnlistedEntry(entry, stamps, covered);
    }
    QList<quint32> counts;
    // The purchase records of the stamps: the entry's log write ends them.
    QVariantList records;
    const ScratchStamp *newest = nullptr;
    // Purchase records come from every stamp, covered or not, but they are stored only in an
    // entry, which is written only when some stamp is uncovered.
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        if (!stamps[i].intentID.isEmpty())
            records.append(stamps[i].intentID);
        if (covered[i])
            continue;
        counts.append(stamps[i].response->piececount());
        outcome.total += stamps[i].request->postage();
        // newest ends on the last uncovered stamp; its reply gives the entry's account, device and
        // balance, and its request gives the reference ID.
        newest = &stamps[i];
    }
    outcome.count = int(counts.size());
    // When every stamp is covered, no entry is written, written stays true, and the files are
    // still marked and removed below.
    if (newest) {
        outcome.entry = stampsLogEntry(counts, outcome.total, *newest->response, newest->request->referenceID());
        outcome.entry.insert(QVShipmentPurchaseRecordsKey, records);
        const std::shared_ptr<QVShipment> shipment = QVShipment::shipmentWithDictionary(outcome.entry);
        outcome.written = shipment && log && log->writeShipmentToLog(*shipment);
        // Returning before the file step keeps the stamps owed for the next attempt.
        if (!outcome.written)
            return outcome;
    }
    QStringList heldPaths, owedPaths;
    for (const ScratchStamp &stamp : held)
        heldPaths << stamp.path;
    for (const ScratchStamp &stamp : std::as_const(owed))
        owedPaths << stamp.path;
    // Failures here only warn and the outcome still reports the entry written; a file that stays
    // behind is later found covered, because this entry lists its piece count.
    if (!markLogEntriesWritten(owedPaths))
        qWarning("A scratch file could not be marked as logged.");
    if (!removeScratchFiles(heldPaths))
        qWarning("The file of a printed and logged stamp could not be removed.");
    return outcome;
}

// Copying is deleted, so each object raises the counter once when built and lowers it once when
// destroyed.
StampRunUnderWay::StampRunUnderWay() { ++runsUnderWay(); }

StampRunUnderWay::~StampRunUnderWay() { --runsUnderWay(); }

bool StampRunUnderWay::active() { return runsUnderWay() > 0; }

// Each call installs a newly made keeper.
void registerStampKeeper() { setStampKeeper(std::make_shared<ScratchStampKeeper>()); }

} // namespace tessaro
