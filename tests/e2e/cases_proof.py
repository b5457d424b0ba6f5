"""A record of the purchase journal is called charged or not charged only
on proof: the vendor sends its piece again, or the piece count did not grow
past it, or every newer piece is known and none is it. The account's
registers prove nothing of whose a charge was: a refund lowers the
ascending register, and another client's purchase (or a refund) grows the
control register. What cannot be settled yet is kept, told once as not
settled with where to look, and each status goes on from where the last
one stopped, so that it ends."""
import os
import plistlib
import ssl
import urllib.parse
import urllib.request

from cases_journal import (answer_alerts, buy_postage, journal_path, kill_program, left_notes, restart,
                           settled_notes, sign_in_settling)
from cases_letters import print_a_letter
from cases_roads_stamps import print_stamp_sheet, scratch_stamps
from cases_stampkill import check_left_once, held, journal_records, killed_while_held
from session import ACCOUNT, PASS_PHRASE, Failure, wait_for


def post_form(session, path, field, document):
    """A form POST of the document to the stand-ins' front host, as another
    client of the account sends it; the reply's text."""
    context = ssl.create_default_context(cafile=session.ca_file)
    body = urllib.parse.urlencode({field: document}).encode()
    request = urllib.request.Request(session.front + path, data=body, method="POST",
                                     headers={"Content-Type": "application/x-www-form-urlencoded"})
    with urllib.request.urlopen(request, context=context, timeout=20) as reply:
        return reply.read().decode("utf-8", "replace")


def refund_by_label_server(session, number):
    """The label server refunds the piece (another client of the account, or
    the vendor's web site): its postage goes back on the balance and off the
    ascending register."""
    document = ("<RefundRequest><AccountID>%s</AccountID><PassPhrase>%s</PassPhrase><RefundList>"
                "<PieceID>%d</PieceID></RefundList></RefundRequest>" % (ACCOUNT, PASS_PHRASE, number))
    reply = post_form(session, "/VLS/VLSServices.cfc?method=RefundRequest", "XMLInput", document)
    if "<IsApproved>YES</IsApproved>" not in reply:
        raise Failure("the label server did not refund piece %d: %r" % (number, reply[-400:]))


def labels_of_another_client(session, count):
    """Another client of the account buys that many labels from the label
    server (Priority Mail Flat Rate Envelopes): pieces of the account that
    this computer never logged."""
    before = len(session.account()["pieces"])
    session.control("/standins/control/account?number=%s&balance=%d" % (ACCOUNT, 100000000), "POST")
    document = ('<LabelRequest ImageFormat="EPL2"><AccountID>%s</AccountID><PassPhrase>%s</PassPhrase>'
                "<MailClass>Priority</MailClass><MailpieceShape>FlatRateEnvelope</MailpieceShape>"
                "<WeightOz>8</WeightOz><IncludePostage>TRUE</IncludePostage><ToPostalCode>10001</ToPostalCode>"
                "</LabelRequest>" % (ACCOUNT, PASS_PHRASE))
    for _ in range(count):
        post_form(session, "/LabelService/EwsLabelService.asmx/GetPostageLabelXML", "labelRequestXML", document)
    if len(session.account()["pieces"]) != before + count:
        raise Failure("the label server sold %d labels, not %d" % (len(session.account()["pieces"]) - before, count))


