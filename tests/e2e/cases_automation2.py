"""Glimra documents that must not cost the user money or files: a purchase
the mailing log could not record, an amount of a fraction of a cent, an
output file that names the program's own mailing log, a document in an
encoding other than UTF-8 or UTF-16, a callback URL with a fragment, and
pieces refused before their purchase, whose reply says why (with a person
at the screen too)."""
import os
import time

from cases_automation import PACKAGE, hand_over, hand_over_in_background, hand_over_one, reply_packages
from cases_callbacks import Listener, hand_over_answering, purchase_reply, question
from session import Failure, wait_for


def log_path(session):
    return os.path.join(session.run_dir, "support", "mailinglog.plist")


def log_bytes(session):
    path = log_path(session)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def dismiss_alerts(session, main, name, seconds=5):
    """Any alert the program shows over the main window in the next seconds
    is looked at and closed."""
    deadline = time.monotonic() + seconds
    shown = 0
    while time.monotonic() < deadline:
        alert = session.window_over(main)
        if alert:
            time.sleep(1.0)
            session.screenshot_window(alert, "%s-%d" % (name, shown))
            session.keys(alert, "Return")
            shown += 1
            time.sleep(1.0)
        else:
            time.sleep(0.5)
    return shown


def case_automation_purchase_unreadable_log(session):
    """A mailing log that cannot be read (its file holds no property list)
    before the sign-in; sign in; a live purchase document is refused before
    anything is bought: its reply fails with the log's reason, the balance at
    the vendor stays and the log file is left as it was."""
    broken = b"this is not a property list\n"
    os.makedirs(os.path.dirname(log_path(session)), exist_ok=True)
    with open(log_path(session), "wb") as f:
        f.write(broken)
    main = session.sign_in()
    dismiss_alerts(session, main, "unreadable-log-alert")
    before = session.account()
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Purchase Amount="10"/></Glimra>')
    session.screenshot("automation-unreadable-log")
    if status != 0:
        raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
    purchase = purchase_reply(reply)
    if purchase.findtext("Status") != "Failure":
        raise Failure("a purchase the log cannot record was not refused: %r" % reply)
    if "mailing log cannot be read" not in (purchase.findtext("FailureReason") or ""):
        raise Failure("the refusal does not say why: %r" % reply)
    time.sleep(2)
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("postage was bought with an unreadable log: %r" % reply)
    if log_bytes(session) != broken:
        raise Failure("the unreadable log file was changed")


def case_automation_purchase_fraction_of_a_cent(session):
    """Sign in; a live purchase of "1.007" dollars (a fraction of a cent, which
    the log cannot keep) is refused with a reason before anything is bought;
    "1.01" afterwards buys 1,010 mils and is logged as 1.01."""
    session.sign_in()
    before = session.account()
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Purchase Amount="1.007"/></Glimra>')
    purchase = purchase_reply(reply)
    if status != 0 or purchase.findtext("Status") != "Failure" or not purchase.findtext("FailureReason"):
        raise Failure("1.007 was not refused with a reason: %d %r %r" % (status, reply, errors))
    if purchase.findtext("Amount") != "1.007":
        raise Failure("the reply does not repeat the amount: %r" % reply)
    time.sleep(2)
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("1.007 moved the balance by %d mils" % (session.account()["balanceMils"] - before["balanceMils"]))
    if session.mailing_log():
        raise Failure("a refused purchase was logged")
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Purchase Amount="1.01"/></Glimra>')
    session.screenshot("automation-purchase-cents")
    if purchase_reply(reply).findtext("Status") != "Success":
        raise Failure("1.01 was not bought: %r %r" % (reply, errors))
    if session.account()["balanceMils"] - before["balanceMils"] != 1010:
        raise Failure("1.01 moved the balance by %d mils" % (session.account()["balanceMils"] - before["balanceMils"]))
    log = wait_for("the purchase's log entry", session.mailing_log, 20)
    if len(log) != 1 or str(log[0].get("QVShipmentPriceKey")) != "1.01":
        raise Failure("the log holds %r" % log)


