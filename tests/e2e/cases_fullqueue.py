"""A print queue that is only full: the demo's printer made small for the
walk (the stand-ins' --max-jobs), its queue paused so that the jobs it takes
stay in it. A document of letters waits for room instead of stopping at a
piece that is paid and logged, with the progress panel saying so; a stop
during that wait ends it."""
import os
import re
import subprocess
import xml.etree.ElementTree as ElementTree

from cases_automation import PACKAGE, reply_packages
from cases_queue import start_tool
from cases_spinner import progress_panel, window_pixels
from cases_waits import check_ended_well, console, keep_exit_statuses, wait_for_end
from session import Failure, wait_for

# The demo's printer holds at most this many jobs that have not ended.
LIMIT = 2
FULL = "The print queue Tolvane_PDF is full"


def queue_command(session, tool):
    """cupsdisable, cupsenable: the demo queue paused (it takes jobs and
    keeps them) or let go on."""
    server = re.search(r"CUPS_SERVER=([^)\s]+)", open(session.banner_path).read())
    if not server:
        raise Failure("the stand-ins run no printer")
    done = subprocess.run(["/usr/sbin/" + tool, "-h", server.group(1), "Tolvane_PDF"], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure("%s failed: %s" % (tool, done.stdout + done.stderr))


def letters(prefix, count):
    return '<Glimra Prompt="NO">' + "".join(
        PACKAGE.format(id="%s-%d" % (prefix, n), reference="R-%s-%d" % (prefix, n)) for n in range(1, count + 1)
    ) + "</Glimra>"


def finish(tool):
    try:
        reply, errors = tool.communicate(timeout=120)
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait(10)
    return tool.returncode, reply.decode("utf-8", "replace"), errors.decode("utf-8", "replace")


def case_full_print_queue_waited_for(session):
    """The demo's printer holds at most two unfinished jobs, its queue
    paused. A live document of four letters: two print into the queue, the
    third is paid and logged and then waits, the progress panel saying that
    the queue is full; once the queue goes on, the document prints to its
    end (four PDFs, four Success, the log and the vendor agree). Paused
    again, a document of four letters whose third waits: Ctrl+Q in the
    progress panel ends the wait, the program ends with status 0, the reply
    answers the third as paid and logged but not printed because of the stop
    and the fourth as not carried out; the vendor sold and the log holds the
    seven letters."""
    # Started twice in a row, so that the vendor still answers after the
    # stop.
    statuses = keep_exit_statuses(session, runs=2)
    main = session.sign_in()
    queue_command(session, "cupsdisable")

    tool = start_tool(session, letters("long", 4))
    wait_for("the program to wait for the full queue", lambda: FULL in console(session), 120)
    panel = wait_for("the progress panel", lambda: progress_panel(session, main), 20)
    wait_for("a picture of the progress panel", lambda: window_pixels(session, panel, "full-queue-panel"), 20)
    if len(session.mailing_log()) != LIMIT + 1 or len(session.account()["pieces"]) != LIMIT + 1:
        raise Failure("while the third letter waits the log holds %d and the vendor %d pieces" %
                      (len(session.mailing_log()), len(session.account()["pieces"])))
    queue_command(session, "cupsenable")
    status, reply, errors = finish(tool)
    packages = reply_packages(reply)
    if status != 0 or [p.findtext("Status") for p in packages] != ["Success"] * 4:
        raise Failure("the long document was answered %d %r %r" % (status, reply[:1500], errors))
    wait_for("four PDFs", lambda: len(session.pdfs()) == 4, 60)
    if len(session.mailing_log()) != 4 or len(session.account()["pieces"]) != 4:
        raise Failure("the log holds %d letters, the vendor %d" %
                      (len(session.mailing_log()), len(session.account()["pieces"])))

    # Ctrl+Q while the queue is full: the stop is honoured.
    queue_command(session, "cupsdisable")
    waits = console(session).count(FULL)
    tool = start_tool(session, letters("stopped", 4))
    wait_for("the program to wait for the full queue again", lambda: console(session).count(FULL) > waits, 120)
    panel = wait_for("the progress panel", lambda: progress_panel(session, main), 20)
    session.keys(panel, "ctrl+q")
    check_ended_well(wait_for_end(statuses, 60), "Ctrl+Q while the queue was full")
    status, reply, errors = finish(tool)
    with open(os.path.join(session.workdir, "stopped-reply.xml"), "w") as kept:
        kept.write(reply)
    queue_command(session, "cupsenable")
    packages = reply_packages(reply)
    said = [p.findtext("Status") for p in packages]
    if status != 0 or said[:2] != ["Success", "Success"] or len(said) != 3 or said[2] == "Success":
        raise Failure("the stopped document was answered %d %r %r" % (status, reply[:2000], errors))
    reason = packages[2].findtext("FailureReason") or ""
    if "asked to stop" not in reason or "mailing log" not in reason:
        raise Failure("the waiting letter's reason is %r" % reason)
    root = ElementTree.fromstring(reply.encode("utf-8"))
    if root.findtext("Status") != "Stopped" or '"stopped-4"' not in (root.findtext("FailureReason") or ""):
        raise Failure("the reply does not name the letter not carried out: %r" % reply[-1000:])
    if len(session.mailing_log()) != 7 or len(session.account()["pieces"]) != 7:
        raise Failure("after the stop the log holds %d letters, the vendor %d" %
                      (len(session.mailing_log()), len(session.account()["pieces"])))


case_full_print_queue_waited_for.standins_options = ["--max-jobs", str(LIMIT)]
