"""Stopping the program while it waits, as a user and the desktop around the
user stop it: a signal or Ctrl+Q while the vendor holds the sign-in's reply
ends the program once the reply is in, accepted or refused, with status 0;
Ctrl+Q while the vendor holds a letter's indicium ends the program after the
reply, the piece logged once as the vendor charged it, whichever window has
the focus; the paid piece prints, or the next start says that it did not;
and a start whose sign-in panel has the server and account filled in takes
the pass phrase typed at once."""
import base64
import os
import signal
import struct
import time

from cases_held import release as release_held
from cases_held import wait_held
from cases_journal import buy_postage, restart, stop_standins, use_label_server_for_everything
from cases_letters import print_a_letter
from cases_log import mils_of, refuse_jobs, wait_gone
from cases_roads import shown_picture
from cases_spinner import progress_panel
from cases_waits import (HELD_PRINTS, check_ended_well, console, drawn_in_sight, hold_the_next_charge,
                         keep_exit_statuses, logged_once, the_program, wait_for_end)
from session import PASS_PHRASE, Failure, wait_for

# The program's time-out of a server request, in seconds.
REQUEST_TIMEOUT = 60
# What the program says when a stop must wait for the end of a wait.
ENDING = "Tolvane was asked to stop; it ends once the current wait is over."


def hold(session, request):
    """The vendor's postage server holds its reply to the next request of
    that kind (it does its work first) until the walk releases it."""
    session.control("/standins/control/fault?service=postage&fault=hold&request=%s" % request, "POST")


def held(session):
    return session.control("/standins/control/held")["held"]


def release(session):
    session.control("/standins/control/release?service=postage", "POST")


def stop(session, window, how):
    if how == "SIGTERM":
        os.kill(the_program(session), signal.SIGTERM)
    else:
        session.keys(window, how)


# How the sign-in is stopped, and the pass phrase typed (a wrong one is
# refused in the held reply).
SIGN_IN_STOPS = [
    ("SIGTERM", PASS_PHRASE),
    ("SIGTERM", "not the pass phrase"),
    ("ctrl+q", "not the pass phrase"),
]


def case_stop_during_held_signin(session):
    """The vendor holds its reply to the sign-in; a SIGTERM or Ctrl+Q comes
    while the program waits for it, a start each, with the pass phrase or a
    wrong one. The program says it ends after the wait, takes the reply once
    released, accepted or refused, and ends with status 0 (a refused sign-in
    left it waiting in its panel before)."""
    for how, pass_phrase in SIGN_IN_STOPS:
        statuses = keep_exit_statuses(session)
        panel = session.wait_window("Postage Account", 60)
        hold(session, "status")
        session.type(panel, pass_phrase)
        session.keys(panel, "Return")
        wait_for("the vendor to hold the sign-in's reply", lambda: held(session) == 1, 30, 0.1)
        endings = console(session).count(ENDING)
        stop(session, panel, how)
        wait_for("%s: the program to say it ends after the wait" % how,
                 lambda: console(session).count(ENDING) > endings, 30, 0.1)
        if statuses():
            raise Failure("%s: the program ended before the held reply came" % how)
        release(session)
        status = wait_for_end(statuses, REQUEST_TIMEOUT)
        print("%s during the sign-in: ended with %d" % (how, status), flush=True)
        check_ended_well(status, how)
        if held(session):
            raise Failure("%s: the vendor holds %d replies after the program ended" % (how, held(session)))


def case_stop_ctrl_q_during_held_indicium(session):
    """Sign in and print a letter; the vendor charges its indicium and holds
    the reply; Ctrl+Q on the main window while the program waits for it. The
    key is not lost with the wait's input: the program says it ends after the
    wait, takes the reply once released, logs the piece once at the amount
    the vendor charged, and ends with status 0."""
    statuses = keep_exit_statuses(session)
    main = session.sign_in()
    pieces_before = len(session.account()["pieces"])
    entries_before = len(session.mailing_log())
    hold(session, "indicium")
    print_a_letter(session, main)
    wait_for("the vendor to hold the indicium's reply", lambda: held(session) == 1, 60, 0.1)
    if len(session.account()["pieces"]) != pieces_before + 1:
        raise Failure("the vendor holds the indicium's reply but did not charge the letter")
    endings = console(session).count(ENDING)
    session.keys(main, "ctrl+q")
    wait_for("the program to say it ends after the wait", lambda: console(session).count(ENDING) > endings, 30, 0.1)
    if statuses():
        raise Failure("the program ended before the held reply came")
    release(session)
    status = wait_for_end(statuses, REQUEST_TIMEOUT + 15)
    print("Ctrl+Q during the indicium: ended with %d" % status, flush=True)
    check_ended_well(status, "Ctrl+Q during the indicium")
    logged_once(session, pieces_before, entries_before, "the letter")


