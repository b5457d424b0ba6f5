"""A writer's turn that never hangs the program. Something that is not a
lock file at "mailinglog.plist.lock" or "mailinglog-journal.plist.lock" (a
FIFO, which a lock file opened for reading would wait on for ever) is
refused at once; another program that holds either turn is waited for a
bounded time, the progress panel saying so, and then the user is told. At
the journal's turn nothing is bought; at the log's the paid letter waits
beside the log and goes into it at the next write. Nothing is bought twice
or lost: the vendor's record and the log agree."""
import os
import subprocess
import sys

from cases_automation import PACKAGE, reply_packages
from cases_journal import answer_alerts, check_log_agrees, restart
from cases_letters import print_a_letter
from cases_queue import start_tool
from cases_spinner import progress_panel, window_pixels
from cases_waits import check_ended_well, console, keep_exit_statuses, wait_for_end
from session import Failure, wait_for

PENDING = "mailinglog-pending.plist"
# The bound of a turn's wait in the walk (a test build reads it); without
# it the program waits its own bound, which the walk's waits are above.
WAIT_MS = 10000


def support(session, name):
    return os.path.join(session.run_dir, "support", name)


def pending_entries(session):
    import plistlib
    path = support(session, PENDING)
    # The file goes once its last entry is logged, perhaps between a look
    # and the read.
    try:
        with open(path, "rb") as f:
            return plistlib.load(f)
    except FileNotFoundError:
        return []


def one_letter(name):
    return '<Glimra Prompt="NO">' + PACKAGE.format(id=name, reference="R-" + name) + "</Glimra>"


def answered(tool, what):
    """tolvanetool's exit status and reply; a program that does not answer
    fails the walk (the tool is ended) instead of holding it."""
    try:
        reply, errors = tool.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        tool.kill()
        tool.wait(10)
        raise Failure("tolvanetool got no answer to %s in 120 s: the program hangs" % what)
    return tool.returncode, reply.decode("utf-8", "replace"), errors.decode("utf-8", "replace")


def the_package(session, tool, what, shot):
    status, reply, errors = answered(tool, what)
    session.screenshot(shot)
    with open(os.path.join(session.workdir, shot + "-reply.xml"), "w") as kept:
        kept.write(reply)
    packages = reply_packages(reply)
    if status != 0 or len(packages) != 1:
        raise Failure("tolvanetool ended with %d for %s: %r %r" % (status, what, reply[-1500:], errors[-500:]))
    return packages[0]


def told(session, text, what, seconds=60):
    """Waits for the program's console to say the text."""
    wait_for(what, lambda: text in console(session), seconds)


def check_nothing_bought(session, package, sold):
    if package.findtext("Status") == "Success":
        raise Failure("a letter was printed without the journal's turn: %r" % package.findtext("Status"))
    reason = package.findtext("FailureReason") or ""
    if "nothing was bought" not in reason:
        raise Failure("the refused letter's reason is %r" % reason)
    if len(session.account()["pieces"]) != sold:
        raise Failure("the vendor sold %d pieces, not %d" % (len(session.account()["pieces"]), sold))
    return reason


def check_kept_beside(session, package, logged):
    """The letter bought while the log's turn was not had: printed, said to
    wait beside the log, and held there, the log not written."""
    if package.findtext("Status") != "Success":
        raise Failure("the paid letter was answered %r: %r" % (package.findtext("Status"),
                                                                package.findtext("FailureReason")))
    said = package.findtext("LogError") or ""
    if PENDING not in said:
        raise Failure("the reply does not say that the letter waits beside the log: %r" % said)
    if len(pending_entries(session)) != 1 or len(session.mailing_log()) != logged:
        raise Failure("beside the log wait %d entries, the log holds %d" %
                      (len(pending_entries(session)), len(session.mailing_log())))
    return said


def check_all_logged_once(session, main, pieces):
    """The turn free again: a letter printed from the window (which takes
    keys) is logged with the one that waited beside the log, each once, as
    the vendor sold them."""
    session.keys(main, "ctrl+p")
    wait_for("the letters in the log", lambda: len(session.mailing_log()) == pieces, 90)
    answer_alerts(session, 3)
    if pending_entries(session):
        raise Failure("entries still wait beside the log: %r" % pending_entries(session))
    check_log_agrees(session, pieces)


