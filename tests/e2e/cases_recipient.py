"""The recipient's phone and e-mail as a user gives them: typed after the
address was checked (Verify, or Tab out of the box) they reach the logged
piece and the label server's request, also when Print comes before the field
is left; a "newShipment" link after a piece with a phone starts the next
piece without that phone. The pieces come from the label server, which the
stand-ins make keep the phone each request gave."""
import os
import subprocess
import urllib.parse

from cases_callbacks import hand_url
from cases_journal import restart, use_label_server_for_everything
from cases_opened import open_with_second_copy
from cases_labels import VERIFY_BUTTON, alert_window, choose_mailpiece, keep_window, type_address
from session import Failure, wait_for

# Places in the main window (from its upper left corner): the recipient's
# E-mail and Phone fields, the Hold for Pickup box, the weight box, the line
# under the destination box that says whether the address was checked
# ("Valid"), and the destination box.
EMAIL_FIELD = ("175", "397")
PHONE_FIELD = ("175", "425")
HOLD_FOR_PICKUP = ("318", "379")
WEIGHT_BOX = ("500", "216")
STATUS_LINE = (15, 362, 120, 20)
DESTINATION_BOX = (22, 123, 258, 100)

ADA = ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"]
GRACE = ["Grace Hopper", "2 Elm St", "Arlington VA 22201"]


def region(session, window, area):
    """The pixels of an area of the window as they are on the display now."""
    x, y, width, height = area
    shown = subprocess.run(["import", "-window", window, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                            "rgb:-"], env=session.env, capture_output=True)
    return shown.stdout if shown.returncode == 0 else None


def changed(session, window, area, before, what):
    """Waits until the area shows something else than it did: the program has
    carried out what changes it, and takes the user's input again."""
    return wait_for(what, lambda: (lambda now: now and now != before and now)(region(session, window, area)), 60)


def click(session, window, place):
    session.xdotool("mousemove", "--window", window, *place, "click", "1")


def new_piece(session, main, address, first=False):
    """New Label (but for the first piece), the Medium Flat Rate Box chosen
    and the address typed into the destination box (not yet checked: a
    choice in the form checks the address in the box)."""
    if not first:
        session.keys(main, "ctrl+n")
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    type_address(session, main, address)


def check_address(session, main, road):
    """The address checked by the road ("Verify": the button; "Tab": a
    weight typed and Tab out of the weight box, whose change checks the
    address in the box), once the line under the box says so."""
    before = region(session, main, STATUS_LINE)
    if road == "Verify":
        click(session, main, VERIFY_BUTTON)
    else:
        click(session, main, WEIGHT_BOX)
        session.keys(main, "ctrl+a")
        session.type(main, "2 lb")
        session.keys(main, "Tab")
    changed(session, main, STATUS_LINE, before, "the address checked by " + road)


def print_piece(session, main, pieces, name):
    """Ctrl+P at once (the field still being edited): the piece logged and
    printed; an alert in its place fails the walk with its picture."""
    session.keys(main, "ctrl+p")
    try:
        entry = wait_for("the piece in the mailing log", lambda: len(session.mailing_log()) == pieces and
                         session.mailing_log(), 90)[-1]
    except Failure:
        alert = alert_window(session)
        if alert:
            keep_window(session, alert, name + "-alert")
            raise Failure("an alert stopped the print (%s-alert.xwd)" % name)
        raise
    wait_for("the piece's page", lambda: len(session.pdfs()) == pieces, 60)
    return entry


def to_address(entry):
    return entry.get("QVShipmentToAddressKey") or {}


def check_phone(session, entry, typed, name):
    """The logged piece and the label server's request carry the typed
    phone (the request as ten digits)."""
    phone = to_address(entry).get("QVAddressPhoneKey", "")
    if phone != typed:
        raise Failure("%s: the logged piece's phone is %r, %r was typed" % (name, phone, typed))
    sold = session.account()["pieces"][-1].get("toPhone")
    # No phone goes as ten zeros.
    if sold != ("".join(c for c in typed if c.isdigit()) or "0000000000"):
        raise Failure("%s: the label server was sent the phone %r for %r" % (name, sold, typed))


def with_label_server(session):
    use_label_server_for_everything(session)
    restart(session)
    return session.sign_in()


def print_ada_with_phone_and_email(session, main, shot):
    """The first piece: Ada's, her phone and e-mail typed into the window,
    printed (the label pictured as "shot") with her phone."""
    new_piece(session, main, ADA, first=True)
    click(session, main, PHONE_FIELD)
    session.type(main, "202-555-0100")
    click(session, main, EMAIL_FIELD)
    session.type(main, "ada@example.com")
    check_phone(session, print_piece(session, main, 1, shot), "202-555-0100", "Ada's piece")


