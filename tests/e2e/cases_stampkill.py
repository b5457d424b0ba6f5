"""A sheet of stamps killed in the middle of its purchase: the vendor holds
each stamp's reply until the walk releases it, so the program is killed
with exactly N stamps saved and the next one charged and unanswered. Started
again and signed in, the first account status logs every paid stamp once
(the log names each stamp by its piece number, and agrees with the vendor
in number and postage) before the stamp window is ever opened; the stamp
window then prints exactly the stamps sold, none twice, and logs and buys
nothing more. Killed after a stamp's reply came and before its file was
written, the stamp is fetched again and waits in the stamp window; killed
after the sheet's log entry, the settlement tells the whole sheet in one
note, true of stamps."""
import os
import plistlib
import subprocess

from cases_journal import (answer_alerts, check_log_agrees, journal_path, kill_program, left_notes, restart,
                           settled_notes, sign_in_settling, stamps_left_notes)
from cases_letters import print_a_letter
from cases_labels import whole_pdf
from cases_log import mils_of
from cases_modes import to_stamps
from cases_roads import ALERT
from cases_roads_stamps import check_sheet, pixels, print_stamp_sheet, scratch_stamps
from session import Failure, wait_for

# The stamps of the sheet the stamps mode opens with (24 First-Class
# letters).
SHEET = 24
# The height of the walks' screen.
SCREEN_HEIGHT = 1000


def held(session):
    return session.control("/standins/control/held").get("held", 0)


def stamps_sold(session):
    return [p for p in session.account()["pieces"] if p["stamp"] and not p["refunded"]]


def numbers_and_amounts(stamps):
    return sorted((p["number"], p["amountMils"]) for p in stamps)


def coverage(session):
    """How many stamp entries of the log name each piece number, the
    stamps they count and their postage in mils."""
    named, counted, postage = {}, 0, 0
    for entry in session.mailing_log():
        if entry.get("QVUSPSShipmentRHOTransactionTypeKey") != "Tessaro":
            continue
        numbers = set(entry.get("QVUSPSShipmentRHOTessaroPieceCountsKey", []))
        if "QVUSPSShipmentRHOPieceCountKey" in entry:
            numbers.add(entry["QVUSPSShipmentRHOPieceCountKey"])
        for number in numbers:
            named[number] = named.get(number, 0) + 1
        counted += entry.get("QVUSPSShipmentRHOTessaroCountKey", 0)
        postage += mils_of(entry.get("QVShipmentPriceKey", "0"))
    return named, counted, postage


def check_each_stamp_logged_once(session, sold):
    """Every stamp the vendor sold is named by exactly one stamp entry of
    the log; the entries count as many stamps and as much postage as the
    vendor sold; no intent is left beside the log."""
    named, counted, postage = coverage(session)
    numbers = {p["number"]: 1 for p in sold}
    if named != numbers:
        raise Failure("the log names the stamps %r, the vendor sold %r" % (sorted(named.items()), sorted(numbers)))
    if counted != len(sold) or postage != sum(p["amountMils"] for p in sold):
        raise Failure("the log counts %d stamps for %d mils, the vendor sold %d for %d mils" %
                      (counted, postage, len(sold), sum(p["amountMils"] for p in sold)))
    if os.path.exists(journal_path(session)):
        raise Failure("the purchase journal still holds intents")


def killed_sheet(session, saved):
    """Prints a sheet and kills the program once `saved` stamps are saved
    and the next one is charged and held; signs in again and checks that
    the sign-in's status logged every stamp sold once, then prints the
    waiting stamps and checks that the sheet carries each once."""
    restart(session, runs=2)
    main = session.sign_in()
    # Every stamp's reply waits for the walk (the vendor charges first).
    session.control("/standins/control/fault?service=postage&fault=hold&request=stamp&count=%d" % SHEET, "POST")
    print_stamp_sheet(session, main)
    for released in range(saved + 1):
        if released:
            session.control("/standins/control/release?service=postage&count=1", "POST")
        # The program asks for the next stamp only once the one before is
        # saved.
        wait_for("stamp %d charged and its reply held" % (released + 1),
                 lambda: held(session) == 1 and len(stamps_sold(session)) == released + 1, 60, 0.1)
    session.screenshot("stampkill-held-%d" % saved)
    kill_program(session)
    # The held reply finds nobody.
    session.control("/standins/control/release?service=postage", "POST")
    sold = stamps_sold(session)
    if len(sold) != saved + 1:
        raise Failure("the vendor sold %d stamps, not %d" % (len(sold), saved + 1))

    # The sign-in's status settles the run: every stamp sold is logged once
    # before the stamp window opens.
    main, _ = sign_in_settling(session)
    try:
        wait_for("every stamp sold to be logged", lambda: coverage(session)[0] == {p["number"]: 1 for p in sold}, 20)
    except Failure:
        pass
    check_each_stamp_logged_once(session, sold)
    waiting = len(scratch_stamps(session))
    if waiting != len(sold):
        raise Failure("%d stamps wait to be printed, the vendor sold %d" % (waiting, len(sold)))

    # The stamp window offers them; Print Now… and Print print each once.
    print_waiting_stamps(session, main, sold, "stampkill-%d" % saved)
    check_each_stamp_logged_once(session, sold)


