"""Roads of printing and of the mailing log that a user takes besides the
plain Print: the preview sheet (Preview before printing), a batch printed
from the address drawer, tracking many pieces at once from the log, the
mailing record printed from the log, and the log archived and restored
(also into a log whose file cannot be written)."""
import datetime
import os
import plistlib
import subprocess
import time

from cases_labels import MAILPIECE_POPUP, type_address, whole_pdf
from cases_letters import print_a_letter
from cases_log import (LOG_FIRST_ROW, click, dollars, log_with_first_row_selected, mils_of, refuse_jobs,
                       visible_windows, wait_gone, wait_new_window)
from session import Failure, decode_indicium, wait_for

# Places in the program's windows, from their upper left corner. The
# mailing log opens at 1000 x 620: its toolbar's Batch Check and Print
# Record, and the Archive… and Restore… buttons at its foot.
LOG_BATCH_CHECK = (157, 43)
LOG_PRINT_RECORD = (248, 43)
LOG_ARCHIVE = (769, 597)
LOG_RESTORE = (855, 597)
LOG_ROW_HEIGHT = 20
# The "Preview before printing" box of the General preferences.
PREVIEW_BOX = (16, 179)
# The main window's toolbar button that opens the address drawer.
ADDRESSES_BUTTON = (307, 50)
# The drawer's first row, from the window's right edge and top.
DRAWER_ROW_FROM_RIGHT, DRAWER_FIRST_ROW_Y, DRAWER_ROW_HEIGHT = 97, 200, 30
# The name of the program's alerts and sheets.
ALERT = "^Tolvane for Mac$"
ADA = ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"]


def picture(session, window, name):
    """The window as it shows on the screen, kept as NAME.png in the walk's
    folder (a picture of a dialog alone comes out black); answers the path
    and how many colours it holds, so that an empty window can be told."""
    geometry = session.geometry(window)
    if "WIDTH" not in geometry:
        raise Failure("%s: the window is gone" % name)
    png = os.path.join(session.workdir, name + ".png")
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (geometry["WIDTH"], geometry["HEIGHT"],
                                                                             geometry["X"], geometry["Y"]), png],
                   env=session.env, check=True, capture_output=True)
    counted = subprocess.run(["convert", png, "-format", "%k", "info:"], check=True, capture_output=True, text=True)
    return png, int(counted.stdout.strip() or 0)


def shown_picture(session, window, name, least_colours=16):
    """A picture of the window that shows something (more than a few
    colours: a blank or black window fails the walk)."""
    png, colours = picture(session, window, name)
    if colours < least_colours:
        raise Failure("%s shows only %d colours: nothing drawn (%s)" % (name, colours, png))
    return png


def open_popup(session, window, place):
    """Clicks a pop-up button and waits until its list shows, so that what
    is typed next goes to the list (on a loaded machine a click may be
    answered late, or lost: it is tried again)."""
    def popups():
        # A pop-up's list is found by its class (it has no plain name).
        return set(session.xdotool("search", "--onlyvisible", "--class", "").split())

    before = popups()
    for attempt in range(3):
        click(session, window, place)
        try:
            wait_for("the pop-up's list", lambda: popups() - before, 5)
            break
        except Failure:
            if attempt == 2:
                raise
    time.sleep(0.5)


def choose_mailpiece(session, main, name):
    """The Mailpiece pop-up opened, the item found by typing its name and
    chosen with Return."""
    open_popup(session, main, tuple(int(v) for v in MAILPIECE_POPUP))
    session.xdotool("type", "--delay", "40", name)
    session.xdotool("key", "Return")
    time.sleep(1.0)


def pdf_text(pdf):
    return subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout


def new_pdf(session, before, what):
    """The path of the one PDF printed since `before` (the names the queue
    had), once it is whole."""
    pdfs = wait_for(what, lambda: len(session.pdfs()) > len(before) and session.pdfs(), 60)
    fresh = [p for p in pdfs if p not in before]
    if len(fresh) != 1:
        raise Failure("%s: %d PDFs came: %r" % (what, len(fresh), fresh))
    return whole_pdf(session, pdfs.index(fresh[0]) + 1)


def spaced(number):
    """A tracking number as the labels and records print it, in groups of
    four."""
    return " ".join(number[i:i + 4] for i in range(0, len(number), 4))


