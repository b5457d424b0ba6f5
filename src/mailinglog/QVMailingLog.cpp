#include "mailinglog/QVMailingLog.h"

#include "services/usps/QVUSPSCommandCenter.h"

#include "model/QVAddress.h"
#include "model/StringAdditions.h"
#include "platform/DataFolder.h"
#include "platform/DurableFile.h"
#include "platform/LargePages.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/HeapRetention.h"
#include "platform/PropertyList.h"
#include "rates/QVShipmentUSPS.h"
#include "services/PurchaseJournal.h"

#include <QDebug>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<QVMailingLog> &sharedSlot()
{
    static std::unique_ptr<QVMailingLog> log;
    return log;
}

std::shared_ptr<QVMailingLogTrackingClient> &trackingSlot()
{
    static std::shared_ptr<QVMailingLogTrackingClient> client;
    return client;
}

// The find-next state shared by every caller for the life of the process.
struct FindNextState {
    std::optional<QString> lastText;
    qint64 nextPosition = -1;
};

FindNextState &findNextState()
{
    static FindNextState state;
    return state;
}

QString entryText(const QVariantMap &entry, const QString &key)
{
    const auto it = entry.constFind(key);
    if (it == entry.cend() || !it->isValid())
        return QString();
    return it->toString();
}

bool hasText(const QVariantMap &entry, const QString &key)
{
    const auto it = entry.constFind(key);
    return it != entry.cend() && it->isValid() && !it->toString().isNull();
}

QString entryText(const PropertyListRecord &entry, const QString &key)
{
    const QVariant value = entry.value(key);
    return value.isValid() ? value.toString() : QString();
}

bool hasText(const PropertyListRecord &entry, const QString &key)
{
    const QVariant value = entry.value(key);
    return value.isValid() && !value.toString().isNull();
}

// The entries of a property-list array, refused when any element is not a
// dictionary.
std::optional<QList<QVariantMap>> entriesOf(const QVariant &root, QString *error)
{
    if (root.typeId() != QMetaType::QVariantList) {
        if (error)
            *error = QStringLiteral("The mailing log is not a list of entries.");
        return std::nullopt;
    }
    QList<QVariantMap> entries;
    const QVariantList list = root.toList();
    entries.reserve(list.size());
    for (const QVariant &element : list) {
        if (element.typeId() != QMetaType::QVariantMap) {
            if (error)
                *error = QStringLiteral("The mailing log holds an entry that is not a dictionary.");
            return std::nullopt;
        }
        entries.append(element.toMap());
    }
    return entries;
}

QVariantList listOf(const QList<QVariantMap> &entries)
{
    QVariantList list;
    list.reserve(entries.size());
    for (const QVariantMap &entry : entries)
        list.append(entry);
    return list;
}

// ---- the comparator's values

enum class ValueKind { Text, Number, Decimal, Date, Other };

ValueKind kindOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return ValueKind::Text;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Number;
    case QMetaType::QDateTime:
        return ValueKind::Date;
    default:
        return value.metaType() == QMetaType::fromType<Decimal>() ? ValueKind::Decimal : ValueKind::Other;
    }
}

QVariant sortValue(const QVariantMap &entry, const QString &key)
{
    const QVShipment shipment(entry);
    QVariant value;
    if (key == QVShipmentToAddressKey) {
        value =
            QVAddress::addressWithDictionary(entry.value(QVShipmentToAddressKey).toMap()).formattedAddressOnOneLine();
    } else if (key == QVShipmentWeightNumberKey) {
        value = qint64(weightInTenthOunces(shipment));
    } else if (key == QVShipmentDeliveryStatusKey) {
        const QString type = entryText(entry, QVUSPSShipmentRHOTransactionTypeKey);
        if (type == QVUSPSShipmentRHOCorrectionTransaction || type == QVUSPSShipmentRHOPurchaseTransaction)
            value = QStringLiteral("p");
        else if (shipmentBool(shipment, QVShipmentVoidKey))
            value = QStringLiteral("v");
        else
            value = entry.value(QVShipmentDeliveryStatusKey);
    } else if (key == QVUSPSShipmentRateClassKey) {
        value = entry.value(QVUSPSShipmentRateClassKey);
        if (!value.isValid()) {
            const QString type = entryText(entry, QVUSPSShipmentRHOTransactionTypeKey);
            if (type == QVUSPSShipmentRHOStampTransaction)
                value = QStringLiteral("QVUSPSS");
            else if (type == QVUSPSShipmentRHOCorrectionTransaction)
                value = QStringLiteral("QVUSPSC");
            else if (type == QVUSPSShipmentRHOPurchaseTransaction)
                value = QStringLiteral("QVUSPSP");
            else if (type == QVUSPSShipmentRHOTessaroTransaction)
                value = QStringLiteral("QVUSPSI");
            else if (entry.contains(QVUSPSShipmentRHOTransactionTypeKey))
                value = entry.value(QVUSPSShipmentRHOTransactionTypeKey);
        }
    } else if (key == QVUSPSShipmentRHOBalanceKey) {
        if (entry.contains(key))
            value = entryText(entry, key).remove(QLatin1Char('$')).remove(QLatin1Char(','));
    } else {
        value = entry.value(key);
    }
    if (!value.isValid())
        value = QString();
    if (key == QVShipmentPriceKey) {
        const Decimal price = value.metaType() == QMetaType::fromType<Decimal>()
            ? value.value<Decimal>()
            : Decimal::fromString(value.toString());
        value = QVariant::fromValue(price);
    }
    return value;
}

// The keys sortValue reads for a sort key; nothing when it reads the whole
// shipment (the weight, which its rate class and size shape).
std::optional<QStringList> sortValueKeys(const QString &key)
{
    if (key == QVShipmentWeightNumberKey)
        return std::nullopt;
    if (key == QVShipmentDeliveryStatusKey)
        return QStringList{QVUSPSShipmentRHOTransactionTypeKey, QVShipmentVoidKey, QVShipmentDeliveryStatusKey};
    if (key == QVUSPSShipmentRateClassKey)
        return QStringList{QVUSPSShipmentRateClassKey, QVUSPSShipmentRHOTransactionTypeKey};
    return QStringList{key};
}