def case_automation_output_file_is_not_the_log(session):
    """Sign in; a purchase is logged; a document whose "OutputFile" names the
    program's own mailing log (directly, and through "..") is refused whole
    with a reason: nothing is printed or bought, and the log keeps its bytes
    and its entry."""
    session.sign_in()
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Purchase Amount="5"/></Glimra>')
    if purchase_reply(reply).findtext("Status") != "Success":
        raise Failure("the first purchase failed: %r %r" % (reply, errors))
    wait_for("the purchase's log entry", session.mailing_log, 20)
    kept = log_bytes(session)
    before = session.account()
    support = os.path.dirname(log_path(session))
    for target in (log_path(session), os.path.join(support, "..", "support", "mailinglog.plist")):
        for body in ('<Purchase Amount="10"/>', PACKAGE.format(id="o", reference="R-OUT")):
            document = '<Glimra Prompt="NO" OutputFile="%s">%s</Glimra>' % (target, body)
            status, reply, errors = hand_over(session, document)
            session.screenshot("automation-output-log")
            if status != 0:
                raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
            if "<Status>Failure</Status>" not in reply or "never replaces" not in reply:
                raise Failure("an output file on the log was not refused with a reason: %r" % reply)
            if reply_packages(reply):
                raise Failure("a refused document handled a package: %r" % reply)
    time.sleep(2)
    if log_bytes(session) != kept:
        raise Failure("the mailing log was changed")
    if len(session.mailing_log()) != 1:
        raise Failure("the mailing log lost or gained entries")
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("a refused document moved the balance")
    if session.pdfs():
        raise Failure("a refused document printed")


def case_automation_utf7_document_buys_nothing(session):
    """Sign in; a document that declares UTF-7 and whose purchase is only
    there when read as UTF-7 is refused as a document of another encoding:
    its reply names the encoding and nothing is bought."""
    main = session.sign_in()
    before = session.account()
    document = (b'<?xml version="1.0" encoding="UTF-7"?><Glimra Prompt="NO">+ADw-Purchase Amount=+ACI-10+ACI-/+AD4-'
                b'</Glimra>')
    status, reply, errors, alerted = hand_over_answering(session, main, "utf-7", document)
    session.screenshot("automation-utf7")
    if status != 0:
        raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
    if "<Status>Failure</Status>" not in reply or "UTF-7" not in reply:
        raise Failure("the UTF-7 document was not refused by its encoding: %r" % reply)
    if "<Purchase>" in reply:
        raise Failure("the UTF-7 document was read as a purchase: %r" % reply)
    time.sleep(2)
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("the UTF-7 document bought postage")
    if session.mailing_log():
        raise Failure("the UTF-7 document logged something")


def case_automation_callback_with_fragment(session):
    """Sign in; a Test document whose "GET" callback URL has a query and a
    fragment: the listener is asked for the path with the query and the
    package's pairs after it (the fragment never travels)."""
    session.sign_in()
    listener = Listener()
    try:
        document = ('<Glimra Test="YES" Prompt="NO" CallbackMethod="GET" CallbackURL="%s?job=7#frag">'
                    % listener.url + PACKAGE.format(id="cb-1", reference="R-CB") + '</Glimra>')
        status, reply, errors = hand_over(session, document)
        session.screenshot("automation-callback-fragment")
        if status != 0 or not reply_packages(reply):
            raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
        wait_for("the callback", lambda: listener.paths, 30)
        path = listener.paths[0]
        if not path.startswith("/done?job=7&"):
            raise Failure("the callback asked for %r" % path)
        for pair in ("ID=cb-1", "Status=Success", "ReferenceID=R-CB"):
            if pair not in path:
                raise Failure("the callback's query lacks %s: %r" % (pair, path))
        if "frag" in path:
            raise Failure("the fragment travelled: %r" % path)
    finally:
        listener.close()