def unchanged(session, before, what):
    """Nothing was charged, printed or logged since `before` (account, PDFs,
    log)."""
    account, pdfs, log = before
    if session.account()["balanceMils"] != account["balanceMils"]:
        raise Failure("%s moved the balance by %d mils" %
                      (what, account["balanceMils"] - session.account()["balanceMils"]))
    if session.pdfs() != pdfs:
        raise Failure("%s printed %r" % (what, sorted(set(session.pdfs()) - set(pdfs))))
    if len(session.mailing_log()) != len(log):
        raise Failure("%s was logged" % what)


def state(session):
    return session.account(), session.pdfs(), session.mailing_log()


# ---- The preview sheet

def turn_on_preview(session, main):
    """Preferences (Ctrl+,), General: "Preview before printing" ticked, the
    window closed with Ctrl+W; the setting is stored."""
    known = visible_windows(session)
    session.keys(main, "ctrl+comma")
    preferences = wait_new_window(session, known, "the preferences window")
    time.sleep(1)
    click(session, preferences, PREVIEW_BOX)
    time.sleep(0.5)
    shown_picture(session, preferences, "preview-preference")
    session.keys(preferences, "ctrl+w")
    wait_gone(session, preferences, "the preferences window to close")
    settings = os.path.join(session.run_dir, "config", "Tolvane", "Tolvane.ini")
    with open(settings) as f:
        if "previewOnPrint=bool:true" not in f.read():
            raise Failure("ticking \"Preview before printing\" did not store the setting")


def open_preview(session, main, name):
    """Ctrl+P: the "Label Preview" sheet, with a label drawn in it."""
    preview = session.window_by_keys(main, ["ctrl+p"], "^Label Preview")
    time.sleep(1.5)
    shown_picture(session, preview, name)
    return preview


def case_roads_preview_sheet(session):
    """Preferences: "Preview before printing" on. Print then shows the Label
    Preview sheet with a sample label and buys nothing; Escape closes it
    with nothing printed, charged or logged. Test Print Label prints the
    void sample (the sample tracking number, not a vendor's) and charges
    nothing. Shown once more, Return (the default button, Print Label, even
    after Test Print had the focus) prints the live label: charged once,
    logged once, and the PDF carries the logged tracking number and the
    indicium of the vendor's account."""
    main = session.sign_in()
    turn_on_preview(session, main)
    choose_mailpiece(session, main, "Flat Rate Envelope")
    type_address(session, main, ADA)
    time.sleep(1)

    before = state(session)
    preview = open_preview(session, main, "preview-sheet")
    unchanged(session, before, "showing the preview")
    session.keys(preview, "Escape")
    wait_gone(session, preview, "the preview to close with Escape")
    time.sleep(2)
    unchanged(session, before, "the preview closed with Escape")

    # Test Print Label: the middle of the three buttons at the sheet's foot.
    preview = open_preview(session, main, "preview-sheet-again")
    geometry = session.geometry(preview)
    click(session, preview, (geometry["WIDTH"] - 150, geometry["HEIGHT"] - 24))
    test_pdf = new_pdf(session, before[1], "the test print's PDF")
    time.sleep(2)
    if session.account()["balanceMils"] != before[0]["balanceMils"] or len(session.mailing_log()) != len(before[2]):
        raise Failure("the test print was charged or logged")
    subprocess.run(["pdftoppm", "-r", "60", "-png", test_pdf, os.path.join(session.workdir, "preview-test-print")],
                   check=True)

    # Print Label (the sheet's default button): the live label.
    printed = session.pdfs()
    preview = open_preview(session, main, "preview-sheet-live")
    session.keys(preview, "Return")
    wait_gone(session, preview, "the preview to close after Print Label")
    live_pdf = new_pdf(session, printed, "the live label's PDF")
    log = wait_for("the live label in the log", lambda: len(session.mailing_log()) > len(before[2]) and
                   session.mailing_log(), 20)
    if len(log) != len(before[2]) + 1:
        raise Failure("Print Label logged %d entries" % (len(log) - len(before[2])))
    entry = log[-1]
    pic = entry.get("QVUSPSShipmentPICKey", "")
    charged = before[0]["balanceMils"] - session.account()["balanceMils"]
    if not pic or charged != mils_of(entry["QVUSPSShipmentPostageKey"]):
        raise Failure("Print Label charged %d mils for an entry of %r (tracking number %r)" %
                      (charged, entry.get("QVUSPSShipmentPostageKey"), pic))
    live_text, test_text = pdf_text(live_pdf), pdf_text(test_pdf)
    if spaced(pic) not in live_text:
        raise Failure("the live label does not carry the logged tracking number %s: %r" % (pic, live_text[:400]))
    if spaced(pic) in test_text or "Ada Lovelace" not in test_text:
        raise Failure("the test print is not the void sample of the piece: %r" % test_text[:400])
    if "ACCT " + str(entry.get("QVUSPSShipmentRHOAccountKey")) not in decode_indicium(live_pdf, session.workdir):
        raise Failure("the live label's indicium is not the account's")


