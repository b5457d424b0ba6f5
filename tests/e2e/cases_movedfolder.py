"""The data a copy locked is the data it writes: a support folder moved away
(and a copy of another session then running on a new folder at the path), or
replaced by a restored copy renamed over it, while a copy runs, is noticed at
the next print: nothing is charged at the vendor, nothing is written to
either folder, the user is told in an alert that names the folder, and the
copy ends with the status of a
copy that cannot lock its data (1), leaving the other copy running. A
folder moved or restored over after a charge and before its log entry (a
test build's hook) gets the entry beside its record, written through the
folder the copy locked, and the user is told where."""
import errno
import fcntl
import hashlib
import os
import plistlib
import shutil
import subprocess
import threading
import time

from cases_automation import PACKAGE, hand_over
from cases_journal import journal_path, program_pids, restart
from cases_letters import print_a_letter
from cases_samedata import console_text, copies_on, other_session, steady_bytes
from cases_waits import in_sight
from session import Failure, wait_for

TOLD = "moved or replaced"


def folder_state(folder):
    """Every file under the folder with a digest of its bytes, the lock
    file's as they stay (None: no folder there)."""
    if not os.path.isdir(folder):
        return None
    state = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                data = steady_bytes(name, f.read())
            state[os.path.relpath(path, folder)] = hashlib.sha256(data).hexdigest()
    return state


def locked_by_a_copy(folder):
    """Whether a copy holds the lock of the folder (a shared lock cannot be
    had then)."""
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except OSError as error:
        return error.errno in (errno.EWOULDBLOCK, errno.EAGAIN)
    finally:
        os.close(fd)


def program_alert(session, pid):
    """The alert the copy of that process shows (a dialog of the program's
    name: its main window may carry the same name), or None."""
    for window in session.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "^Tolvane for Mac$").split():
        kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], env=session.env, capture_output=True,
                              text=True).stdout
        if "_NET_WM_WINDOW_TYPE_DIALOG" in kind:
            return window
    return None


def picture_alert(session, alert, picture):
    """Pictures the alert, raised over the other windows, once it is drawn
    (PICTURE.png, its place on the screen)."""
    session.xdotool("windowraise", alert)
    wait_for("the alert to be drawn", lambda: in_sight(session, alert, alert, picture) is None, 30, 0.2)


def first_letter(session):
    """Sign in and print a letter, logged and its purchase record ended (the
    journal, empty, removed): the folder holds data of its own, and nothing
    of the letter writes to it afterwards. Answers the main window and the
    program's process."""
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("the first letter's log entry", lambda: len(session.mailing_log()) == 1, 60)
    # The entry is written before its record ends, which changes the folder
    # a moment later.
    wait_for("the first letter's record to end", lambda: not os.path.exists(journal_path(session)), 60)
    return main, wait_for("the program's process", session.program_pid, 10)


def answer_until_ended(session, first):
    """Answers every alert of the copy until it ends (the stand-ins end with
    it; the road that noticed may say so first); fails the walk when it has
    not ended 120 seconds on."""
    deadline = time.monotonic() + 120
    while session.standins.poll() is None:
        shown = program_alert(session, first)
        if shown:
            session.xdotool("windowraise", shown)
            session.keys(shown, "Return")
        try:
            session.standins.wait(2)
        except subprocess.TimeoutExpired:
            if time.monotonic() > deadline:
                raise Failure("the copy did not end after its alert")


def told_and_ended(session, first, vendor_before, picture):
    """The copy shows that its data folder was moved or replaced, nothing
    was charged at the vendor meanwhile, and the copy ends with status 1
    once the alert is answered (the stand-ins end with it)."""
    alert = wait_for("the alert that the data folder was moved or replaced", lambda: program_alert(session, first),
                     90)
    picture_alert(session, alert, picture)
    if TOLD not in console_text(session):
        raise Failure("the program did not say that its data folder was moved or replaced")
    if session.account() != vendor_before:
        raise Failure("the vendor's account changed: %r, was %r" % (session.account(), vendor_before))
    answer_until_ended(session, first)
    if session.standins.returncode != 1:
        raise Failure("the copy ended with status %d, not 1" % session.standins.returncode)


