"""The README's demo as a newcomer follows it, word for word: its texts
(addresses, mailpieces, symbols, prices, the question a customs form asks)
are read from the README and walked through the program. Every menu path
the README names ("Menu ▸ Item") must be one of the program's menus
(src/app/shell/QVMenus.cpp) and is opened through the menu bar as a user
opens it: its menu shows (a menu's window carries its title) and the item
answers with its window, or changes the window."""
import os
import re
import signal
import subprocess
import time

from cases_labels import (alert_window, choose_mailpiece, dmtx, fill_customs, keep_window, mils_of_dollars,
                          rendered, split_in_two, type_address, verify, whole_pdf, zxing)
from cases_menus import answer_to, still_alive
from session import ACCOUNT, Failure, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# The symbologies as the README names them and as ZXingReader does.
ZXING_FORMATS = {"PDF417": "PDF417", "Data Matrix": "DataMatrix"}


def demo_text():
    """The README's section on the demo, as one line (the README wraps its
    sentences anywhere)."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("## `make run`: the demo")
    end = text.index("\n## ", start + 1)
    return " ".join(text[start:end].split())


def bullet(text, title):
    """One item of the demo's list, from its bold title to the next item."""
    start = text.index("**%s**" % title)
    end = text.find(" - **", start)
    return text[start:end if end >= 0 else len(text)]


def said(pattern, text, what):
    """The groups of the README's words that the walk follows; a README
    that no longer says them fails the walk (the walk follows the README)."""
    match = re.search(pattern, text)
    if not match:
        raise Failure("the README no longer says %s (looked for %r in %r)" % (what, pattern, text[:300]))
    return match.groups()


def address_of(text):
    """The first address the text quotes, its lines joined by " / "."""
    return said(r'"([^"]+ / [^"]+)"', text, "an address")[0].split(" / ")


# ---- The program's menus

def _body(source, signature):
    """The braced body of the function whose definition begins so."""
    opening = source.index("{", source.index(signature))
    depth = 0
    for i in range(opening, len(source)):
        if source[i] == "{":
            depth += 1
        elif source[i] == "}":
            depth -= 1
            if depth == 0:
                return source[opening + 1:i]
    raise Failure("the menus' source has no whole function %r" % signature)


TOKEN = re.compile(r'\b(applicationMenu|menu|item|checkItem)\(QStringLiteral\("([^"]*)"\)'
                   r'|\b(editMenu|printItems|shipmentStatusMenu)\(\)')


def program_menus():
    """The menu bar of the labels mode as the program builds it (mainMenu()
    of src/app/shell/QVMenus.cpp): a list of (title, [(item, kind)]), kind
    "item", "check" or "submenu"; separators are left out (the keyboard
    passes over them)."""
    with open(os.path.join(ROOT, "src", "app", "shell", "QVMenus.cpp"), encoding="utf-8") as f:
        source = f.read()
    main = _body(source, "QVMenuBarModel mainMenu()")
    with open(os.path.join(ROOT, "src", "app", "shell", "QVMenus.h"), encoding="utf-8") as f:
        header = f.read()
    name = said(r'QVProductName = QStringLiteral\("([^"]+)"\)', header, "the program's name")[0]
    menus = []

    def read(text):
        for kind, title, helper in ((m.group(1), m.group(2), m.group(3)) for m in TOKEN.finditer(text)):
            if kind in ("applicationMenu", "menu"):
                menus.append((title, []))
                if kind == "applicationMenu":
                    read(_body(source, "QVMenuItem applicationMenu("))
            elif kind:
                menus[-1][1].append((title.replace("%1", name), "check" if kind == "checkItem" else "item"))
            elif helper == "editMenu":
                read(_body(source, "QVMenuItem editMenu()"))
            elif helper == "printItems":
                read(_body(source, "QList<QVMenuItem> printItems()"))
            else:
                submenu = _body(source, "QVMenuItem shipmentStatusMenu()")
                menus[-1][1].append((said(r'menu\(QStringLiteral\("([^"]+)"\)', submenu, "a submenu")[0], "submenu"))

    read(main)
    if len(menus) < 5 or any(not items for _, items in menus):
        raise Failure("the menus read from QVMenus.cpp make no menu bar: %r" % menus)
    return menus


