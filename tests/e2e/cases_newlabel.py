"""What a new label starts with and what the program's windows show: New
Label after a piece abroad starts without the last piece's customs
declaration, so the next piece abroad asks for its own; the Log Entry window
shows its values in one column; a start that stops at an unreadable country
file leaves the settings of the build that ran before."""
import collections
import os
import subprocess

from cases_international import CANADA, ITEMS, MEXICO, print_abroad
from cases_labels import alert_window, choose_mailpiece, fill_customs, keep_window, type_address, verify
from cases_log import log_with_first_row_selected
from session import Failure, wait_for

# Darker than this (0-255 grey) is ink of the text.
INK = 100
# A gap between two inks wider than this (pixels) parts two words; the
# letters of a word stand closer.
WORD_GAP = 6
# A line of text is at least this many pixel rows high.
MIN_LINE_ROWS = 6


def case_newlabel_starts_without_the_last_declaration(session):
    """A package to Canada printed with its declaration (two items); New
    Label (Ctrl+N); the Flat Rate Envelope to Mexico: Print does not print it
    with Canada's items but asks for a declaration ("Your shipment requires a
    customs form.") and opens the declaration; with one item of its own the
    envelope prints, and the log holds each piece with its own items."""
    print_abroad(session, "Package", CANADA, "newlabel-canada", "a package to Canada")
    main = session.window("TEST SERVER")
    wait_for("the package in the mailing log", lambda: len(session.mailing_log()) == 1, 30)
    printed = len(session.pdfs())
    session.keys(main, "ctrl+n")
    choose_mailpiece(session, main, "Flat Rate Envelope")
    type_address(session, main, MEXICO)
    verify(session, main)
    session.screenshot_window(main, "newlabel-mexico-priced")
    session.keys(main, "ctrl+p")
    alert = wait_for("the alert that asks for a declaration", lambda: alert_window(session), 30)
    keep_window(session, alert, "newlabel-asks-for-customs")
    session.keys(alert, "Return")
    customs = wait_for("the declaration it opens", lambda: session.window("Customs Declaration"), 20)
    keep_window(session, customs, "newlabel-empty-declaration")
    if len(session.pdfs()) != printed or len(session.mailing_log()) != 1:
        raise Failure("the envelope to Mexico printed with the package's declaration")
    session.keys(customs, "Escape")
    wait_for("the declaration to close", lambda: not session.window("Customs Declaration"), 20)

    fill_customs(session, main, ITEMS[1:])
    session.keys(main, "ctrl+p")
    log = wait_for("the envelope in the mailing log", lambda: len(session.mailing_log()) == 2 and session.mailing_log(),
                   90)
    described = [[item.get("QVShipmentItemDescriptionKey") for item in entry.get("QVShipmentContentsKey") or []]
                 for entry in log]
    if described != [[ITEMS[0][4], ITEMS[1][4]], [ITEMS[1][4]]]:
        raise Failure("the logged pieces hold the items %r" % described)


def text_lines(pgm):
    """The text lines of a grey picture (P5), top to bottom, each as the
    sorted x of its inks."""
    # "P5", the width, the height and the largest value (comment lines,
    # such as the window's name, may stand between them), then the pixels.
    fields = []
    at = 0
    while len(fields) < 4:
        end = pgm.index(b"\n", at)
        line = pgm[at:end]
        at = end + 1
        if not line.startswith(b"#"):
            fields.extend(line.split())
    if fields[0] != b"P5":
        raise Failure("convert gave no grey picture")
    width, height = int(fields[1]), int(fields[2])
    data = pgm[at:]
    margin = 14
    lines = []
    current, rows = None, 0
    for y in range(margin, height - margin + 1):
        row = data[y * width:(y + 1) * width] if y < height - margin else b""
        inks = [x for x in range(margin, min(len(row), width - margin)) if row[x] < INK]
        if inks:
            current, rows = (current or set()) | set(inks), rows + 1
        elif current is not None:
            # A strip of a few rows is the tail of letters of the line above
            # (g, p, y), not a line.
            if rows >= MIN_LINE_ROWS:
                lines.append(sorted(current))
            current, rows = None, 0
    return lines


