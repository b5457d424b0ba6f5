"""The settlement's notes reach the user: a purchase charged while Ctrl+Q
waits for its reply (lost) is told at the next start, once; and a kept
record that the vendor will never send again (another client refunded its
piece) is ended by the user from its note ("Stop Asking…", confirmed), and
is never told again, with nothing logged."""
from cases_journal import buy_postage, left_notes, settled_notes, sign_in_settling
from cases_letters import print_a_letter
from cases_log import wait_gone
from cases_proof import refund_by_label_server
from cases_roads import shown_picture
from cases_stampkill import journal_records, killed_while_held
from cases_stops import ENDING, REQUEST_TIMEOUT, held, hold, purchases, release
from cases_waits import check_ended_well, console, keep_exit_statuses, wait_for_end
from session import Failure, wait_for

MAY_HAVE_BEEN_CHARGED = "may have been charged"


def is_alert(session, window):
    """Whether a window of the alerts' name is an alert, not the progress
    panel (a bar under a line of text) that bears the same name."""
    return session.geometry(window).get("HEIGHT", 0) > 100


def case_notes_purchase_charged_while_quitting_told_at_next_start(session):
    """Buy Postage while the vendor charges the purchase, loses its reply
    and holds it; Ctrl+Q while the program waits; the reply released, the
    program ends with status 0 and the purchase is not settled then (no
    alert can show while it ends): its record stays. The next start tells
    it, in an alert, as a purchase that may have been charged; the start
    after tells nothing of it. It is never logged as this computer's."""
    statuses = keep_exit_statuses(session, runs=3)
    main = session.sign_in()
    balance = session.account()["balanceMils"]
    session.control("/standins/control/fault?service=postage&fault=lost-drop&request=purchase", "POST")
    hold(session, "purchase")
    buy_postage(session, main)
    wait_for("the vendor to charge the purchase and hold its reply",
             lambda: held(session) == 1 and session.account()["balanceMils"] > balance, 60, 0.1)
    sheet = session.wait_window("^Buy Postage")
    endings = console(session).count(ENDING)
    session.keys(sheet, "ctrl+q")
    wait_for("the program to say it ends after the wait", lambda: console(session).count(ENDING) > endings, 30, 0.1)
    release(session)
    check_ended_well(wait_for_end(statuses, REQUEST_TIMEOUT + 15), "Ctrl+Q during the purchase")
    if journal_records(session) != [("purchase", False)]:
        raise Failure("the purchase's record did not stay for the next start: %r" % journal_records(session))

    if [n for n in settled_notes(session, "Purchase") if MAY_HAVE_BEEN_CHARGED in n]:
        raise Failure("the purchase was settled while no alert could show it")

    # The next start tells it, in an alert.
    pictures = []

    def look_and_answer(alert):
        if is_alert(session, alert):
            pictures.append(shown_picture(session, alert, "purchase-told-at-next-start-%d" % len(pictures)))
            session.keys(alert, "Return")

    main, _ = sign_in_settling(session, look_and_answer)
    told = [n for n in settled_notes(session, "Purchase") if MAY_HAVE_BEEN_CHARGED in n]
    if not pictures or len(told) != 1:
        raise Failure("the next start showed %d alerts and told %r" % (len(pictures), settled_notes(session)))
    if journal_records(session):
        raise Failure("the journal still holds %r" % journal_records(session))
    session.keys(main, "ctrl+q")
    wait_for("the second run to end", lambda: len(statuses()) >= 2, 60, 0.1)

    # The start after tells nothing more.
    sign_in_settling(session)
    told = [n for n in settled_notes(session, "Purchase") if MAY_HAVE_BEEN_CHARGED in n]
    if len(told) != 1:
        raise Failure("the start after told %r" % told)
    if purchases(session):
        raise Failure("the purchase was logged as this computer's: %r" % purchases(session))


def case_notes_kept_record_ended_by_the_user(session):
    """A letter charged while the vendor holds its reply, the program
    killed; another client refunds the piece, so the vendor never sends it
    again. The next sign-in tells the letter as not settled yet; its alert's
    "Stop Asking…" asks for a confirmation that says what ending means, and
    "Stop Asking" there ends the record: the console says so, the journal is
    empty, and the start after tells nothing; the letter is never logged."""
    statuses = keep_exit_statuses(session, runs=3)
    main = session.sign_in()
    letter = killed_while_held(session, "indicium", lambda: print_a_letter(session, main))
    refund_by_label_server(session, letter["number"])

    pictures = []

    def stop_asking(alert):
        # The note, then its confirmation: each ended with its second button
        # (the progress panel of the sign-in, of the same name, is left be).
        if not is_alert(session, alert):
            return
        pictures.append(shown_picture(session, alert, "stop-asking-%d" % len(pictures)))
        session.keys(alert, "Tab", "space")
        wait_gone(session, alert, "the alert to close")

    main, _ = sign_in_settling(session, stop_asking)
    if len(pictures) != 2:
        raise Failure("%d alerts came at the sign-in, not the note and its confirmation" % len(pictures))
    if len(left_notes(session, "Piece")) != 1:
        raise Failure("the letter was not told once as not settled yet: %r" % left_notes(session, "Piece"))
    if "Not settled, ended by the user: the piece of $" not in console(session):
        raise Failure("the console does not say that the record was ended")
    if journal_records(session):
        raise Failure("the record was not ended: %r" % journal_records(session))
    session.keys(main, "ctrl+q")
    wait_for("the run to end", lambda: len(statuses()) >= 2, 60, 0.1)

    sign_in_settling(session)
    if len(left_notes(session, "Piece")) != 1:
        raise Failure("the ended record was told again: %r" % left_notes(session, "Piece"))
    if [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOPieceCountKey") == letter["number"]]:
        raise Failure("the ended letter was logged")