def case_stampkill_after_first(session):
    """Killed with the first stamp saved and the second charged."""
    killed_sheet(session, 1)


def case_stampkill_after_fifth(session):
    """Killed with five stamps saved and the sixth charged."""
    killed_sheet(session, 5)


def case_stampkill_at_last(session):
    """Killed with every stamp but the last saved and the last charged."""
    killed_sheet(session, SHEET - 1)


# In the stamp window (the main window in the stamps mode): the review
# panel's account balance and ending balance, one above the other, each
# right-aligned in a box of the same size.
ACCOUNT_BALANCE_BOX = (120, 20, 610, 427)
ENDING_BALANCE_BOX = (120, 20, 610, 447)


def check_review_panel(session, main, name):
    """The stamps that wait were paid when they were bought: the review
    panel shows their print buying nothing, its ending balance the account
    balance as it is (the two drawn alike)."""
    path = session.screenshot_window(main, "%s-panel" % name)
    png = path[:-4] + ".png"
    subprocess.run(["convert", "xwd:" + path, png], check=True)
    balance, ending = pixels(png, ACCOUNT_BALANCE_BOX), pixels(png, ENDING_BALANCE_BOX)
    if not balance or min(balance) > 100:
        raise Failure("no account balance is shown where the review panel has it (%s)" % png)
    if ending != balance:
        raise Failure("the review panel shows an ending balance other than the account balance, as if the "
                      "waiting stamps were bought again (%s)" % png)


def print_waiting_stamps(session, main, sold, name):
    """Mode ▸ Stamps: the review panel shows no purchase; the recovery
    alert's Print Now… and Print print the stamps that wait, which must be
    the stamps sold, each once, buying and logging nothing."""
    entries = len(session.mailing_log())
    printed = len(session.pdfs())
    main = to_stamps(session, main)
    alert = wait_for("the recovery alert", lambda: session.window(ALERT), 20)
    session.screenshot_window(alert, "%s-recovery" % name)
    check_review_panel(session, main, name)
    session.keys(alert, "Return")
    panel = session.wait_window("^Print$", 20)
    session.keys(panel, "Return")
    pdf = whole_pdf(session, printed + 1)
    wait_for("the printed stamps' files to go", lambda: not scratch_stamps(session), 20)
    answer_alerts(session, 2)
    check_sheet(session, pdf, name, sold)
    if numbers_and_amounts(stamps_sold(session)) != numbers_and_amounts(sold):
        raise Failure("the recovery bought stamps: the vendor sold %r" % numbers_and_amounts(stamps_sold(session)))
    if len(session.mailing_log()) != entries:
        raise Failure("the recovery logged the stamps again: %r" % session.mailing_log()[entries:])


def stamp_charged_and_unsaved(session, runs):
    """The stand-ins started again with the program run `runs` times; a sheet
    whose first stamp is charged and answered while its file cannot be
    written (the scratch folder is a file by then): the program is killed at
    the alert that says so, the stamp's record charged and no file written.
    The stamps the vendor sold (one)."""
    restart(session, runs=runs)
    main = session.sign_in()
    session.control("/standins/control/fault?service=postage&fault=hold&request=stamp&count=1", "POST")
    print_stamp_sheet(session, main)
    wait_for("the first stamp charged and its reply held",
             lambda: held(session) == 1 and len(stamps_sold(session)) == 1, 60, 0.1)
    # The folder was made before the first stamp was bought; its file is
    # written once the reply comes.
    scratch = os.path.join(session.run_dir, "support", "Pellmark", "scratch")
    os.rmdir(scratch)
    open(scratch, "w").close()
    session.control("/standins/control/release?service=postage", "POST")
    alert = wait_for("the alert that the stamp could not be saved", lambda: session.window(ALERT), 30)
    session.screenshot_window(alert, "unsaved-stamp")
    kill_program(session)
    os.remove(scratch)
    sold = stamps_sold(session)
    with open(journal_path(session), "rb") as f:
        records = plistlib.load(f)
    if len(sold) != 1 or [(r["kind"], r["charged"]) for r in records] != [("stamp", True)]:
        raise Failure("the kill left the vendor's stamps %r and the records %r, not one charged stamp" %
                      (sold, records))
    return sold


