"""The partner label service's postage purchase killed while its reply is
held: Buy Postage with its partner box ticked, the partner charges the
purchase and holds its reply, and the program is killed (kill -9) while it
waits. Started again and signed in, the program tells the purchase in a
settlement note (the Postwell server cannot say whether the partner charged
it); the partner's account was charged once for that amount, the demo's
own account did not move, the mailing log holds nothing of it and no
purchase record is left. A purchase whose reply is lost closes the panel
once its alert is answered, so that Return buys nothing more; and Ctrl+Q
while the partner holds the reply (the progress panel showing the wait),
while it holds its balance asked again after a purchase, or in the idle
panel ends the program after the wait with status 0, asking nothing more,
the lost reply told at the next start."""
import json
import os
import re
import subprocess

from cases_held import hold, release, wait_held
from cases_journal import ALERT, answer_alerts, journal_path, kill_program, restart, settled_notes
from cases_log import mils_of, open_buy_postage, wait_gone
from cases_spinner import progress_panel
from cases_waits import check_ended_well, console, keep_exit_statuses, wait_for_end
from session import PASS_PHRASE, Failure, wait_for

# The demo's account at the partner label service (the stand-ins' own).
PARTNER_ACCOUNT = "B7000001"


def partner_account(session):
    """The partner account as the stand-ins keep it in their run folder
    (written after every request that changed it, before the reply
    leaves)."""
    path = os.path.join(session.run_dir, "vendor-accounts.json")
    with open(path) as f:
        state = json.load(f)
    for account in state.get("partnerAccounts", []):
        if account.get("id") == PARTNER_ACCOUNT:
            return account
    raise Failure("the stand-ins keep no partner account %s: %r" % (PARTNER_ACCOUNT, state.get("partnerAccounts")))


def the_alert(session):
    """The program's alert (not the sign-in's progress panel of the same
    name, which a loaded machine can find first)."""
    window = session.window(ALERT)
    return window if window and session.geometry(window).get("HEIGHT", 0) > 120 else None


def sign_in_answering_the_settlement(session, picture_name):
    """Signs the started program in and answers the settlement's alert
    (pictured, with a PNG beside it to look at) and any after it; answers
    the main window."""
    panel = session.wait_window("Postage Account", 60)
    session.type(panel, PASS_PHRASE)
    session.keys(panel, "Return")
    alert = wait_for("the settlement's alert", lambda: the_alert(session), 60)
    picture = session.screenshot_window(alert, picture_name)
    subprocess.run(["convert", picture, os.path.splitext(picture)[0] + ".png"], check=False)
    session.keys(alert, "Return")
    answer_alerts(session)

    def main_window():
        window = session.window("TEST SERVER")
        return window if window and session.geometry(window).get("WIDTH", 0) > 800 else None

    return wait_for("the main window", main_window, 60)


def open_partner_buy_postage(session, main, again=False):
    """Buy Postage with its partner box ticked, the partner's balance shown
    in it: the panel. Opened `again`, the panel keeps the focus where it
    was when it closed: on the partner box."""
    panel = open_buy_postage(session, main)
    # The partner box is after the amount pop-up and Buy. Ticking it asks
    # the partner for its balance: that reply is held until the walk has
    # seen the request, so that a hold armed after it catches the purchase.
    hold(session, "partner")
    session.keys(panel, *(["space"] if again else ["Tab", "Tab", "space"]))
    wait_held(session, "the partner's balance after the partner box was ticked")
    release(session, "partner")
    wait_for("the partner's balance reply to go", lambda: session.control("/standins/control/held")["held"] == 0,
             30, 0.1)
    return panel


def lose_the_partners_next_reply(session):
    """The partner charges its next purchase and the reply is lost (the
    connection closed without a byte)."""
    session.control("/standins/control/fault?service=partner&fault=lost-drop", "POST")


