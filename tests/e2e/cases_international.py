"""International mail as a user sends it with the demo vendor: after signing
in the program downloads the vendor's country rules (the stand-in's own demo
values for six countries), prices a Priority Mail International package to
Canada and a Priority Mail Express International flat-rate envelope to
Mexico, fills in their customs declarations, pays and prints them to the PDF
queue through the label server (the label with its S10 customs number and
the PS Form 2976-A pages), and refuses a letter to a country that takes no
First-Class Mail International, saying why."""
import re
import shutil
import subprocess
import time

from cases_labels import (OFFICE, add_return_address, alert_window, choose_mailpiece, dmtx, fill_customs, keep_window,
                          mils_of_dollars, print_and_wait, refused_abroad, rendered, split_in_two, type_address,
                          verify, whole_pdf, zxing)
from session import ACCOUNT, Failure, wait_for

CANADA = ["Grace Hopper", "200 Wellington St", "Ottawa ON K1A 0A9", "CANADA"]
MEXICO = ["Frida Kahlo", "Londres 247", "Coyoacan 04100 Ciudad de Mexico", "MEXICO"]
JAPAN = ["Ichiro Suzuki", "1-1 Chiyoda", "Chiyoda-ku Tokyo 100-0001", "JAPAN"]

# The customs items of the walks: quantity, value, weight (oz), country of
# origin, description, HS tariff number.
ITEMS = [
    ("1", "20", "8", "United States", "Books", "490199"),
    ("2", "15", "4", "Japan", "Green tea", "090210"),
]


def s10_valid(number, letters):
    """A UPU S10 item number: the letters, eight digits, the check digit
    (weights 8 6 4 2 3 5 9 7, 11 less the sum modulo 11, 10 giving 0 and 11
    giving 5) and "US"."""
    match = re.fullmatch(r"([A-Z]{2})(\d{8})(\d)US", number or "")
    if not match or match.group(1) != letters:
        return False
    total = sum(int(d) * w for d, w in zip(match.group(2), (8, 6, 4, 2, 3, 5, 9, 7)))
    check = 11 - total % 11
    check = {10: 0, 11: 5}.get(check, check)
    return int(match.group(3)) == check


def print_abroad(session, mailpiece, address, name, what):
    """Signed in, a return address with a phone and the mailpiece to the
    address: Verify prices it without an alert, the declaration gets the
    walks' items and Print pays and prints it. Answers the account as it was
    before ("name" names the pictures kept, "what" the piece in the
    failures)."""
    main, before = ready_abroad(session, mailpiece, address, name, what)
    print_and_wait(session, main)
    return before


def ready_abroad(session, mailpiece, address, name, what):
    """print_abroad up to Print: the main window and the account as it was
    before."""
    main = session.sign_in()
    before = session.account()
    add_return_address(session, main, OFFICE)
    choose_mailpiece(session, main, mailpiece)
    type_address(session, main, address)
    verify(session, main)
    if alert_window(session):
        keep_window(session, alert_window(session), name + "-alert")
        raise Failure("Verify put up an alert for %s (%s-alert.xwd)" % (what, name))
    session.screenshot_window(main, name + "-priced")
    fill_customs(session, main, ITEMS)
    return main, before