def case_stampkill_unsaved_stamp(session):
    """A sheet whose first stamp is charged and answered while its file
    cannot be written: the program is killed at the alert that says so.
    Started again and signed in, the settlement logs the stamp once, fetches
    it again from the vendor and says that it waits in the stamp window;
    Print Now… prints it (its symbol carries the vendor's piece number) and
    nothing more is bought or logged."""
    sold = stamp_charged_and_unsaved(session, 2)
    main, _ = sign_in_settling(session)
    notes = settled_notes(session)
    if len(notes) != 1 or not notes[0].endswith("and the stamp waits in the stamp window to be printed."):
        raise Failure("the settlement said %r" % notes)
    check_each_stamp_logged_once(session, sold)
    if len(scratch_stamps(session)) != 1:
        raise Failure("%d stamps wait to be printed, not the one sold" % len(scratch_stamps(session)))
    print_waiting_stamps(session, main, sold, "unsaved-stamp")
    check_each_stamp_logged_once(session, sold)


def case_stampkill_reprint_refused_once(session):
    """A sheet whose first stamp is charged and answered while its file
    cannot be written, the program killed at the alert that says so, and the
    vendor refusing the next reprint. Started again and signed in, the
    settlement asks the vendor for the stamp, is refused, and keeps the
    stamp's record: nothing is logged or saved, and its alert says that the
    stamp is fetched again at the next account status. Started a third time
    and signed in, the vendor sends it: the stamp is logged once and waits
    in the stamp window, Print Now… prints it once, and the vendor's record
    and the mailing log agree."""
    sold = stamp_charged_and_unsaved(session, 3)
    number = sold[0]["number"]
    session.control("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=0", "POST")
    sign_in_picturing_settlement(session, "reprint-refused", lambda: stamps_left_notes(session))
    left = stamps_left_notes(session)
    if len(left) != 1 or "The vendor refused to send it again" not in left[0] or \
            not left[0].endswith("fetched again at the next account status."):
        raise Failure("the settlement said of the refused stamp %r" % left)
    if settled_notes(session):
        raise Failure("the refused stamp was told as settled: %r" % settled_notes(session))
    if coverage(session)[0] or scratch_stamps(session):
        raise Failure("the refused stamp was logged %r or saved %r" % (coverage(session)[0], scratch_stamps(session)))
    with open(journal_path(session), "rb") as f:
        records = plistlib.load(f)
    if [(r["kind"], r["charged"]) for r in records] != [("stamp", True)]:
        raise Failure("the refusal left the records %r, not the charged stamp's" % records)
    kill_program(session)

    # The next sign-in's status asks again, and the vendor sends the stamp.
    main, _ = sign_in_settling(session)
    notes = settled_notes(session)
    if len(notes) != 1 or not notes[0].endswith("and the stamp waits in the stamp window to be printed."):
        raise Failure("the settlement said %r" % notes)
    if len(stamps_left_notes(session)) != 1:
        raise Failure("the stamp was told as left again: %r" % stamps_left_notes(session))
    check_each_stamp_logged_once(session, sold)
    if len(scratch_stamps(session)) != 1:
        raise Failure("%d stamps wait to be printed, not the one sold" % len(scratch_stamps(session)))
    print_waiting_stamps(session, main, sold, "reprint-refused")
    check_each_stamp_logged_once(session, sold)
    reprints = [p["reprints"] for p in session.account()["pieces"] if p["number"] == number]
    if reprints != [1]:
        raise Failure("the vendor sent stamp %d again %r times, not once" % (number, reprints))


def journal_records(session):
    """The kinds of the purchase journal's records and whether their replies
    said "charged". The program removes the journal once its last record
    ends, which can happen between a look and the read."""
    try:
        with open(journal_path(session), "rb") as f:
            return [(r["kind"], r["charged"]) for r in plistlib.load(f)]
    except FileNotFoundError:
        return []


