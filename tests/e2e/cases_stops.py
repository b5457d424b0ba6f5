"""Stopping the program while it waits, as a user and the desktop around the
user stop it: a signal or Ctrl+Q while the vendor holds the sign-in's reply
ends the program once the reply is in, accepted or refused, with status 0;
Ctrl+Q while the vendor holds a letter's indicium ends the program after the
reply, the piece logged once as the vendor charged it; and a start whose
sign-in panel has the server and account filled in takes the pass phrase
typed at once."""
import os
import signal

from cases_letters import print_a_letter
from cases_waits import check_ended_well, console, keep_exit_statuses, logged_once, the_program, wait_for_end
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