// The same value taken from a stored entry, decoding only what it reads.
QVariant sortValue(const PropertyListRecord &entry, const QString &key, const std::optional<QStringList> &keys)
{
    return sortValue(keys ? entry.toMap(*keys) : entry.toMap(), key);
}

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int compareSortValues(const QVariant &a, const QVariant &b)
{
    const ValueKind ka = kindOf(a), kb = kindOf(b);
    if (ka == ValueKind::Text && kb == ValueKind::Text)
        return sign(numericCompare(a.toString(), b.toString()));
    if (ka != kb)
        return 0;
    switch (ka) {
    case ValueKind::Number: {
        const QPartialOrdering order = QVariant::compare(a, b);
        return order == QPartialOrdering::Less ? -1 : (order == QPartialOrdering::Greater ? 1 : 0);
    }
    case ValueKind::Decimal: {
        const Decimal x = a.value<Decimal>(), y = b.value<Decimal>();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case ValueKind::Date: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default:
        return 0;
    }
}

// The day of a print date in local time; nothing when the entry has none.
std::optional<qint64> printDay(const PropertyListRecord &entry)
{
    const QVariant date = entry.value(QVShipmentPrintDateKey);
    if (date.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime dateTime = date.toDateTime();
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime.toLocalTime().date().toJulianDay();
}

} // namespace

int compareShipments(const QVariantMap &a, const QVariantMap &b, const QString &key)
{
    return compareSortValues(sortValue(a, key), sortValue(b, key));
}

// ------------------------------------------------------------ creation

// A log file of another writer (or of XML), read for the shared log, is
// written again in the log's own layout, once, by the thread that read it
// and after it handed the entries over: the start never waits for that
// encoding, and the starts after it read a file of the log's own. That
// write and the log's own writes of the file go one at a time; once the
// log has written the file itself (or was dropped), the reader writes
// nothing, and a file changed since it was read is left as it is.
// What a file was when it was read: plain values, taken before the reading,
// so that any write after it (another program adding an entry, or putting
// a file of the same size in its place) shows as a change.
struct QVMailingLogFileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static QVMailingLogFileStamp of(const QString &path)
    {
        // Through the folder this copy holds (DataFolder.h).
        const DataFileAt file = dataFileAt(path);
        struct stat status {};
        if (::fstatat(file.folder, file.name.constData(), &status, 0) != 0)
            return {};
        return of(status);
    }
    // The file of that status (a file written, writeFileDurably).
    static QVMailingLogFileStamp of(const struct stat &status)
    {
        return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }
    bool operator==(const QVMailingLogFileStamp &other) const
    {
        const auto same = [](const timespec &a, const timespec &b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
            same(modified, other.modified) && same(changed, other.changed);
    }
};

struct QVMailingLogFileConversion {
    std::mutex mutex;
    // The reader writes nothing (any more).
    bool superseded = false;
    // The file holds the log's entries in the log's layout, as this image
    // of them (the reader wrote it).
    std::optional<BinaryPropertyListArrayImage> image;
    // The file the reader wrote (the same entries as it read).
    std::optional<QVMailingLogFileStamp> written;
};

struct QVMailingLog::ReadLog {
    QList<PropertyListRecord> entries;
    // The entries as the log writes them, when known: the file's bytes
    // when it is laid out as the log lays it out.
    std::optional<BinaryPropertyListArrayImage> image;
    // What the file was when it was read (taken before the reading).
    QVMailingLogFileStamp stamp;
};

namespace {

// The reading of the shared log's file on a worker thread: its path, what
// it answers (a read log, or the error) and, for a file laid out by another
// writer, the writing of it in the log's own layout that follows.
struct SharedRead {
    QString path;
    std::shared_future<std::pair<std::shared_ptr<void>, QString>> result;
    std::shared_ptr<QVMailingLogFileConversion> conversion;
};

std::optional<SharedRead> &sharedReadSlot()
{
    static std::optional<SharedRead> read;
    return read;
}

std::function<void()> &afterSharedLogReadHook()
{
    static std::function<void()> hook;
    return hook;
}

// From now on the reader of the file writes nothing.
void supersede(const std::shared_ptr<QVMailingLogFileConversion> &conversion)
{
    if (!conversion)
        return;
    const std::lock_guard<std::mutex> lock(conversion->mutex);
    conversion->superseded = true;
}

// The threads of those readings, each kept until it is joined: a reading
// dropped by a reset runs on to its end and is joined at the next start or
// by the wait. The list belongs to the main thread; a reader only sets its
// own flag.
struct SharedReaders {
    struct Reader {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Reader> readers;

    void joinEnded()
    {
        std::erase_if(readers, [](Reader &reader) {
            if (!reader.ended->load())
                return false;
            reader.thread.join();
            return true;
        });
    }
    void joinAll()
    {
        for (Reader &reader : readers)
            reader.thread.join();
        readers.clear();
    }
    // Only when the program did not wait (a test that never did).
    ~SharedReaders() { joinAll(); }
};

SharedReaders &sharedReaders()
{
    static SharedReaders readers;
    return readers;
}

QString sharedLogPath()
{
    // The folder this copy locked, by the path it was claimed by: its
    // files are reached through the folder's descriptor (DataFolder.h).
    if (dataFolderClaimed())
        return heldDataFilePath(QVMailingLogFileName);
    const QString folder = applicationSupportDirectory();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QVMailingLogFileName);
}

} // namespace

void QVMailingLog::startReadingSharedMailingLog()
{
    if (sharedSlot() || sharedReadSlot())
        return;
    const QString path = sharedLogPath();
    if (path.isEmpty())
        return;
    auto promise = std::make_shared<std::promise<std::pair<std::shared_ptr<void>, QString>>>();
    auto result = promise->get_future().share();
    auto conversion = std::make_shared<QVMailingLogFileConversion>();
    SharedReaders &readers = sharedReaders();
    readers.joinEnded();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    readers.readers.reserve(readers.readers.size() + 1);
    try {
        std::thread thread([path, promise, conversion, ended, hook = afterSharedLogReadHook()] {
            QString error;
            std::optional<ReadLog> read = readLogFile(path, &error);
            if (hook)
                hook();
            // What the file was when read, to tell whether it changed
            // before it is written again.
            const QVMailingLogFileStamp readFile = read ? read->stamp : QVMailingLogFileStamp();
            const bool foreign = read && !read->image && readFile.exists;
            QList<PropertyListRecord> entries;
            if (foreign)
                entries = read->entries;
            promise->set_value(std::make_pair(
                read ? std::shared_ptr<void>(std::make_shared<ReadLog>(std::move(*read))) : nullptr, error));
            if (foreign)
                convertLogFile(path, readFile, entries, *conversion);
            ended->store(true);
        });
        readers.readers.push_back({std::move(thread), std::move(ended)});
    } catch (const std::system_error &) {
        // No thread to be had: the log is read when it is first needed.
        return;
    }
    sharedReadSlot() = SharedRead{path, std::move(result), std::move(conversion)};
}

void QVMailingLog::setAfterSharedLogReadForTesting(std::function<void()> hook)
{
    afterSharedLogReadHook() = std::move(hook);
}

void QVMailingLog::waitForSharedMailingLogReading() { sharedReaders().joinAll(); }

std::optional<qint64> QVMailingLog::sharedMailingLogCountWithoutReading()
{
    if (QVMailingLog *log = sharedSlot().get())
        return log->itemsInLog();
    const QString path = sharedLogPath();
    if (path.isEmpty())
        return std::nullopt;
    qint64 count = 0;
    if (QFileInfo::exists(path)) {
        const std::optional<qint64> inFile = binaryPropertyListArrayCount(path);
        if (!inFile)
            return std::nullopt;
        count = *inFile;
    }
    const QString pending = pendingEntriesPath();
    if (QFileInfo::exists(pending)) {
        const std::optional<qint64> waiting = binaryPropertyListArrayCount(pending);
        if (!waiting)
            return std::nullopt;
        count += *waiting;
    }
    return count;
}

QVMailingLog *QVMailingLog::sharedMailingLog()
{
    std::unique_ptr<QVMailingLog> &slot = sharedSlot();
    if (!slot) {
        const QString path = sharedLogPath();
        std::optional<SharedRead> started = std::move(sharedReadSlot());
        sharedReadSlot().reset();
        if (path.isEmpty())
            return nullptr;
        QString error;
        if (started && started->path == path) {
            // What the worker read (waiting for it to finish).
            const auto &[read, readError] = started->result.get();
            if (read) {
                slot = logWithReadLog(path, std::move(*std::static_pointer_cast<ReadLog>(read)));
                slot->m_conversion = started->conversion;
                slot->m_convertedLog = {slot->m_logEdits, slot->m_log.size()};
            }
            error = readError;
        } else {
            slot = logWithPath(path, &error);
        }
        if (!slot)
            qWarning().noquote() << QStringLiteral("Error restoring log: %1").arg(error);
        else
            slot->takeInPendingEntries();
    }
    return slot.get();
}

QString QVMailingLog::pendingEntriesPath()
{
    if (dataFolderClaimed())
        return heldDataFilePath(QVMailingLogPendingFileName);
    const QString folder = applicationSupportDirectory();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QVMailingLogPendingFileName);
}