def case_turn_fifo_at_the_locks(session):
    """Signed in, a FIFO at "mailinglog-journal.plist.lock": a letter printed
    from the window is refused at once, before anything is charged, and an
    alert tells; a tolvanetool document gets its answer at once, that
    nothing was bought and why. The FIFO then at "mailinglog.plist.lock": a
    document's letter is bought and printed, its entry waits beside the log,
    and the reply says so and why. The FIFO gone, a letter printed from the
    window goes into the log with the one that waited: the log and the
    vendor agree on two letters."""
    main = session.sign_in()
    journal_lock = support(session, "mailinglog-journal.plist.lock")
    log_lock = support(session, "mailinglog.plist.lock")
    for lock in (journal_lock, log_lock):
        if os.path.lexists(lock):
            os.remove(lock)
    os.mkfifo(journal_lock)

    print_a_letter(session, main)
    told(session, "not a regular file but a named pipe (FIFO) (\"%s\")" % journal_lock,
         "the program to say that the journal's lock is no file (it hangs in open() otherwise)")
    if not answer_alerts(session):
        raise Failure("no alert told that nothing was bought")
    package = the_package(session, start_tool(session, one_letter("fifo-journal")), "a letter at the journal's FIFO",
                          "fifo-journal-reply")
    reason = check_nothing_bought(session, package, 0)
    if "not a regular file" not in reason:
        raise Failure("the refusal does not say why: %r" % reason)
    if session.mailing_log():
        raise Failure("the log holds %r" % session.mailing_log())

    os.remove(journal_lock)
    os.mkfifo(log_lock)
    package = the_package(session, start_tool(session, one_letter("fifo-log")), "a letter at the log's FIFO",
                          "fifo-log-reply")
    said = check_kept_beside(session, package, 0)
    if "not a regular file" not in said:
        raise Failure("the reply does not say why the log did not take the letter: %r" % said)
    if len(session.account()["pieces"]) != 1:
        raise Failure("the vendor sold %d pieces, not 1" % len(session.account()["pieces"]))
    answer_alerts(session, 2)

    os.remove(log_lock)
    check_all_logged_once(session, main, 2)


def hold_turn(path):
    """Another program (python, fcntl.flock) holding the lock at the path
    until let go (its standard input closed)."""
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, os, sys\n"
         "fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o644)\n"
         "fcntl.flock(fd, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "sys.stdin.read()\n", path],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if holder.stdout.readline().strip() != b"held":
        raise Failure("the other program could not lock %s" % path)
    return holder


def let_go(holder):
    holder.stdin.close()
    holder.wait(10)


def watch_wait(session, main, what, shot):
    """The program says that it waits for another program writing `what`,
    and the progress panel shows it."""
    told(session, "Another program is writing %s" % what,
         "the program to wait for the other program's turn at %s (it hangs in flock() otherwise)" % what)
    panel = wait_for("the progress panel of the wait", lambda: progress_panel(session, main), 20)
    window_pixels(session, panel, shot)


def case_turns_held_past_the_bound(session):
    """Another program (python's fcntl.flock) holds the journal's turn while
    a letter is printed from the window: the progress panel says that the
    program waits for it; past the bound an alert tells, and nothing was
    bought. It then holds the log's turn while a tolvanetool document
    prints a letter: the letter is bought and printed after the wait, and
    the reply says that its entry waits beside the log and why. Let go, a
    letter printed from the window goes into the log with the one that
    waited: the log and the vendor agree on two letters."""
    restart(session, environment="TOLVANE_TEST_WRITE_TURN_WAIT_MS=%d" % WAIT_MS)
    main = session.sign_in()

    holder = hold_turn(support(session, "mailinglog-journal.plist.lock"))
    try:
        print_a_letter(session, main)
        watch_wait(session, main, "the purchase journal", "journal-turn-wait")
        told(session, "kept writing the purchase journal for more than", "the wait for the journal's turn to end")
        # Its alert names the journal's lock file, whole (pictured).
        if not answer_alerts(session, picture="journal-turn-alert"):
            raise Failure("no alert told that nothing was bought")
        if session.account()["pieces"] or session.mailing_log():
            raise Failure("a letter was bought or logged without the journal's turn")
    finally:
        let_go(holder)

    holder = hold_turn(support(session, "mailinglog.plist.lock"))
    try:
        tool = start_tool(session, one_letter("held-log"))
        watch_wait(session, main, "the mailing log", "log-turn-wait")
        package = the_package(session, tool, "a letter while the log's turn is held", "held-log-reply")
        said = check_kept_beside(session, package, 0)
        if "for more than" not in said:
            raise Failure("the reply does not say why the log did not take the letter: %r" % said)
        if len(session.account()["pieces"]) != 1:
            raise Failure("the vendor sold %d pieces, not 1" % len(session.account()["pieces"]))
    finally:
        let_go(holder)
    answer_alerts(session, 2)
    check_all_logged_once(session, main, 2)


def case_turn_wait_left_with_quit(session):
    """Another program (python's fcntl.flock) holds the journal's turn while
    a letter is printed from the window: the progress panel says that the
    program waits for it, and Ctrl+Q there ends the wait and the program
    with status 0, long before the bound; nothing was bought or logged."""
    statuses = keep_exit_statuses(session, environment="TOLVANE_TEST_WRITE_TURN_WAIT_MS=%d" % 600000)
    main = session.sign_in()
    holder = hold_turn(support(session, "mailinglog-journal.plist.lock"))
    try:
        print_a_letter(session, main)
        watch_wait(session, main, "the purchase journal", "journal-turn-wait-quit")
        panel = progress_panel(session, main)
        session.keys(panel, "ctrl+q")
        status = wait_for_end(statuses, 120)
        print("Ctrl+Q during the turn's wait: ended with %d" % status, flush=True)
        check_ended_well(status, "Ctrl+Q during the turn's wait")
        if session.account()["pieces"] or session.mailing_log():
            raise Failure("a letter was bought or logged after Ctrl+Q in the turn's wait")
    finally:
        let_go(holder)
