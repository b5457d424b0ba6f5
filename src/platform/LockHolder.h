#pragma once
// A lock file that names its holder.
//
// A share that passes no file lock on to the other computers (sshfs, an SMB
// mount without byte-range locks, a FUSE view that keeps locks to itself)
// grants every computer the same flock: the lock alone keeps no copy on
// another computer off the data. So, as programs that keep their data on
// network shares do, the data's lock file also says who holds it: the
// computer, its boot and the process, and a count that the holder raises
// every few seconds where the data is on a share (LockFileRefresher.h). A
// copy that claims the data:
//   - makes the file naming itself only where no file is, atomically (the
//     record written to a file of its own, then linked at the name, which
//     fails when any file is there: of two copies that start at the same
//     instant on two computers, one gets in);
//   - where one is: takes its flock as before (a share that passes locks on
//     refuses it while the holder runs), then reads whom it names. A file
//     naming nobody (left by a copy that ended, or by an earlier version) is
//     taken over. One naming a process of this computer and this boot is
//     held while that process lives (a zombie, ended but not yet waited
//     for by its parent, does not). One naming another computer is held
//     while it was written lately (its time of change within the silence
//     allowed); one silent longer is watched for as long again as a few
//     refreshes take, and held if it changes meanwhile (the other computer's
//     clock may run apart from this one's); else its holder is gone and it
//     is taken over;
//   - takes over one claim at a time (a token linked beside the name, which
//     fails where another claim's is; one whose claim is gone is removed),
//     by writing its record to a file of its own and swapping
//     it with the file at the name in one step (renameat2 RENAME_EXCHANGE):
//     what came out is removed only when it is the file judged; another
//     claim's file (made or taken over since the judgement) is swapped back
//     at once, never dropped. Where the file system swaps no names, the file
//     is renamed aside instead and put back when it is not the one judged;
//   - never runs without a record naming itself at the name, read back
//     after the lock: a claim that cannot write one (the file system full)
//     is refused with the reason. Files of its own beside the name (".new",
//     ".old") live for the moment of a step; those of a claim killed
//     between its steps are removed by a later claim.
// A holder that finds its name giving another holder's file has lost the
// data (DataFolder.h). A copy that ends empties the file: it names nobody.
#include "platform/LockFile.h"
#include "platform/ThisCopy.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The copy that holds the file (ThisCopy.h), and how often it wrote its
// record again.
struct LockHolder : CopyIdentity {
    quint64 refreshes = 0;
};

// This process as a lock file names it (thisCopy()).
LockHolder thisLockHolder();
// The record in the file, and the holder a file's bytes name (none: the file
// names nobody, or is no record of a holder).
QByteArray lockHolderRecord(const LockHolder &holder);
std::optional<LockHolder> lockHolderOf(const QByteArray &record);
// Where the holder runs, as a sentence tells it: "on <computer>", or "on
// this computer (process N)".
QString lockHolderPlace(const LockHolder &holder);
// Whether the process a record of this computer's names still runs
// (copyProcessRuns: a zombie does not).
bool lockHolderProcessRuns(const LockHolder &holder);

// How often a holder writes its record again, how long another computer's
// record may stay unchanged and still count as written lately, and how
// long a record silent longer is watched before its holder counts as gone,
// in milliseconds. A refresh comes no more often than the silence rule
// needs: every third of the silence (two refreshes missed still leave the
// record written lately), or every half of the watch where that is
// shorter (a watch sees a refresh, one late too, however far the other
// computer's clock runs apart). A test build reads the silence from
// TOLVANE_TEST_LOCK_HOLDER_SILENT_MS (the watch then takes a third of it,
// and a refresh comes as above).
struct LockHolderTimes {
    int refreshMs = 3500;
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

// Who claims: a copy that starts, or the holder that ran on the data until
// its file at the name was removed or written over (DataFolder.h). Where
// the lock is refused, the holder still reads whom the file names: one that
// names nobody or this very process is made again (the lock refused may be
// its own, on a file a FUSE view keeps the same though it was replaced).
enum class ClaimBy { Start, Holder };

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
// `name` is a path), as above. A file that cannot be made at the name
// because the folder is read-only is taken as takeLockFile takes it,
// naming nobody. A claim that cannot write a record naming itself (the
// file system full) takes nothing: it is held by a live holder the file
// names, else it fails with stage Write and the errno. Files that claims
// killed between their steps left beside the name are removed.
NamedLockTake claimNamedLockFile(int folder, const QByteArray &name, const LockFileRequest &request,
                                 SilentHolder silent, ClaimBy by = ClaimBy::Start);
// Tests: called between the steps of a claim that leave a file of its own
// beside the name ("made": its record written; "checked": the take-over's
// token held and the file at the name found still the one judged, before it
// is taken out; "exchanged",
// "aside": the file taken out of the name stands beside it).
void setLockClaimStepForTesting(std::function<void(const char *step)> step);
// Tests: false takes over as on a file system that swaps no names.
void setLockClaimExchangeForTesting(bool exchange);
// Who holds the lock file, asked without taking it (a program that only
// asks whether a copy runs): the holder, when the file names one that still
// runs (a live process of this computer, or another computer's record
// written lately); none when there is no file, it names nobody, or its
// holder is gone.
std::optional<LockHolder> liveLockHolder(int folder, const QByteArray &name);

// Writes the record of `holder` again into the lock file open as `fd`, one
// more refresh counted, in place and with no sync (LockFileRefresher.h):
// 0, or the errno.
int refreshLockHolder(int fd, LockHolder &holder);
// Empties the lock file open as `fd`, which then names nobody (a copy that
// ends), with no sync.
void releaseLockHolder(int fd);
