"""Roads of the stamps mode besides a plain sheet: the stamps of a sheet
whose printing was cut short by a kill, printed at the next start without
buying them again; a stamp of an amount of the user's own ("Make Your
Own…"); and the guide ("Guide Me…"), a web page that chooses the
mailpiece and its postage."""
import glob
import os
import re
import ssl
import subprocess
import time
import urllib.error
import urllib.request

from cases_journal import journal_path, kill_program, restart, sign_in_settling, stop_standins
from cases_labels import STAMP_PRINT_BUTTON, rendered, whole_pdf
from cases_log import click, mils_of, visible_windows, wait_gone
from cases_modes import is_labels, sign_in_to_any_mode, to_stamps
from cases_roads import ALERT, open_popup, shown_picture
from session import Failure, wait_for

# Places in the main window of the stamps mode, from its upper left corner:
# the postage pop-up ("Choose the postage") and the Guide Me… button.
POSTAGE_POPUP = (622, 256)
GUIDE_ME_BUTTON = (695, 106)
# The answer "A postcard" of the stand-ins' guide page, from the guide
# window's upper left corner (the page lays its answers out in fixed rows).
DEMO_GUIDE_POSTCARD = (530, 156)
# The Postage box (the pop-ups and the sheet's totals): width, height, left
# and top.
POSTAGE_BOX = (290, 340, 460, 140)



def print_stamp_sheet(session, main):
    """Mode ▸ Stamps, the stamp window's Print…, the reminder before a
    sheet and the print panel, each answered with its default button."""
    click(session, to_stamps(session, main), tuple(int(v) for v in STAMP_PRINT_BUTTON))
    reminder = wait_for("the reminder before a sheet", lambda: session.window(ALERT), 20)
    session.keys(reminder, "Return")
    panel = session.wait_window("^Print$", 20)
    session.keys(panel, "Return")

def scratch_stamps(session):
    """The files of stamps bought and not yet printed."""
    return glob.glob(os.path.join(session.run_dir, "support", "Pellmark", "scratch", "*.tolvanestamp"))


def print_sheet(session, main):
    """The stamp window's Print…: the reminder answered with its default
    button (Print…), then the print panel with Print; answers the PDF."""
    printed = len(session.pdfs())
    click(session, main, tuple(int(v) for v in STAMP_PRINT_BUTTON))
    reminder = wait_for("the reminder before a sheet", lambda: session.window(ALERT), 20)
    session.keys(reminder, "Return")
    panel = session.wait_window("^Print$", 20)
    session.keys(panel, "Return")
    return whole_pdf(session, printed + 1)


def stamp_numbers(session, pdf, name, most):
    """The vendor's piece numbers that the Data Matrix symbols of the
    sheet's first page carry."""
    page = rendered(session, pdf, name, 200)[0]
    out = subprocess.run(["dmtxread", "-n", "-N", str(most), page], capture_output=True, timeout=180).stdout
    # Each symbol: 0xFF, the piece number (32 bits, little-endian), 0x71,
    # ... 20 bytes, and dmtxread's line end.
    symbols = [out[i:i + 21] for i in range(0, len(out), 21)]
    return sorted(int.from_bytes(s[1:5], "little") for s in symbols if len(s) == 21 and s[0] == 0xFF)


def check_sheet(session, pdf, name, sold):
    """The sheet's symbols carry exactly the pieces sold."""
    numbers = stamp_numbers(session, pdf, name, len(sold) + 1)
    if numbers != sorted(p["number"] for p in sold):
        raise Failure("%s: the sheet's symbols carry the pieces %r, the vendor sold %r" %
                      (name, numbers, sorted(p["number"] for p in sold)))


def check_stamps_logged(session, entries_before, sold):
    """The log's entries since `entries_before` are the stamp sheets that
    cover exactly the stamps sold: as many stamps, the same postage; a
    stamp named by its piece number is one the vendor sold, named once; no
    intent is left beside the log."""
    entries = session.mailing_log()[entries_before:]
    if any(e.get("QVUSPSShipmentRHOTransactionTypeKey") != "Tessaro" for e in entries):
        raise Failure("the stamps were logged as %r" % entries)
    stamps = sum(e.get("QVUSPSShipmentRHOTessaroCountKey", 0) for e in entries)
    postage = sum(mils_of(e.get("QVShipmentPriceKey", "0")) for e in entries)
    if stamps != len(sold) or postage != sum(p["amountMils"] for p in sold):
        raise Failure("the log holds %d stamps for %d mils, the vendor sold %d for %d mils: %r" %
                      (stamps, postage, len(sold), sum(p["amountMils"] for p in sold), entries))
    named = [e["QVUSPSShipmentRHOPieceCountKey"] for e in entries if "QVUSPSShipmentRHOPieceCountKey" in e]
    if len(set(named)) != len(named) or not set(named) <= {p["number"] for p in sold}:
        raise Failure("the log names the pieces %r, the vendor sold %r" % (named, [p["number"] for p in sold]))
    if os.path.exists(journal_path(session)):
        raise Failure("the purchase journal still holds intents")


