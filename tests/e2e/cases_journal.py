"""No paid postage is lost: the stand-in vendor charges and then loses its
reply (the connection dropped, an empty, short or failed reply, a reply
held while the program is killed), and the program settles each charge from
the account's status; nothing is bought twice and the mailing log and the
vendor agree to the mil. A print whose barcode library is missing buys
nothing."""
import datetime
import glob
import os
import plistlib
import re
import signal
import subprocess
import time

from cases_labels import choose_mailpiece, type_address
from cases_letters import print_a_letter
from cases_log import dollars, mils_of, open_buy_postage, visible_windows, wait_new_window
from session import SKIP, Failure, wait_for

ALERT = "^Tolvane for Mac$"


def stop_standins(session):
    """The stand-ins and the program under them ended (nothing when they
    have ended already)."""
    if session.standins.poll() is None:
        try:
            os.killpg(session.standins.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    session.standins.wait(20)


def restart(session, runs=1, environment=""):
    """The stand-ins started again with the program run `runs` times in a row
    under them (a program killed is started again under the same vendor),
    each time with the shell assignments of `environment` before it."""
    standins, tolvane = session.standins.args[0], session.standins.args[-1]
    stop_standins(session)
    program = 'i=0; while [ $i -lt %d ]; do %s "$0"; i=$((i+1)); done' % (runs, environment)
    session.banner.close()
    session.banner = open(session.banner_path, "w")
    session.standins = subprocess.Popen(
        [standins, "--run-dir", session.run_dir, "--control", *session.standins_options, "sh", "-c", program, tolvane],
        stdout=session.banner, stderr=subprocess.STDOUT, env=session.env, start_new_session=True)
    session.front = wait_for("the stand-ins' banner", session._front_url, 60)
    session.ca_file = wait_for("the stand-ins' CA", session._ca_file, 10)


def program_pids(session):
    """The tolvane processes under the stand-ins (children and
    grandchildren)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parents[int(entry)] = int(fields[1])
        except (OSError, IndexError):
            pass
    found = []
    for pid in parents:
        ancestor, hops = parents.get(pid), 0
        while ancestor and ancestor != session.standins.pid and hops < 4:
            ancestor, hops = parents.get(ancestor), hops + 1
        if ancestor != session.standins.pid:
            continue
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % pid)) == "tolvane":
                found.append(pid)
        except OSError:
            pass
    return found


def kill_program(session):
    pids = wait_for("the program's process", lambda: program_pids(session), 10)
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    wait_for("the program to end", lambda: not set(pids) & set(program_pids(session)), 10)


def answer_alerts(session, seconds=4, answer=None, picture="alert"):
    """Answers every alert that comes (its default button, or as
    `answer(alert)` does) until none came for a while, each pictured first
    (PICTURE-N); the texts are not read here (the log and the vendor say
    what happened)."""
    answered = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        alert = session.window(ALERT)
        if alert:
            session.screenshot_window(alert, "%s-%d" % (picture, answered))
            if answer:
                answer(alert)
            else:
                session.keys(alert, "Return")
            answered += 1
            time.sleep(0.7)
            deadline = time.monotonic() + seconds
        else:
            time.sleep(0.3)
    return answered


def charged_while_answering(session, pieces, seconds=60):
    """Answers the alerts that come until the vendor has sold that many
    pieces and no alert came for a while; how many were answered."""
    answered = 0
    deadline = time.monotonic() + seconds
    while len(session.account()["pieces"]) < pieces:
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for the vendor to sell %d pieces" % pieces)
        answered += answer_alerts(session, 1)
    return answered + answer_alerts(session)


def sign_in_settling(session, answer=None):
    """Signs in as session.sign_in() does, answering the alerts that come
    meanwhile (the settlement of the sign-in's status is told then), as
    answer_alerts() does; the main window and how many alerts were
    answered."""
    from session import PASS_PHRASE
    panel = session.wait_window("Postage Account", 60)
    session.type(panel, PASS_PHRASE)
    session.keys(panel, "Return")
    answered = 0
    deadline = time.monotonic() + 60
    while True:
        answered += answer_alerts(session, 1, answer)
        window = session.window("TEST SERVER")
        if window and session.geometry(window).get("WIDTH", 0) > 800:
            break
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for the main window")
    time.sleep(1.0)
    return window, answered + answer_alerts(session, 2, answer)


# The console line beside each note of a settlement's alert begins with what
# the note settled: "Purchase settled:" (a postage purchase, the partner's
# too), "Piece settled:", "Stamp settled:", "Label settled:"; a stamp or a
# piece left for a later status, "Stamp not settled yet:", "Piece not
# settled yet:".
SETTLED_LINE = re.compile(r"\b(Purchase|Piece|Stamp|Label) settled: (.*)$")
STAMP_LEFT_LINE = re.compile(r"\bStamp not settled yet: (.*)$")
LEFT_LINE = re.compile(r"\b(Stamp|Piece) not settled yet: (.*)$")


def settled_notes(session, kind=None):
    """The notes of the settlements the program told since the stand-ins
    started it (its console lines, which their log holds), of every kind or
    of the one kind given ("Purchase", "Piece", "Stamp", "Label")."""
    with open(session.banner_path, errors="replace") as f:
        found = [SETTLED_LINE.search(line.rstrip("\n")) for line in f]
    return [m.group(2).strip() for m in found if m and kind in (None, m.group(1))]


def stamps_left_notes(session):
    """The notes of paid stamps the settlement left for a later status."""
    with open(session.banner_path, errors="replace") as f:
        found = [STAMP_LEFT_LINE.search(line.rstrip("\n")) for line in f]
    return [m.group(1).strip() for m in found if m]


def left_notes(session, kind):
    """The notes of the stamps ("Stamp") or pieces ("Piece") the settlement
    left for a later status."""
    with open(session.banner_path, errors="replace") as f:
        found = [LEFT_LINE.search(line.rstrip("\n")) for line in f]
    return [m.group(2).strip() for m in found if m and m.group(1) == kind]


def journal_path(session):
    return os.path.join(session.run_dir, "support", "mailinglog-journal.plist")


def check_log_agrees(session, pieces_bought, purchases_bought=None, support=None):
    """The mailing log and the vendor agree: each piece the vendor sold is
    logged once, with the vendor's indicium and amount in mils; each
    purchase once with its amount; no intent is left. `support`: the
    support folder of the log (the session's own unless given)."""
    account = session.account()
    if support is None:
        log, journal = session.mailing_log(), journal_path(session)
    else:
        with open(os.path.join(support, "mailinglog.plist"), "rb") as f:
            log = plistlib.load(f)
        journal = os.path.join(support, "mailinglog-journal.plist")
    sold = {p["number"]: p for p in account["pieces"] if not p["refunded"]}
    if len(sold) != pieces_bought:
        raise Failure("the vendor sold %d pieces, not %d: %r" % (len(sold), pieces_bought, sorted(sold)))
    logged = {}
    for entry in log:
        count = entry.get("QVUSPSShipmentRHOPieceCountKey")
        if count:
            if count in logged:
                raise Failure("piece %d is logged twice" % count)
            logged[count] = entry
    if sorted(logged) != sorted(sold):
        raise Failure("the log holds the pieces %r, the vendor sold %r" % (sorted(logged), sorted(sold)))
    for number, entry in logged.items():
        # The log keeps the piece's postage (never its indicium bytes).
        postage = entry.get("QVUSPSShipmentPostageKey") or entry.get("QVShipmentPriceKey")
        if postage is None or mils_of(postage) != sold[number]["amountMils"]:
            raise Failure("piece %d is logged at %r, the vendor charged %d mils" %
                          (number, postage, sold[number]["amountMils"]))
    if purchases_bought is not None:
        purchases = [mils_of(e.get("QVShipmentPriceKey", "0")) for e in log
                     if e.get("QVUSPSShipmentRHOTransactionTypeKey") == "Purchase"]
        if sorted(purchases) != sorted(purchases_bought):
            raise Failure("the log holds the purchases %r, the vendor sold %r" % (purchases, purchases_bought))
    if os.path.exists(journal):
        raise Failure("the purchase journal still holds intents")
    return account


def case_journal_letter_reply_lost(session):
    """Four letters whose replies the vendor loses after charging them
    (dropped, empty, short, HTTP 500) and a fifth printed plainly: each lost
    one is settled at the next print's account status (fetched again with the
    reprint and logged), the fifth prints; the log holds the five pieces the
    vendor sold, each once with the vendor's amount, and nothing was bought
    twice."""
    main = session.sign_in()
    faults = ("drop", "empty", "short", "500")
    for index, fault in enumerate(faults):
        session.control("/standins/control/fault?service=postage&fault=lost-" + fault, "POST")
        if index == 0:
            print_a_letter(session, main)
        else:
            session.keys(main, "ctrl+p")
        # The settlement of the letter before is told first (its alert is
        # answered), then this letter is charged and its reply lost.
        told = charged_while_answering(session, index + 1)
        if not told:
            raise Failure("a lost reply (%s) was not told" % fault)
    session.keys(main, "ctrl+p")
    charged_while_answering(session, 5)
    session.first_pdf("the fifth letter's PDF")
    answer_alerts(session)
    account = check_log_agrees(session, 5)
    if any(p["reprints"] != 1 for p in account["pieces"][:4]):
        raise Failure("the lost pieces were not each fetched again once: %r" % account["pieces"])
    if account["pieces"][4]["reprints"] != 0:
        raise Failure("the printed piece was fetched again")


def buy_postage(session, main):
    panel = open_buy_postage(session, main)
    session.keys(panel, "Down")
    time.sleep(0.3)
    session.keys(panel, "Return")
    return panel


def case_journal_purchase_reply_lost(session):
    """Buy Postage twice while the vendor loses the replies after charging
    (dropped, then HTTP 500): each purchase is settled at once from a status
    and told as one that may have been charged (the account's registers
    carry no purchase's identity); neither is logged as this computer's
    purchase, and nothing was bought twice."""
    main = session.sign_in()
    bought = []
    for fault in ("drop", "500"):
        before = session.account()["balanceMils"]
        session.control("/standins/control/fault?service=postage&fault=lost-" + fault, "POST")
        known = visible_windows(session)
        panel = buy_postage(session, main)
        wait_new_window(session, known | {panel}, "the settlement's notice")
        if not answer_alerts(session):
            raise Failure("the settled purchase (%s) was not told" % fault)
        if session.window("^Buy Postage"):
            session.keys(session.window("^Buy Postage"), "Escape")
            time.sleep(0.5)
        bought.append(session.account()["balanceMils"] - before)
        if bought[-1] <= 0:
            raise Failure("the vendor's balance moved by %d mils" % bought[-1])
    told = settled_notes(session, "Purchase")
    if len(told) != 2 or [n for n in told if "may have been charged" not in n or "was charged" in n]:
        raise Failure("the lost purchases were told as %r" % told)
    check_log_agrees(session, 0, [])


def case_journal_kill_while_held(session):
    """The vendor charges a letter and holds its reply; the program is
    killed (kill -9) while it waits. Started again and signed in, the
    program settles the charge from the first status: the piece is logged
    once with the vendor's amount; then Buy Postage is killed likewise and
    settled at the next start, told as a purchase that may have been charged
    (the registers do not tell whose their growth is) and not logged."""
    restart(session, runs=3)
    main = session.sign_in()
    session.control("/standins/control/fault?service=postage&fault=lost-late&ms=200000", "POST")
    print_a_letter(session, main)
    wait_for("the vendor to charge the letter", lambda: len(session.account()["pieces"]) == 1, 30)
    if not os.path.exists(journal_path(session)):
        raise Failure("no intent was written before the charge")
    kill_program(session)

    main, told = sign_in_settling(session)
    if not told:
        raise Failure("the settlement at sign-in was not told")
    check_log_agrees(session, 1)

    before = session.account()["controlMils"]
    session.control("/standins/control/fault?service=postage&fault=lost-late&ms=200000", "POST")
    buy_postage(session, main)
    wait_for("the vendor to charge the purchase", lambda: session.account()["controlMils"] > before, 30)
    bought = session.account()["controlMils"] - before
    kill_program(session)
    if not sign_in_settling(session)[1] or bought <= 0:
        raise Failure("the purchase's settlement at sign-in was not told")
    told = settled_notes(session, "Purchase")
    if len(told) != 1 or "may have been charged" not in told[0]:
        raise Failure("the purchase killed while held was told as %r" % told)
    check_log_agrees(session, 1, [])


def fake_zint(session):
    """A folder with a library of libzint's soname that has none of its
    functions; None where none can be made."""
    folders = ("/usr/lib", "/usr/lib64", "/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu",
               "/usr/lib/aarch64-linux-gnu")
    names = [os.path.basename(p) for folder in folders for p in glob.glob(os.path.join(folder, "libzint.so.*"))]
    versions = sorted({n for n in names if n.count(".") == 3})
    compiler = next((c for c in ("cc", "gcc", "clang") if subprocess.run(["sh", "-c", "command -v " + c],
                                                                       capture_output=True).returncode == 0), None)
    if not versions or not compiler:
        return None
    folder = os.path.join(session.workdir, "nozint")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "empty.c")
    with open(source, "w") as f:
        f.write("int tolvane_not_zint(void) { return 0; }\n")
    subprocess.run([compiler, "-shared", "-fPIC", "-o", os.path.join(folder, versions[0]), source], check=True)
    return folder


def case_journal_no_barcode_library(session):
    """With a libzint that has none of its functions, a letter and a Priority
    Mail label are refused before anything is bought, with an alert that
    names libzint; the vendor sold nothing and the log is empty."""
    folder = fake_zint(session)
    if not folder:
        print("skipped: no libzint soname or compiler to make a library without its functions")
        return SKIP
    restart(session, runs=1, environment="LD_LIBRARY_PATH=%s" % folder)
    main = session.sign_in()
    for piece in ("letter", "label"):
        if piece == "letter":
            print_a_letter(session, main)
        else:
            choose_mailpiece(session, main, "Medium Flat Rate Box")
            session.keys(main, "ctrl+p")
        alert = wait_for("the alert that names what is missing", lambda: session.window(ALERT), 30)
        time.sleep(1)
        session.screenshot_window(alert, "no-zint-" + piece)
        session.keys(alert, "Return")
        answer_alerts(session, 2)
    account = session.account()
    if account["pieces"] or account["controlMils"] != account["balanceMils"] + account["ascendingMils"]:
        raise Failure("something was bought: %r" % account)
    if account["pieceCount"] != 0 or session.mailing_log():
        raise Failure("a piece was logged or counted without its barcode library")
    if session.pdfs():
        raise Failure("something printed: %r" % session.pdfs())
    # What the alert said: the program's console names libzint.
    with open(session.banner_path, errors="replace") as f:
        if "libzint" not in f.read():
            raise Failure("nothing named libzint")


def use_label_server_for_everything(session):
    """The setting that sends every domestic piece to the label server,
    written beside the stand-ins' own settings once the program has ended
    (a running program may write its settings over it); read at the next
    start."""
    stop_standins(session)
    session.write_settings({"useVLSForEverythingDomestic": "true"})


def case_journal_label_outcome_unknown(session):
    """Labels from the label server, which gives no way to learn later
    whether a request was charged: the vendor charges a label and drops the
    connection; the piece is logged at once as sent, with the status
    "outcome unknown", and the user is told. Then the vendor holds the
    reply of the next label and the program is killed: at the next start the
    piece is logged likewise. The log holds one entry per label the vendor
    sold, never two."""
    use_label_server_for_everything(session)
    restart(session, runs=2)
    main = session.sign_in()
    type_address(session, main, ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"])
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    session.control("/standins/control/fault?service=labelserver&fault=lost-drop", "POST")
    session.keys(main, "ctrl+p")
    wait_for("the vendor to charge the label", lambda: len(session.account()["pieces"]) == 1, 60)
    if not answer_alerts(session):
        raise Failure("the label whose reply was lost was not told")
    unknown = [e for e in session.mailing_log() if e.get("QVShipmentDeliveryStatusKey") == "outcome unknown"]
    if len(unknown) != 1:
        raise Failure("the log holds %d labels of unknown outcome: %r" % (len(unknown), session.mailing_log()))
    check_no_number_given(unknown)

    session.control("/standins/control/fault?service=labelserver&fault=lost-late&ms=200000", "POST")
    session.keys(main, "ctrl+p")
    wait_for("the vendor to charge the second label", lambda: len(session.account()["pieces"]) == 2, 60)
    kill_program(session)
    main, _ = sign_in_settling(session)
    log = session.mailing_log()
    unknown = [e for e in log if e.get("QVShipmentDeliveryStatusKey") == "outcome unknown"]
    if len(unknown) != 2 or len(log) != 2:
        raise Failure("after the kill the log holds %r" % log)
    check_no_number_given(unknown)
    if len(session.account()["pieces"]) != 2:
        raise Failure("a label was bought twice")
    if os.path.exists(journal_path(session)):
        raise Failure("the purchase journal still holds intents")
    # The mailing log window says that their tracking numbers are not known.
    window = session.window_by_keys(main, ["ctrl+l"], "^Mailing Log$")
    time.sleep(1)
    session.screenshot_window(window, "labels-outcome-unknown-log")


def check_no_number_given(entries):
    """Labels logged with their outcome unknown hold no number the label
    server did not give them (the main window's sample tracking number was
    one)."""
    for entry in entries:
        numbers = {key: entry[key] for key in ("QVUSPSShipmentPICKey", "QVUSPSShipmentConfirmKey",
                                               "QVUSPSShipmentCustomsBarcodeNumberKey",
                                               "QVUSPSShipmentRHOPieceCountKey") if key in entry}
        if numbers:
            raise Failure("a label of unknown outcome is logged with numbers the vendor never gave it: %r" % numbers)


def case_journal_stamp_kill_while_held(session):
    """A sheet of stamps: the vendor charges the first stamp and holds its
    reply, and the program is killed while it waits. At the next start the
    stamp is settled from the first status: logged once with the vendor's
    piece number and amount, and kept in the stamp window's scratch folder
    so that it can still be printed; nothing is bought twice."""
    from cases_labels import stamp_sheet_reminder
    restart(session, runs=2)
    main = session.sign_in()
    session.control("/standins/control/fault?service=postage&fault=lost-late&ms=200000", "POST")
    reminder = stamp_sheet_reminder(session, main)
    session.keys(reminder, "Return")
    panel = session.wait_window("^Print$", 20)
    session.keys(panel, "Return")
    wait_for("the vendor to charge the first stamp", lambda: len(session.account()["pieces"]) == 1, 60)
    kill_program(session)

    sign_in_settling(session)
    account = session.account()
    if len(account["pieces"]) != 1:
        raise Failure("the vendor sold %d stamps, not the one held" % len(account["pieces"]))
    stamp = account["pieces"][0]
    logged = [e for e in session.mailing_log() if e.get("QVUSPSShipmentRHOPieceCountKey") == stamp["number"]]
    if len(logged) != 1:
        raise Failure("the held stamp is logged %d times: %r" % (len(logged), session.mailing_log()))
    if mils_of(logged[0].get("QVShipmentPriceKey", "0")) != stamp["amountMils"]:
        raise Failure("the stamp is logged at %r, the vendor charged %d mils" %
                      (logged[0].get("QVShipmentPriceKey"), stamp["amountMils"]))
    scratch = os.path.join(session.run_dir, "support", "Pellmark", "scratch")
    if not glob.glob(os.path.join(scratch, "%d*.tolvanestamp" % stamp["number"])):
        raise Failure("the settled stamp cannot be printed: nothing in %s" % scratch)
    if os.path.exists(journal_path(session)):
        raise Failure("the purchase journal still holds intents")


def case_journal_automation_purchase_reply_lost(session):
    """A live automation Purchase whose reply the vendor loses after charging
    (the connection dropped): the document answers "unknown" with its reason
    (never "Failure", which a script would retry); at the next account status
    the purchase is settled: told as one that may have been charged, never
    logged as this computer's purchase, nothing bought twice, no record left
    beside the log."""
    from cases_automation import hand_over
    from cases_callbacks import purchase_reply
    session.sign_in()
    before = session.account()["balanceMils"]
    session.control("/standins/control/fault?service=postage&fault=lost-drop", "POST")
    status, reply, errors = hand_over(session, '<Glimra Prompt="NO"><Purchase Amount="10"/></Glimra>')
    session.screenshot("automation-purchase-reply-lost")
    if status != 0:
        raise Failure("tolvanetool ended with %d: %r %r" % (status, reply, errors))
    purchase = purchase_reply(reply)
    if purchase.findtext("Status") != "unknown":
        raise Failure("a purchase whose reply was lost did not answer \"unknown\": %r" % reply)
    if not purchase.findtext("FailureReason"):
        raise Failure("the unknown purchase does not say why: %r" % reply)
    if session.account()["balanceMils"] - before != 10000:
        raise Failure("the vendor's balance moved by %d mils, not 10000" % (session.account()["balanceMils"] - before))
    # The status asked right after the lost reply settles it (or, when that
    # one was lost too, the next one does); the settlement is told.
    answer_alerts(session, 2)

    wait_for("the lost purchase to be settled", lambda: not os.path.exists(journal_path(session)), 30)
    check_log_agrees(session, 0, [])
    told = " ".join([purchase.findtext("FailureReason") or ""] +
                    [n.text or "" for n in purchase.findall("SettlementNote")])
    if "10.00" not in told:
        raise Failure("the reply does not name the purchase it could not confirm: %r" % reply)
    notes = settled_notes(session, "Purchase")
    if len(notes) != 1 or "may have been charged" not in notes[0]:
        raise Failure("the lost purchase was told as %r" % notes)
    # A second look changes nothing: nothing logged.
    time.sleep(2)
    check_log_agrees(session, 0, [])


LONG_LOG_ENTRIES = 2400


def long_log():
    """2,400 labels with long descriptions, written by plistlib: a file of
    megabytes, below the 2,500 entries of the large-log warning."""
    start = datetime.datetime(2014, 1, 1, 9, 0)
    entries = [{
        "QVShipmentInvoiceNumberKey": "INV-%05d" % i,
        "QVShipmentDescriptionKey": "Order %d: " % i + "hand-bound notebook, linen cover, " * 30,
        "QVShipmentPrintDateKey": start + datetime.timedelta(minutes=15 * i),
        "QVShipmentPriceKey": "%d.25" % (i % 9 + 1),
        "QVUSPSShipmentRateClassKey": "QVUSPSPriorityMail",
    } for i in range(LONG_LOG_ENTRIES)]
    return plistlib.dumps(entries, fmt=plistlib.FMT_BINARY)


def cached_share(path):
    """The share of the file's bytes in the page cache (fincore); None where
    it cannot be told."""
    done = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES,SIZE", path],
                          capture_output=True, text=True, check=False)
    fields = done.stdout.split()
    if done.returncode != 0 or len(fields) != 2 or not int(fields[1]):
        return None
    return int(fields[0]) / int(fields[1])


def large_pages_given():
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            return "[never]" not in f.read()
    except OSError:
        return False


def check_long_log(session, entries):
    """The log file reads whole, with the long log's entries first as they
    were and `entries` in all."""
    log = session.mailing_log()
    if len(log) != entries:
        raise Failure("the log holds %d entries, not %d" % (len(log), entries))
    first = [e.get("QVShipmentInvoiceNumberKey") for e in log[:LONG_LOG_ENTRIES]]
    if first != ["INV-%05d" % i for i in range(LONG_LOG_ENTRIES)]:
        raise Failure("the long log's entries changed: %r" % first[:5])


def case_journal_long_log_kill_after_charge(session):
    """Over a mailing log of megabytes, which the program writes past the
    page cache: the vendor charges a letter and holds its reply, and the
    program is killed; started again and signed in, the charge is settled
    into the log, written anew and mostly out of the cache. Then a letter
    whose reply comes, the program killed as soon as the vendor has charged
    it (its reply on the way or the log being written): at the next start
    the log file is whole, the long log's entries first, and the log and
    the vendor agree to the mil each time."""
    support = os.path.join(session.run_dir, "support")
    os.makedirs(support, exist_ok=True)
    path = os.path.join(support, "mailinglog.plist")
    with open(path, "wb") as f:
        f.write(long_log())
    if os.path.getsize(path) < 2 << 20:
        raise Failure("the long log is only %d bytes" % os.path.getsize(path))
    restart(session, runs=3)
    main = session.sign_in()
    session.control("/standins/control/fault?service=postage&fault=lost-late&ms=200000", "POST")
    print_a_letter(session, main)
    wait_for("the vendor to charge the letter", lambda: len(session.account()["pieces"]) == 1, 30)
    kill_program(session)
    read_before = os.stat(path).st_ino

    main, told = sign_in_settling(session)
    if not told:
        raise Failure("the settlement at sign-in was not told")
    wait_for("the settlement written to the log", lambda: os.stat(path).st_ino != read_before, 30)
    share = cached_share(path)
    if share is not None and large_pages_given() and share > 0.5:
        raise Failure("%.0f%% of the log written at the settlement is in the page cache" % (share * 100))
    check_long_log(session, LONG_LOG_ENTRIES + 1)
    check_log_agrees(session, 1)

    print_a_letter(session, main)
    wait_for("the vendor to charge the second letter", lambda: len(session.account()["pieces"]) == 2, 30)
    kill_program(session)
    main, _ = sign_in_settling(session)
    wait_for("the second letter in the log", lambda: len(session.mailing_log()) == LONG_LOG_ENTRIES + 2, 30)
    check_long_log(session, LONG_LOG_ENTRIES + 2)
    check_log_agrees(session, 2)
