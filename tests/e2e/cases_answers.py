"""One answer per request: a script on one session-bus connection that
writes its next document to the same path and calls again has each bought
as it was written, a retry after its call ended gets that call's answer
instead of a second purchase, and a call still waiting when the program is
stopped is told so by the program; a document handed over by `tolvanetool
-f` and stopped by SIGTERM, its reply far larger than the socket takes at
once, reaches the tool, which prints what was carried out and that it
stopped; two `tolvanetool -f` of one file written over in between are
each bought as the file was when its request came, and a purchase the
vendor refused is carried out when the same bus call comes again; a
`tolvanetool` that starts the program itself prints the reply alone and
ends the pipe that reads it while the program runs on. After each, the
vendor's record and the mailing log agree and nothing is charged twice."""
import os
import signal
import subprocess
import time
import xml.etree.ElementTree as ElementTree

from cases_automation import PACKAGE, reply_packages, tolvanetool
from cases_callbacks import purchase_reply
from cases_callers import NOT_CARRIED_OUT_ERROR, BusConnection, answer_text, hold_the_queue, release_the_queue
from cases_held import hold, release, wait_held, wait_request_taken
from cases_journal import check_log_agrees, stop_standins
from cases_queue import programs
from cases_waits import PURCHASE_MILS, check_ended_well, console, keep_exit_statuses, the_program, wait_for_end
from session import Failure, wait_for

ASKED_TO_STOP = "Tolvane was asked to stop"
# What the console says once a document stopped by a quit has made its reply.
STOPPED_DOCUMENT = "Tolvane was asked to quit: this document stopped after"


def purchase_document(amount):
    return '<Glimra Prompt="NO"><Purchase><Amount>%s</Amount></Purchase></Glimra>' % amount


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def taken(bus):
    """Returns once the program has read the connection's calls so far: it
    reads them in order, so the balance's answer comes after theirs came."""
    balance = bus.reply(bus.call_program("CurrentBalance"), 30)
    if balance is None or balance[0] != "reply":
        raise Failure("the balance was answered %s" % answer_text(balance))


def bought(answer, amount):
    """The purchase's reply element, which must be a Success of the amount."""
    if answer is None or answer[0] != "reply":
        raise Failure("the Purchase of %s was answered %s" % (amount, answer_text(answer)))
    purchase = purchase_reply(answer[2][0])
    if purchase.findtext("Status") != "Success" or purchase.findtext("Amount") != amount:
        raise Failure("the Purchase of %s was answered %s" % (amount, answer_text(answer)))
    return purchase


def check_vendor_sold(session, balance_before, mils):
    """The vendor's balance grew by the purchases, each once."""
    gained = session.account()["balanceMils"] - balance_before
    if gained != sum(mils):
        raise Failure("the vendor's balance grew by %d mils, not by the %d bought" % (gained, sum(mils)))