def case_automation_refused_pieces_say_why(session):
    """Sign in; tolvanetool hands live documents of pieces the program
    refuses before buying them: an 8 oz Priority Mail Express package, for
    which no price is known; a package to Canada without the items of its
    customs form; and one with its items whose return address has no phone,
    which its customs form needs. The reply answers each with the reason the
    person at the screen would have been told (not that the address was
    confirmed, nor only that the piece was not printed); nothing is bought,
    printed or logged, and no alert or sheet is left over the main window."""
    main = session.sign_in()
    before = session.account()
    express = ('<Package ID="express" MailClass="EXPRESS" WeightOz="8" ToName="Ada Lovelace" '
               'ToAddress1="1600 Pennsylvania Ave NW" ToCity="Washington" ToState="DC" ToPostalCode="20500"/>')
    canada = ('<Package ID="{id}" MailClass="INTLPRIORITY" WeightOz="16" CustomsCertify="TRUE" {customs}'
              'ToName="Grace Hopper" ToAddress1="200 Wellington St" ToCity="Ottawa" ToState="ON" '
              'ToPostalCode="K1A 0A9" ToCountry="Canada"/>')
    no_items = canada.format(id="no-items", customs="")
    no_phone = canada.format(id="no-phone", customs=(
        'CustomsFormType="CP72" CustomsDescription1="Books" CustomsQuantity1="1" CustomsValue1="20" '
        'CustomsWeight1="16" CustomsCountry1="United States" ReturnAddress1="Sam Sender" '
        'ReturnAddress2="1600 Pennsylvania Ave NW" ReturnAddress3="Washington DC 20500" '))
    # A print refused ends its document: the customs pieces go one a document.
    expected = {
        "express": "The address is valid, but Tolvane knows no price for this piece, so it cannot be mailed",
        "no-items": "Error - Your shipment requires a customs form. USPS regulations require shipment contents",
        "no-phone": "Error - Customs forms require your phone number. USPS regulations require your phone number",
    }
    reasons = {}
    for document in (express + no_items, no_phone):
        status, reply, errors = hand_over(session, '<Glimra Prompt="NO">' + document + '</Glimra>')
        if status != 0:
            raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
        for package in reply_packages(reply):
            reasons[package.get("ID")] = (package.findtext("Status"), package.findtext("FailureReason") or "", reply)
    session.screenshot("automation-refused-pieces")
    for package_id, start in expected.items():
        got = reasons.get(package_id)
        if not got or got[0] != "Failure" or not got[1].startswith(start):
            raise Failure("the package %r is answered %r, not a failure saying %r" % (package_id, got, start))
    time.sleep(2)
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("a refused piece moved the balance")
    if session.pdfs() or session.mailing_log():
        raise Failure("a refused piece was printed or logged")
    left = session.window_over(main)
    if left:
        session.screenshot_window(left, "automation-refused-left-over")
        raise Failure("a window was left over the main window")


DOMESTIC_PRIORITY = ('<Package ID="p" MailClass="PRIORITY" WeightOz="16" '
                     'ToAddress="Jane Doe&#10;100 Main St&#10;Anytown NY 12345"/>')
CANADA_WITHOUT_ITEMS = ('<Package ID="ni" MailClass="INTLPRIORITY" ToCountry="CANADA" WeightOz="8" '
                        'CustomsCertify="TRUE" CustomsFormType="CN22" '
                        'ReturnAddress="Ann Sender&#10;1600 Pennsylvania Ave NW&#10;Washington DC 20500" '
                        'ReturnAddressPhone="2025550100" '
                        'ToAddress="John Roe&#10;1 King St W&#10;Toronto ON M5H 1A1&#10;CANADA"/>')


def case_automation_customs_piece_without_items_refused_after_a_domestic_piece(session):
    """Sign in; tolvanetool hands a 16 oz domestic Priority Mail package,
    which is charged and logged at its own 16 oz; then, twice, a Priority
    Mail International package to Canada of 8 oz that names a CN22 but
    lists no items: each time the reply refuses it with the customs form's
    reason and its own 8 oz, nothing more is bought (the vendor's balance
    stays where the domestic piece left it), printed or logged. Last, a
    domestic package of 40 oz, a weight whose price the demo does not know,
    is refused for that at its own 40 oz instead of being bought at the
    16 oz of the piece before."""
    session.sign_in()
    before = session.account()
    domestic = hand_over_one(session, DOMESTIC_PRIORITY, "Success")
    if domestic.findtext("WeightOz") != "16":
        raise Failure("the domestic piece is answered at %r oz" % domestic.findtext("WeightOz"))
    log = wait_for("the domestic piece in the mailing log", session.mailing_log, 20)
    if len(log) != 1 or log[0].get("QVUSPSShipmentRateClassKey") != "QVUSPSPriorityMail":
        raise Failure("the mailing log holds %r" % log)
    weight = (log[0].get("QVShipmentWeightNumberKey"), log[0].get("QVShipmentWeightUnitKey"))
    if weight not in (("1", "lb"), ("16", "oz")):
        raise Failure("the domestic piece was logged at %r" % (weight,))
    after_domestic = session.account()
    final = domestic.findtext("FinalPostage") or ""
    if not final or before["balanceMils"] - after_domestic["balanceMils"] != round(float(final) * 1000):
        raise Failure("the domestic piece moved the balance by %d mils; its reply says %r" %
                      (before["balanceMils"] - after_domestic["balanceMils"], final))
    # The domestic piece's page reaches the PDF queue after its reply: wait
    # for it, so that a late page is not taken for one of the refused
    # pieces'.
    wait_for("the domestic piece's page", lambda: len(session.pdfs()) >= 1, 60)
    printed = len(session.pdfs())

    for attempt in (1, 2):
        refused = hand_over_one(session, CANADA_WITHOUT_ITEMS, "Failure")
        session.screenshot("customs-without-items-%d" % attempt)
        reason = refused.findtext("FailureReason") or ""
        if not reason.startswith("Error - Your shipment requires a customs form."):
            raise Failure("attempt %d was refused %r, not for its customs form" % (attempt, reason))
        if refused.findtext("WeightOz") != "8":
            raise Failure("attempt %d is answered at %r oz, not its own 8" % (attempt, refused.findtext("WeightOz")))
        if session.account()["balanceMils"] != after_domestic["balanceMils"]:
            raise Failure("attempt %d moved the balance" % attempt)
        if len(session.mailing_log()) != 1:
            raise Failure("attempt %d was logged: %r" % (attempt, session.mailing_log()[1:]))
        if len(session.pdfs()) != printed:
            raise Failure("attempt %d printed" % attempt)

    # A heavier domestic package weighs its own 40 oz, for which the demo
    # knows no price: refused, never bought at the 16 oz of the piece before.
    heavier = hand_over_one(session, DOMESTIC_PRIORITY.replace('ID="p"', 'ID="p40"').replace('"16"', '"40"'),
                            "Failure")
    if heavier.findtext("WeightOz") != "40":
        raise Failure("the 40 oz package is answered at %r oz" % heavier.findtext("WeightOz"))
    if not (heavier.findtext("FailureReason") or "").startswith("The address is valid, but Tolvane knows no price"):
        raise Failure("the 40 oz package was refused %r" % heavier.findtext("FailureReason"))
    if session.account()["balanceMils"] != after_domestic["balanceMils"] or len(session.mailing_log()) != 1:
        raise Failure("the 40 oz package was bought or logged")


