#pragma once
// QVMailingLog: the one mailing log of the application, an ordered list of
// every piece printed (labels, postage purchases, corrections, sheet and roll
// stamps), kept in memory and written whole to "mailinglog.plist" in the
// application-support folder after every change.
//
// Each entry is the property-list form of a QVShipment (QVShipment::plist()).
// Index 0 is the oldest entry. The file is a binary property list whose root
// is an array of the entry dictionaries; it is replaced whole and atomically
// (written to a temporary file, synced to disk, renamed over the old one), so
// a process killed at any moment leaves either the old or the new log.
//
// Only one copy of the program runs on a support folder (SingleInstance.h),
// but the file may still change under the log (another copy, a tool). Every
// copy writes the file in turn (FileWriteTurn, DurableFile.h: a lock on
// "mailinglog.plist.lock" held from the reading below to the new file in
// place), and a write never drops what another writer did to the file since
// the log read or last wrote it: when the file changed (its device, inode,
// size or times, against those of the file the log last read or wrote
// itself), it is read again and the entries the other writer added are
// taken in (before the entries this log added since), those it removed go,
// and the log's own changes are kept. An entry is known by what names it
// (its purchase records, piece number or tracking number; the whole entry
// when it has none): one changed by both writers is kept once, as this log
// changed it; one the other writer removed stays removed, changed here or
// not. A changed file that cannot be read is not written over: the write
// fails (a paid piece then waits beside the log, below). A turn that is not
// had (another program holds it past the bound of the wait, something that
// is not a regular file is at the lock's path, the program is asked to stop
// during the wait) fails the write too, with the reason (lastWriteError()).
// A writer that does not take its turn (an older version, a tool) may still
// replace the file between the log's reading and its rename: just before
// the rename, in the turn, the log looks at the file once more, and when it
// is no longer the one the write started from it is read and merged again
// and the write made anew (a few times at most; then the write fails). Such
// a writer can still write over what the log wrote between that writer's
// own reading and its rename.
//
// The log also holds the display order of the log window: a sort key with a
// direction, a filter text and the find-next position. Every change posts
// QVMailingLogWillChangeNotification once before the change and
// QVMailingLogDidChangeNotification twice after the file was written (once
// from re-filtering, once at the end); a filter change posts one
// did-change. Notifications go to the default centre with the log as object.
//
// The entries read from the file are held compactly (PropertyListRecords.h)
// and made into dictionaries when asked for. The shared log can be read on a
// worker thread while the program goes on (startReadingSharedMailingLog);
// the first call that needs it then waits for the rest of that reading, and
// waitForSharedMailingLogReading() joins the thread. A file that another
// program wrote (another layout of the binary form, or XML) is written
// again in the log's own layout by that thread once it handed the entries
// over, durably and once: the next starts read it as the log's own.
//
// Main thread only, but for that reading.
#include "model/QVShipment.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/PropertyListRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

inline const QString QVMailingLogWillChangeNotification = QStringLiteral("QVMailingLogWillChangeNotification");
inline const QString QVMailingLogDidChangeNotification = QStringLiteral("QVMailingLogDidChangeNotification");
inline const QString QVMailingLogFileName = QStringLiteral("mailinglog.plist");
// Entries of paid pieces that the log could not save (a full disk, a log file
// that cannot be read), kept beside the log in the same form as the log, until
// the shared log takes them in: when it is next read, or at its next write.
inline const QString QVMailingLogPendingFileName = QStringLiteral("mailinglog-pending.plist");

// The "nothing found" display index (all ones).
inline constexpr quint64 QVMailingLogNotFound = std::numeric_limits<quint64>::max();

// What the mailing log asks of the USPS tracking service to track one entry.
// The USPS client registers itself (QVMailingLog::setTrackingClient); tests
// register a fake.
class QVMailingLogTrackingClient
{
public:
    virtual ~QVMailingLogTrackingClient() = default;
    // The "TrackV2Field" reply for one tracking number as a dictionary
    // ("TrackResponse" → "TrackInfo" → "TrackSummary" → "Event", or an
    // "Error" with "Description"); nothing on failure.
    virtual std::optional<QVariantMap> trackFieldResponseForID(const QString &trackingNumber) = 0;
    // The text of the last failure.
    virtual QString lastErrorDescription() const = 0;
};

// A tracking event's delivery status is the USPS client's
// (QVUSPSCommandCenter::deliveryStatusForTrackEvent).

