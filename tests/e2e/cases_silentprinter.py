"""Walks with a printing system that takes every connection and never answers
(CUPS_SERVER names a socket on 127.0.0.1 that listens, reads what it is sent
and writes nothing, as a hung scheduler does; libcups alone waits a minute
for each answer). The program asks it with a bound of its own: the start
shows its main window, the window goes on answering, and a quit ends the
program at once."""
import os
import selectors
import socket
import threading
import time

from cases_labels import type_address
from cases_modes import box_text
from cases_queue import programs
from session import PASS_PHRASE, SKIP, Failure, wait_for

# Far below libcups's own minute, far above the program's bound on an ask.
QUIT_SECONDS = 20
ADDRESS = ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"]


class SilentScheduler:
    """A listening socket that takes each connection, reads and drops what
    it is sent, and never answers; counts the connections made. Stops with
    stop(), or with the walk."""

    def __init__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(64)
        self._listener.setblocking(False)
        self.address = "127.0.0.1:%d" % self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._open = set()
        self._made = 0
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        selector = selectors.DefaultSelector()
        selector.register(self._listener, selectors.EVENT_READ)
        while not self._stopped.is_set():
            for key, _ in selector.select(0.2):
                if key.fileobj is self._listener:
                    try:
                        connection, _ = self._listener.accept()
                    except OSError:
                        continue
                    connection.setblocking(False)
                    selector.register(connection, selectors.EVENT_READ)
                    with self._lock:
                        self._open.add(connection)
                        self._made += 1
                    continue
                try:
                    data = key.fileobj.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    with self._lock:
                        self._open.discard(key.fileobj)
        for connection in list(self._open):
            connection.close()
        self._listener.close()
        selector.close()

    def made(self):
        with self._lock:
            return self._made

    def stop(self):
        self._stopped.set()
        self._thread.join(5)


def start_with_silent_printer(session, scheduler, runs):
    """The stand-ins and the program again on a private D-Bus session with
    an unlocked gnome-keyring (Session.use_secret_service), the program
    started `runs` times in a row with CUPS_SERVER naming the silent
    scheduler instead of the stand-ins' own. Answers why it cannot where a
    tool is missing; None when it started."""
    tolvane = session.standins.args[-1]
    wrapper = os.path.join(session.workdir, "bin", "tolvane-silent-printer")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nCUPS_SERVER=%s exec "%s" "$@"\n' % (scheduler.address, tolvane))
    os.chmod(wrapper, 0o755)
    # use_secret_service starts again the program the stand-ins ran, the
    # last of their arguments: the wrapper, which becomes the program.
    session.standins.args[-1] = wrapper
    return session.use_secret_service(runs=runs)


def main_window_of(session, other_than=None):
    window = session.window("TEST SERVER")
    if window and window != other_than and session.geometry(window).get("WIDTH", 0) > 800:
        return window
    return None