def word_starts(inks):
    """The x where each word of a line begins: its first ink, and each ink
    after a gap wider than the letters of a word leave."""
    return [inks[0]] + [b for a, b in zip(inks, inks[1:]) if b - a > WORD_GAP]


def case_newlabel_log_entry_columns_line_up(session):
    """A package to Canada printed; the mailing log's entry opened (Return on
    its row): in the Log Entry window's picture every value begins at the
    same x, whether its label took one, two or three tabs, and the address's
    further lines with it."""
    print_abroad(session, "Package", CANADA, "newlabel-entry", "a package to Canada")
    main = session.window("TEST SERVER")
    wait_for("the package in the mailing log", lambda: len(session.mailing_log()) == 1, 30)
    log = log_with_first_row_selected(session, main)
    entry = session.window_by_keys(log, ["Return"], "^Log Entry$")
    session.xdotool("windowsize", "--sync", entry, "760", "720")
    wait_for("the Log Entry window at its new size", lambda: session.geometry(entry).get("WIDTH") == 760, 20)
    path = session.screenshot_window(entry, "newlabel-log-entry")
    pgm = subprocess.run(["convert", "xwd:" + path, "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                         capture_output=True, check=True).stdout
    lines = text_lines(pgm)
    left = min(inks[0] for inks in lines)
    # The column: the word start right of the labels that most lines share.
    starts = collections.Counter(x for inks in lines for x in set(word_starts(inks)) if x > left + 40)
    if not starts:
        raise Failure("no text right of the labels in the picture (newlabel-log-entry.xwd)")
    column = starts.most_common(1)[0][0]
    # Every line with text at or right of the column begins a word there:
    # its value, or a further line of the address.
    reaching = [inks for inks in lines if inks[-1] > column + 4]
    off = [word_starts(inks) for inks in reaching if not any(abs(x - column) <= 2 for x in word_starts(inks))]
    if len(reaching) < 12:
        raise Failure("only %d lines reach the values' column at %d: %r" % (len(reaching), column, lines))
    if off:
        raise Failure("the values' column is at x %d, but lines begin their words at %r (newlabel-log-entry.xwd)" %
                      (column, off))
    if not any(inks[0] > left + 40 for inks in reaching):
        raise Failure("no further line of the address under the values (newlabel-log-entry.xwd)")


def case_newlabel_failed_start_keeps_last_run(session):
    """The program started with an empty country file (as the exit soak
    starts it) and the settings of an old build (lastRun 75, the stamp
    mode): it ends with status 1 and leaves both settings as they were, so
    that the next good start still upgrades from build 75."""
    tolvane = session.standins.args[-1]
    folder = os.path.join(session.workdir, "failed-start")
    support = os.path.join(folder, "support")
    runtime = os.path.join(folder, "runtime")
    config = os.path.join(folder, "config", "Tolvane")
    for path in (support, config):
        os.makedirs(path)
    os.makedirs(runtime, mode=0o700)
    open(os.path.join(support, "country2013.dat"), "wb").close()
    settings = os.path.join(config, "Tolvane.ini")
    before = "[General]\nlastRun=string:75\nprintingMode=string:QVTessaroPrintingMode\n"
    with open(settings, "w") as f:
        f.write(before)
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", TOLVANE_SUPPORT_DIR=support,
                       XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_RUNTIME_DIR=runtime)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        environment.pop(name, None)
    run = subprocess.run([tolvane], env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=120)
    if run.returncode != 1:
        raise Failure("the start ended with status %d, not 1: %s" % (run.returncode, run.stdout + run.stderr))
    if "couldn't load the" not in run.stdout + run.stderr:
        raise Failure("the start did not say it could not load the country file: %s" % (run.stdout + run.stderr))
    with open(settings) as f:
        after = f.read()
    for line in ("lastRun=string:75", "printingMode=string:QVTessaroPrintingMode"):
        if line not in after.splitlines():
            raise Failure("the failed start changed the settings to %r" % after)
