"""A year of shipping: the program starts over a mailing log of 30,000
entries. The large-log warning comes as soon as the main window shows and
answers a key at once (the log is read meanwhile on a worker thread), the
postage bought then is added to the log's file after the entries, and the
mailing-log window shows the rows."""
import datetime
import os
import plistlib
import struct
import subprocess
import time

from cases_log import click, open_buy_postage, visible_windows, wait_new_window
from session import Failure, wait_for

ENTRIES = 30000
LABELS_START = datetime.datetime(2014, 1, 1, 9, 0)
# Each wait of these walks ends on what it waits for; the time given to it
# only ends a walk whose program hangs (a machine running many walks at
# once holds a program for many seconds).
WAIT_SECONDS = 120


def labels_log(count, digits=5):
    """count labels (labels()) written by plistlib (whose layout differs from
    the program's own writer)."""
    return plistlib.dumps(labels(count, digits), fmt=plistlib.FMT_BINARY)


def labels(count, digits=5):
    """count labels (label())."""
    return [label(i, digits) for i in range(count)]


def label(i, digits=5):
    """The i-th label: one every 15 minutes from January 2014, awaited
    (undelivered), its invoice number of `digits` digits."""
    return {
        "QVShipmentInvoiceNumberKey": "INV-%0*d" % (digits, i),
        "QVShipmentToAddressKey": {
            "QVAddressNameKey": "Pat Reader %d" % i,
            "QVAddressStreetKey": "%d Oak Lane" % (i % 997 + 1),
            "QVAddressCityKey": "Dover",
            "QVAddressStateKey": "DE",
            "QVAddressZIP5Key": "19901",
        },
        "QVShipmentPrintDateKey": LABELS_START + datetime.timedelta(minutes=15 * i),
        "QVShipmentPriceKey": "%d.25" % (i % 9 + 1),
        "QVShipmentWeightNumberKey": i % 70 + 1,
        "QVUSPSShipmentRateClassKey": "QVUSPSPriorityMail",
        "QVUSPSShipmentPICKey": "9405511899223197%06d" % i,
        "QVShipmentDeliveryStatusKey": "QVShipmentUndeliveredStatus",
    }


LABEL_XML = ("<dict><key>QVShipmentInvoiceNumberKey</key><string>INV-%s</string>"
             "<key>QVShipmentToAddressKey</key><dict>"
             "<key>QVAddressNameKey</key><string>Pat Reader %d</string>"
             "<key>QVAddressStreetKey</key><string>%d Oak Lane</string>"
             "<key>QVAddressCityKey</key><string>Dover</string>"
             "<key>QVAddressStateKey</key><string>DE</string>"
             "<key>QVAddressZIP5Key</key><string>19901</string></dict>"
             "<key>QVShipmentPrintDateKey</key><date>%s</date>"
             "<key>QVShipmentPriceKey</key><string>%d.25</string>"
             "<key>QVShipmentWeightNumberKey</key><integer>%d</integer>"
             "<key>QVUSPSShipmentRateClassKey</key><string>QVUSPSPriorityMail</string>"
             "<key>QVUSPSShipmentPICKey</key><string>9405511899223197%06d</string>"
             "<key>QVShipmentDeliveryStatusKey</key><string>QVShipmentUndeliveredStatus</string></dict>\n")


def labels_xml(count, digits=5):
    """The same labels as labels() in an XML property list, made as text:
    quick to make on a busy machine, where plistlib takes minutes over
    100,000 entries."""
    # The print dates: a day's 96 quarter hours from 09:00 on.
    quarters = ["%02d:%02d:00Z" % divmod(9 * 60 + 15 * q, 60) for q in range(96 - 36)]
    quarters += ["%02d:%02d:00Z" % divmod(15 * q, 60) for q in range(36)]
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
             '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n<array>\n']
    day = LABELS_START.date()
    for i in range(count):
        q = i % 96
        if i and q == 60:
            day += datetime.timedelta(days=1)
        printed = day.isoformat() + "T" + quarters[q]
        parts.append(LABEL_XML % ("%0*d" % (digits, i), i, i % 997 + 1, printed, i % 9 + 1, i % 70 + 1, i))
    parts.append("</array>\n</plist>\n")
    return "".join(parts).encode()


def log_entries(path, indexes):
    """The number of entries of a binary property list file whose root is
    an array, and its entries at those indexes (negative ones from the
    end), decoded without the others: on a busy machine plistlib takes a
    minute to read 100,000 entries."""
    parser = plistlib._BinaryPlistParser(dict_type=dict)
    with open(path, "rb") as f:
        if f.read(8) != b"bplist00":
            raise Failure("%s is not a binary property list" % path)
        parser._fp = f
        f.seek(-32, os.SEEK_END)
        offset_size, parser._ref_size, objects, top, table = struct.unpack(">6xBBQQQ", f.read(32))
        f.seek(table)
        parser._object_offsets = parser._read_ints(objects, offset_size)
        parser._objects = [plistlib._undefined] * objects
        f.seek(parser._object_offsets[top])
        token = f.read(1)[0]
        if token & 0xF0 != 0xA0:
            raise Failure("the root of %s is not an array" % path)
        count = parser._get_size(token & 0x0F)
        refs = parser._read_refs(count)
        return count, [parser._read_object(refs[i]) for i in indexes]


def big_log():
    """The walk's 30,000 labels, in XML made as text (plistlib takes minutes
    over them on a busy machine)."""
    return labels_xml(ENTRIES)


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
    """Over a 30,000-entry log that another program wrote: the large-log warning
    comes over the main window (the walk prints how long after it) and goes
    with Escape, postage bought then is logged after the 30,000 entries
    (the log file's first and last entries read), and the main
    window opens the mailing log with Ctrl+L, whose window lists the rows
    (screenshot) and narrows them to the one piece searched for."""
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    log_path = os.path.join(support, "mailinglog.plist")
    with open(log_path, "wb") as f:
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
    count, (first, second, third, last) = log_entries(log_path, [0, 1, 2, -1])
    if count != ENTRIES + 1:
        raise Failure("after the purchase the log file holds %d entries" % count)
    if last.get("QVUSPSShipmentRHOTransactionTypeKey") != "Purchase":
        raise Failure("the last entry is not the purchase: %r" % last)
    if [e.get("QVShipmentInvoiceNumberKey") for e in (first, second, third)] != ["INV-00000", "INV-00001",
                                                                                 "INV-00002"]:
        raise Failure("the first entries changed: %r" % [first, second, third])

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