# ---- Recovery after a kill

def case_roads_stamp_recovery(session):
    """A sheet of stamps whose replies the vendor gives slowly; the program
    is killed (kill -9) once three stamps are bought. Started again and
    signed in, Mode ▸ Stamps says "You have N pieces of recoverable postage
    to be printed." for the N stamps the vendor sold; Print Now… and Print
    print exactly those N stamps (their symbols carry the vendor's piece
    numbers) and nothing is bought: the vendor sold N, the log's sheet
    entries hold those N stamps once, and no stamp waits any more."""
    restart(session, runs=2)
    main = session.sign_in()
    # Each charged stamp's reply comes 700 ms late: the sheet is bought
    # slowly enough to be killed in the middle.
    session.control("/standins/control/fault?service=postage&fault=lost-late&ms=700&count=40", "POST")
    print_stamp_sheet(session, main)
    wait_for("three stamps bought", lambda: len(session.account()["pieces"]) >= 3, 60, 0.1)
    kill_program(session)
    session.control("/standins/control/fault?service=postage&fault=none", "POST")
    sold = session.account()["pieces"]
    if len(sold) >= 24:
        raise Failure("the whole sheet was bought before the kill: nothing was cut short")

    main, _ = sign_in_settling(session)
    waiting = len(scratch_stamps(session))
    if waiting != len(sold):
        raise Failure("after the start %d stamps wait to be printed, the vendor sold %d" % (waiting, len(sold)))
    printed = session.pdfs()
    if session.window("^Print$"):
        raise Failure("the recovery's print panel opened by itself at the start")
    main = to_stamps(session, main) if session.geometry(main).get("WIDTH", 0) > 900 else main
    alert = wait_for("the recovery alert", lambda: session.window(ALERT), 20)
    time.sleep(1)
    shown_picture(session, alert, "recovery-alert")
    # Print Now… is the alert's default button.
    session.keys(alert, "Return")
    panel = session.wait_window("^Print$", 20)
    session.keys(panel, "Return")
    pdf = whole_pdf(session, len(printed) + 1)
    wait_for("the printed stamps' files to go", lambda: not scratch_stamps(session), 20)
    time.sleep(1)
    account = session.account()
    if len(account["pieces"]) != len(sold):
        raise Failure("the recovery bought %d stamps more" % (len(account["pieces"]) - len(sold)))
    check_sheet(session, pdf, "recovered", sold)
    check_stamps_logged(session, 0, sold)
    shown_picture(session, main, "recovered-window")


# ---- Make Your Own…

def case_roads_custom_amount(session):
    """The stamps mode's postage pop-up, "Make Your Own…": an amount of 0
    is refused ("Invalid postage amount.") and the panel stays; 1.23 is
    taken and every stamp of the sheet shows it. Print: the vendor sells
    each stamp at 1230 mils, the balance drops by as much, the sheet's
    symbols carry the pieces sold and the log's sheet entry holds them."""
    main = to_stamps(session, session.sign_in())
    before = session.account()
    entries_before = len(session.mailing_log())
    open_popup(session, main, POSTAGE_POPUP)
    # "Make Your Own…" ends the list.
    session.xdotool("key", "--delay", "100", "End", "Return")
    panel = session.wait_window("^Make Your Own", 20)
    time.sleep(0.5)
    shown_picture(session, panel, "make-your-own")
    session.keys(panel, "ctrl+a")
    session.type(panel, "0")
    session.keys(panel, "Return")
    alert = wait_for("the alert about the amount", lambda: session.window(ALERT), 20)
    time.sleep(0.5)
    shown_picture(session, alert, "make-your-own-invalid")
    session.keys(alert, "Return")
    wait_gone(session, alert, "the alert to close")
    if panel not in visible_windows(session):
        raise Failure("the panel closed on an amount of 0")
    session.keys(panel, "ctrl+a")
    session.type(panel, "1.23")
    session.keys(panel, "Return")
    wait_gone(session, panel, "the panel to close on 1.23")
    time.sleep(1)
    shown_picture(session, main, "make-your-own-sheet")

    pdf = print_sheet(session, main)
    account = session.account()
    sold = account["pieces"][len(before["pieces"]):]
    if not sold or any(p["amountMils"] != 1230 for p in sold):
        raise Failure("the vendor sold %r, not stamps of 1230 mils" % [p["amountMils"] for p in sold])
    if before["balanceMils"] - account["balanceMils"] != 1230 * len(sold):
        raise Failure("the balance moved by %d mils for %d stamps of 1230" %
                      (before["balanceMils"] - account["balanceMils"], len(sold)))
    check_sheet(session, pdf, "custom", sold)
    check_stamps_logged(session, entries_before, sold)


