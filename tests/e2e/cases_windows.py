"""Windows opened from the main window's smaller controls: the Favorites
pane's pull-down (its add-favorite sheet and the favorites preferences, where
a favorite is renamed and deleted), the customs declaration's Restrictions…
and the printer set-up's Zebra Settings."""
import os
import plistlib
import time

from cases_labels import choose_mailpiece, keep_window, type_address
from session import Failure, wait_for

# Where the main window (942 wide, no window manager) shows what the user
# clicks: the Favorites pull-down (the gear) and the toolbar's Printer Setup.
FAVORITES_BUTTON = (410, 131)
PRINTER_SETUP_ITEM = (402, 52)
# In the Printer Setup window: the Zebra Thermal Printer choice and its
# Zebra Settings… button, on one row.
ZEBRA_CHOICE = (41, 141)
ZEBRA_SETTINGS_BUTTON = (583, 141)


def click(session, window, point):
    session.xdotool("mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1")


def favorites_path(session):
    return os.path.join(session.run_dir, "support", "favorites.plist")


def favorites(session):
    path = favorites_path(session)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return plistlib.load(f)


def choose_in_favorites_menu(session, main, downs):
    shown = visible_windows(session)
    click(session, main, FAVORITES_BUTTON)
    wait_for_new_window(session, shown, "the favorites menu")
    session.xdotool("key", "--delay", "100", *(["Down"] * downs), "Return")


def visible_windows(session):
    return set(session.xdotool("search", "--onlyvisible", "--name", "").split())


def wait_for_new_window(session, shown, what):
    """The first window shown since the windows `shown` were (a menu, an
    alert)."""
    return wait_for(what, lambda: sorted(visible_windows(session) - shown), 10)[0]


def case_favorites_button(session):
    """The Favorites pull-down's Add Favorite… opens the add-favorite sheet;
    a nickname typed there saves the window's piece as a favorite (in the
    favorites file), which the pull-down then lists; its Edit Favorites…
    opens the favorites preferences."""
    main = session.sign_in()
    if favorites(session):
        raise Failure("a fresh install has favorites: %r" % favorites(session))
    # No favorite yet: Add Favorite… is the first item.
    choose_in_favorites_menu(session, main, 1)
    sheet = session.wait_window("^Add Favorite", 10)
    session.screenshot("add-favorite")
    session.type(sheet, "Letter to Ada")
    session.keys(sheet, "Return")
    saved = wait_for("the saved favorite", lambda: favorites(session), 10)
    if [favorite.get("nickname") for favorite in saved] != ["Letter to Ada"]:
        raise Failure("the favorites file holds %r" % saved)
    if saved[0].get("shipment", {}).get("QVUSPSShipmentRateClassKey") != "QVUSPSFirstClassMail":
        raise Failure("the favorite does not hold the window's mail class: %r" % saved[0])
    wait_for("the sheet to close", lambda: not session.window("^Add Favorite"), 10)
    # Now: the favorite, Add Favorite…, Edit Favorites….
    choose_in_favorites_menu(session, main, 3)
    session.wait_window("^Favorites Preferences", 10)
    session.screenshot("favorites-preferences")


# In the Favorites preferences: the table's first row.
FAVORITES_FIRST_ROW = (60, 80)


def case_favorites_edited_deleted_and_customs(session):
    """A favorite saved from the main window is edited and deleted in the
    Favorites preferences: a click on its row selects it (the program lives
    on and describes it), F2 renames it in the favorites file, and Delete
    on the row still selected asks and deletes it. Then a piece to an APO
    address with its customs declaration: Restrictions… there opens the
    restrictions of the main window's ZIP code."""
    main = session.sign_in()
    choose_in_favorites_menu(session, main, 1)
    sheet = session.wait_window("^Add Favorite", 10)
    session.type(sheet, "Letter to Ada")
    session.keys(sheet, "Return")
    wait_for("the saved favorite", lambda: favorites(session), 10)
    wait_for("the sheet to close", lambda: not session.window("^Add Favorite"), 10)
    choose_in_favorites_menu(session, main, 3)
    prefs = session.wait_window("^Favorites Preferences", 10)

    click(session, prefs, FAVORITES_FIRST_ROW)
    session.keys(prefs, "F2", "ctrl+a")
    session.type(prefs, "Letters to Ada")
    session.keys(prefs, "Return")
    wait_for("the renamed favorite", lambda: [f.get("nickname") for f in favorites(session)] == ["Letters to Ada"],
             10)
    keep_window(session, prefs, "favorite-renamed")
    shown = visible_windows(session)
    session.keys(prefs, "Delete")
    alert = wait_for_new_window(session, shown, "the question whether to delete the favorite")
    keep_window(session, alert, "favorite-delete-question")
    session.keys(alert, "Return")
    wait_for("the favorite deleted", lambda: os.path.exists(favorites_path(session)) and not favorites(session), 10)
    session.keys(prefs, "ctrl+w")
    wait_for("the preferences to close", lambda: not session.window("^Favorites Preferences"), 10)

    type_address(session, main, ["SGT John Doe", "PSC 1234 Box 5678", "APO AE 09012"])
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    geometry = session.geometry(main)
    session.xdotool("mousemove", "--window", main, "172", str(geometry["HEIGHT"] - 33), "click", "1")
    customs = session.wait_window("Customs Declaration", 20)
    click(session, customs, (54, session.geometry(customs)["HEIGHT"] - 21))
    session.wait_window("^Restrictions for 09012", 20)
    if not session.program_pid():
        raise Failure("the program ended")


def case_zebra_settings(session):
    """Printer Setup's Zebra Thermal Printer choice, with no Zebra printer
    attached, says so and opens the Zebra printer settings; closed, its
    Zebra Settings… button opens them again."""
    main = session.sign_in()
    click(session, main, PRINTER_SETUP_ITEM)
    setup = session.wait_window("^Printer Setup", 20)
    time.sleep(1)
    click(session, setup, ZEBRA_CHOICE)
    alert = wait_for("the alert that no Zebra printer is attached", lambda: session.window("^Tolvane for Mac$"), 10)
    session.keys(alert, "Escape")
    settings = session.wait_window("^Zebra Printer Settings", 10)
    session.screenshot("zebra-settings")
    session.keys(settings, "Escape")
    wait_for("the Zebra settings to close", lambda: not session.window("^Zebra Printer Settings"), 10)
    click(session, setup, ZEBRA_SETTINGS_BUTTON)
    session.wait_window("^Zebra Printer Settings", 10)
