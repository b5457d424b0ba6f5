"""Numbers from the vendor that look like paths: the program names its label
archive ("Labels") and its customs copies ("confs") in the support folder
by a piece's tracking or customs number, and a number holding "/" or "/.."
must never name a file outside that folder, to write or to read."""
import os
import time

from cases_international import CANADA, ready_abroad
from cases_labels import print_and_wait
from cases_log import click, log_with_first_row_selected, visible_windows, wait_new_window
from cases_roads import LOG_PRINT_RECORD, new_pdf
from cases_waits import console
from session import Failure, wait_for

# The customs number the stand-ins give the next international label (its
# tracking number too). From "Labels" or "confs" in the support folder it
# would lead into the run folder beside it.
NUMBER = "../../escaped-customs"
DECOY = b"A decoy where a path-like number would lead: not the program's.\n"


def files_named(root, stem):
    """Every file or folder below root whose name begins with stem."""
    found = []
    for folder, folders, files in os.walk(root):
        found += [os.path.join(folder, name) for name in folders + files if name.startswith(stem)]
    return sorted(found)


def case_numbers_that_look_like_paths(session):
    """Decoys lie where the customs number "../../escaped-customs" leads
    from the support folder's "Labels" (the label archive) and "confs" (the
    customs copies, ".pdf" and ".cp72"). The stand-ins' fault road gives the
    next international label that number; a Priority Mail International
    package to Canada is paid, logged under it (its tracking and customs
    number) and printed, the console says why its label was not archived,
    "Labels" holds nothing and no file of that name is written anywhere.
    Print Record of the piece in the mailing log prints the customs form's
    sender's copy drawn from the log: no decoy is read (none is reported
    unreadable), and every decoy is as it was."""
    support = os.path.join(session.run_dir, "support")
    labels, confs = os.path.join(support, "Labels"), os.path.join(support, "confs")
    for folder in (labels, confs):
        os.makedirs(folder, exist_ok=True)
    decoys = [os.path.normpath(os.path.join(labels, NUMBER)),
              os.path.normpath(os.path.join(confs, NUMBER + ".pdf")),
              os.path.normpath(os.path.join(confs, NUMBER + ".cp72"))]
    for decoy in decoys:
        if os.path.commonpath([decoy, support]) == support:
            raise Failure("the decoy %s lies in the support folder" % decoy)
        with open(decoy, "wb") as f:
            f.write(DECOY)
    session.control("/standins/control/fault?service=labelserver&fault=number&customs=" + NUMBER, "POST")

    main, before = ready_abroad(session, "Package", CANADA, "paths", "a package to Canada")
    print_and_wait(session, main)
    entry = wait_for("the mailing log's entry", session.mailing_log, 20)[-1]
    for key in ("QVUSPSShipmentCustomsBarcodeNumberKey", "QVUSPSShipmentPICKey"):
        if entry.get(key) != NUMBER:
            raise Failure("the piece is logged with %s %r, not the vendor's %r" % (key, entry.get(key), NUMBER))
    if before["balanceMils"] - session.account()["balanceMils"] != 29250:
        raise Failure("the vendor did not charge the package once")
    wait_for("the console to say why the label was not archived",
             lambda: "Label archive not written" in console(session) and NUMBER in console(session), 20)
    if os.listdir(labels):
        raise Failure("the label archive holds %r" % os.listdir(labels))

    # The log's Print Record of the piece: the sender's copy of its 2976-A,
    # drawn from the log entry.
    log_window = log_with_first_row_selected(session, main)
    printed = session.pdfs()
    known = visible_windows(session)
    click(session, log_window, LOG_PRINT_RECORD)
    panel = wait_new_window(session, known, "the record's print panel")
    time.sleep(1)
    session.keys(panel, "Return")
    new_pdf(session, printed, "the sender's copy")
    session.screenshot("paths-record-printed")
    if "error parsing XML" in console(session):
        raise Failure("Print Record read a file the number named: %s" %
                      [line for line in console(session).splitlines() if "error parsing XML" in line])

    for decoy in decoys:
        with open(decoy, "rb") as f:
            if f.read() != DECOY:
                raise Failure("the decoy %s was written over" % decoy)
    escaped = [path for path in files_named(session.workdir, "escaped-customs") if path not in decoys]
    if escaped or os.listdir(labels) or os.listdir(confs):
        raise Failure("files named by the number: %r; Labels %r; confs %r" %
                      (escaped, os.listdir(labels), os.listdir(confs)))
