"""Files opened from outside (the file manager, or a second copy started
with a path): a contact card that gives no contact, and a good one."""
import os
import plistlib
import subprocess
import time

from cases_log import click, visible_windows, wait_gone, wait_new_window
from cases_menus import choose
from session import Failure, wait_for

DAMAGED_CARD = b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\n"
GOOD_CARD = (b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
             b"ADR;TYPE=HOME:;;1600 Pennsylvania Ave NW;Washington;DC;20500;USA\r\nEND:VCARD\r\n")



def imported_list(session):
    """The imported address list once it is whole on disk."""
    stored = os.path.join(session.run_dir, "support", "importedAddresses.plist")

    def whole_list():
        try:
            with open(stored, "rb") as f:
                return plistlib.load(f)
        except (OSError, plistlib.InvalidFileException, ValueError):
            return None

    return wait_for("the imported list on disk", whole_list, WAIT_SECONDS)

def open_with_second_copy(session, path):
    """A second copy started with the path hands it to the running one and
    ends with status 0."""
    second = subprocess.run([session.standins.args[-1], path], env=session.env, capture_output=True, text=True,
                            timeout=60)
    if second.returncode != 0:
        raise Failure("the second copy ended with %d: %r" % (second.returncode, second.stderr[-300:]))


def case_opened_card_that_gives_no_contact_says_why(session):
    """Sign in; a ".vcf" file whose card is not closed, opened through a
    second copy, brings an alert over the main window (kept as a picture:
    "The contact could not be opened." with the file's name and the reason),
    and the program goes on. A folder named ".vcf" gives the
    same alert without being read. A good card opened the same way brings no
    alert and starts a new shipment to the card's address (kept as a
    picture of the screen)."""
    main = session.sign_in()

    damaged = os.path.join(session.workdir, "damaged.vcf")
    with open(damaged, "wb") as f:
        f.write(DAMAGED_CARD)
    folder = os.path.join(session.workdir, "folder.vcf")
    os.mkdir(folder)
    for path, name in ((damaged, "opened-damaged-alert"), (folder, "opened-folder-alert")):
        open_with_second_copy(session, path)
        alert = wait_for("the alert about " + os.path.basename(path), lambda: session.window_over(main), WAIT_SECONDS)
        session.screenshot_window(alert, name)
        session.keys(alert, "Return")
        wait_for("the alert to go", lambda: session.window_over(main) is None, WAIT_SECONDS)

    good = os.path.join(session.workdir, "ada.vcf")
    with open(good, "wb") as f:
        f.write(GOOD_CARD)
    open_with_second_copy(session, good)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if session.window_over(main):
            session.screenshot_window(session.window_over(main), "opened-good-alert")
            raise Failure("a good card brought a window over the main one")
        time.sleep(0.2)
    session.screenshot("opened-good-screen")


IMPORTED_ROWS = 30000
# Each wait ends on what it waits for; the time given to it only ends a
# walk whose program hangs.
WAIT_SECONDS = 120
# The drawer's list, from the main window's top and bottom, and its search
# field, from the window's right edge.
DRAWER_LIST_TOP, DRAWER_LIST_BOTTOM = 190, 60
DRAWER_SEARCH_FROM_RIGHT, DRAWER_SEARCH_Y = 90, 150
# Dark pixel rows of a drawer that lists a screenful of addresses (an empty
# list has none; one row some ten).
LISTED_ROWS = 60


def address_list():
    """A tab-delimited list of 30,000 addresses (no header row: the open
    panel's choice is left as it stands)."""
    lines = []
    for i in range(IMPORTED_ROWS):
        lines.append("Pat %d\tOak & Sons\t%d Oak Lane\tSuite %d\tDover\tDE\t19901\tUS\tpat%d@example.com"
                     % (i, i % 997 + 1, i % 50, i))
    return "\n".join(lines) + "\n"


def drawer_rows(session, main, narrow, name):
    """How many pixel rows of the drawer's list (the part of the main window
    right of its width without the drawer, below the list's header and
    above its Import button) hold dark text, in a picture kept as
    NAME.png."""
    shown = session.geometry(main)
    path = session.screenshot_window(main, name)
    png = path[:-4] + ".png"
    height = shown["HEIGHT"] - DRAWER_LIST_TOP - DRAWER_LIST_BOTTOM
    crop = "%dx%d+%d+%d" % (shown["WIDTH"] - narrow - 40, height, narrow, DRAWER_LIST_TOP)
    subprocess.run(["convert", path, png], env=session.env, check=False)
    text = subprocess.run(["convert", png, "-crop", crop, "-colorspace", "Gray", "-threshold", "50%", "-scale",
                           "1x%d!" % height, "-compress", "none", "pgm:-"],
                          env=session.env, capture_output=True, check=False).stdout.decode(errors="replace")
    return sum(1 for value in text.split()[4:] if value.isdigit() and int(value) < 250)