// Orders two entry dictionaries by a shipment key as the log window's
// columns do: -1, 0 or 1.
int compareShipments(const QVariantMap &a, const QVariantMap &b, const QString &key);

struct QVMailingLogFileConversion;
struct QVMailingLogFileStamp;

class QVMailingLog
{
public:
    // The shared log, created on first use from "mailinglog.plist" in the
    // support folder. Nothing when the file cannot be read or its root is not
    // an array of dictionaries (the file is left as it is); the next call
    // tries again.
    static QVMailingLog *sharedMailingLog();
    // Forgets the shared log and the find-next state (tests, and a change of
    // support folder).
    static void resetSharedMailingLog();
    // Starts reading the shared log's file on a worker thread, unless the
    // shared log is read or being read; sharedMailingLog() takes the result
    // (waiting for it when it is not ready yet).
    static void startReadingSharedMailingLog();
    // Tests: called on the reading thread as soon as the file was read
    // (another writer's change between the reading and what follows it).
    static void setAfterSharedLogReadForTesting(std::function<void()> hook);
    // Waits for that reading (and any that a reset dropped) to end and joins
    // its thread; what it read stays for sharedMailingLog(). A reading ends
    // once the file is read, so the wait is bounded by the file's size. The
    // program calls it before it ends; a reader thread is never left
    // running.
    static void waitForSharedMailingLogReading();
    // How many entries the shared log holds, without waiting for the whole
    // file to be read when it is a binary property list (its count is read
    // from its last bytes; any waiting entries are added). Nothing when that
    // cannot be known so (the caller asks the shared log itself).
    static std::optional<qint64> sharedMailingLogCountWithoutReading();

    // A log over the file at the path; nothing when the file exists but is
    // not a property-list array of dictionaries (error receives why).
    static std::unique_ptr<QVMailingLog> logWithPath(const QString &path, QString *error = nullptr);

    // Adds the entry to the file of waiting entries in the support folder;
    // false (error says why) when that file cannot be written, or exists but
    // cannot be read (it is then left as it is).
    static bool keepShipmentForLog(const QVShipment &shipment, QString *error = nullptr);
    // The path of that file; empty without a support folder.
    static QString pendingEntriesPath();
    // After keepShipmentForLog() took an entry that this log's file refused:
    // the log shows it, and its next write carries it into the file.
    void holdKeptShipment(const QVShipment &shipment);

    // The USPS tracking service used by trackShipmentAtIndex (nullptr: none).
    static void setTrackingClient(std::shared_ptr<QVMailingLogTrackingClient> client);
    static std::shared_ptr<QVMailingLogTrackingClient> trackingClient();

    // ---- access
    qsizetype itemsInLog() const { return m_log.size(); }
    std::shared_ptr<QVShipment> shipmentAtIndex(qsizetype index) const;
    std::shared_ptr<QVShipment> lastShipment() const;
    // The newest entry that is a piece: no transaction type, or "Stamp".
    std::shared_ptr<QVShipment> lastShipmentThatIsAShipment() const;
    std::optional<QDateTime> oldestDate() const;
    QString logPath() const { return m_logFilePath; }
    // The entries as dictionaries (made from the compact form).
    QList<QVariantMap> entries() const;
    // The purchase-journal records that the entries name
    // (QVShipmentPurchaseRecordsKey), and those of the entries that wait
    // beside the log.
    QSet<QString> purchaseRecords() const;

    // ---- changes (each answers whether the file was written)
    bool writeShipmentToLog(const QVShipment &shipment);
    // Why the last write of the file failed; empty after one that did not.
    QString lastWriteError() const { return m_lastWriteError; }
    // The index must be below itemsInLog(); false and no change otherwise.
    bool replaceShipmentInLogAtIndex(qsizetype index, const QVShipment &shipment);
    // Replaces the first entry equal to the old shipment's property-list
    // form; false and no change (no notification) when there is none.
    bool replaceShipment(const QVShipment &oldShipment, const QVShipment &newShipment);
    // Reads a property list (any format) whose root is an array of entry
    // dictionaries and puts its entries before the present ones (prepend) or
    // in place of them. Anything else: false, no change, no notification,
    // error says why. Duplicates are kept. When the entries were read but
    // the log's file could not be written, the log is put back as it was
    // and notSaved (when given) is set: the data was an archive.
    bool restoreFromData(const QByteArray &data, bool prepend = false, QString *error = nullptr,
                         bool *notSaved = nullptr);
    // The entries printed on the days from begin to end (both inclusive, local
    // time) as a binary property list. With archive, they are also removed
    // from the log and the log is written; when that write fails they are
    // put back, the display is rebuilt and nothing is answered (error says
    // why), so that the caller never believes the archive done. The
    // purchase records they name (services/PurchaseJournal.h) end first:
    // when the journal cannot end them, nothing is removed or answered.
    std::optional<QByteArray> dataValueWithBeginDate(const QDateTime &begin, const QDateTime &end, bool archive,
                                                     QString *error = nullptr);
    bool persistLog(QString *error = nullptr);

