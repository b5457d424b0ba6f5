#include "services/PurchaseJournal.h"

#include "platform/BootClock.h"
#include "platform/DataFolder.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/ThisCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>
#include <QUuid>
#include <QtDebug>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

QSet<QString> &underWay()
{
    // Never destroyed: a charge ticket that a shared instance keeps (the
    // postage client's last indicium) is released when that instance ends,
    // among the statics destroyed after main() returns, whichever order
    // they go in.
    static auto *ids = new QSet<QString>;
    return *ids;
}

// The records this process wrote (never forgotten while it runs: a record
// released by its road is still this process's).
QSet<QString> &madeHere()
{
    static auto *ids = new QSet<QString>;
    return *ids;
}

// When this process first saw each record of another writer, by the boot
// clock (BootClock.h).
QHash<QString, qint64> &firstSeen()
{
    static QHash<QString, qint64> seen;
    return seen;
}

PurchaseIntent &noted()
{
    static PurchaseIntent registers;
    return registers;
}

// The journal's writers' turn (DurableFile.h): waited for with the
// progress panel saying so, a bounded time; false (error says why) when it
// was not had, and nothing may be written.
bool journalTurnHad(const FileWriteTurn &turn, QString *error)
{
    if (!turn.refused())
        return true;
    if (error)
        *error = turn.reason();
    return false;
}

FileWriteTurnWait journalTurnWait()
{
    return {QStringLiteral("the purchase journal"), QStringLiteral("nothing is bought")};
}

bool writeIntents(const QList<PurchaseIntent> &intents, QString *error)
{
    // Written through the folder this copy locked, wherever it went
    // (DataFolder.h): a charged record's change lands beside it. The look
    // only tells a loss: begin() records nothing new then, and the charge
    // gate's key lets no request leave (ChargeKey::mayLeave).
    dataFolderIsHeld();
    const QString file = PurchaseJournal::path();
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no application-support folder for the purchase journal.");
        return false;
    }
    if (intents.isEmpty()) {
        if (!removeDataFile(file)) {
            if (error)
                *error = QStringLiteral("The purchase journal \"%1\" could not be removed.").arg(file);
            return false;
        }
        syncFolder(QFileInfo(file).absolutePath());
        return true;
    }
    QVariantList array;
    for (const PurchaseIntent &intent : intents)
        array.append(intent.dictionary());
    const std::optional<QByteArray> data = writeBinaryPropertyList(array, error);
    return data && writeFileDurably(file, *data, error);
}

// Removes the intents of those ids, which are then no longer under way;
// false (error says why) when the file cannot be read or written.
bool removeAll(const QStringList &ids, QString *error)
{
    for (const QString &id : ids)
        underWay().remove(id);
    const FileWriteTurn turn(PurchaseJournal::path(), journalTurnWait());
    if (!journalTurnHad(turn, error))
        return false;
    std::optional<QList<PurchaseIntent>> list = PurchaseJournal::intents(error);
    if (!list)
        return false;
    const qsizetype before = list->size();
    list->removeIf([&ids](const PurchaseIntent &intent) { return ids.contains(intent.id); });
    if (list->size() != before && !writeIntents(*list, error))
        return false;
    // Gone: whose they were matters no more.
    for (const QString &id : ids) {
        madeHere().remove(id);
        firstSeen().remove(id);
    }
    return true;
}

} // namespace