# ---- Batch printing from the address drawer

BATCH_CARDS = [
    ("Babbage", "Charles", "1 Elm St", "Dover", "DE", "19901"),
    ("Hopper", "Grace", "2 Oak Ave", "Arlington", "VA", "22201"),
    # ZIP 00000: the stand-in's address correction finds no such address.
    ("Nobody", "Nemo", "3 Nowhere Rd", "Nowhere", "ZZ", "00000"),
]


def write_cards(session, cards):
    book = os.path.join(session.run_dir, "support", "Address Book")
    os.makedirs(book, exist_ok=True)
    for last, first, street, city, region, zip5 in cards:
        with open(os.path.join(book, last + ".vcf"), "w") as f:
            f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%s;%s;;;\r\nFN:%s %s\r\nADR;TYPE=HOME:;;%s;%s;%s;%s;USA\r\n"
                    "END:VCARD\r\n" % (last, first, first, last, street, city, region, zip5))


def select_drawer_rows(session, main, count):
    """The toolbar's Addresses opens the drawer; its first row clicked, the
    last of `count` rows shift-clicked."""
    narrow = session.geometry(main).get("WIDTH", 0)
    click(session, main, ADDRESSES_BUTTON)
    wait_for("the drawer to open", lambda: session.geometry(main).get("WIDTH", 0) > narrow + 100, 30)
    time.sleep(2)
    x = session.geometry(main)["WIDTH"] - DRAWER_ROW_FROM_RIGHT
    click(session, main, (x, DRAWER_FIRST_ROW_Y))
    time.sleep(0.7)
    session.xdotool("keydown", "shift")
    click(session, main, (x, DRAWER_FIRST_ROW_Y + (count - 1) * DRAWER_ROW_HEIGHT))
    session.xdotool("keyup", "shift")
    time.sleep(1.5)


