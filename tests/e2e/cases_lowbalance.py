"""The automatic purchase made when a refresh finds the balance at or below the
user's threshold, over the real program and the stand-in vendor: a plain
purchase is logged once; a purchase whose reply the vendor loses after
charging it (the connection dropped) is settled from the status asked at once
and told; one whose reply is held while the program is killed is settled at
the next start. After the program starts again the vendor and the mailing log
agree to the mil, and nothing was bought twice."""
import os
import time

from cases_journal import (answer_alerts, check_log_agrees, journal_path, kill_program, restart, settled_notes,
                           sign_in_settling, stop_standins)
from cases_log import open_postage_menu
from session import ACCOUNT, Failure, wait_for

ALERT = "^Tolvane for Mac$"

# The user's automatic purchase: below $50.00 buy $40.00. The stand-in's
# demo account starts above the threshold; the walk lowers its balance to
# $20.00, below it, so that one purchase brings it above again.
THRESHOLD = "50.00"
AMOUNT = "40.00"
AMOUNT_MILS = 40000
LOW_BALANCE_MILS = 20000


def set_automatic_purchase(session):
    """The automatic-purchase settings written beside the stand-ins' own
    (typed as the program writes its settings) once the program has ended
    (a running program may write its settings over them); read at the next
    start."""
    stop_standins(session)
    session.write_settings({"autoPurchase": "bool:true", "autoPurchaseThreshold": "string:" + THRESHOLD,
                            "autoPurchaseAmount": "string:" + AMOUNT})


def start_with_automatic_purchase(session, runs):
    """The program started `runs` times in a row with the settings, signed in
    with the balance above the threshold (nothing bought), then the vendor's
    balance lowered below it; the main window and the vendor's control
    register (ascending plus descending) from which purchases are counted."""
    set_automatic_purchase(session)
    restart(session, runs=runs)
    main = session.sign_in()
    answer_alerts(session, 2)
    account = session.account()
    if account["balanceMils"] <= int(float(THRESHOLD) * 1000):
        raise Failure("the demo account starts at or below the threshold: %r" % account)
    if session.mailing_log():
        raise Failure("something was logged before the balance was low: %r" % session.mailing_log())
    session.control("/standins/control/account?number=%s&balance=%d" % (ACCOUNT, LOW_BALANCE_MILS), "POST")
    return main, session.account()["controlMils"]


def refresh_account_status(session, main):
    """Postage ▸ Refresh Account Status: Use Postage, (a separator), Buy
    Postage…, Account Status…, Refresh Account Status."""
    open_postage_menu(session, main)
    session.xdotool("key", "--delay", "100", "Down", "Down", "Down", "Down", "Return")


def alerts_shown(session):
    """The program's alerts on the screen: windows of its name taller than
    its progress panel (which carries the same name)."""
    return [w for w in session.xdotool("search", "--onlyvisible", "--name", ALERT).split()
            if session.geometry(w).get("HEIGHT", 0) > 100]


def answer_alert(session, what, name, seconds=30):
    """Waits for an alert, keeps its picture and presses its default
    button."""
    alert = wait_for(what, lambda: (alerts_shown(session) or [None])[0], seconds)
    time.sleep(0.7)
    session.screenshot_window(alert, name)
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: alert not in alerts_shown(session), 10)


def settlements_told(session):
    """The settlements the program told (each is also written to its
    console, which the stand-ins' log holds), whatever each settled."""
    return settled_notes(session)


def bought_since(session, control):
    return session.account()["controlMils"] - control


