"""A damaged purchase journal is told at the sign-in, kept aside numbered
beside the copies of earlier damages, and a new journal is started: buying
works again."""
import os

from cases_journal import ALERT, answer_alerts, check_log_agrees, journal_path
from cases_letters import print_a_letter
from cases_samedata import console_text
from session import PASS_PHRASE, Failure, wait_for

DAMAGED = b"bplist00 cut short by a full disk"


def case_damaged_journal_told_at_sign_in(session):
    """Before the sign-in the purchase journal is damaged, and the copy of
    an earlier damage is kept beside it. At the sign-in an alert says that
    the journal is damaged, where it is kept ("...damaged.2": the earlier
    copy is not written over), that a payment whose reply was lost may be
    missing from the mailing log, and where the vendor's transaction log
    is. A letter then prints and is logged once, and no purchase record is
    left."""
    journal = journal_path(session)
    earlier = journal + ".damaged"
    with open(earlier, "wb") as f:
        f.write(b"an earlier damage")
    with open(journal, "wb") as f:
        f.write(DAMAGED)

    panel = session.wait_window("Postage Account", 60)
    session.type(panel, PASS_PHRASE)
    session.keys(panel, "Return")
    # The program says it on its console as it shows the alert.
    said = wait_for("the program to tell the damaged journal",
                    lambda: "It is kept as" in console_text(session) and console_text(session), 60)
    # The sign-in's progress panel carries the alert's name too: the alert
    # is the window of that name taller than the panel once it is laid out.
    def the_alert():
        window = session.window(ALERT)
        return window if window and session.geometry(window).get("HEIGHT", 0) > 120 else None

    alert = wait_for("the alert of the damaged journal", the_alert, 30)
    session.screenshot_window(alert, "damaged-journal")
    kept = journal + ".damaged.2"
    for words in ('kept as "%s"' % kept, "may be missing from the mailing log", "transaction log"):
        if words not in said:
            raise Failure("the program did not say %r: %r" % (words, said[-600:]))
    session.keys(alert, "Return")

    def main_window():
        window = session.window("TEST SERVER")
        return window if window and session.geometry(window).get("WIDTH", 0) > 800 else None

    main = wait_for("the main window", main_window, 60)
    with open(kept, "rb") as f:
        if f.read() != DAMAGED:
            raise Failure("the damaged journal is not kept as %s" % kept)
    with open(earlier, "rb") as f:
        if f.read() != b"an earlier damage":
            raise Failure("the copy of the earlier damage was written over")
    if os.path.exists(journal):
        raise Failure("the damaged journal is still in use")

    print_a_letter(session, main)
    session.first_pdf("the letter's PDF")
    wait_for("the letter's log entry", lambda: len(session.mailing_log()) == 1, 60)
    answer_alerts(session, 2)
    check_log_agrees(session, 1)