def menu_paths(text, menus):
    """Every "Menu ▸ Item" the text names, in order, each as (menu number,
    menu, item number among the menu's items, item, kind). A menu the menu
    bar does not have, or an item its menu does not have, fails the walk."""
    titles = [title for title, _ in menus]
    paths = []
    for match in re.finditer(r"(\S+) ▸ ", text):
        menu = match.group(1).strip("(\"'")
        rest = text[match.end():]
        if menu not in titles:
            raise Failure("the README names the menu path %r, but the menu bar has no menu %r (its menus: %s)" %
                          (match.group(0) + rest[:30], menu, ", ".join(titles)))
        items = menus[titles.index(menu)][1]
        matches = [(len(title), number, title, kind) for number, (title, kind) in enumerate(items, 1)
                   if rest.startswith(title)]
        if not matches:
            raise Failure("the README names %r, but the menu %s has no such item (its items: %s)" %
                          (menu + " ▸ " + rest[:30], menu, ", ".join(title for title, _ in items)))
        _, number, item, kind = max(matches)
        if kind == "submenu":
            raise Failure("the README names the submenu %s ▸ %s, which this walk does not open" % (menu, item))
        path = (titles.index(menu), menu, number, item, kind)
        if path not in paths:
            paths.append(path)
    return paths


def menu_window(session, title):
    """The visible window of the open menu of that title (None: none)."""
    for window in session.xdotool("search", "--onlyvisible", "--name", "^%s( — |$)" % title).split():
        if session.geometry(window).get("HEIGHT", 0) > 20:
            return window
    return None


def choose_path(session, main, path):
    """Opens the menu bar with a click on its first title, goes to the
    path's menu with the arrow keys (its menu must show, named by its title)
    and chooses the item with Return; items are counted as the keyboard
    passes over them (every one before it enabled)."""
    steps, menu, number, item, _ = path
    session.xdotool("mousemove", "--window", main, "20", "10", "click", "1")
    time.sleep(0.4)
    # The first menu is opened by the click without an item chosen; reached
    # with the keyboard it opens on its first item, as the others do.
    session.xdotool("key", "--delay", "80", *(["Right"] * steps if steps else ["Right", "Left"]))
    wait_for("the menu %s to open" % menu, lambda: menu_window(session, menu), 5)
    session.xdotool("key", "--delay", "80", *(["Down"] * (number - 1) + ["Return"]))


def open_path(session, main, path, shot):
    """Chooses the path's item and checks its answer: an item opens its
    window (named like it) or hands a page to the browser; a checkable item
    (a mode) changes the window. Answers the main window."""
    _, menu, _, item, kind = path
    answer, main = answer_to(session, main, lambda: choose_path(session, main, path), menu + " ▸ " + item, shot)
    window = "window: " + item.rstrip("…")
    if kind == "check" and answer != "changed" or kind == "item" and not (answer or "").startswith((window, "url: ")):
        raise Failure("%s ▸ %s answered %r" % (menu, item, answer))
    return main


def case_readme_menu_paths(session):
    """Every menu path of the README's demo is a menu and item of the
    program, and opening it through the menu bar shows that menu and answers
    with the item's window (Log ▸ Mailing Log, Postage ▸ Buy Postage…) or
    turns the window (Mode ▸ Stamps)."""
    paths = menu_paths(demo_text(), program_menus())
    if not paths:
        raise Failure("the README's demo names no menu path")
    main = session.sign_in()
    # A mode that turns the window goes last: the others are walked in the
    # labels mode the README starts in.
    for number, path in enumerate(sorted(paths, key=lambda p: p[4] == "check")):
        main = open_path(session, main, path, "readme-path-%d" % number)
    with open(os.path.join(session.workdir, "readme-paths.txt"), "w") as f:
        f.write("\n".join("%s ▸ %s" % (p[1], p[3]) for p in paths))
    still_alive(session, "the README's menu paths")


