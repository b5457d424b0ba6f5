"""Printer Setup and the print scheduler: the window shows at once from the
stored settings while the scheduler (the stand-ins' private cupsd) is paused
with SIGSTOP, says that the print system does not answer, and fills its lists
when it is opened again with the scheduler going. And a toolbar click that an
application-modal window refuses is not dropped without a sign: the modal
window comes forward."""
import os
import signal
import time

from cases_log import click
from session import Failure, wait_for

# The toolbar of the labels mode (cases_menus.TOOLBAR).
PRINTER_SETUP_ITEM = (402, 50)
BUY_POSTAGE_ITEM = (129, 50)

SILENT = "Printer Setup: no answer from the print system"
AGAIN = "Printer Setup: the print system answers again"


def scheduler_pid(session):
    """The stand-ins' private cupsd (a child of theirs)."""
    pid = session.standins.pid
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(c) for c in f.read().split()]
    except OSError:
        children = []
    for child in children:
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % child)) == "cupsd":
                return child
        except OSError:
            pass
    raise Failure("the stand-ins run no cupsd")


def stopped(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


def console_lines(session, text):
    with open(session.banner_path, errors="replace") as f:
        return [line for line in f if text in line]


def case_printer_setup_with_paused_scheduler(session):
    """Signed in, the scheduler is paused (SIGSTOP) and Printer Setup is
    clicked in the toolbar: the window is on the screen while the scheduler is
    still paused and before the program has given up asking it (the console
    has not yet said that it does not answer); then the window and the
    console say that the print system does not answer and the lists are as
    last saved. The scheduler resumed, the window closed and opened again:
    the console says that it answers again, with the demo's queue."""
    main = session.sign_in()
    cupsd = scheduler_pid(session)
    os.kill(cupsd, signal.SIGSTOP)
    try:
        wait_for("the scheduler to stop", lambda: stopped(cupsd), 10)
        clicked = time.monotonic()
        click(session, main, PRINTER_SETUP_ITEM)
        setup = session.wait_window("^Printer Setup", 60)
        shown = time.monotonic() - clicked
        print("Printer Setup showed %.2f s after the click, the scheduler paused" % shown, flush=True)
        if not stopped(cupsd):
            raise Failure("the scheduler runs again")
        if console_lines(session, SILENT) or console_lines(session, "The printing system did not answer"):
            raise Failure("Printer Setup showed only once the program had given up asking the scheduler "
                          "(%.1f s after the click)" % shown)
        # Drawn while the program still asks.
        time.sleep(0.5)
        session.screenshot_window(setup, "printer-setup-asking")
        said = wait_for("the console to say that the print system does not answer",
                        lambda: console_lines(session, SILENT), 30)
        print("".join(said), end="", flush=True)
        time.sleep(0.5)
        session.screenshot_window(setup, "printer-setup-silent")
        if not stopped(cupsd):
            raise Failure("the scheduler runs again")
    finally:
        os.kill(cupsd, signal.SIGCONT)

    session.keys(setup, "Escape")
    wait_for("Printer Setup to close", lambda: not session.window("^Printer Setup"), 10)
    click(session, main, PRINTER_SETUP_ITEM)
    setup = session.wait_window("^Printer Setup", 30)
    again = wait_for("the console to say that the print system answers again",
                     lambda: console_lines(session, AGAIN), 30)
    print("".join(again), end="", flush=True)
    if "with 0 print queue" in again[0]:
        raise Failure("the scheduler answered no queues: %r" % again[0])
    if len(console_lines(session, SILENT)) != 1:
        raise Failure("the silence was said %d times" % len(console_lines(session, SILENT)))
    time.sleep(0.5)
    session.screenshot_window(setup, "printer-setup-answered")


def case_toolbar_click_under_modal_window(session):
    """Buy Postage (an application-modal window) open over the main window,
    the main window focused and its Printer Setup toolbar item clicked: the
    click is refused, and the Buy Postage window comes forward with the
    keyboard focus (the refusal's beep goes with it) instead of nothing
    happening; no Printer Setup window opens."""
    main = session.sign_in()
    click(session, main, BUY_POSTAGE_ITEM)
    buy = session.wait_window("^Buy Postage", 30)
    time.sleep(1.0)
    session.xdotool("windowfocus", "--sync", main)
    time.sleep(0.5)
    focused = session.xdotool("getwindowfocus").strip()
    if focused == buy:
        raise Failure("the main window could not be focused with Buy Postage open")
    session.xdotool("mousemove", "--window", main, str(PRINTER_SETUP_ITEM[0]), str(PRINTER_SETUP_ITEM[1]), "click",
                    "1")
    wait_for("the Buy Postage window to take the focus",
             lambda: session.xdotool("getwindowfocus").strip() == buy, 10)
    session.screenshot_window(buy, "toolbar-click-under-modal")
    if session.window("^Printer Setup"):
        raise Failure("Printer Setup opened under the modal window")
    session.keys(buy, "Escape")
    wait_for("Buy Postage to close", lambda: not session.window("^Buy Postage"), 10)


def case_quit_while_printer_setup_asks(session):
    """The scheduler paused, Printer Setup opened, and Ctrl+Q pressed in the
    main window while the window still asks the scheduler: the program ends
    within 20 s, the scheduler still paused (its ask of the scheduler gives
    up as the program ends, and its thread is waited for), with status 0."""
    main = session.sign_in()
    cupsd = scheduler_pid(session)
    os.kill(cupsd, signal.SIGSTOP)
    try:
        wait_for("the scheduler to stop", lambda: stopped(cupsd), 10)
        click(session, main, PRINTER_SETUP_ITEM)
        session.wait_window("^Printer Setup", 60)
        program = session.program_pid()
        session.keys(main, "ctrl+q")
        quit_at = time.monotonic()
        wait_for("the program to end", lambda: session.program_pid() != program, 60)
        took = time.monotonic() - quit_at
        print("the program ended %.1f s after Ctrl+Q" % took, flush=True)
        if took > 20:
            raise Failure("the program took %.1f s to end after Ctrl+Q" % took)
        if not stopped(cupsd):
            raise Failure("the scheduler runs again")
    finally:
        os.kill(cupsd, signal.SIGCONT)
    # The stand-ins end their scheduler (which must run to take the signal)
    # and answer the program's status.
    status = session.standins.wait(30)
    if status != 0:
        raise Failure("the program ended with status %r" % status)