# ---- The guide

GUIDE_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Stamp Guide</title>
<style>body { margin: 0; font: 22px sans-serif; }
button { position: absolute; inset: 40px; font: 28px sans-serif; }</style></head>
<body>
<button id="postcard" onclick="choose()">It is a postcard</button>
<script>
function choose() {
  external.setMailPieceTypePopUp("FirstClass", "Postcard");
  external.closeGuideMeWindow();
}
window.addEventListener("load", function () { external.noteVisit("guide page"); });
</script>
</body></html>
"""


def single_value_cents(table):
    """The one price of a one-value table of the program's resources."""
    resources = os.environ.get("TOLVANE_RESOURCES_DIR") or os.path.join(os.path.dirname(__file__), "..", "..",
                                                                         "resources")
    with open(os.path.join(resources, "rates", table + ".rates")) as f:
        values = [line.split() for line in f if line.strip() and not line.startswith(("#", "form"))]
    if len(values) != 1 or len(values[0]) != 1:
        raise Failure("%s is not one value" % table)
    return int(values[0][0])


def use_guide_page(session, path):
    """The setting of the guide's address, written beside the stand-ins' own
    settings once the program has ended (a running program may write its
    settings over it); read at the next start."""
    stop_standins(session)
    session.write_settings({"guideMeURL": "string:file://" + path})


def pixels(png, box):
    """The pixels of a part of a picture."""
    return subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % box, "+repage", "rgb:-"], capture_output=True,
                          check=True).stdout


def console(session):
    with open(session.banner_path, errors="replace") as f:
        return f.read()


def demo_guide_title(session):
    """The title of the guide page that the stand-ins serve on the web
    site's host, where the program looks for the vendor's guide."""
    context = ssl.create_default_context(cafile=session.ca_file)
    try:
        with urllib.request.urlopen(session.front + "/mac/guideme/", context=context, timeout=10) as reply:
            page = reply.read().decode("utf-8")
    except urllib.error.HTTPError as error:
        raise Failure("the stand-ins answer the guide page with HTTP %d" % error.code)
    title = re.search(r"<title>([^<]+)</title>", page)
    if not title:
        raise Failure("the stand-ins' guide page has no title: %r" % page[:300])
    return title.group(1)


def open_demo_guide(session, main):
    """Guide Me… with no address of the walk's own: the window that shows
    the stand-ins' guide page (by its title), or a failure naming what the
    new windows show instead."""
    title = demo_guide_title(session)
    known = visible_windows(session)
    click(session, main, GUIDE_ME_BUTTON)

    def names():
        return {w: session.xdotool("getwindowname", w).strip() for w in visible_windows(session) - known}

    # A window is named "<its title> — <the program's name>".
    try:
        return wait_for("the guide's window",
                        lambda: next((w for w, n in names().items() if n.split(" \u2014 ")[0] == title), None), 30)
    except Failure:
        raise Failure("Guide Me… shows the windows %r, not the guide page %r" % (sorted(names().values()), title))