    // ---- serialized forms
    std::optional<QByteArray> dataValue(QString *error = nullptr) const;
    QList<std::shared_ptr<QVShipment>> shipmentsWithinBeginDate(const QDateTime &begin, const QDateTime &end) const;
    // The XML and tab-delimited exports of those entries (LogEntryTexts.h).
    QByteArray XMLExportWithBeginDate(const QDateTime &begin, const QDateTime &end) const;
    QString tabDelimitedExportWithBeginDate(const QDateTime &begin, const QDateTime &end) const;

    // ---- look-ups
    // The newest log index whose PIC, PIC without its routing prefix, or
    // customs number equals the text.
    std::optional<qsizetype> indexForPIC(const QString &pic) const;
    // The highest display index whose PIC (as stored) or customs number
    // equals the text.
    std::optional<qsizetype> sortedIndexForPIC(const QString &pic) const;
    quint64 sortedIndexForShipment(const QVShipment *shipment) const;
    // Walks the display from the last position towards the first, one match
    // per call, then answers QVMailingLogNotFound and starts over.
    quint64 findNextMatchingName(const QString &text);
    // Tracks the entry with USPS; nothing when it was updated or needed
    // nothing, else the error text (also when the new status could not be
    // written to the log's file).
    std::optional<QString> trackShipmentAtIndex(qsizetype index);

    // ---- display order
    qsizetype itemsInDisplayLog() const;
    std::shared_ptr<QVShipment> shipmentAtSortedIndex(qsizetype index) const;
    void filterWithString(const QString &text);
    QSet<qsizetype> filteredIndexesUsingString(const QString &text) const;
    // How many entries' searched fields a search keeps as text for the
    // next key (some 400 bytes each); they go when the search is emptied.
    qsizetype searchTextCount() const { return m_searchTexts.size(); }
    // Lets them go now (the log window closed); the next search makes them
    // again.
    void forgetSearchTexts();
    void sortUsingShipmentKey(const QString &key);
    void sortUsingShipmentKey(const QString &key, bool ascending);
    QString filterString() const { return m_filterString; }
    QString currentSortKey() const { return m_currentSortKey; }
    bool sortAscending() const { return m_sortAscending; }

    // Every change of what the display shows (an entry added, replaced or
    // removed, another filter or sort) takes a new number: a view that
    // keeps the number of what it shows can tell whether that is still
    // what the log displays.
    quint64 displayRevision() const { return m_displayRevision; }
    // A change of the display that only added one entry, the others keeping
    // their order (a piece appended): the revisions before and after it and
    // the display index the entry took, nothing when the filter leaves it
    // out. A view that shows revision `from` shows revision `to` by adding
    // that one row.
    struct DisplayInsertion {
        quint64 from = 0;
        quint64 to = 0;
        std::optional<qsizetype> index;
    };
    // The last change of the display when it was such an insertion.
    std::optional<DisplayInsertion> lastDisplayInsertion() const { return m_lastInsertion; }