def read_symbols(page, symbology):
    """The texts of the symbols of that kind (the README's name) on the
    page."""
    return [text for kind, text in zxing(page) if kind == ZXING_FORMATS[symbology]]


def print_readme_domestic_label(session, words):
    """Signs in and prints the README's domestic label as it says: its
    address typed, its mailpiece chosen in the Mailpiece pop-up, printed with
    its key. Answers the main window, the account before the print and the
    PDF printed."""
    address = address_of(words)
    mailpiece, key = said(r'choose "([^"]+)" in the Mailpiece pop-up and print \((Ctrl\+\w)\)', words,
                          "which mailpiece to print and how")
    main = session.sign_in()
    before = session.account()
    type_address(session, main, address)
    choose_mailpiece(session, main, mailpiece)
    session.keys(main, key.replace("Ctrl", "ctrl").lower())
    return main, before, whole_pdf(session)


def case_readme_domestic_label(session):
    """The README's domestic label: its address typed, its mailpiece chosen
    in the Mailpiece pop-up, printed with its key; the PDF holds a tracking
    barcode and the test indicium in the symbology the README names, reading
    the README's text and then the account; the balance dropped; the
    README's way to the mailing log names a menu path of the menu bar, and
    its key opens the log, whose file holds the piece."""
    words = bullet(demo_text(), "A domestic label.")
    symbology, reads = said(r'test indicium, an? (PDF417|Data Matrix)(?: symbol)? that reads "([^"]+)"', words,
                            "what the indicium reads")
    log_path, log_key = said(r"mailing log \((\w+ ▸ [^,]+), (Ctrl\+\w)\)", words, "where the mailing log is")
    main, before, pdf = print_readme_domestic_label(session, words)
    page = rendered(session, pdf, "readme-label", 300)[0]
    indicia = read_symbols(page, symbology)
    if len(indicia) != 1 or not indicia[0].startswith(reads) or "ACCT " + ACCOUNT not in indicia[0]:
        raise Failure("the label's %s symbols read %r (all symbols: %r)" % (symbology, indicia, zxing(page)))
    if not [text for kind, text in zxing(page) if kind == "Code128"]:
        raise Failure("the label has no tracking barcode: %r" % zxing(page))
    if session.account()["balanceMils"] >= before["balanceMils"]:
        raise Failure("the balance did not drop")
    entries = wait_for("the piece in the mailing log's file", session.mailing_log, 20)

    # The mailing log: its menu path is one of the menu bar's (the walk of
    # the menu paths opens it), its key opens it.
    menu_paths(log_path + " ", program_menus())
    session.window_by_keys(main, [log_key.replace("Ctrl", "ctrl").lower()], "^Mailing Log")
    if len(entries) != 1:
        raise Failure("the mailing log holds %d entries" % len(entries))


def balance_picture(session, main, name):
    """The pixels of the main window's balances (the Postage box's Balance
    and After printing, the Print box's Current and Ending balance)."""
    path = session.screenshot_window(main, name)
    pixels = b""
    for crop in ("70x40+870+255", "70x58+870+478"):
        pixels += subprocess.run(["convert", "xwd:" + path, "-crop", crop, "+repage", "rgb:-"],
                                 capture_output=True, check=True).stdout
    return pixels


