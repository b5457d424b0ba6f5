"""Waiting and ending, as a user and the programs around the user meet them:
a refused document shows its alert without holding the next one; a request
whose caller went away while it waited for its turn buys nothing; a stop
that comes while the program waits for a server lets the request end and
log its piece first; an alert that comes with a server's reply can be
answered; a launch that cannot go on ends with status 1; receipts are
delivered (or said to be lost) before the program ends."""
import os
import signal
import socket
import subprocess
import threading
import time

from cases_automation import console, hand_over, reply_packages
from cases_callbacks import purchase_reply, question
from cases_held import hold, release, wait_held, wait_request_taken
from cases_journal import check_log_agrees, journal_path, program_pids, restart, use_label_server_for_everything
from cases_labels import choose_mailpiece, type_address, whole_pdf
from cases_letters import print_a_letter
from cases_log import mils_of
from cases_queue import bus_call, live_document, start_tool, test_document
from cases_spinner import progress_panel
from session import Failure, exit_statuses, wait_for, write_script

# The program's time-out of a server request, in seconds.
REQUEST_TIMEOUT = 60
PURCHASE = '<Glimra Prompt="NO"><Purchase><Amount>4.00</Amount></Purchase></Glimra>'
PURCHASE_MILS = 4000
NOT_CARRIED_OUT = "was not carried out: its caller had gone before its turn came"
# What the program says when a stop must wait for the end of a wait.
ENDING = "Tolvane was asked to stop; it ends once the current wait is over."
# What it says when it ends while receipts are still on their way.
WAITING_FOR_RECEIPT = "Waiting for 1 receipt(s) to reach the postage server"


# ---- the program's end

def keep_exit_statuses(session, runs=2, environment=""):
    """The stand-ins started again with the program run `runs` times in a row
    under them (so that the vendor still answers after the first run ended),
    each time with the shell assignments of `environment` before it, each
    run's exit status written, one a line, to a file of the walk (a status
    above 128 is the signal's number plus 128, as the shell says). Answers a
    function that reads the statuses so far."""
    path = os.path.join(session.workdir, "exit-statuses-%s.txt" % time.monotonic_ns())
    keeper = os.path.join(session.workdir, "bin", "keep-exit-status")
    # An earlier run may still execute the keeper that is there.
    write_script(keeper, '#!/bin/sh\n"$@"\necho $? >> "%s"\n' % path)
    restart(session, runs=runs, environment=(environment + " " + keeper).strip())
    return exit_statuses(path)


def the_program(session):
    pids = wait_for("the program's process", lambda: program_pids(session), 10)
    if len(pids) != 1:
        raise Failure("%d copies of the program run: %r" % (len(pids), pids))
    return pids[0]


def wait_for_end(statuses, seconds):
    """The exit status of the first run of keep_exit_statuses()."""
    wait_for("the program to end", statuses, seconds, 0.1)
    return statuses()[0]


def in_sight(session, window, main, name):
    """Why the window cannot be read where it is (None when it can): it
    lies under the main window, or its place on the screen shows no more
    than a few colours. That place is kept in the walk's folder as NAME.png
    (a picture of the window alone comes out black for the program's
    alerts)."""
    geometry = session.geometry(window)
    png = os.path.join(session.workdir, name + ".png")
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (geometry["WIDTH"], geometry["HEIGHT"],
                                                                             geometry["X"], geometry["Y"]), png],
                   env=session.env, check=True, capture_output=True)
    counted = subprocess.run(["convert", png, "-format", "%k", "info:"], check=True, capture_output=True, text=True)
    colours = int(counted.stdout.strip() or 0)
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=session.env, capture_output=True, text=True)
    # The root's children from the top down (no window manager frames them).
    order = [int(line.split()[0], 16) for line in tree.stdout.splitlines() if line.strip().startswith("0x")]
    if int(window) in order and int(main) in order and order.index(int(window)) > order.index(int(main)):
        return "it lies under the main window"
    if colours < 8:
        return "it shows %d colours" % colours
    return None


def drawn_in_sight(session, window, main, name):
    """in_sight() once the window is drawn: its place on the screen is
    pictured again until it shows more than a few colours (a window just
    mapped on a busy machine is not yet painted); where it lies is judged on
    the last picture."""
    try:
        wait_for("the window to be drawn", lambda: (in_sight(session, window, main, name) or "").find("colours") < 0,
                 30, 0.5)
    except Failure:
        pass
    return in_sight(session, window, main, name)


