"""Walks of what a start loads before its windows show: up to the sign-in panel
no HTTP library and no libcrypto (no request has been made or sealed yet),
and up to the main window, signed in from the desktop's Secret Service, none
of Qt's image-format plug-ins (every picture the two windows show is PNG,
which Qt reads itself), no keyring library (the Secret Service is asked over
the session bus the program holds already), not Qt Print Support (only the
page set-up and print dialogs use it) and not Qt Network (the program's own
clients carry its requests and its single-instance socket; only the web
pages' engine brings it)."""
import os
import signal
import subprocess
import time

from cases_held import held, hold, release, wait_held
from cases_queue import programs, run_second_copy
from session import ACCOUNT, PASS_PHRASE, SKIP, Failure, exit_statuses, wait_for

# Qt's image-format plug-ins and the picture libraries they bring.
PICTURE_LIBRARIES = ("libtiff.so", "libwebp.so", "libjpeg.so", "libmng.so")
# Keyring client libraries and the GLib I/O stack they bring.
KEYRING_LIBRARIES = ("libsecret-1.so", "libqt6keychain.so", "libgio-2.0.so")
# The print system's dialogs, and the plug-in of the program's that holds them.
PRINT_DIALOG_LIBRARIES = ("libQt6PrintSupport.so", "tolvane-printdialogs.so")
# Qt Network and the proxy library it brings.
NETWORK_LIBRARIES = ("libQt6Network.so", "libproxy.so")


def mapped_files(session):
    """The paths of the files mapped into the running program."""
    pids = wait_for("the program's process", lambda: programs(session), 10)
    if len(pids) != 1:
        raise Failure("more than one copy of the program runs: %r" % pids)
    with open("/proc/%d/maps" % pids[0]) as f:
        return {line.split()[-1] for line in f if "/" in line}


def late_loaded(session):
    """What of the HTTP library, libcrypto, the picture readers, the keyring
    libraries, the print dialogs and Qt Network is loaded now."""
    files = mapped_files(session)
    names = {os.path.basename(path) for path in files}
    found = set()
    if any(name.startswith("libcurl.so") for name in names):
        found.add("libcurl")
    if any(name.startswith("libcrypto.so") for name in names):
        found.add("libcrypto")
    found.update(sorted(os.path.basename(path) for path in files if "/imageformats/" in path))
    found.update(name for name in names if name.startswith(PICTURE_LIBRARIES))
    found.update(name for name in names if name.startswith(KEYRING_LIBRARIES))
    found.update(name for name in names if name.startswith(PRINT_DIALOG_LIBRARIES))
    found.update(name for name in names if name.startswith(NETWORK_LIBRARIES))
    return found


def main_window_of(session):
    window = session.window("TEST SERVER")
    return window if window and session.geometry(window).get("WIDTH", 0) > 800 else None


def two_runs_under_secret_service(session, name, settings=None, gate=None):
    """Two runs of the program under a private Secret Service (skips the case
    where it cannot be played), each run's exit status kept in the file of
    that name. With `gate` (a path), the second run starts only once a file
    stands there. Answers a function that reads the statuses of the runs
    ended so far."""
    path = os.path.join(session.workdir, name)
    reason = session.use_secret_service(runs=2, statuses=path, settings=settings, gate=gate)
    if reason:
        print("skipped: " + reason)
        raise SystemExit(SKIP)
    return exit_statuses(path)


