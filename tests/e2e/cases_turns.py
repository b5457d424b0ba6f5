"""Writers of the mailing log take turns: each write holds the lock beside
the log ("mailinglog.plist.lock") from its reading to its rename, so that a
writer that holds its turn is never written over."""
import fcntl
import os

from cases_automation import console
from cases_journal import answer_alerts
from cases_letters import print_a_letter
from cases_samedata import add_entry_as_another_writer, check_second_letter_beside_the_other_writers_entry
from session import Failure, wait_for


WAITS = "Another program is writing the mailing log"


def waits_for_turn(session, before):
    """Whether the program said that it waits for another writer's turn at
    the mailing log (more often than `before` times)."""
    return console(session).count(WAITS) > before


def case_log_writers_take_turns(session):
    """Sign in and print a letter. Another writer then takes its turn at
    the mailing log and the program prints a second letter: its log write
    waits for that turn (the log keeps one entry meanwhile), while the other
    writer adds an entry to the log's file. Once the turn ends the program
    writes: the log holds the first letter, the other writer's entry and
    the second letter, each once, and agrees with the vendor."""
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("the first letter's log entry", lambda: len(session.mailing_log()) == 1, 60)
    session.first_pdf("the first letter's PDF")
    answer_alerts(session)
    waits = console(session).count(WAITS)
    log_path = os.path.join(session.run_dir, "support", "mailinglog.plist")
    lock = os.open(log_path + ".lock", os.O_RDONLY | os.O_CREAT, 0o644)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        session.keys(main, "ctrl+p")
        wait_for("the program waiting for its turn at the log, or the log written",
                 lambda: waits_for_turn(session, waits) or len(session.mailing_log()) != 1, 60)
        if len(session.mailing_log()) != 1:
            raise Failure("the log was written while another writer held its turn: %r" % session.mailing_log())
        entries = add_entry_as_another_writer(session)
    finally:
        os.close(lock)
    check_second_letter_beside_the_other_writers_entry(session, entries, (main, "turns-after-second-letter"))
