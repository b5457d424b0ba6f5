"""The main window's smaller windows once more: the Mailpiece Size Guide over
the main window, Printer Setup's Zebra queue list and customs pop-ups, and the
add-favorite sheet's Escape."""
import os
import plistlib
import re
import subprocess

from session import Failure, wait_for

# Where the main window (942 wide, no window manager) shows what the user
# clicks: the Favorites pull-down (the gear) and the toolbar's Printer Setup.
FAVORITES_BUTTON = (410, 131)
PRINTER_SETUP_ITEM = (402, 52)
# In the Printer Setup window: the Zebra Thermal Printer choice.
ZEBRA_CHOICE = (41, 141)
# In the Zebra Printer Settings sheet, on its Print Queue tab: the queue
# pop-up.
ZEBRA_QUEUE_POP_UP = (208, 57)
# The rows of the main window's menu bar, from its top edge (the bar is a
# little taller).
MENU_BAR_ROWS = 18
# The size of the size guide's picture.
GUIDE_SIZE = (440, 360)
# The queue a walk makes: a raw queue, as a Zebra is set up on Linux.
ZEBRA_QUEUE = "Zebra_LP2844"


def click(session, window, point):
    session.xdotool("mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1")


def visible_windows(session):
    return set(session.xdotool("search", "--onlyvisible", "--name", "").split())


def picture(session, window, name):
    """The window's own picture, kept as a PNG in the run's folder."""
    path = os.path.join(session.workdir, name + ".png")
    subprocess.run(["import", "-window", window, path], env=session.env, capture_output=True, check=True)
    return path


def screen_pixels(session, name, box):
    """The pixels of a part of the screen now (the whole screen is kept as a
    PNG in the run's folder)."""
    path = os.path.join(session.workdir, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=session.env, capture_output=True, check=True)
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % box, "+repage", "rgb:-"],
                          capture_output=True, check=True).stdout


def settings(session):
    path = os.path.join(session.run_dir, "config", "Tolvane", "Tolvane.ini")
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def favorites(session):
    path = os.path.join(session.run_dir, "support", "favorites.plist")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return plistlib.load(f)


def size_guide(session, main):
    """The size guide's window (None while none is shown)."""
    for window in visible_windows(session) - {main}:
        geometry = session.geometry(window)
        if (geometry.get("WIDTH"), geometry.get("HEIGHT")) == GUIDE_SIZE:
            return window
    return None


def choose_size_guide(session, main):
    """Help ▸ Mailpiece Size Guide through the menu bar: its first title
    clicked, Help (the last menu) one step to the left, its second item."""
    before = visible_windows(session)
    session.xdotool("mousemove", "--window", main, "20", "10", "click", "1")
    wait_for("the first menu", lambda: visible_windows(session) - before, 10, 0.1)
    session.xdotool("key", "--delay", "80", "Left", "Down", "Return")


def case_size_guide_below_menu_bar(session):
    """Help ▸ Mailpiece Size Guide shows the guide beside the Mailpiece
    pop-up, near the main window's top, and keeps the main window's menu bar
    in sight: the guide's top edge is below the bar, and the bar's pixels
    are the same with the guide shown as after it faded away (a click on
    it)."""
    main = session.sign_in()
    window = session.geometry(main)
    choose_size_guide(session, main)
    guide = wait_for("the size guide", lambda: size_guide(session, main), 10)
    placed = session.geometry(guide)
    bar = (window["WIDTH"], MENU_BAR_ROWS, window["X"], window["Y"])
    shown = screen_pixels(session, "size-guide", bar)
    if placed["Y"] < window["Y"] + MENU_BAR_ROWS:
        raise Failure("the size guide's top (%d) is over the main window's menu bar (%d to %d)" %
                      (placed["Y"], window["Y"], window["Y"] + MENU_BAR_ROWS))
    if not (window["X"] <= placed["X"] + placed["WIDTH"] and placed["X"] <= window["X"] + window["WIDTH"]):
        raise Failure("the size guide %r is not over the main window %r" % (placed, window))
    click(session, guide, (40, 40))
    wait_for("the size guide to fade away", lambda: not size_guide(session, main), 10)
    if screen_pixels(session, "size-guide-gone", bar) != shown:
        raise Failure("the main window's menu bar looked otherwise with the size guide shown")