def case_recipient_phone_typed_after_the_check(session):
    """Labels from the label server. An address typed and checked with
    Verify, then the recipient's phone typed and Ctrl+P at once: the logged
    piece and the label server's request have the phone. The same with the
    address checked by a weight typed and Tab. A Hold For Pickup piece whose
    only contact is a phone typed after Verify prints (before, the print
    stopped at "Hold For Pickup requires an email address or SMS-capable
    phone number."), its request giving the phone for the text messages."""
    main = with_label_server(session)
    for number, (road, phone) in enumerate([("Verify", "202-555-0100"), ("Tab", "(202) 555-0142")], 1):
        new_piece(session, main, ADA, first=number == 1)
        check_address(session, main, road)
        click(session, main, PHONE_FIELD)
        session.type(main, phone)
        session.screenshot_window(main, "phone-after-" + road)
        check_phone(session, print_piece(session, main, number, road), phone, road)

    new_piece(session, main, GRACE)
    check_address(session, main, "Verify")
    click(session, main, HOLD_FOR_PICKUP)
    click(session, main, PHONE_FIELD)
    session.type(main, "703 555 0123")
    session.screenshot_window(main, "hold-for-pickup-phone")
    entry = print_piece(session, main, 3, "hold-for-pickup")
    if "QVUSPSHoldForPickupService" not in (entry.get("QVUSPSShipmentOptionalServicesKey") or []):
        raise Failure("the piece was not logged as Hold For Pickup: %r" % entry)
    check_phone(session, entry, "703 555 0123", "Hold For Pickup")


def case_recipient_new_shipment_link_without_the_last_phone(session):
    """Labels from the label server. A piece for Ada with her phone prints.
    Then a "newShipment" link for Grace with her e-mail: the window shows her
    address, the e-mail and no phone, and Ctrl+P prints her piece without
    Ada's phone (log and label server), with her e-mail."""
    main = with_label_server(session)
    print_ada_with_phone_and_email(session, main, "ada")

    before = region(session, main, DESTINATION_BOX)
    hand_url(session, "tolvane://newShipment?address=%s;email=%s" %
             (urllib.parse.quote("\n".join(GRACE), safe=""), urllib.parse.quote("grace@example.com", safe="")))
    changed(session, main, DESTINATION_BOX, before, "the link's address in the destination box")
    session.screenshot_window(main, "link-for-grace")
    entry = print_piece(session, main, 2, "grace")
    if to_address(entry).get("QVAddressEmailKey") != "grace@example.com":
        raise Failure("Grace's piece was logged with the e-mail %r" % to_address(entry).get("QVAddressEmailKey"))
    if not to_address(entry).get("QVAddressCityKey", "").upper().startswith("ARLINGTON"):
        raise Failure("the second piece is not Grace's: %r" % to_address(entry))
    check_phone(session, entry, "", "Grace's piece")


GRACE_CARD = (b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Hopper;Grace;;;\r\nFN:Grace Hopper\r\n"
              b"ADR;TYPE=HOME:;;2 Elm St;Arlington;VA;22201;USA\r\nEND:VCARD\r\n")


def case_recipient_card_without_phone_after_a_piece_with_one(session):
    """Labels from the label server. A piece for Ada with her phone and
    e-mail prints. Then Grace's contact card, which gives neither, opened
    from the file manager (a second copy started with the ".vcf"): the
    window shows her address, and Ctrl+P prints her piece without Ada's
    phone or e-mail (log and label server)."""
    main = with_label_server(session)
    print_ada_with_phone_and_email(session, main, "ada-card")

    card = os.path.join(session.workdir, "grace.vcf")
    with open(card, "wb") as f:
        f.write(GRACE_CARD)
    before = region(session, main, DESTINATION_BOX)
    open_with_second_copy(session, card)
    changed(session, main, DESTINATION_BOX, before, "the card's address in the destination box")
    session.screenshot_window(main, "card-for-grace")
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    entry = print_piece(session, main, 2, "grace-card")
    if not to_address(entry).get("QVAddressCityKey", "").upper().startswith("ARLINGTON"):
        raise Failure("the second piece is not Grace's: %r" % to_address(entry))
    if to_address(entry).get("QVAddressEmailKey"):
        raise Failure("Grace's piece was logged with the e-mail %r" % to_address(entry).get("QVAddressEmailKey"))
    check_phone(session, entry, "", "Grace's piece")
