"""Every request that can charge passes one gate and every paid piece's
record ends with the log write of its entry: a stop during a stamp sheet
buys no more stamps; a label killed after its log entry was written and
before its record ended is logged once; a postage correction leaves no
record behind for the next start to log again; a purchase whose reply was
lost and that the settlement finds charged closes Buy Postage. Each time the
vendor and the mailing log agree, nothing is charged twice and no record is
left beside the log."""
import os
import signal

from cases_journal import (answer_alerts, buy_postage, check_log_agrees, journal_path, restart, settled_notes,
                           sign_in_settling, use_label_server_for_everything)
from cases_labels import choose_mailpiece, type_address, whole_pdf
from cases_letters import print_a_letter
from cases_log import click, log_with_first_row_selected, mils_of, visible_windows, wait_gone, wait_new_window
from cases_roads_stamps import check_sheet, print_stamp_sheet, scratch_stamps
from cases_stampkill import check_each_stamp_logged_once, held, stamps_sold
from cases_stops import ENDING
from cases_waits import REQUEST_TIMEOUT, check_ended_well, console, keep_exit_statuses, the_program, wait_for_end
from session import Failure, wait_for

# The mailing log window's toolbar item "Postage Correct", from the window's
# upper left corner (between Date Correct and Refund).
LOG_POSTAGE_CORRECT = (470, 43)


def case_gate_stop_during_stamp_sheet(session):
    """The 24-stamp sheet with the vendor holding the first two stamps'
    replies; once the second stamp is charged and held, SIGTERM. The program
    says it ends after the wait, takes the held reply once released, buys no
    third stamp (it went on to buy the whole sheet) and ends with status 0:
    the vendor sold 2 stamps, the log names each once, no record is left,
    and the 2 stamps are printed on the way out."""
    statuses = keep_exit_statuses(session)
    main = session.sign_in()
    # The first two stamps' replies wait for the walk; a third stamp, were
    # it bought, would be answered at once (and so would the whole sheet).
    session.control("/standins/control/fault?service=postage&fault=hold&request=stamp&count=2", "POST")
    print_stamp_sheet(session, main)
    for released in range(2):
        if released:
            session.control("/standins/control/release?service=postage&count=1", "POST")
        wait_for("stamp %d charged and its reply held" % (released + 1),
                 lambda: held(session) == 1 and len(stamps_sold(session)) == released + 1, 60, 0.1)
    endings = console(session).count(ENDING)
    os.kill(the_program(session), signal.SIGTERM)
    wait_for("the program to say it ends after the wait", lambda: console(session).count(ENDING) > endings, 30, 0.1)
    if statuses():
        raise Failure("the program ended before the held reply came")
    session.control("/standins/control/release?service=postage", "POST")
    status = wait_for_end(statuses, REQUEST_TIMEOUT + 30)
    check_ended_well(status, "SIGTERM during a stamp sheet")
    sold = stamps_sold(session)
    if len(sold) != 2:
        raise Failure("the vendor sold %d stamps of the sheet after the stop, not 2" % len(sold))
    check_each_stamp_logged_once(session, sold)
    # The stamps bought before the stop are printed on their way out.
    check_sheet(session, whole_pdf(session), "stopped-sheet", sold)
    if scratch_stamps(session):
        raise Failure("printed stamps still wait to be printed: %r" % scratch_stamps(session))


