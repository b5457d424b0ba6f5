"""The data's lock itself: a lock file removed again and again is locked
again through one descriptor; a folder whose exclusive lock the file system
refuses as NFS does leaves the lock file to keep a copy on another computer
off; a copy that wins its start says nothing of a copy that is not there;
and a stop in Buy Postage while another program holds the purchase
journal's turn ends the program, nothing bought."""
import os
import subprocess
import sys

from cases_journal import restart
from cases_log import open_buy_postage
from cases_samedata import other_session, refused_in_other_session
from cases_spinner import progress_panel
from cases_turnwaits import hold_turn, let_go, support, watch_wait
from cases_waits import check_ended_well, keep_exit_statuses, the_program, wait_for_end
from session import SKIP, Failure, wait_for

LOCK_NAME = "zarururizevize2.lock"


def descriptors_naming(pid, path):
    """What the descriptors of the process that name the file at the path,
    or a file removed from it, name (" (deleted)" after the path for a file
    removed)."""
    found = []
    folder = "/proc/%d/fd" % pid
    for entry in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, entry))
        except OSError:
            continue
        if target in (path, path + " (deleted)"):
            found.append(target)
    return found


def case_datalock_lock_file_removed_200_times(session):
    """The data's lock file removed 200 times while the signed-in program
    runs, as a sync tool rewriting it would (the program looks at it every
    50 ms in this walk): each time the program makes and locks it again, and
    afterwards one descriptor of the program names the lock file, not 200;
    the program runs on."""
    restart(session, environment="TOLVANE_TEST_DATA_LOCK_LOOK_MS=50")
    session.sign_in()
    pid = the_program(session)
    lock = os.path.realpath(support(session, LOCK_NAME))
    for removal in range(200):
        os.remove(lock)
        wait_for("the program to make its lock file again (removal %d)" % (removal + 1),
                 lambda: os.path.exists(lock), 30, 0.02)
    # The last file made is held once the program is through with it: one
    # descriptor, naming the file at the name (none naming a removed one).
    try:
        wait_for("the program to hold the lock file made last through one descriptor",
                 lambda: descriptors_naming(pid, lock) == [lock], 30, 0.1)
    except Failure:
        pass
    held = descriptors_naming(pid, lock)
    print("descriptors of the lock file after 200 removals: %d" % len(held), flush=True)
    if held != [lock]:
        raise Failure("after 200 removals the program holds %d descriptors of its lock file (%d of removed ones)" %
                      (len(held), held.count(lock + " (deleted)")))
    if the_program(session) != pid:
        raise Failure("the program did not run on")


def case_datalock_folder_lock_refused_as_on_nfs(session):
    """The program run with a shim that refuses an exclusive lock on a
    folder as the NFS client does (EBADF): it signs in and runs on the lock
    file's lock alone. A copy started on the same data from another session
    (the folder's lock refused there too, as on another computer sharing
    the folder: only the lock file between them) says that the program is
    already running on this data and ends; tolvanetool there says the same
    and starts nothing; the first copy runs on."""
    shim = os.environ.get("TOLVANE_NFS_FOLDER_LOCK")
    if not shim or not os.path.exists(shim):
        print("skipped: the NFS lock shim is not built")
        return SKIP
    restart(session, environment="LD_PRELOAD=%s" % shim)
    session.sign_in()
    first = the_program(session)
    with open("/proc/%d/environ" % first, "rb") as f:
        if ("LD_PRELOAD=%s" % shim).encode() not in f.read().split(b"\0"):
            raise Failure("the program does not run with the shim")
    refused_in_other_session(session, first, "nfs-other-computer", "datalock-nfs-refused")
    if the_program(session) != first:
        raise Failure("the first copy did not run on")


def case_datalock_start_won_says_nothing_of_another_copy(session):
    """Another computer's copy holds the data's lock file while it starts
    (python's fcntl.flock on the file, as that copy's claim does) and lets
    go once this copy has printed its first line: this copy's own claim
    then takes the data and runs (its socket made), and its console never
    said that the program was already running on this data."""
    session.sign_in()
    standins_copy = the_program(session)
    environment, runtime = other_session(session, standins_copy, "winner-session")
    data = os.path.join(session.workdir, "winner-support")
    os.makedirs(data)
    environment["TOLVANE_SUPPORT_DIR"] = data
    holder = hold_turn(os.path.join(data, LOCK_NAME))
    console_path = os.path.join(session.workdir, "winner.log")
    copy = None
    try:
        with open(console_path, "w") as console:
            copy = subprocess.Popen([os.readlink("/proc/%d/exe" % standins_copy)], env=environment,
                                    stdout=console, stderr=subprocess.STDOUT)

        def said():
            with open(console_path, errors="replace") as f:
                return f.read()

        wait_for("the copy's first line", lambda: "Tolvane for Mac " in said() or copy.poll() is not None, 60, 0.02)
        let_go(holder)
        holder = None
        wait_for("the copy to take the data (its socket)",
                 lambda: os.path.exists(os.path.join(runtime, "zarururizevize2")) or copy.poll() is not None, 60)
        if copy.poll() is not None:
            raise Failure("the copy ended with %d: %r" % (copy.returncode, said()[-300:]))
        if "already running" in said():
            raise Failure("the copy that took the data said: %r" % said()[-300:])
    finally:
        if holder:
            let_go(holder)
        if copy and copy.poll() is None:
            copy.terminate()
            try:
                copy.wait(60)
            except subprocess.TimeoutExpired:
                copy.kill()
                copy.wait(10)


def case_datalock_buy_postage_quit_while_journal_turn_held(session):
    """Another program (python's fcntl.flock) holds the purchase journal's
    turn; Buy Postage, Buy: the progress panel says that the program waits
    for it, and Ctrl+Q there ends the wait and the program with status 0;
    nothing was bought or logged."""
    statuses = keep_exit_statuses(session, environment="TOLVANE_TEST_WRITE_TURN_WAIT_MS=%d" % 600000)
    main = session.sign_in()
    before = session.account()
    holder = hold_turn(support(session, "mailinglog-journal.plist.lock"))
    try:
        panel = open_buy_postage(session, main)
        # Buy is the panel's default button.
        session.keys(panel, "Return")
        watch_wait(session, main, "the purchase journal", "buy-postage-journal-turn-wait-quit")
        session.keys(progress_panel(session, main), "ctrl+q")
        status = wait_for_end(statuses, 60)
        print("Ctrl+Q in Buy Postage during the journal turn's wait: ended with %d" % status, flush=True)
        check_ended_well(status, "Ctrl+Q in Buy Postage during the journal turn's wait")
        after = session.account()
        if after["balanceMils"] != before["balanceMils"] or after.get("controlMils") != before.get("controlMils"):
            raise Failure("postage was bought after Ctrl+Q: %r became %r" % (before, after))
        if session.mailing_log():
            raise Failure("something was logged after Ctrl+Q: %r" % session.mailing_log())
    finally:
        let_go(holder)
