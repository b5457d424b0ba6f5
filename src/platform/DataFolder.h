#pragma once
// The data folder this copy locked, and whether its path still names it.
//
// A running copy claims its application-support folder (SingleInstance.h)
// by locking the folder itself; that lock follows the folder, not its path.
// A folder moved, removed or replaced while the copy runs (renamed away, a
// backup or sync tool's copy made beside and renamed over it, a new folder
// made at the path by another copy, which then takes the lock of that one)
// would leave this copy writing its log and journal into data it does not
// hold, beside another copy or into a folder nobody will read again. So:
//   - the claim records the identity (device and inode) of the folder it
//     locked, and its path (recordClaimedDataFolder);
//   - from then on the support folder is never made by its path again
//     (Paths.h): a missing folder is one moved or removed;
//   - before each charge (the charge gate) and each write of the mailing log
//     and the purchase journal, and before the settlement, the writer asks
//     dataFolderIsHeld(): the folder at the path must be the one locked.
//     When it is not, nothing more is charged and the settlement does not
//     run; the first such answer tells the program once (the handler set
//     with setDataFolderLostHandler, which tells the user and ends the
//     program as a copy that cannot lock its data does), and every later
//     one answers the same, even should the folder come back;
//   - the log, the journal and the entries beside the log are written
//     through a descriptor of the folder locked (below), never by its path:
//     a piece charged before the loss is noticed is logged beside its
//     record, in the folder locked wherever it went, and the user is told
//     where.
// Without a recorded claim (tests of a library, tolvanetool) every folder
// counts as held.
//
// Main thread, but for dataFolderStillAtPath(), which any thread may ask
// once the claim is recorded (it only stats the path).
#include <QByteArray>
#include <QString>

#include <functional>

// Records the identity of the folder open as `fd` (the locked descriptor of
// the claim) and the path it was opened by. Forgets an earlier loss.
void recordClaimedDataFolder(int fd, const QString &path);
// Records the data's lock file in that folder, locked as `fd` under `name`
// (the lock another computer sharing the folder sees). dataFolderIsHeld()
// then also makes sure the name still names a file this copy locks: one
// removed or replaced (a cleaning script, a sync tool) is made and locked
// again at once, before any other computer's copy can take it for free; so
// is one put there that names nobody or this very copy (also when its lock
// is refused: a FUSE view may keep a file replaced at the name the same
// file, locked by this copy), and this copy's own file written over in
// place is written again. Only a file naming another live copy means the
// data is no longer this copy's alone, and the folder counts as lost. A file made again is locked
// as a claim locks it (LockFile.h: programs that only ask are waited out,
// never taken for another copy) and held through this same descriptor,
// which lets go of the file removed or replaced: one descriptor however
// often it is made again. The descriptor stays the caller's to close.
void recordClaimedDataLockFile(int fd, const QString &name);
// A copy that ends: the data's lock file recorded as held through `fd`,
// while it is still this copy's, is emptied so that it names nobody, and
// is no longer written again (LockHolder.h). Before its lock is let go.
void releaseClaimedDataLockFile(int fd);
// Forgets the claim (its lock was let go): every folder counts as held again,
// unless the loss was noticed (that stays until the process ends).
void forgetClaimedDataFolder();
// Whether a claim recorded a folder.
bool dataFolderClaimed();
// The path the claimed folder was opened by (empty without a claim).
QString claimedDataFolderPath();

// Whether the folder at the claimed path is the folder that was locked (true
// without a claim), without telling anyone.
bool dataFolderStillAtPath();
// As dataFolderStillAtPath(), and once it answers false tells the handler
// (the first time only) and answers false from then on. `error` gets
// dataFolderLostText().
bool dataFolderIsHeld(QString *error = nullptr);
// The lock-file part of dataFolderIsHeld() alone, for a look between writes
// (a timer of the program's): a lock file removed or replaced is locked
// again at once, before a copy on another computer can take it; one another
// copy locked meanwhile is told as a loss. A folder no longer at the path
// answers true here: the next charge or write tells it.
bool dataLockFileIsHeld();
// How often the program looks at the data's lock file between writes
// (dataLockFileIsHeld), in milliseconds: every 3 seconds; a test build reads
// a shorter time from TOLVANE_TEST_DATA_LOCK_LOOK_MS.
int dataLockFileLookIntervalMs();
// Whether the loss was noticed.
bool dataFolderLost();
// Whether the loss noticed is a copy on another computer that took the
// data's lock file (the folder itself stayed).
bool dataFolderTakenByAnotherCopy();
// The sentence writers and the gate answer when the folder is lost: that
// the folder was moved or replaced (or another computer's copy took its lock
// file), its path, that nothing more is charged, and then
// dataFolderLostAdvice().
QString dataFolderLostText();
// What follows that first sentence: what was written into the held folder
// after the loss (noteWrittenAfterDataFolderLoss) or where what was paid
// stays, and what the user does now (a copy that took the data holds it
// while it runs: it is quit there first, then Tolvane opened here again).
// An alert that says the first sentence in its own words adds this.
QString dataFolderLostAdvice();
// Where the copy that took the data's lock file runs, as its lock file names
// it ("on <computer>", LockHolder.h); empty when it names none, or when no
// copy took it.
QString dataFolderTakerPlace();

// Writing through the folder held. The mailing log, the purchase journal
// and the entries beside the log are written (and read) through a
// descriptor of the folder the claim locked, never by its path: an entry
// always lands beside its record, wherever the folder went. The check that
// the path still names the folder (dataFolderIsHeld) decides only whether
// to charge more and what to tell.
//
// That descriptor (-1 without a claim). The program's own: do not close.
int heldDataFolderDescriptor();
// Where the held folder is now, as the system names it (renamed away: its
// new path), for telling the user where something was written; the
// claimed path when that is not known; empty without a claim.
QString heldDataFolderLocation();
// The path of the file `name` in the claimed folder, by its claimed path
// (which dataFileAt() turns into the held descriptor), also after a loss;
// empty without a claim.
QString heldDataFilePath(const QString &name);
// A file given by its path, as *at() calls reach it: a file directly in the
// claimed folder (by its claimed path) is its name relative to the held
// descriptor; any other path is itself, relative to AT_FDCWD.
struct DataFileAt {
    int folder;
    QByteArray name;
};
DataFileAt dataFileAt(const QString &path);
// Whether the file at path is reached through the held descriptor.
bool writtenInHeldDataFolder(const QString &path);
// Opens the file at path as dataFileAt() reaches it (flags as open(2),
// O_CLOEXEC added): a descriptor, or -1 with errno set.
int openDataFile(const QString &path, int flags);
// Whether something stands at path, as dataFileAt() reaches it.
bool dataFileExists(const QString &path);
// Removes the file at path, as dataFileAt() reaches it: true when it is
// gone (or was not there).
bool removeDataFile(const QString &path);
// After a loss: a sentence of what was written into the held folder since
// (a paid piece's entry and where it is), told with the loss.
void noteWrittenAfterDataFolderLoss(const QString &sentence);
// After a loss: the mailing log was written in the held folder since (what
// was paid until then is there). Told with the loss only where no sentence
// noted above says where the log is, so that the place is said once.
void noteLoggedAfterDataFolderLoss();

// Called once, when the loss is first noticed, with the folder's path.
void setDataFolderLostHandler(std::function<void(const QString &folder)> handler);

// Forgets the claim and a loss (tests).
void resetDataFolderForTesting();