QVariantMap PurchaseIntent::dictionary() const
{
    QVariantMap values{
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("amountMils"), amountMils},
        {QStringLiteral("piece"), piece},
        {QStringLiteral("serialNumber"), qint64(serialNumber)},
        {QStringLiteral("ascendingRegister"), ascendingRegister},
        {QStringLiteral("controlRegister"), controlRegister},
        {QStringLiteral("descendingRegister"), descendingRegister},
        {QStringLiteral("pieceCount"), qint64(pieceCount)},
        {QStringLiteral("toZip5"), toZip5},
        {QStringLiteral("request"), request},
        {QStringLiteral("created"), created},
        {QStringLiteral("charged"), charged},
        {QStringLiteral("writerHost"), writerHost},
        {QStringLiteral("writerBoot"), writerBoot},
        {QStringLiteral("writerProcess"), writerProcess},
        {QStringLiteral("writerProcessStart"), writerProcessStart},
    };
    if (searchedThrough != 0)
        values.insert(QStringLiteral("searchedThrough"), qint64(searchedThrough));
    if (!candidates.isEmpty()) {
        QVariantList counts;
        for (const quint32 count : candidates)
            counts << qint64(count);
        values.insert(QStringLiteral("candidates"), counts);
    }
    if (!toZip.isEmpty())
        values.insert(QStringLiteral("toZip"), toZip);
    if (serviceClass) {
        values.insert(QStringLiteral("serviceClass"), qint64(*serviceClass));
        values.insert(QStringLiteral("optionalServices"), qint64(optionalServices));
    }
    return values;
}

std::optional<PurchaseIntent> PurchaseIntent::fromDictionary(const QVariantMap &dictionary)
{
    PurchaseIntent intent;
    intent.id = dictionary.value(QStringLiteral("id")).toString();
    intent.kind = dictionary.value(QStringLiteral("kind")).toString();
    static const QSet<QString> kinds{PurchaseIntentPurchase, PurchaseIntentIndicium, PurchaseIntentStamp,
                                     PurchaseIntentLabel, PurchaseIntentPartnerPurchase};
    if (intent.id.isEmpty() || !kinds.contains(intent.kind))
        return std::nullopt;
    intent.amountMils = dictionary.value(QStringLiteral("amountMils")).toLongLong();
    intent.piece = dictionary.value(QStringLiteral("piece")).toMap();
    intent.serialNumber = quint32(dictionary.value(QStringLiteral("serialNumber")).toLongLong());
    intent.ascendingRegister = dictionary.value(QStringLiteral("ascendingRegister")).toLongLong();
    intent.controlRegister = dictionary.value(QStringLiteral("controlRegister")).toLongLong();
    intent.descendingRegister = dictionary.value(QStringLiteral("descendingRegister")).toLongLong();
    intent.pieceCount = quint32(dictionary.value(QStringLiteral("pieceCount")).toLongLong());
    intent.toZip5 = dictionary.value(QStringLiteral("toZip5")).toString();
    intent.toZip = dictionary.value(QStringLiteral("toZip")).toString();
    if (const QVariant serviceClass = dictionary.value(QStringLiteral("serviceClass")); serviceClass.isValid()) {
        bool ok = false;
        const qint64 value = serviceClass.toLongLong(&ok);
        if (ok && value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()) {
            intent.serviceClass = qint32(value);
            intent.optionalServices = qint32(dictionary.value(QStringLiteral("optionalServices")).toLongLong());
        }
    }
    intent.request = dictionary.value(QStringLiteral("request")).toMap();
    intent.created = dictionary.value(QStringLiteral("created")).toDateTime();
    intent.charged = dictionary.value(QStringLiteral("charged")).toBool();
    intent.searchedThrough = quint32(dictionary.value(QStringLiteral("searchedThrough")).toLongLong());
    // Only piece counts after the record's and up to where it was searched
    // are candidates; anything else in the list is no piece of it.
    for (const QVariant &candidate : dictionary.value(QStringLiteral("candidates")).toList()) {
        bool ok = false;
        const qint64 count = candidate.toLongLong(&ok);
        if (ok && count > qint64(intent.pieceCount) && count <= qint64(intent.searchedThrough) &&
            !intent.candidates.contains(quint32(count)))
            intent.candidates << quint32(count);
    }
    intent.writerHost = dictionary.value(QStringLiteral("writerHost")).toString();
    intent.writerBoot = dictionary.value(QStringLiteral("writerBoot")).toString();
    intent.writerProcess = dictionary.value(QStringLiteral("writerProcess")).toLongLong();
    // 0 in records of earlier versions: the process id alone says it.
    intent.writerProcessStart = dictionary.value(QStringLiteral("writerProcessStart")).toLongLong();
    return intent;
}