namespace {

// The waiting entries: none when there is no file; nothing (error says why)
// when it cannot be read.
std::optional<QList<QVariantMap>> readPendingEntries(const QString &path, QString *error)
{
    if (path.isEmpty() || !dataFileExists(path))
        return QList<QVariantMap>();
    // Through the folder this copy holds (DataFolder.h).
    QFile file;
    const int fd = openDataFile(path, O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QStringLiteral("The file “%1” could not be opened.").arg(path);
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("The file “%1” could not be read: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    const std::optional<QVariant> root = readPropertyList(data, error);
    if (!root)
        return std::nullopt;
    return entriesOf(*root, error);
}

// The image the next appends start from, over the log's bytes as encoded
// here: a long log's bytes are copied to large pages first, as a log read
// from its file is kept, so that those appends write them past the page
// cache.
std::optional<BinaryPropertyListArrayImage> imageOfEncodedLog(const QByteArray &list)
{
    if (list.size() < DirectlyWrittenSize)
        return BinaryPropertyListArrayImage::fromList(list);
    const PageAlignedBuffer copy = largePageAlignedBuffer(list.size());
    if (!copy.data)
        return BinaryPropertyListArrayImage::fromList(list);
    std::memcpy(copy.data, list.constData(), size_t(list.size()));
    return BinaryPropertyListArrayImage::fromList(QByteArray::fromRawData(copy.data, list.size()), copy.storage);
}

} // namespace

void QVMailingLog::convertLogFile(const QString &path, const QVMailingLogFileStamp &read,
                                  const QList<PropertyListRecord> &entries, QVMailingLogFileConversion &conversion)
{
    {
        const std::lock_guard<std::mutex> lock(conversion.mutex);
        if (conversion.superseded)
            return;
    }
    QString error;
    const std::optional<QByteArray> own = encodeBinaryPropertyListArray(entries, &error);
    if (!own) {
        qWarning().noquote() << QStringLiteral("The mailing log in %1 stays in its layout: %2").arg(path, error);
        return;
    }
    const std::lock_guard<std::mutex> lock(conversion.mutex);
    if (conversion.superseded)
        return;
    // In the writers' turn (DurableFile.h): no other copy writes between the
    // look at the file and its replacement. A turn held by another writer
    // is not waited for (the main thread may wait for this one): the file
    // stays in its layout.
    const FileWriteTurn turn(path, {QStringLiteral("the mailing log"), QString(), false});
    if (turn.refused() || !(QVMailingLogFileStamp::of(path) == read) || !dataFolderStillAtPath())
        return;
    struct stat written {};
    if (!writeFileDurably(path, {*own}, &error, &written)) {
        qWarning().noquote() << QStringLiteral("The mailing log in %1 stays in its layout: %2").arg(path, error);
        return;
    }
    conversion.superseded = true;
    conversion.image = imageOfEncodedLog(*own);
    conversion.written = QVMailingLogFileStamp::of(written);
}

QSet<QString> QVMailingLog::purchaseRecords() const
{
    QSet<QString> records;
    const auto add = [&records](const QVariant &value) {
        for (const QVariant &record : value.toList())
            if (!record.toString().isEmpty())
                records.insert(record.toString());
    };
    for (const PropertyListRecord &entry : m_log)
        if (entry.contains(QVShipmentPurchaseRecordsKey))
            add(entry.value(QVShipmentPurchaseRecordsKey));
    if (const std::optional<QList<QVariantMap>> waiting = readPendingEntries(pendingEntriesPath(), nullptr))
        for (const QVariantMap &entry : *waiting)
            add(entry.value(QVShipmentPurchaseRecordsKey));
    return records;
}

bool QVMailingLog::keepShipmentForLog(const QVShipment &shipment, QString *error)
{
    // A paid piece's entry is kept in the folder this copy holds, wherever
    // it went (written through its descriptor); the look only tells a loss.
    dataFolderIsHeld();
    const QString path = pendingEntriesPath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no folder for the mailing log.");
        return false;
    }
    // Read, added to and written in this writer's turn, as the log is.
    const FileWriteTurn turn(path,
                             {QStringLiteral("the entries waiting beside the mailing log"),
                              QStringLiteral("the piece's entry is not kept")});
    if (turn.refused()) {
        if (error)
            *error = turn.reason();
        return false;
    }
    std::optional<QList<QVariantMap>> entries = readPendingEntries(path, error);
    if (!entries)
        return false;
    entries->append(shipment.plist());
    QString writeError;
    const std::optional<QByteArray> data = writeBinaryPropertyList(listOf(*entries), &writeError);
    if (!data) {
        if (error)
            *error = writeError;
        return false;
    }
    return writeFileDurably(path, *data, error);
}

void QVMailingLog::takeInPendingEntries()
{
    const QString path = pendingEntriesPath();
    QString error;
    const std::optional<QList<QVariantMap>> entries = readPendingEntries(path, &error);
    if (!entries) {
        qWarning().noquote()
            << QStringLiteral("The waiting mailing-log entries in %1 cannot be read: %2").arg(path, error);
        return;
    }
    m_holdsPendingEntries = true;
    if (entries->isEmpty())
        return;
    postWillChange();
    for (const QVariantMap &entry : *entries)
        m_log.append(PropertyListRecord(entry));
    displayChanged();
    if (!persistLog(&error))
        qWarning().noquote() << QStringLiteral("The waiting mailing-log entries stay in %1: %2").arg(path, error);
}

void QVMailingLog::resetSharedMailingLog()
{
    // A reading under way runs on to its end (its thread is joined later);
    // its result is dropped, and it writes nothing.
    if (sharedReadSlot())
        supersede(sharedReadSlot()->conversion);
    if (sharedSlot())
        supersede(sharedSlot()->m_conversion);
    sharedReadSlot().reset();
    sharedSlot().reset();
    findNextState() = FindNextState();
}

std::optional<QVMailingLog::ReadLog> QVMailingLog::readLogFile(const QString &path, QString *error)
{
    ReadLog read;
    // Before the reading: a write after it shows as a change.
    read.stamp = QVMailingLogFileStamp::of(path);
    if (!dataFileExists(path))
        return read;
    // As readPropertyListFile reads it, with the entries kept compactly;
    // through the folder this copy holds (DataFolder.h).
    QFile file;
    const int fd = openDataFile(path, O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString why = fd < 0 ? qt_error_string(errno) : file.errorString();
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QStringLiteral("The file “%1” could not be opened: %2.").arg(path, why);
        return std::nullopt;
    }
    if (file.size() > (qint64(1) << 30)) {
        if (error)
            *error = QStringLiteral("The file “%1” is too large to be a property list.").arg(path);
        return std::nullopt;
    }
    // Read into a buffer sized from the file (a file that grew meanwhile is
    // read to its end), from a page boundary: the bytes are kept as the
    // start of the file's next writes, which then go past the page cache.
    PageAlignedBuffer buffer = largePageAlignedBuffer(file.size());
    const qint64 got = buffer.size == 0 ? 0 : file.read(buffer.data, buffer.size);
    QByteArray data;
    if (got >= 0) {
        data = QByteArray::fromRawData(buffer.data, got);
        if (!file.atEnd()) {
            data.append(file.readAll());
            buffer = PageAlignedBuffer();
        }
    }
    if (got < 0 || file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("The file “%1” could not be read: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    QString why;
    std::optional<PropertyListRecordsResult> result = readPropertyListRecords(data, &why);
    if (!result) {
        if (error)
            *error = QStringLiteral("The file “%1” could not be read. %2").arg(path, why);
        return std::nullopt;
    }
    if (!result->records) {
        if (error)
            *error = result->notArray ? QStringLiteral("The mailing log is not a list of entries.")
                                      : QStringLiteral("The mailing log holds an entry that is not a dictionary.");
        return std::nullopt;
    }
    read.entries = std::move(*result->records);
    if (data.startsWith("bplist"))
        read.image = BinaryPropertyListArrayImage::fromList(data, buffer.storage);
    data.clear();
    buffer = PageAlignedBuffer();
    return read;
}

std::unique_ptr<QVMailingLog> QVMailingLog::logWithReadLog(const QString &path, ReadLog read)
{
    std::unique_ptr<QVMailingLog> log(new QVMailingLog(path));
    log->m_log = std::move(read.entries);
    // Nothing is sorted or filtered yet: the display is that of the log.
    log->displayMadeFromLog();
    if (read.image && read.image->entryCount() == log->m_log.size()) {
        log->m_fileImage = std::move(read.image);
        log->m_fileLog = {log->m_logEdits, log->m_log.size()};
    }
    log->m_syncedStamp = std::make_shared<const QVMailingLogFileStamp>(read.stamp);
    log->m_syncedLog = {log->m_logEdits, log->m_log.size()};
    return log;
}

std::unique_ptr<QVMailingLog> QVMailingLog::logWithPath(const QString &path, QString *error)
{
    std::optional<ReadLog> read = readLogFile(path, error);
    if (!read)
        return nullptr;
    return logWithReadLog(path, std::move(*read));
}

QList<QVariantMap> QVMailingLog::entries() const
{
    QList<QVariantMap> maps;
    maps.reserve(m_log.size());
    for (const PropertyListRecord &entry : m_log)
        maps.append(entry.toMap());
    return maps;
}

void QVMailingLog::setLogArray(const QList<QVariantMap> &entries)
{
    // Kept compactly, as the entries read from the log's file: the next
    // write encodes them from that form.
    keepSyncedEntries();
    m_log = PropertyListRecord::compacted(entries);
    logEdited();
}

void QVMailingLog::prependArrayToLog(const QList<QVariantMap> &entries)
{
    keepSyncedEntries();
    m_log = PropertyListRecord::compacted(entries) + m_log;
    logEdited();
}

void QVMailingLog::setTrackingClient(std::shared_ptr<QVMailingLogTrackingClient> client)
{
    trackingSlot() = std::move(client);
}

std::shared_ptr<QVMailingLogTrackingClient> QVMailingLog::trackingClient() { return trackingSlot(); }

// ------------------------------------------------------------ access

std::shared_ptr<QVShipment> QVMailingLog::shipmentAtIndex(qsizetype index) const
{
    if (index < 0 || index >= m_log.size())
        return nullptr;
    return QVShipment::shipmentWithDictionary(m_log.at(index).toMap());
}

std::shared_ptr<QVShipment> QVMailingLog::lastShipment() const { return shipmentAtIndex(m_log.size() - 1); }

std::shared_ptr<QVShipment> QVMailingLog::lastShipmentThatIsAShipment() const
{
    for (qsizetype i = m_log.size() - 1; i >= 0; --i) {
        const PropertyListRecord &entry = m_log.at(i);
        const QVariant type = entry.value(QVUSPSShipmentRHOTransactionTypeKey);
        if (!entry.contains(QVUSPSShipmentRHOTransactionTypeKey) ||
            (type.isValid() ? type.toString() : QString()) == QVUSPSShipmentRHOStampTransaction)
            return QVShipment::shipmentWithDictionary(entry.toMap());
    }
    return nullptr;
}

std::optional<QDateTime> QVMailingLog::oldestDate() const
{
    std::optional<QDateTime> oldest;
    for (const PropertyListRecord &entry : m_log) {
        const QVariant date = entry.value(QVShipmentPrintDateKey);
        if (date.typeId() != QMetaType::QDateTime)
            continue;
        const QDateTime dateTime = date.toDateTime();
        if (!oldest || dateTime < *oldest)
            oldest = dateTime;
    }
    return oldest;
}

// ------------------------------------------------------------ changes

void QVMailingLog::postWillChange()
{
    NotificationCenter::defaultCenter().post(QVMailingLogWillChangeNotification, this);
}

void QVMailingLog::postDidChange()
{
    NotificationCenter::defaultCenter().post(QVMailingLogDidChangeNotification, this);
}

void QVMailingLog::logEdited()
{
    ++m_logEdits;
    displayChanged();
}

void QVMailingLog::displayChanged()
{
    ++m_displayRevision;
    m_lastInsertion.reset();
}

void QVMailingLog::displayMadeFromLog() { m_displayedLog = {m_logEdits, m_log.size()}; }

bool QVMailingLog::displayIsOfLog() const
{
    return m_displayedLog.edits == m_logEdits && m_displayedLog.count == m_log.size();
}

namespace {

// The keys of the entry's searched fields (entryMatchesWords): a search
// decodes these values only.
const QStringList &searchedKeys()
{
    static const QStringList keys{QVShipmentToAddressKey,
                                  QVUSPSShipmentReplyPostageKey,
                                  QVShipmentInvoiceNumberKey,
                                  QVShipmentDescriptionKey,
                                  QVUSPSShipmentPICKey,
                                  QVUSPSShipmentCustomsBarcodeNumberKey,
                                  QVUSPSShipmentRHOWebStoreNameKey,
                                  QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey};
    return keys;
}

// The entry's searched fields; a missing field holds nothing.
QList<std::optional<QString>> searchedFields(const QVariantMap &stored)
{
    const QVShipment shipment(stored);
    const QVariantMap &entry = shipment.dictionary();
    // The delivery address; for reply postage the one the piece returns
    // to, which is the stored to address as well.
    const QVAddress address = shipment.isReplyPostage() ? shipment.fromAddress() : shipment.toAddress();
    const bool hasAddress = entry.contains(QVShipmentToAddressKey);
    QList<std::optional<QString>> fields;
    fields.append(hasAddress ? std::optional<QString>(address.formattedAddress()) : std::nullopt);
    for (const QString &key : {QVShipmentInvoiceNumberKey, QVShipmentDescriptionKey})
        fields.append(entry.contains(key) ? std::optional<QString>(entryText(entry, key)) : std::nullopt);
    fields.append(hasAddress ? std::optional<QString>(address.email()) : std::nullopt);
    if (hasText(entry, QVUSPSShipmentPICKey))
        fields.append(uspsLogPIC(entryText(entry, QVUSPSShipmentPICKey)));
    else if (entry.contains(QVUSPSShipmentCustomsBarcodeNumberKey))
        fields.append(entryText(entry, QVUSPSShipmentCustomsBarcodeNumberKey));
    if (entry.contains(QVUSPSShipmentRHOWebStoreNameKey))
        fields.append(entryText(entry, QVUSPSShipmentRHOWebStoreNameKey));
    if (entry.contains(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey))
        fields.append(
            entry.value(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey).toStringList().join(QStringLiteral(", ")));
    return fields;
}

// Whether every word of the filter is in one of the entry's searched fields.
bool entryMatchesWords(const QVariantMap &stored, const QStringList &words)
{
    const QList<std::optional<QString>> fields = searchedFields(stored);
    return std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
        return std::any_of(fields.cbegin(), fields.cend(), [&](const std::optional<QString> &field) {
            return field && field->contains(word, Qt::CaseInsensitive);
        });
    });
}

} // namespace

// The separator of the fields in a searched text: no word of a filter holds
// it, so a word found in the text lies within one field.
constexpr QChar kFieldSeparator(u'\0');

bool QVMailingLog::recordMatchesWords(const PropertyListRecord &record, const QStringList &words) const
{
    const quintptr identity = record.identity();
    const bool separated =
        std::none_of(words.cbegin(), words.cend(), [](const QString &word) { return word.contains(kFieldSeparator); });
    if (!identity || !separated)
        return entryMatchesWords(record.toMap(searchedKeys()), words);
    auto found = m_searchTexts.constFind(identity);
    if (found == m_searchTexts.cend()) {
        SearchText searched;
        searched.record = record;
        for (const std::optional<QString> &field : searchedFields(record.toMap(searchedKeys()))) {
            if (!field)
                continue;
            if (searched.anyField)
                searched.text += kFieldSeparator;
            searched.text += *field;
            searched.anyField = true;
        }
        searched.text.squeeze();
        found = m_searchTexts.insert(identity, std::move(searched));
    }
    // An empty word (two spaces in a row) is in any field there is.
    return std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
        return word.isEmpty() ? found->anyField : found->text.contains(word, Qt::CaseInsensitive);
    });
}

