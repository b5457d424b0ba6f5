"""Web stores: the orders of the stand-in web-store service listed in the Web
Stores window, an order turned into the main window's shipment, printed, and
completed at the service."""
import os
import ssl
import time
import urllib.request
import xml.etree.ElementTree as ElementTree

from session import ACCOUNT, Failure, wait_for

# Where the main window (942 wide, no window manager) shows what the user
# clicks: the toolbar's Web Stores item.
WEB_STORES_ITEM = (493, 52)
# In the Web Stores window (placed at the screen's corner): the toolbar's
# Ship item and the orders table's rows (newest order first).
SHIP_ITEM = (96, 14)
MARK_AS_SHIPPED_ITEM = (177, 14)
MANAGE_STORES_ITEM = (290, 14)
# In the store manager's window: the close button the program puts on the
# vendor's pages (at the page's upper right).
CLOSE_MANAGER_BUTTON = (853, 64)
ORDER_ROWS_Y = (62, 92, 122)
ORDER_COLUMN_X = 325


def webstore_api_host(session):
    """The web-store API host of the settings the stand-ins wrote for the
    program: the host of the namespace every request carries."""
    path = os.path.join(session.run_dir, "config", "Tolvane", "Tolvane.ini")
    with open(path, errors="replace") as f:
        for line in f.read().splitlines():
            if line.startswith("webStoreServiceAPIHost="):
                return line.split("=", 1)[1].removeprefix("string:")
    raise Failure("the stand-ins set no webStoreServiceAPIHost")


def webstore_orders(session, store):
    """The open orders of a store as the stand-in service answers them: a
    list of (order id, buyer's name)."""
    url = None
    for line in open(session.banner_path).read().splitlines():
        if line.strip().startswith("web-store service"):
            url = line.split()[-1]
    if not url:
        raise Failure("the stand-ins name no web-store service")
    body = ("<GetSellerTransactionsRequest xmlns=\"https://%s/webstoreapi/2013/04\"><AccountNumber>%s</AccountNumber>"
            "<WebStoreId>%s</WebStoreId></GetSellerTransactionsRequest>"
            % (webstore_api_host(session), ACCOUNT, store)).encode()
    request = urllib.request.Request(url + "/WebStoreService/WebStoreService.svc/rest/GetSellerTransactions",
                                     data=body, method="POST", headers={"Content-Type": "application/xml"})
    context = ssl.create_default_context(cafile=session.ca_file)
    with urllib.request.urlopen(request, context=context, timeout=10) as reply:
        document = ElementTree.fromstring(reply.read())
    if document.tag == "Fault":
        raise Failure("the stand-in web store refused the look-up: %s" % document.findtext("Detail/Error/Message"))
    return [(order.findtext("MarketplaceOrderId"), order.findtext("ToAddress/Name"))
            for order in document.iter("WebStoreOrder")]


def open_web_stores(session, main):
    session.xdotool("mousemove", "--window", main, str(WEB_STORES_ITEM[0]), str(WEB_STORES_ITEM[1]), "click", "1")
    stores = session.wait_window("^Web Stores", 20)
    # One of the demo's stores needs its authorization renewed within a week:
    # the refresh warns once (an alert named after the program); not now.
    alert = wait_for("the authorization warning", lambda: session.window("^Tolvane for Mac$"), 20)
    session.keys(alert, "Escape")
    wait_for("the warning to close", lambda: not session.window("^Tolvane for Mac$"), 10)
    return stores


def case_webstore_order(session):
    """Web Stores opens the window listing the stand-in service's stores and
    orders; an order chosen and shipped becomes the main window's shipment
    (its buyer in the destination box, verified), which prints; the printed
    piece is logged with the order, the service completes the order and it
    leaves the window's list."""
    main = session.sign_in()
    before = webstore_orders(session, "DEMO-1")
    if [order for order, _ in before] != ["1001", "1002"]:
        raise Failure("the stand-in's demo shop has the orders %r" % before)
    stores = open_web_stores(session, main)
    time.sleep(1)
    session.screenshot("webstore-orders")

    # The second row: order 1001 to Ann Lee (the rows go newest first).
    session.xdotool("mousemove", "--window", stores, str(ORDER_COLUMN_X), str(ORDER_ROWS_Y[1]), "click", "1")
    time.sleep(0.5)
    session.screenshot("webstore-details")
    session.xdotool("mousemove", "--window", stores, str(SHIP_ITEM[0]), str(SHIP_ITEM[1]), "click", "1")
    time.sleep(2)
    session.screenshot("webstore-shipment")

    session.keys(main, "ctrl+p")
    pdf = session.first_pdf("the printed label")
    log = wait_for("the mailing log's entry", session.mailing_log, 20)
    entry = log[-1]
    to = entry.get("QVShipmentToAddressKey", {})
    if to.get("QVAddressNameKey") != "Ann Lee" or to.get("QVAddressZIP5Key") != "62701":
        raise Failure("the printed piece went to %r, not the order's buyer" % to)
    if entry.get("QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey") != ["1001"]:
        raise Failure("the logged piece names the orders %r"
                      % entry.get("QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey"))

    # The service was told the order is shipped; the window lists it no more.
    wait_for("the service to complete order 1001",
             lambda: [order for order, _ in webstore_orders(session, "DEMO-1")] == ["1002"], 20)
    time.sleep(1)
    session.screenshot("webstore-completed")


def case_webstore_mark_shipped(session):
    """Mark as Shipped on a selected order asks for a tracking number; the
    number typed and the prompt accepted, the service completes the order
    (it is open no more) and nothing is printed."""
    main = session.sign_in()
    stores = open_web_stores(session, main)
    time.sleep(1)
    # The first row: order 1002 to Bo Park, the newest.
    session.xdotool("mousemove", "--window", stores, str(ORDER_COLUMN_X), str(ORDER_ROWS_Y[0]), "click", "1")
    time.sleep(0.5)
    session.xdotool("mousemove", "--window", stores, str(MARK_AS_SHIPPED_ITEM[0]), str(MARK_AS_SHIPPED_ITEM[1]),
                    "click", "1")
    prompt = session.wait_window("^Mark Order As Shipped", 10)
    session.type(prompt, "9400111899223197428490")
    session.keys(prompt, "Return")
    wait_for("the service to complete order 1002",
             lambda: [order for order, _ in webstore_orders(session, "DEMO-1")] == ["1001"], 20)
    time.sleep(1)
    session.screenshot("webstore-marked")
    if session.pdfs() or session.mailing_log():
        raise Failure("marking an order shipped printed or logged a piece")


def case_webstore_manager(session):
    """Manage Stores opens the store manager: the vendor's page (the
    stand-ins' site, signed in by the address the program builds) in a web
    window of its own, whose close button (the program's, on the vendor's
    pages) closes it."""
    main = session.sign_in()
    stores = open_web_stores(session, main)
    time.sleep(1)
    session.xdotool("mousemove", "--window", stores, str(MANAGE_STORES_ITEM[0]), str(MANAGE_STORES_ITEM[1]),
                    "click", "1")
    manager = session.wait_window("^Demo Vendor", 60)
    time.sleep(2)
    session.screenshot("webstore-manager")
    session.xdotool("mousemove", "--window", manager, str(CLOSE_MANAGER_BUTTON[0]), str(CLOSE_MANAGER_BUTTON[1]),
                    "click", "1")
    wait_for("the store manager to close", lambda: not session.window("^Demo Vendor"), 20)
