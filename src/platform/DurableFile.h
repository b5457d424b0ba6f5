#pragma once
// Files that survive a power loss once written: the whole file or nothing,
// on the disk, and the folder's entry for it on the disk too.
//
// writeFileDurably() writes a temporary file beside the target, syncs it to
// disk (fsync), renames it over the target and then syncs the folder, so
// that the rename itself is kept. syncFolder() syncs a folder after a file
// in it was created, renamed or removed by other means.
//
// A large file that is replaced (a long mailing log) is kept open across
// the rename and closed on a thread of its own: freeing the old file's pages
// and blocks is then not part of the writer's wait. The program's end calls
// finishReleasingReplacedFiles(), which closes what is still held and ends
// that thread; a replacement after it closes the old file at once.
//
// A first part of a megabyte or more that starts on a large page's boundary
// in memory (largePageAlignedBuffer, LargePages.h) is written past the page
// cache (O_DIRECT) where the file system takes it, in its whole blocks: the
// writer is then not charged for copying it into the cache and writing the
// cache back. The rest is written as usual; the file reads the same either
// way.
//
// A file that every copy of the program reads, changes and writes again
// whole (the mailing log, the purchase journal) is changed in turns: a
// FileWriteTurn held from before the reading until the new file is in place
// keeps every other writer's turn waiting, so that none writes over what
// another wrote between its reading and its rename. The turn is an exclusive
// lock (flock) on a companion file beside the file, "<file>.lock", which is
// made once and stays (a lock file removed while held would let the next
// writer lock a new one). The lock file is opened for writing (a shared file
// system such as NFS grants an exclusive lock only on a file open for
// writing; one that exists but may not be written is opened for reading), and
// never in a way that waits: something that is not a regular file at that
// path (a FIFO, a socket, a device) is refused at once with the reason.
//
// A turn another writer holds is waited for, never without a bound: the lock
// is asked for again every FileWriteTurnPollMs for at most
// FileWriteTurnWaitMs. On the main thread that wait is one of its waits
// (MainThreadWaits.h; the user's input dropped as behind a server request,
// HttpClient.h's waitOnMainThreadWithoutInput), the progress panel says what
// is waited for (setFileWriteTurnWaitShower: the application shows it), and a
// stop of the program (Quit, a signal; ProgramExit.h) asked for during the
// wait ends it (one asked for before, for a write at the program's end,
// leaves the bound alone). A turn not had
// so (refused()) says why (reason()), and its caller writes nothing: the
// journal's writer buys nothing, the log's keeps the entry beside the log.
//
// A turn that cannot be had for want of locks (no lock file can be made, a
// folder in its place, a file system without locks) says so on the console and the write goes on
// unguarded: the data is not lost for a lock.
//
// Tests may watch the syncs (each path synced, and whether it was a folder)
// through setSyncObserverForTesting(); nothing else changes.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

#include <sys/stat.h>

// False (the reason in *error, the target untouched) when the file cannot
// be written, synced or put in place. A folder that cannot be synced after
// the rename is not an error: the file is in place.
bool writeFileDurably(const QString &path, const QByteArray &data, QString *error = nullptr);
// The same for a file whose content is the parts one after the other.
bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error = nullptr);
// The same, answering in *written the status of the file written, taken from
// that file itself once it is in place: a file another writer renamed over
// it since is never taken for it.
bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error, struct stat *written);
// The least size of a first part written past the page cache.
inline constexpr qsizetype DirectlyWrittenSize = 1 << 20;

// Syncs the folder's entries to disk; false when it cannot be opened or
// synced.
bool syncFolder(const QString &folder);

// The name a damaged file is kept aside under (the vendor's accounts of the
// stand-ins, the purchase journal), beside the copies kept before it:
// "<file>.damaged" for the first, then "<file>.damaged.2", "<file>.damaged.3"
// and on, one above the highest number kept, so that no copy is written
// over and the highest number is the latest.
QString damagedCopyPath(const QString &path);

// Closes the replaced files still held and ends the thread that closes
// them; waits for nothing else. Safe to call more than once.
void finishReleasingReplacedFiles();

// The same, asking `stillTheFile` just before the new file is renamed over
// the old one (the old one still in place): when it answers false, nothing
// is renamed, the target is untouched and *changedMeanwhile is set (a
// writer then reads the file again and writes once more).
bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error, struct stat *written,
                      const std::function<bool()> &stillTheFile, bool *changedMeanwhile);

// How long a writer waits at most for a turn another writer holds: a writer
// holds its turn for one read, change and rename of a file (a second or two
// for the longest mailing log on a slow disk); one held for far longer than
// that belongs to a program that hangs, and the user is told.
inline constexpr int FileWriteTurnWaitMs = 15000;
// How often a turn another writer holds is asked for again.
inline constexpr int FileWriteTurnPollMs = 50;
// Tests: the bound of the wait instead of FileWriteTurnWaitMs (below 0: that
// one again). A test build reads it from TOLVANE_TEST_WRITE_TURN_WAIT_MS too.
void setFileWriteTurnWaitForTesting(int milliseconds);

// Shows the text while the main thread waits for a turn (the application
// shows it in the progress panel) and answers what ends the showing; without
// one, the console alone says so.
using FileWriteTurnWaitShower = std::function<std::function<void()>(const QString &text)>;
void setFileWriteTurnWaitShower(FileWriteTurnWaitShower shower);

// Why a turn was not had.
enum class FileWriteTurnRefusal {
    None,            // had, or written unguarded (a file system without locks)
    NotARegularFile, // a FIFO, a socket or a device at the lock file's path
    HeldByAnother,   // another writer held it past the bound of the wait
    Stopped,         // the program was asked to stop during the wait
};

// What a turn is for, as the user is told of it.
struct FileWriteTurnWait {
    // What is written, as a sentence names it ("the mailing log").
    QString what;
    // What a stop during the wait leaves, for the progress panel ("nothing
    // is bought").
    QString whatQuitLeaves;
    // False: a turn another writer holds now is not waited for (refused as
    // held), for writes that may be left for later.
    bool wait = true;
};

// The writer's turn at the file at path, held until it is destroyed (none
// for an empty path; one that cannot be had is said on the console).
class FileWriteTurn
{
public:
    explicit FileWriteTurn(const QString &path, const FileWriteTurnWait &wait = {});
    ~FileWriteTurn();
    FileWriteTurn(const FileWriteTurn &) = delete;
    FileWriteTurn &operator=(const FileWriteTurn &) = delete;
    // The companion file locked for the file at path.
    static QString lockPath(const QString &path);
    // True when the turn was not had: nothing may be written.
    bool refused() const { return m_refusal != FileWriteTurnRefusal::None; }
    FileWriteTurnRefusal refusal() const { return m_refusal; }
    // Why it was not had, in words for the user; empty when it was.
    QString reason() const { return m_reason; }
    // Whether the lock is held (false also for a write that goes on
    // unguarded).
    bool held() const { return m_lock >= 0; }

private:
    int m_lock = -1;
    FileWriteTurnRefusal m_refusal = FileWriteTurnRefusal::None;
    QString m_reason;
};

using SyncObserver = std::function<void(const QString &path, bool isFolder)>;
void setSyncObserverForTesting(SyncObserver observer);
