"""What a seller meets on the demo besides the pieces: texts of the main
window that fit their places (the destination's status when the piece
cannot ship, the last label number), the mailing-log window placed below
the main window's menus and closed with Ctrl+W or Escape from its table or
its search field, and a console that stays quiet from the stamp mode to
the quit."""
import time

from cases_labels import MODE_MENU, type_address, whole_pdf
from cases_logverify import MAILPIECE_POP_UP, VERIFY_BUTTON, choose_in_pop_up, click, type_weight
from cases_waits import console
from cases_webstore import open_web_stores
from session import Failure, wait_for

# In the mailing-log window: the table's first row and the toolbar's search
# field (at the toolbar's right end).
LOG_FIRST_ROW = (300, 110)
LOG_SEARCH_FROM_RIGHT = 90
LOG_SEARCH_Y = 43

# What the console never says on these roads: the rate tables' answer that
# a stamp value has no price is no error, and the quit connects nothing to
# an application object that is gone.
NOISE = ("GetIntlRate", "No First-Class Mail International", "got -10", "invalid nullptr parameter",
         "QObject::connect")


def quiet(session, since, what):
    said = console(session)[since:]
    for noise in NOISE:
        if noise in said:
            raise Failure("%s: the console says %r:\n%s" % (what, noise, said[-2000:]))


def log_window(session):
    return session.window("^Mailing Log")


def open_log(session, main):
    session.keys(main, "ctrl+l")
    log = session.wait_window("^Mailing Log", 30)
    time.sleep(1.0)
    return log


def case_texts_fit_and_the_log_window_closes_by_keys(session):
    """A valid address and a First-Class package of 14 oz: the status under
    Verify says why the piece cannot ship on the To box's width
    (status-over-limit); at 1 oz it prints and the last label number shows
    on one line (last-number). The mailing log opens below the main
    window's menu bar (log-placed); Ctrl+W after a click in its table closes
    it, and again after it opened again; Escape closes it from the table
    and from the search field."""
    main = session.sign_in()
    type_address(session, main, ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"])
    click(session, main, VERIFY_BUTTON)
    time.sleep(3.0)
    # Letter, Postcard, Package.
    choose_in_pop_up(session, main, MAILPIECE_POP_UP, 2)
    type_weight(session, main, "14")
    time.sleep(1.0)
    session.screenshot("status-over-limit")
    type_weight(session, main, "1")
    session.keys(main, "ctrl+p")
    whole_pdf(session)
    wait_for("the piece in the mailing log", session.mailing_log, 20)
    time.sleep(1.0)
    session.screenshot("last-number")

    main_top = session.geometry(main)["Y"]
    for closing in (["ctrl+w"], ["ctrl+w"], ["Escape"]):
        log = open_log(session, main)
        top = session.geometry(log)["Y"]
        if top < main_top + 40:
            session.screenshot("log-over-menus")
            raise Failure("the log window opens at %d, over the main window's menus (main window at %d)" %
                          (top, main_top))
        session.screenshot("log-placed")
        click(session, log, LOG_FIRST_ROW)
        time.sleep(0.5)
        session.xdotool("key", *closing)
        wait_for("%s after a click in the table to close the log window" % "+".join(closing),
                 lambda: not log_window(session), 10)

    log = open_log(session, main)
    width = session.geometry(log)["WIDTH"]
    click(session, log, (width - LOG_SEARCH_FROM_RIGHT, LOG_SEARCH_Y))
    time.sleep(0.3)
    session.xdotool("type", "--delay", "40", "ada")
    session.xdotool("key", "Escape")
    wait_for("Escape in the search field to close the log window", lambda: not log_window(session), 10)


def case_quiet_console_from_stamps_to_quit(session):
    """Signed in, the Web Stores window opened (its orders fetched over
    HTTPS) and closed with Ctrl+W, Mode ▸ Stamps: the console says nothing
    of stamp values without a price; Ctrl+Q: the program ends without a
    word of Qt's about a connection to nothing."""
    main = session.sign_in()
    since = len(console(session))
    stores = open_web_stores(session, main)
    time.sleep(1.0)
    session.screenshot("web-stores")
    session.keys(stores, "ctrl+w")
    wait_for("the Web Stores window to close", lambda: not session.window("^Web Stores"), 10)

    session.xdotool("mousemove", "--window", main, *MODE_MENU, "click", "1")
    time.sleep(1.0)
    # "Labels and Envelopes", then "Stamps".
    session.xdotool("key", "Down", "Down", "Return")
    time.sleep(3.0)
    session.screenshot("stamps-mode")
    quiet(session, since, "the stamp mode")

    session.keys(main, "ctrl+q")
    wait_for("the program to end", lambda: session.program_pid() is None, 30)
    time.sleep(1.0)
    quiet(session, since, "the quit")
