"""The mailing log and the account as a seller meets them after a refund, the
destination's status in the main window, weights a class cannot carry, the
demo printer across runs and the Zebra printer on a raw queue."""
import os
import re
import signal
import subprocess
import time

from cases_labels import choose_mailpiece, type_address, whole_pdf
from cases_letters import print_a_letter
from cases_log import LOG_CHECK_STATUS, click, log_with_first_row_selected, visible_windows, wait_new_window
from session import ACCOUNT, Failure, wait_for

# Places in the main window (from its upper left corner): the Mail Class
# pop-up and the Weight box, one and two rows below the Mailpiece pop-up;
# the destination's Verify button.
MAILPIECE_POP_UP = (561, 158)
MAIL_CLASS_POP_UP = (561, 188)
WEIGHT_BOX = (551, 215)
VERIFY_BUTTON = (240, 339)
# Rows of the Mail Class pop-up.
PRIORITY_MAIL = 0
FIRST_CLASS_MAIL = 1
# The mailing-log window's Refund File… button.
LOG_REFUND_FILE = (945, 597)
# The Printer Setup window (toolbar item of the main window), its Zebra
# Thermal Printer choice.
PRINTER_SETUP_ITEM = (402, 52)
ZEBRA_CHOICE = (41, 141)


def settings(session):
    path = os.path.join(session.run_dir, "config", "Tolvane", "Tolvane.ini")
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return f.read()


def set_balance(session, mils):
    session.control("/standins/control/account?number=%s&balance=%d" % (ACCOUNT, mils), "POST")


def answer_alerts(session, known, seconds=10):
    """Presses Return in every new window (an alert) until none comes within
    the time; the number answered."""
    answered = 0
    while True:
        try:
            alert = wait_new_window(session, known, "an alert", seconds)
        except Failure:
            return answered
        time.sleep(0.5)
        session.keys(alert, "Return")
        answered += 1
        wait_for("the alert to close", lambda: alert not in visible_windows(session), 10)


def flat_rate_envelope_printed(session, main):
    """A Priority Mail Flat Rate Envelope to Ada Lovelace, printed; its log
    entry."""
    # Letter, Postcard, Package, Oversized Package, Flat Rate Envelope.
    choose_in_pop_up(session, main, MAILPIECE_POP_UP, 4)
    count = len(session.pdfs())
    print_a_letter(session, main)
    whole_pdf(session, count + 1)
    return wait_for("the piece in the mailing log", lambda: len(session.mailing_log()) > 0 and session.mailing_log(),
                    20)[-1]


def case_refund_file_then_print(session):
    """A Priority Mail piece printed with just enough postage; Refund File…
    in the mailing log with its tracking number: the vendor credits it, the
    log marks it void and still shows its number, and the next print of the
    same piece is bought at once (the program asks the vendor for the new
    balance instead of refusing with "Insufficient funds")."""
    main = session.sign_in()
    # A balance that covers one piece and a cent.
    set_balance(session, 20000)
    entry = flat_rate_envelope_printed(session, main)
    pic = entry.get("QVUSPSShipmentPICKey")
    if not pic:
        raise Failure("the piece has no tracking number: %r" % entry)
    price = 20000 - session.account()["balanceMils"]
    if price <= 0:
        raise Failure("the piece cost %d mils" % price)
    # Just what the next piece needs is left after it: not enough.
    set_balance(session, 10)

    refunds = os.path.join(session.workdir, "refunds.txt")
    with open(refunds, "w") as f:
        f.write(pic + "\n")
    log = log_with_first_row_selected(session, main)
    known = visible_windows(session)
    click(session, log, LOG_REFUND_FILE)
    panel = wait_new_window(session, known, "the refund file's open panel")
    time.sleep(1)
    session.keys(panel, "ctrl+a")
    session.type(panel, refunds)
    session.keys(panel, "Return")
    # The question ("Process Refund"), then the summary.
    answered = answer_alerts(session, known)
    if answered < 2:
        raise Failure("the refund asked and summed up in %d alert(s)" % answered)
    wait_for("the piece void in the log file", lambda: session.mailing_log()[-1].get("QVShipmentVoidKey") is True, 20)
    if session.account()["balanceMils"] != 10 + price:
        raise Failure("after the refund the vendor holds %d mils, not %d" % (session.account()["balanceMils"],
                                                                             10 + price))
    session.screenshot("refund-file-log")

    # The same piece again from the main window.
    count = len(session.pdfs())
    session.keys(main, "ctrl+p")
    whole_pdf(session, count + 1)
    if session.account()["balanceMils"] != 10:
        raise Failure("the second piece left %d mils at the vendor" % session.account()["balanceMils"])