def case_stop_second_start_takes_pass_phrase_at_once(session):
    """A start signs in with the pass phrase typed at once into its panel
    (the server and account number are filled in) and is quit with Ctrl+Q;
    the second start's panel takes the pass phrase typed at once too, and
    signs in to the main window."""
    statuses = keep_exit_statuses(session)
    for start in ("first", "second"):
        panel = session.wait_window("Postage Account", 60)
        session.type(panel, PASS_PHRASE)
        session.keys(panel, "Return")

        def main_window():
            window = session.window("TEST SERVER")
            return window if window and session.geometry(window).get("WIDTH", 0) > 800 else None

        main = wait_for("the %s start's main window" % start, main_window, 60)
        if start == "first":
            session.keys(main, "ctrl+q")
            check_ended_well(wait_for_end(statuses, REQUEST_TIMEOUT), "the quit of the first start")


# ---- Ctrl+Q in whichever window has the focus during a server's wait


def letter_held(session, main):
    """Prints a letter whose indicium the vendor charges and holds."""
    hold(session, "indicium")
    print_a_letter(session, main)


def purchase_held(session, main):
    """Buys postage (Postage ▸ Buy Postage…, the second amount) while the
    vendor charges the purchase and holds its reply."""
    hold(session, "purchase")
    buy_postage(session, main)


def the_progress_panel(session, main):
    return wait_for("the progress panel", lambda: progress_panel(session, main), 30)


def the_buy_postage_sheet(session, main):
    return session.wait_window("^Buy Postage")


def the_mailing_log(session, main):
    return session.wait_window("^Mailing Log$")


def open_the_mailing_log(session, main):
    """Opens the mailing log window, then brings the main window back over
    it for the print."""
    session.window_by_keys(main, ["ctrl+l"], "^Mailing Log$")
    session.xdotool("windowraise", main)
    session.xdotool("windowfocus", "--sync", main)


def purchases(session):
    return [entry for entry in session.mailing_log()
            if entry.get("QVUSPSShipmentRHOTransactionTypeKey") == "Purchase"]


# The window that has the focus when Ctrl+Q comes, what is held, how the
# window is found, what is done before the hold, and whether the vendor
# charged a piece (a letter) or a purchase.
CTRL_Q_WINDOWS = [
    ("the progress panel", letter_held, the_progress_panel, None, "piece"),
    ("the Buy Postage sheet", purchase_held, the_buy_postage_sheet, None, "purchase"),
    ("the progress panel over the Buy Postage sheet", purchase_held, the_progress_panel, None, "purchase"),
    ("the mailing log window", letter_held, the_mailing_log, open_the_mailing_log, "piece"),
]