    // Replace or prepend entries: no notification, no persisting.
    void setLogArray(const QList<QVariantMap> &entries);
    void prependArrayToLog(const QList<QVariantMap> &entries);

private:
    explicit QVMailingLog(const QString &path) : m_logFilePath(path) {}
    // A log over the path holding what readLogFile read from it.
    struct ReadLog;
    static std::optional<ReadLog> readLogFile(const QString &path, QString *error);
    // On the reader's thread, after the shared log took the entries it read
    // from a file not laid out as the log writes it: writes them to that
    // file in the log's layout, durably, unless the log wrote the file
    // first or the file changed since it was read (`read`).
    static void convertLogFile(const QString &path, const QVMailingLogFileStamp &read,
                               const QList<PropertyListRecord> &entries, QVMailingLogFileConversion &conversion);
    static std::unique_ptr<QVMailingLog> logWithReadLog(const QString &path, ReadLog read);
    void postWillChange();
    void postDidChange();
    // Drops and rebuilds the filtered and sorted lists, posting two
    // did-change notifications.
    void refreshDisplay();
    // After one entry was appended to the log the display was made from:
    // puts it into the sorted and filtered lists where a rebuild would,
    // records the insertion as made from display revision `from`, and
    // posts as refreshDisplay does. False, changing nothing, for any other
    // log.
    bool displayAppendedEntry(quint64 from);
    // The log changed other than by entries appended at its end (replaced,
    // removed, reordered), or it grew: either way the display changed.
    void logEdited();
    void displayChanged();
    // The display's lists were made from the log as it is now.
    void displayMadeFromLog();
    bool displayIsOfLog() const;
    // The entries that match the filter, in the order of the display.
    void rebuildFilteredArray();
    // The same, taken from the entries shown when the filter only grew
    // narrower than the previous one (typing on in the search field); false
    // when the whole log must be looked at again.
    bool narrowFilteredArray(const QString &previous);
    // Whether every word is in one of the entry's searched fields; the
    // fields of an entry held encoded are made into one text the first time
    // and kept for the next searches.
    bool recordMatchesWords(const PropertyListRecord &record, const QStringList &words) const;
    void forgetSearchTextsOfOtherEntries() const;
    // Writes the file of the log (the display is left as it is).
    bool writeLogFile(QString *error);
    bool writeLogFileInTurn(QString *error);
    // Before a write: takes in what another writer changed in the file
    // since the log last read or wrote it (see above); false (error says
    // why) when the file changed and cannot be read.
    bool takeInOtherWritersChanges(QString *error);
    // Before the log is changed other than by appending at its end: keeps
    // the entries its file holds as the log last read or wrote it.
    void keepSyncedEntries();
    QList<PropertyListRecord> sortedByKey(const QList<PropertyListRecord> &entries, const QString &key) const;
    QList<qsizetype> indexesWithinDays(const QDateTime &begin, const QDateTime &end) const;
    // The shared log, once read: appends the waiting entries and writes the
    // log; from then on every entry of the waiting file is also in memory,
    // so the file goes after each write of the log.
    void takeInPendingEntries();

    QList<PropertyListRecord> m_log;
    QList<PropertyListRecord> m_sortedArray;
    // How often the log was changed other than by appending at its end: a
    // state of the log is its first `count` entries at an edit count.
    quint64 m_logEdits = 0;
    struct LogState {
        quint64 edits = 0;
        qsizetype count = -1;
    };
    // The log as the sorted and filtered lists were last made from it.
    LogState m_displayedLog;
    quint64 m_displayRevision = 0;
    std::optional<DisplayInsertion> m_lastInsertion;
    std::optional<QList<PropertyListRecord>> m_filteredArray;
    QString m_logFilePath;
    QString m_filterString;
    // The searched fields of the entries held encoded, by their identity
    // (each with a copy of its record, so that the identity stays its own).
    struct SearchText {
        PropertyListRecord record;
        QString text;
        bool anyField = false;
    };
    mutable QHash<quintptr, SearchText> m_searchTexts;
    QString m_currentSortKey;
    bool m_sortAscending = false;
    // The waiting entries are in memory (the shared log only).
    bool m_holdsPendingEntries = false;
    QString m_lastWriteError;
    // The bytes of the log's file as last written (or read, when the log
    // wrote it), and the state of the log they hold: a write that only
    // appends entries to those adds them to these bytes instead of encoding
    // every entry again.
    std::optional<BinaryPropertyListArrayImage> m_fileImage;
    LogState m_fileLog;
    // The shared log read from a file of another writer: its reader's
    // writing of the file in the log's layout, until the log first writes
    // the file, and the state of the log that writing holds.
    std::shared_ptr<QVMailingLogFileConversion> m_conversion;
    LogState m_convertedLog;
    // The file as the log last read or wrote it (nothing: not known), the
    // state of the log it held then and, once the log was changed other
    // than by appending, the entries it held.
    std::shared_ptr<const QVMailingLogFileStamp> m_syncedStamp;
    LogState m_syncedLog;
    std::optional<QList<PropertyListRecord>> m_syncedEntries;
};
