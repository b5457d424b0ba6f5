"""A year of shipping: the program starts over a mailing log of 30,000
entries. The large-log warning comes as soon as the main window shows and
answers a key at once (the log is read meanwhile on a worker thread), the
postage bought then is added to the log's file after the entries, and the
mailing-log window shows the rows."""
import datetime
import os
import plistlib
import subprocess
import time

from cases_log import click, open_buy_postage, visible_windows, wait_new_window
from session import Failure, wait_for

ENTRIES = 30000
# Each wait of these walks ends on what it waits for; the time given to it
# only ends a walk whose program hangs (a machine running many walks at
# once holds a program for many seconds).
WAIT_SECONDS = 120


def labels_log(count, digits=5):
    """count labels, one every 15 minutes from January 2014, awaited
    (undelivered), invoice numbers of `digits` digits, written by plistlib
    (whose layout differs from the program's own writer)."""
    start = datetime.datetime(2014, 1, 1, 9, 0)
    entries = []
    for i in range(count):
        entries.append({
            "QVShipmentInvoiceNumberKey": "INV-%0*d" % (digits, i),
            "QVShipmentToAddressKey": {
                "QVAddressNameKey": "Pat Reader %d" % i,
                "QVAddressStreetKey": "%d Oak Lane" % (i % 997 + 1),
                "QVAddressCityKey": "Dover",
                "QVAddressStateKey": "DE",
                "QVAddressZIP5Key": "19901",
            },
            "QVShipmentPrintDateKey": start + datetime.timedelta(minutes=15 * i),
            "QVShipmentPriceKey": "%d.25" % (i % 9 + 1),
            "QVShipmentWeightNumberKey": i % 70 + 1,
            "QVUSPSShipmentRateClassKey": "QVUSPSPriorityMail",
            "QVUSPSShipmentPICKey": "9405511899223197%06d" % i,
            "QVShipmentDeliveryStatusKey": "QVShipmentUndeliveredStatus",
        })
    return plistlib.dumps(entries, fmt=plistlib.FMT_BINARY)


def big_log():
    """The walk's 30,000 labels."""
    return labels_log(ENTRIES)


def table_rows_drawn(session, window, name):
    """How many pixel rows of the window's table area hold dark text."""
    path = session.screenshot_window(window, name)
    png = path[:-4] + ".png"
    subprocess.run(["convert", path, png], env=session.env, check=False)
    text = subprocess.run(["convert", png, "-crop", "900x380+40+100", "-colorspace", "Gray", "-threshold", "50%",
                           "-scale", "1x380!", "-compress", "none", "pgm:-"],
                          env=session.env, capture_output=True, check=False).stdout.decode(errors="replace")
    values = text.split()[4:]
    # A row of the crop scaled to one pixel is darker than white where text
    # crosses it.
    return sum(1 for value in values if value.isdigit() and int(value) < 250)


def rows_drawn(session, window, name, least):
    """The dark pixel rows of the window's table, once there are at least
    `least` (None before)."""
    rows = table_rows_drawn(session, window, name)
    return rows if rows >= least else None


def table_pixels(session, window, name):
    """The pixels of the window's table area, as grey bytes."""
    path = session.screenshot_window(window, name)
    return subprocess.run(["convert", path, "-crop", "900x380+40+100", "-colorspace", "Gray", "gray:-"],
                          env=session.env, capture_output=True, check=False).stdout


def settled_table(session, window, name):
    """The table's pixels once two pictures in a row show the same: what
    the window shows once it handled what it was given."""
    last = [None]

    def same():
        now = table_pixels(session, window, name)
        settled = now if now and now == last[0] else None
        last[0] = now
        return settled

    return wait_for("the window's table to settle", same, WAIT_SECONDS)


