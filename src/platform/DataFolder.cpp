#include "platform/DataFolder.h"

#include "platform/LockFile.h"
#include "platform/LockFileRefresher.h"
#include "platform/LockHolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ClaimedFolder {
    bool claimed = false;
    dev_t device = 0;
    ino_t inode = 0;
    QString path;
    // Read by the log reader's thread too (dataFolderStillAtPath).
    std::atomic<bool> lost = false;
    std::function<void(const QString &)> handler;
    // The data's lock file: its name in the folder and the identity of the
    // file this copy locks under it (no name: none recorded).
    QString lockName;
    dev_t lockDevice = 0;
    ino_t lockInode = 0;
    // The descriptor that holds its lock (the claim's).
    int lockFd = -1;
    bool lockRetakeFailureSaid = false;
    // A descriptor of its own of the folder locked (opened through the
    // claim's), through which the data is written wherever the folder goes.
    int held = -1;
    // How the loss came: another copy took the data's lock file (the holder
    // it names, when it names one).
    bool takenByAnother = false;
    std::optional<LockHolder> takenBy;
    LockFileRefresher refresher;
    // What was written into the held folder after the loss (a paid piece's
    // entry), as sentences, in order; and whether the log was.
    QStringList writtenAfterLoss;
    bool loggedAfterLoss = false;
};

ClaimedFolder &claimed()
{
    static ClaimedFolder folder;
    return folder;
}

} // namespace

void recordClaimedDataFolder(int fd, const QString &path)
{
    ClaimedFolder &folder = claimed();
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        folder.claimed = false;
        return;
    }
    if (folder.held >= 0)
        ::close(folder.held);
    // A new open file of the folder, not a duplicate of the claim's: the
    // claim's lock goes with the claim's own descriptor.
    folder.held = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folder.claimed = true;
    folder.device = status.st_dev;
    folder.inode = status.st_ino;
    folder.path = path;
    folder.lost = false;
    folder.takenByAnother = false;
    folder.takenBy.reset();
    folder.writtenAfterLoss.clear();
    folder.loggedAfterLoss = false;
    folder.refresher.stop();
    folder.lockName.clear();
    folder.lockFd = -1;
}

void recordClaimedDataLockFile(int fd, const QString &name)
{
    ClaimedFolder &folder = claimed();
    struct stat status {};
    if (!folder.claimed || fd < 0 || name.isEmpty() || ::fstat(fd, &status) != 0) {
        folder.lockName.clear();
        folder.lockFd = -1;
        return;
    }
    folder.lockName = name;
    folder.lockFd = fd;
    folder.lockDevice = status.st_dev;
    folder.lockInode = status.st_ino;
    folder.lockRetakeFailureSaid = false;
    // A lock file open for reading only names nobody (a read-only folder).
    // Written again only on a share (LockFileRefresher.h).
    const int access = ::fcntl(fd, F_GETFL);
    if (access >= 0 && (access & O_ACCMODE) != O_RDONLY)
        folder.refresher.start(fd, QDir(folder.path).filePath(name));
}

void releaseClaimedDataLockFile(int fd)
{
    ClaimedFolder &folder = claimed();
    if (fd < 0 || fd != folder.lockFd)
        return;
    folder.refresher.stop();
    if (!folder.claimed || folder.lockName.isEmpty() || folder.lockFd < 0)
        return;
    // Emptied only while it is the file at the name: one another copy
    // made there since is that copy's.
    const QByteArray name = QFile::encodeName(QDir(folder.path).filePath(folder.lockName));
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0 && status.st_dev == folder.lockDevice &&
        status.st_ino == folder.lockInode)
        releaseLockHolder(folder.lockFd);
}

void forgetClaimedDataFolder()
{
    ClaimedFolder &folder = claimed();
    // A loss stays until the process ends: what the program writes on its
    // way out goes nowhere either.
    folder.refresher.stop();
    if (folder.lost)
        return;
    folder.claimed = false;
    folder.lost = false;
    folder.takenByAnother = false;
    folder.takenBy.reset();
    folder.writtenAfterLoss.clear();
    folder.loggedAfterLoss = false;
    folder.path.clear();
    folder.lockName.clear();
    folder.lockFd = -1;
    if (folder.held >= 0)
        ::close(folder.held);
    folder.held = -1;
}

