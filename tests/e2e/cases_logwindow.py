"""A busy seller keeps the Mailing Log window open while printing: a letter
printed from the main window comes into the open window as its top row, and
the window answers a key once the piece is logged, over a log of 1,000
entries and over one of 100,000 alike (the same waits for both, each for
what the user sees or the file written, never for a time)."""
import os
import plistlib
import subprocess
import time

from cases_biglog import WAIT_SECONDS, label, labels, labels_xml, log_entries, settled_table, table_pixels
from cases_letters import print_a_letter
from cases_log import LOG_FIRST_ROW, click, visible_windows
from cases_waits import check_ended_well, keep_exit_statuses, wait_for_end
from session import Failure, wait_for

# What the walk waits for, whatever the log's size and however busy the
# machine: each wait ends on what it waits for (a window, a picture that
# changed, a file written); the time given to each only ends a walk whose
# program hangs. How long the window takes to answer is printed, never
# judged: how an append's cost grows with the log is measured by the
# benchmarks (LogWindowAppend*), side by side in one run.


def log_of(count):
    """A log of count labels with six-digit invoice numbers that another
    program wrote: plistlib's binary form for a short log, an XML property
    list made as text for a long one (plistlib takes minutes over 100,000
    entries on a busy machine)."""
    if count > 10000:
        return labels_xml(count, digits=6)
    return plistlib.dumps(labels(count, digits=6), fmt=plistlib.FMT_BINARY)


def popups(session):
    # A menu's window is found by its class (it has no plain name).
    return set(session.xdotool("search", "--onlyvisible", "--class", "").split())


def file_state(path):
    """What tells one write of the file from another."""
    status = os.stat(path)
    return status.st_ino, status.st_mtime_ns, status.st_size


def walk_open_log_window_while_printing(session, count):
    began = time.monotonic()
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    log_path = os.path.join(support, "mailinglog.plist")
    # The program's end is watched too: after the log's file was replaced,
    # Quit ends it with status 0. (Restarted before the log is written: the
    # run that goes reads no log.)
    statuses = keep_exit_statuses(session, runs=1)
    written_bytes = log_of(count)
    with open(log_path, "wb") as f:
        f.write(written_bytes)
    written_by_plistlib = file_state(log_path)
    print("%.0f s: the log written, the program started" % (time.monotonic() - began), flush=True)

    main = session.sign_in()
    # A log that another program wrote is written again in the program's
    # own layout, once, after it was read: the file holds the same entries.
    wait_for("the log file written in the program's layout", lambda: file_state(log_path) != written_by_plistlib,
             WAIT_SECONDS)
    with open(log_path, "rb") as f:
        if f.read() == written_bytes:
            raise Failure("the log file was written again in the other program's layout")
    del written_bytes
    samples = [0, 1, count // 2, count - 1]
    converted, entries = log_entries(log_path, samples)
    if converted != count or entries != [label(i, digits=6) for i in samples]:
        raise Failure("the log file written again holds %d entries, %r" % (converted, entries))
    print("%.0f s: the log file written in the program's layout" % (time.monotonic() - began), flush=True)
    if count > 2500:
        # The large-log warning comes first.
        alert = wait_for("the large-log warning", lambda: session.window_over(main), WAIT_SECONDS)
        session.keys(alert, "Escape")
        wait_for("the warning to go", lambda: alert not in visible_windows(session), WAIT_SECONDS)

    session.keys(main, "ctrl+l")
    log = session.wait_window("^Mailing Log$", WAIT_SECONDS)
    # Below the main window's address box, as a seller keeps it beside
    # the main window.
    session.xdotool("windowmove", "--sync", log, "0", "470")
    settled_table(session, log, "log-window-before")
    session.screenshot("log-window-before")
    print("%.0f s: the log window shows the log" % (time.monotonic() - began), flush=True)

    # The letter, printed from the main window with the log window open.
    written = file_state(log_path)
    print_a_letter(session, main)
    wait_for("the letter in the log file", lambda: file_state(log_path) != written, WAIT_SECONDS)
    logged = time.monotonic()

    # The window answers a key: once it shows the letter, Down moves the
    # selection a row down, and the table (brought above the main window)
    # shows it.
    session.xdotool("windowraise", log)
    before = settled_table(session, log, "log-window-logged")
    session.keys(log, "Down")
    wait_for("the log window to answer a key after the piece was logged",
             lambda: table_pixels(session, log, "log-window-answered") != before, WAIT_SECONDS)
    answer = time.monotonic() - logged
    wait_for("the printed PDF", session.pdfs, WAIT_SECONDS)
    print("%.0f s: the letter printed" % (time.monotonic() - began), flush=True)

    # The letter is the window's top row: its menu marks the letter
    # delivered in the log file, and leaves the entry before it as it was.
    # (The main window came to the front again as the letter printed.)
    session.xdotool("windowraise", log)
    settled_table(session, log, "log-window-with-letter")
    session.screenshot("log-window-with-letter")
    printed = file_state(log_path)
    # Delivery Status (the menu's last item) > Delivered (its first): each
    # key once the menu it goes to shows.
    shown = popups(session)
    click(session, log, LOG_FIRST_ROW, "3")
    menu = wait_for("the row's menu", lambda: popups(session) - shown, WAIT_SECONDS)
    session.xdotool("key", "Up", "Right")
    wait_for("the Delivery Status menu", lambda: popups(session) - shown - menu, WAIT_SECONDS)
    session.xdotool("key", "Return")

    wait_for("the log file written again", lambda: file_state(log_path) != printed, WAIT_SECONDS)
    checked = file_state(log_path)
    held, (first, second, previous, letter) = log_entries(log_path, [0, 1, -2, -1])
    if held != count + 1:
        raise Failure("the log file holds %d entries, not %d" % (held, count + 1))
    name = letter.get("QVShipmentToAddressKey", {}).get("QVAddressNameKey")
    if name != "Ada Lovelace":
        raise Failure("the last entry is not the letter: %r" % letter)
    if letter.get("QVShipmentDeliveryStatusKey") != "QVShipmentDeliveredStatus":
        raise Failure("the letter is not marked delivered: %r" % letter)
    if previous.get("QVShipmentDeliveryStatusKey") != "QVShipmentUndeliveredStatus":
        raise Failure("the entry before the letter was changed: %r" % previous)
    if [first, second] != [label(0, digits=6), label(1, digits=6)]:
        raise Failure("the first entries changed: %r" % [first, second])
    settled_table(session, log, "log-window-letter-delivered")
    print("%d entries: the log window answered a key %.2f s after the letter was logged" % (count, answer))
    session.keys(main, "ctrl+q")
    check_ended_well(wait_for_end(statuses, WAIT_SECONDS), "Quit after the log was written")
    # Quit wrote nothing more: the file holds what was read above.
    if file_state(log_path) != checked:
        after, _ = log_entries(log_path, [])
        if after != count + 1:
            raise Failure("after Quit the log file holds %d entries, not %d" % (after, count + 1))


def case_log_window_takes_a_printed_letter(session):
    """Over a log of 1,000 entries that plistlib wrote (which the program
    writes again in its own layout once it read it, the same entries), with
    the Mailing Log window open: a letter printed from the main window is
    logged, the window answers a key, and the letter is its top row (its
    menu marks the letter delivered); Quit then ends the program with
    status 0."""
    walk_open_log_window_while_printing(session, 1000)


def case_big_log_window_takes_a_printed_letter(session):
    """The same over a log of 100,000 entries in XML, with the same waits;
    Quit then ends the program with status 0."""
    walk_open_log_window_while_printing(session, 100000)
