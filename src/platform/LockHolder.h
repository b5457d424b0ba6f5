#pragma once
// A lock file that names its holder.
//
// A share that passes no file lock on to the other computers (sshfs, an SMB
// mount without byte-range locks, a FUSE view that keeps locks to itself)
// grants every computer the same flock: the lock alone keeps no copy on
// another computer off the data. So, as programs that keep their data on
// network shares do, the data's lock file also says who holds it: the
// computer, its boot and the process, and a count that the holder raises
// every few seconds (refreshLockHolder). A copy that claims the data:
//   - makes the file naming itself only where no file is, atomically (the
//     record written to a file of its own, then linked at the name, which
//     fails when any file is there: of two copies that start at the same
//     instant on two computers, one gets in);
//   - where one is: takes its flock as before (a share that passes locks on
//     refuses it while the holder runs), then reads whom it names. A file
//     naming nobody (left by a copy that ended, or by an earlier version) is
//     taken over. One naming a process of this computer and this boot is
//     held while that process lives. One naming another computer is held
//     while it was written lately (its time of change within the silence
//     allowed); one silent longer is watched for as long again as a few
//     refreshes take, and held if it changes meanwhile (the other computer's
//     clock may run apart from this one's); else its holder is gone and it
//     is taken over;
//   - takes over by renaming the file aside under a name of its own and
//     making its own at the name as above: of two copies taking over the
//     same file, one renames it and the other finds the new holder. A file
//     found aside that is not the one judged (it changed meanwhile) is put
//     back.
// A holder that finds its name giving another holder's file has lost the
// data (DataFolder.h). A copy that ends empties the file: it names nobody.
#include "platform/LockFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct LockHolder {
    QString computer;
    QString boot;
    qint64 process = 0;
    // When the process started (clock ticks since the boot): a process id
    // used again by another process is not the holder.
    qint64 processStart = 0;
    // How often the holder wrote the record again.
    quint64 refreshes = 0;

    // The same process (the count aside).
    bool sameProcess(const LockHolder &other) const
    {
        return computer == other.computer && boot == other.boot && process == other.process &&
            processStart == other.processStart;
    }
};

// This process as a lock file names it. A test build reads another
// computer's name from TOLVANE_TEST_COMPUTER_NAME.
LockHolder thisLockHolder();
// The record in the file, and the holder a file's bytes name (none: the file
// names nobody, or is no record of a holder).
QByteArray lockHolderRecord(const LockHolder &holder);
std::optional<LockHolder> lockHolderOf(const QByteArray &record);
// Where the holder runs, as a sentence tells it: "on <computer>", or "on
// this computer (process N)".
QString lockHolderPlace(const LockHolder &holder);
// Whether the process a record of this computer's names still runs.
bool lockHolderProcessRuns(const LockHolder &holder);

// How often a holder writes its record again, how long another computer's
// record may stay unchanged and still count as written lately, and how
// long a record silent longer is watched before its holder counts as gone,
// in milliseconds. A test build reads the silence from
// TOLVANE_TEST_LOCK_HOLDER_SILENT_MS (the watch then takes a third of it,
// and a refresh comes every tenth).
struct LockHolderTimes {
    int refreshMs = 2000;
    int silentMs = 20000;
    int watchMs = 7000;
};
LockHolderTimes lockHolderTimes();
void setLockHolderTimesForTesting(const std::optional<LockHolderTimes> &times);

struct NamedLockTake {
    // As takeLockFile: Locked, with `fd` holding the lock of a file that
    // names this process; Held by another holder; NotRegular; Failed.
    LockFileTake take;
    // Held: the holder the file names, when it names one.
    std::optional<LockHolder> holder;
    // Locked: the file was made (or taken over) by this claim.
    bool made = false;
};

// How a claim treats another computer's record silent longer than allowed:
// watches it (a start, which may wait) or counts it as held (a look of a
// running copy, which must not wait).
enum class SilentHolder { Watch, CountAsHeld };

// A start whose claim watches a silent holder waits for some seconds before
// anything else of it shows: it is told, before the watch, where that holder
// runs (lockHolderPlace) and how long the watch takes at most, and answers
// what ends the telling (called once the watch is over). None: the console
// alone says so.
struct SilentHolderWatch {
    QString holderPlace;
    int watchMs = 0;
};
using SilentHolderWatchShower = std::function<std::function<void()>(const SilentHolderWatch &watch)>;
void setSilentHolderWatchShower(SilentHolderWatchShower shower);

// Claims the lock file `name` in the folder open as `folder` (AT_FDCWD:
// `name` is a path), as above. A file that cannot be made at the name (a
// read-only folder) is taken as takeLockFile takes it, naming nobody.
NamedLockTake claimNamedLockFile(int folder, const QByteArray &name, const LockFileRequest &request,
                                 SilentHolder silent);
// Who holds the lock file, asked without taking it (a program that only
// asks whether a copy runs): the holder, when the file names one that still
// runs (a live process of this computer, or another computer's record
// written lately); none when there is no file, it names nobody, or its
// holder is gone.
std::optional<LockHolder> liveLockHolder(int folder, const QByteArray &name);

// Writes the record of `holder` again into the lock file open as `fd`, one
// more refresh counted: 0, or the errno.
int refreshLockHolder(int fd, LockHolder &holder);
// Empties the lock file open as `fd`, which then names nobody (a copy that
// ends).
void releaseLockHolder(int fd);
