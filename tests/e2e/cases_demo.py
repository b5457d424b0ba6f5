"""Walks of the demo as `make run` gives it: the stand-in vendor keeps its
account in the run folder from run to run, so that what the banner's fault
command made it lose is settled right at the next start."""
import subprocess

from cases_journal import charged_while_answering, check_log_agrees, restart, sign_in_settling
from cases_letters import print_a_letter
from cases_lowbalance import settlements_told
from cases_waits import console
from session import Failure, wait_for


def banner_fault_command(session):
    """The command the stand-ins' banner prints to lose the next charged
    reply, ready to paste."""
    line = wait_for("the banner's fault command", lambda: next(
        (l.strip() for l in console(session).splitlines() if l.strip().startswith("curl ")), None), 10)
    if "/standins/control/fault?" not in line:
        raise Failure("the banner's command does not use the fault road: %r" % line)
    return line


def case_demo_lost_reply_settled_at_next_start(session):
    """A demo user pastes the banner's command that loses the next charged
    reply, prints a letter (the vendor charges it and the reply is lost) and
    quits before anything asks the vendor again. make run started again on
    the same run folder: the program settles the letter at sign-in and says
    it was charged (never "not charged"), and the piece is in the mailing log
    once, with the amount the vendor, which kept its account, charged."""
    command = banner_fault_command(session)
    main = session.sign_in()
    pasted = subprocess.run(command + " -s -f", shell=True, capture_output=True, text=True, timeout=30)
    if pasted.returncode != 0:
        raise Failure("the banner's command failed (%d): %r" % (pasted.returncode, pasted.stderr))
    print_a_letter(session, main)
    charged_while_answering(session, 1)
    charged = [(p["number"], p["amountMils"]) for p in session.account()["pieces"]]
    session.keys(main, "ctrl+q")
    wait_for("make run to end with the program", lambda: session.standins.poll() is not None, 60)
    if settlements_told(session):
        raise Failure("the letter was settled before the program quit: %r" % settlements_told(session))

    restart(session)
    sign_in_settling(session)
    told = wait_for("the settlement at sign-in", lambda: settlements_told(session), 30)
    session.screenshot("demo-settled-at-next-start")
    if len(told) != 1 or "was charged" not in told[0] or "not charged" in told[0]:
        raise Failure("the settlement at the next start told %r" % told)
    kept = [(p["number"], p["amountMils"]) for p in session.account()["pieces"]]
    if kept != charged:
        raise Failure("the vendor sold %r before the restart and holds %r after it" % (charged, kept))
    check_log_agrees(session, 1)
