"""A busy seller keeps the Mailing Log window open while printing: a letter
printed from the main window comes into the open window as its top row, and
the window answers a key as soon as the piece is logged, over a log of
1,000 entries and over one of 100,000 alike (the same waits for both)."""
import os
import subprocess
import time

from cases_biglog import labels_log
from cases_letters import print_a_letter
from cases_log import LOG_FIRST_ROW, click, visible_windows
from cases_waits import check_ended_well, keep_exit_statuses, wait_for_end
from session import Failure, wait_for

# What the walk waits, whatever the log's size: for the window to answer a
# key once the piece is logged, and for the logged piece. The walk checks
# that the window answers and shows the piece, not how fast: on a quiet
# machine it answers within a second at either size (the walk prints the
# time), but a machine running many walks at once can hold any program for
# seconds. How an append's cost grows with the log is measured by the
# benchmarks (LogWindowAppend*), side by side in one run.
ANSWER_SECONDS = 20.0
LOGGED_SECONDS = 60


def log_of(count):
    """count labels written by plistlib, six-digit invoice numbers."""
    return labels_log(count, digits=6)


def table_pixels(session, window, name):
    """The pixels of the window's table area, as grey bytes."""
    path = session.screenshot_window(window, name)
    return subprocess.run(["convert", path, "-crop", "900x380+40+100", "-colorspace", "Gray", "gray:-"],
                          env=session.env, capture_output=True, check=False).stdout


def last_entries(session, count):
    """The last entries of the log file (the whole file is read)."""
    return session.mailing_log()[-count:]


def walk_open_log_window_while_printing(session, count):
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    log_path = os.path.join(support, "mailinglog.plist")
    with open(log_path, "wb") as f:
        f.write(log_of(count))
    # The program's end is watched too: after the log's file was replaced,
    # Quit ends it with status 0.
    statuses = keep_exit_statuses(session, runs=1)

    main = session.sign_in()
    if count > 2500:
        # The large-log warning comes first.
        alert = wait_for("the large-log warning", lambda: session.window_over(main), 15)
        session.keys(alert, "Escape")
        wait_for("the warning to go", lambda: alert not in visible_windows(session), 5)

    session.keys(main, "ctrl+l")
    log = session.wait_window("^Mailing Log$", 60)
    # Below the main window's address box, as a seller keeps it beside
    # the main window.
    session.xdotool("windowmove", "--sync", log, "0", "470")
    time.sleep(2)
    session.screenshot("log-window-before")

    # The letter, printed from the main window with the log window open.
    written = os.stat(log_path).st_mtime_ns
    print_a_letter(session, main)
    wait_for("the letter in the log file", lambda: os.stat(log_path).st_mtime_ns != written, LOGGED_SECONDS)
    logged = time.monotonic()

    # The window answers a key at once: Down moves the selection a row down,
    # and the table (brought above the main window) shows it.
    session.xdotool("windowraise", log)
    before = table_pixels(session, log, "log-window-logged")
    session.keys(log, "Down")

    def answered():
        return table_pixels(session, log, "log-window-answered") != before

    wait_for("the log window to answer a key within %g s of the piece being logged" % ANSWER_SECONDS, answered,
             ANSWER_SECONDS + (time.monotonic() - logged))
    answer = time.monotonic() - logged
    if answer > ANSWER_SECONDS:
        raise Failure("the log window answered a key %.1f s after the piece was logged" % answer)
    wait_for("the printed PDF", session.pdfs, 60)
    time.sleep(1)

    # The letter is the window's top row: its menu marks the letter
    # delivered in the log file, and leaves the entry before it as it was.
    # (The main window came to the front again as the letter printed.)
    session.xdotool("windowraise", log)
    time.sleep(0.5)
    session.screenshot("log-window-with-letter")
    click(session, log, LOG_FIRST_ROW, "3")
    time.sleep(0.7)
    # Delivery Status (the menu's last item) > Delivered (its first).
    session.xdotool("key", "--delay", "150", "Up", "Right", "Return")

    def marked():
        entries = last_entries(session, 2)
        return len(entries) == 2 and entries[-1].get("QVShipmentDeliveryStatusKey") == "QVShipmentDeliveredStatus"

    wait_for("the letter marked delivered in the log file", marked, 60)
    entries = session.mailing_log()
    if len(entries) != count + 1:
        raise Failure("the log file holds %d entries, not %d" % (len(entries), count + 1))
    letter, previous = entries[-1], entries[-2]
    name = letter.get("QVShipmentToAddressKey", {}).get("QVAddressNameKey")
    if name != "Ada Lovelace":
        raise Failure("the last entry is not the letter: %r" % letter)
    if previous.get("QVShipmentDeliveryStatusKey") != "QVShipmentUndeliveredStatus":
        raise Failure("the entry before the letter was changed: %r" % previous)
    if [e.get("QVShipmentInvoiceNumberKey") for e in entries[:2]] != ["INV-000000", "INV-000001"]:
        raise Failure("the first entries changed: %r" % entries[:2])
    time.sleep(0.5)
    session.screenshot_window(log, "log-window-letter-delivered")
    print("%d entries: the log window answered a key %.2f s after the letter was logged" % (count, answer))
    session.keys(main, "ctrl+q")
    check_ended_well(wait_for_end(statuses, 60), "Quit after the log was written")
    if len(session.mailing_log()) != count + 1:
        raise Failure("after Quit the log file holds %d entries, not %d" % (len(session.mailing_log()), count + 1))


def case_log_window_takes_a_printed_letter(session):
    """Over a log of 1,000 entries, with the Mailing Log window open: a
    letter printed from the main window is logged, the window answers a key
    within the walk's wait, and the letter is its top row (its menu marks
    the letter delivered); Quit then ends the program with status 0."""
    walk_open_log_window_while_printing(session, 1000)


def case_big_log_window_takes_a_printed_letter(session):
    """The same over a log of 100,000 entries, with the same waits; Quit then
    ends the program with status 0."""
    walk_open_log_window_while_printing(session, 100000)