def case_printer_setup_lists_zebra_queue_made_meanwhile(session):
    """Printer Setup opened and closed again; a raw queue (how a Zebra is set
    up on Linux) is made in the demo's scheduler while the program runs.
    Printer Setup opened again lists it without Refresh: its Zebra Thermal
    Printer choice (no USB Zebra: the alert, answered) opens the Zebra
    printer settings, whose queue pop-up offers the new queue, and choosing
    it there stores it. Pictures of the settings and of the window with its
    customs forms' pop-ups (the thermal printer's name whole) are kept."""
    server = re.search(r"CUPS_SERVER=([^)\s]+)", open(session.banner_path).read())
    if not server:
        raise Failure("the stand-ins run no printer")
    main = session.sign_in()
    click(session, main, PRINTER_SETUP_ITEM)
    setup = session.wait_window("^Printer Setup", 20)
    session.close_window(setup)
    wait_for("Printer Setup to close", lambda: not session.window("^Printer Setup"), 10)

    made = subprocess.run(["/usr/sbin/lpadmin", "-h", server.group(1), "-p", ZEBRA_QUEUE, "-E", "-v",
                           "socket://127.0.0.1:9", "-m", "raw"], capture_output=True, text=True)
    if made.returncode != 0:
        raise Failure("lpadmin could not make a raw queue: %s" % made.stdout + made.stderr)

    click(session, main, PRINTER_SETUP_ITEM)
    setup = session.wait_window("^Printer Setup", 20)
    click(session, setup, ZEBRA_CHOICE)
    alert = wait_for("the alert that no USB Zebra is attached", lambda: session.window("^Tolvane for Mac$"), 10)
    session.keys(alert, "Escape")
    zebra = session.wait_window("^Zebra Printer Settings", 10)
    picture(session, zebra, "zebra-settings")
    before = visible_windows(session)
    click(session, zebra, ZEBRA_QUEUE_POP_UP)
    wait_for("the queue pop-up's list (no queue listed)", lambda: visible_windows(session) - before, 10, 0.1)
    session.xdotool("key", "--delay", "80", "Down", "Return")
    stored = "advancedZebraPathPrinterID=string:" + ZEBRA_QUEUE
    wait_for("the chosen queue stored (%s)" % stored, lambda: stored in settings(session), 10)
    session.keys(zebra, "Escape")
    wait_for("the Zebra settings to close", lambda: not session.window("^Zebra Printer Settings"), 10)
    picture(session, setup, "printer-setup-zebra")


def open_add_favorite(session, main):
    """The Favorites pull-down's first item, Add Favorite… (no favorite yet):
    answers the sheet."""
    before = visible_windows(session)
    click(session, main, FAVORITES_BUTTON)
    wait_for("the Favorites pull-down", lambda: visible_windows(session) - before, 10, 0.1)
    session.xdotool("key", "--delay", "80", "Down", "Return")
    return session.wait_window("^Add Favorite", 10)


def case_add_favorite_escape_cancels(session):
    """Escape closes the add-favorite sheet as Cancel does, and nothing is
    saved: with a nickname typed and the cursor in the field; with the focus
    moved on to the sheet's buttons; and after an empty nickname was refused
    (its alert answered with Escape, the sheet still open). The pull-down
    then still offers Add Favorite… first, and the same sheet answered with
    Return saves the favorite."""
    main = session.sign_in()
    for name, keys in (("field", []), ("buttons", ["Tab"])):
        sheet = open_add_favorite(session, main)
        session.type(sheet, "Letter to Ada")
        if keys:
            session.keys(sheet, *keys)
        picture(session, sheet, "add-favorite-" + name)
        session.keys(sheet, "Escape")
        wait_for("the sheet to close on Escape (focus in the %s)" % name,
                 lambda: not session.window("^Add Favorite"), 10)
        if favorites(session):
            raise Failure("Escape (focus in the %s) saved %r" % (name, favorites(session)))

    sheet = open_add_favorite(session, main)
    session.keys(sheet, "Return")
    alert = wait_for("the empty nickname's alert", lambda: session.window("^Tolvane for Mac$"), 10)
    session.keys(alert, "Escape")
    wait_for("the alert to close", lambda: not session.window("^Tolvane for Mac$"), 10)
    sheet = session.wait_window("^Add Favorite", 10)
    session.type(sheet, "Letter to Ada")
    session.keys(sheet, "Escape")
    wait_for("the sheet to close on Escape after the alert", lambda: not session.window("^Add Favorite"), 10)
    if favorites(session):
        raise Failure("Escape after the alert saved %r" % favorites(session))

    sheet = open_add_favorite(session, main)
    session.type(sheet, "Kept")
    session.keys(sheet, "Return")
    saved = wait_for("the saved favorite", lambda: favorites(session), 10)
    if [favorite.get("nickname") for favorite in saved] != ["Kept"]:
        raise Failure("the favorites file holds %r" % saved)
