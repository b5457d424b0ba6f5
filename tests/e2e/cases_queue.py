"""Requests from outside wait their turn: a document that comes while an
alert is open, a link handed over before the sign-in, a long document over
the session bus, many callers at once, a busy program whose listen backlog
is full, and a second copy started by hand."""
import os
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse

from cases_automation import PACKAGE, hand_over, reply_packages, tolvanetool
from cases_callbacks import answer, question
from cases_scripting import INTERFACE, SERVICE
from session import SKIP, Failure, wait_for

TEST_DOCUMENT = '<Glimra Test="YES" QVTestPrint="NO" Prompt="NO">{packages}</Glimra>'


def test_document(count, prefix):
    return TEST_DOCUMENT.format(packages="".join(
        PACKAGE.format(id="%s-%d" % (prefix, n), reference="R-%d" % n) for n in range(count)))


def live_document(name):
    return '<Glimra Prompt="NO">' + PACKAGE.format(id=name, reference="R-" + name) + '</Glimra>'


def start_tool(session, document):
    """tolvanetool running in the background with the document on its
    standard input."""
    given = tempfile.TemporaryFile()
    given.write(document.encode("utf-8"))
    given.seek(0)
    return subprocess.Popen([tolvanetool(session)], stdin=given, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=session.env)


