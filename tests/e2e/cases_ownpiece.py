"""Each package is its own piece on every road: a package to Canada that
names no customs form after one with its "Books" declaration is refused for
its customs form (not bought, printed or logged with the first one's form),
by tolvanetool and with a person at the screen; and a piece for Grace, who
gives no phone or e-mail, after Ada's with both carries neither, by
tolvanetool (one document and two), by a "newShipment2" link and from a
web-store order, all through the label server, whose record of Grace's piece
holds no phone."""
import urllib.parse
from xml.sax.saxutils import escape

from cases_automation import hand_over, hand_over_in_background, hand_over_one, reply_packages
from cases_callbacks import hand_url, question
from cases_recipient import DESTINATION_BOX, changed, check_phone, print_piece, region, to_address, with_label_server
from cases_webstore import SHIP_ITEM, open_web_stores
from cases_webstore2 import add_orders, alert_window, click, click_order_row
from session import Failure, wait_for

CANADA = ('<Package ID="{id}" MailClass="INTLPRIORITY" WeightOz="16" {extra}'
          'ReturnAddress="Ann Sender&#10;1600 Pennsylvania Ave NW&#10;Washington DC 20500" '
          'ReturnAddressPhone="2025550100" ToName="Grace Hopper" ToAddress1="200 Wellington St" ToCity="Ottawa" '
          'ToState="ON" ToPostalCode="K1A 0A9" ToCountry="Canada"/>')
BOOKS = ('CustomsCertify="TRUE" CustomsFormType="CP72" CustomsDescription1="Books" CustomsQuantity1="1" '
         'CustomsValue1="20" CustomsWeight1="16" CustomsCountry1="United States" ')
CUSTOMS_REFUSAL = "Error - Your shipment requires a customs form."
CANADA_MILS = 29250


def books(package_id):
    return CANADA.format(id=package_id, extra=BOOKS)


def item_descriptions(entry):
    # The log keeps the items under the name of the contents.
    return [item.get("QVShipmentItemDescriptionKey") for item in entry.get("QVShipmentContentsKey") or []]


class Ledger:
    """What was bought, logged and printed so far: each step checks that
    exactly the pieces it expects were added."""

    def __init__(self, session):
        self.session = session
        self.balance = session.account()["balanceMils"]
        self.logged = 0
        self.printed = 0

    def bought_books(self, reply, what):
        """One Canada piece with the Books declaration charged, logged and
        printed."""
        if reply.findtext("FinalPostage") != "29.25":
            raise Failure("%s is answered %r, not the $29.25 of its 16 oz" % (what, reply.findtext("FinalPostage")))
        self.logged += 1
        self.printed += 1
        log = wait_for(what + " in the mailing log", lambda: len(self.session.mailing_log()) == self.logged and
                       self.session.mailing_log(), 30)
        if item_descriptions(log[-1]) != ["Books"]:
            raise Failure("%s was logged with the items %r" % (what, item_descriptions(log[-1])))
        # Its page reaches the PDF queue after its reply: waited for, so that
        # a late page is not taken for the refused piece's.
        wait_for(what + "'s pages", lambda: len(self.session.pdfs()) == self.printed, 60)
        self.balance -= CANADA_MILS
        self.same(what)

    def same(self, what):
        if self.session.account()["balanceMils"] != self.balance:
            raise Failure("after %s the balance is %d mils, not %d" %
                          (what, self.session.account()["balanceMils"], self.balance))
        if len(self.session.mailing_log()) != self.logged:
            raise Failure("after %s the log holds %d pieces, not %d: %r" %
                          (what, len(self.session.mailing_log()), self.logged, self.session.mailing_log()[-1]))
        if len(self.session.pdfs()) != self.printed:
            raise Failure("after %s %d PDFs were printed, not %d" % (what, len(self.session.pdfs()), self.printed))


def refused_for_customs(package, what):
    reason = package.findtext("FailureReason") or ""
    if package.findtext("Status") != "Failure" or not reason.startswith(CUSTOMS_REFUSAL):
        raise Failure("%s is answered %r, %r, not refused for its customs form" %
                      (what, package.findtext("Status"), reason))


def case_own_piece_canada_without_form_after_books_refused(session):
    """Sign in; tolvanetool hands a document of two Priority Mail
    International packages to Canada of 16 oz: the first declares "Books" on
    a CP72 and is bought ($29.25), logged and printed; the second names no
    customs form but its own description "Toys" and CustomsCertify: it is
    refused with "Your shipment requires a customs form." and nothing more is
    bought, logged or printed. Again in two documents, the second package
    with CustomsCertify and no description: refused the same way; and
    without CustomsCertify: refused for the missing tag."""
    session.sign_in()
    ledger = Ledger(session)

    second = CANADA.format(id="toys", extra='CustomsCertify="TRUE" Description="Toys" ')
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO">' + books("books-1") + second + '</Glimra>')
    session.screenshot("own-piece-canada-one-document")
    if status != 0:
        raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
    packages = reply_packages(reply)
    if [p.get("ID") for p in packages] != ["books-1", "toys"] or packages[0].findtext("Status") != "Success":
        raise Failure("the document is answered %r" % reply)
    ledger.bought_books(packages[0], "the first Books piece")
    refused_for_customs(packages[1], "the Toys package of the same document")
    ledger.same("the Toys package")

    ledger.bought_books(hand_over_one(session, books("books-2"), "Success"), "the second Books piece")
    plain = hand_over_one(session, CANADA.format(id="plain", extra='CustomsCertify="TRUE" '), "Failure",
                          "own-piece-canada-next-document")
    refused_for_customs(plain, "the package of the next document")
    ledger.same("the package of the next document")
    uncertified = hand_over_one(session, CANADA.format(id="uncertified", extra=""), "Failure")
    if uncertified.findtext("FailureReason") != "Missing CustomsCertify tag.":
        raise Failure("the package without CustomsCertify is refused %r" % uncertified.findtext("FailureReason"))
    ledger.same("the package without CustomsCertify")