def check_ended_well(status, what):
    if status > 128:
        raise Failure("%s: the program was ended by signal %d" % (what, status - 128))
    if status != 0:
        raise Failure("%s: the program ended with status %d, not 0" % (what, status))


# The roads of a print whose reply the vendor holds: the service that
# charges it and the kind of its request.
CHARGING_REQUEST = {"postage": "indicium", "labelserver": "label"}


def hold_the_next_charge(session, service):
    """The vendor's service charges the next piece and holds its reply until
    the walk releases it (release(session, service))."""
    hold(session, service, CHARGING_REQUEST[service])


def charged_and_held(session, service, pieces_before, what):
    """Returns once the vendor holds the reply of the piece it charged (the
    program now waits for it)."""
    wait_held(session, "the reply of the " + what)
    if len(session.account()["pieces"]) != pieces_before + 1:
        raise Failure("the vendor holds the reply of the %s but did not charge it once" % what)


def letter_charged_and_held(session, main):
    """A letter printed while the vendor holds its reply: returns once the
    vendor has charged it and holds its reply (the program now waits for
    it, until the walk releases it)."""
    pieces = len(session.account()["pieces"])
    hold_the_next_charge(session, "postage")
    print_a_letter(session, main)
    charged_and_held(session, "postage", pieces, "letter")


# ---- A refused document from another program

def case_waits_refused_document_does_not_hold(session):
    """Sign in; tolvanetool hands over a broken document and gets its
    failure reply; the "Error parsing XML" alert comes. Nobody closes it,
    yet a Test document handed over at once is answered, and so is a live
    one after it, which prints and logs its piece once; meanwhile the alert
    stays in sight, over the main window. Return then closes it."""
    main = session.sign_in()
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Package', seconds=60)
    if status != 0 or "<Status>Failure</Status>" not in reply:
        raise Failure("the broken document was answered %d %r %r" % (status, reply[:300], errors[:300]))
    alert = wait_for("the parse alert", lambda: question(session, main), 20)
    hidden = drawn_in_sight(session, alert, main, "parse-alert")
    if hidden:
        raise Failure("the parse alert cannot be read: %s" % hidden)
    for name, document in (("test", test_document(1, "after-refused")), ("live", live_document("after-refused"))):
        try:
            status, reply, errors = hand_over(session, document, seconds=60)
        except subprocess.TimeoutExpired:
            raise Failure("the %s document after the refused one got no reply while the alert was open" % name)
        packages = reply_packages(reply)
        if status != 0 or len(packages) != 1 or packages[0].findtext("Status") != "Success":
            raise Failure("the %s document after the refused one was answered %d %r %r" %
                          (name, status, reply[:400], errors[:300]))
        alert = wait_for("the parse alert", lambda: question(session, main), 20)
        hidden = drawn_in_sight(session, alert, main, "parse-alert-after-%s" % name)
        if hidden:
            raise Failure("after the %s document, the parse alert cannot be read: %s" % (name, hidden))
    wait_for("the live document's entry", session.mailing_log, 20)
    whole_pdf(session)
    time.sleep(2)
    if len(session.mailing_log()) != 1 or len(session.pdfs()) != 1:
        raise Failure("the live document was carried out %d times (%d PDFs)" %
                      (len(session.mailing_log()), len(session.pdfs())))
    check_log_agrees(session, 1)
    if question(session, main) != alert:
        raise Failure("the parse alert did not stay on the screen")
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: question(session, main) is None, 20)


# ---- A caller that went away while its request waited

def check_nothing_bought_for_the_gone(session, before, road):
    """Releases the held letter; then the vendor sold the letter and no
    postage, the console says the request was not carried out, and the log
    agrees. The walk waits for the letter's entry and for the request's
    turn: the console's line, or the purchase that must not come."""
    release(session, "postage")
    wait_for("the held letter's entry", session.mailing_log, REQUEST_TIMEOUT)
    wait_for("the request's turn", lambda: NOT_CARRIED_OUT in console(session) or
             session.account()["controlMils"] != before["controlMils"], REQUEST_TIMEOUT, 0.2)
    account = session.account()
    if account["controlMils"] != before["controlMils"]:
        raise Failure("%s: the vendor sold %d mils of postage for a caller that had gone" %
                      (road, account["controlMils"] - before["controlMils"]))
    if NOT_CARRIED_OUT not in console(session):
        raise Failure("%s: the console does not say that the request was not carried out" % road)
    check_log_agrees(session, 1, [])