def case_roads_batch_print(session):
    """Three cards in the address book, one at a ZIP that does not exist.
    The drawer opened, the three rows selected, Print: the "Batch Print"
    sheet names 3 addresses; Print Batch prints a label for each of the two
    that verify (two PDFs, two pieces sold to their ZIP Codes, two log
    entries with their names) and ends with "1 of your batch could not be
    printed."; View Addresses writes the one address left out to
    tolvane-badaddresses.txt and hands that file to the desktop."""
    write_cards(session, BATCH_CARDS)
    main = session.sign_in()
    before = state(session)
    select_drawer_rows(session, main, len(BATCH_CARDS))
    shown_picture(session, main, "batch-selected")

    known = visible_windows(session)
    session.keys(main, "ctrl+p")
    sheet = wait_new_window(session, known, "the Batch Print sheet")
    time.sleep(1)
    shown_picture(session, sheet, "batch-sheet")
    # Print Batch is the sheet's default button.
    known = visible_windows(session) - {sheet}
    session.keys(sheet, "Return")

    # The report at the end of the batch (the progress panel that shows
    # meanwhile is a low strip).
    def report_shown():
        shown = [w for w in visible_windows(session) - known - {sheet} if session.geometry(w).get("HEIGHT", 0) > 90]
        return shown[0] if shown else None

    report = wait_for("the batch's report", report_shown, 90)
    time.sleep(1)
    shown_picture(session, report, "batch-report")

    good = BATCH_CARDS[:2]
    wait_for("the batch's two PDFs", lambda: len(session.pdfs()) >= len(before[1]) + 2, 60)
    whole_pdf(session, len(before[1]) + 2)
    time.sleep(1)
    account = session.account()
    sold = account["pieces"][len(before[0]["pieces"]):]
    if sorted(p["toZip5"] for p in sold) != sorted(card[5] for card in good):
        raise Failure("the batch sold pieces to %r, not to the two addresses that verify" %
                      [p["toZip5"] for p in sold])
    log = session.mailing_log()[len(before[2]):]
    names = sorted(e.get("QVShipmentToAddressKey", {}).get("QVAddressNameKey", "") for e in log)
    if names != sorted("%s %s" % (card[1], card[0]) for card in good):
        raise Failure("the batch logged %r" % names)
    if len(session.pdfs()) != len(before[1]) + 2:
        raise Failure("the batch printed %d PDFs for two labels" % (len(session.pdfs()) - len(before[1])))
    spent = before[0]["balanceMils"] - account["balanceMils"]
    if spent != sum(p["amountMils"] for p in sold) or spent != sum(mils_of(e["QVUSPSShipmentPostageKey"]) for e in log):
        raise Failure("the balance moved by %d mils for pieces of %r" % (spent, [p["amountMils"] for p in sold]))

    # View Addresses: the right-hand button of the report.
    geometry = session.geometry(report)
    click(session, report, (geometry["WIDTH"] - 73, geometry["HEIGHT"] - 25))
    wait_gone(session, report, "the report to close")
    listed = os.path.join(session.run_dir, "support", "tolvane-badaddresses.txt")
    wait_for("the list of addresses left out", lambda: os.path.exists(listed), 10)
    with open(listed) as f:
        text = f.read()
    if text != "Nemo Nobody\n3 Nowhere Rd\nNowhere ZZ 00000\n\n":
        raise Failure("the addresses left out are listed as %r" % text)
    wait_for("the list handed to the desktop", lambda: any(u.endswith("/tolvane-badaddresses.txt")
                                                           for u in session.opened_urls()), 10)


# ---- Batch tracking from the mailing log

def print_flat_rate_envelopes(session, main, count):
    """A letter to Ada, then that many Priority Mail Flat Rate Envelopes to
    her; answers the log."""
    print_a_letter(session, main)
    wait_for("the letter in the log", lambda: len(session.mailing_log()) == 1, 60)
    choose_mailpiece(session, main, "Flat Rate Envelope")
    for number in range(count):
        session.keys(main, "ctrl+p")
        wait_for("envelope %d in the log" % (number + 1), lambda: len(session.mailing_log()) == number + 2, 60)
        time.sleep(1)
    wait_for("the pieces' PDFs", lambda: len(session.pdfs()) == count + 1, 60)
    whole_pdf(session, count + 1)
    log = session.mailing_log()
    if [bool(e.get("QVUSPSShipmentPICKey")) for e in log] != [False] + [True] * count:
        raise Failure("the pieces printed are not a letter and %d tracked envelopes: %r" %
                      (count, [(e.get("QVUSPSShipmentRateClassKey"), e.get("QVUSPSShipmentPICKey")) for e in log]))
    return log


def case_roads_batch_track(session):
    """A letter and two Priority Mail Flat Rate Envelopes printed. The
    mailing log's Batch Check opens "Track/Confirm Shipments" with the last
    30 days chosen; Track asks USPS tracking for the two envelopes (the
    stand-in answers that each is awaited): each is marked undelivered in
    the log's file, the letter (nothing to track) keeps no status, and the
    window closes at the end of the run."""
    main = session.sign_in()
    print_flat_rate_envelopes(session, main, 2)
    log_window = log_with_first_row_selected(session, main)
    known = visible_windows(session)
    click(session, log_window, LOG_BATCH_CHECK)
    tracker = wait_new_window(session, known, "the batch-tracking window")
    time.sleep(1)
    shown_picture(session, tracker, "batch-track")
    if session.xdotool("getwindowname", tracker).split(" — ")[0].strip() != "Track/Confirm Shipments":
        raise Failure("Batch Check opened %r" % session.xdotool("getwindowname", tracker))
    # Track: the button at the window's lower right.
    geometry = session.geometry(tracker)
    click(session, tracker, (geometry["WIDTH"] - 51, geometry["HEIGHT"] - 23))

    def statuses():
        return [e.get("QVShipmentDeliveryStatusKey") for e in session.mailing_log()]

    wait_for("the envelopes' statuses in the log file", lambda: statuses()[1:] == ["QVShipmentUndeliveredStatus"] * 2,
             30)
    wait_gone(session, tracker, "the batch-tracking window to close at the end of the run", 20)
    if statuses()[0] is not None:
        raise Failure("the letter, which has nothing to track, was marked %r" % statuses()[0])
    shown_picture(session, log_window, "batch-tracked-log")