QString PurchaseJournal::path()
{
    // The folder this copy locked, reached through its descriptor.
    if (dataFolderClaimed())
        return heldDataFilePath(PurchaseJournalFileName);
    const QString folder = applicationSupportDirectory();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(PurchaseJournalFileName);
}

std::optional<QList<PurchaseIntent>> PurchaseJournal::intents(QString *error, bool *damaged)
{
    if (damaged)
        *damaged = false;
    const QString file = path();
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no application-support folder for the purchase journal.");
        return std::nullopt;
    }
    if (!dataFileExists(file))
        return QList<PurchaseIntent>();
    const auto unreadable = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The purchase journal \"%1\" cannot be read: %2").arg(file, why);
        return std::nullopt;
    };
    QFile input;
    const int fd = openDataFile(file, O_RDONLY);
    if (fd < 0)
        return unreadable(qt_error_string(errno));
    if (!input.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unreadable(input.errorString());
    }
    // Far more than any journal holds: none.
    constexpr qint64 kLargestJournal = qint64(1) << 30;
    if (input.size() > kLargestJournal) {
        if (damaged)
            *damaged = true;
        return unreadable(QStringLiteral("it is too large to be a property list"));
    }
    const QByteArray data = input.readAll();
    if (input.error() != QFileDevice::NoError)
        return unreadable(input.errorString());
    // Read whole: what it holds is no journal.
    QString readError;
    const std::optional<QVariant> root = readPropertyList(data, &readError);
    if (!root || root->typeId() != QMetaType::QVariantList) {
        if (damaged)
            *damaged = true;
        return unreadable(readError.isEmpty() ? QStringLiteral("its root is not a list") : readError);
    }
    QList<PurchaseIntent> list;
    for (const QVariant &item : root->toList()) {
        if (const std::optional<PurchaseIntent> intent = PurchaseIntent::fromDictionary(item.toMap()))
            list.append(*intent);
    }
    return list;
}

std::optional<QString> PurchaseJournal::keepDamagedJournalAside(QString *error)
{
    const QString file = path();
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no application-support folder for the purchase journal.");
        return std::nullopt;
    }
    if (!dataFolderIsHeld(error))
        return std::nullopt;
    const FileWriteTurn turn(file, journalTurnWait());
    if (!journalTurnHad(turn, error))
        return std::nullopt;
    const QString aside = damagedCopyPath(file);
    // Renamed within the folder this copy holds, through its descriptor.
    const DataFileAt from = dataFileAt(file);
    const DataFileAt to = dataFileAt(aside);
    if (::renameat(from.folder, from.name.constData(), to.folder, to.name.constData()) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return std::nullopt;
    }
    syncFolder(QFileInfo(file).absolutePath());
    return aside;
}

bool PurchaseJournal::begin(PurchaseIntent &intent, QString *error, qint64 *writtenAtMs)
{
    // Every change of the journal is made in the writers' turn (DurableFile.h),
    // from its reading to the new file in place: two copies of the program
    // writing it at once keep each other's records.
    const FileWriteTurn turn(path(), journalTurnWait());
    if (!journalTurnHad(turn, error))
        return false;
    // The data may have been lost while the turn was waited for: nothing
    // new is recorded then (nor bought).
    if (!dataFolderIsHeld(error))
        return false;
    // Before the file is written: another copy can see the record from then.
    if (writtenAtMs)
        *writtenAtMs = bootClockMs();
    std::optional<QList<PurchaseIntent>> list = intents(error);
    if (!list)
        return false;
    if (intent.id.isEmpty())
        intent.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!intent.created.isValid())
        intent.created = QDateTime::currentDateTime();
    if (intent.writerHost.isEmpty())
        stampWriter(intent);
    const PurchaseIntent &newer = noted();
    if (newer.serialNumber != 0 && newer.serialNumber == intent.serialNumber && newer.pieceCount > intent.pieceCount) {
        intent.ascendingRegister = newer.ascendingRegister;
        intent.controlRegister = newer.controlRegister;
        intent.descendingRegister = newer.descendingRegister;
        intent.pieceCount = newer.pieceCount;
    }
    list->append(intent);
    if (!writeIntents(*list, error))
        return false;
    underWay().insert(intent.id);
    madeHere().insert(intent.id);
    return true;
}