void QVMailingLog::forgetSearchTextsOfOtherEntries() const
{
    // Texts of entries that left the log (replaced, archived) go once they
    // outnumber a few; those of the log's own entries are made again as a
    // search needs them.
    if (m_searchTexts.size() > m_log.size() + 64)
        m_searchTexts.clear();
}

bool QVMailingLog::writeShipmentToLog(const QVShipment &shipment)
{
    postWillChange();
    const quint64 shown = m_displayRevision;
    const PropertyListRecord added(shipment.plist());
    m_log.append(added);
    displayChanged();
    if (!writeLogFile(nullptr)) {
        // The log holds what its file holds and what waits beside it: an
        // entry the file refused is not shown, nor counted, as logged. The
        // caller keeps it (keepShipmentForLog) or says it was not logged.
        // (Entries of another writer taken in meanwhile stay.)
        keepSyncedEntries();
        for (qsizetype i = m_log.size() - 1; i >= 0; --i) {
            if (m_log.at(i).isSameRecord(added)) {
                m_log.removeAt(i);
                break;
            }
        }
        logEdited();
        refreshDisplay();
        return false;
    }
    if (!displayAppendedEntry(shown))
        refreshDisplay();
    return true;
}

void QVMailingLog::holdKeptShipment(const QVShipment &shipment)
{
    // Only while every waiting entry is in the log already: the next write
    // then carries them all and removes their file. Otherwise the entry
    // stays in that file until the log reads it in at its next opening.
    if (!m_holdsPendingEntries)
        return;
    postWillChange();
    const quint64 shown = m_displayRevision;
    m_log.append(PropertyListRecord(shipment.plist()));
    displayChanged();
    if (!displayAppendedEntry(shown))
        refreshDisplay();
}