def purchases_logged(session):
    return [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOTransactionTypeKey") == "Purchase"]


def check_bought_once(session, control, what):
    bought = bought_since(session, control)
    if bought != AMOUNT_MILS:
        raise Failure("%s: the vendor's account grew by %d mils, not %d (bought once)" % (what, bought, AMOUNT_MILS))
    check_log_agrees(session, 0, [AMOUNT_MILS])
    logged = purchases_logged(session)
    if int(logged[0].get("QVUSPSShipmentRHOAccountKey", 0)) != int(ACCOUNT):
        raise Failure("%s: the purchase is logged for the account %r" % (what, logged[0].get(
            "QVUSPSShipmentRHOAccountKey")))


def case_lowbalance_purchase_logged_once(session):
    """A refresh finds the balance below the threshold: the program buys the
    amount once and logs it once with the vendor's amount; a second refresh
    (the balance above the threshold now) buys and logs nothing, nor does
    the next start."""
    main, control = start_with_automatic_purchase(session, runs=2)
    refresh_account_status(session, main)
    wait_for("the automatic purchase to be logged", lambda: purchases_logged(session), 30)
    time.sleep(2)
    session.screenshot("lowbalance-bought")
    if alerts_shown(session) or settlements_told(session):
        raise Failure("a plain automatic purchase showed an alert or settled something")
    check_bought_once(session, control, "after the purchase")
    refresh_account_status(session, main)
    time.sleep(2)
    if alerts_shown(session):
        raise Failure("the second refresh showed an alert")
    check_bought_once(session, control, "after a second refresh")

    kill_program(session)
    sign_in_settling(session)
    time.sleep(2)
    check_bought_once(session, control, "after the next start")


def check_bought_once_unlogged(session, control, what):
    """The vendor sold the automatic purchase once; the log holds no
    purchase (one whose reply was lost is never logged as this computer's
    from the registers) and no record is left."""
    bought = bought_since(session, control)
    if bought != AMOUNT_MILS:
        raise Failure("%s: the vendor's account grew by %d mils, not %d (bought once)" % (what, bought, AMOUNT_MILS))
    check_log_agrees(session, 0, [])


def case_lowbalance_reply_lost(session):
    """The vendor charges the automatic purchase and drops the connection
    before its reply: the intent was written before the charge, the status
    asked at once settles it (told as a purchase that may have been charged,
    not logged: the registers do not tell whose their growth is) and the
    window tells it. The program started again tells and buys nothing
    more."""
    main, control = start_with_automatic_purchase(session, runs=2)
    session.control("/standins/control/fault?service=postage&fault=lost-drop", "POST")
    refresh_account_status(session, main)
    wait_for("the vendor to charge the purchase", lambda: bought_since(session, control) > 0, 30)
    answer_alert(session, "the settlement's alert", "lowbalance-settled")
    told = settlements_told(session)
    if len(told) != 1 or "$40.00" not in told[0] or "may have been charged" not in told[0]:
        raise Failure("the settlement told %r" % told)
    session.screenshot("lowbalance-reply-lost")
    wait_for("the lost purchase to be settled", lambda: not os.path.exists(journal_path(session)), 30)
    check_bought_once_unlogged(session, control, "after the lost reply")

    kill_program(session)
    sign_in_settling(session)
    time.sleep(2)
    answer_alerts(session, 2)
    check_bought_once_unlogged(session, control, "after the program started again")
    if len(settlements_told(session)) != 1:
        raise Failure("the next start settled something again: %r" % settlements_told(session))


def case_lowbalance_killed_while_held(session):
    """The vendor charges the automatic purchase and holds its reply; the
    program is killed (kill -9) while it waits. The intent is on disk beside
    the log; at the next start the sign-in's status settles it: told as a
    purchase that may have been charged, not logged, and nothing bought
    twice (the balance is above the threshold again)."""
    main, control = start_with_automatic_purchase(session, runs=2)
    session.control("/standins/control/fault?service=postage&fault=lost-late&ms=200000", "POST")
    refresh_account_status(session, main)
    wait_for("the vendor to charge the purchase", lambda: bought_since(session, control) > 0, 30)
    if not os.path.exists(journal_path(session)):
        raise Failure("no intent was written before the charge")
    if purchases_logged(session):
        raise Failure("the purchase was logged before its reply came")

    if settlements_told(session):
        raise Failure("something was settled before the program was killed: %r" % settlements_told(session))
    kill_program(session)

    sign_in_settling(session)
    time.sleep(2)
    answer_alerts(session, 2)
    told = settlements_told(session)
    if len(told) != 1 or "$40.00" not in told[0] or "may have been charged" not in told[0]:
        raise Failure("the settlement at the next start told %r" % told)
    check_bought_once_unlogged(session, control, "after the next start")
