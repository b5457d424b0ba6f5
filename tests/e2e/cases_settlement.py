"""Settling what a lost reply, a full disk or a kill left behind, over the
real program and the stand-in vendor: a purchase charged while the disk is
full (its record never learnt the reply) is told at the next start as one
that may have been charged, never "not charged" nor logged as this
computer's purchase from the registers; a settlement cut short after its
log write is not settled a second time; a piece found by the settlement is
reported to the vendor as an answered piece is. The vendor's record and the
mailing log agree to the mil."""
import datetime
import errno
import os
import plistlib
import shutil
import subprocess
import time

from cases_automation import hand_over
from cases_callbacks import purchase_reply
from cases_journal import (answer_alerts, buy_postage, charged_while_answering, check_log_agrees, journal_path,
                           kill_program, restart, settled_notes, sign_in_settling, stop_standins)
from cases_letters import print_a_letter
from cases_log import mils_of
from cases_waits import console
from session import SKIP, Failure, wait_for

BUY_AGAIN = "buy it again"
PAGE = 4096


def support_folder(session):
    return os.path.join(session.run_dir, "support")


def write_busy_log(path, entries):
    """A mailing log of `entries` plain pieces (no account transaction)."""
    start = datetime.datetime(2026, 1, 5, 9, 0)
    log = []
    for n in range(entries):
        day = start + datetime.timedelta(minutes=17 * n)
        log.append({"QVShipmentShipDateKey": day, "QVShipmentPrintDateKey": day,
                    "QVShipmentPriceKey": "0.78", "QVShipmentInvoiceNumberKey": "INV-%05d" % n,
                    "QVShipmentDescriptionKey": "Order %d, two paperbacks" % n})
    with open(path, "wb") as f:
        plistlib.dump(log, f, fmt=plistlib.FMT_BINARY)


def support_on_small_disk(session, size_kb):
    """Puts the support folder (its files kept) on a filesystem of its own
    of size_kb; False where this machine cannot mount one."""
    folder = support_folder(session)
    kept = folder + ".kept"
    shutil.copytree(folder, kept)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size_kb, "tmpfs", folder],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        print("cannot mount a small filesystem: %s" % mounted.stderr.strip())
        shutil.rmtree(kept)
        return False
    session.cleanups = getattr(session, "cleanups", []) + [lambda: subprocess.run(["umount", "-l", folder])]
    shutil.copytree(kept, folder, dirs_exist_ok=True)
    shutil.rmtree(kept)
    return True


def fill_disk_leaving_one_page(folder):
    """Fills the folder's filesystem, then gives back one page: a small new
    file still fits, nothing larger does. The filler's path."""
    filler = os.path.join(folder, "filler")
    chunk = b"\0" * PAGE
    with open(filler, "wb", buffering=0) as f:
        while True:
            try:
                f.write(chunk)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                break
    size = os.path.getsize(filler) // PAGE * PAGE
    os.truncate(filler, size - PAGE)
    return filler


def purchases_logged(session):
    return [mils_of(e.get("QVShipmentPriceKey", "0")) for e in session.mailing_log()
            if e.get("QVUSPSShipmentRHOTransactionTypeKey") == "Purchase"]


def case_settlement_full_disk_purchase(session):
    """A busy seller's 1,500-entry log on a disk with one page left: an
    automation Purchase of $4.00 is charged, and neither the log, the file
    beside it nor the journal can take it. The reply says it was bought and
    not logged; nothing on the console asks to buy it again. With room made
    and the program started again, its record (which could not learn the
    reply) is told as a purchase that may have been charged, with where to
    look, and is not logged from the registers; the 1,500 entries are all
    there."""
    stop_standins(session)
    log_path = os.path.join(support_folder(session), "mailinglog.plist")
    try:
        if not support_on_small_disk(session, 1024):
            return SKIP
        write_busy_log(log_path, 1500)
        restart(session, runs=2)
        session.sign_in()
        before = session.account()["balanceMils"]
        filler = fill_disk_leaving_one_page(support_folder(session))
        status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Purchase><Amount>4.00</Amount>'
                                                   '</Purchase></Glimra>')
        session.screenshot("full-disk-purchase")
        if status != 0:
            raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
        purchase = purchase_reply(reply)
        if purchase.findtext("Status") != "Success" or not purchase.findtext("LogError"):
            raise Failure("the purchase does not say it was bought and not logged: %r" % reply)
        if session.account()["balanceMils"] - before != 4000:
            raise Failure("the vendor's balance moved by %d mils" % (session.account()["balanceMils"] - before))
        answer_alerts(session, 3)
        if BUY_AGAIN in reply or BUY_AGAIN in console(session):
            raise Failure("a purchase the vendor charged is said to be bought again: %r" % console(session)[-1500:])

        # Room again; the next start settles it.
        os.remove(filler)
        kill_program(session)
        sign_in_settling(session)
        wait_for("the purchase to be settled", lambda: not os.path.exists(journal_path(session)), 30)
        told = settled_notes(session, "Purchase")
        if len(told) != 1 or "may have been charged" not in told[0] or "transaction log" not in told[0]:
            raise Failure("the purchase was told as %r" % told)
        check_log_agrees(session, 0, [])
        entries = session.mailing_log()
        if len(entries) != 1500:
            raise Failure("the log holds %d entries, not the 1,500" % len(entries))
        if BUY_AGAIN in console(session):
            raise Failure("a purchase the vendor charged is said to be bought again: %r" % console(session)[-1500:])
    finally:
        for cleanup in getattr(session, "cleanups", []):
            cleanup()
        session.cleanups = []