bool QVMailingLog::replaceShipmentInLogAtIndex(qsizetype index, const QVShipment &shipment)
{
    if (index < 0 || index >= m_log.size())
        return false;
    postWillChange();
    keepSyncedEntries();
    m_log[index] = PropertyListRecord(shipment.plist());
    logEdited();
    return persistLog();
}

bool QVMailingLog::replaceShipment(const QVShipment &oldShipment, const QVShipment &newShipment)
{
    const QVariantMap old = oldShipment.plist();
    for (qsizetype i = 0; i < m_log.size(); ++i) {
        if (isEqualStoredDictionary(m_log.at(i).toMap(), old))
            return replaceShipmentInLogAtIndex(i, newShipment);
    }
    return false;
}

bool QVMailingLog::restoreFromData(const QByteArray &data, bool prepend, QString *error, bool *notSaved)
{
    if (notSaved)
        *notSaved = false;
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is nothing to restore.");
        return false;
    }
    QString readError;
    const std::optional<QVariant> root = readPropertyList(data, &readError);
    if (!root) {
        qWarning().noquote() << QStringLiteral("Error restoring log: %1").arg(readError);
        if (error)
            *error = readError;
        return false;
    }
    std::optional<QList<QVariantMap>> entries = entriesOf(*root, error);
    if (!entries)
        return false;
    // A file can hold what the log cannot store again (a text with a NUL
    // character, say); such an archive is refused before anything changes.
    QString writeError;
    if (!encodeBinaryPropertyListArray(*entries, &writeError)) {
        qWarning().noquote() << QStringLiteral("Error restoring log: %1").arg(writeError);
        if (error)
            *error = writeError;
        return false;
    }
    const QList<PropertyListRecord> before = m_log;
    // Kept compactly, as the entries read from the log's own file.
    const QList<PropertyListRecord> restored = PropertyListRecord::compacted(*entries);
    postWillChange();
    keepSyncedEntries();
    m_log = prepend ? restored + m_log : restored;
    logEdited();
    if (persistLog(error))
        return true;
    // The file on disk was left as it was; so is the log.
    if (notSaved)
        *notSaved = true;
    postWillChange();
    keepSyncedEntries();
    m_log = before;
    logEdited();
    refreshDisplay();
    return false;
}

QList<qsizetype> QVMailingLog::indexesWithinDays(const QDateTime &begin, const QDateTime &end) const
{
    const qint64 first = begin.toLocalTime().date().toJulianDay();
    const qint64 last = end.toLocalTime().date().toJulianDay();
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < m_log.size(); ++i) {
        const std::optional<qint64> day = printDay(m_log.at(i));
        if (day && first <= *day && *day <= last)
            indexes.append(i);
    }
    return indexes;
}

std::optional<QByteArray> QVMailingLog::dataValueWithBeginDate(const QDateTime &begin, const QDateTime &end,
                                                               bool archive, QString *error)
{
    const QList<qsizetype> indexes = indexesWithinDays(begin, end);
    QVariantList selected;
    for (const qsizetype i : indexes)
        selected.append(m_log.at(i).toMap());
    QString writeError;
    const std::optional<QByteArray> data = encodeBinaryPropertyList(selected, &writeError);
    if (!data) {
        qWarning().noquote() << QStringLiteral("Error serializing archive: %1").arg(writeError);
        if (error)
            *error = writeError;
        return std::nullopt;
    }
    if (!archive)
        return data;

    // The purchase records the archived entries name end before the entries
    // leave the log: a record that outlived its entry's write (the program
    // ended between the two) would otherwise be logged again by the next
    // settlement, which no longer finds the entry. When the journal cannot
    // end them, the entries stay.
    QSet<QString> records;
    for (const QVariant &entry : std::as_const(selected))
        for (const QVariant &record : entry.toMap().value(QVShipmentPurchaseRecordsKey).toList())
            if (!record.toString().isEmpty())
                records.insert(record.toString());
    QString journalError;
    if (!records.isEmpty() && !PurchaseJournal::end(QStringList(records.cbegin(), records.cend()), &journalError)) {
        if (error)
            *error = QStringLiteral("The entries stay in the mailing log: the purchase journal could not be updated "
                                    "(%1).")
                         .arg(journalError);
        return std::nullopt;
    }

    const QList<PropertyListRecord> before = m_log;
    postWillChange();
    // Every entry equal to a selected one goes, as the archive holds it.
    QMultiHash<size_t, qsizetype> selectedByHash;
    for (qsizetype k = 0; k < indexes.size(); ++k)
        selectedByHash.insert(qHashStoredDictionary(selected.at(k).toMap(), 0), k);
    keepSyncedEntries();
    m_log.removeIf([&](const PropertyListRecord &record) {
        const QVariantMap entry = record.toMap();
        const QList<qsizetype> candidates = selectedByHash.values(qHashStoredDictionary(entry, 0));
        return std::any_of(candidates.cbegin(), candidates.cend(),
                           [&](qsizetype k) { return isEqualStoredDictionary(selected.at(k).toMap(), entry); });
    });
    logEdited();
    if (!persistLog(error)) {
        // The file still holds the entries: so must the display.
        keepSyncedEntries();
        m_log = before;
        logEdited();
        refreshDisplay();
        return std::nullopt;
    }
    return data;
}

bool QVMailingLog::persistLog(QString *error)
{
    const bool written = writeLogFile(error);
    refreshDisplay();
    return written;
}

bool QVMailingLog::writeLogFile(QString *error)
{
    QString why;
    const bool written = writeLogFileInTurn(&why);
    m_lastWriteError = written ? QString() : why;
    if (!written && error)
        *error = why;
    return written;
}

namespace {

// How many times a write whose file another writer (one that takes no
// turn) replaced meanwhile is made anew before it fails.
constexpr int LogWriteAttempts = 5;

} // namespace