def case_answers_bus_one_answer_per_call(session):
    """Sign in; while a purchase handed over by tolvanetool waits for the
    vendor's held reply, a script on one bus connection writes a Purchase of
    5.00 to a file and calls ProcessXMLFile, then writes a Purchase of 6.00
    to the same file and calls again. After the release the first is
    answered 5.00 and the second 6.00. The same call for the 6.00 file
    again, after it ended, gets the same reply and buys nothing. Then, while
    another held purchase waits, a call for 7.00 waits behind it and the
    program gets SIGTERM: the call is answered NotCarriedOut by the program
    with the reason, the held purchase ends and is logged, and the program
    ends with status 0. The vendor sold 4.00, 5.00, 6.00 and 4.00, each
    logged once."""
    statuses = keep_exit_statuses(session)
    session.sign_in()
    balance_before = session.account()["balanceMils"]
    path = os.path.join(session.workdir, "purchase.xml")
    bus = BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        tool = hold_the_queue(session)
        write(path, purchase_document("5.00"))
        first = bus.call_program("ProcessXMLFile", path)
        taken(bus)
        write(path, purchase_document("6.00"))
        second = bus.call_program("ProcessXMLFile", path)
        taken(bus)
        release_the_queue(session, tool)
        bought(bus.reply(first, 120), "5.00")
        answered = bus.reply(second, 120)
        bought(answered, "6.00")

        # Asked again once it ended: the same reply, nothing bought again.
        again = bus.reply(bus.call_program("ProcessXMLFile", path), 60)
        print("the call asked again: %s" % answer_text(again), flush=True)
        if again is None or again[0] != "reply" or again[2][0] != answered[2][0]:
            raise Failure("the call asked again was answered %s, not as before: %s" %
                          (answer_text(again), answer_text(answered)))
        if "is not carried out twice" not in console(session):
            raise Failure("the console does not say that the call asked again was answered as before")
        check_log_agrees(session, 0, [PURCHASE_MILS, 5000, 6000])
        check_vendor_sold(session, balance_before, [PURCHASE_MILS, 5000, 6000])

        # A stop while a call waits for its turn.
        tool = hold_the_queue(session)
        write(path, purchase_document("7.00"))
        waiting = bus.call_program("ProcessXMLFile", path)
        taken(bus)
        os.kill(the_program(session), signal.SIGTERM)
        wait_for("the program to take the stop", lambda: ASKED_TO_STOP in console(session), 30, 0.1)
        told = bus.reply(waiting, 30)
        print("the call waiting at the stop: %s" % answer_text(told), flush=True)
        if told is None or told[0] != "error" or told[1] != NOT_CARRIED_OUT_ERROR or \
                "asked to stop" not in told[2][0]:
            raise Failure("the call waiting at the stop was answered %s" % answer_text(told))
        release_the_queue(session, tool)
    finally:
        bus.close()
    check_ended_well(wait_for_end(statuses, 90), "the stop with a bus call waiting")
    check_log_agrees(session, 0, [PURCHASE_MILS, 5000, 6000, PURCHASE_MILS])
    check_vendor_sold(session, balance_before, [PURCHASE_MILS, 5000, 6000, PURCHASE_MILS])


case_answers_bus_one_answer_per_call.session_bus = True

# International packages without their customs certification are refused
# at once, before anything is bought; with their long texts each one's reply
# takes some 2 KB, so that the reply outgrows what the socket takes at once.
REFUSED_PACKAGES = 200
REFUSED = ('<Package ID="intl-{n}" MailClass="INTLFIRST" ReferenceID="{reference}" '
           'Description="{description}"/>')