def case_readme_buy_postage(session):
    """The README's "Postage ▸ Buy Postage… adds to the balance", through
    the menus: the vendor's balance rises by the second amount; while the
    alert that tells the new balance is up, the main window's balances
    already show it (their picture is the one after the alert has closed, not
    the one before the purchase)."""
    words = bullet(demo_text(), "Letters and stamps.")
    (path,) = [p for p in menu_paths(words, program_menus()) if p[3].startswith("Buy Postage")]
    main = session.sign_in()
    before = session.account()
    picture_before = balance_picture(session, main, "balance-before")
    # The panel stays open: it is chosen here, not through open_path.
    choose_path(session, main, path)
    panel = session.wait_window("^Buy Postage", 20)
    known = set(session.xdotool("search", "--onlyvisible", "--name", "").split())
    session.keys(panel, "Down")
    time.sleep(0.3)
    session.keys(panel, "Return")

    def alert():
        new = [w for w in set(session.xdotool("search", "--onlyvisible", "--name", "").split()) - known
               if session.geometry(w).get("WIDTH", 0) > 50]
        return new[0] if new else None

    shown = wait_for("the purchase's alert", alert, 30)
    # The panel and the alert moved off the balances (no window manager
    # places them here).
    for window in (panel, shown):
        session.xdotool("windowmove", "--sync", window, "0", "0")
    time.sleep(1.5)
    keep_window(session, shown, "buy-alert")
    session.screenshot("buy-alert-up")
    picture_during = balance_picture(session, main, "balance-during-alert")
    after = session.account()
    if after["balanceMils"] <= before["balanceMils"]:
        raise Failure("the vendor's balance did not rise: %d then %d mils" %
                      (before["balanceMils"], after["balanceMils"]))
    session.keys(shown, "Return")
    wait_for("the Buy Postage panel to close", lambda: not session.window("^Buy Postage"), 30)
    time.sleep(2)
    picture_after = balance_picture(session, main, "balance-after")
    if picture_after == picture_before:
        raise Failure("the main window's balances did not change after the purchase")
    if picture_during != picture_after:
        raise Failure("while the purchase's alert was up the main window showed other balances than after it "
                      "(balance-during-alert.xwd, balance-after.xwd)")


def case_readme_canada(session):
    """The README's package to Canada: the mailpiece chosen, its address
    typed, Verify; the customs declaration gets one item; Print asks for the
    phone number the return address lacks, the README's button opens the
    return address (the demo's "My Card") with the phone to give, and OK
    lets the print go on: the label (a UPU S10 customs number, the test
    indicium in the symbology the README names) and the form's pages print,
    the vendor charged the README's price, and the logged piece's return
    address has the phone."""
    words = bullet(demo_text(), "International mail.")
    mailpiece = said(r'Choose "([^"]+)" in the Mailpiece pop-up', words, "the mailpiece")[0]
    address = address_of(words)
    price = said(r"prices at \$(\d+\.\d\d)", words, "the price")[0]
    button = said(r'when Print asks for it \("[^"]+"\), press "([^"]+)"', words, "how the phone is given")[0]
    symbology = said(r"the test indicium as an? (PDF417|Data Matrix) symbol", words, "the label's indicium")[0]
    if button != "Edit Address":
        raise Failure("the README's button %r is not the alert's default button this walk presses" % button)
    main = session.sign_in()
    before = session.account()
    choose_mailpiece(session, main, mailpiece)
    type_address(session, main, address)
    verify(session, main)
    if alert_window(session):
        keep_window(session, alert_window(session), "readme-canada-verify")
        raise Failure("Verify put up an alert (readme-canada-verify.xwd)")
    session.screenshot_window(main, "readme-canada-priced")
    fill_customs(session, main, [("1", "20", "8", "United States", "Books", "490199")])

    session.keys(main, "ctrl+p")
    alert = wait_for("the question for a phone number", lambda: alert_window(session), 30)
    time.sleep(1)
    keep_window(session, alert, "readme-phone-question")
    session.keys(alert, "Return")
    sheet = session.wait_window("^Return Address", 20)
    time.sleep(1)
    keep_window(session, sheet, "readme-my-card")
    # The phone field has the keys.
    session.type(sheet, "202 555 0100")
    session.keys(sheet, "Return")
    wait_for("the return-address sheet to close", lambda: not session.window("^Return Address"), 20)
    pdf = whole_pdf(session)
    pages = rendered(session, pdf, "readme-canada", 200)
    entry = wait_for("the mailing log's entry", session.mailing_log, 20)[-1]
    customs = entry.get("QVUSPSShipmentCustomsBarcodeNumberKey", "")
    if not re.fullmatch(r"[A-Z]{2}\d{9}US", customs):
        raise Failure("the piece's customs number %r is no S10 number" % customs)
    halves = split_in_two(pages[0], across=False)
    label = dmtx(halves[0]) if symbology == "Data Matrix" else " ".join(read_symbols(halves[0], symbology))
    if "TOLVANE DEMO TEST INDICIUM" not in label or "ACCT " + ACCOUNT not in label:
        raise Failure("the label's %s indicium reads %r" % (symbology, label))
    if [text for kind, text in zxing(halves[0]) if kind == "Code128"] != [customs]:
        raise Failure("the label's barcode reads %r, not the customs number %r" % (zxing(halves[0]), customs))
    if len(pages) < 2:
        raise Failure("the PDF has no page of the customs form")
    paid = before["balanceMils"] - session.account()["balanceMils"]
    if paid != mils_of_dollars(price) or mils_of_dollars(entry["QVUSPSShipmentPostageKey"]) != paid:
        raise Failure("the vendor charged %d mils and the log says %s; the README says $%s" %
                      (paid, entry["QVUSPSShipmentPostageKey"], price))
    phone = entry.get("QVShipmentFromAddressKey", {}).get("QVAddressPhoneKey")
    if phone != "202 555 0100":
        raise Failure("the logged piece's return address has the phone %r" % phone)
    session.screenshot("readme-canada-printed")