def first_letter_logged(session, main):
    """Prints a letter and waits until the log holds it; its piece."""
    print_a_letter(session, main)
    entry = wait_for("the first letter in the log", lambda: next(
        (e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOPieceCountKey")), None), 60)
    answer_alerts(session, 2)
    return entry["QVUSPSShipmentRHOPieceCountKey"]


def check_letter_logged_once(session, letter):
    """The sign-in after: the letter is found by its reprint and logged once,
    with the vendor's amount, told once as charged; the journal is empty."""
    found = [n for n in settled_notes(session, "Piece")
             if "was charged although its reply was lost: it is piece %d." % letter["number"] in n]
    if len(found) != 1:
        raise Failure("the letter's settlement said %r" % settled_notes(session))
    if [n for n in settled_notes(session) if "not charged" in n]:
        raise Failure("something was told as not charged: %r" % settled_notes(session))
    if len(left_notes(session, "Piece")) != 1:
        raise Failure("the letter was told as not settled again: %r" % left_notes(session, "Piece"))
    logged = [e for e in session.mailing_log()
              if e.get("QVUSPSShipmentRHOPieceCountKey") == letter["number"] and
              int(e.get("QVUSPSShipmentRHOAccountKey", 0)) == int(ACCOUNT)]
    if len(logged) != 1:
        raise Failure("the letter (piece %d) is logged %d times" % (letter["number"], len(logged)))
    if journal_records(session):
        raise Failure("the journal still holds %r" % journal_records(session))


def letter_lost_and_reprint_refused(session, before_status):
    """A letter printed and logged, then a second one charged while the
    vendor holds its reply and the program killed; `before_status(first,
    letter)` runs before the next sign-in, whose reprint the vendor refuses
    once: the letter is kept and told once as not settled yet (never as not
    charged), and the sign-in after logs it once."""
    restart(session, runs=3)
    main = session.sign_in()
    first = first_letter_logged(session, main)
    letter = killed_while_held(session, "indicium", lambda: session.keys(main, "ctrl+p"))
    if letter["number"] == first:
        raise Failure("the second print sold no piece of its own")
    before_status(first, letter)
    session.control("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=0", "POST")
    sign_in_settling(session)
    check_left_once(session, "Piece", letter["number"], [("indicium", False)])
    if "transaction log" not in left_notes(session, "Piece")[0]:
        raise Failure("the note does not say where to look: %r" % left_notes(session, "Piece"))
    kill_program(session)

    sign_in_settling(session)
    check_letter_logged_once(session, letter)


def case_proof_letter_earlier_piece_refunded(session):
    """A letter charged and its reply lost; an earlier piece refunded
    through the stand-in label server before the next status (the ascending
    register falls by as much as the letter raised it); the reprint refused
    once: the letter is kept and told "not settled yet", and logged once at
    the status after."""
    letter_lost_and_reprint_refused(session, lambda first, letter: refund_by_label_server(session, first))


def case_proof_letter_partner_label_with_its_number(session):
    """The same with a partner label in the log whose transaction number is
    the letter's piece count: an entry that does not name the account is no
    piece of it, so the letter is still fetched again, kept while the
    vendor refuses, and logged once at the status after."""
    def partner_label_logged(first, letter):
        path = os.path.join(session.run_dir, "support", "mailinglog.plist")
        with open(path, "rb") as f:
            log = plistlib.load(f)
        log.append({"QVUSPSShipmentOriginServerKey": "QVUSPSShipmentOriginBriskoOne",
                    "QVUSPSShipmentRHOPieceCountKey": str(letter["number"]),
                    "QVShipmentPriceKey": "26.35",
                    "QVUSPSShipmentRateClassKey": "QVUSPSPriorityMail"})
        with open(path, "wb") as f:
            plistlib.dump(log, f, fmt=plistlib.FMT_BINARY)

    letter_lost_and_reprint_refused(session, partner_label_logged)


def case_proof_letter_beyond_one_status(session):
    """A letter whose request never reached the vendor (its reply lost
    before anything was charged), then 55 labels of another client: one
    status fetches 50 newer pieces again, so the letter is kept and told
    once as not settled yet (where to look, and from which piece the next
    status goes on); the status after goes on from there and, every newer
    piece known and none the letter, ends it as not charged, logging
    nothing. No piece is fetched twice."""
    restart(session, runs=3)
    main = session.sign_in()
    pieces = len(session.account()["pieces"])
    # The letter's request is answered with an empty body before the vendor
    # does anything: nothing is charged, and its outcome is unknown.
    session.control("/standins/control/fault?service=postage&fault=refuse&request=indicium", "POST")
    print_a_letter(session, main)
    wait_for("the letter's record", lambda: journal_records(session) == [("indicium", False)], 60)
    answer_alerts(session, 2)
    if len(session.account()["pieces"]) != pieces:
        raise Failure("the letter was charged")
    kill_program(session)
    labels_of_another_client(session, 55)

    sign_in_settling(session)
    left = left_notes(session, "Piece")
    if len(left) != 1 or "from piece %d on" % (pieces + 51) not in left[0] or "transaction log" not in left[0]:
        raise Failure("the letter beyond one status was told %r" % left)
    if settled_notes(session, "Piece") or journal_records(session) != [("indicium", False)]:
        raise Failure("the letter was settled at the first status: %r" % settled_notes(session))
    kill_program(session)

    sign_in_settling(session)
    told = settled_notes(session, "Piece")
    if len(told) != 1 or "was not charged. Nothing was logged." not in told[0]:
        raise Failure("the status after told %r" % told)
    if journal_records(session):
        raise Failure("the letter's record is still kept: %r" % journal_records(session))
    if [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOPieceCountKey")]:
        raise Failure("a piece was logged: %r" % session.mailing_log())
    reprints = [p["reprints"] for p in session.account()["pieces"]]
    if reprints != [1] * len(reprints):
        raise Failure("the newer pieces were fetched again %r times" % reprints)


def case_proof_purchase_never_reached_another_clients_purchase(session):
    """Buy Postage whose request gets an empty answer before the vendor does
    anything (nothing charged), held while another client of the account
    buys $100.00 of postage before the status asked at once: the control
    register grew by more than the purchase, which proves nothing of whose
    purchase it was. The program never says the purchase "was charged" and
    logs no purchase of its own: it says that it may have been charged, by
    how much the register grew and where to look."""
    main = session.sign_in()
    before = session.account()
    # The purchase is answered with an empty body before the vendor does
    # anything, and that answer waits for the walk (the status the program
    # asks at once comes after it).
    session.control("/standins/control/fault?service=postage&fault=refuse&request=purchase", "POST")
    session.control("/standins/control/fault?service=postage&fault=hold&request=purchase", "POST")
    buy_postage(session, main)
    wait_for("the purchase's empty answer to be held",
             lambda: held(session) == 1 and journal_records(session) == [("purchase", False)], 60, 0.1)
    if session.account()["controlMils"] != before["controlMils"]:
        raise Failure("the purchase whose request was refused was charged")
    session.control("/standins/control/account?number=%s&balance=%d" %
                    (ACCOUNT, session.account()["balanceMils"] + 100000), "POST")
    session.control("/standins/control/release?service=postage", "POST")
    wait_for("the purchase to be settled", lambda: not journal_records(session) and settled_notes(session), 60)
    answer_alerts(session)
    if session.window("^Buy Postage"):
        session.keys(session.window("^Buy Postage"), "Escape")
    told = settled_notes(session, "Purchase")
    if len(told) != 1 or "may have been charged" not in told[0] or "was charged" in told[0] or \
            "grown by $100.00" not in told[0] or "transaction log" not in told[0]:
        raise Failure("the purchase was told as %r" % told)
    purchases = [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOTransactionTypeKey") == "Purchase"]
    if purchases:
        raise Failure("another client's purchase was logged as this computer's: %r" % purchases)


def journal_record(session):
    """The purchase journal's one record, as stored."""
    with open(journal_path(session), "rb") as f:
        records = plistlib.load(f)
    if len(records) != 1:
        raise Failure("the journal holds %d records, not one" % len(records))
    return records[0]


def sale_of_another_client(session, record, destination=None, service_class=None, stamp=False):
    """Another client of the account buys a piece of the record's postage
    (the vendor's sale road): to `destination` (the whole destination
    number), of `service_class` (else the record's), a stamp when `stamp`.
    The piece the vendor sold."""
    query = {"number": ACCOUNT, "amountMils": record["amountMils"],
             "serviceClass": record.get("serviceClass", 0) if service_class is None else service_class,
             "optionalServices": record.get("optionalServices", 0)}
    if destination:
        query["zip"] = destination
    if stamp:
        query["stamp"] = 1
    return session.control("/standins/control/sale?" + urllib.parse.urlencode(query), "POST")


def another_address_in_the_same_zip5(destination):
    """A destination number of another address in the same ZIP5 (another
    ZIP4)."""
    zip4 = "9999" if destination[5:9] != "9999" else "1234"
    return destination[:5] + zip4 + "01"


def check_never_logged_nor_receipted(session, other):
    """Another client's piece: never in the mailing log, no receipt sent
    for it."""
    number = other["number"]
    logged = [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOPieceCountKey") == number or
              number in e.get("QVUSPSShipmentRHOTessaroPieceCountsKey", [])]
    if logged:
        raise Failure("another client's piece %d was logged: %r" % (number, logged))
    receipts = [p["receipts"] for p in session.account()["pieces"] if p["number"] == number]
    if receipts != [0]:
        raise Failure("receipts were sent for another client's piece %d: %r" % (number, receipts))


def case_proof_letter_another_clients_letter_in_the_same_zip5(session):
    """A letter charged and its reply lost (the program killed while the
    vendor holds it); before the next status another client of the account
    buys a letter of the same postage and service class to another address
    in the same ZIP5; the reprint of the letter's piece is refused once: the
    letter is kept and told not settled yet (the other client's piece, which
    agrees in amount and ZIP5, is not taken), and at the next status it is
    logged once as its own piece. The other client's piece is never logged
    and no receipt is sent for it."""
    others = []

    def another_clients_letter(first, letter):
        destination = letter.get("toZip") or letter["toZip5"] + "000000"
        others.append(sale_of_another_client(session, journal_record(session),
                                             another_address_in_the_same_zip5(destination)))

    letter_lost_and_reprint_refused(session, another_clients_letter)
    check_never_logged_nor_receipted(session, others[0])


def never_sent(session, kind, start):
    """The next request of the kind ("indicium", "stamp") is answered with
    an empty body before the vendor does anything, `start(main)` starts it,
    and the program is killed with its record kept: the record."""
    restart(session, runs=2)
    main = session.sign_in()
    session.control("/standins/control/fault?service=postage&fault=refuse&request=" + kind, "POST")
    start(main)
    wait_for("the record", lambda: journal_records(session) == [(kind, False)], 60)
    answer_alerts(session, 2)
    kill_program(session)
    if session.account()["pieces"]:
        raise Failure("the %s whose request never reached the vendor was charged" % kind)
    return journal_record(session)


def check_not_charged(session, kind, other):
    """The sign-in after: the record is told "not charged" once the newer
    piece, another client's, was fetched again once; nothing is logged and
    no record is left."""
    sign_in_settling(session)
    told = settled_notes(session, kind)
    if len(told) != 1 or "was not charged. Nothing was logged." not in told[0]:
        raise Failure("the %s never sent was told %r" % (kind.lower(), told))
    if journal_records(session):
        raise Failure("the record is still kept: %r" % journal_records(session))
    check_never_logged_nor_receipted(session, other)
    if [p["reprints"] for p in session.account()["pieces"]] != [1]:
        raise Failure("the newer piece was not fetched again once: %r" % session.account()["pieces"])


def case_proof_letter_never_sent_another_clients_letter_in_the_same_zip5(session):
    """A letter whose request never reached the vendor (answered with an
    empty body before the vendor did anything), the program killed; another
    client's letter of the same postage and service class to another
    address in the same ZIP5 before the next status: once the newer piece
    is fetched, the letter is told "not charged" and nothing is logged; the
    other client's piece is never logged and no receipt is sent for it."""
    record = never_sent(session, "indicium", lambda main: print_a_letter(session, main))
    destination = record.get("toZip") or record["toZip5"] + "000000"
    other = sale_of_another_client(session, record, another_address_in_the_same_zip5(destination))
    check_not_charged(session, "Piece", other)


def case_proof_stamp_never_sent_another_clients_stamp(session):
    """A stamp whose request never reached the vendor (answered with an
    empty body before the vendor did anything), the program killed; another
    client's stamp of the same amount and another service class (its
    indicium's rate category another) before the next status: the stamp is
    told "not charged", nothing is logged or kept for the stamp window, and
    the other client's stamp is never logged and gets no receipt."""
    record = never_sent(session, "stamp", lambda main: print_stamp_sheet(session, main))
    # A First-Class postcard (mail category 1104), or a flat (1102) when
    # the stamp is a postcard's.
    other_class = 0x11180000 if record.get("serviceClass") != 0x11180000 else 0x11480000
    other = sale_of_another_client(session, record, service_class=other_class, stamp=True)
    check_not_charged(session, "Stamp", other)
    if scratch_stamps(session):
        raise Failure("a stamp was kept for the stamp window: %r" % scratch_stamps(session))