def case_start_loads_only_what_it_shows(session):
    """Under a private D-Bus session with an unlocked gnome-keyring. The
    first start shows the sign-in panel having loaded neither libcurl,
    libcrypto nor any image-format plug-in. Signed in with "Remember pass
    phrase" on, the main window shows without an image-format plug-in
    (libcurl and libcrypto now carry and seal the sign-in's requests). Quit; the next start signs in from the Secret
    Service by itself, and its main window too shows, toolbar and pictures
    drawn, without an image-format plug-in, picture library, keyring
    library, print dialog or Qt Network."""
    reason = session.use_secret_service(runs=2)
    if reason:
        print("skipped: " + reason)
        raise SystemExit(SKIP)
    panel = session.wait_window("Postage Account", 60)
    at_sign_in = late_loaded(session)
    if at_sign_in:
        raise Failure("loaded before the sign-in panel: %r" % sorted(at_sign_in))
    session.type(panel, PASS_PHRASE)
    session.keys(panel, "Tab", "space", "Return")
    first = wait_for("the main window", lambda: main_window_of(session), 60)
    time.sleep(1.5)
    signed_in = late_loaded(session)
    if signed_in != {"libcurl", "libcrypto"}:
        raise Failure("at the main window after the sign-in, loaded: %r" % sorted(signed_in))

    session.keys(first, "ctrl+q")
    wait_for("the program to quit", lambda: not main_window_of(session), 30)

    def signed_in_again():
        if session.window("Postage Account"):
            raise Failure("the program started again asks for the pass phrase")
        window = main_window_of(session)
        return window if window and window != first else None

    wait_for("the program to sign in by itself from the Secret Service", signed_in_again, 60)
    # Drawn, and the launch's later checks (updates, zone charts) made.
    time.sleep(1.5)
    session.screenshot("start-loads-only-what-it-shows")
    again = late_loaded(session)
    if again != {"libcurl", "libcrypto"}:
        raise Failure("at the main window signed in from the Secret Service, loaded: %r" % sorted(again))
    # The print system is asked once the window is on the screen, so that
    # the window names the default printer.
    if not any(os.path.basename(path).startswith("libcups.so") for path in mapped_files(session)):
        raise Failure("the main window is drawn, but the print system was never asked for its printer")


# What the program says when a stop must wait for the end of a wait.
ENDING = "Tolvane was asked to stop; it ends once the current wait is over."


def console(session):
    with open(session.banner_path, errors="replace") as f:
        return f.read()


def case_start_from_keyring_ends_well_when_stopped_in_its_wait(session):
    """Under a private D-Bus session with an unlocked gnome-keyring. The first
    start signs in through the panel with "Remember pass phrase" on; the
    account-information service is made to hold its replies, and the
    program quits (what the first start still asks of it is released until
    it has ended: the hold then waits for the next start's ask). The next
    start signs in from the Secret Service by itself, its libraries loaded
    beside its first steps, and waits for that reply, which the vendor holds
    (no window shows meanwhile). A second copy started then says the program
    is already running, without loading libcurl or libcrypto for its alert,
    and leaves the first alone. Asked to stop (SIGTERM) during the wait, the
    first says it ends after the wait and has not ended when the held reply
    is released; it then ends with status 0, well within the request's
    time-out: the stop waits for the request and no later, and every thread
    the start made has ended (a thread left joinable at the end would abort
    the program)."""
    # The second start waits until the walk has settled what the first left:
    # a reply of the second's that the hold caught would otherwise be taken
    # for one of the first's and released.
    gate = os.path.join(session.workdir, "second-start")
    statuses = two_runs_under_secret_service(session, "keyring-start-statuses.txt", gate=gate)

    panel = session.wait_window("Postage Account", 60)
    session.type(panel, PASS_PHRASE)
    session.keys(panel, "Tab", "space", "Return")
    first = wait_for("the main window", lambda: main_window_of(session), 60)
    # The sign-in through the panel asks for the account information once
    # more after the window shows, at a moment the walk cannot see: the
    # service holds its next reply, and every reply the first start is held
    # (it cannot end while it waits for one) is released and the hold armed
    # again, until the first start has ended. The hold then waits for the
    # next start's ask.
    hold(session, "account")
    session.keys(first, "ctrl+q")

    def first_ended():
        if held(session):
            release(session, "account")
            hold(session, "account")
        return statuses()

    wait_for("the first start to end", first_ended, 60, 0.1)
    if statuses() != [0]:
        raise Failure("the first start ended with %r" % statuses())
    # A reply held as the first start ended (its client gone) is let go.
    if held(session):
        release(session, "account")
        hold(session, "account")
    with open(gate, "w"):
        pass

    def second_start():
        pids = programs(session)
        return pids[0] if len(pids) == 1 else None

    pid = wait_for("the start that signs in from the Secret Service", second_start, 30, 0.1)
    # Its requests go out once its libraries are loaded; the account
    # information's is then held.
    wait_for("its sign-in's libraries", lambda: "libcurl" in late_loaded(session), 30, 0.1)
    wait_held(session, "the reply to its ask for the account information")
    if session.window("Postage Account"):
        raise Failure("the start from the Secret Service asks for the pass phrase")
    if main_window_of(session):
        raise Failure("the main window showed before the account information came")

    # The second copy is started as the stand-ins started the first: the
    # same settings, session bus and keyring.
    with open("/proc/%d/environ" % pid, "rb") as f:
        environment = dict(entry.decode(errors="replace").split("=", 1) for entry in f.read().split(b"\0")
                           if b"=" in entry)

    def nothing_late_loaded(second, alert):
        with open("/proc/%d/maps" % second.pid) as f:
            names = {os.path.basename(line.split()[-1]) for line in f if "/" in line}
        loaded = sorted(name for name in names if name.startswith(("libcurl.so", "libcrypto.so")))
        if loaded:
            raise Failure("the second copy loaded %r for its alert" % loaded)

    errors = run_second_copy(session, os.readlink("/proc/%d/exe" % pid), environment, nothing_late_loaded)
    if "already running" not in errors:
        raise Failure("the second copy did not say the program is already running")
    if programs(session) != [pid]:
        raise Failure("the second copy touched the first: %r" % programs(session))
    if main_window_of(session):
        raise Failure("the main window showed while the vendor held the account information")

    endings = console(session).count(ENDING)
    os.kill(pid, signal.SIGTERM)
    wait_for("the program to say it ends after the wait", lambda: console(session).count(ENDING) > endings, 60, 0.1)
    if len(statuses()) != 1:
        raise Failure("the start stopped in its wait ended before the held reply came")
    release(session, "account")
    released = time.monotonic()
    wait_for("the start to end", lambda: len(statuses()) == 2, 60, 0.1)
    took = time.monotonic() - released
    status = statuses()[1]
    print("ended with %d, %.1f s after the held reply was released" % (status, took), flush=True)
    if status > 128:
        raise Failure("the start stopped in its wait was ended by signal %d" % (status - 128))
    if status != 0:
        raise Failure("the start stopped in its wait ended with status %d, not 0" % status)
    if took > 30:
        raise Failure("the start took %.0f s to end after the held reply was released" % took)