def case_own_piece_canada_without_form_refused_at_the_screen(session):
    """Sign in; tolvanetool hands the Books package to Canada, bought and
    printed. Then a document with a person at the screen (no Prompt="NO")
    of a package to Canada that names no customs form, with its own
    description and CustomsCertify: the window says that the shipment
    requires a customs form (pictured, answered) and opens the declaration,
    closed unfilled; the reply answers the package as a failure, and
    nothing more is bought, logged or printed."""
    main = session.sign_in()
    ledger = Ledger(session)
    ledger.bought_books(hand_over_one(session, books("books"), "Success"), "the Books piece")

    document = '<Glimra>' + CANADA.format(id="toys", extra='CustomsCertify="TRUE" Description="Toys" ') + '</Glimra>'
    answered = hand_over_in_background(session, document)
    alert = wait_for("the alert that the shipment requires a customs form", lambda: alert_window(session) or
                     question(session, main), 90)
    session.screenshot_window(alert, "own-piece-canada-screen-alert")
    session.keys(alert, "Return")
    customs = session.wait_window("Customs Declaration", 30)
    session.screenshot("own-piece-canada-screen-declaration")
    session.keys(customs, "Escape")
    wait_for("the declaration to close", lambda: not session.window("Customs Declaration"), 20)
    package, reply = answered()
    # The person was told why; the reply says the piece was not printed.
    if package.findtext("Status") != "Failure":
        raise Failure("the package at the screen is answered %r" % reply)
    ledger.same("the package at the screen")


# Ada gives her phone and e-mail, Grace neither; each a Medium Flat Rate
# Box of Priority Mail that the label server sells.
ADA = {"ToName": "Ada Lovelace", "ToAddress1": "1600 Pennsylvania Ave NW", "ToCity": "Washington", "ToState": "DC",
       "ToPostalCode": "20500", "ToPhone": "202-555-0100", "ToEMail": "ada@example.com"}
GRACE = {"ToName": "Grace Hopper", "ToAddress1": "2 Elm St", "ToCity": "Arlington", "ToState": "VA",
         "ToPostalCode": "22201"}
BOX = {"MailClass": "PRIORITY", "PackageType": "FLATRATEMEDIUMBOX", "WeightOz": "16"}


def package_xml(package_id, fields):
    return '<Package ID="%s" %s/>' % (package_id, " ".join('%s="%s"' % (k, escape(v, {'"': "&quot;"}))
                                                           for k, v in {**BOX, **fields}.items()))


def check_ada(session, entry, what):
    if to_address(entry).get("QVAddressEmailKey") != "ada@example.com":
        raise Failure("%s was logged with the e-mail %r" % (what, to_address(entry).get("QVAddressEmailKey")))
    check_phone(session, entry, "202-555-0100", what)


def check_grace(session, entry, what):
    """Grace's piece: hers, with no phone or e-mail in the log and no phone
    in the label server's record."""
    if not to_address(entry).get("QVAddressCityKey", "").upper().startswith("ARLINGTON"):
        raise Failure("%s is not Grace's: %r" % (what, to_address(entry)))
    if to_address(entry).get("QVAddressEmailKey"):
        raise Failure("%s was logged with the e-mail %r" % (what, to_address(entry).get("QVAddressEmailKey")))
    check_phone(session, entry, "", what)


def logged(session, count, what):
    return wait_for(what + " in the mailing log", lambda: len(session.mailing_log()) == count and
                    session.mailing_log(), 60)[-1]


