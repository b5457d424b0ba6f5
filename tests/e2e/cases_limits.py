"""Replies that a road could not carry back are refused before anything is
done: a live document over the session bus whose reply could pass what the
bus carries is refused at once with a D-Bus error that says so, nothing is
printed, bought or logged, the program keeps its bus name and carries out
the next document; a document's reply within the limit comes back whole."""
import os
import time

from cases_automation import PACKAGE, reply_packages
from cases_callbacks import question
from cases_queue import bus_call, test_document
from session import Failure

# More packages than the bus can carry the replies of: each of these
# packages' replies is reckoned at about 8 KB by the texts it gives (the
# texts the program writes itself at their longest), and the bus carries
# 32 MiB, so some 4,100 of them fit.
REFUSED_PACKAGES = 6000


def live_document(count):
    return '<Glimra Prompt="NO">' + "".join(
        PACKAGE.format(id="big-%d" % n, reference="R-%d" % n) for n in range(count)) + '</Glimra>'


def case_limits_bus_refuses_a_reply_it_cannot_carry(session):
    """Sign in; ProcessXMLFile of a live document of 6000 packages is
    answered with com.tolvane.Tolvane.Error.ReplyTooLarge saying nothing of
    it was carried out: the postage stand-in's account is unchanged, no PDF
    and no log entry appear and no alert is open; the program still holds
    its bus name, answers CurrentBalance and carries out a Test document of
    three packages next, answering all three."""
    main = session.sign_in()
    before = session.account()
    path = os.path.join(session.workdir, "big.xml")
    with open(path, "w") as f:
        f.write(live_document(REFUSED_PACKAGES))

    started = time.monotonic()
    status, out, errors = bus_call(session, "ProcessXMLFile", path)
    print("%d live packages over the bus: %d after %.1f s: %s" %
          (REFUSED_PACKAGES, status, time.monotonic() - started, errors.strip()[-300:]), flush=True)
    if status == 0:
        raise Failure("the document was answered as carried out: %r" % out[:400])
    if "com.tolvane.Tolvane.Error.ReplyTooLarge" not in errors:
        raise Failure("the error is not ReplyTooLarge: %r" % errors[-400:])
    if "Nothing of it was carried out" not in errors or "send at most" not in errors.lower():
        raise Failure("the error does not say why and what to do: %r" % errors[-400:])

    # Nothing was bought, printed or logged.
    time.sleep(2)
    after = session.account()
    if any(after.get(key) != before.get(key) for key in ("balanceMils", "ascendingMils", "pieceCount", "pieces")):
        raise Failure("the account changed: %r -> %r" % (before, after))
    if session.pdfs():
        raise Failure("pieces were printed: %r" % session.pdfs()[:5])
    if session.mailing_log():
        raise Failure("the mailing log gained %d entries" % len(session.mailing_log()))
    if question(session, main) is not None:
        raise Failure("an alert is open after the refusal")

    # The program keeps its name and takes the next document.
    status, out, errors = bus_call(session, "CurrentBalance")
    if status != 0:
        raise Failure("CurrentBalance failed after the refusal: %r" % errors[-300:])
    small = os.path.join(session.workdir, "small.xml")
    with open(small, "w") as f:
        f.write(test_document(3, "small"))
    status, out, errors = bus_call(session, "ProcessXMLFile", small)
    if status != 0:
        raise Failure("the next document failed: %r" % errors[-400:])
    # gdbus prints the string in its own quoting: the reply is inside it.
    reply = out.strip()
    start, end = reply.find("<?xml"), reply.rfind("</Glimra>")
    if start < 0 or end < 0:
        raise Failure("the next document's reply is not a document: %r" % out[:400])
    reply = reply[start:end + len("</Glimra>")].replace("\\n", "\n").replace("\\'", "'")
    packages = reply_packages(reply)
    if len(packages) != 3 or any(p.findtext("Status") != "Success" for p in packages):
        raise Failure("the next document's reply does not hold three successes: %r" % reply[:600])
    session.screenshot("limits-after-refusal")


case_limits_bus_refuses_a_reply_it_cannot_carry.session_bus = True