bool QVMailingLog::writeLogFileInTurn(QString *error)
{
    bool written = false;
    if (m_logFilePath.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no folder for the mailing log.");
    } else {
        // The look at the folder tells a loss (the program then ends) but
        // does not stop this write: the log is written through the folder
        // this copy locked (DataFolder.h), wherever it went, so that a paid
        // piece's entry lands beside its record; the charge gate charges
        // nothing more.
        dataFolderIsHeld();
        // The file written again in the log's layout by its reader: the
        // log goes on from those bytes. Either way the reader writes
        // nothing from now on, nor while this write is made.
        std::unique_lock<std::mutex> conversionLock;
        if (m_conversion) {
            conversionLock = std::unique_lock<std::mutex>(m_conversion->mutex);
            m_conversion->superseded = true;
            if (m_conversion->image && !m_fileImage && m_convertedLog.edits == m_logEdits &&
                m_convertedLog.count <= m_log.size()) {
                m_fileImage = std::move(m_conversion->image);
                m_fileLog = m_convertedLog;
            }
            m_conversion->image.reset();
        }
        // The file the reader wrote holds the entries it read.
        if (m_conversion && m_conversion->written && m_syncedStamp)
            m_syncedStamp = std::make_shared<const QVMailingLogFileStamp>(*m_conversion->written);
        // Every copy of the program writes the file in turn, from the
        // reading of what another writer did to the new file in place.
        const FileWriteTurn turn(
            m_logFilePath,
            {QStringLiteral("the mailing log"), QStringLiteral("a paid piece's entry waits beside the log")});
        const auto fail = [&] {
            m_fileImage.reset();
            m_fileLog = LogState();
            if (conversionLock.owns_lock()) {
                conversionLock.unlock();
                m_conversion.reset();
            }
            return false;
        };
        if (turn.refused()) {
            if (error)
                *error = turn.reason();
            return fail();
        }
        for (int attempt = 1;; ++attempt) {
            // The file the write starts from: the rename is made only over
            // that one (a writer that takes no turn may replace it
            // meanwhile).
            const QVMailingLogFileStamp startedFrom = QVMailingLogFileStamp::of(m_logFilePath);
            // What another writer did to the file is kept.
            if (!takeInOtherWritersChanges(error))
                return fail();
            // Entries added to the log as its file holds it are added to the
            // file's bytes; anything else writes the whole log.
            bool appended = false;
            if (m_fileImage && m_fileLog.edits == m_logEdits && m_fileLog.count < m_log.size()) {
                QList<QVariantMap> added;
                for (qsizetype i = m_fileLog.count; i < m_log.size(); ++i)
                    added.append(m_log.at(i).toMap());
                QString writeError;
                appended = m_fileImage->append(added, &writeError);
                if (!appended && !writeError.isEmpty()) {
                    qWarning().noquote() << QStringLiteral("Error serializing mailing log: %1").arg(writeError);
                    if (error)
                        *error = writeError;
                    return fail();
                }
            }
            std::optional<QByteArray> data;
            if (!appended) {
                m_fileImage.reset();
                data = dataValue(error);
                if (data)
                    m_fileImage = imageOfEncodedLog(*data);
            }
            // The whole file or nothing, synced to disk with its folder, in
            // place of the file the write started from only.
            const QString path = m_logFilePath;
            const auto stillTheFile = [&path, &startedFrom] { return QVMailingLogFileStamp::of(path) == startedFrom; };
            bool replaced = false;
            struct stat status {};
            if (m_fileImage)
                written =
                    writeFileDurably(m_logFilePath, m_fileImage->parts(), error, &status, stillTheFile, &replaced);
            else if (data)
                written = writeFileDurably(m_logFilePath, {*data}, error, &status, stillTheFile, &replaced);
            if (written) {
                m_fileLog = {m_logEdits, m_log.size()};
                // The file written, whatever is at the path by now.
                m_syncedStamp = std::make_shared<const QVMailingLogFileStamp>(QVMailingLogFileStamp::of(status));
                m_syncedLog = m_fileLog;
                m_syncedEntries.reset();
                break;
            }
            // What the file holds now is not known.
            m_fileImage.reset();
            m_fileLog = LogState();
            if (!replaced || attempt >= LogWriteAttempts)
                break;
            qInfo().noquote() << QStringLiteral("The mailing log in %1 was changed by another program while it was "
                                                "written: it is read and written again.")
                                     .arg(m_logFilePath);
        }
        if (conversionLock.owns_lock()) {
            conversionLock.unlock();
            m_conversion.reset();
        }
    }
    // Written after the folder was lost: the user is told where.
    if (written && dataFolderLost())
        noteLoggedAfterDataFolderLoss();
    // Every waiting entry is now in the file of the log.
    if (written && m_holdsPendingEntries) {
        const QString pending = pendingEntriesPath();
        if (!removeDataFile(pending))
            qWarning().noquote() << QStringLiteral("The waiting mailing-log entries in %1 were written to the log "
                                                   "but the file could not be removed.")
                                        .arg(pending);
    }
    return written;
}

void QVMailingLog::keepSyncedEntries()
{
    if (!m_syncedEntries && m_syncedLog.count >= 0 && m_syncedLog.edits == m_logEdits &&
        m_syncedLog.count <= m_log.size())
        m_syncedEntries = m_log.first(m_syncedLog.count);
}

namespace {

// A digest of each entry as a file of the log gives it back (a Decimal as
// its text, a date to the file's precision, a number of any width as a
// 64-bit one), so that an entry of this session and the same entry read
// from a file are known as one; a few bytes each, for logs of any length.
std::optional<QList<QByteArray>> storedDigests(const QList<PropertyListRecord> &records, QString *error)
{
    const std::optional<QByteArray> bytes = encodeBinaryPropertyListArray(records, error);
    if (!bytes)
        return std::nullopt;
    const std::optional<PropertyListRecordsResult> read = readPropertyListRecords(*bytes, error);
    if (!read || !read->records)
        return std::nullopt;
    QList<QByteArray> digests;
    digests.reserve(read->records->size());
    for (const PropertyListRecord &record : *read->records) {
        const std::optional<QByteArray> entry = encodeBinaryPropertyList(record.toMap(), error);
        if (!entry)
            return std::nullopt;
        digests.append(QCryptographicHash::hash(*entry, QCryptographicHash::Sha256));
    }
    return digests;
}

// What names an entry: its purchase records, its piece number (the
// account's serial number and the piece count) or its tracking number,
// the first it has; empty for an entry without any.
QByteArray entryName(const PropertyListRecord &record)
{
    QStringList records;
    for (const QVariant &id : record.value(QVShipmentPurchaseRecordsKey).toList())
        if (!id.toString().isEmpty())
            records.append(id.toString());
    if (!records.isEmpty())
        return "records:" + records.join(QLatin1Char(' ')).toUtf8();
    const qint64 piece = record.value(QVUSPSShipmentRHOPieceCountKey).toLongLong();
    if (piece != 0)
        return "piece:" + record.value(QVUSPSShipmentRHOAccountKey).toString().toUtf8() + '/' +
            QByteArray::number(piece);
    const QString tracking = record.value(QVUSPSShipmentPICKey).toString();
    return tracking.isEmpty() ? QByteArray() : "tracking:" + tracking.toUtf8();
}

// What the merge matches each entry by: its name, or for an entry without
// one the digest of the whole entry.
std::optional<QList<QByteArray>> matchKeys(const QList<PropertyListRecord> &records, QString *error)
{
    QList<QByteArray> keys;
    keys.reserve(records.size());
    QList<PropertyListRecord> unnamed;
    for (const PropertyListRecord &record : records) {
        keys.append(entryName(record));
        if (keys.last().isEmpty())
            unnamed.append(record);
    }
    if (unnamed.isEmpty())
        return keys;
    const std::optional<QList<QByteArray>> digests = storedDigests(unnamed, error);
    if (!digests)
        return std::nullopt;
    qsizetype next = 0;
    for (QByteArray &key : keys)
        if (key.isEmpty())
            key = "entry:" + digests->at(next++);
    return keys;
}

// Entries (their keys) matched one to one with those of the same key.
class EntryMatcher
{
public:
    explicit EntryMatcher(const QList<QByteArray> &entries) : m_taken(entries.size(), false)
    {
        for (qsizetype i = entries.size() - 1; i >= 0; --i)
            m_byDigest.insert(entries.at(i), i); // the first of equal ones is taken first
    }
    // The index of an entry of that key not taken yet (it is taken now); -1.
    qsizetype take(const QByteArray &entry)
    {
        const auto range = m_byDigest.equal_range(entry);
        for (auto it = range.first; it != range.second; ++it) {
            if (!m_taken.at(*it)) {
                m_taken[*it] = true;
                return *it;
            }
        }
        return -1;
    }
    bool taken(qsizetype index) const { return m_taken.at(index); }

private:
    QList<bool> m_taken;
    QMultiHash<QByteArray, qsizetype> m_byDigest;
};

} // namespace