def case_roads_guide(session):
    """In the stamps mode, Guide Me… opens the demo's own guide, the page
    that the stand-ins serve where the program looks for the vendor's: the
    window shows that page (its title), and its answer "A postcard" sets
    the stamp window's postage, which the window shows at once, and closes
    the guide. Then the guide's address set to a page of the walk's own and
    the program started again: Guide Me… opens that page in a window of its
    own (its call of a function the program does not offer is only noted on
    the console); the page's answer "It is a postcard" sets the stamp window
    to First-Class postcards, which the window shows at once, and closes the
    guide. Print: the vendor sells every stamp at the postcard price of the
    program's tables."""
    main = to_stamps(session, session.sign_in())
    before_picture = shown_picture(session, main, "demo-guide-before")
    guide = open_demo_guide(session, main)
    time.sleep(1)
    shown_picture(session, guide, "demo-guide-page")
    click(session, guide, DEMO_GUIDE_POSTCARD)
    wait_gone(session, guide, "the demo's guide to close after its answer")
    time.sleep(1)
    after_picture = shown_picture(session, main, "demo-guide-after")
    if pixels(after_picture, POSTAGE_BOX) == pixels(before_picture, POSTAGE_BOX):
        raise Failure("after the demo guide's answer the stamp window still shows the postage it showed before "
                      "(demo-guide-before.png, demo-guide-after.png)")
    stop_standins(session)

    page = os.path.join(session.workdir, "guide.html")
    with open(page, "w") as f:
        f.write(GUIDE_PAGE)
    use_guide_page(session, page)
    restart(session)
    main = sign_in_to_any_mode(session)
    if is_labels(session, main):
        main = to_stamps(session, main)
    before = session.account()
    entries_before = len(session.mailing_log())
    before_picture = shown_picture(session, main, "guide-before")
    known = visible_windows(session)
    click(session, main, GUIDE_ME_BUTTON)
    guide = wait_for("the guide's window", lambda: session.window("^Stamp Guide"), 30)
    wait_for("the page's call noted on the console", lambda: "noteVisit, guide page" in console(session), 30)
    time.sleep(1)
    shown_picture(session, guide, "guide-page")
    if guide in known:
        raise Failure("the guide's window was open before Guide Me…")
    geometry = session.geometry(guide)
    click(session, guide, (geometry["WIDTH"] // 2, geometry["HEIGHT"] // 2))
    wait_gone(session, guide, "the guide to close after its answer")
    time.sleep(1)
    after_picture = shown_picture(session, main, "guide-after")
    if pixels(after_picture, POSTAGE_BOX) == pixels(before_picture, POSTAGE_BOX):
        raise Failure("after the guide's answer the stamp window still shows the postage it showed before "
                      "(guide-before.png, guide-after.png)")

    pdf = print_sheet(session, main)
    account = session.account()
    sold = account["pieces"][len(before["pieces"]):]
    postcard = single_value_cents("RATE_JAN2014_POSTCARD") * 10
    if not sold or any(p["amountMils"] != postcard for p in sold):
        raise Failure("the vendor sold %r, not postcard stamps of %d mils" % ([p["amountMils"] for p in sold],
                                                                               postcard))
    check_sheet(session, pdf, "guided", sold)
    check_stamps_logged(session, entries_before, sold)


def case_roads_guide_without_web_engine(session):
    """Guide Me… where the web engine cannot start: the program run as root
    with the engine's sandbox on (the walks' machines run as root; elsewhere
    the engine's helper program is named where there is none). The engine
    would end the program; instead an alert says why (kept as a picture,
    guide-cannot-start.png) and the console too, and the program goes on:
    Guide Me… again brings the same alert, and the stamp window is still
    there a while after."""
    if os.geteuid() == 0:
        session.env.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
        reason = "runs as root"
    else:
        session.env["QTWEBENGINEPROCESS_PATH"] = os.path.join(session.workdir, "no-QtWebEngineProcess")
        reason = "QtWebEngineProcess is not installed"
    restart(session)
    main = sign_in_to_any_mode(session)
    if is_labels(session, main):
        main = to_stamps(session, main)
    for attempt in (1, 2):
        click(session, main, GUIDE_ME_BUTTON)
        alert = wait_for("the alert that the guide cannot be shown", lambda: session.window_over(main), 30)
        if attempt == 1:
            shown_picture(session, alert, "guide-cannot-start")
        session.keys(alert, "Return")
        wait_gone(session, alert, "the alert to close")
    said = [line for line in console(session).splitlines() if "No web page can be shown" in line]
    if len(said) != 2 or not all(reason in line for line in said):
        raise Failure("the console does not say twice why no page was shown (%r): %r" % (reason, said))
    # The engine ended the program a second after its page was made: the
    # program is still there well after that.
    time.sleep(3)
    if session.standins.poll() is not None or not session.window("TEST SERVER"):
        raise Failure("the program ended after Guide Me…")