def case_readme_partner_label_service(session):
    """The README's partner label service: the make variable it names gives
    the stand-ins --partner in `make run` (make -n shows the command, which
    has it only with the variable), and with it the demo's settings turn
    the service on (the banner says so). The domestic label's address and
    mailpiece printed then go through the partner: a label prints, the
    mailing log holds the piece as the partner's, and the demo account's
    balance is as it was."""
    words = bullet(demo_text(), "The partner label service")
    variable, = said(r"`make run (\w+=\w+)` turns it on", words, "how the partner label service is turned on")

    def standins_command(*arguments):
        dry = subprocess.run(["make", "-n", "-C", ROOT, "run"] + list(arguments), capture_output=True, text=True)
        lines = [line for line in dry.stdout.replace("\\\n", " ").splitlines() if "tolvane-standins " in line]
        if not lines:
            raise Failure("make -n run shows no stand-ins command: %r" % dry.stdout[-500:])
        return lines[-1].split()

    if "--partner" not in standins_command(variable) or "--partner" in standins_command():
        raise Failure("make run %s does not give the stand-ins --partner (and only it)" % variable)

    # The stand-ins started again as that make run starts them.
    arguments = session.standins.args
    os.killpg(session.standins.pid, signal.SIGTERM)
    session.standins.wait(30)
    session.banner.close()
    session.banner = open(session.banner_path, "w")
    session.standins = subprocess.Popen(arguments[:-1] + ["--partner", arguments[-1]], stdout=session.banner,
                                        stderr=subprocess.STDOUT, env=session.env, start_new_session=True)
    session.front = wait_for("the stand-ins' banner", session._front_url, 60)
    session.ca_file = wait_for("the stand-ins' CA", session._ca_file, 10)
    with open(session.banner_path) as f:
        banner = [line for line in f if line.strip().startswith("partner label service")]
    if not banner or "(on in the demo's settings)" not in banner[0]:
        raise Failure("the banner does not say that the partner label service is on: %r" % banner)

    _, before, pdf = print_readme_domestic_label(session, bullet(demo_text(), "A domestic label."))
    rendered(session, pdf, "partner-label", 150)
    entries = wait_for("the piece in the mailing log's file", session.mailing_log, 30)
    origin = entries[-1].get("QVUSPSShipmentOriginServerKey")
    if len(entries) != 1 or origin != "QVUSPSShipmentOriginBriskoOne":
        raise Failure("the mailing log holds %d entries, the last from %r, not the partner" % (len(entries), origin))
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("the demo account paid for the partner's label: %d mils before, %d after" %
                      (before["balanceMils"], session.account()["balanceMils"]))