def killed_while_held(session, request, start):
    """The vendor charges the next request of that kind ("indicium" for a
    letter, "stamp") and holds its reply; `start` starts it; the program is
    killed while it waits, and the held reply finds nobody. The piece the
    vendor sold."""
    before = len(session.account()["pieces"])
    session.control("/standins/control/fault?service=postage&fault=hold&request=%s&count=1" % request, "POST")
    start()
    wait_for("the %s charged and its reply held" % request,
             lambda: held(session) == 1 and len(session.account()["pieces"]) == before + 1, 60, 0.1)
    kill_program(session)
    session.control("/standins/control/release?service=postage", "POST")
    return session.account()["pieces"][-1]


def check_left_once(session, kind, number, records):
    """After a sign-in whose status the vendor answered with a refused
    reprint: the piece is told once as not settled yet (the refusal had no
    code, and none is named), never as settled or not charged; nothing of it
    is logged and its record is kept."""
    left = left_notes(session, kind)
    if len(left) != 1 or "is not settled yet: the vendor refused to send piece %d again, so" % number not in left[0] \
            or "error 0" in left[0] or not left[0].endswith("asked about again at the next account status."):
        raise Failure("the settlement said of the refused %s %r" % (kind.lower(), left))
    told = [n for n in settled_notes(session) if "piece %d" % number in n or "not charged" in n]
    if told:
        raise Failure("the refused %s was told as settled: %r" % (kind.lower(), told))
    if [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOPieceCountKey") == number]:
        raise Failure("piece %d was logged although the vendor would not send it" % number)
    if journal_records(session) != records:
        raise Failure("the refusal left the records %r, not %r" % (journal_records(session), records))


def case_stampkill_lost_replies_reprint_refused(session):
    """A letter, then a stamp of a sheet, each charged by the vendor while it
    holds the reply, and the program killed while it waits. At the next
    sign-in the vendor refuses (without a code) to send the piece again: the
    record is kept, the program says once that the piece is not settled yet
    and will be asked about again, and logs nothing of it. At the sign-in
    after, the vendor sends it: it is logged once (the stamp waits in the
    stamp window), and the vendor's record and the mailing log agree."""
    restart(session, runs=5)
    main = session.sign_in()
    letter = killed_while_held(session, "indicium", lambda: print_a_letter(session, main))
    session.control("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=0", "POST")
    sign_in_settling(session)
    check_left_once(session, "Piece", letter["number"], [("indicium", False)])
    kill_program(session)

    main, _ = sign_in_settling(session)
    found = [n for n in settled_notes(session, "Piece")
             if "was charged although its reply was lost: it is piece %d." % letter["number"] in n]
    if len(found) != 1:
        raise Failure("the letter's settlement said %r" % settled_notes(session))
    if len(left_notes(session, "Piece")) != 1:
        raise Failure("the letter was told as not settled again: %r" % left_notes(session, "Piece"))
    check_log_agrees(session, 1)

    stamp = killed_while_held(session, "stamp", lambda: print_stamp_sheet(session, main))
    session.control("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=0", "POST")
    sign_in_settling(session)
    check_left_once(session, "Stamp", stamp["number"], [("stamp", False)])
    if scratch_stamps(session):
        raise Failure("the refused stamp was saved: %r" % scratch_stamps(session))
    kill_program(session)

    sign_in_settling(session)
    found = [n for n in settled_notes(session, "Stamp")
             if "was charged although its reply was lost: it is piece %d." % stamp["number"] in n]
    if len(found) != 1 or not found[0].endswith("and the stamp waits in the stamp window to be printed."):
        raise Failure("the stamp's settlement said %r" % settled_notes(session))
    check_log_agrees(session, 2)
    check_each_stamp_logged_once(session, [stamp])
    if len(scratch_stamps(session)) != 1:
        raise Failure("%d stamps wait to be printed, not the one sold" % len(scratch_stamps(session)))


def sign_in_picturing_settlement(session, name, told):
    """Signs in; once `told()` says the sign-in's settlement said its notes,
    pictures its alert (which must fit on the screen), answers it and the
    alerts after it. The main window."""
    from session import PASS_PHRASE
    panel = session.wait_window("Postage Account", 60)
    shown = set(session.xdotool("search", "--onlyvisible", "--name", ALERT).split())
    session.type(panel, PASS_PHRASE)
    session.keys(panel, "Return")
    wait_for("the settlement's note", told, 60, 0.1)
    alert = wait_for("the settlement's alert",
                     lambda: (set(session.xdotool("search", "--onlyvisible", "--name", ALERT).split()) - shown or
                              [None]).pop(), 20)
    session.screenshot_window(alert, name)
    shape = session.geometry(alert)
    if shape.get("Y", 0) + shape.get("HEIGHT", 0) > SCREEN_HEIGHT:
        raise Failure("the settlement's alert reaches below the screen: %r" % shape)
    session.keys(alert, "Return")
    main = wait_for("the main window", lambda: [w for w in [session.window("TEST SERVER")]
                                                if w and session.geometry(w).get("WIDTH", 0) > 800], 60)[0]
    answer_alerts(session, 2)
    return main


def killed_after_saved(session, saved):
    """Prints a sheet and kills the program right after its `saved`-th stamp
    was saved, before the next one is asked for (after the last: before the
    sheet's log entry). Started again and signed in, the sign-in's status
    logs each stamp sold once and tells none as not charged; the stamps wait
    in the stamp window, and Print Now… prints each once, buying and logging
    nothing more."""
    flag = os.path.join(session.workdir, "kill-after-stamp-saved")
    with open(flag, "w") as f:
        f.write("%d\n" % saved)
    restart(session, runs=2, environment="TOLVANE_TEST_KILL_AFTER_STAMP_SAVED=%s" % flag)
    main = session.sign_in()
    print_stamp_sheet(session, main)
    wait_for("the program to be killed after stamp %d was saved" % saved,
             lambda: not os.path.exists(flag), 120, 0.1)
    sold = stamps_sold(session)
    if len(sold) != saved or session.mailing_log() or len(scratch_stamps(session)) != saved:
        raise Failure("the kill left %d stamps sold, %d saved and %d entries, not %d saved and none logged" %
                      (len(sold), len(scratch_stamps(session)), len(session.mailing_log()), saved))

    main, _ = sign_in_settling(session)
    wrong = [n for n in settled_notes(session) if "not charged" in n] + left_notes(session, "Stamp")
    if wrong:
        raise Failure("the settlement told the saved stamps as not charged or not settled: %r" % wrong)
    check_each_stamp_logged_once(session, sold)
    if len(scratch_stamps(session)) != saved:
        raise Failure("%d stamps wait to be printed, the vendor sold %d" % (len(scratch_stamps(session)), saved))
    print_waiting_stamps(session, main, sold, "saved-%d" % saved)
    check_each_stamp_logged_once(session, sold)


def case_stampkill_right_after_first_saved(session):
    """Killed right after the first stamp of a sheet was saved, nothing more
    asked of the vendor."""
    killed_after_saved(session, 1)


def case_stampkill_right_after_last_saved(session):
    """Killed right after the last stamp of a sheet was saved, before the
    sheet's log entry."""
    killed_after_saved(session, SHEET)


def case_stampkill_after_sheet_entry(session):
    """A sheet of 24 stamps killed right after its mailing-log entry was
    written and before the stamps' records ended. Started again and signed
    in, the settlement tells the sheet in one note, not one a stamp: the 24
    stamps are in the mailing log and wait in the stamp window (never that
    the log prints them again), in an alert whose OK button is on the
    screen; nothing is logged again, and Print Now… prints the 24 stamps
    once."""
    flag = os.path.join(session.workdir, "kill-after-log-entry")
    with open(flag, "w"):
        pass
    restart(session, runs=2, environment="TOLVANE_TEST_KILL_AFTER_LOG_ENTRY=%s" % flag)
    main = session.sign_in()
    print_stamp_sheet(session, main)
    wait_for("the program to be killed after the sheet's entry", lambda: not os.path.exists(flag), 120, 0.1)
    sold = stamps_sold(session)
    if len(sold) != SHEET or len(session.mailing_log()) != 1 or not os.path.exists(journal_path(session)):
        raise Failure("the kill left %d stamps sold, %d entries and no records" %
                      (len(sold), len(session.mailing_log())))

    # The settlement's alert is told during the sign-in: the window of the
    # program's name that shows once the note is said.
    main = sign_in_picturing_settlement(session, "sheet-settled", lambda: settled_notes(session))
    notes = settled_notes(session)
    if len(notes) != 1:
        raise Failure("the settlement said %d notes for one sheet: %r" % (len(notes), notes[:3]))
    if not notes[0].startswith("24 stamps of $") or "wait in the stamp window" not in notes[0] or \
            "printed again" in notes[0]:
        raise Failure("the settlement said %r" % notes[0])
    if len(session.mailing_log()) != 1:
        raise Failure("the settlement logged the sheet again: %r" % session.mailing_log()[1:])
    check_each_stamp_logged_once(session, sold)
    print_waiting_stamps(session, main, sold, "sheet-after-entry")
