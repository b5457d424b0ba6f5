"""One support folder that two computers share, seen through two FUSE views
that pass file locks on (bindfs --multithreaded --enable-lock-forwarding),
one view for each computer: the data's lock file removed while the first
copy waits (for a charged reply the vendor holds) is locked again during
that wait, so that a copy started on the second view is refused, and the
charge waited for is logged once."""
import os
import plistlib
import subprocess

from cases_automation import tolvanetool
from cases_samedata import refused_in_other_session
from shared_views import fuse_missing, two_computers
from session import SKIP, Failure, wait_for

PURCHASE = b"<Glimra><Purchase><Amount>4.00</Amount></Purchase></Glimra>"


def case_samedata_lock_file_removed_while_a_charge_waits(session):
    """A copy runs on the first view, signed in; tolvanetool there buys
    $4.00 and the vendor charges it and holds the reply, so that the copy
    waits. The data's lock file is removed on the first view meanwhile: the
    copy locks it again while it waits (it no longer waits for the wait to
    end), and a copy started on the second view is refused as already
    running on this data. Released, the purchase is answered Success, the
    shared log holds it once and no record is left; the first copy runs on.
    Skipped where bindfs or /dev/fuse is missing."""
    missing = fuse_missing()
    if missing:
        print("skipped: %s" % missing)
        return SKIP
    buyer = None
    with two_computers(session) as computers:
        if not computers:
            return SKIP
        try:
            first = computers.start_first()
            shared, views = computers.shared, computers.views

            # The purchase is charged and its reply held: the copy waits.
            session.control("/standins/control/fault?service=postage&fault=hold&request=purchase", "POST")
            document = os.path.join(session.workdir, "purchase.xml")
            with open(document, "wb") as f:
                f.write(PURCHASE)
            with open(document, "rb") as given:
                buyer = subprocess.Popen([tolvanetool(session)], env=computers.environment, stdin=given,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            wait_for("the vendor to hold the purchase's reply",
                     lambda: session.control("/standins/control/held")["held"] >= 1, 60, 0.1)

            lock = os.path.join(views[0], "zarururizevize2.lock")
            os.remove(lock)
            wait_for("the waiting copy to lock its data's lock file again",
                     lambda: os.path.exists(lock) and "is locked again" in computers.console_text(), 30, 0.2)
            if session.control("/standins/control/held")["held"] < 1:
                raise Failure("the reply was no longer held when the lock file was locked again")
            refused_in_other_session(session, first.pid, "computer-2-session", "sharedwaits-refused",
                                     support=views[1])

            session.control("/standins/control/release?service=postage", "POST")
            stdout, stderr = buyer.communicate(timeout=120)
            print("tolvanetool: %d %r %r" % (buyer.returncode, stdout[-400:], stderr[-400:]), flush=True)
            if first.poll() is not None:
                raise Failure("the first copy ended with %d" % first.returncode)
            with open(os.path.join(shared, "mailinglog.plist"), "rb") as f:
                log = plistlib.load(f)
            bought = [e for e in log if e.get("QVShipmentPriceKey") == "4.00"]
            if b"Success" not in stdout or len(bought) != 1:
                raise Failure("the held purchase was answered %r and logged %d times" % (stdout[-300:], len(bought)))
            if os.path.exists(os.path.join(shared, "mailinglog-journal.plist")):
                raise Failure("a purchase record is left")
        finally:
            if buyer and buyer.poll() is None:
                session.control("/standins/control/release?service=postage", "POST")
                buyer.kill()
                buyer.wait(10)