# ---- The mailing record printed from the log

def case_roads_print_record(session):
    """A letter and a Priority Mail Flat Rate Envelope printed. In the
    mailing log, the envelope's row and Print Record: the print panel (not
    the page set-up) shows and is answered with Print, and the "Mailing
    Record" prints, naming the piece's class, tracking number, postage and
    addressee; nothing is charged. The letter's row (no tracking number)
    prints no record. With the queue refusing jobs (cupsreject), Print
    Record of the envelope puts up an alert that the record did not print."""
    main = session.sign_in()
    log = print_flat_rate_envelopes(session, main, 1)
    envelope = log[-1]
    log_window = log_with_first_row_selected(session, main)
    before = state(session)

    known = visible_windows(session)
    click(session, log_window, LOG_PRINT_RECORD)
    settings = wait_new_window(session, known, "the record's print panel")
    time.sleep(1)
    shown_picture(session, settings, "record-settings")
    # The panels are named "<panel> — <the program's name>".
    title = session.xdotool("getwindowname", settings).strip()
    if title.split(" \u2014 ")[0] != "Print":
        raise Failure("Print Record showed %r, not the print panel" % title)
    session.keys(settings, "Return")
    record = new_pdf(session, before[1], "the mailing record's PDF")
    subprocess.run(["pdftoppm", "-r", "60", "-png", record, os.path.join(session.workdir, "record")], check=True)
    text = " ".join(pdf_text(record).split())
    expected = ["Mailing Record", "Priority Mail", spaced(envelope["QVUSPSShipmentPICKey"]),
                dollars(mils_of(envelope["QVUSPSShipmentPostageKey"])), "Ada Lovelace", "Washington DC 20500"]
    missing = [t for t in expected if t not in text]
    if missing:
        raise Failure("the mailing record lacks %r: %r" % (missing, text[:600]))
    if session.account()["balanceMils"] != before[0]["balanceMils"] or len(session.mailing_log()) != len(log):
        raise Failure("printing the record charged or logged something")

    # The letter's row: Print Record does nothing for a piece without a
    # tracking number.
    printed = session.pdfs()
    click(session, log_window, (LOG_FIRST_ROW[0], LOG_FIRST_ROW[1] + LOG_ROW_HEIGHT))
    time.sleep(0.5)
    known = visible_windows(session)
    click(session, log_window, LOG_PRINT_RECORD)
    time.sleep(3)
    opened = [w for w in visible_windows(session) - known if session.geometry(w).get("WIDTH", 0) > 50]
    if opened or session.pdfs() != printed:
        raise Failure("Print Record of the letter opened %r and printed %r" %
                      (opened, sorted(set(session.pdfs()) - set(printed))))

    # The queue refusing jobs: the envelope's record is said not to print.
    refuse_jobs(session)
    click(session, log_window, LOG_FIRST_ROW)
    time.sleep(0.5)
    known = visible_windows(session)
    click(session, log_window, LOG_PRINT_RECORD)
    settings = wait_new_window(session, known, "the record's print panel")
    time.sleep(1)
    session.keys(settings, "Return")
    wait_gone(session, settings, "the print panel to close")
    alert = wait_new_window(session, known, "the alert that the record did not print")
    wait_for("the alert drawn", lambda: picture(session, alert, "record-refused-alert")[1] >= 16, 20)
    if session.pdfs() != printed:
        raise Failure("the refused queue printed %r" % sorted(set(session.pdfs()) - set(printed)))
    session.keys(alert, "Return")
    wait_gone(session, alert, "the alert to close")


# ---- Archive and restore

