"""Walks of what the program loads: the libraries of printing, barcodes and
devices and the print system's dialogs are not loaded at start, and each is
loaded when the user first reaches what needs it."""
import time

from cases_labels import choose_mailpiece, rendered, type_address, whole_pdf, zxing
from cases_log import click
from cases_logverify import PRINTER_SETUP_ITEM
from cases_menus import walk_named
from session import Failure, wait_for

# The libraries loaded on first use, by the start of their file names (the
# print dialogs: Qt Print Support, which their plug-in brings).
LATE = {
    "cups": "libcups.so",
    "zint": "libzint.so",
    "usb": "libusb-1.0.so",
    "udev": "libudev.so",
    "printdialogs": "libQt6PrintSupport.so",
}

# The Printer Setup window's plain-paper "Print Setup…" and "Page Layout…"
# buttons, from the window's corner.
PLAIN_PAPER_PRINT_SETUP = (448, 85)
PLAIN_PAPER_PAGE_LAYOUT = (584, 85)


def loaded(session):
    libraries = session.loaded_libraries()
    return {name for name, prefix in LATE.items() if any(lib.startswith(prefix) for lib in libraries)}


def case_libraries_load_when_used(session):
    """The start up to the sign-in panel, over the "Initializing…" progress
    panel, loads none of libcups, libzint, libusb and libudev. Signed in, the
    main window's printer controls have read the printer list through libcups
    and the scales were looked for through libudev. Print a Priority Mail label: its PDF417 indicium decodes, made
    through libzint. Tools ▸ Scale Setup opens its window, its devices listed
    through libudev."""
    session.wait_window("Postage Account", 60)
    if not session.xdotool("search", "--onlyvisible", "--name", "^Tolvane for Mac$").split():
        raise Failure("the launch's progress panel is not shown under the sign-in panel")
    at_start = loaded(session)
    if at_start:
        raise Failure("loaded before the sign-in: %r" % sorted(at_start))
    session.screenshot("late-libraries-sign-in")
    main = session.sign_in()
    # The launch, signed in, set up the scales (their devices are listed
    # through libudev); libusb is for a Kivo label printer, which the demo
    # has not.
    signed_in = loaded(session)
    if signed_in != {"cups", "udev"}:
        raise Failure("signed in, loaded: %r" % sorted(signed_in))

    type_address(session, main, ["Ada Lovelace", "1600 Pennsylvania Ave NW", "Washington DC 20500"])
    choose_mailpiece(session, main, "Medium Flat Rate Box")
    session.keys(main, "ctrl+p")
    pdf = whole_pdf(session)
    page = rendered(session, pdf, "late-libraries", 300)[0]
    indicia = [text for kind, text in zxing(page) if kind == "PDF417"]
    if not indicia or "TOLVANE DEMO TEST INDICIUM" not in indicia[0]:
        raise Failure("the label's indicium reads %r" % indicia)
    after_print = loaded(session)
    if after_print != {"cups", "udev", "zint"}:
        raise Failure("after printing, loaded: %r" % sorted(after_print))

    # Tools is the eighth menu; Scale Setup is its fifth enabled item.
    answers = walk_named(
        session,
        main,
        7,
        [
            ("Address Book", True),
            ("Address Drawer", True),
            ("Add to Address Book", False),
            ("Weigh", True),
            ("Scale Setup", True),
        ],
        "late-tools",
        order=["Scale Setup"],
    )
    if not answers["Scale Setup"].startswith("window: Scale Setup"):
        raise Failure("Scale Setup answered %r" % answers["Scale Setup"])
    if "udev" not in loaded(session):
        raise Failure("the scale set-up window is open without the device libraries")
    session.screenshot("late-libraries-scale-setup")


def case_page_setup_loads_print_dialogs(session):
    """Signed in, the print system's dialogs are not loaded. Printer Setup's
    plain-paper Print Setup… shows the page set-up dialog (its plug-in and
    Qt Print Support loaded then); Escape cancels it and the Printer Setup
    window stays. Its Page Layout… shows the dialog again, and OK closes it;
    the program stays alive."""
    main = session.sign_in()
    if "printdialogs" in loaded(session):
        raise Failure("signed in, the print dialogs are loaded already")
    click(session, main, PRINTER_SETUP_ITEM)
    setup = session.wait_window("^Printer Setup", 20)
    time.sleep(1)
    for place, answer, name in ((PLAIN_PAPER_PRINT_SETUP, "Escape", "page-setup-print-setup"),
                                (PLAIN_PAPER_PAGE_LAYOUT, "Return", "page-setup-page-layout")):
        click(session, setup, place)
        dialog = session.wait_window("^Page Setup", 20)
        time.sleep(1)
        session.screenshot_window(dialog, name)
        if "printdialogs" not in loaded(session):
            raise Failure("the page set-up dialog shows without Qt Print Support loaded")
        session.keys(dialog, answer)
        wait_for("the page set-up dialog to close", lambda: not session.window("^Page Setup"), 10)
        setup = session.wait_window("^Printer Setup", 10)
        time.sleep(0.5)
    session.screenshot("page-setup-done")
    if not session.window("TEST SERVER"):
        raise Failure("the main window is gone after the page set-up dialogs")
