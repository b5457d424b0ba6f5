"""One copy per data: a copy started on the same support folder from another
session (another runtime folder, as from ssh, su or a second computer that
shares the home folder) is refused, and the mailing log keeps every entry,
also one that another writer added to its file while the program ran."""
import datetime
import os
import plistlib
import subprocess

from cases_automation import tolvanetool
from cases_journal import answer_alerts, check_log_agrees
from cases_letters import print_a_letter
from cases_queue import run_second_copy, socket_path
from session import Failure, wait_for

FOREIGN = "written by another writer"


def console_text(session):
    """What the stand-ins and the program they started wrote so far."""
    with open(session.banner_path, errors="replace") as f:
        return f.read()


def add_entry_as_another_writer(session):
    """Adds an entry to the mailing log's file as another program saves it:
    the whole list written to a new file renamed over the old one."""
    path = os.path.join(session.run_dir, "support", "mailinglog.plist")
    with open(path, "rb") as f:
        entries = plistlib.load(f)
    entries.append({"QVShipmentInvoiceNumberKey": FOREIGN,
                    "QVShipmentPrintDateKey": datetime.datetime.now().replace(microsecond=0)})
    with open(path + ".other", "wb") as f:
        plistlib.dump(entries, f, fmt=plistlib.FMT_BINARY)
    os.replace(path + ".other", path)
    return len(entries)


def case_second_copy_on_the_same_data(session):
    """Sign in and print a letter. A second copy started on the same
    settings and support folder from another session (its own runtime
    folder, so it cannot find the first's socket) says that the program is
    already running on this data and ends: it makes no socket, and the first
    copy runs on with its socket; tolvanetool of that session says the same
    at once and starts nothing. Another writer then adds an entry to the
    mailing log's file, and the first copy prints a second letter: the log
    holds the other writer's entry and both letters, each piece the vendor
    sold logged once, and no purchase record is left."""
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("the first letter's log entry", lambda: len(session.mailing_log()) == 1, 60)
    first = wait_for("the program's process", session.program_pid, 10)
    inode = os.stat(socket_path(session)).st_ino

    # The second copy as the stand-ins started the first (the same settings
    # and support folder), from a session of its own.
    with open("/proc/%d/environ" % first, "rb") as f:
        environment = dict(entry.decode(errors="replace").split("=", 1) for entry in f.read().split(b"\0")
                           if b"=" in entry)
    runtime = os.path.join(session.workdir, "other-session")
    os.makedirs(runtime, mode=0o700)
    environment["XDG_RUNTIME_DIR"] = runtime
    errors = run_second_copy(session, os.readlink("/proc/%d/exe" % first), environment,
                             lambda second, alert: session.screenshot_window(alert, "samedata-already-running"))
    if "already running on this data" not in errors:
        raise Failure("the second copy said %r" % errors[-300:])
    if os.listdir(runtime):
        raise Failure("the second copy made %r in its runtime folder" % os.listdir(runtime))
    if session.program_pid() != first or os.stat(socket_path(session)).st_ino != inode:
        raise Failure("the second copy touched the first")
    # tolvanetool in that session cannot reach the copy that runs: it says
    # so at once, starts no copy and buys nothing.
    tool = subprocess.run([tolvanetool(session)], input=b"<Glimra><Purchase><Amount>1.00</Amount></Purchase></Glimra>",
                          capture_output=True, env=environment, timeout=60)
    if tool.returncode != 255 or b"already running on this data" not in tool.stderr:
        raise Failure("tolvanetool of the other session ended with %d: %r" % (tool.returncode, tool.stderr[-300:]))
    if os.listdir(runtime) or session.program_pid() != first:
        raise Failure("tolvanetool of the other session started a copy")

    entries = add_entry_as_another_writer(session)
    session.keys(main, "ctrl+p")
    wait_for("the second letter's log entry", lambda: len(session.mailing_log()) == entries + 1, 60)
    answer_alerts(session, 2)
    log = session.mailing_log()
    if [e.get("QVShipmentInvoiceNumberKey") for e in log].count(FOREIGN) != 1:
        raise Failure("the other writer's entry is not in the log once: %r" % log)
    if not log[-1].get("QVUSPSShipmentRHOPieceCountKey"):
        raise Failure("the log's newest entry is not the second letter: %r" % log[-1])
    check_log_agrees(session, 2)