bool dataFolderClaimed() { return claimed().claimed; }

QString claimedDataFolderPath() { return claimed().claimed ? claimed().path : QString(); }

bool dataFolderStillAtPath()
{
    const ClaimedFolder &folder = claimed();
    if (!folder.claimed)
        return true;
    if (folder.lost)
        return false;
    // stat, not lstat: a symbolic link that names the locked folder still
    // names it; a folder gone, a file or another folder at the path does not.
    struct stat status {};
    if (::stat(QFile::encodeName(folder.path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_dev == folder.device && status.st_ino == folder.inode;
}

namespace {

enum class LockFile { Ours, WrittenAgain, TakenAgain, HeldByAnother, AskersHoldIt, NotTaken };

// Whether the lock file open as `fd` names this copy (not read: taken as
// naming it, the refresh writes it again).
bool recordNamesThisCopy(int fd)
{
    QByteArray record(4096, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, record.data(), record.size(), 0);
    if (got < 0)
        return true;
    record.truncate(got);
    const std::optional<LockHolder> named = lockHolderOf(record);
    return named && named->sameProcess(thisLockHolder());
}

// This copy's own lock file, still the file at the name `name`: whether it
// still names this copy. Written over in place with a record of another
// live holder, it is that holder's; with anything else (garbage, emptied, a
// holder gone) this copy's record is written into it again at once, before
// a copy on another computer can take a file naming nobody.
LockFile ownLockFileNamed(ClaimedFolder &folder, const QByteArray &name)
{
    // Read twice: the refresh may be writing it at that instant.
    if (recordNamesThisCopy(folder.lockFd) || recordNamesThisCopy(folder.lockFd))
        return LockFile::Ours;
    if (const std::optional<LockHolder> other = liveLockHolder(AT_FDCWD, name)) {
        folder.takenBy = other;
        return LockFile::HeldByAnother;
    }
    LockHolder again = thisLockHolder();
    refreshLockHolder(folder.lockFd, again);
    return LockFile::WrittenAgain;
}

// How long a lock file made again is asked for while only programs that ask
// whether a copy runs hold it (shared, for a moment): as a claim waits them
// out.
constexpr int kDataLockFileAskersWaitMs = 1000;

// Whether the data's lock file at its name is still the one this copy
// locks; when it is not, makes it anew and locks it, as a claim does
// (LockHolder.h), without waiting on a silent holder: a file another holder
// names is that holder's. The new file is held through the descriptor
// recorded by the claim, which lets go of the one removed or replaced: one
// descriptor however often the file is made again.
LockFile dataLockFileStillOurs(ClaimedFolder &folder)
{
    const QByteArray name = QFile::encodeName(QDir(folder.path).filePath(folder.lockName));
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0 && status.st_dev == folder.lockDevice &&
        status.st_ino == folder.lockInode)
        return ownLockFileNamed(folder, name);
    LockFileRequest request;
    request.askersWaitMs = kDataLockFileAskersWaitMs;
    // A file at the name that names nobody or this very copy (garbage, a
    // copy of its record put there) is made again; only one naming another
    // live holder is a loss.
    const NamedLockTake claim = claimNamedLockFile(AT_FDCWD, name, request, SilentHolder::CountAsHeld, ClaimBy::Holder);
    const LockFileTake &take = claim.take;
    switch (take.state) {
    case LockFileState::Locked:
        break;
    case LockFileState::Held:
        // Held shared all the while by programs that only ask: never
        // another copy; the next look takes it.
        if (take.byAskers && !claim.holder)
            return LockFile::AskersHoldIt;
        folder.takenBy = claim.holder;
        return LockFile::HeldByAnother;
    case LockFileState::NotRegular:
    case LockFileState::Failed:
        return LockFile::NotTaken;
    }
    if (!take.writable) {
        // Locked shared only: it would keep no other copy off.
        ::close(take.fd);
        return LockFile::NotTaken;
    }
    struct stat opened {};
    ::fstat(take.fd, &opened);
    if (folder.lockFd >= 0 && ::dup3(take.fd, folder.lockFd, O_CLOEXEC) >= 0)
        ::close(take.fd);
    else
        folder.lockFd = take.fd;
    folder.lockDevice = opened.st_dev;
    folder.lockInode = opened.st_ino;
    return LockFile::TakenAgain;
}

} // namespace

namespace {

// Whether the data's lock file is still this copy's (made and locked again
// when it was removed or replaced and nobody took it).
bool dataLockFileHeld(ClaimedFolder &folder)
{
    if (folder.lost || !folder.claimed || folder.lockName.isEmpty())
        return true;
    switch (dataLockFileStillOurs(folder)) {
    case LockFile::Ours:
        break;
    case LockFile::WrittenAgain:
        qWarning().noquote() << QStringLiteral("The data's lock file %1 was written over; it names this copy again.")
                                    .arg(folder.lockName);
        break;
    case LockFile::TakenAgain:
        qWarning().noquote() << QStringLiteral("The data's lock file %1 was removed or replaced; it is locked again.")
                                    .arg(folder.lockName);
        folder.lockRetakeFailureSaid = false;
        break;
    case LockFile::AskersHoldIt:
        break;
    case LockFile::HeldByAnother:
        // Another copy (on another computer sharing the folder) made and
        // locked its own: the data is no longer this copy's alone.
        folder.takenByAnother = true;
        return false;
    case LockFile::NotTaken:
        // Something else stands at the name: the folder's own lock still
        // keeps every copy of this computer out.
        if (!folder.lockRetakeFailureSaid)
            qWarning().noquote() << QStringLiteral("The data's lock file %1 was removed or replaced and cannot be "
                                                   "made again; only this computer's copies are kept out.")
                                        .arg(folder.lockName);
        folder.lockRetakeFailureSaid = true;
        break;
    }
    return true;
}

bool tellLoss(ClaimedFolder &folder, QString *error)
{
    if (error)
        *error = dataFolderLostText();
    if (!folder.lost) {
        folder.lost = true;
        qWarning().noquote() << dataFolderLostText();
        if (folder.handler)
            folder.handler(folder.path);
    }
    return false;
}

} // namespace

bool dataFolderIsHeld(QString *error)
{
    ClaimedFolder &folder = claimed();
    if (dataFolderStillAtPath() && dataLockFileHeld(folder))
        return true;
    return tellLoss(folder, error);
}

bool dataLockFileIsHeld()
{
    ClaimedFolder &folder = claimed();
    // A folder that is no longer at the path is told by the next charge or
    // write (dataFolderIsHeld).
    if (!dataFolderStillAtPath() || dataLockFileHeld(folder))
        return true;
    return tellLoss(folder, nullptr);
}

int dataLockFileLookIntervalMs()
{
#ifdef TOLVANE_TEST_HOOKS
    bool given = false;
    const int fromTest = qEnvironmentVariableIntValue("TOLVANE_TEST_DATA_LOCK_LOOK_MS", &given);
    if (given && fromTest > 0)
        return fromTest;
#endif
    return 3000;
}

bool dataFolderLost() { return claimed().lost; }

bool dataFolderTakenByAnotherCopy() { return claimed().lost && claimed().takenByAnother; }

QString dataFolderTakerPlace()
{
    const ClaimedFolder &folder = claimed();
    return folder.takenByAnother && folder.takenBy ? lockHolderPlace(*folder.takenBy) : QString();
}

QString dataFolderLostText()
{
    const ClaimedFolder &folder = claimed();
    const QString path = QDir::toNativeSeparators(folder.path);
    const QString place = dataFolderTakerPlace();
    const QString text = folder.takenByAnother
        ? QStringLiteral("A copy of Tolvane %1 sharing the data folder took its lock file while this copy ran, so "
                         "nothing more is charged here: %2.")
              .arg(place.isEmpty() ? QStringLiteral("on another computer") : place, path)
        : QStringLiteral("The data folder was moved or replaced while Tolvane ran, so nothing more is charged: %1.")
              .arg(path);
    return text + QLatin1Char(' ') + dataFolderLostAdvice();
}

QString dataFolderLostAdvice()
{
    const ClaimedFolder &folder = claimed();
    QString text;
    if (!folder.writtenAfterLoss.isEmpty()) {
        text = folder.writtenAfterLoss.join(QLatin1Char(' ')) + QLatin1Char(' ');
    } else if (folder.loggedAfterLoss) {
        // Said only where no sentence above says where the log is.
        text = QStringLiteral("What was paid until then is logged in the mailing log of the folder Tolvane held, now "
                              "at %1. ")
                   .arg(QDir::toNativeSeparators(heldDataFolderLocation()));
    } else if (const QString location = heldDataFolderLocation(); !folder.takenByAnother && location != folder.path) {
        text = QStringLiteral("What was paid and its records stay in the folder Tolvane held, now at %1, and are "
                              "settled when Tolvane opens on that folder. ")
                   .arg(QDir::toNativeSeparators(location));
    }
    if (!folder.takenByAnother)
        return text + QStringLiteral("Quit Tolvane and open it again.");
    // A start here is refused while that copy runs on the data: it is quit
    // first, where it runs.
    const QString place = dataFolderTakerPlace();
    return text +
        QStringLiteral("The data is held there now. To work on it here, quit the copy of Tolvane %1 "
                       "first, then open Tolvane here again.")
            .arg(place.isEmpty() ? QStringLiteral("on the other computer") : place);
}

int heldDataFolderDescriptor()
{
    const ClaimedFolder &folder = claimed();
    return folder.claimed ? folder.held : -1;
}

QString heldDataFolderLocation()
{
    const ClaimedFolder &folder = claimed();
    if (!folder.claimed)
        return QString();
    if (folder.held >= 0) {
        // Where the system finds the folder now (renamed away: its new
        // name; removed: its old one marked as deleted).
        const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(folder.held));
        if (!link.isEmpty())
            return link;
    }
    return folder.path;
}

QString heldDataFilePath(const QString &name)
{
    const ClaimedFolder &folder = claimed();
    return folder.claimed ? QDir(folder.path).filePath(name) : QString();
}

DataFileAt dataFileAt(const QString &path)
{
    const ClaimedFolder &folder = claimed();
    if (folder.claimed && folder.held >= 0 && !path.isEmpty()) {
        const QFileInfo file(path);
        if (file.absolutePath() == folder.path && !file.fileName().isEmpty())
            return {folder.held, QFile::encodeName(file.fileName())};
    }
    return {AT_FDCWD, QFile::encodeName(path)};
}

bool writtenInHeldDataFolder(const QString &path) { return dataFileAt(path).folder != AT_FDCWD; }

int openDataFile(const QString &path, int flags)
{
    const DataFileAt file = dataFileAt(path);
    return ::openat(file.folder, file.name.constData(), flags | O_CLOEXEC);
}

bool dataFileExists(const QString &path)
{
    const DataFileAt file = dataFileAt(path);
    struct stat status {};
    return ::fstatat(file.folder, file.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool removeDataFile(const QString &path)
{
    const DataFileAt file = dataFileAt(path);
    return ::unlinkat(file.folder, file.name.constData(), 0) == 0 || errno == ENOENT;
}

void noteWrittenAfterDataFolderLoss(const QString &sentence)
{
    ClaimedFolder &folder = claimed();
    if (folder.lost && !sentence.isEmpty() && !folder.writtenAfterLoss.contains(sentence))
        folder.writtenAfterLoss.append(sentence);
}

void noteLoggedAfterDataFolderLoss()
{
    ClaimedFolder &folder = claimed();
    if (folder.lost)
        folder.loggedAfterLoss = true;
}

void setDataFolderLostHandler(std::function<void(const QString &folder)> handler)
{
    claimed().handler = std::move(handler);
}

void resetDataFolderForTesting()
{
    ClaimedFolder &folder = claimed();
    folder.lost = false;
    forgetClaimedDataFolder();
    folder.handler = nullptr;
}