def old_entries():
    """Three letters of spring 2024, as the log keeps them."""
    entries = []
    for number in range(3):
        when = datetime.datetime(2024, 4, 2 + number, 10, 30)
        entries.append({
            "QVShipmentInvoiceNumberKey": "OLD-%d" % number,
            "QVShipmentToAddressKey": {"QVAddressNameKey": "Old Reader %d" % number,
                                       "QVAddressStreetKey": "%d Oak Lane" % (number + 1),
                                       "QVAddressCityKey": "Dover", "QVAddressStateKey": "DE",
                                       "QVAddressZIP5Key": "19901"},
            "QVShipmentPrintDateKey": when,
            "QVShipmentShipDateKey": when,
            "QVShipmentPriceKey": "0.48",
            "QVUSPSShipmentRateClassKey": "QVUSPSFirstClassMail",
            "QVUSPSShipmentSizeKey": "QVUSPSLetterSize",
        })
    return entries


def invoices(entries):
    return [e.get("QVShipmentInvoiceNumberKey") for e in entries]


def file_panel(session, log_window, button, what):
    known = visible_windows(session)
    click(session, log_window, button)
    panel = wait_new_window(session, known, what)
    time.sleep(1)
    return panel


def choose_file(session, panel, path):
    session.keys(panel, "ctrl+a")
    session.type(panel, path)
    session.keys(panel, "Return")


def selected_rows(session, window, rows, name):
    """The rows of the log table that show the selection's highlight (a
    strip of each row, from the picture of the window kept as NAME.png)."""
    png, _ = picture(session, window, name)
    selected = []
    for row in range(rows):
        y = LOG_FIRST_ROW[1] + row * LOG_ROW_HEIGHT - 3
        mean = subprocess.run(["convert", png, "+repage", "-crop", "600x6+40+%d" % y, "+repage", "-format",
                               "%[fx:mean.r] %[fx:mean.b]", "info:"], capture_output=True, text=True,
                              check=True).stdout.split()
        red, blue = float(mean[0]), float(mean[1])
        if blue - red > 0.15:
            selected.append(row)
    return selected


def expect_selected(session, window, rows, expected, what, name):
    time.sleep(1)
    selected = selected_rows(session, window, rows, name)
    if selected != expected:
        raise Failure("%s the log window selects the rows %r, not %r (%s.png)" % (what, selected, expected, name))


