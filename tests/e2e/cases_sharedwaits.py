"""One support folder that two computers share, seen through two FUSE views
that pass file locks on (bindfs --multithreaded --enable-lock-forwarding),
one view for each computer: the data's lock file removed while the first
copy waits (for a charged reply the vendor holds) is locked again during
that wait, so that a copy started on the second view is refused, and the
charge waited for is logged once."""
import os
import plistlib
import shutil
import subprocess

from cases_automation import tolvanetool
from cases_samedata import files_of, mount_view, other_session, refused_in_other_session
from session import SKIP, Failure, wait_for

PURCHASE = b"<Glimra><Purchase><Amount>4.00</Amount></Purchase></Glimra>"


def console_of(session, name):
    with open(os.path.join(session.workdir, name), errors="replace") as f:
        return f.read()


def case_samedata_lock_file_removed_while_a_charge_waits(session):
    """A copy runs on the first view, signed in; tolvanetool there buys
    $4.00 and the vendor charges it and holds the reply, so that the copy
    waits. The data's lock file is removed on the first view meanwhile: the
    copy locks it again while it waits (it no longer waits for the wait to
    end), and a copy started on the second view is refused as already
    running on this data. Released, the purchase is answered Success, the
    shared log holds it once and no record is left; the first copy runs on.
    Skipped where bindfs or /dev/fuse is missing."""
    for tool in ("bindfs", "fusermount"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    if not os.path.exists("/dev/fuse"):
        print("skipped: no /dev/fuse")
        return SKIP
    session.sign_in()
    standins_copy = wait_for("the program's process", session.program_pid, 10)
    shared = os.path.join(session.workdir, "shared-support")
    os.makedirs(shared)
    views = [os.path.join(session.workdir, "computer-%d" % n, "support") for n in (1, 2)]
    mounted = []
    first = None
    buyer = None
    try:
        for view in views:
            if not mount_view(shared, view):
                print("skipped: bindfs cannot mount here")
                return SKIP
            mounted.append(view)
        environment, _ = other_session(session, standins_copy, "computer-1-session")
        environment["TOLVANE_SUPPORT_DIR"] = views[0]
        with open(os.path.join(session.workdir, "computer-1.log"), "w") as console:
            first = subprocess.Popen([os.readlink("/proc/%d/exe" % standins_copy)], env=environment,
                                     stdout=console, stderr=subprocess.STDOUT)
        session.sign_in()
        wait_for("the first copy's zone chart in its data",
                 lambda: b"\nchart " in files_of(shared).get("zoneChartCache", b""), 120)

        # The purchase is charged and its reply held: the copy waits.
        session.control("/standins/control/fault?service=postage&fault=hold&request=purchase", "POST")
        document = os.path.join(session.workdir, "purchase.xml")
        with open(document, "wb") as f:
            f.write(PURCHASE)
        with open(document, "rb") as given:
            buyer = subprocess.Popen([tolvanetool(session)], env=environment, stdin=given, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        wait_for("the vendor to hold the purchase's reply",
                 lambda: session.control("/standins/control/held")["held"] >= 1, 60, 0.1)

        lock = os.path.join(views[0], "zarururizevize2.lock")
        os.remove(lock)
        wait_for("the waiting copy to lock its data's lock file again",
                 lambda: os.path.exists(lock) and "is locked again" in console_of(session, "computer-1.log"), 30,
                 0.2)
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
        if first and first.poll() is None:
            first.terminate()
            try:
                first.wait(60)
            except subprocess.TimeoutExpired:
                first.kill()
                first.wait(10)
        for view in mounted:
            if subprocess.run(["fusermount", "-u", view], check=False).returncode != 0:
                subprocess.run(["fusermount", "-u", "-z", view], check=False)
