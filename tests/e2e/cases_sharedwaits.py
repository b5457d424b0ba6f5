"""One support folder that two computers share, seen through two FUSE views
that pass file locks on (bindfs --multithreaded --enable-lock-forwarding),
one view for each computer: the data's lock file removed while the first
copy waits (for a charged reply the vendor holds, for the mailing log's
turn another program holds, or for a reply whose request is held on its
way before the vendor charges it) is locked again during that wait, so that
a copy started on the second view is refused, and the charge waited for is
logged once."""
import os
import plistlib
import subprocess

from cases_automation import tolvanetool
from cases_journal import check_log_agrees
from cases_samedata import refused_in_other_session
from cases_turnwaits import hold_turn, let_go
from shared_views import fuse_missing, two_computers
from session import SKIP, Failure, wait_for

PURCHASE = b"<Glimra><Purchase><Amount>4.00</Amount></Purchase></Glimra>"
PURCHASE_MILS = 4000


def held(session):
    return session.control("/standins/control/held")["held"]


def balance(session):
    return session.account()["balanceMils"]


class HeldReply:
    """The vendor charges the purchase and holds its reply."""

    def __init__(self, session, computers, balance_before):
        self.session = session
        self.balance_before = balance_before

    def arm(self):
        self.session.control("/standins/control/fault?service=postage&fault=hold&request=purchase", "POST")

    def wait_until_waiting(self):
        wait_for("the vendor to hold the purchase's reply", lambda: held(self.session) >= 1, 60, 0.1)

    def still_waiting(self):
        """Why the wait is over already (None while it lasts)."""
        return None if held(self.session) >= 1 else "the reply was no longer held"

    def end(self):
        self.session.control("/standins/control/release?service=postage", "POST")


class HeldRequest(HeldReply):
    """The purchase's request is held on its way, before the vendor acts on
    it (as over a slow link): nothing is charged until it is let go."""

    def arm(self):
        self.session.control("/standins/control/fault?service=postage&fault=hold-request&request=purchase", "POST")

    def wait_until_waiting(self):
        wait_for("the stand-ins to hold the purchase's request", lambda: held(self.session) >= 1, 60, 0.1)
        self.still_waiting_or_fail()

    def still_waiting(self):
        if held(self.session) < 1:
            return "the request was no longer held"
        if balance(self.session) != self.balance_before:
            return "the vendor charged the purchase while its request was held"
        return None

    def still_waiting_or_fail(self):
        why = self.still_waiting()
        if why:
            raise Failure(why)


class LogTurn:
    """Another program on the second computer holds the mailing log's
    writer's turn ("mailinglog.plist.lock"): the purchase is charged and
    waits for the turn to be logged."""

    def __init__(self, session, computers, balance_before):
        self.session = session
        self.computers = computers
        self.balance_before = balance_before
        self.holder = None

    def arm(self):
        self.holder = hold_turn(os.path.join(self.computers.views[1], "mailinglog.plist.lock"))

    def wait_until_waiting(self):
        wait_for("the first copy to wait for the other program's turn at the mailing log",
                 lambda: "Another program is writing the mailing log" in self.computers.console_text(), 60, 0.2)
        if balance(self.session) != self.balance_before + PURCHASE_MILS:
            raise Failure("the purchase waits for the log's turn but the vendor did not charge it: %d mils moved" %
                          (balance(self.session) - self.balance_before))

    def still_waiting(self):
        if self.holder.poll() is not None:
            return "the other program let go of the log's turn"
        if purchases_logged(self.computers.shared):
            return "the purchase was logged"
        return None

    def end(self):
        if self.holder:
            let_go(self.holder)
            self.holder = None


def purchases_logged(shared):
    """The $4.00 purchases in the shared log."""
    path = os.path.join(shared, "mailinglog.plist")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return [e for e in plistlib.load(f) if e.get("QVShipmentPriceKey") == "4.00"]