def case_moved_folder_nothing_charged_other_copy_runs_on(session):
    """Sign in and print a letter. The support folder is renamed away, and a
    copy of another session starts on the path (it makes a new folder there
    and locks it). The first copy prints the letter again: the vendor
    charges nothing, the first copy says that its data folder was moved or
    replaced (naming it) and ends with status 1 once answered; neither the
    moved folder nor the new one gained or changed a file (no log, no
    journal in the new one), and the copy of the other session runs on,
    holding the new folder, until it is asked to end."""
    main, first = first_letter(session)
    support = os.path.join(session.run_dir, "support")
    moved = support + "-moved"
    os.rename(support, moved)
    moved_state = folder_state(moved)

    environment, runtime = other_session(session, first, "other-session")
    other = subprocess.Popen([os.readlink("/proc/%d/exe" % first)], env=environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        wait_for("the other session's copy to lock a new folder at the path", lambda: locked_by_a_copy(support), 90)
        # Its sign-in panel is put aside, so that it covers neither the first
        # copy's window nor its alert (the walks run without a window
        # manager, which would keep each window's keys its own).
        panel = wait_for("the other session's sign-in panel",
                         lambda: (session.xdotool("search", "--onlyvisible", "--pid", str(other.pid), "--name",
                                                  "Postage Account").split() or [None])[0], 90)
        session.xdotool("windowmove", "--sync", panel, "1000", "700")
        new_state = folder_state(support)
        vendor_before = session.account()

        session.keys(main, "ctrl+p")
        told_and_ended(session, first, vendor_before, "movedfolder-told")

        if folder_state(moved) != moved_state:
            raise Failure("the moved folder changed: %r, was %r" % (folder_state(moved), moved_state))
        now = folder_state(support)
        if now != new_state or any(name.startswith("mailinglog") for name in now or {}):
            raise Failure("the new folder at the path changed: %r, was %r" % (now, new_state))
        if other.poll() is not None or copies_on(support) != [other.pid] or not locked_by_a_copy(support):
            raise Failure("the other session's copy does not run on its folder (status %r)" % other.poll())
    finally:
        if other.poll() is None:
            other.terminate()
        try:
            other.wait(60)
        except subprocess.TimeoutExpired:
            other.kill()
            other.wait(10)
    print("the other session's copy ended with %d" % other.returncode, flush=True)


def restore_over_the_support_folder(session):
    """A copy of the support folder made beside it (after first_letter) is
    renamed over it (the original moved aside first), as a backup or sync
    tool restores it. Answers the state of both folders."""
    support = os.path.join(session.run_dir, "support")
    restore = support + ".restore"
    aside = support + ".old"
    shutil.copytree(support, restore)
    os.rename(support, aside)
    os.rename(restore, support)
    return {aside: folder_state(aside), support: folder_state(support)}


def check_unchanged(states):
    """Each folder is as its state says."""
    for folder, state in states.items():
        if folder_state(folder) != state:
            raise Failure("%s changed: %r, was %r" % (folder, folder_state(folder), state))


def case_moved_folder_restored_copy_renamed_over(session):
    """Sign in and print a letter. A copy of the support folder is made
    beside it and renamed over it (the original moved aside first), as a
    backup or sync tool restores it. The letter is printed again: the
    vendor charges nothing, the program says that its data folder was moved
    or replaced and ends with status 1 once answered; neither folder
    changed."""
    main, first = first_letter(session)
    states = restore_over_the_support_folder(session)
    vendor_before = session.account()

    session.keys(main, "ctrl+p")
    told_and_ended(session, first, vendor_before, "movedfolder-restored-told")

    check_unchanged(states)


def case_moved_folder_tolvanetool_answered_why(session):
    """Sign in and print a letter. The support folder is replaced by a
    restored copy renamed over it, and two tolvanetool calls at once then
    hand the program a live letter each: each tool is answered that the data
    folder was moved or replaced, without waiting for anyone to answer the
    program's alert;
    nothing is charged, neither folder changed, and the copy ends with
    status 1 once its alert is answered."""
    _, first = first_letter(session)
    states = restore_over_the_support_folder(session)
    vendor_before = session.account()

    # Two callers at once: the document that runs first finds the folder
    # replaced; the other, waiting its turn or coming while the alert shows,
    # is answered why at once. The alert is left unanswered until both
    # tools have their answers.
    answers = {}

    def hand(name):
        document = '<Glimra Prompt="NO">' + PACKAGE.format(id=name, reference=name) + '</Glimra>'
        try:
            answers[name] = hand_over(session, document, 120)
        except subprocess.TimeoutExpired:
            answers[name] = None

    callers = [threading.Thread(target=hand, args=(name,)) for name in ("moved-1", "moved-2")]
    for caller in callers:
        caller.start()
    for caller in callers:
        caller.join()
    for name, answer in sorted(answers.items()):
        if answer is None:
            raise Failure("tolvanetool of %s got no answer while the program's alert showed" % name)
        status, reply, errors = answer
        print("tolvanetool of %s ended with %d: %r %r" % (name, status, reply[-400:], errors[-400:]), flush=True)
        if TOLD not in reply + errors:
            raise Failure("tolvanetool of %s was not told that the data folder was moved or replaced: %r %r" %
                          (name, reply[-400:], errors[-400:]))
    told_and_ended(session, first, vendor_before, "movedfolder-tool-told")

    check_unchanged(states)


def moved_between_check_and_write(session, moves, where_logged, picture):
    """Sign in and print a letter, with a test build's hook running the shell
    commands `moves` after the charge and before the letter's entry is
    written (the charge gate's look at the folder passed). The letter is
    charged once; its entry lands beside its record, in the folder the copy
    locked, now at `where_logged` (its record ended there: no journal left);
    the console says the piece was charged and where it is logged; the copy
    ends after its alert. Answers the vendor's piece."""
    support = os.path.join(session.run_dir, "support")
    script = os.path.join(session.workdir, "move-the-data-folder")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nset -e\n" + moves.replace("SUPPORT", support) + "\n")
    os.chmod(script, 0o755)
    restart(session, environment="TOLVANE_TEST_RUN_BEFORE_LOG_ENTRY=%s" % script)
    main = session.sign_in()
    first = wait_for("the program's process", lambda: (program_pids(session) or [None])[0], 30)
    print_a_letter(session, main)
    wait_for("the hook to move the data folder", lambda: not os.path.exists(script), 90)
    alert = wait_for("the alert that the data folder was moved or replaced", lambda: program_alert(session, first),
                     90)
    picture_alert(session, alert, picture)
    # The vendor, while the stand-ins still run (they end with the copy).
    pieces = session.account()["pieces"]
    if len(pieces) != 1:
        raise Failure("the vendor sold %d pieces, not 1" % len(pieces))
    log_path = os.path.join(where_logged, "mailinglog.plist")
    with open(log_path, "rb") as f:
        entries = plistlib.load(f)
    counts = [e.get("QVUSPSShipmentRHOPieceCountKey") for e in entries]
    if counts != [pieces[0]["number"]]:
        raise Failure("the log of the folder held (%s) holds pieces %r, the vendor sold %r" %
                      (where_logged, counts, pieces[0]["number"]))
    if os.path.exists(os.path.join(where_logged, "mailinglog-journal.plist")):
        raise Failure("the letter's record did not end beside its entry in %s" % where_logged)
    said = console_text(session)
    if "charged" not in said or where_logged not in said or TOLD not in said:
        raise Failure("the program did not say that the piece was charged and where it is logged: %r" % said[-3000:])
    answer_until_ended(session, first)
    return pieces[0]


def case_moved_folder_between_check_and_write_entry_beside_its_record(session):
    """The support folder is renamed away and a new folder made at its path
    after the letter's charge and before its entry is written (a test
    build's hook): the entry is written in the folder locked, now renamed,
    beside its record, which ends there; nothing is written in the new
    folder; the user is told the piece was charged and where it is logged,
    and the copy ends."""
    support = os.path.join(session.run_dir, "support")
    moved = support + "-moved"
    moved_between_check_and_write(session, 'mv "SUPPORT" "SUPPORT-moved"\nmkdir "SUPPORT"', moved,
                                  "movedfolder-between-told")
    if any(name.startswith("mailinglog") for name in os.listdir(support)):
        raise Failure("the new folder at the path gained files of the log: %r" % os.listdir(support))


def case_moved_folder_restored_between_check_and_write(session):
    """A copy of the support folder is renamed over it (the original moved
    aside first) after the letter's charge and before its entry is written:
    the entry lands in the original, beside its record; the restored copy
    is left as it was restored; the user is told where the piece is
    logged."""
    support = os.path.join(session.run_dir, "support")
    aside = support + ".old"
    moved_between_check_and_write(session,
                                  'cp -a "SUPPORT" "SUPPORT.restore"\nmv "SUPPORT" "SUPPORT.old"\n'
                                  'mv "SUPPORT.restore" "SUPPORT"', aside, "movedfolder-restored-between-told")
    restored_log = os.path.join(support, "mailinglog.plist")
    if os.path.exists(restored_log):
        with open(restored_log, "rb") as f:
            if plistlib.load(f):
                raise Failure("the restored copy's log gained an entry")