def case_answers_stopped_document_reaches_the_tool(session):
    """Sign in; the vendor holds its next indicium's reply. tolvanetool -f
    hands over a file of 200 international packages that are refused at
    once (their replies some 400 KB in all) and three letters; once the
    first letter's reply is held (it is charged), SIGTERM, and once the
    program has taken the stop, the tool is stopped (SIGSTOP) and the reply
    released; once the document's reply is made, the tool goes on reading
    (SIGCONT) two seconds later, or once the program ended. The program
    ends with status
    0; the tool ends with status 0 and prints the whole reply: the 200
    refusals, the first letter's Success and Status "Stopped" naming the two
    letters not carried out, and says on its error stream that the document
    stopped. The vendor sold one piece and the log holds it once."""
    statuses = keep_exit_statuses(session)
    session.sign_in()
    hold(session, "postage", "indicium")
    packages = [REFUSED.format(n=n, reference=("R%03d-" % n) * 200, description=("D%03d " % n) * 200)
                for n in range(REFUSED_PACKAGES)]
    packages += [PACKAGE.format(id="letter-%d" % n, reference="R-%d" % n) for n in (1, 2, 3)]
    path = os.path.join(session.workdir, "long-job.xml")
    write(path, '<Glimra Prompt="NO">' + "".join(packages) + '</Glimra>')
    tool = subprocess.Popen([tolvanetool(session), "-f", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=session.env)
    try:
        wait_held(session, "the first letter's reply", seconds=120)
        program = the_program(session)
        os.kill(program, signal.SIGTERM)
        wait_for("the program to take the stop", lambda: ASKED_TO_STOP in console(session), 30, 0.1)
        # The tool reads nothing for a while, as a caller on a busy machine:
        # the reply is made and the program's loop ends before the socket
        # has taken it all.
        os.kill(tool.pid, signal.SIGSTOP)
        try:
            release(session, "postage")
            wait_for("the document to stop", lambda: STOPPED_DOCUMENT in console(session), 60, 0.1)
            # Nothing more comes from the program for the caller while it
            # does not read: it either waits for the caller (at most ten
            # seconds) or, ending, would take the reply's rest with it.
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline and os.path.exists("/proc/%d" % program):
                time.sleep(0.1)
        finally:
            os.kill(tool.pid, signal.SIGCONT)
        reply, errors = tool.communicate(timeout=120)
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait(10)
    with open(os.path.join(session.workdir, "tolvanetool-reply.xml"), "wb") as kept:
        kept.write(reply)
    reply = reply.decode("utf-8", "replace")
    errors = errors.decode("utf-8", "replace")
    print("tolvanetool ended with %d after a reply of %d bytes: %s" % (tool.returncode, len(reply),
                                                                       errors.strip()[-300:]), flush=True)
    check_ended_well(wait_for_end(statuses, 90), "the stop during the long document")
    if tool.returncode != 0:
        raise Failure("tolvanetool ended with %d: %r" % (tool.returncode, errors[-400:]))
    if len(reply.encode("utf-8")) < 300000:
        raise Failure("the reply holds %d bytes, fewer than the packages carried out take" % len(reply))
    done = reply_packages(reply)
    refused = [p for p in done if p.get("ID", "").startswith("intl-") and p.findtext("Status") == "Failure"]
    letters = [p for p in done if p.get("ID", "").startswith("letter-")]
    if len(refused) != REFUSED_PACKAGES or len(done) != REFUSED_PACKAGES + 1 or \
            [(p.get("ID"), p.findtext("Status")) for p in letters] != [("letter-1", "Success")]:
        raise Failure("the reply answers %d packages, %d refused and the letters %r" %
                      (len(done), len(refused), [(p.get("ID"), p.findtext("Status")) for p in letters]))
    root = ElementTree.fromstring(reply.encode("utf-8"))
    reason = root.findtext("FailureReason") or ""
    if root.findtext("Status") != "Stopped" or not all(
            part in reason for part in ('"letter-2"', '"letter-3"', "were not carried out")):
        raise Failure("the reply does not name the letters not done: %r" % reason)
    if "stopped before its end" not in errors:
        raise Failure("tolvanetool does not say that the document stopped: %r" % errors[-400:])
    check_log_agrees(session, 1)
    if len(session.account()["pieces"]) != 1:
        raise Failure("the vendor holds %d pieces" % len(session.account()["pieces"]))


def file_tool(session, path):
    """`tolvanetool -f PATH` running in the background."""
    return subprocess.Popen([tolvanetool(session), "-f", path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=session.env)


def case_answers_rewritten_document_and_refused_purchase(session):
    """Sign in; while a purchase handed over by tolvanetool waits for the
    vendor's held reply, `tolvanetool -f` hands over a file holding a
    Purchase of 5.00, and once the program has taken it, the file is
    written over with a Purchase of 7.00 and handed over again, then
    written over with 9.00. After the release both tools end with status 0
    and the vendor sold 4.00, 5.00 and 7.00, each logged once. Then the
    vendor refuses the next purchase: a bus call for a Purchase of 6.00 is
    answered its Failure ("Nothing was bought."), and the same call again
    on the same connection is carried out: 6.00 is bought and logged."""
    session.sign_in()
    balance_before = session.account()["balanceMils"]
    path = os.path.join(session.workdir, "purchase.xml")
    tools = []
    try:
        held = hold_the_queue(session)
        for amount in ("5.00", "7.00"):
            write(path, purchase_document(amount))
            tools.append(file_tool(session, path))
            wait_request_taken(tools[-1], "")
        write(path, purchase_document("9.00"))
        release_the_queue(session, held)
        for tool in tools:
            output, errors = tool.communicate(timeout=120)
            if tool.returncode != 0 or output:
                raise Failure("tolvanetool -f ended with %d: %r %r" % (tool.returncode, output[-300:], errors[-300:]))
    finally:
        for tool in tools:
            if tool.poll() is None:
                tool.kill()
                tool.wait(10)
    check_log_agrees(session, 0, [PURCHASE_MILS, 5000, 7000])
    check_vendor_sold(session, balance_before, [PURCHASE_MILS, 5000, 7000])

    session.control("/standins/control/fault?service=postage&fault=refuse&request=purchase&code=101", "POST")
    write(path, purchase_document("6.00"))
    bus = BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        refused = bus.reply(bus.call_program("ProcessXMLFile", path), 120)
        print("the refused purchase: %s" % answer_text(refused), flush=True)
        if refused is None or refused[0] != "reply":
            raise Failure("the refused purchase was answered %s" % answer_text(refused))
        purchase = purchase_reply(refused[2][0])
        if purchase.findtext("Status") != "Failure" or "Nothing was bought" not in purchase.findtext("FailureReason"):
            raise Failure("the refused purchase was answered %s" % answer_text(refused))
        # Asked again: it bought nothing, so it is carried out again.
        bought(bus.reply(bus.call_program("ProcessXMLFile", path), 120), "6.00")
    finally:
        bus.close()
    check_log_agrees(session, 0, [PURCHASE_MILS, 5000, 7000, 6000])
    check_vendor_sold(session, balance_before, [PURCHASE_MILS, 5000, 7000, 6000])


case_answers_rewritten_document_and_refused_purchase.session_bus = True


TEST_PURCHASE = '<Glimra Test="YES"><Purchase><Amount>1.00</Amount></Purchase></Glimra>'


def case_answers_tool_starts_the_program_apart(session):
    """No copy runs: tolvanetool, given a Test document on its standard
    input and read through a pipe by a shell, starts the program. Once the
    sign-in is typed into the program's panel, the tool ends with status 0,
    the pipe ends with it while the program goes on running, the reply is
    the XML document alone (nothing of the program before it) and the
    tool's error stream holds none of the program's console lines. Then the
    program is stopped."""
    standins, tolvane = session.standins.args[0], session.standins.args[-1]
    stop_standins(session)
    files = {name: os.path.join(session.workdir, "tool-" + name) for name in
             ("document", "reply", "errors", "status", "piped")}
    write(files["document"], TEST_PURCHASE)
    # The tool's status is kept before its output leaves the pipe; the
    # pipe's end is noted once `cat` has read all of it; the shell then
    # keeps the stand-ins serving the program the tool started.
    script = ('{ "$0" < "$1" 2> "$2"; echo $? > "$3"; } | cat > "$4"; touch "$5"; exec sleep 600')
    environment = dict(session.env, PATH=os.path.dirname(os.path.abspath(tolvane)) + os.pathsep + session.env["PATH"])
    session.banner.close()
    session.banner = open(session.banner_path, "w")
    session.standins = subprocess.Popen(
        [standins, "--run-dir", session.run_dir, "--control", "sh", "-c", script, tolvanetool(session),
         files["document"], files["errors"], files["status"], files["reply"], files["piped"]],
        stdout=session.banner, stderr=subprocess.STDOUT, env=environment, start_new_session=True)
    try:
        session.sign_in()
        wait_for("the pipe that reads tolvanetool to end", lambda: os.path.exists(files["piped"]), 120, 0.1)
        copies = programs(session)
        if len(copies) != 1:
            raise Failure("%d copies of the program run once the tool ended" % len(copies))
        with open(files["status"]) as f:
            status = f.read().strip()
        with open(files["reply"], "rb") as f:
            reply = f.read().decode("utf-8", "replace")
        with open(files["errors"], "rb") as f:
            errors = f.read().decode("utf-8", "replace")
        print("tolvanetool ended with %s: %r %r" % (status, reply[:120], errors[-300:]), flush=True)
        if status != "0" or errors:
            raise Failure("tolvanetool ended with %s, its error stream: %r" % (status, errors[-400:]))
        if not reply.startswith("<?xml"):
            raise Failure("the reply does not begin with the XML document: %r" % reply[:200])
        purchase = purchase_reply(reply)
        if purchase.findtext("Status") != "Failure" or "test document" not in purchase.findtext("FailureReason"):
            raise Failure("the Test purchase was answered %r" % reply[-400:])
    finally:
        for pid in programs(session):
            os.kill(pid, signal.SIGTERM)
        wait_for("the program to end", lambda: not programs(session), 60, 0.1)