def case_settlement_cut_short_after_log_write(session):
    """The vendor charges a letter and holds its reply; the program is
    killed. Started again, the letter is settled into the log; the journal
    is then put back as a kill between the settlement's log write and its
    journal write leaves it. At the next start the letter is found in the
    log: it is said to be charged, never "not charged" or to be bought again,
    and the log holds it once, as the vendor does."""
    restart(session, runs=3)
    main = session.sign_in()
    pieces = len(session.account()["pieces"])
    session.control("/standins/control/fault?service=postage&fault=lost-late&ms=200000", "POST")
    print_a_letter(session, main)
    wait_for("the vendor to charge the letter", lambda: len(session.account()["pieces"]) > pieces, 30)
    with open(journal_path(session), "rb") as f:
        left_by_kill = f.read()
    kill_program(session)

    main, told = sign_in_settling(session)
    if not told:
        raise Failure("the letter's settlement at sign-in was not told")
    check_log_agrees(session, 1)
    kill_program(session)
    with open(journal_path(session), "wb") as f:
        f.write(left_by_kill)

    settled_before = len(settled_notes(session))
    main, told = sign_in_settling(session)
    notes = settled_notes(session)[settled_before:]
    if len(notes) != 1:
        raise Failure("the second start told %d settlements: %r" % (len(notes), notes))
    if "not charged" in notes[0] or BUY_AGAIN in notes[0] or "was charged" not in notes[0]:
        raise Failure("the settled letter is told as: %r" % notes[0])
    check_log_agrees(session, 1)


def case_settlement_piece_sends_its_receipt(session):
    """A letter whose reply the vendor loses after charging it, then a letter
    printed plainly: the first is settled by one reprint at the second's
    status and logged; the vendor holds as many receipts of the settled piece
    as of the answered one (at least one), and the log agrees with it."""
    main = session.sign_in()
    session.control("/standins/control/fault?service=postage&fault=lost-drop", "POST")
    print_a_letter(session, main)
    charged_while_answering(session, 1)
    session.keys(main, "ctrl+p")
    charged_while_answering(session, 2)
    answer_alerts(session)
    account = wait_for("the receipts of both letters",
                       lambda: (lambda a: a if all(p["receipts"] for p in a["pieces"]) else None)(session.account()),
                       30)
    check_log_agrees(session, 2)
    lost, answered = account["pieces"]
    if lost["reprints"] != 1:
        raise Failure("the lost letter was fetched again %d times" % lost["reprints"])
    if lost["receipts"] != answered["receipts"]:
        raise Failure("the vendor holds %d receipts of the settled letter and %d of the answered one" %
                      (lost["receipts"], answered["receipts"]))
    time.sleep(2)
    if session.account()["pieces"][0]["receipts"] != lost["receipts"]:
        raise Failure("the settled letter's receipt was sent again")


def case_settlement_demo_user_loses_a_reply(session):
    """A demo user pastes the command the stand-ins' banner prints (the one
    fault road) and buys postage: the vendor charges the purchase and loses
    its reply; the program settles it at once from a status and says that it
    may have been charged (the registers do not tell whose the growth is);
    nothing is logged as this computer's purchase."""
    line = wait_for("the banner's fault command", lambda: next(
        (l.strip() for l in console(session).splitlines() if l.strip().startswith("curl ")), None), 10)
    if "/standins/control/fault?" not in line:
        raise Failure("the banner's command does not use the fault road: %r" % line)
    main = session.sign_in()
    before = session.account()["controlMils"]
    pasted = subprocess.run(line + " -s -f", shell=True, capture_output=True, text=True, timeout=30)
    if pasted.returncode != 0:
        raise Failure("the banner's command failed (%d): %r" % (pasted.returncode, pasted.stderr))
    buy_postage(session, main)
    wait_for("the vendor to charge the purchase", lambda: session.account()["controlMils"] > before, 30)
    bought = session.account()["controlMils"] - before
    if not answer_alerts(session):
        raise Failure("the purchase whose reply was lost was not told")
    if session.window("^Buy Postage"):
        session.keys(session.window("^Buy Postage"), "Escape")
    wait_for("the purchase to be settled", lambda: not os.path.exists(journal_path(session)), 30)
    if bought <= 0 or len(settled_notes(session, "Purchase")) != 1 or \
            "may have been charged" not in settled_notes(session, "Purchase")[0]:
        raise Failure("the lost purchase (%d mils) was told as %r" % (bought, settled_notes(session, "Purchase")))
    check_log_agrees(session, 0, [])