def check_printed_piece(session, before, name, letters, price_mils, rate_class):
    """The PDF of a label-server piece with its 2976-A (the label, then the
    form's two pages, two parts to a page): every barcode decodes to the
    piece's S10 customs number, the label's Data Matrix to the demo's test
    indicium with the price paid; the log entry holds the form, the items and
    the numbers; the vendor charged the price."""
    pdf = whole_pdf(session)
    pages = rendered(session, pdf, name, 200)
    entry = wait_for("the mailing log's entry", session.mailing_log, 20)[-1]
    if entry.get("QVUSPSShipmentRateClassKey") != rate_class:
        raise Failure("the logged piece is %r" % entry.get("QVUSPSShipmentRateClassKey"))
    customs = entry.get("QVUSPSShipmentCustomsBarcodeNumberKey", "")
    if not s10_valid(customs, letters):
        raise Failure("the piece's customs number %r is no S10 number beginning %s" % (customs, letters))
    if entry.get("QVUSPSShipmentPICKey") != customs:
        raise Failure("the piece is tracked as %r, its customs number is %r" %
                      (entry.get("QVUSPSShipmentPICKey"), customs))
    form = entry.get("QVUSPSShipmentCustomsFormTypeKey")
    if form not in ("QVUSPSShipment2976APMICustomsFormType", "QVUSPSShipment2976AEMICustomsFormType"):
        raise Failure("the logged piece's customs form is %r" % form)
    items = entry.get("QVShipmentContentsKey") or []
    described = [(i.get("QVShipmentItemDescriptionKey"), i.get("QVShipmentItemQuantityKey")) for i in items]
    if described != [(item[4], item[0]) for item in ITEMS]:
        raise Failure("the logged items are %r" % described)
    if mils_of_dollars(entry["QVUSPSShipmentPostageKey"]) != price_mils:
        raise Failure("the piece was charged %s, not %d mils" % (entry["QVUSPSShipmentPostageKey"], price_mils))

    # The label and the form's two pages: two parts to a page.
    if len(pages) != 2:
        raise Failure("the PDF has %d page(s), not the label and the form's two pages on two" % len(pages))
    halves = [half for page in pages for half in split_in_two(page, across=False)]
    barcodes = [[text for kind, text in zxing(half) if kind == "Code128"] for half in halves]
    if [b for b in barcodes if b] != [[customs]] * 3:
        raise Failure("the barcodes read %r; the label and both form pages should carry %r" % (barcodes, customs))
    # A second decoder reads the customs number too, where it is installed.
    if shutil.which("zbarimg"):
        reads = [subprocess.run(["zbarimg", "--raw", "-q", "-Sdisable", "-Scode128.enable", half],
                                capture_output=True, text=True, timeout=120).stdout.split() for half in halves]
        if [read for read in reads if read] != [[customs]] * 3:
            raise Failure("zbarimg reads %r; the label and both form pages should carry %r" % (reads, customs))
    indicium = dmtx(halves[0])
    if ("TOLVANE DEMO TEST INDICIUM" not in indicium or "ACCT " + ACCOUNT not in indicium
            or "MILS %d" % price_mils not in indicium):
        raise Failure("the label's indicium reads %r" % indicium)
    after = session.account()
    if before["balanceMils"] - after["balanceMils"] != price_mils:
        raise Failure("the balance moved by %d mils for a piece of %d" %
                      (before["balanceMils"] - after["balanceMils"], price_mils))
    return entry


def case_international_priority_to_canada(session):
    """A return address with a phone; a Package to Canada: Verify takes the
    address, the program (having loaded the vendor's country file) offers
    Priority Mail International and prices 1 lb at the price of Canada's
    demo group 1, $29.25 (PMIntlRates2014, group 1); the declaration gets
    two items; Print pays the label server and prints the label (S10 customs
    number "CP...US", test indicium) and the two pages of PS Form 2976-A,
    whose barcodes carry the customs number; the log entry holds the form,
    both items and the numbers; the vendor charged $29.25."""
    before = print_abroad(session, "Package", CANADA, "canada", "a package to Canada")
    entry = check_printed_piece(session, before, "canada", "CP", 29250, "QVUSPSIntlPriorityMailIntl")
    if (entry.get("QVShipmentWeightNumberKey"), entry.get("QVShipmentWeightUnitKey")) != ("1", "lb"):
        raise Failure("the package weighs %r %r, not 1 lb" %
                      (entry.get("QVShipmentWeightNumberKey"), entry.get("QVShipmentWeightUnitKey")))
    if entry.get("QVShipmentToAddressKey", {}).get("QVAddressCountryKey") != "CANADA":
        raise Failure("the logged piece goes to %r" % entry.get("QVShipmentToAddressKey"))
    session.screenshot("canada-printed")