def case_launch_goes_on_after_the_account_setup_assistant(session):
    """Under a private D-Bus session with an unlocked gnome-keyring that keeps
    no pass phrase, while the settings say the pass phrase is remembered (a
    new keyring, or one that lost the entry): the launch shows the account
    set-up assistant. The user types the account number and the pass phrase
    and presses Return twice (Next, then Finish): the assistant closes, and
    the launch goes on to the main window, signed in (closing the launch's
    last window did not end the program). Quit; the next start signs in by
    itself with the pass phrase the assistant kept; closing its main window
    (its last window) ends it. Both runs end with status 0."""
    statuses = two_runs_under_secret_service(session, "assistant-statuses.txt",
                                             settings={"tolvaneSavePassword": "bool:true"})

    assistant = session.wait_window("Account Setup", 60)
    if programs(session) == [] or main_window_of(session):
        raise Failure("the assistant is not the launch's window")
    # The postage server's field has the focus; the account number and the
    # pass phrase follow it.
    session.keys(assistant, "Tab", "ctrl+a")
    session.type(assistant, ACCOUNT)
    session.keys(assistant, "Tab", "ctrl+a")
    session.type(assistant, PASS_PHRASE)
    session.keys(assistant, "Return")
    time.sleep(2)
    session.screenshot_window(assistant, "assistant-step-two")
    if not session.window("Account Setup"):
        raise Failure("the assistant closed at its first Return")
    session.keys(assistant, "Return")
    first = wait_for("the main window after the assistant", lambda: main_window_of(session), 60)
    if statuses():
        raise Failure("the program ended after the assistant: %r" % statuses())
    time.sleep(1.5)
    session.screenshot("assistant-then-main-window")
    if session.window("Account Setup") or session.window("Postage Account"):
        raise Failure("a panel is still open over the main window")

    session.keys(first, "ctrl+q")
    wait_for("the program to quit", lambda: statuses() == [0], 30, 0.1)

    def signed_in_again():
        if session.window("Postage Account") or session.window("Account Setup"):
            raise Failure("the next start asks for the pass phrase the assistant should have kept")
        window = main_window_of(session)
        return window if window and window != first else None

    again = wait_for("the next start to sign in by itself", signed_in_again, 60)
    # Once launched, closing its last window ends the program.
    session.close_window(again)
    wait_for("the program to end with its main window", lambda: len(statuses()) == 2, 30, 0.1)
    if statuses() != [0, 0]:
        raise Failure("the runs ended with %r" % statuses())