def case_stop_ctrl_q_in_any_window(session):
    """Ctrl+Q while the program waits for a reply the vendor holds (a
    letter's indicium, a purchase of postage), pressed in the progress
    panel (over the Buy Postage sheet too, which holds the input of every
    other window), the Buy Postage sheet or the mailing log window: the key
    is not dropped with the wait's input. The program says it ends after the
    wait, has not ended before the reply is released, then ends with status
    0; the letter or the purchase is logged once, as the vendor charged it,
    and the paid letter is printed. Last, with nothing waiting, Ctrl+Q in
    the mailing log window (the menu bar lies on the main window alone) ends
    the program with status 0."""
    for name, start_held, the_window, before, charged in CTRL_Q_WINDOWS:
        statuses = keep_exit_statuses(session)
        main = session.sign_in()
        if before:
            before(session, main)
        pieces_before = len(session.account()["pieces"])
        entries_before = len(session.mailing_log())
        balance_before = session.account()["balanceMils"]
        pdfs_before = len(session.pdfs())
        purchases_before = len(purchases(session))
        start_held(session, main)
        wait_for("%s: the vendor to hold the reply" % name, lambda: held(session) == 1, 60, 0.1)
        window = the_window(session, main)
        endings = console(session).count(ENDING)
        session.keys(window, "ctrl+q")
        wait_for("%s: the program to say it ends after the wait" % name,
                 lambda: console(session).count(ENDING) > endings, 30, 0.1)
        if statuses():
            raise Failure("%s: the program ended before the held reply came" % name)
        release(session)
        status = wait_for_end(statuses, REQUEST_TIMEOUT + 15)
        print("Ctrl+Q in %s: ended with %d" % (name, status), flush=True)
        check_ended_well(status, "Ctrl+Q in " + name)
        if charged == "piece":
            logged_once(session, pieces_before, entries_before, name)
            wait_for("%s: the paid letter's page" % name, lambda: len(session.pdfs()) > pdfs_before, 60)
        else:
            bought = session.account()["balanceMils"] - balance_before
            logged = purchases(session)[purchases_before:]
            if bought <= 0 or len(logged) != 1 or mils_of(logged[0].get("QVShipmentPriceKey", "0")) != bought:
                raise Failure("%s: the vendor added %d mils, the log holds the purchases %r" % (name, bought, logged))
    statuses = keep_exit_statuses(session)
    main = session.sign_in()
    log = session.window_by_keys(main, ["ctrl+l"], "^Mailing Log$")
    session.keys(log, "ctrl+q")
    status = wait_for_end(statuses, 30)
    print("Ctrl+Q in the mailing log window, nothing waiting: ended with %d" % status, flush=True)
    check_ended_well(status, "Ctrl+Q in the mailing log window with nothing waiting")


# ---- The paid piece of a stop: printed, or told at the next start


def case_stop_paid_piece_prints_after_the_end(session):
    """For a letter (the postage server's indicium) and a Priority Mail label
    from the label server, each in a run of its own that ends the stand-ins
    with it, as `make run` does: the vendor charges the piece and holds its
    reply; Ctrl+Q; the reply released, the program prints the paid piece,
    logs it and ends with status 0, and the piece's page is in the demo
    queue's folder once the stand-ins have stopped (the demo's printer
    prints a job handed over just before the program ended)."""
    for road, service, print_piece in HELD_PRINTS:
        if service == "labelserver":
            use_label_server_for_everything(session)
        statuses = keep_exit_statuses(session, runs=1)
        main = session.sign_in()
        pdfs_before = len(session.pdfs())
        entries_before = len(session.mailing_log())
        hold_the_next_charge(session, service)
        print_piece(session, main)
        wait_held(session, "the reply of the " + road)
        endings = console(session).count(ENDING)
        session.keys(main, "ctrl+q")
        wait_for("%s: the program to say it ends after the wait" % road,
                 lambda: console(session).count(ENDING) > endings, 30, 0.1)
        release_held(session, service)
        check_ended_well(wait_for_end(statuses, REQUEST_TIMEOUT + 15), road)
        session.standins.wait(60)
        if len(session.mailing_log()) != entries_before + 1:
            raise Failure("%s: the log holds %d entries, not %d" % (road, len(session.mailing_log()),
                                                                     entries_before + 1))
        if len(session.pdfs()) != pdfs_before + 1:
            raise Failure("%s: the paid piece's page was not printed: %r" % (road, session.pdfs()))


# The user default that keeps, for the next start, the paid pieces that did
# not print while the program was stopping.
UNPRINTED = "unprintedPaidPieces"


def settings_text(session):
    with open(os.path.join(session.run_dir, "config", "Tolvane", "Tolvane.ini")) as f:
        return f.read()


def kept_for_next_start(session):
    """The texts of the pieces kept for the next start, as the settings
    hold the list (a "variant:" of Qt's data stream, in base 64, whose texts
    are UTF-16 after a header of an odd length), or None without the
    setting."""
    for line in settings_text(session).splitlines():
        if line.startswith(UNPRINTED + "="):
            data = base64.b64decode(line.split("=", 1)[1].strip('"').split(":", 1)[1])
            return data.decode("utf-16-be", errors="replace") + data[1:].decode("utf-16-be", errors="replace")
    return None