def case_opened_address_list_of_30000_rows(session):
    """Sign in (the closed address drawer reads no book); File ▸ Import
    Addresses, the path of a 30,000-row tab-delimited list typed into the
    open panel: the list is stored whole (importedAddresses.plist, read back
    by plistlib), and the drawer opens listing its rows (kept as a picture:
    opened-imported-drawer.png). What the import's memory does is measured
    by the benchmarks (AddressImportMemory), not here."""
    main = session.sign_in()
    narrow = session.geometry(main).get("WIDTH", 0)
    path = os.path.join(session.workdir, "addresses.txt")
    with open(path, "w") as f:
        f.write(address_list())
    known = visible_windows(session)
    # File is the second menu; Import Addresses its second item.
    choose(session, main, 1, 2)
    panel = wait_new_window(session, known, "the import's open panel", WAIT_SECONDS)
    # A panel just mapped may not take keys yet on a busy machine: what it
    # did not take is typed again once it is plainly still open.
    for attempt in range(3):
        session.keys(panel, "ctrl+a")
        session.type(panel, path)
        session.keys(panel, "Return")
        try:
            wait_gone(session, panel, "the open panel to close", 30)
            break
        except Failure:
            if attempt == 2:
                raise
    addresses = imported_list(session)
    if len(addresses) != IMPORTED_ROWS:
        raise Failure("the imported list holds %d addresses" % len(addresses))
    if addresses[-1].get("QVAddressNameKey") != "Pat %d" % (IMPORTED_ROWS - 1):
        raise Failure("the last imported address is %r" % addresses[-1])
    # The drawer opens beside the window and lists the rows: its part of
    # the window fills with lines of text.
    wait_for("the main window to widen for the drawer",
             lambda: session.geometry(main).get("WIDTH", 0) >= max(1100, narrow + 100), WAIT_SECONDS)

    def rows_listed():
        rows = drawer_rows(session, main, narrow, "opened-imported-drawer")
        return rows if rows >= LISTED_ROWS else None

    rows = wait_for("the drawer to list the imported rows", rows_listed, WAIT_SECONDS)
    session.screenshot("opened-imported-drawer-screen")
    # The drawer's search finds the last row imported: one row is left.
    width = session.geometry(main)["WIDTH"]
    click(session, main, (width - DRAWER_SEARCH_FROM_RIGHT, DRAWER_SEARCH_Y))
    session.type(main, "Pat %d" % (IMPORTED_ROWS - 1))

    def one_row():
        found = drawer_rows(session, main, narrow, "opened-imported-drawer-search")
        return found if 0 < found < LISTED_ROWS // 3 else None

    found = wait_for("the drawer's search to leave the last imported row", one_row, WAIT_SECONDS)
    print("the drawer shows %d dark pixel rows, %d once searched" % (rows, found))


CARDS = 5000
# The toolbar's Addresses button, from the main window's corner.
ADDRESSES_BUTTON_X, TOOLBAR_Y = 307, 50


def card(i):
    return ("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Reader%05d;Pat;;;\r\nFN:Pat Reader%05d\r\n"
            "ADR;TYPE=HOME:;;%d Oak Lane;Dover;DE;19901;USA\r\nEND:VCARD\r\n" % (i, i, i % 997 + 1))


