#pragma once
// Which copy of the program this is, as the data's lock file names its
// holder (LockHolder.h) and the purchase journal its records' writer
// (PurchaseJournal.h): one notion for both, so that a record's writer and a
// lock file's holder are compared alike.
//
// A copy is a process of a computer's boot: the computer's name (a test
// build reads another from TOLVANE_TEST_COMPUTER_NAME, so that two views of
// one folder stand for two computers), that boot's id
// (/proc/sys/kernel/random/boot_id), the process id and the process's start
// (clock ticks since the boot: a process id used again by another process
// later names another copy).
#include <QString>

struct CopyIdentity {
    QString computer;
    QString boot;
    qint64 process = 0;
    // 0: not known (a record of an earlier version).
    qint64 processStart = 0;

    // The same process of the same boot of the same computer.
    bool sameProcess(const CopyIdentity &other) const
    {
        return sameBoot(other) && process == other.process && processStart == other.processStart;
    }
    // Of this very boot of the same computer (a boot id known on both
    // sides).
    bool sameBoot(const CopyIdentity &other) const { return computer == other.computer && boot == other.boot; }
};

// This process.
CopyIdentity thisCopy();

// Whether a process of this computer's boot, named by its id and start,
// still runs: not when no process has that id, when the process with that
// id started at another time (the id given to another process since; a
// start of 0 on either side is not compared), or when it ended and only its
// exit status waits for its parent (a zombie, state Z or X).
bool copyProcessRuns(qint64 process, qint64 processStart);
