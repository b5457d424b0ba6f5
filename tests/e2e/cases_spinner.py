"""Walks of a slow server: while the program waits for a reply its windows
repaint and the progress panel's spinner turns, the user's input reaches
nothing, and the piece is printed once."""
import os
import subprocess
import time

from cases_labels import choose_mailpiece, type_address, whole_pdf
from session import Failure, wait_for

# How many pictures of the progress panel are taken at most while the
# label-number reply is held.
PICTURES = 8


def held_replies(session):
    return session.control("/standins/control/held")["held"]


def progress_panel(session, main):
    """The progress panel: a visible window of the program's name smaller
    than the main window (None while none is shown)."""
    for window in session.xdotool("search", "--onlyvisible", "--name", "Tolvane for Mac").split():
        if window != main and 0 < session.geometry(window).get("WIDTH", 0) < 800:
            return window
    return None


def window_pixels(session, window, name):
    """The window's pixels as they are on the display now (also kept as a PNG
    in the run's folder to be looked at); None when the window is gone."""
    png = os.path.join(session.workdir, name + ".png")
    if subprocess.run(["import", "-window", window, png], env=session.env, capture_output=True).returncode != 0:
        return None
    return subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout


def case_slow_server_spinner_turns(session):
    """Sign in, type a domestic address, choose the Medium Flat Rate Box and
    have the stand-in label-number service hold its next reply. Print: while
    the program waits for the piece's barcode number, the progress panel
    ("Generating barcode number…") is shown and pictures of it taken a moment
    apart differ (its spinner turns, so the program repaints while the server
    is out). A second Print (ctrl+p) and a click on the main window during
    the wait reach nothing. The reply is released once the walk has its
    pictures and the program has turned its loop after that input. The
    label arrives once: one PDF, one piece charged at the vendor, one entry
    in the mailing log."""
    main = session.sign_in()
    before = session.account()
    type_address(session, main, ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"])
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    session.control("/standins/control/fault?service=numbers&fault=hold", "POST")
    session.keys(main, "ctrl+p")

    wait_for("the held label-number request", lambda: held_replies(session) == 1, 30)
    wait_for("the progress panel", lambda: progress_panel(session, main), 30, 0.1)
    # Pictures of the panel while the service holds its answer, until two
    # differ.
    pictures = []
    while len(pictures) < PICTURES and len(set(pictures)) < 2:
        panel = progress_panel(session, main)
        picture = window_pixels(session, panel, "spinner-%d" % len(pictures)) if panel else None
        if picture:
            pictures.append(picture)
        time.sleep(0.2)
    if len(pictures) < 2:
        raise Failure("the progress panel was pictured %d times during the wait (it is not shown while the "
                      "program waits)" % len(pictures))
    if len(set(pictures)) < 2:
        raise Failure("%d pictures of the progress panel during the wait are all alike: it does not repaint"
                      % len(pictures))
    # Input during the wait reaches no window: neither a second Print nor a
    # click. The panel repainted after it (a picture unlike the last one) is
    # the program's loop turned with that input before the reply comes.
    session.xdotool("key", "ctrl+p")
    session.xdotool("mousemove", "--window", main, "150", "200", "click", "1")
    last = pictures[-1]
    panel = progress_panel(session, main)
    if panel is None:
        raise Failure("the progress panel closed while the label-number reply was held")
    wait_for("the progress panel to repaint after the input",
             lambda: (lambda p: p is not None and p != last)(window_pixels(session, panel, "spinner-after")), 30)
    session.screenshot("spinner-waiting")
    if held_replies(session) != 1:
        raise Failure("the label-number reply is no longer held")
    session.control("/standins/control/release?service=numbers", "POST")

    whole_pdf(session)
    log = wait_for("the mailing log's entry", session.mailing_log, 20)
    wait_for("the progress panel to close", lambda: progress_panel(session, main) is None, 20)
    # Time for a second print, were one under way.
    time.sleep(4)
    if len(session.pdfs()) != 1:
        raise Failure("%d PDFs were printed: %r" % (len(session.pdfs()), session.pdfs()))
    log = session.mailing_log()
    if len(log) != 1:
        raise Failure("the mailing log holds %d entries" % len(log))
    after = session.account()
    charged = len(after["pieces"]) - len(before["pieces"])
    if charged != 1:
        raise Failure("the vendor charged %d pieces" % charged)
    session.screenshot("spinner-printed")


def case_start_does_not_wait_for_zone_server(session):
    """The zone-chart server takes every request and never answers. Sign in:
    the main window shows at once (the launch's zone-chart check goes out
    after it, and one such check would otherwise hold the start for its
    whole time-out), and while the check is still out the window takes the
    user's typing: a name typed into the address box appears."""
    session.wait_window("Postage Account", 60)
    session.control("/standins/control/fault?service=zones&fault=slow&ms=never&count=10", "POST")
    signed_in = time.monotonic()
    main = session.sign_in()
    # sign_in() waits a second after the window shows.
    shown = time.monotonic() - signed_in - 1.0
    if shown > 30:
        raise Failure("the main window showed %.0f s after the sign-in" % shown)
    before = window_pixels(session, main, "zone-wait-before")
    if before is None:
        raise Failure("the main window cannot be pictured")
    session.xdotool("mousemove", "--window", main, "150", "200", "click", "1")
    time.sleep(0.5)
    session.type(main, "Ada Lovelace")
    time.sleep(1.0)
    after = window_pixels(session, main, "zone-wait-typed")
    if before == after:
        raise Failure("the main window did not take the typing while the zone-chart check was out")
    session.screenshot("zone-wait")