def case_waits_gone_tool_buys_nothing(session):
    """Sign in; the vendor holds the reply of a letter; while the program
    waits for it, tolvanetool hands over a Purchase of 4.00 (its request
    waits for its turn) and is killed once the program has taken the
    request. The held reply released: the letter is
    logged, nothing was bought, and the console says the request was not
    carried out. A Purchase whose tool stays is bought once."""
    main = session.sign_in()
    before = session.account()
    letter_charged_and_held(session, main)
    tool = start_tool(session, PURCHASE)
    try:
        wait_request_taken(tool, PURCHASE)
    except Failure as failure:
        said = tool.stdout.read()[:300] if tool.poll() is not None else b""
        raise Failure("tolvanetool did not wait for its turn (%s): %r" % (failure, said))
    tool.kill()
    tool.wait(10)
    check_nothing_bought_for_the_gone(session, before, "tolvanetool")

    status, reply, errors = hand_over(session, PURCHASE, seconds=120)
    if status != 0 or purchase_reply(reply).findtext("Status") != "Success":
        raise Failure("the Purchase of a tool that stayed was answered %d %r %r" % (status, reply[:300], errors))
    check_log_agrees(session, 1, [PURCHASE_MILS])


def case_waits_gone_bus_caller_buys_nothing(session):
    """Sign in; the vendor holds the reply of a letter; while the program
    waits for it, gdbus calls ProcessXMLFile with a Purchase of 4.00 and a
    time-out of 2 seconds, gives up and ends (its call sent, its name gone
    from the bus). The held reply released: the letter is logged, nothing was bought, and the console says the request
    was not carried out. The same call with time to wait buys it once."""
    main = session.sign_in()
    path = os.path.join(session.workdir, "purchase.xml")
    with open(path, "w") as f:
        f.write(PURCHASE)
    before = session.account()
    letter_charged_and_held(session, main)
    status, out, errors = bus_call(session, "ProcessXMLFile", path, timeout=2)
    print("gdbus with a time-out of 2 s: %d %r %r" % (status, out[:200], errors[:200]), flush=True)
    if status == 0:
        raise Failure("the bus call was answered during the held reply: %r" % out[:300])
    check_nothing_bought_for_the_gone(session, before, "session bus")

    status, out, errors = bus_call(session, "ProcessXMLFile", path, timeout=120)
    if status != 0 or "<Status>Success</Status>" not in out:
        raise Failure("the Purchase of a bus caller that stayed was answered %d %r %r" % (status, out[:300], errors))
    check_log_agrees(session, 1, [PURCHASE_MILS])


case_waits_gone_bus_caller_buys_nothing.session_bus = True


# ---- A stop while the program waits for a print's reply

def logged_once(session, pieces_before, entries_before, road):
    """The vendor sold one piece since and the log gained it once, at the
    vendor's amount; no intent is left beside the log."""
    sold = session.account()["pieces"][pieces_before:]
    log = session.mailing_log()[entries_before:]
    if len(sold) != 1 or len(log) != 1:
        raise Failure("%s: the vendor sold %d pieces, the log gained %d entries: %r" % (road, len(sold), len(log), log))
    postage = log[0].get("QVUSPSShipmentPostageKey") or log[0].get("QVShipmentPriceKey")
    if postage is None or mils_of(postage) != sold[0]["amountMils"]:
        raise Failure("%s: the piece is logged at %r, the vendor charged %d mils" %
                      (road, postage, sold[0]["amountMils"]))
    if os.path.exists(journal_path(session)):
        raise Failure("%s: the purchase journal still holds intents" % road)
    return sold[0]