def run_second_copy(session, program, environment, at_alert=None, seconds=120, arguments=()):
    """Starts a second copy of the program (with the arguments), waits for
    the alert it shows (that a copy already runs, or that it cannot run on
    its data), calls at_alert(process, alert window) if given, answers the
    alert and waits for the copy to end, which must be with a status that
    says it did not run (not 0). On a busy machine the alert can be shown
    before it takes keys: Return is pressed again while the alert is still
    shown, until the copy ends (within `seconds`). Answers what the copy
    wrote on its error stream."""
    second = subprocess.Popen([program, *arguments], env=environment, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def shown_alert():
        # The search can answer the root window (it carries no process
        # id): only a window with the name of the program's alerts counts,
        # and only one of this copy (--all: xdotool answers a window that
        # meets any one condition otherwise, such as the first copy's
        # progress panel, which bears that name too).
        return (session.xdotool("search", "--all", "--onlyvisible", "--pid", str(second.pid), "--name",
                                "^Tolvane for Mac$").split() or [None])[0]

    try:
        alert = wait_for("the second copy's alert", shown_alert, 60)
        if at_alert:
            at_alert(second, alert)
        deadline = time.monotonic() + seconds
        while True:
            if second.poll() is None and shown_alert():
                session.keys(alert, "Return")
            try:
                second.wait(2)
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() > deadline:
                    raise
    except subprocess.TimeoutExpired:
        raise Failure("the second copy did not end")
    finally:
        if second.poll() is None:
            second.kill()
            second.wait(10)
    errors = second.stderr.read()
    if second.returncode == 0:
        raise Failure("the copy that did not run ended with status 0: %r" % errors[-300:])
    return errors


def tolvane_processes(variable, value):
    """The process ids of the copies of the program whose environment sets
    the variable to the value."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % entry)) != "tolvane":
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if ("%s=%s" % (variable, value)).encode() in environment:
            found.append(int(entry))
    return found


def programs(session):
    """The process ids of the copies of the program that run in this walk
    (their runtime folder is the walk's own)."""
    return tolvane_processes("XDG_RUNTIME_DIR", session.env["XDG_RUNTIME_DIR"])


def socket_path(session):
    return os.path.join(session.env["XDG_RUNTIME_DIR"], "zarururizevize2")


def bus_call(session, method, *arguments, timeout=None):
    """gdbus's exit status, output and errors; its default time-out unless
    one is given."""
    command = ["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", "/Tolvane",
               "--method", INTERFACE + "." + method, *arguments]
    if timeout is not None:
        command[3:3] = ["--timeout", str(timeout)]
    done = subprocess.run(command, env=session.env, capture_output=True, text=True, timeout=(timeout or 25) + 30)
    return done.returncode, done.stdout, done.stderr


def case_queue_refused_document_holds_nothing(session):
    """Sign in; a broken document gets its failure reply at once, and the
    "Error parsing XML" alert that tells the person at the screen stays open
    without holding anything: a live document handed over while it is open is
    carried out at once, printed and logged once; the alert is then closed
    with Return."""
    main = session.sign_in()
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Package ID="broken"', seconds=60)
    if status != 0 or "<Status>Failure</Status>" not in reply:
        raise Failure("the broken document was answered %d %r %r" % (status, reply[:300], errors[:300]))
    alert = wait_for("the parse alert", lambda: question(session, main), 30)
    session.screenshot_window(alert, "queue-parse-alert")

    tool = start_tool(session, live_document("queued-1"))
    try:
        stdout, stderr = tool.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        tool.kill()
        raise Failure("the document waited for the alert to be closed")
    if tool.returncode != 0:
        raise Failure("tolvanetool ended with %d: %r" % (tool.returncode, stderr[:300]))
    packages = reply_packages(stdout.decode("utf-8"))
    if len(packages) != 1 or packages[0].findtext("Status") != "Success":
        raise Failure("the document did not succeed: %r" % stdout[:400])
    wait_for("the mailing log's entry", session.mailing_log, 20)
    wait_for("a printed PDF", session.pdfs, 60)
    time.sleep(3)
    if len(session.mailing_log()) != 1 or len(session.pdfs()) != 1:
        raise Failure("the document was carried out %d times (%d PDFs)" % (len(session.mailing_log()),
                                                                         len(session.pdfs())))
    session.keys(alert, "Return")
    wait_for("the parse alert to close", lambda: question(session, main) is None, 20)


def case_queue_link_before_sign_in(session):
    """While the sign-in panel is open, a second copy started with a "print"
    link hands it over and ends at once with status 0; nothing is asked
    before the sign-in. After it the link's question comes; allowed, the
    piece prints and is logged once."""
    session.wait_window("Postage Account", 60)
    pairs = [("MailClass", "PRIORITY"), ("PackageType", "FLATRATEENVELOPE"), ("WeightOz", "1"),
             ("ToName", "Ada Lovelace"), ("ToAddress1", "1600 Pennsylvania Ave NW"), ("ToCity", "Washington"),
             ("ToState", "DC"), ("ToPostalCode", "20500"), ("ReferenceID", "before-sign-in")]
    url = "tolvane://print?" + ";".join("%s=%s" % (k, urllib.parse.quote(v, safe="")) for k, v in pairs)
    second = subprocess.run([session.standins.args[-1], url], env=session.env, capture_output=True, text=True,
                            timeout=60)
    print("second copy: %d %r" % (second.returncode, second.stderr[-300:]), flush=True)
    if second.returncode != 0:
        raise Failure("the second copy ended with %d: %r" % (second.returncode, second.stderr[-300:]))
    if len(programs(session)) != 1:
        raise Failure("the second copy still runs")
    main = session.sign_in()
    answer(session, main, "queue-link-after-sign-in", "Return")
    wait_for("a printed PDF", session.pdfs, 60)
    log = wait_for("the mailing log's entry", session.mailing_log, 30)
    time.sleep(3)
    log = session.mailing_log()
    if len(log) != 1:
        raise Failure("the link was logged %d times" % len(log))


def case_queue_long_document_over_the_bus(session):
    """Sign in; over the session bus, with gdbus's default time-out,
    ProcessXMLFile of a Test document of 150 pieces answers its reply with
    all 150 packages."""
    main = session.sign_in()
    path = os.path.join(session.workdir, "long.xml")
    with open(path, "w") as f:
        f.write(test_document(150, "long"))
    started = time.monotonic()
    status, out, errors = bus_call(session, "ProcessXMLFile", path)
    print("150 pieces over the bus: %d after %.1f s" % (status, time.monotonic() - started), flush=True)
    if status != 0:
        raise Failure("ProcessXMLFile failed: %r" % errors[-400:])
    if out.count("<Package") != 150 or out.count("<Status>Success</Status>") < 150:
        raise Failure("the reply does not hold 150 successful packages: %r" % out[:400])
    if question(session, main) is not None:
        raise Failure("an alert is open after the document")


case_queue_long_document_over_the_bus.session_bus = True


def case_queue_many_callers(session):
    """Sign in; 25 tolvanetool and 25 gdbus callers hand over Test documents
    again and again for 20 seconds: every call gets its reply, none is told
    the program is not running or cannot be reached."""
    session.sign_in()
    path = os.path.join(session.workdir, "small.xml")
    with open(path, "w") as f:
        f.write(test_document(1, "bus"))
    tool = tolvanetool(session)
    document = test_document(1, "tool").encode("utf-8")
    failures = []
    calls = [0, 0]
    lock = threading.Lock()
    deadline = time.monotonic() + 20

    def by_tool():
        while time.monotonic() < deadline:
            run = subprocess.run([tool], input=document, capture_output=True, env=session.env, timeout=200)
            with lock:
                calls[0] += 1
                if run.returncode != 0 or b"<Status>Success</Status>" not in run.stdout:
                    failures.append("tolvanetool: %d %r" % (run.returncode, run.stderr[-200:]))

    def by_bus():
        while time.monotonic() < deadline:
            status, out, errors = bus_call(session, "ProcessXMLFile", path, timeout=170)
            with lock:
                calls[1] += 1
                if status != 0 or "<Status>Success</Status>" not in out:
                    failures.append("gdbus: %d %r" % (status, errors[-200:]))

    threads = [threading.Thread(target=by_tool) for _ in range(25)] + \
              [threading.Thread(target=by_bus) for _ in range(25)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(200)
    print("calls: %d by tolvanetool, %d by gdbus; %d failed" % (calls[0], calls[1], len(failures)), flush=True)
    if any(thread.is_alive() for thread in threads):
        raise Failure("callers still wait")
    if failures:
        raise Failure("%d calls failed, e.g. %s" % (len(failures), failures[:3]))
    if len(programs(session)) != 1:
        raise Failure("%d copies of the program run" % len(programs(session)))


case_queue_many_callers.session_bus = True


def case_queue_busy_program_and_second_copy(session):
    """Sign in; the program is held busy (stopped) with its listen backlog
    full: tolvanetool waits, starts no second copy, and gets its reply once
    the program goes on. A second copy started by hand says the program is
    already running and leaves the first and its socket untouched."""
    main = session.sign_in()
    pid = wait_for("the program's process", session.program_pid, 10)
    path = socket_path(session)
    inode = os.stat(path).st_ino
    os.kill(pid, signal.SIGSTOP)
    waiting = []
    tool = None
    try:
        for _ in range(4096):
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.setblocking(False)
            try:
                client.connect(path)
            except (BlockingIOError, OSError):
                client.close()
                break
            waiting.append(client)
        print("backlog filled with %d connections" % len(waiting), flush=True)
        tool = start_tool(session, test_document(1, "busy"))
        time.sleep(8)
        if tool.poll() is not None:
            raise Failure("tolvanetool gave up on a busy program: %r" % tool.stderr.read()[-300:])
        if len(programs(session)) != 1:
            raise Failure("tolvanetool started a second copy: %r" % programs(session))
    finally:
        for client in waiting:
            client.close()
        os.kill(pid, signal.SIGCONT)
    stdout, stderr = tool.communicate(timeout=120)
    if tool.returncode != 0 or b"<Status>Success</Status>" not in stdout:
        raise Failure("tolvanetool ended with %d: %r %r" % (tool.returncode, stdout[:300], stderr[-300:]))
    if os.stat(path).st_ino != inode:
        raise Failure("the socket was replaced")

    errors = run_second_copy(session, session.standins.args[-1], session.env,
                             lambda second, alert: session.screenshot_window(alert, "queue-already-running"))
    if "already running" not in errors:
        raise Failure("the second copy said %r" % errors[-300:])
    if os.stat(path).st_ino != inode or programs(session) != [pid]:
        raise Failure("the second copy touched the first")
    status, reply, errors = hand_over(session, test_document(1, "after"), seconds=120)
    if status != 0 or "<Status>Success</Status>" not in reply:
        raise Failure("the first copy no longer answers: %d %r" % (status, errors[-300:]))
    if question(session, main) is not None:
        raise Failure("an alert is open")