def case_own_piece_recipient_phone_by_documents(session):
    """Labels from the label server. tolvanetool hands Ada's package with
    her phone and e-mail, then in another document Grace's, which gives
    neither: Grace's piece is logged without a phone or e-mail, the label
    server's record of it holds no phone, and the reply gives no ToEMail.
    Then one document of both packages: the same."""
    with_label_server(session)
    hand_over_one(session, package_xml("ada", ADA), "Success")
    check_ada(session, logged(session, 1, "Ada's piece"), "Ada's piece")
    reply = hand_over_one(session, package_xml("grace", GRACE), "Success", "own-piece-grace-document")
    check_grace(session, logged(session, 2, "Grace's piece"), "Grace's piece of the next document")
    if reply.findtext("ToEMail"):
        raise Failure("Grace's piece is answered with the e-mail %r" % reply.findtext("ToEMail"))

    status, text, errors = hand_over(session, '<Glimra Prompt="NO">' + package_xml("ada-2", ADA) +
                                     package_xml("grace-2", GRACE) + '</Glimra>')
    if status != 0:
        raise Failure("tolvanetool ended with %d: %r %r" % (status, text, errors))
    packages = reply_packages(text)
    if [p.findtext("Status") for p in packages] != ["Success", "Success"]:
        raise Failure("the document of both is answered %r" % text)
    if packages[1].findtext("ToEMail"):
        raise Failure("Grace's piece of the same document is answered with the e-mail %r" %
                      packages[1].findtext("ToEMail"))
    entry = logged(session, 4, "both pieces of one document")
    check_grace(session, entry, "Grace's piece of the same document")
    ada = to_address(session.mailing_log()[-2])
    if (ada.get("QVAddressPhoneKey"), ada.get("QVAddressEmailKey")) != ("202-555-0100", "ada@example.com"):
        raise Failure("Ada's piece of the same document was logged with %r" % ada)


def link(fields):
    pairs = {**BOX, **fields}
    return "tolvane://newShipment2?" + ";".join("%s=%s" % (k, urllib.parse.quote(v, safe="")) for k, v in
                                                pairs.items())


def case_own_piece_recipient_phone_by_links(session):
    """Labels from the label server. A "newShipment2" link for Ada with her
    phone and e-mail fills the window, and Ctrl+P prints her piece with
    them; then a link for Grace, which gives neither: Ctrl+P prints her
    piece without a phone or e-mail (log and label server)."""
    main = with_label_server(session)
    for count, (name, fields) in enumerate([("ada", ADA), ("grace", GRACE)], 1):
        before = region(session, main, DESTINATION_BOX)
        hand_url(session, link(fields))
        changed(session, main, DESTINATION_BOX, before, "the link's address in the destination box")
        session.screenshot_window(main, "own-piece-link-" + name)
        session.xdotool("windowfocus", "--sync", main)
        entry = print_piece(session, main, count, "own-piece-link-" + name)
        (check_ada if name == "ada" else check_grace)(session, entry, name + "'s piece by a link")


def order(order_id, created, fields, phone="", email=""):
    buyer = ("<BuyerEmail>%s</BuyerEmail>" % escape(email) if email else "") + \
        ("<BuyerPhoneNumber>%s</BuyerPhoneNumber>" % escape(phone) if phone else "")
    return ("<WebStoreOrder><MarketplaceOrderId>%s</MarketplaceOrderId><OrderCreationDatetime>%s"
            "</OrderCreationDatetime>%s<Weight>16</Weight><ShippingService>Standard Shipping</ShippingService>"
            "<UspsShippingMethod><UspsMailClass>Priority Mail</UspsMailClass><PackageType>FlatRateBox</PackageType>"
            "</UspsShippingMethod><ToAddress><Name>%s</Name><Address1>%s</Address1><City>%s</City><State>%s</State>"
            "<PostalCode>%s</PostalCode><Country>US</Country></ToAddress><WebStoreOrderItems><WebStoreOrderItem>"
            "<ItemTitle>Book</ItemTitle><QuantityPurchased>1</QuantityPurchased><MarketplaceItemId>ITEM-%s"
            "</MarketplaceItemId></WebStoreOrderItem></WebStoreOrderItems></WebStoreOrder>"
            % (order_id, created, buyer, escape(fields["ToName"]), escape(fields["ToAddress1"]),
               escape(fields["ToCity"]), fields["ToState"], fields["ToPostalCode"], order_id))


def case_own_piece_recipient_phone_by_web_store_orders(session):
    """Labels from the label server. Two orders of the stand-in web store:
    Ada's, whose buyer gives a phone and an e-mail, and Grace's, which gives
    neither. Ada's is shipped to the main window (her address, phone and
    e-mail in it) and not printed; then Grace's is shipped and printed: her
    piece carries no phone or e-mail (log and label server)."""
    main = with_label_server(session)
    add_orders(session, "DEMO-1", order("ADA-1", "2014-02-01T10:00:00Z", ADA, ADA["ToPhone"], ADA["ToEMail"]),
               order("GRACE-1", "2014-02-02T10:00:00Z", GRACE))
    open_web_stores(session, main)
    # The rows go newest first: Grace's, then Ada's.
    for name, row in [("ada", 1), ("grace", 0)]:
        stores = session.wait_window("^Web Stores", 20)
        before = region(session, main, DESTINATION_BOX)
        click_order_row(session, stores, row)
        click(session, stores, SHIP_ITEM)
        changed(session, main, DESTINATION_BOX, before, name + "'s order in the destination box")
        alert = alert_window(session)
        if alert:
            session.screenshot_window(alert, "own-piece-order-alert-" + name)
            raise Failure("shipping %s's order put up an alert" % name)
        session.screenshot_window(main, "own-piece-order-" + name)
    check_grace(session, print_piece(session, main, 1, "own-piece-order-grace"), "Grace's piece from a web-store order")