def case_silent_printer_start_and_quit(session):
    """The printing system takes connections and never answers. Signed in
    with "Remember pass phrase" on, the main window shows, and an address
    typed into the destination box is there when read back (Select All,
    Copy) within 30 s; Ctrl+Q ends that run. The program started again signs
    in by itself from the Secret Service, its start asking the silent
    scheduler for the default printer beside the sign-in: its main window
    shows within 30 s of the start. Ctrl+Q as soon as it
    shows: the program ends with status 0 within 20 s (libcups alone waits a
    minute for each answer), and each run's console said once that the
    printing system did not answer."""
    scheduler = SilentScheduler()
    try:
        reason = start_with_silent_printer(session, scheduler, runs=2)
        if reason:
            print("skipped: " + reason)
            return SKIP
        panel = session.wait_window("Postage Account", 60)
        session.type(panel, PASS_PHRASE)
        session.keys(panel, "Tab", "space", "Return")
        first = wait_for("the main window", lambda: main_window_of(session), 60)
        if scheduler.made() == 0:
            raise Failure("the program never asked the silent scheduler (CUPS_SERVER was not taken)")

        # The window answers while the scheduler stays silent.
        typed = time.monotonic()
        type_address(session, first, ADDRESS)
        wanted = "\n".join(ADDRESS)
        wait_for("the typed address in the destination box", lambda: box_text(session, first).strip() == wanted, 30)
        print("first run: the typed address read back %.1f s after typing began" % (time.monotonic() - typed),
              flush=True)
        session.screenshot("silent-printer-address")

        before = programs(session)
        session.keys(first, "ctrl+q")
        # The next run's start: the first process gone and another there.
        def started_again():
            now = programs(session)
            return now if now and now != before else None

        again = wait_for("the program to start again", started_again, 60)
        started = time.monotonic()
        second = wait_for("the program to sign in by itself from the Secret Service",
                          lambda: main_window_of(session, first), 90)
        waited = time.monotonic() - started
        print("second run: main window %.1f s after the start" % waited, flush=True)
        if waited > 30:
            raise Failure("the main window showed %.1f s after the start: the start waited for the printing system" %
                          waited)
        if again[0] not in programs(session):
            raise Failure("the program ended before the quit")
        session.keys(second, "ctrl+q")
        quit_at = time.monotonic()
        wait_for("the program to end", lambda: again[0] not in programs(session), 90)
        took = time.monotonic() - quit_at
        print("second run: ended %.1f s after Ctrl+Q" % took, flush=True)
        if took > QUIT_SECONDS:
            raise Failure("the program took %.1f s to end after Ctrl+Q" % took)
        status = session.standins.wait(30)
        if status != 0:
            raise Failure("the program ended with status %r" % status)
        said = [line for line in open(session.banner_path, errors="replace")
                if "The printing system did not answer" in line]
        print("".join(said), end="", flush=True)
        if len(said) != 2:
            raise Failure("over two runs the console said %d time(s) that the printing system did not answer" %
                          len(said))
    finally:
        scheduler.stop()


def case_unreachable_printer_automation(session):
    """The printing system cannot be reached at all (CUPS_SERVER names a
    port where nothing listens). A live Glimra document with a First-Class
    letter fails its package with the reason that the printers cannot be
    listed, not that none is installed, and without an alert that waits for
    someone; nothing is printed, logged or charged."""
    from cases_automation import hand_over_letter
    from cases_journal import restart

    closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    closed.bind(("127.0.0.1", 0))
    address = "127.0.0.1:%d" % closed.getsockname()[1]
    closed.close()
    restart(session, environment="CUPS_SERVER=%s" % address)
    main = session.sign_in()
    before = session.account()
    package = hand_over_letter(session, "no-cups", "R-NOCUPS", "unreachable-printer", "Failure")
    reason = package.findtext("FailureReason") or ""
    if (not reason.startswith("Error - The printers cannot be listed. The printing system can't be reached: ")
            or not reason.endswith(". Nothing was printed or bought. Make sure that the printing system (CUPS) is "
                                   "running, then try again.")):
        raise Failure("the failure reason is %r" % reason)
    if session.window_over(main):
        raise Failure("an alert was put up in automation")
    if session.pdfs() or session.mailing_log():
        raise Failure("the package printed or was logged")
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("the package moved the balance")


def case_refusing_queue_automation(session):
    """The demo's print queue refuses jobs (cupsreject). A live Glimra
    document with a First-Class letter fails its package with a reason that
    says the postage was bought and the piece logged, that it prints again
    from the mailing log, and what the queue said; the piece is logged once
    and charged once, and nothing is printed."""
    from cases_automation import hand_over_letter
    from cases_log import refuse_jobs

    session.sign_in()
    before = session.account()
    refuse_jobs(session)
    package = hand_over_letter(session, "refused", "R-REFUSED", "refusing-queue", "Failure")
    reason = package.findtext("FailureReason") or ""
    said = ("Error - The postage was bought and the piece logged, but its label could not be printed. You can "
            "print it again from the mailing log.\n\nThe queue Tolvane_PDF refused the job: ")
    if not reason.startswith(said):
        raise Failure("the failure reason is %r" % reason)
    log = wait_for("the mailing log's entry", session.mailing_log, 20)
    if len(log) != 1:
        raise Failure("the mailing log holds %d entries" % len(log))
    if len(session.account()["pieces"]) != len(before["pieces"]) + 1:
        raise Failure("the vendor did not sell the piece once")
    if session.pdfs():
        raise Failure("the refused queue printed: %r" % session.pdfs())