def case_gate_label_killed_after_log_entry(session):
    """A Medium Flat Rate Box from the label server; the program is killed
    right after the label's log entry is written and before its record
    ended. The next start signs in and settles: the log holds the label once
    (never a second "outcome unknown" entry for the same label), the vendor
    sold one, no record is left."""
    use_label_server_for_everything(session)
    flag = os.path.join(session.workdir, "kill-after-log-entry")
    with open(flag, "w"):
        pass
    restart(session, runs=2, environment="TOLVANE_TEST_KILL_AFTER_LOG_ENTRY=%s" % flag)
    main = session.sign_in()
    type_address(session, main, ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"])
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    session.keys(main, "ctrl+p")
    wait_for("the program to be killed after the label's entry", lambda: not os.path.exists(flag), 90)
    if not os.path.exists(journal_path(session)):
        raise Failure("the kill left no record: the walk did not kill between the entry and its record's end")
    sign_in_settling(session)
    log = session.mailing_log()
    unknown = [e for e in log if e.get("QVShipmentDeliveryStatusKey") == "outcome unknown"]
    if len(log) != 1 or unknown:
        raise Failure("after the kill the log holds %r" % log)
    sold = session.account()["pieces"]
    if len(sold) != 1:
        raise Failure("the vendor sold %d labels, not 1" % len(sold))
    postage = log[0].get("QVUSPSShipmentPostageKey") or log[0].get("QVShipmentPriceKey")
    if postage is None or mils_of(postage) != sold[0]["amountMils"]:
        raise Failure("the label is logged at %r, the vendor charged %d mils" % (postage, sold[0]["amountMils"]))
    if os.path.exists(journal_path(session)):
        raise Failure("the purchase journal still holds records")


def case_gate_postage_correction(session):
    """A letter, then Postage Correct on its row in the mailing log: 1.00,
    Print. The correction is charged and logged once, and no record is left
    (before, it stayed until the next start logged the correction a second
    time with "A piece whose reply was lost is settled."). Quit: the program
    ends with status 0. Start again and sign in: nothing is settled or
    logged again."""
    statuses = keep_exit_statuses(session)
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("the letter's entry", session.mailing_log, 60)
    session.first_pdf("the letter's PDF")
    log = log_with_first_row_selected(session, main)
    click(session, log, LOG_POSTAGE_CORRECT)
    sheet = session.wait_window("^Postage Correction$", 20)
    session.keys(sheet, "ctrl+a")
    session.type(sheet, "1.00")
    session.screenshot("postage-correction")
    session.keys(sheet, "Return")
    wait_for("the vendor to charge the correction", lambda: len(session.account()["pieces"]) == 2, 60)
    wait_for("the correction's entry", lambda: len(session.mailing_log()) == 2, 30)
    wait_gone(session, sheet, "the correction sheet to close")
    answer_alerts(session, 2)
    corrections = [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOTransactionTypeKey") == "Correction"]
    if len(corrections) != 1 or mils_of(corrections[0].get("QVShipmentPriceKey", "0")) != 1000:
        raise Failure("the log holds the corrections %r" % corrections)
    if session.account()["pieces"][1]["amountMils"] != 1000:
        raise Failure("the vendor charged the correction %d mils" % session.account()["pieces"][1]["amountMils"])
    check_log_agrees(session, 2)

    session.keys(main, "ctrl+q")
    check_ended_well(wait_for_end(statuses, REQUEST_TIMEOUT), "the quit after the correction")
    sign_in_settling(session)
    if settled_notes(session):
        raise Failure("the start after the correction settled something: %r" % settled_notes(session))
    if len(session.mailing_log()) != 2:
        raise Failure("the start after the correction logged %r" % session.mailing_log()[2:])
    check_log_agrees(session, 2)


def case_gate_buy_postage_reply_lost(session):
    """Buy Postage while the vendor charges and drops the connection: the
    settlement tells the purchase as one that may have been charged (the
    registers carry no purchase's identity); once its alert is answered the
    Buy Postage panel is closed (it stayed open with Buy as its default
    button, where one Return bought again); the vendor charged once and the
    log holds no purchase of this computer's."""
    main = session.sign_in()
    before = session.account()["controlMils"]
    session.control("/standins/control/fault?service=postage&fault=lost-drop", "POST")
    known = visible_windows(session)
    panel = buy_postage(session, main)
    wait_new_window(session, known | {panel}, "the settlement's alert")
    if not answer_alerts(session) or len(settled_notes(session, "Purchase")) != 1:
        raise Failure("the settled purchase was not told once")
    if "may have been charged" not in settled_notes(session, "Purchase")[0]:
        raise Failure("the lost purchase was told as %r" % settled_notes(session, "Purchase"))
    wait_gone(session, panel, "the Buy Postage panel to close", 10)
    bought = session.account()["controlMils"] - before
    if bought <= 0:
        raise Failure("the vendor sold no postage")
    check_log_agrees(session, 0, [])