def case_roads_archive_restore(session):
    """A log holding three letters of April 2024; a letter printed today.
    The log window opened and its top row, today's letter, clicked.
    Archive… proposes the oldest entry's day to two months ago; Archive and
    a file name: the three old letters are in that file and no longer in
    the log, today's stays, and stays selected. Restore… of a file that is
    no archive says "Restore Failed." and changes nothing; Restore… of the
    archive ("Add to the current log") puts the three back before today's
    letter, which is still the selected top row."""
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    with open(os.path.join(support, "mailinglog.plist"), "wb") as f:
        plistlib.dump(old_entries(), f, fmt=plistlib.FMT_BINARY)
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("today's letter in the log", lambda: len(session.mailing_log()) == 4, 60)
    today = session.mailing_log()[-1]
    log_window = log_with_first_row_selected(session, main)
    expect_selected(session, log_window, 4, [0], "after the click on its top row", "clicked-selection")

    known = visible_windows(session)
    click(session, log_window, LOG_ARCHIVE)
    sheet = wait_new_window(session, known, "the archive sheet")
    time.sleep(1)
    shown_picture(session, sheet, "archive-sheet")
    known = visible_windows(session)
    session.keys(sheet, "Return")
    panel = wait_new_window(session, known, "the archive's save panel")
    time.sleep(1)
    archive = os.path.join(session.workdir, "log of 2024.plist")
    choose_file(session, panel, archive)
    wait_gone(session, sheet, "the archive sheet to close")
    with open(archive, "rb") as f:
        archived = plistlib.load(f)
    if invoices(archived) != invoices(old_entries()):
        raise Failure("the archive holds %r, not the three letters of 2024" % invoices(archived))
    log = session.mailing_log()
    if len(log) != 1 or log[0].get("QVUSPSShipmentRHOPieceCountKey") != today.get("QVUSPSShipmentRHOPieceCountKey"):
        raise Failure("after the archive the log holds %r" % [(e.get("QVShipmentInvoiceNumberKey"),
                                                               e.get("QVUSPSShipmentRHOPieceCountKey")) for e in log])
    time.sleep(1)
    shown_picture(session, log_window, "archived-log")
    # The clicked letter is followed, not its place (the fourth row, which
    # the archive left empty).
    expect_selected(session, log_window, 4, [0], "after the archive", "archived-selection")

    # A file that is no archive.
    other = os.path.join(session.workdir, "exported.plist")
    with open(other, "w") as f:
        f.write("Piece\tPostage ($)\n1\t0.48\n")
    panel = file_panel(session, log_window, LOG_RESTORE, "the restore panel")
    choose_file(session, panel, other)
    alert = wait_for("the alert of a file that is no archive", lambda: session.window(ALERT), 20)
    time.sleep(1)
    shown_picture(session, alert, "restore-failed")
    session.keys(alert, "Return")
    wait_gone(session, alert, "the alert to close")
    if len(session.mailing_log()) != 1:
        raise Failure("a file that is no archive changed the log: %d entries" % len(session.mailing_log()))

    panel = file_panel(session, log_window, LOG_RESTORE, "the restore panel")
    shown_picture(session, panel, "restore-panel")
    choose_file(session, panel, archive)
    wait_for("the archive back in the log", lambda: len(session.mailing_log()) == 4, 20)
    log = session.mailing_log()
    if invoices(log[:3]) != invoices(old_entries()) or \
            log[3].get("QVUSPSShipmentRHOPieceCountKey") != today.get("QVUSPSShipmentRHOPieceCountKey"):
        raise Failure("the restored log holds %r" % [(e.get("QVShipmentInvoiceNumberKey"),
                                                      e.get("QVUSPSShipmentRHOPieceCountKey")) for e in log])
    time.sleep(1)
    shown_picture(session, log_window, "restored-log")
    # Today's letter, newest, is the top row, and still the selected one.
    expect_selected(session, log_window, 4, [0], "after the restore", "restored-selection")


def same_picture(first, second):
    """Whether two pictures show the same pixels."""
    def pixels(path):
        return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return pixels(first) == pixels(second)


def case_roads_restore_into_a_log_that_cannot_be_saved(session):
    """A log holding three letters of April 2024, its window open; then its
    file cannot be written again (a folder takes its place). Restore… of a
    file that is no archive says "Restore Failed."; Restore… of an archive
    says instead that the mailing log could not be saved (an alert that
    looks otherwise: the archive is not called invalid), and nothing is
    written in the log's place."""
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    log_file = os.path.join(support, "mailinglog.plist")
    with open(log_file, "wb") as f:
        plistlib.dump(old_entries(), f, fmt=plistlib.FMT_BINARY)
    archive = os.path.join(session.workdir, "log of 2023.plist")
    with open(archive, "wb") as f:
        plistlib.dump([dict(e, QVShipmentInvoiceNumberKey="ARCHIVED-%d" % n) for n, e in enumerate(old_entries())],
                      f, fmt=plistlib.FMT_BINARY)
    other = os.path.join(session.workdir, "exported.plist")
    with open(other, "w") as f:
        f.write("Piece\tPostage ($)\n1\t0.48\n")
    main = session.sign_in()
    log_window = log_with_first_row_selected(session, main)
    shown_picture(session, log_window, "log-before")
    os.rename(log_file, os.path.join(support, "moved.plist"))
    os.mkdir(log_file)

    pictures = []
    for chosen, name in ((other, "restore-no-archive"), (archive, "restore-not-saved")):
        panel = file_panel(session, log_window, LOG_RESTORE, "the restore panel")
        choose_file(session, panel, chosen)
        alert = wait_for("the alert of %s" % name, lambda: session.window(ALERT), 20)
        time.sleep(1)
        pictures.append(shown_picture(session, alert, name))
        session.keys(alert, "Return")
        wait_gone(session, alert, "the alert to close")
    if same_picture(*pictures):
        raise Failure("an archive that could not be saved into the log is told as a file that is no archive "
                      "(%s, %s)" % tuple(pictures))
    time.sleep(1)
    shown_picture(session, log_window, "log-after")
    if not os.path.isdir(log_file):
        raise Failure("the log's place was written over")
