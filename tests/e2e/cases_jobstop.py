"""A stop during a job of several pieces, and what a stop leaves running: a
SIGTERM while the vendor holds the reply of the first of three letters of a
Glimra document ends the document before the second letter is bought, and
its reply names the two that were not; refused documents share one alert
window; a quit while a GET callback waits for its server ends the program
at once, the callback's thread joined."""
import os
import signal
import time
import xml.etree.ElementTree as ElementTree

from cases_automation import PACKAGE, hand_over, reply_packages
from cases_journal import check_log_agrees
from cases_queue import start_tool, test_document
from cases_waits import HeldConnections, check_ended_well, console, keep_exit_statuses, the_program, wait_for_end
from session import Failure, wait_for

# How long a quit may take when nothing of the vendor's is on its way, in
# seconds (a GET callback's own time-out is 20).
PROMPT_END = 10


def held_replies(session):
    return session.control("/standins/control/held")["held"]


def alerts_over(session, main):
    """Every visible window other than the main one of the size of an alert."""
    found = []
    for window in session.xdotool("search", "--onlyvisible", "--name", "").split():
        geometry = session.geometry(window)
        if window != main and 0 < geometry.get("WIDTH", 0) < 800 and geometry.get("HEIGHT", 0) > 100:
            found.append(window)
    return found


def case_jobstop_sigterm_after_first_held_letter(session):
    """Sign in; the vendor holds its reply to the next indicium. tolvanetool
    hands over a live document of three letters; once the first letter's
    reply is held (it is charged), SIGTERM, and once the program has taken
    the stop, the reply is released. The program ends with status 0; the
    reply answers the first letter (Success) and ends with Status "Stopped",
    naming letters 2 and 3 as not carried out; the vendor sold one piece and
    the mailing log holds exactly that one."""
    statuses = keep_exit_statuses(session)
    session.sign_in()
    session.control("/standins/control/fault?service=postage&fault=hold&request=indicium", "POST")
    document = ('<Glimra Prompt="NO">' +
                "".join(PACKAGE.format(id="letter-%d" % n, reference="R-%d" % n) for n in (1, 2, 3)) +
                '</Glimra>')
    tool = start_tool(session, document)
    try:
        wait_for("the first letter's reply to be held", lambda: held_replies(session) == 1, 90, 0.1)
        os.kill(the_program(session), signal.SIGTERM)
        wait_for("the program to take the stop", lambda: "was asked to stop" in console(session), 30, 0.1)
        session.control("/standins/control/release?service=postage", "POST")
        reply, errors = tool.communicate(timeout=120)
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait(10)
    reply = reply.decode("utf-8", "replace")
    with open(os.path.join(session.workdir, "tolvanetool-reply.xml"), "w") as kept:
        kept.write(reply)
    status = wait_for_end(statuses, 90)
    check_ended_well(status, "the stop during the document")
    if tool.returncode != 0:
        raise Failure("tolvanetool ended with %d: %r %r" % (tool.returncode, reply, errors))
    packages = reply_packages(reply)
    if len(packages) != 1 or packages[0].get("ID") != "letter-1" or packages[0].findtext("Status") != "Success":
        raise Failure("the reply does not answer the first letter alone: %r" % reply)
    root = ElementTree.fromstring(reply.encode("utf-8"))
    reason = root.findtext("FailureReason") or ""
    if root.findtext("Status") != "Stopped" or not all(
            part in reason for part in ('Packages 2 to 3', '"letter-2"', '"letter-3"', "were not carried out")):
        raise Failure("the reply does not name the letters not done: %r" % reply)
    # The vendor and the log agree: one piece sold, one logged.
    check_log_agrees(session, 1)
    if len(session.account()["pieces"]) != 1:
        raise Failure("the vendor holds %d pieces" % len(session.account()["pieces"]))


def case_jobstop_refused_documents_share_one_alert(session):
    """Sign in; tolvanetool hands over three documents that are not
    well-formed, each answered with its failure; a Test document after them
    is answered too. One alert window is open, not three."""
    main = session.sign_in()
    for n in range(3):
        status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Package', seconds=60)
        if status != 0 or "<Status>Failure</Status>" not in reply:
            raise Failure("broken document %d was answered %d %r %r" % (n + 1, status, reply[:300], errors[:300]))
        wait_for("the parse alert", lambda: alerts_over(session, main), 20)
    # A document answered after them: every alert the refusals asked for
    # has been shown by then.
    status, reply, errors = hand_over(session, test_document(1, "after-refusals"), seconds=60)
    packages = reply_packages(reply)
    if status != 0 or len(packages) != 1 or packages[0].findtext("Status") != "Success":
        raise Failure("the Test document after the refusals was answered %d %r %r" % (status, reply[:400], errors))
    session.screenshot("refusals-one-alert")
    alerts = alerts_over(session, main)
    if len(alerts) != 1:
        raise Failure("%d alert windows are open after three refusals" % len(alerts))
    session.keys(alerts[0], "Return")
    wait_for("the alert to close", lambda: not alerts_over(session, main), 20)


def case_jobstop_quit_with_held_get_callback(session):
    """Sign in; a Test document whose GET callback goes to a server that
    holds every connection unanswered. Once the callback has reached it,
    Ctrl+Q: the program ends with status 0 within a few seconds (the
    callback is cancelled and its thread joined), not after the callback's
    20-second time-out."""
    statuses = keep_exit_statuses(session)
    main = session.sign_in()
    held = HeldConnections()
    try:
        document = ('<Glimra Test="YES" QVTestPrint="NO" Prompt="NO" CallbackURL="%s/called" '
                    'CallbackMethod="GET">' % held.url + PACKAGE.format(id="cb", reference="R-CB") + '</Glimra>')
        status, reply, errors = hand_over(session, document, seconds=60)
        packages = reply_packages(reply)
        if status != 0 or len(packages) != 1 or packages[0].findtext("Status") != "Success":
            raise Failure("the Test document was answered %d %r %r" % (status, reply[:400], errors))
        wait_for("the callback to reach its server", lambda: held.held, 30, 0.1)
        quitting = time.monotonic()
        session.keys(main, "ctrl+q")
        status = wait_for_end(statuses, 60)
        took = time.monotonic() - quitting
    finally:
        held.close()
    print("ended with %d, %.1f s after the quit" % (status, took), flush=True)
    check_ended_well(status, "the quit with a held callback")
    if took > PROMPT_END:
        raise Failure("the program took %.1f s to end after the quit, with a callback held" % took)
    if "had not ended" in console(session):
        raise Failure("a callback's thread was still running at the end: %r" % console(session)[-800:])