def partner_charged_once(session, before, what):
    """The partner's balance rose once, by one amount of the panel's (the
    least is $10.00); answers the amount in mils."""
    bought = partner_account(session)["balanceMils"] - before["balanceMils"]
    if bought not in AMOUNTS_MILS:
        raise Failure("%s: the partner's balance moved by %d mils, not by one purchase" % (what, bought))
    return bought


# The amounts the Buy Postage panel offers, in mils.
AMOUNTS_MILS = [10000, 25000, 50000, 75000, 100000, 200000, 300000, 400000, 500000, 1000000, 2500000, 5000000]
# What the program says when a stop must wait for the end of a wait.
ENDING = "Tolvane was asked to stop; it ends once the current wait is over."


def case_partner_purchase_not_confirmed_buys_nothing_more(session):
    """Buy Postage for the partner, whose reply is lost after it charged:
    the "Postage Purchase Not Confirmed" alert (pictured) answered with
    Return, the panel closes, so that no further Return can buy it again:
    the partner's account was charged once. Buy Postage opened again shows
    the partner's balance with that purchase in it (pictured)."""
    main = session.sign_in()
    before = partner_account(session)
    panel = open_partner_buy_postage(session, main)
    lose_the_partners_next_reply(session)
    session.keys(panel, "Return")
    alert = wait_for("the purchase's alert", lambda: the_alert(session), 90)
    picture = session.screenshot_window(alert, "partner-purchase-not-confirmed")
    subprocess.run(["convert", picture, os.path.splitext(picture)[0] + ".png"], check=False)
    session.keys(alert, "Return")
    # The panel, whose default button is Buy, is not left for the next
    # Return.
    wait_gone(session, panel, "the Buy Postage panel to close after the purchase of unknown outcome")
    panel = open_partner_buy_postage(session, main, again=True)
    charged = partner_charged_once(session, before, "a Return after \"Not Confirmed\"")
    picture = session.screenshot_window(panel, "partner-buy-postage-after-not-confirmed")
    subprocess.run(["convert", picture, os.path.splitext(picture)[0] + ".png"], check=False)
    session.keys(panel, "Escape")
    wait_gone(session, panel, "the Buy Postage panel to close")
    if partner_account(session)["balanceMils"] != before["balanceMils"] + charged:
        raise Failure("the partner's balance moved again after the purchase of unknown outcome")
    print("the partner charged %d mils once" % charged, flush=True)


case_partner_purchase_not_confirmed_buys_nothing_more.standins_options = ["--partner"]


# How the partner's held reply ends once let go: sent (the purchase is
# charged and confirmed, nothing is left to tell), or lost after the charge.
QUIT_WHILE_HELD = [("its reply sent", False), ("its reply lost", True)]