def case_automation_document_without_reference_after_one_with_it(session):
    """Sign in; tolvanetool hands a live letter with the reference "R-FIRST",
    logged with it, then a live letter without a ReferenceID: its reply and
    its log entry carry no reference, not the first document's."""
    session.sign_in()
    hand_over_one(session, PACKAGE.format(id="with", reference="R-FIRST"), "Success")
    log = wait_for("the first letter in the mailing log", session.mailing_log, 20)
    if log[-1].get("QVShipmentInvoiceNumberKey") != "R-FIRST":
        raise Failure("the first letter was logged with the reference %r" % log[-1].get("QVShipmentInvoiceNumberKey"))
    without = PACKAGE.format(id="without", reference="").replace(' ReferenceID=""', "")
    if "ReferenceID" in without:
        raise Failure("the second document still names a reference: %r" % without)
    reply = hand_over_one(session, without, "Success")
    log = wait_for("the second letter in the mailing log", lambda: len(session.mailing_log()) == 2 and
                   session.mailing_log(), 20)
    if log[-1].get("QVShipmentInvoiceNumberKey"):
        raise Failure("the second letter was logged with the reference %r" % log[-1].get("QVShipmentInvoiceNumberKey"))
    if reply.findtext("ReferenceID"):
        raise Failure("the second letter is answered with the reference %r" % reply.findtext("ReferenceID"))

def case_automation_interactive_unpriced_piece_says_why(session):
    """Sign in; tolvanetool hands a live document without Prompt="NO" (a
    person at the screen) of an 8 oz Priority Mail Express package, for
    which no price is known. The person is told why in a sheet over the main
    window (pictured, then answered), and the reply answers the package with
    the same reason, not that the address was confirmed; nothing is bought,
    printed or logged."""
    main = session.sign_in()
    before = session.account()
    document = ('<Glimra><Package ID="express" MailClass="EXPRESS" WeightOz="8" ToName="Ada Lovelace" '
                'ToAddress1="1600 Pennsylvania Ave NW" ToCity="Washington" ToState="DC" '
                'ToPostalCode="20500"/></Glimra>')
    answered = hand_over_in_background(session, document)
    sheet = wait_for("the sheet that tells the person why", lambda: question(session, main), 90)
    time.sleep(1.0)
    session.screenshot_window(sheet, "automation-interactive-unpriced-sheet")
    session.keys(sheet, "Return")
    wait_for("the sheet to go", lambda: question(session, main) is None, 20)
    package, _ = answered()
    reason = package.findtext("FailureReason") or ""
    if package.findtext("Status") != "Failure" or \
            not reason.startswith("The address is valid, but Tolvane knows no price for this piece"):
        raise Failure("the package is answered %r, %r, not why it has no price" %
                      (package.findtext("Status"), reason))
    time.sleep(2)
    if session.account()["balanceMils"] != before["balanceMils"]:
        raise Failure("the unpriced piece moved the balance")
    if session.pdfs() or session.mailing_log():
        raise Failure("the unpriced piece was printed or logged")