def start_buyer(session, computers):
    """tolvanetool on the first computer buying $4.00."""
    document = os.path.join(session.workdir, "purchase.xml")
    with open(document, "wb") as f:
        f.write(PURCHASE)
    with open(document, "rb") as given:
        return subprocess.Popen([tolvanetool(session)], env=computers.environment, stdin=given,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def lock_file_removed_during(session, wait_kind, refused_name, environment=None):
    """A copy runs on the first view, signed in; tolvanetool there buys
    $4.00 and the copy waits as `wait_kind` makes it. The data's lock file
    is removed on the first view meanwhile: the copy locks it again while it
    waits, and a copy started on the second view is refused as already
    running on this data. The wait ended, the purchase is answered Success,
    the shared log holds it once as the vendor charged it, nothing waits
    beside the log, no record is left, nobody said "not charged", and the
    first copy runs on. Skipped where bindfs or /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    buyer = None
    with two_computers(session) as computers:
        if not computers:
            return SKIP
        computers.environment.update(environment or {})
        wait = None
        try:
            first = computers.start_first()
            shared, views = computers.shared, computers.views
            wait = wait_kind(session, computers, balance(session))

            wait.arm()
            buyer = start_buyer(session, computers)
            wait.wait_until_waiting()

            lock = os.path.join(views[0], "zarururizevize2.lock")
            os.remove(lock)
            wait_for("the waiting copy to lock its data's lock file again",
                     lambda: os.path.exists(lock) and "is locked again" in computers.console_text(), 30, 0.2)
            why = wait.still_waiting()
            if why:
                raise Failure("%s when the lock file was locked again" % why)
            refused_in_other_session(session, first.pid, "computer-2-session", refused_name, support=views[1])

            wait.end()
            stdout, stderr = buyer.communicate(timeout=120)
            print("tolvanetool: %d %r %r" % (buyer.returncode, stdout[-400:], stderr[-400:]), flush=True)
            if first.poll() is not None:
                raise Failure("the first copy ended with %d" % first.returncode)
            bought = purchases_logged(shared)
            if b"Success" not in stdout or len(bought) != 1:
                raise Failure("the purchase was answered %r and logged %d times" % (stdout[-300:], len(bought)))
            said = [text for text in (computers.console_text(), stdout.decode(errors="replace"),
                                      stderr.decode(errors="replace")) if "not charged" in text]
            if said:
                raise Failure("the purchase under way was told as not charged: %r" % said[0][-400:])
            if os.path.exists(os.path.join(shared, "mailinglog-pending.plist")):
                raise Failure("a paid entry waits beside the log")
            if balance(session) != wait.balance_before + PURCHASE_MILS:
                raise Failure("the vendor charged %d mils, not one purchase of $4.00" %
                              (balance(session) - wait.balance_before))
            check_log_agrees(session, 0, [PURCHASE_MILS], support=shared)
        finally:
            if wait:
                wait.end()
            if buyer and buyer.poll() is None:
                buyer.kill()
                buyer.wait(10)


def case_samedata_lock_file_removed_while_a_charge_waits(session):
    """The vendor charges the purchase and holds its reply, so that the copy
    waits; the lock file removed then is locked again during that wait (as
    lock_file_removed_during says)."""
    return lock_file_removed_during(session, HeldReply, "sharedwaits-refused")


def case_samedata_lock_file_removed_while_the_log_turn_waits(session):
    """Another program on the second computer holds the mailing log's turn
    (python's fcntl.flock on "mailinglog.plist.lock" through its view) with
    no bound the walk could reach: the purchase is charged and waits to be
    logged; the lock file removed then is locked again during that wait, and
    the turn let go, the purchase is logged once (as
    lock_file_removed_during says)."""
    return lock_file_removed_during(session, LogTurn, "sharedwaits-turn-refused",
                                    {"TOLVANE_TEST_WRITE_TURN_WAIT_MS": "600000"})


def case_samedata_lock_file_removed_while_a_request_is_on_its_way(session):
    """The stand-ins hold the purchase's request on its way, before the
    vendor charges it (fault=hold-request), so that the copy waits for a
    reply with nothing charged yet; the lock file removed then is locked
    again during that wait, and the request let go, the purchase is charged
    and logged once (as lock_file_removed_during says)."""
    return lock_file_removed_during(session, HeldRequest, "sharedwaits-request-refused")