bool QVMailingLog::takeInOtherWritersChanges(QString *error)
{
    if (!m_syncedStamp || m_syncedLog.count < 0 || m_logFilePath.isEmpty())
        return true; // nothing is known of the file: the log is written as it is
    const QVMailingLogFileStamp now = QVMailingLogFileStamp::of(m_logFilePath);
    // Unchanged; or gone (moved away or removed by someone): nothing of it
    // to keep.
    if (now == *m_syncedStamp || !now.exists)
        return true;
    QString why;
    std::optional<ReadLog> read = readLogFile(m_logFilePath, &why);
    const bool onlyAppended = !m_syncedEntries;
    const QList<PropertyListRecord> synced = m_syncedEntries
        ? *m_syncedEntries
        : (m_syncedLog.edits == m_logEdits && m_syncedLog.count <= m_log.size() ? m_log.first(m_syncedLog.count)
                                                                                : QList<PropertyListRecord>());
    std::optional<QList<QByteArray>> file, before, ours;
    if (read) {
        file = matchKeys(read->entries, &why);
        before = file ? matchKeys(synced, &why) : std::nullopt;
        // The log only appended since: it starts with those entries.
        if (before && onlyAppended)
            ours = matchKeys(m_log.sliced(synced.size()), &why);
        else if (before)
            ours = matchKeys(m_log, &why);
        if (ours && onlyAppended)
            ours = *before + *ours;
    }
    if (!ours) {
        const QString text = QStringLiteral("The mailing log in %1 was changed by another program and cannot be read, "
                                            "so it is not written over: %2")
                                 .arg(m_logFilePath, why);
        qWarning().noquote() << text;
        if (error)
            *error = text;
        return false;
    }
    // The file is taken as the other writer left it, in its order: each of
    // its entries is one of the log's last state of the file (the same
    // name, or the same whole entry), or the other writer's. An entry of
    // that state stays as this log has it when the log changed it since
    // (changed by both: the log's own change), as the file holds it
    // otherwise; removed by either writer, it stays out. An entry of the
    // other writer that this log took in already (a write that failed
    // after it) is not taken twice.
    EntryMatcher inSynced(*before);
    QList<qsizetype> fileMatch(file->size());
    for (qsizetype j = 0; j < file->size(); ++j)
        fileMatch[j] = inSynced.take(file->at(j));
    // The log's own entries since then go where they stand among the entries
    // both hold (after the one before them); pieces appended since, at the
    // end, so that the log's newest entry stays its own.
    EntryMatcher inOurs(*before);
    QList<qsizetype> ourIndexOfSynced(before->size(), -1);
    QList<QByteArray> ownEntries;
    QHash<qsizetype, QList<PropertyListRecord>> ownAfter; // by the entry before them (-1: none)
    QList<PropertyListRecord> ownAtEnd;
    qsizetype anchor = -1;
    for (qsizetype i = 0; i < ours->size(); ++i) {
        const qsizetype b = inOurs.take(ours->at(i));
        if (b >= 0) {
            ourIndexOfSynced[b] = i;
            if (inSynced.taken(b)) // the file holds it still
                anchor = b;
            continue;
        }
        ownEntries.append(ours->at(i));
        (onlyAppended ? ownAtEnd : ownAfter[anchor]).append(m_log.at(i));
    }
    EntryMatcher own(ownEntries);
    QList<PropertyListRecord> merged;
    merged.reserve(file->size() + ownEntries.size());
    merged += ownAfter.value(-1);
    qsizetype takenIn = 0;
    for (qsizetype j = 0; j < file->size(); ++j) {
        const qsizetype b = fileMatch.at(j);
        if (b < 0) {
            if (own.take(file->at(j)) < 0) {
                merged.append(read->entries.at(j));
                ++takenIn;
            }
            continue;
        }
        if (ourIndexOfSynced.at(b) >= 0) {
            const PropertyListRecord &kept = m_log.at(ourIndexOfSynced.at(b));
            merged.append(kept.isSameRecord(synced.at(b)) ? read->entries.at(j) : kept);
        }
        merged += ownAfter.value(b);
    }
    merged += ownAtEnd;
    qsizetype left = 0;
    for (qsizetype b = 0; b < before->size(); ++b)
        if (!inSynced.taken(b) && ourIndexOfSynced.at(b) >= 0)
            ++left;
    if (takenIn > 0 || left > 0)
        qInfo().noquote() << QStringLiteral("The mailing log in %1 was changed by another program: %2 of its entries "
                                            "are taken in, %3 it removed are left out.")
                                 .arg(m_logFilePath)
                                 .arg(takenIn)
                                 .arg(left);
    keepSyncedEntries();
    m_log = std::move(merged);
    logEdited();
    // The log starts with the file as read: that file is the one it last
    // read (a write made anew after another writer replaced the file before
    // its rename adds to it again), and its next write adds to the file's
    // bytes.
    const qsizetype held = read->entries.size();
    if (m_log.size() >= held &&
        std::equal(read->entries.cbegin(), read->entries.cend(), m_log.cbegin(),
                   [](const PropertyListRecord &a, const PropertyListRecord &b) { return a.isSameRecord(b); })) {
        m_syncedStamp = std::make_shared<const QVMailingLogFileStamp>(read->stamp);
        m_syncedLog = {m_logEdits, held};
        m_syncedEntries.reset();
        if (read->image && read->image->entryCount() == held) {
            m_fileImage = std::move(read->image);
            m_fileLog = {m_logEdits, held};
        }
    }
    return true;
}

void QVMailingLog::refreshDisplay()
{
    const QString rememberedKey = m_currentSortKey;
    m_currentSortKey.clear();
    m_sortedArray.clear();
    sortUsingShipmentKey(rememberedKey, m_sortAscending);
    displayMadeFromLog();
    displayChanged();
    postDidChange();
    postDidChange();
}

bool QVMailingLog::displayAppendedEntry(quint64 from)
{
    // Only a display made from the log as it was before this entry.
    if (m_displayedLog.edits != m_logEdits || m_displayedLog.count + 1 != m_log.size())
        return false;
    const PropertyListRecord &record = m_log.last();
    const QVariantMap entry = record.toMap();
    // The newest entry goes where a sort from scratch puts it: after the
    // entries of equal value going up, before them going down.
    const std::optional<QStringList> keys = sortValueKeys(m_currentSortKey);
    const auto insertSorted = [&](QList<PropertyListRecord> &list) {
        const QVariant value = sortValue(entry, m_currentSortKey);
        const auto at = std::partition_point(list.cbegin(), list.cend(), [&](const PropertyListRecord &other) {
            const int order = compareSortValues(sortValue(other, m_currentSortKey, keys), value);
            return m_sortAscending ? order <= 0 : order > 0;
        });
        const qsizetype index = at - list.cbegin();
        list.insert(index, record);
        return index;
    };
    // Where the display shows it: at the end of the log's order, where the
    // sort puts it, or (filtered) newest first.
    std::optional<qsizetype> index = m_log.size() - 1;
    if (!m_currentSortKey.isEmpty())
        index = insertSorted(m_sortedArray);
    if (m_filteredArray) {
        index.reset();
        if (entryMatchesWords(entry, m_filterString.split(QLatin1Char(' ')))) {
            if (m_currentSortKey.isEmpty()) {
                m_filteredArray->prepend(record);
                index = 0;
            } else {
                index = insertSorted(*m_filteredArray);
            }
        }
    }
    displayMadeFromLog();
    ++m_displayRevision;
    m_lastInsertion = DisplayInsertion{from, m_displayRevision, index};
    postDidChange();
    postDidChange();
    return true;
}

// ------------------------------------------------------------ serialized forms

std::optional<QByteArray> QVMailingLog::dataValue(QString *error) const
{
    QString writeError;
    // Entries read from the file are written from their encoded form.
    std::optional<QByteArray> data = encodeBinaryPropertyListArray(m_log, &writeError);
    if (!data) {
        qWarning().noquote() << QStringLiteral("Error serializing mailing log: %1").arg(writeError);
        if (error)
            *error = writeError;
    }
    return data;
}

QList<std::shared_ptr<QVShipment>> QVMailingLog::shipmentsWithinBeginDate(const QDateTime &begin,
                                                                          const QDateTime &end) const
{
    QList<std::shared_ptr<QVShipment>> shipments;
    for (const qsizetype i : indexesWithinDays(begin, end))
        shipments.append(QVShipment::shipmentWithDictionary(m_log.at(i).toMap()));
    return shipments;
}

// ------------------------------------------------------------ look-ups