def case_check_status_of_a_letter(session):
    """A First-Class letter has a confirmation number and no tracking
    number: Check Status opens the vendor's status page for it, on the
    vendor's site with its port."""
    main = session.sign_in()
    print_a_letter(session, main)
    whole_pdf(session)
    entry = wait_for("the letter in the mailing log", session.mailing_log, 20)[-1]
    if entry.get("QVUSPSShipmentPICKey") or not entry.get("QVUSPSShipmentConfirmKey"):
        raise Failure("the letter is not one with only a confirmation number: %r" % entry)
    site = re.search(r"^tolvaneWebSite=(?:string:)?(.*)$", settings(session), re.M)
    if not site or ":" not in site.group(1):
        raise Failure("the stand-ins' site is not a host and port: %r" % (site and site.group(1)))
    log = log_with_first_row_selected(session, main)
    click(session, log, LOG_CHECK_STATUS)
    urls = wait_for("the status page handed to the browser", session.opened_urls, 20)
    expected = "https://%s/Status/?PIC=" % site.group(1).strip()
    if not urls[-1].startswith(expected) or len(urls[-1]) <= len(expected):
        raise Failure("the browser got %r, not a page under %r" % (urls[-1], expected))


def restart_standins(session):
    """Ends the stand-ins and the program as Ctrl+C ends `make run`, then
    starts them again on the same run folder (a second `make run`)."""
    arguments = session.standins.args
    os.killpg(session.standins.pid, signal.SIGTERM)
    session.standins.wait(30)
    session.banner.close()
    session.banner = open(session.banner_path, "w")
    session.standins = subprocess.Popen(arguments, stdout=session.banner, stderr=subprocess.STDOUT, env=session.env,
                                        start_new_session=True)
    session.front = wait_for("the stand-ins' banner", session._front_url, 60)
    session.ca_file = wait_for("the stand-ins' CA", session._ca_file, 10)


def case_two_runs_keep_both_pdfs(session):
    """Two `make run` sessions on one run folder, one letter printed in each:
    the second run's PDF is written beside the first one's, which keeps its
    bytes."""
    main = session.sign_in()
    print_a_letter(session, main)
    first = whole_pdf(session)
    with open(first, "rb") as f:
        first_bytes = f.read()
    restart_standins(session)
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("the second run's PDF", lambda: len(session.pdfs()) >= 2, 60)
    second = whole_pdf(session, 2)
    if len(session.pdfs()) != 2 or second == first:
        raise Failure("the PDF folder holds %r" % session.pdfs())
    with open(first, "rb") as f:
        if f.read() != first_bytes:
            raise Failure("the first run's PDF %s was overwritten" % first)


def case_zebra_raw_queue(session):
    """A raw CUPS queue (how a Zebra is set up on Linux) made in the demo's
    scheduler: Printer Setup's Zebra Thermal Printer choice (no USB Zebra
    attached) leads to the Zebra printer settings, whose queue list is built
    from the scheduler's queues with the raw one among them."""
    server = re.search(r"CUPS_SERVER=([^)\s]+)", open(session.banner_path).read())
    if not server:
        raise Failure("the stand-ins run no printer")
    made = subprocess.run(["/usr/sbin/lpadmin", "-h", server.group(1), "-p", "Zebra_Raw", "-E", "-v",
                           "socket://127.0.0.1:9", "-m", "raw"], capture_output=True, text=True)
    if made.returncode != 0:
        raise Failure("lpadmin could not make a raw queue: %s" % made.stdout + made.stderr)
    main = session.sign_in()
    click(session, main, PRINTER_SETUP_ITEM)
    setup = session.wait_window("^Printer Setup", 20)
    time.sleep(1)
    click(session, setup, ZEBRA_CHOICE)
    alert = wait_for("the alert that no USB Zebra is attached", lambda: session.window("^Tolvane for Mac$"), 10)
    session.keys(alert, "Escape")
    zebra = session.wait_window("^Zebra Printer Settings", 10)
    time.sleep(1)
    session.screenshot("zebra-raw-queue")
    return zebra


