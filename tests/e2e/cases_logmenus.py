"""The main window's menus over the Mailing Log window, as a user works the
log with the menu bar above it: the Delivery Status items show the selected
entry's status with a check mark, also once it was set from them, and the
Edit items are greyed where they cannot act (the log's table) and act in the
search field."""
import os
import plistlib

from cases_biglog import labels
from cases_log import LOG_FIRST_ROW, click
from cases_modes import EDIT, LOG, clipboard
from cases_waits import keep_exit_statuses
from session import Failure, wait_for

# The log window's search field, from its upper left corner (the toolbar's
# right end).
SEARCH_FIELD_FROM_RIGHT = (80, 40)


# The titles of the menus these walks open.
MENU_TITLES = "^(Tolvane|Edit|Log|Delivery Status)$"


def menu_window(session, title):
    """The open menu of that title (a menu's window carries its title), or
    None."""
    found = session.xdotool("search", "--onlyvisible", "--name", "^(%s)$" % title).split()
    return found[-1] if found else None


def open_menus(session):
    return session.xdotool("search", "--onlyvisible", "--name", MENU_TITLES).split()


def settled_picture(session, window, name):
    """The window's picture once two in a row show the same: the menu is
    painted."""
    last = [None]

    def same():
        with open(session.screenshot_window(window, name), "rb") as f:
            now = f.read()
        settled = now if now == last[0] else None
        last[0] = now
        return settled

    return wait_for("the menu %s to be painted" % name, same, 10, 0.1)


def open_menu(session, main, steps, title, keys=()):
    """Opens the menu bar with a click on its first title, moves `steps`
    titles to the right, presses the keys (to open a submenu) and answers
    the open menu of that title."""
    session.xdotool("mousemove", "--window", main, "20", "10", "click", "1")
    wait_for("the program's menu", lambda: menu_window(session, "Tolvane"), 10, 0.1)
    session.xdotool("key", "--delay", "80", *(["Right"] * steps), *keys)
    return wait_for("the menu " + title, lambda: menu_window(session, title), 10, 0.1)


def close_menus(session):
    """Escape, as often as menus are open."""
    while open_menus(session):
        shown = len(open_menus(session))
        session.xdotool("key", "Escape")
        wait_for("a menu to close", lambda: len(open_menus(session)) < shown, 5, 0.1)


def choose(session, main, steps, keys):
    """Opens the menu `steps` titles to the right of the first and chooses
    the item the keys lead to; answers once every menu closed."""
    session.xdotool("mousemove", "--window", main, "20", "10", "click", "1")
    wait_for("the program's menu", lambda: menu_window(session, "Tolvane"), 10, 0.1)
    session.xdotool("key", "--delay", "80", *(["Right"] * steps), *keys, "Return")
    wait_for("the menus to close", lambda: not open_menus(session), 10, 0.1)


def status_menu_picture(session, main, name):
    """Log ▸ Delivery Status (the Log menu's last item) open: its picture."""
    menu = open_menu(session, main, LOG, "Delivery Status", ["Up", "Right"])
    picture = settled_picture(session, menu, name)
    close_menus(session)
    return picture


def edit_menu_picture(session, main, name):
    menu = open_menu(session, main, EDIT, "Edit")
    picture = settled_picture(session, menu, name)
    close_menus(session)
    return picture


def selected_entry(session):
    """The log file's newest entry: the log window's first row."""
    return session.mailing_log()[-1]


def case_log_window_menus(session):
    """A log of two awaited labels; the Mailing Log window open with its
    first row selected. Log ▸ Delivery Status shows the row's status
    (Undelivered) checked; Void chosen there marks the entry void in the
    log file and moves the check mark to it. With the log's table focused
    the Edit menu's items are greyed (the table copies nothing and takes one
    row at a time): the menu looks otherwise than with the focus in the
    search field, where Select All and Copy put the typed text on the
    desktop's clipboard."""
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    # Restarted before the log is written: the run that goes reads no log.
    keep_exit_statuses(session, runs=1)
    with open(os.path.join(support, "mailinglog.plist"), "wb") as f:
        f.write(plistlib.dumps(labels(2), fmt=plistlib.FMT_BINARY))
    main = session.sign_in()
    log = session.window_by_keys(main, ["ctrl+l"], "^Mailing Log$")
    click(session, log, LOG_FIRST_ROW)

    # Delivery Status: the entry's status checked, then Void.
    undelivered = status_menu_picture(session, main, "status-undelivered")
    choose(session, main, LOG, ["Up", "Right", "Up"])
    wait_for("the entry void in the log file", lambda: selected_entry(session).get("QVShipmentVoidKey") is True, 20)
    void = status_menu_picture(session, main, "status-void")
    if void == undelivered:
        raise Failure("the Delivery Status menu looks the same for an undelivered and a void entry "
                      "(no check mark shows the status)")

    # Edit: greyed over the table, acting in the search field.
    click(session, log, LOG_FIRST_ROW)
    over_table = edit_menu_picture(session, main, "edit-over-table")
    width = session.geometry(log)["WIDTH"]
    click(session, log, (width - SEARCH_FIELD_FROM_RIGHT[0], SEARCH_FIELD_FROM_RIGHT[1]))
    session.type(log, "Pat")
    in_search = edit_menu_picture(session, main, "edit-in-search")
    if in_search == over_table:
        raise Failure("the Edit menu looks the same over the log's table as in the search field "
                      "(its items are not greyed where they cannot act)")
    for item in (6, 4):  # Select All, then Copy
        choose(session, main, EDIT, ["Down"] * (item - 1))
    wait_for("the search text on the clipboard", lambda: clipboard(session) == "Pat", 10)