def case_partner_purchase_quit_while_held(session):
    """Buy Postage for the partner; the partner charges it and holds its
    reply, which it then sends, or loses (a start each). Ctrl+Q while the
    program waits: it says it ends after the wait, and the progress panel
    shows the wait (pictured), as it does for a purchase of the postage
    account; it has not ended before the
    reply is let go, then ends with status 0, the panel not left open and
    nothing more asked of the partner; the partner's account was charged
    once; the record of the purchase whose reply was lost is left, and the
    next sign-in after the confirmed one tells nothing. At the start after
    the lost one the settlement tells it once (pictured), the partner's
    account charged once and no record left; then Ctrl+Q in the idle Buy
    Postage panel ends the program with status 0."""
    statuses = keep_exit_statuses(session, runs=len(QUIT_WHILE_HELD) + 1)
    for run, (name, lose) in enumerate(QUIT_WHILE_HELD):
        # The start after a confirmed purchase has nothing to tell.
        told_before = len(settled_notes(session))
        main = session.sign_in()
        if settled_notes(session)[told_before:]:
            raise Failure("%s: the sign-in told %r" % (name, settled_notes(session)[told_before:]))
        before = partner_account(session)
        panel = open_partner_buy_postage(session, main)
        if lose:
            lose_the_partners_next_reply(session)
        hold(session, "partner")
        session.keys(panel, "Return")
        wait_held(session, "the partner's purchase reply")
        endings = console(session).count(ENDING)
        session.keys(panel, "ctrl+q")
        wait_for("%s: the program to say it ends after the wait" % name,
                 lambda: console(session).count(ENDING) > endings, 30, 0.1)
        shown = wait_for("%s: the progress panel to show the wait" % name,
                         lambda: progress_panel(session, main), 30, 0.1)
        picture = session.screenshot_window(shown, "partner-purchase-quit-wait-%d" % run)
        subprocess.run(["convert", picture, os.path.splitext(picture)[0] + ".png"], check=False)
        if statuses()[run:]:
            raise Failure("%s: the program ended before the partner's held reply was let go" % name)
        if not release(session, "partner"):
            raise Failure("%s: the stand-ins released no held reply of the partner" % name)
        status = wait_for_end(lambda: statuses()[run:], 60)
        print("Ctrl+Q during the partner's purchase, %s: ended with %d" % (name, status), flush=True)
        check_ended_well(status, "Ctrl+Q during the partner's purchase, " + name)
        charged = partner_charged_once(session, before, "Ctrl+Q during the partner's purchase, " + name)
        if os.path.exists(journal_path(session)) != lose:
            raise Failure("%s: a purchase record is %s" % (name, "not left" if lose else "left"))

    # The next start tells it.
    settled_before = len(settled_notes(session))
    main = sign_in_answering_the_settlement(session, "partner-purchase-told-after-quit")
    notes = [n for n in settled_notes(session)[settled_before:] if "partner label service" in n]
    if len(notes) != 1 or "$%d.%02d" % (charged // 1000, (charged % 1000) // 10) not in notes[0]:
        raise Failure("the next start told the partner's purchase of %d mils in the notes %r" % (charged, notes))
    if os.path.exists(journal_path(session)):
        raise Failure("a purchase record is left after the next start told it")
    if partner_account(session)["balanceMils"] != before["balanceMils"] + charged:
        raise Failure("the partner's balance moved again after the quit")

    # Ctrl+Q in the idle Buy Postage panel.
    panel = open_buy_postage(session, main)
    session.keys(panel, "ctrl+q")
    status = wait_for_end(lambda: statuses()[len(QUIT_WHILE_HELD):], 30)
    print("Ctrl+Q in the idle Buy Postage panel: ended with %d" % status, flush=True)
    check_ended_well(status, "Ctrl+Q in the idle Buy Postage panel")


case_partner_purchase_quit_while_held.standins_options = ["--partner"]


def case_partner_balance_quit_while_held(session):
    """Buy Postage for the partner, which charges it and answers; the
    partner's balance, asked again after the purchase, is held, the progress
    panel showing the wait (pictured). Ctrl+Q while
    the program waits for it: the program says it ends after the wait, has
    not ended before the balance is let go, then ends with status 0, the
    partner's account charged once and no purchase record left."""
    statuses = keep_exit_statuses(session, runs=1)
    main = session.sign_in()
    before = partner_account(session)
    panel = open_partner_buy_postage(session, main)
    # The purchase's reply, then the balance asked after it.
    hold(session, "partner", count=2)
    session.keys(panel, "Return")
    wait_held(session, "the partner's purchase reply")
    if not release(session, "partner"):
        raise Failure("the stand-ins released no held purchase reply of the partner")
    wait_held(session, "the partner's balance asked again after the purchase")
    # The wait for the balance shows, as the purchase's does.
    shown = wait_for("the progress panel to show the wait for the partner's balance",
                     lambda: progress_panel(session, main), 30, 0.1)
    picture = session.screenshot_window(shown, "partner-balance-wait")
    subprocess.run(["convert", picture, os.path.splitext(picture)[0] + ".png"], check=False)
    endings = console(session).count(ENDING)
    session.keys(panel, "ctrl+q")
    wait_for("the program to say it ends after the wait",
             lambda: console(session).count(ENDING) > endings, 30, 0.1)
    session.screenshot("partner-balance-quit-wait")
    if statuses():
        raise Failure("the program ended before the partner's held balance was let go")
    if not release(session, "partner"):
        raise Failure("the stand-ins released no held balance reply of the partner")
    status = wait_for_end(statuses, 60)
    print("Ctrl+Q while the partner's balance is asked after a purchase: ended with %d" % status, flush=True)
    check_ended_well(status, "Ctrl+Q while the partner's balance is asked after a purchase")
    partner_charged_once(session, before, "Ctrl+Q while the partner's balance is asked after a purchase")
    if os.path.exists(journal_path(session)):
        raise Failure("a purchase record is left after a confirmed purchase")


case_partner_balance_quit_while_held.standins_options = ["--partner"]


def case_partner_purchase_killed_while_held(session):
    """Buy Postage for the partner label service, its reply held and the
    program killed: at the next sign-in a settlement note tells the partner
    purchase and its amount (its alert is pictured); the partner's account
    was charged exactly once for that amount, the demo account's balance is
    as it was, the mailing log holds no entry for it and no purchase record
    is left beside the log."""
    # The program runs again under the same stand-ins once it is killed.
    restart(session, runs=2)
    main = session.sign_in()
    demo_before = session.account()["balanceMils"]
    log_before = session.mailing_log()
    partner_before = partner_account(session)

    panel = open_partner_buy_postage(session, main)

    hold(session, "partner")
    # Buy is the panel's default button.
    session.keys(panel, "Return")
    wait_held(session, "the partner's purchase reply")
    def partner_charged():
        account = partner_account(session)
        return account if account["balanceMils"] != partner_before["balanceMils"] else None

    charged = wait_for("the partner to charge the purchase", partner_charged, 30)
    if not os.path.exists(journal_path(session)):
        raise Failure("no purchase record was written before the partner's purchase was sent")
    kill_program(session)
    if not release(session, "partner"):
        raise Failure("the stand-ins released no held reply of the partner")

    # Started again: signed in, the settlement's alert answered.
    settled_before = len(settled_notes(session))
    sign_in_answering_the_settlement(session, "partner-purchase-settled")

    notes = [n for n in settled_notes(session)[settled_before:] if "partner label service" in n]
    if len(notes) != 1:
        raise Failure("the program said %d settlement notes of the partner purchase: %r" %
                      (len(notes), settled_notes(session)))
    amount = re.search(r"partner label service's postage purchase of (\$[\d,]+\.\d\d)", notes[0])
    if not amount:
        raise Failure("the settlement note names no amount: %r" % notes[0])
    mils = mils_of(amount.group(1))
    partner_after = partner_account(session)
    if mils <= 0 or partner_after["balanceMils"] - partner_before["balanceMils"] != mils:
        raise Failure("the partner's balance moved from %d to %d mils, the purchase was of %d mils" %
                      (partner_before["balanceMils"], partner_after["balanceMils"], mils))
    if charged["balanceMils"] != partner_after["balanceMils"]:
        raise Failure("the partner's balance moved again after the killed purchase: %d, then %d mils" %
                      (charged["balanceMils"], partner_after["balanceMils"]))
    if partner_after.get("pieces") != partner_before.get("pieces"):
        raise Failure("the partner's pieces changed with a postage purchase")
    if session.account()["balanceMils"] != demo_before:
        raise Failure("the demo account's balance moved from %d to %d mils" %
                      (demo_before, session.account()["balanceMils"]))
    if session.mailing_log() != log_before:
        raise Failure("the mailing log changed with the partner purchase: %d entries before, %d after" %
                      (len(log_before), len(session.mailing_log())))
    if os.path.exists(journal_path(session)):
        raise Failure("a purchase record is left beside the mailing log")
    print("settled: %s" % notes[0], flush=True)


case_partner_purchase_killed_while_held.standins_options = ["--partner"]