def case_opened_drawer_over_5000_cards(session):
    """An address book folder of 5,000 cards: signing in reads none of them
    (the drawer is closed); the toolbar's Addresses opens the drawer, which
    lists them (screenshot), and a card another program adds while it is
    open is listed too (screenshot) without a restart."""
    book = os.path.join(session.run_dir, "support", "Address Book")
    os.makedirs(book, exist_ok=True)
    for i in range(CARDS):
        with open(os.path.join(book, "card-%05d.vcf" % i), "w") as f:
            f.write(card(i))
    main = session.sign_in()
    narrow = session.geometry(main).get("WIDTH", 0)
    click(session, main, (ADDRESSES_BUTTON_X, TOOLBAR_Y))
    wait_for("the drawer to open", lambda: session.geometry(main).get("WIDTH", 0) > narrow + 100, WAIT_SECONDS)
    # The drawer's list (not its search field, whose caret may blink).
    shown = session.geometry(main)
    drawer = "%dx%d+%d+%d" % (shown["WIDTH"] - narrow, shown["HEIGHT"] - DRAWER_LIST_TOP - DRAWER_LIST_BOTTOM,
                              shown["X"] + narrow, shown["Y"] + DRAWER_LIST_TOP)

    def picture(name):
        session.screenshot(name)
        return drawer_picture(session, name, drawer)

    # The drawer lists the cards: its rows show, and its picture holds
    # still once they are all in.
    wait_for("the drawer to list the cards", lambda: drawer_rows(session, main, narrow, "drawer-5000-rows") >=
             LISTED_ROWS, WAIT_SECONDS)
    last = [None]

    def settled():
        now = picture("drawer-5000-cards")
        same = now == last[0]
        last[0] = now
        return now if same else None

    before = wait_for("the drawer to settle", settled, WAIT_SECONDS)
    with open(os.path.join(book, "aaa-first.vcf"), "w") as f:
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Aaberg;Ada;;;\r\nFN:Ada Aaberg\r\n"
                "ADR;TYPE=HOME:;;1 Elm St;Dover;DE;19901;USA\r\nEND:VCARD\r\n")
    # The drawer's part of the window shows the new card first: its
    # picture changes.
    wait_for("the drawer to change when a card was added", lambda: picture("drawer-5001-cards") != before,
             WAIT_SECONDS)
    if session.program_pid() is None:
        raise Failure("the program ended after a card was added")


def drawer_picture(session, name, crop):
    path = os.path.join(session.workdir, name + ".xwd")
    return subprocess.run(["convert", "xwd:" + path, "-crop", crop, "rgb:-"], env=session.env,
                          capture_output=True, check=True).stdout


# A comma-separated list with a header row; its quoted fields hold commas.
CSV_LIST = ('Name,Company,Suite,Street,City,State,ZIP\n'
            '"Ada Lovelace","R&D, Ltd.",,1600 Pennsylvania Ave NW,Washington,DC,20500\n'
            'Grace Hopper,"Navy, US",Apt 2,200 Main St,Dover,DE,19901\n')
# The open panel's "First row" pop-up, from its lower left corner.
FIRST_ROW_POPUP_FROM_BOTTOM = (350, 22)


def case_opened_typed_csv_list_is_read_as_csv(session):
    """File ▸ Import Addresses; in the open panel "First row" set to column
    titles (a click on the pop-up, "C", Return), then the path of a ".csv"
    list typed into the file name box (never selected in the panel's list)
    and Return: the list is read as comma-separated values, not tab-delimited
    lines: its header row is left out, and each field (a quoted comma kept)
    is in its place of the stored address (importedAddresses.plist)."""
    main = session.sign_in()
    path = os.path.join(session.workdir, "people.csv")
    with open(path, "w") as f:
        f.write(CSV_LIST)
    known = visible_windows(session)
    # File is the second menu; Import Addresses its second item.
    choose(session, main, 1, 2)
    panel = wait_new_window(session, known, "the import's open panel", WAIT_SECONDS)
    shape = session.geometry(panel)
    popups = visible_windows(session)
    click(session, panel, (FIRST_ROW_POPUP_FROM_BOTTOM[0], shape["HEIGHT"] - FIRST_ROW_POPUP_FROM_BOTTOM[1]))
    wait_new_window(session, popups, "the First row pop-up's list", 30)
    session.xdotool("key", "--clearmodifiers", "c", "Return")
    wait_for("the pop-up's list to close", lambda: visible_windows(session) <= popups, 30)
    session.screenshot_window(panel, "opened-csv-panel")
    # "File name" is the panel's own shortcut to its file name box.
    session.keys(panel, "alt+n")
    session.type(panel, path)
    session.keys(panel, "Return")
    wait_gone(session, panel, "the open panel to close", WAIT_SECONDS)
    addresses = imported_list(session)
    keys = ("QVAddressNameKey", "QVAddressCompanyKey", "QVAddressSuiteAptKey", "QVAddressStreetKey",
            "QVAddressCityKey", "QVAddressStateKey")
    got = [tuple(a.get(k, "") for k in keys) for a in addresses]
    expected = [("Ada Lovelace", "R&D, Ltd.", "", "1600 Pennsylvania Ave NW", "Washington", "DC"),
                ("Grace Hopper", "Navy, US", "Apt 2", "200 Main St", "Dover", "DE")]
    if got != expected:
        raise Failure("the typed .csv list was stored as %r" % got)