def case_stop_unprinted_piece_told_at_next_start(session):
    """The vendor charges a letter and holds its reply; the demo's queue
    refuses jobs from then on (cupsreject); Ctrl+Q. The reply released, the
    program ends with status 0, the letter logged and not printed; no alert
    can show while it ends, so it says on the console that the paid piece
    was not printed and is in the mailing log, and keeps that for the next
    start. The next start, once signed in, tells it in an alert over the
    main window, once: answered, it is forgotten."""
    statuses = keep_exit_statuses(session)
    main = session.sign_in()
    entries_before = len(session.mailing_log())
    letter_held(session, main)
    wait_held(session, "the letter's indicium")
    refuse_jobs(session)
    session.keys(main, "ctrl+q")
    wait_for("the program to say it ends after the wait", lambda: ENDING in console(session), 30, 0.1)
    release(session)
    check_ended_well(wait_for_end(statuses, REQUEST_TIMEOUT + 15), "the stop")
    if len(session.mailing_log()) != entries_before + 1:
        raise Failure("the paid letter was not logged")
    if session.pdfs():
        raise Failure("the refusing queue printed: %r" % session.pdfs())
    if "A paid piece was not printed before Tolvane ended." not in console(session):
        raise Failure("the console does not say that the paid letter was not printed: %r" % console(session)[-1500:])
    kept = kept_for_next_start(session) or ""
    if "to Ada Lovelace: The postage was bought and the piece logged" not in kept:
        raise Failure("the letter is not kept for the next start: %r" % kept)

    # The next start.
    main = session.sign_in()
    alert = wait_for("the alert that the paid letter was not printed", lambda: session.window_over(main), 60)
    shown_picture(session, alert, "unprinted-piece-alert")
    session.keys(alert, "Return")
    wait_gone(session, alert, "the alert to close")
    wait_for("the letter to be forgotten once told", lambda: kept_for_next_start(session) is None, 20)


def string_list_setting(texts):
    """Texts as the settings file holds a list of them: "variant:" and, in
    base 64, Qt's data stream (version 6.0) of the list as a variant (its
    type, 11, a null flag, the count, each text's UTF-16 bytes)."""
    data = struct.pack(">IBI", 11, 0, len(texts))
    for text in texts:
        encoded = text.encode("utf-16-be")
        data += struct.pack(">I", len(encoded)) + encoded
    return '"variant:%s"' % base64.b64encode(data).decode()


def case_stop_many_unprinted_pieces_told_in_an_alert_that_fits(session):
    """Sixty paid pieces kept unprinted over earlier stops are told at the
    next start in one alert whose long text scrolls inside it: the alert
    lies on the screen with its buttons (it was taller than the screen, its
    OK button below the screen's edge) in front of the main window, and
    Return answers it: the pieces are forgotten."""
    pieces = ["Piece 9400111899223197%06d to Ada Lovelace: The postage was bought and the piece logged, but the "
              "queue refused the job." % i for i in range(60)]
    stop_standins(session)
    session.write_settings({UNPRINTED: string_list_setting(pieces)})
    restart(session)
    main = session.sign_in()
    alert = wait_for("the alert that the paid pieces were not printed", lambda: session.window_over(main), 60)
    hidden = drawn_in_sight(session, alert, main, "unprinted-pieces-alert")
    shape = session.geometry(alert)
    width, height = map(int, session.xdotool("getdisplaygeometry").split())
    if shape["Y"] < 0 or shape["Y"] + shape["HEIGHT"] > height or shape["X"] < 0 or shape["X"] + shape["WIDTH"] > width:
        raise Failure("the alert (%dx%d at %d,%d) does not lie on the %dx%d screen" %
                      (shape["WIDTH"], shape["HEIGHT"], shape["X"], shape["Y"], width, height))
    if hidden:
        raise Failure("the alert cannot be read: " + hidden)
    session.keys(alert, "Return")
    wait_gone(session, alert, "the alert to close")
    wait_for("the pieces to be forgotten once told", lambda: kept_for_next_start(session) is None, 20)
