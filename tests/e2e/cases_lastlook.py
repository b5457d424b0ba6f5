"""One support folder that two computers share over a file system that
passes no file lock on (two plain bindfs views of it, each view its own
computer by name, TOLVANE_TEST_COMPUTER_NAME): a charge request leaves only
after a last look, after every wait. A purchase that waits for the
journal's turn while the other computer's copy takes the data is not
charged once the loss is told; a copy stopped (as a computer put to sleep)
between its record and its request for longer than the margin that leaves
room for the request's time-out sends nothing when it wakes, while the
other computer's copy, signed in meanwhile, leaves the record alone. The
vendor's record and the log agree: nothing charged, nothing logged, no
record left."""
import os
import signal
import subprocess
import time

from cases_nolocks import LOCK_NAME, SILENT_MS, copy_runs, holder_of
from cases_sharedwaits import PURCHASE_MILS, balance, purchases_logged, start_buyer
from cases_turnwaits import hold_turn, let_go
from session import SKIP, Failure, wait_for
from shared_views import fuse_missing, stop_process, two_computers

JOURNAL = "mailinglog-journal.plist"
# The longest a request may wait after its record in the walk (the
# program's own is 60 seconds).
MARGIN_MS = 4000


def start_second_computer(computers, name, environment=None):
    """A copy on the second view, under the second computer's name, from a
    session of its own; answers it and its runtime folder and console once
    it runs on the data."""
    second = computers.environment_on(computers.views[1], name)
    second["TOLVANE_TEST_COMPUTER_NAME"] = "computer-2"
    second.update(environment or {})
    console = os.path.join(computers.session.workdir, name + ".log")
    with open(console, "w") as out:
        process = subprocess.Popen([computers.program], env=second, stdout=out, stderr=subprocess.STDOUT)
    runtime = second["XDG_RUNTIME_DIR"]

    def runs():
        if process.poll() is not None:
            with open(console, errors="replace") as f:
                raise Failure("the second computer's copy ended with %d: %r" % (process.returncode, f.read()[-400:]))
        return copy_runs(runtime) and holder_of(computers.shared).get("computer") == "computer-2"
    wait_for("the second computer's copy to run on the data", runs, 120, 0.2)
    return process, console


def text_of(path):
    with open(path, errors="replace") as f:
        return f.read()


def answer_of(buyer):
    try:
        stdout, stderr = buyer.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        raise Failure("tolvanetool got no answer to the purchase in 120 s")
    print("tolvanetool: %d %r %r" % (buyer.returncode, stdout[-600:], stderr[-400:]), flush=True)
    return stdout.decode(errors="replace") + stderr.decode(errors="replace")


def end_started(buyer, second):
    """Ends the buyer (tolvanetool) and the second computer's copy, where
    they were started and still run."""
    if buyer and buyer.poll() is None:
        buyer.kill()
        buyer.wait(10)
    stop_process(second)


def check_nothing_charged(session, computers, balance_before, answer, said):
    """Nothing was charged, nothing logged, no record left; the purchase
    was answered as not made, saying `said`."""
    if balance(session) != balance_before:
        raise Failure("the vendor charged %d mils, which the copy may no longer charge" %
                      (balance(session) - balance_before))
    if "Success" in answer or said not in answer:
        raise Failure("the purchase was answered %r" % answer[-600:])
    if purchases_logged(computers.shared):
        raise Failure("a purchase was logged: %r" % purchases_logged(computers.shared))
    wait_for("the purchase's record to end", lambda: not os.path.exists(os.path.join(computers.shared, JOURNAL)),
             30, 0.2)


