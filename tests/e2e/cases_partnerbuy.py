"""The partner label service's postage purchase killed while its reply is
held: Buy Postage with its partner box ticked, the partner charges the
purchase and holds its reply, and the program is killed (kill -9) while it
waits. Started again and signed in, the program tells the purchase in a
settlement note (the Postwell server cannot say whether the partner charged
it); the partner's account was charged once for that amount, the demo's
own account did not move, the mailing log holds nothing of it and no
purchase record is left."""
import json
import os
import re
import subprocess

from cases_held import hold, release, wait_held
from cases_journal import ALERT, answer_alerts, journal_path, kill_program, restart, settled_notes
from cases_log import mils_of, open_buy_postage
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

    panel = open_buy_postage(session, main)
    # The partner box is after the amount pop-up and Buy. Ticking it asks
    # the partner for its balance: that reply is held until the walk has
    # seen the request, so the purchase's hold below catches the purchase.
    hold(session, "partner")
    session.keys(panel, "Tab", "Tab", "space")
    wait_held(session, "the partner's balance after the partner box was ticked")
    release(session, "partner")
    wait_for("the partner's balance reply to go", lambda: session.control("/standins/control/held")["held"] == 0,
             30, 0.1)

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
    panel = session.wait_window("Postage Account", 60)
    session.type(panel, PASS_PHRASE)
    session.keys(panel, "Return")
    alert = session.wait_window(ALERT, 60)
    picture = session.screenshot_window(alert, "partner-purchase-settled")
    # A PNG beside it, to look at.
    subprocess.run(["convert", picture, os.path.splitext(picture)[0] + ".png"], check=False)
    session.keys(alert, "Return")
    answer_alerts(session)

    def main_window():
        window = session.window("TEST SERVER")
        return window if window and session.geometry(window).get("WIDTH", 0) > 800 else None

    wait_for("the main window", main_window, 60)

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