def choose_in_pop_up(session, main, place, downs):
    """Opens the pop-up and moves that many rows down from its first row
    (Home first), then chooses."""
    click(session, main, place)
    time.sleep(1.0)
    session.xdotool("key", "--delay", "120", "Home", *(["Down"] * downs), "Return")
    time.sleep(1.0)


def type_weight(session, main, text):
    click(session, main, WEIGHT_BOX)
    time.sleep(0.3)
    session.keys(main, "ctrl+a")
    session.type(main, text)
    session.keys(main, "Tab")
    time.sleep(1.0)


def choose_class(session, main, row):
    """The Mail Class pop-up's row (Priority Mail first, then First-Class
    Mail)."""
    choose_in_pop_up(session, main, MAIL_CLASS_POP_UP, row)


def nothing_printed(session, seconds=6):
    time.sleep(seconds)
    if session.pdfs() or session.mailing_log():
        raise Failure("something was printed: %r, log %r" % (session.pdfs(), session.mailing_log()))


def case_verify_unpriced_then_priced(session):
    """Mailpiece ▸ Package, 2 lb, Priority Mail (a weight whose price the
    demo's tables do not hold), a valid address, Verify: the piece has no
    price, so an alert says why (the address stays in the box as verified,
    "Valid" and the reason under it); 1 lb then prices the piece, and Ctrl+P
    prints it to that address without verifying again."""
    main = session.sign_in()
    # Letter, Postcard, Package.
    choose_in_pop_up(session, main, MAILPIECE_POP_UP, 2)
    choose_class(session, main, PRIORITY_MAIL)
    type_weight(session, main, "2 lb")
    type_address(session, main, ["Jane Roe", "1600 Pennsylvania Ave NW", "Washington DC 20500-0003"])
    click(session, main, VERIFY_BUTTON)
    alert = wait_for("the alert that the piece has no price", lambda: session.window_over(main), 20)
    time.sleep(0.5)
    session.screenshot("verify-unpriced-alert")
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: not session.window_over(main), 10)
    time.sleep(0.5)
    session.screenshot("verify-unpriced")
    nothing_printed(session, 0)

    # 1 lb: priced in Priority Mail.
    type_weight(session, main, "1 lb")
    time.sleep(1.0)
    session.screenshot("verify-priced")
    session.keys(main, "ctrl+p")
    whole_pdf(session)
    entry = wait_for("the piece in the mailing log", session.mailing_log, 20)[-1]
    to = entry.get("QVShipmentToAddressKey", {})
    if "JANE ROE" not in str(to).upper() or entry.get("QVUSPSShipmentRateClassKey") != "QVUSPSPriorityMail":
        raise Failure("the printed piece is %r to %r" % (entry.get("QVUSPSShipmentRateClassKey"), to))


def case_first_class_package_one_pound(session):
    """"1 lb" typed for a First-Class package stays "1 lb", the piece has no
    price (the window says the class's limit) and Ctrl+P prints nothing;
    typing 8 oz then prints a First-Class package of 8 oz."""
    main = session.sign_in()
    choose_in_pop_up(session, main, MAILPIECE_POP_UP, 2)
    choose_class(session, main, FIRST_CLASS_MAIL)
    type_address(session, main, ["Jane Roe", "1600 Pennsylvania Ave NW", "Washington DC 20500-0003"])
    type_weight(session, main, "1 lb")
    session.screenshot("fcm-one-pound")
    session.keys(main, "ctrl+p")
    # Whatever the program says (an alert), nothing is bought or printed.
    alert = session.window_over(main)
    if alert:
        session.keys(alert, "Return")
    nothing_printed(session)
    before = session.account()["balanceMils"]

    type_weight(session, main, "8 oz")
    session.keys(main, "ctrl+p")
    whole_pdf(session)
    entry = wait_for("the piece in the mailing log", session.mailing_log, 20)[-1]
    weight = (entry.get("QVShipmentWeightNumberKey"), entry.get("QVShipmentWeightUnitKey"))
    if entry.get("QVUSPSShipmentRateClassKey") != "QVUSPSFirstClassMail" or weight != ("8", "oz"):
        raise Failure("the printed piece is %r of %r" % (entry.get("QVUSPSShipmentRateClassKey"), weight))
    if session.account()["balanceMils"] >= before:
        raise Failure("the 8 oz piece cost nothing")