def case_international_garbled_label_part(session):
    """The label server answers a package to Canada with a label whose first
    part (the label itself) is no picture: the piece is paid and logged, the
    parts that are pictures (the form's two pages) print, and an alert says
    what is missing instead of the window clearing as after a printed
    piece."""
    main, before = ready_abroad(session, "Package", CANADA, "garbled", "a package to Canada")
    session.control("/standins/control/fault?service=labelserver&fault=garble", "POST")
    session.keys(main, "ctrl+p")
    alert = wait_for("the alert that says what did not print", lambda: session.window_over(main), 90)
    entry = wait_for("the mailing log's entry", session.mailing_log, 20)[-1]
    if entry.get("QVUSPSShipmentRateClassKey") != "QVUSPSIntlPriorityMailIntl":
        raise Failure("the logged piece is %r" % entry.get("QVUSPSShipmentRateClassKey"))
    if before["balanceMils"] - session.account()["balanceMils"] != 29250:
        raise Failure("the vendor did not charge the piece once")
    # What is a picture printed: the form's two pages, two parts to a page.
    pages = rendered(session, whole_pdf(session), "garbled", 100)
    if len(pages) != 1:
        raise Failure("the PDF has %d page(s), not the form's two pages on one" % len(pages))
    keep_window(session, alert, "garbled-alert")
    session.screenshot("garbled")
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: not session.window_over(main), 20)
    if len(session.mailing_log()) != 1:
        raise Failure("the piece was logged %d times" % len(session.mailing_log()))


def case_international_express_envelope_to_mexico(session):
    """A return address with a phone; the Flat Rate Envelope to Mexico: of
    the classes that carry it abroad only Priority Mail Express International
    has a price the program knows, so it is the class, at the flat-rate
    envelope's price for Mexico's demo group 2, $46.50 (EMIFlatRateEnv2014);
    the declaration (a 2976-A, the only form of the class) gets two items;
    Print pays and prints the label with its S10 customs number "EA...US" and
    the form's pages; the log and the vendor agree."""
    before = print_abroad(session, "Flat Rate Envelope", MEXICO, "mexico", "an envelope to Mexico")
    check_printed_piece(session, before, "mexico", "EA", 46500, "QVUSPSIntlExpressMailIntl")
    session.screenshot("mexico-printed")


def case_international_letter_to_japan_refused(session):
    """A letter to Japan: the demo's country file offers Japan no First-Class
    Mail International, so Verify puts up the alert that says no price is
    known for the piece to Japan; Print refuses it again; nothing is printed,
    logged or charged."""
    main = session.sign_in()
    before = session.account()
    type_address(session, main, JAPAN)
    refused_abroad(session, main, before, "japan", "a letter to Japan")


def case_international_package_without_items_refused_before_purchase(session):
    """A return address with a phone; a Package to Canada, priced by Verify,
    whose customs declaration is left empty: Print puts up the alert that
    the shipment requires a customs form and, once answered, opens the
    declaration; closed unfilled, Print refuses the piece again the same
    way. Nothing is bought, printed or logged."""
    main = session.sign_in()
    before = session.account()
    add_return_address(session, main, OFFICE)
    choose_mailpiece(session, main, "Package")
    type_address(session, main, CANADA)
    verify(session, main)
    if alert_window(session):
        keep_window(session, alert_window(session), "no-items-verify-alert")
        raise Failure("Verify put up an alert for a package to Canada (no-items-verify-alert.xwd)")
    for attempt in (1, 2):
        session.keys(main, "ctrl+p")
        alert = wait_for("the alert that the shipment requires a customs form", lambda: alert_window(session), 60)
        keep_window(session, alert, "no-items-alert-%d" % attempt)
        session.keys(alert, "Return")
        # Only the customs refusal opens the declaration after its alert.
        customs = session.wait_window("Customs Declaration", 30)
        session.screenshot("no-items-declaration-%d" % attempt)
        session.keys(customs, "Escape")
        wait_for("the declaration to close", lambda: not session.window("Customs Declaration"), 20)
        if session.account()["balanceMils"] != before["balanceMils"]:
            raise Failure("attempt %d moved the balance" % attempt)
        if session.mailing_log() or session.pdfs():
            raise Failure("attempt %d printed or logged the piece" % attempt)