std::optional<qsizetype> QVMailingLog::indexForPIC(const QString &pic) const
{
    for (qsizetype i = m_log.size() - 1; i >= 0; --i) {
        const PropertyListRecord &entry = m_log.at(i);
        if (hasText(entry, QVUSPSShipmentPICKey)) {
            const QString stored = entryText(entry, QVUSPSShipmentPICKey);
            if (stored == pic || uspsLogPIC(stored) == pic)
                return i;
        }
        if (hasText(entry, QVUSPSShipmentCustomsBarcodeNumberKey) &&
            entryText(entry, QVUSPSShipmentCustomsBarcodeNumberKey) == pic)
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> QVMailingLog::sortedIndexForPIC(const QString &pic) const
{
    for (qsizetype i = m_log.size() - 1; i >= 0; --i) {
        const std::shared_ptr<QVShipment> shipment = shipmentAtSortedIndex(i);
        if (!shipment)
            continue;
        const QVariantMap &entry = shipment->dictionary();
        if ((hasText(entry, QVUSPSShipmentPICKey) && entryText(entry, QVUSPSShipmentPICKey) == pic) ||
            (hasText(entry, QVUSPSShipmentCustomsBarcodeNumberKey) &&
             entryText(entry, QVUSPSShipmentCustomsBarcodeNumberKey) == pic))
            return i;
    }
    return std::nullopt;
}

quint64 QVMailingLog::sortedIndexForShipment(const QVShipment *shipment) const
{
    if (!shipment)
        return QVMailingLogNotFound;
    const qsizetype count = itemsInDisplayLog();
    for (qsizetype i = 0; i < count; ++i) {
        const std::shared_ptr<QVShipment> entry = shipmentAtSortedIndex(i);
        if (entry && entry->isEqualToShipment(*shipment))
            return quint64(i);
    }
    return QVMailingLogNotFound;
}

quint64 QVMailingLog::findNextMatchingName(const QString &text)
{
    FindNextState &state = findNextState();
    if (!state.lastText || *state.lastText != text) {
        state.lastText = text;
        state.nextPosition = m_log.size() - 1;
    }
    for (qint64 position = std::min<qint64>(state.nextPosition, m_log.size() - 1); position >= 0; --position) {
        const std::shared_ptr<QVShipment> shipment = shipmentAtSortedIndex(position);
        if (!shipment)
            continue;
        const bool matches = qv_containsCaseInsensitiveString(shipment->toAddress().formattedAddress(), text) ||
            (shipment->dictionary().contains(QVShipmentInvoiceNumberKey) &&
             qv_containsString(shipmentText(*shipment, QVShipmentInvoiceNumberKey), text));
        if (matches) {
            state.nextPosition = position - 1;
            return quint64(position);
        }
    }
    state.nextPosition = m_log.size() - 1;
    return QVMailingLogNotFound;
}

std::optional<QString> QVMailingLog::trackShipmentAtIndex(qsizetype index)
{
    const std::shared_ptr<QVShipment> shipment = shipmentAtIndex(index);
    if (!shipment)
        return std::nullopt;
    const QString pic = shipmentText(*shipment, QVUSPSShipmentPICKey);
    if (pic.isEmpty())
        return std::nullopt;
    const QString stored = shipmentText(*shipment, QVShipmentDeliveryStatusKey);
    if (stored == QVShipmentDeliveredStatus)
        return std::nullopt;
    const std::shared_ptr<QVMailingLogTrackingClient> client = trackingClient();
    if (!client)
        return QStringLiteral("USPS tracking is not available.");
    const std::optional<QVariantMap> response = client->trackFieldResponseForID(pic);
    if (!response)
        return client->lastErrorDescription();
    if (response->contains(QStringLiteral("Error")))
        return response->value(QStringLiteral("Error")).toMap().value(QStringLiteral("Description")).toString();
    const QVariant event = response->value(QStringLiteral("TrackResponse"))
                               .toMap()
                               .value(QStringLiteral("TrackInfo"))
                               .toMap()
                               .value(QStringLiteral("TrackSummary"))
                               .toMap()
                               .value(QStringLiteral("Event"));
    const QString status = QVUSPSCommandCenter::deliveryStatusForTrackEvent(event.toString());
    if (status == stored)
        return std::nullopt;
    const std::shared_ptr<QVShipment> updated = shipment->copy();
    updated->mutableDictionary().insert(QVShipmentDeliveryStatusKey, status);
    // The new status is shown; a file that refused it is said, not taken
    // for an entry brought up to date.
    if (!replaceShipment(*shipment, *updated))
        return QStringLiteral("The mailing log could not be saved: the delivery status of %1 was not stored.").arg(pic);
    return std::nullopt;
}

// ------------------------------------------------------------ display order

qsizetype QVMailingLog::itemsInDisplayLog() const { return m_filteredArray ? m_filteredArray->size() : m_log.size(); }

std::shared_ptr<QVShipment> QVMailingLog::shipmentAtSortedIndex(qsizetype index) const
{
    if (index < 0)
        return nullptr;
    if (m_filteredArray) {
        if (index >= m_filteredArray->size())
            return nullptr;
        return QVShipment::shipmentWithDictionary(m_filteredArray->at(index).toMap());
    }
    if (m_currentSortKey.isEmpty())
        return shipmentAtIndex(index);
    if (index >= m_sortedArray.size())
        return nullptr;
    return QVShipment::shipmentWithDictionary(m_sortedArray.at(index).toMap());
}

void QVMailingLog::filterWithString(const QString &text)
{
    const QString previous = m_filterString;
    m_filterString = text;
    if (!narrowFilteredArray(previous))
        rebuildFilteredArray();
    displayChanged();
    // The searched texts are kept while a search is shown.
    if (text.isEmpty())
        forgetSearchTexts();
    postDidChange();
}

void QVMailingLog::forgetSearchTexts()
{
    if (m_searchTexts.isEmpty())
        return;
    m_searchTexts.clear();
    releaseFreeHeapWhenIdle();
}

QSet<qsizetype> QVMailingLog::filteredIndexesUsingString(const QString &text) const
{
    const QStringList words = text.split(QLatin1Char(' '));
    QSet<qsizetype> matches;
    forgetSearchTextsOfOtherEntries();
    for (qsizetype i = m_log.size() - 1; i >= 0; --i) {
        if (recordMatchesWords(m_log.at(i), words))
            matches.insert(i);
    }
    return matches;
}

void QVMailingLog::rebuildFilteredArray()
{
    m_filteredArray.reset();
    if (m_filterString.isEmpty())
        return;
    const QStringList words = m_filterString.split(QLatin1Char(' '));
    QList<PropertyListRecord> filtered;
    forgetSearchTextsOfOtherEntries();
    if (m_currentSortKey.isEmpty()) {
        for (qsizetype i = m_log.size() - 1; i >= 0; --i) {
            if (recordMatchesWords(m_log.at(i), words))
                filtered.append(m_log.at(i));
        }
    } else {
        for (const PropertyListRecord &entry : std::as_const(m_sortedArray)) {
            if (recordMatchesWords(entry, words))
                filtered.append(entry);
        }
    }
    m_filteredArray = std::move(filtered);
}

bool QVMailingLog::narrowFilteredArray(const QString &previous)
{
    if (!m_filteredArray || previous.isEmpty() || m_filterString.isEmpty())
        return false;
    // Only a display made from the log as it is now.
    if (!displayIsOfLog())
        return false;
    // A field that holds a word holds every part of it: when each word of
    // the last filter lies within a word of the new one, an entry the new
    // filter matches was matched by the last, and stays where it was.
    const QStringList before = previous.split(QLatin1Char(' '));
    const QStringList words = m_filterString.split(QLatin1Char(' '));
    const bool narrower = std::all_of(before.cbegin(), before.cend(), [&](const QString &old) {
        return std::any_of(words.cbegin(), words.cend(),
                           [&](const QString &word) { return word.contains(old, Qt::CaseInsensitive); });
    });
    if (!narrower)
        return false;
    m_filteredArray->removeIf([&](const PropertyListRecord &entry) { return !recordMatchesWords(entry, words); });
    return true;
}

void QVMailingLog::sortUsingShipmentKey(const QString &key)
{
    const bool ascending = key == m_currentSortKey ? !m_sortAscending : m_sortAscending;
    sortUsingShipmentKey(key, ascending);
}

QList<PropertyListRecord> QVMailingLog::sortedByKey(const QList<PropertyListRecord> &entries, const QString &key) const
{
    // Each entry's value is taken once, then the values are ordered.
    QList<std::pair<QVariant, qsizetype>> keyed;
    keyed.reserve(entries.size());
    const std::optional<QStringList> keys = sortValueKeys(key);
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyed.append({sortValue(entries.at(i), key, keys), i});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return compareSortValues(a.first, b.first) < 0; });
    QList<PropertyListRecord> sorted;
    sorted.reserve(entries.size());
    for (const auto &item : keyed)
        sorted.append(entries.at(item.second));
    return sorted;
}

void QVMailingLog::sortUsingShipmentKey(const QString &key, bool ascending)
{
    if (key.isEmpty()) {
        m_sortedArray.clear();
        m_currentSortKey.clear();
        displayMadeFromLog();
        rebuildFilteredArray();
        displayChanged();
        return;
    }
    if (key == m_currentSortKey) {
        if (ascending == m_sortAscending)
            return;
        // Reversed, equal values keep the order a sort from scratch gives:
        // oldest first going up, newest first going down.
        std::reverse(m_sortedArray.begin(), m_sortedArray.end());
    } else {
        m_currentSortKey = key;
        m_sortedArray = sortedByKey(m_log, key);
        displayMadeFromLog();
        if (!ascending)
            std::reverse(m_sortedArray.begin(), m_sortedArray.end());
    }
    m_sortAscending = ascending;
    rebuildFilteredArray();
    displayChanged();
}