def print_priority_label(session, main):
    type_address(session, main, ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"])
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    session.keys(main, "ctrl+p")


# The roads of a print whose reply the vendor holds: the service that
# charges it, and how the piece is printed.
HELD_PRINTS = [
    ("letter", "postage", print_a_letter),
    ("label from the label server", "labelserver", print_priority_label),
]


def case_waits_stop_during_held_print(session):
    """For a letter (the postage server's indicium) and a Priority Mail label
    from the label server: the vendor charges the piece and holds its reply;
    SIGTERM comes while the program waits for it. The program says it ends
    after the wait and goes on waiting; the reply released, it takes it and
    ends with status 0; the piece is logged once and charged once."""
    for road, service, print_piece in HELD_PRINTS:
        if service == "labelserver":
            use_label_server_for_everything(session)
        statuses = keep_exit_statuses(session)
        main = session.sign_in()
        pieces_before = len(session.account()["pieces"])
        entries_before = len(session.mailing_log())
        hold_the_next_charge(session, service)
        print_piece(session, main)
        charged_and_held(session, service, pieces_before, road)
        endings = console(session).count(ENDING)
        os.kill(the_program(session), signal.SIGTERM)
        wait_for("%s: the program to say it ends after the wait" % road,
                 lambda: console(session).count(ENDING) > endings, 30, 0.1)
        if statuses():
            raise Failure("%s: the program ended before the held reply came" % road)
        release(session, service)
        released = time.monotonic()
        status = wait_for_end(statuses, REQUEST_TIMEOUT + 15)
        print("%s: ended with %d, %.1f s after the reply's release" % (road, status, time.monotonic() - released),
              flush=True)
        check_ended_well(status, road)
        logged_once(session, pieces_before, entries_before, road)


# ---- An alert that comes with a reply while the program waits

class HeldConnections:
    """A web proxy on 127.0.0.1 that takes every connection and answers
    none until released; then it refuses them all (502, and its side of the
    connection shut), and every later one at once: the request through it
    fails. hung_up() tells whether the program has hung up every connection
    refused so far (it has read the refusal and ended the request)."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.url = "http://127.0.0.1:%d" % self.server.getsockname()[1]
        self.held = []
        self.released = threading.Event()
        self.lock = threading.Lock()
        self.refused = 0
        self.ended = 0
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            if self.released.is_set():
                self._refuse(connection)
            else:
                self.held.append(connection)

    def release(self):
        if self.released.is_set():
            return
        self.released.set()
        for connection in self.held:
            self._refuse(connection)

    def hung_up(self):
        with self.lock:
            return self.refused > 0 and self.ended == self.refused

    def _refuse(self, connection):
        with self.lock:
            self.refused += 1
        try:
            connection.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        threading.Thread(target=self._until_hung_up, args=(connection,), daemon=True).start()

    def _until_hung_up(self, connection):
        # What the program sent is read and dropped until it hangs up.
        connection.settimeout(REQUEST_TIMEOUT * 2)
        try:
            while connection.recv(65536):
                pass
            with self.lock:
                self.ended += 1
        except ConnectionResetError:
            with self.lock:
                self.ended += 1
        except OSError:
            pass
        connection.close()

    def close(self):
        self.release()
        self.server.close()


def case_waits_alert_with_reply_during_wait_is_answered(session):
    """The update feed is reached through a proxy that holds the request.
    Sign in; Tolvane > Check for Updates…; the label-number service holds its
    reply to a Priority Mail label's print, and while the program waits for
    it the feed's request fails (the proxy refuses it, and the program hangs
    up; only then is the label number's reply released). The "Update Error!"
    alert that the failure brings (during the wait or once it is over) is
    drawn, and Escape closes it; the label prints, and is logged and charged
    once."""
    held = HeldConnections()
    try:
        # Only the feed goes through the proxy: the stand-ins are on the
        # loopback host.
        restart(session, runs=1, environment="https_proxy=%s no_proxy=127.0.0.1,localhost" % held.url)
        main = session.sign_in()
        wait_for("the launch's update check to reach the proxy", lambda: held.held, 30)
        # Tolvane > Check for Updates…: the menu opened with a click, its
        # second item.
        session.xdotool("mousemove", "--window", main, "20", "10", "click", "1")
        time.sleep(0.5)
        session.xdotool("key", "--delay", "100", "Down", "Down", "Return")
        time.sleep(1.0)
        if question(session, main) is not None:
            raise Failure("an alert came before the feed's request ended")
        type_address(session, main, ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"])
        choose_mailpiece(session, main, "Medium Flat Rate Box")
        hold(session, "numbers")
        session.keys(main, "ctrl+p")
        wait_held(session, "the label number of the print")
        wait_for("the progress panel of the print", lambda: progress_panel(session, main), 30, 0.1)
        held.release()
        wait_for("the program to hang up the feed's refused request", held.hung_up, REQUEST_TIMEOUT, 0.1)
        release(session, "numbers")
        alert = wait_for("the update check's alert", lambda: question(session, main), REQUEST_TIMEOUT)
        hidden = drawn_in_sight(session, alert, main, "update-error-alert")
        if hidden:
            raise Failure("the update check's alert cannot be read: %s" % hidden)
        session.xdotool("key", "Escape")
        try:
            wait_for("the alert to close", lambda: question(session, main) is None, 15)
        except Failure:
            raise Failure("the alert that came with the feed's reply could not be answered")
    finally:
        held.close()
    whole_pdf(session)
    wait_for("the label's entry", session.mailing_log, 20)
    time.sleep(2)
    logged_once(session, 0, 0, "the label")
    if len(session.pdfs()) != 1:
        raise Failure("%d PDFs were printed" % len(session.pdfs()))


def case_waits_quit_during_held_update_check(session):
    """The update feed is reached through a proxy that holds the request.
    Sign in; once the launch's update check is held there, Ctrl+Q: the
    program ends with status 0 well within the request's time-out (the held
    request is cancelled and the thread that sent it ended), and no alert
    comes first."""
    held = HeldConnections()
    try:
        statuses = keep_exit_statuses(session, runs=1,
                                      environment="https_proxy=%s no_proxy=127.0.0.1,localhost" % held.url)
        main = session.sign_in()
        wait_for("the launch's update check to reach the proxy", lambda: held.held, 30)
        time.sleep(1.0)
        if question(session, main) is not None:
            raise Failure("an alert came before the feed's request ended")
        quitting = time.monotonic()
        session.keys(main, "ctrl+q")
        status = wait_for_end(statuses, REQUEST_TIMEOUT + 30)
        took = time.monotonic() - quitting
    finally:
        held.close()
    print("ended with %d, %.1f s after the quit" % (status, took), flush=True)
    check_ended_well(status, "the quit during the update check")
    if took > REQUEST_TIMEOUT / 2:
        raise Failure("the program took %.0f s to end: it waited for the held request" % took)


# ---- A launch that cannot go on

# Country files a launch cannot read: (name, bytes; None for a folder of
# that name).
BAD_COUNTRY_FILES = [("empty", b""), ("folder", None), ("text", b"not\na country file\n")]
# Copies started at once, for each file.
LAUNCHES = 4


def case_waits_unreadable_country_file(session):
    """An empty "country2013.dat", a folder of that name, and one of a few
    lines of text, in the support folder: each of several copies of the
    program started at once ends by itself with status 1 (no signal, no
    abort) and says on the console that it could not load the file."""
    program = session.standins.args[-1]
    for name, content in BAD_COUNTRY_FILES:
        runs = []
        for copy in range(LAUNCHES):
            folder = os.path.join(session.workdir, "launch-%s-%d" % (name, copy))
            support = os.path.join(folder, "support")
            runtime = os.path.join(folder, "runtime")
            os.makedirs(support)
            os.makedirs(runtime, mode=0o700)
            country = os.path.join(support, "country2013.dat")
            if content is None:
                os.mkdir(country)
            else:
                with open(country, "wb") as f:
                    f.write(content)
            # A runtime folder of its own: the copies never meet each other
            # or the stand-ins' program.
            environment = dict(session.env, TOLVANE_SUPPORT_DIR=support, XDG_RUNTIME_DIR=runtime,
                               XDG_CONFIG_HOME=os.path.join(folder, "config"))
            runs.append(subprocess.Popen([program], env=environment, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT))
        for copy, run in enumerate(runs):
            try:
                out, _ = run.communicate(timeout=90)
            except subprocess.TimeoutExpired:
                for other in runs:
                    other.kill()
                raise Failure("%s country file: a launch did not end" % name)
            text = out.decode("utf-8", "replace")
            with open(os.path.join(session.workdir, "launch-%s-%d.txt" % (name, copy)), "w") as f:
                f.write(text)
            if run.returncode < 0:
                raise Failure("%s country file: the program was ended by signal %d: %r" %
                              (name, -run.returncode, text[-600:]))
            if run.returncode != 1:
                raise Failure("%s country file: the program ended with %d, not 1: %r" %
                              (name, run.returncode, text[-600:]))
            if "couldn't load the" not in text or "country2013.dat" not in text:
                raise Failure("%s country file: the console does not say why: %r" % (name, text[-600:]))


# ---- A quit just after a print: its receipt

def quit_after_print(session, hold_receipt, quit):
    """Sign in with the vendor's answer to the next receipt held until the
    walk releases it (`hold_receipt`), or never sent (the program's own
    time-out ends its wait); print a Priority Mail label, whose piece the
    vendor must be told of; quit (`quit`: "SIGTERM" or a key) once the
    vendor has the receipt and the label is printed and logged. With a held
    answer, the answer is released once the program says it waits for the
    receipt, and the program must not have ended before. Checks that the
    program ended with status 0 and the piece is logged and charged once;
    answers the monotonic times at which the quit came, the answer was
    released (None: never) and the program had ended, and the piece."""
    statuses = keep_exit_statuses(session)
    main = session.sign_in()
    if hold_receipt:
        hold(session, "receipt")
    else:
        session.control("/standins/control/fault?service=receipt&fault=slow&ms=never", "POST")
    print_priority_label(session, main)

    def receipt_came():
        pieces = session.account()["pieces"]
        return pieces and pieces[0]["receipts"]

    wait_for("the vendor to have the label's receipt", receipt_came, 60, 0.1)
    if hold_receipt:
        wait_held(session, "the answer to the label's receipt")
    whole_pdf(session)
    wait_for("the label's entry", session.mailing_log, 20)
    waiting = console(session).count(WAITING_FOR_RECEIPT)
    quitting = time.monotonic()
    if quit == "SIGTERM":
        os.kill(the_program(session), signal.SIGTERM)
    else:
        session.keys(main, quit)
    released = None
    if hold_receipt:
        wait_for("the program to say it waits for the receipt",
                 lambda: console(session).count(WAITING_FOR_RECEIPT) > waiting, REQUEST_TIMEOUT, 0.1)
        if statuses():
            raise Failure("the program ended before the answer to its receipt came")
        release(session, "receipt")
        released = time.monotonic()
    status = wait_for_end(statuses, REQUEST_TIMEOUT * 2 + 15)
    ended = time.monotonic()
    print("ended with %d, %.1f s after the quit" % (status, ended - quitting), flush=True)
    check_ended_well(status, "the quit after a print")
    piece = logged_once(session, 0, 0, "the label")
    return quitting, released, ended, piece


def case_waits_quit_waits_for_receipt(session):
    """The vendor holds its answer to the receipt of a printed Priority Mail
    label; SIGTERM once the label is printed and logged: the program says
    it waits for the receipt and has not ended when the answer is released;
    it then ends with status 0; the vendor holds the piece's receipt, once,
    and the console names no receipt that could not be delivered."""
    quitting, released, ended, piece = quit_after_print(session, True, "SIGTERM")
    if piece["receipts"] != 1:
        raise Failure("the vendor holds %d receipts of the piece" % piece["receipts"])
    if ended - released > 20:
        raise Failure("the program took %.0f s to end after the answer to its receipt" % (ended - released))
    if "could not be delivered" in console(session):
        raise Failure("a receipt was not delivered: %r" % console(session)[-800:])


def case_waits_quit_receipt_never_answered(session):
    """The vendor never answers the receipt of a printed Priority Mail label;
    Ctrl+Q once the label is printed and logged: the program ends with status 0
    within the receipt's time-out, and the console says that the receipt
    could not be delivered. (The vendor's answer never comes: the program's
    own time-out is what this walk tests.)"""
    quitting, _, ended, piece = quit_after_print(session, False, "ctrl+q")
    if ended - quitting > REQUEST_TIMEOUT + 20:
        raise Failure("the program took %.0f s to end after the quit" % (ended - quitting))
    if "1 receipt(s) could not be delivered" not in console(session):
        raise Failure("the console does not say that the receipt could not be delivered")