# In the customs declaration: its Restrictions… button, at its foot.
RESTRICTIONS_BUTTON = (54, 21)
# How far below the top of the window it opens over a secondary window's
# top edge is (below that window's menu bar and toolbar).
BELOW_TOP = 80


def open_customs(session, main):
    """The International box's "Customs Form…": the customs declaration."""
    geometry = session.geometry(main)
    session.xdotool("mousemove", "--window", main, "172", str(geometry["HEIGHT"] - 33), "click", "1")
    return session.wait_window("Customs Declaration", 20)


def check_over(session, window, over, what):
    """The window opened over the window `over` as the program's windows
    open: centred across it, its top below that window's menu bar and
    toolbar, not at the screen's corner."""
    shape, under = session.geometry(window), session.geometry(over)
    centre, under_centre = shape["X"] + shape["WIDTH"] // 2, under["X"] + under["WIDTH"] // 2
    if abs(centre - under_centre) > 2 or shape["Y"] != under["Y"] + BELOW_TOP:
        raise Failure("%s opened at %r, not over %r below its top" % (what, shape, under))


def restrictions_text(session, window):
    """The text the International Information window shows, through its
    text's Select All and Copy."""
    from cases_modes import clipboard
    shape = session.geometry(window)
    session.xdotool("mousemove", "--window", window, str(shape["WIDTH"] // 2), str(shape["HEIGHT"] - 60),
                    "click", "1")
    session.keys(window, "ctrl+a", "ctrl+c")
    return wait_for("the window's text on the clipboard", lambda: clipboard(session), 10)


def case_international_restrictions_window(session):
    """A package to Canada and its customs declaration, which opens over the
    main window below its menu bar (not over the menu bar); the
    declaration's Restrictions… opens the International Information window
    over the declaration (not at the screen's corner). The demo's USPS Web
    Tools has no country information, and the window says so in plain
    words. Escape closes it; opened again it is over the declaration again,
    and Ctrl+W closes it; the declaration is still there."""
    main = session.sign_in()
    choose_mailpiece(session, main, "Package")
    type_address(session, main, CANADA)
    verify(session, main)
    if alert_window(session):
        keep_window(session, alert_window(session), "restrictions-alert")
        raise Failure("Verify put up an alert for a package to Canada (restrictions-alert.xwd)")
    customs = open_customs(session, main)
    time.sleep(0.5)
    session.screenshot("restrictions-customs")
    check_over(session, customs, main, "the customs declaration")

    for close_keys in (["Escape"], ["ctrl+w"]):
        height = session.geometry(customs)["HEIGHT"]
        session.xdotool("mousemove", "--window", customs, str(RESTRICTIONS_BUTTON[0]),
                        str(height - RESTRICTIONS_BUTTON[1]), "click", "1")
        information = session.wait_window("^International Information$", 30)
        time.sleep(1)
        keep_window(session, information, "restrictions-" + close_keys[0].replace("+", "-"))
        session.screenshot("restrictions-screen-" + close_keys[0].replace("+", "-"))
        check_over(session, information, customs, "the International Information window")
        text = restrictions_text(session, information)
        if not text.startswith("The Postal Service's information for Canada") or "could not be fetched" not in text:
            raise Failure("the International Information window says %r" % text)
        session.keys(information, *close_keys)
        wait_for("%s to close the International Information window" % "+".join(close_keys),
                 lambda: not session.window("^International Information$"), 10)
        if not session.window("Customs Declaration"):
            raise Failure("%s closed the customs declaration too" % "+".join(close_keys))
    if not session.program_pid():
        raise Failure("the program ended")