def case_samedata_share_without_locks_nothing_charged_after_the_data_is_lost(session):
    """A copy runs on the first view ("computer-1"), signed in; another
    program there holds the purchase journal's turn, and tolvanetool buys
    $4.00, which waits for that turn. The data's lock file is removed
    meanwhile and a copy started on the second view ("computer-2") takes the
    data (the first copy's look at the lock file is set far apart, so that
    it cannot take the file back first). The turn let go, the first copy
    tells the loss and charges nothing: the purchase is answered with the
    loss, the vendor's balance has not moved, nothing is logged and no
    record is left. Skipped where bindfs or /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    second = holder = buyer = None
    with two_computers(session, forwarding=False) as computers:
        if not computers:
            return SKIP
        try:
            computers.environment.update({"TOLVANE_TEST_COMPUTER_NAME": "computer-1",
                                          "TOLVANE_TEST_DATA_LOCK_LOOK_MS": "600000",
                                          "TOLVANE_TEST_WRITE_TURN_WAIT_MS": "600000"})
            first = computers.start_first()
            before = balance(session)
            holder = hold_turn(os.path.join(computers.views[0], JOURNAL + ".lock"))
            buyer = start_buyer(session, computers)
            wait_for("the purchase to wait for the journal's turn",
                     lambda: "Another program is writing the purchase journal" in computers.console_text(), 60, 0.2)

            os.remove(os.path.join(computers.views[0], LOCK_NAME))
            second, _ = start_second_computer(computers, "computer-2-session")
            if first.poll() is not None:
                raise Failure("the first copy ended with %d while it waited" % first.returncode)
            let_go(holder)
            holder = None
            answer = answer_of(buyer)
            lost = "took its lock file while this copy ran, so nothing more is charged here"
            wait_for("the first copy to tell the loss", lambda: lost in computers.console_text(), 60, 0.2)
            check_nothing_charged(session, computers, before, answer, "nothing more is charged here")
        finally:
            if holder:
                let_go(holder)
            end_started(buyer, second)


def process_state(pid):
    """The process's state letter (T: stopped)."""
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def case_samedata_share_without_locks_nothing_sent_long_after_its_record(session):
    """A copy runs on the first view ("computer-1"), signed in, and
    tolvanetool buys $4.00 there; the copy is stopped (SIGSTOP, a test hook,
    as a computer put to sleep) right after the purchase's record is
    written, before its request. Its lock file falls silent and a copy on
    the second view ("computer-2") takes the data over and signs in: its
    settlement leaves the record, whose request may still be under way, and
    says nothing of it. The first copy goes on longer than the margin after
    its record (shortened to 4 s): it sends nothing, ends the record, and
    answers that the purchase waited too long and nothing was charged. The
    vendor's balance has not moved, nothing is logged, no record is left,
    and no copy said "not charged" of a purchase the vendor charged.
    Skipped where bindfs or /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    second = buyer = first = None
    with two_computers(session, forwarding=False) as computers:
        if not computers:
            return SKIP
        try:
            computers.environment.update({"TOLVANE_TEST_COMPUTER_NAME": "computer-1",
                                          "TOLVANE_TEST_LOCK_HOLDER_SILENT_MS": str(SILENT_MS),
                                          "TOLVANE_TEST_CHARGE_SEND_MARGIN_MS": str(MARGIN_MS),
                                          "TOLVANE_TEST_STOP_AFTER_CHARGE_RECORD": "1"})
            first = computers.start_first()
            before = balance(session)
            buyer = start_buyer(session, computers)
            wait_for("the first copy to stop between the record and the request",
                     lambda: process_state(first.pid) == "T", 60, 0.1)
            recorded = time.clock_gettime(time.CLOCK_BOOTTIME)
            if not os.path.exists(os.path.join(computers.shared, JOURNAL)):
                raise Failure("the first copy stopped before its record was written")
            wait_for("the lock file to be silent for longer than allowed",
                     lambda: time.time() - os.stat(os.path.join(computers.shared, LOCK_NAME)).st_mtime >
                     SILENT_MS / 1000 + 1, 60, 0.2)
            second, console = start_second_computer(computers, "computer-2-session",
                                                    {"TOLVANE_TEST_LOCK_HOLDER_SILENT_MS": str(SILENT_MS)})
            session.sign_in()
            wait_for("the second computer's settlement to leave the record to its writer",
                     lambda: "whose request may still be under way" in text_of(console), 60, 0.2)
            if "not charged" in text_of(console):
                raise Failure("the second computer's copy judged the record under way: %r" % text_of(console)[-600:])
            wait_for("the margin to pass by the clock that counts a suspend",
                     lambda: time.clock_gettime(time.CLOCK_BOOTTIME) - recorded > MARGIN_MS / 1000 + 1, 60, 0.2)

            first.send_signal(signal.SIGCONT)
            answer = answer_of(buyer)
            check_nothing_charged(session, computers, before, answer, "waited too long after it was recorded")
        finally:
            if first and first.poll() is None:
                first.send_signal(signal.SIGCONT)
            end_started(buyer, second)