bool PurchaseJournal::update(const PurchaseIntent &intent, QString *error)
{
    const FileWriteTurn turn(path(), journalTurnWait());
    if (!journalTurnHad(turn, error))
        return false;
    std::optional<QList<PurchaseIntent>> list = intents(error);
    if (!list)
        return false;
    for (PurchaseIntent &stored : *list) {
        if (stored.id == intent.id) {
            stored = intent;
            return writeIntents(*list, error);
        }
    }
    if (error)
        *error = QStringLiteral("The purchase journal has no intent %1.").arg(intent.id);
    return false;
}

void PurchaseJournal::stampWriter(PurchaseIntent &intent)
{
    // This copy as its data's lock file names it (ThisCopy.h).
    const CopyIdentity me = thisCopy();
    intent.writerHost = me.computer;
    intent.writerBoot = me.boot;
    intent.writerProcess = me.process;
    intent.writerProcessStart = me.processStart;
}

bool PurchaseJournal::anotherWriterMayStillBeCharging(const PurchaseIntent &intent)
{
    if (intent.writerHost.isEmpty())
        return false;
    const CopyIdentity me = thisCopy();
    const bool thisComputer = intent.writerHost == me.computer && intent.writerBoot == me.boot && !me.boot.isEmpty();
    if (thisComputer) {
        // This process's own are known (isUnderWay); another process of this
        // boot charges only while it lives (not as a zombie, nor as another
        // process given its id since).
        if (intent.writerProcess == me.process || intent.writerProcess <= 0)
            return false;
        if (!copyProcessRuns(intent.writerProcess, intent.writerProcessStart))
            return false;
    }
    // Its writer's gate sends the request no later than
    // ChargeGate::sendMarginMs() after writing the record, and the request
    // ends within its time-out: so within ChargeRequestLongestMs of when
    // this process first saw the record, by this computer's own clock. The
    // record's date is its writer's clock, which may run behind or ahead of
    // this one: it is not used. A charged one too: its writer is about to
    // log it.
    const qint64 now = bootClockMs();
    const qint64 seen = firstSeen().value(intent.id, now);
    firstSeen().insert(intent.id, seen);
    return now - seen < ChargeRequestLongestMs;
}

void PurchaseJournal::release(const QString &id) { underWay().remove(id); }

bool PurchaseJournal::end(const QStringList &ids, QString *error)
{
    QString why;
    if (removeAll(ids, &why))
        return true;
    qWarning().noquote() << "The purchase journal could not be updated:" << why;
    if (error)
        *error = why;
    return false;
}

bool PurchaseJournal::recordForTesting(PurchaseIntent &intent, QString *error, bool underWay)
{
    if (!begin(intent, error))
        return false;
    if (!underWay) {
        ::underWay().remove(intent.id);
        madeHere().remove(intent.id);
    }
    return true;
}

bool PurchaseJournal::isUnderWay(const QString &id) { return underWay().contains(id); }

bool PurchaseJournal::madeByThisProcess(const QString &id) { return madeHere().contains(id); }

void PurchaseJournal::noteRegisters(quint32 serialNumber, qint64 ascending, qint64 control, qint64 descending,
                                    quint32 pieceCount)
{
    PurchaseIntent &registers = noted();
    registers.serialNumber = serialNumber;
    registers.ascendingRegister = ascending;
    registers.controlRegister = control;
    registers.descendingRegister = descending;
    registers.pieceCount = pieceCount;
}

void PurchaseJournal::resetForTesting()
{
    underWay().clear();
    madeHere().clear();
    firstSeen().clear();
    noted() = PurchaseIntent();
}