def case_big_log_answers_while_read(session):
    """Over a 30,000-entry log: the large-log warning is up within seconds of
    the main window and goes with Escape,
    postage bought then is logged after the 30,000 entries, and the main
    window opens the mailing log with Ctrl+L, whose window lists the rows
    (screenshot) and narrows them to the one piece searched for."""
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    with open(os.path.join(support, "mailinglog.plist"), "wb") as f:
        f.write(big_log())

    main = session.sign_in()
    shown = time.monotonic()
    # The warning comes from the file's count, not from a full read (how
    # long it takes is printed, not judged: a busy machine holds any
    # program for seconds).
    alert = wait_for("the large-log warning", lambda: session.window_over(main), WAIT_SECONDS)
    waited = time.monotonic() - shown
    session.screenshot_window(alert, "large-log-warning")
    session.keys(alert, "Escape")
    wait_for("the warning to go after Escape", lambda: alert not in visible_windows(session), WAIT_SECONDS)

    # Postage bought now is the first piece after opening: it is added to
    # the file after the 30,000 entries, which stay as they were.
    panel = open_buy_postage(session, main, WAIT_SECONDS)
    known = visible_windows(session)
    session.keys(panel, "Return")
    # The progress panel shows while the request waits (keys are ignored
    # there), then the purchase's alert: Return on each new window until the
    # Buy Postage panel closes.
    wait_new_window(session, known, "the purchase's progress or alert", WAIT_SECONDS)

    def answered():
        if panel not in visible_windows(session):
            return True
        for window in visible_windows(session) - known:
            session.keys(window, "Return")
        time.sleep(0.5)
        return False

    wait_for("the Buy Postage panel to close", answered, WAIT_SECONDS)
    log_entries = session.mailing_log()
    if len(log_entries) != ENTRIES + 1:
        raise Failure("after the purchase the log file holds %d entries" % len(log_entries))
    if log_entries[-1].get("QVUSPSShipmentRHOTransactionTypeKey") != "Purchase":
        raise Failure("the last entry is not the purchase: %r" % log_entries[-1])
    if [e.get("QVShipmentInvoiceNumberKey") for e in log_entries[:3]] != ["INV-00000", "INV-00001", "INV-00002"]:
        raise Failure("the first entries changed: %r" % log_entries[:3])

    # The main window answers the log's shortcut; the window lists the rows.
    session.keys(main, "ctrl+l")
    log = session.wait_window("^Mailing Log$", WAIT_SECONDS)
    rows = wait_for("the mailing-log window's rows", lambda: rows_drawn(session, log, "mailing-log-rows", 100),
                    WAIT_SECONDS)

    # Searching, typed key by key into the toolbar's search field (at the
    # toolbar's right end): "reader 2999" then "9" leaves the one piece to
    # Pat Reader 29999; emptying the field brings every row back.
    width = session.geometry(log).get("WIDTH", 1000)
    click(session, log, (width - 90, 43))
    session.xdotool("type", "--delay", "40", "reader 2999")
    settled_table(session, log, "mailing-log-search-typed")
    session.xdotool("type", "--delay", "40", "9")

    def one_row():
        return table_rows_drawn(session, log, "mailing-log-search") < 30

    wait_for("the search to leave one row", one_row, WAIT_SECONDS)
    session.xdotool("key", "ctrl+a", "BackSpace")
    wait_for("every row back after emptying the search",
             lambda: table_rows_drawn(session, log, "mailing-log-search-emptied") >= 100, WAIT_SECONDS)

    # Closed with a search in its field, the window opens again showing
    # that search (what the search kept for its next key went with the
    # window, and is made again).
    click(session, log, (width - 90, 43))
    session.xdotool("type", "--delay", "40", "reader 29998")
    wait_for("the second search to leave one row",
             lambda: table_rows_drawn(session, log, "mailing-log-search-2") < 30, WAIT_SECONDS)
    session.keys(log, "ctrl+w")
    wait_for("the log window to close", lambda: log not in visible_windows(session), WAIT_SECONDS)
    session.keys(main, "ctrl+l")
    log = session.wait_window("^Mailing Log$", WAIT_SECONDS)
    wait_for("the opened window to show the search's one row",
             lambda: table_rows_drawn(session, log, "mailing-log-search-reopened") < 30, WAIT_SECONDS)
    click(session, log, (width - 90, 43))
    session.xdotool("key", "ctrl+a", "BackSpace")
    wait_for("every row back after emptying the search again",
             lambda: table_rows_drawn(session, log, "mailing-log-search-emptied-2") >= 100, WAIT_SECONDS)
    print("large-log warning %.1f s after the main window; %d dark lines in the log's table" % (waited, rows))
