"""Web stores as a seller meets their rough edges: an order whose buyer's
name is markup, an order the package processing refuses followed by a print,
an order whose piece has no price (one alert),
Refresh with a store selected, a store list answered with an HTTP error, a
store's orders answered with a service fault, and the keyboard in the orders
table. Orders of the test's own are added to the
stand-in web-store service through its control road."""
import json
import os
import ssl
import subprocess
import time
import urllib.request
from xml.sax.saxutils import escape

from cases_webstore import (MARK_AS_SHIPPED_ITEM, ORDER_COLUMN_X, ORDER_ROWS_Y, SHIP_ITEM, open_web_stores,
                            webstore_orders)
from cases_logverify import type_weight
from cases_roads import shown_picture
from cases_waits import drawn_in_sight
from session import Failure, wait_for

# In the Web Stores window: the toolbar's Refresh item, and the source
# list's rows (the marketplace heading, then its stores "Demo Shop" and
# "Demo Cards").
REFRESH_ITEM = (30, 14)
STORE_ROWS = {"DEMO-1": (70, 59), "DEMO-2": (70, 79)}


def webstore_url(session):
    for line in open(session.banner_path).read().splitlines():
        if line.strip().startswith("web-store service"):
            return line.split()[-1]
    raise Failure("the stand-ins name no web-store service")


def webstore_control(session, path, body=b"", method="POST"):
    context = ssl.create_default_context(cafile=session.ca_file)
    request = urllib.request.Request(webstore_url(session) + "/standins/control/webstore/" + path,
                                     data=body if method == "POST" else None, method=method)
    with urllib.request.urlopen(request, context=context, timeout=10) as reply:
        return json.loads(reply.read() or b"{}")


def order_xml(order_id, created, name, weight, reference="", state="OH", zip_code="45402", country="US",
              mail_class="Priority Mail", title="Test Item"):
    """One order of the service's reply; weight None: the order gives no
    Weight element."""
    weight_element = "" if weight is None else "<Weight>%s</Weight>" % escape(weight)
    return ("<WebStoreOrder><MarketplaceOrderId>%s</MarketplaceOrderId><OrderCreationDatetime>%s"
            "</OrderCreationDatetime><BuyerEmail>buyer@example.com</BuyerEmail><Reference>%s</Reference>"
            "%s<ShippingService>Standard Shipping</ShippingService><UspsShippingMethod>"
            "<UspsMailClass>%s</UspsMailClass><PackageType>Parcel</PackageType></UspsShippingMethod>"
            "<ToAddress><Name>%s</Name><Address1>1 Ludlow St</Address1><City>Dayton</City><State>%s</State>"
            "<PostalCode>%s</PostalCode><Country>%s</Country></ToAddress><WebStoreOrderItems><WebStoreOrderItem>"
            "<ItemTitle>%s</ItemTitle><QuantityPurchased>1</QuantityPurchased><MarketplaceItemId>ITEM-%s"
            "</MarketplaceItemId></WebStoreOrderItem></WebStoreOrderItems></WebStoreOrder>"
            % (escape(order_id), created, escape(reference), weight_element, escape(mail_class),
               escape(name, {'"': "&quot;"}), escape(state), escape(zip_code), escape(country), escape(title),
               escape(order_id)))


def add_orders(session, store, *orders):
    answer = webstore_control(session, "orders?store=" + store, "".join(orders).encode())
    if answer.get("added") != len(orders):
        raise Failure("the stand-in took %r of %d orders" % (answer, len(orders)))


def completions(session):
    """The CompleteSales requests the service took: (store, order) pairs."""
    return [(c["store"], c["order"]) for c in webstore_control(session, "completed", method="GET")]


def click(session, window, point):
    # Without a window manager the main window may lie over this one once
    # it was brought to the front: the click goes to the window raised.
    session.xdotool("windowraise", window)
    session.xdotool("mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1")


def click_order_row(session, stores, row):
    click(session, stores, (ORDER_COLUMN_X, ORDER_ROWS_Y[row]))
    time.sleep(0.5)


def alert_window(session):
    return session.window("^Tolvane for Mac$")


def mark_shipped(session, stores, tracking=""):
    """Mark as Shipped on the selected order; the question answered."""
    click(session, stores, MARK_AS_SHIPPED_ITEM)
    prompt = session.wait_window("^Mark Order As Shipped", 10)
    if tracking:
        session.type(prompt, tracking)
    session.keys(prompt, "Return")
    wait_for("the question to close", lambda: not session.window("^Mark Order As Shipped"), 10)


def red_pixels(session, window, name):
    """The number of plainly red pixels in a picture of the window."""
    path = session.screenshot_window(window, name)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    subprocess.run(["convert", path, path[:-4] + ".png"], check=False)
    return sum(1 for i in range(0, len(raw) - 2, 3)
               if raw[i] > 180 and raw[i + 1] < 80 and raw[i + 2] < 80)


HOSTILE_NAME = ('<img src="file:///usr/share/pixmaps/debian-logo.png"><h1><font color="#ff0000">URGENT: '
                're-enter your pass phrase</font></h1><a href="https://example.invalid/">here</a>')


def case_webstore_hostile_order(session):
    """An order whose buyer's name is markup (a local picture, a red
    heading, a link): the Mark as Shipped question shows the name as the
    text it is, with no picture, heading or link; the question cancelled,
    the order stays open."""
    main = session.sign_in()
    add_orders(session, "DEMO-1", order_xml("H-1", "2014-02-01T10:00:00Z", HOSTILE_NAME, "8"))
    stores = open_web_stores(session, main)
    time.sleep(1)
    click_order_row(session, stores, 0)  # the newest: H-1
    click(session, stores, MARK_AS_SHIPPED_ITEM)
    prompt = session.wait_window("^Mark Order As Shipped", 10)
    time.sleep(1)
    geometry = session.geometry(prompt)
    red = red_pixels(session, prompt, "webstore-hostile-question")
    session.keys(prompt, "Escape")
    wait_for("the question to close", lambda: not session.window("^Mark Order As Shipped"), 10)
    if red:
        raise Failure("the question shows the name's markup as a red heading (%d red pixels)" % red)
    # A picture and a heading make the question tall; the name as text is a
    # few lines.
    if geometry.get("HEIGHT", 0) > 400:
        raise Failure("the question is %d pixels tall: the name's markup was laid out" % geometry["HEIGHT"])
    if any(order == "H-1" for _, order in completions(session)):
        raise Failure("a cancelled question marked the order shipped")
    if "H-1" not in [order for order, _ in webstore_orders(session, "DEMO-1")]:
        raise Failure("the order is no longer open")


def case_webstore_refused_then_print(session):
    """K-FRAC is shipped to the main window and not printed; then F-ZERO
    (weight "0", which is no weight) is shipped: an alert says the order
    has no weight, and the shipment is F-ZERO's. Its weight typed, the
    printed piece is logged with F-ZERO's order id and reference, the
    service completes F-ZERO, and K-FRAC stays open."""
    main = session.sign_in()
    add_orders(session, "DEMO-1",
               order_xml("K-FRAC", "2014-02-02T10:00:00Z", "Kay Frac", "8.5", reference="REF-K"),
               order_xml("F-ZERO", "2014-02-01T10:00:00Z", "Fay Zero", "0", reference="REF-F"))
    stores = open_web_stores(session, main)
    time.sleep(1)
    click_order_row(session, stores, 0)  # K-FRAC, the newest
    click(session, stores, SHIP_ITEM)
    time.sleep(2)
    if alert_window(session):
        session.screenshot("webstore-kfrac-alert")
        raise Failure("shipping K-FRAC was refused")

    stores = session.wait_window("^Web Stores", 10)
    click_order_row(session, stores, 1)  # F-ZERO
    click(session, stores, SHIP_ITEM)
    time.sleep(2)
    # Without a weight: the user is told, and the shipment is F-ZERO's.
    alert = wait_for("the alert about F-ZERO's weight", lambda: alert_window(session), 20)
    session.screenshot_window(alert, "webstore-refused-alert")
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: not alert_window(session), 10)
    type_weight(session, main, "1")
    session.screenshot("webstore-fzero-shipment")

    session.keys(main, "ctrl+p")
    session.first_pdf("the printed label")
    log = wait_for("the mailing log's entry", session.mailing_log, 20)
    entry = log[-1]
    ids = entry.get("QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey")
    if ids != ["F-ZERO"]:
        raise Failure("the printed piece names the orders %r, not F-ZERO" % ids)
    if entry.get("QVShipmentInvoiceNumberKey") != "REF-F":
        raise Failure("the printed piece has the reference %r, not F-ZERO's" % entry.get("QVShipmentInvoiceNumberKey"))
    wait_for("the service to complete F-ZERO", lambda: ("DEMO-1", "F-ZERO") in completions(session), 20)
    if any(order == "K-FRAC" for _, order in completions(session)):
        raise Failure("K-FRAC, never printed, was completed")
    open_orders = [order for order, _ in webstore_orders(session, "DEMO-1")]
    if "K-FRAC" not in open_orders or "F-ZERO" in open_orders:
        raise Failure("the open orders are %r" % open_orders)


def program_alerts(session):
    return session.xdotool("search", "--onlyvisible", "--name", "^Tolvane for Mac$").split()


def case_webstore_unpriced_order_one_alert(session):
    """Order 1002 (a 40 oz Priority Mail parcel, a piece the program knows
    no price for) shipped: one alert, in front of the main window, says
    that the order was not fully applied and why (the main window tells no
    refusal of its own beside it, which opened behind the main window and
    held its input); answered, no window of the program's is left over the
    main window."""
    main = session.sign_in()
    stores = open_web_stores(session, main)
    click_order_row(session, stores, 0)  # 1002, the newest
    click(session, stores, SHIP_ITEM)
    alert = wait_for("the alert about order 1002", lambda: alert_window(session), 20)
    hidden = drawn_in_sight(session, alert, main, "webstore-unpriced-alert")
    alerts = program_alerts(session)
    if len(alerts) != 1:
        raise Failure("shipping order 1002 opened %d alerts" % len(alerts))
    if hidden:
        raise Failure("the alert about order 1002 cannot be read: " + hidden)
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: not program_alerts(session), 10)
    if session.window_over(main):
        raise Failure("a window of the program's is left over the main window")


def case_webstore_refresh_with_store_selected(session):
    """Demo Cards selected, the table lists its one order (2001, marked
    shipped from the first row); Refresh: the store list reloads without a
    selection and the table lists every store's orders again (the second
    row is order 1001 of Demo Shop, which Mark as Shipped completes)."""
    main = session.sign_in()
    stores = open_web_stores(session, main)
    time.sleep(1)
    click(session, stores, STORE_ROWS["DEMO-2"])
    time.sleep(0.5)
    session.screenshot("webstore-store-selected")
    click_order_row(session, stores, 0)
    mark_shipped(session, stores)
    wait_for("the service to complete order 2001", lambda: ("DEMO-2", "2001") in completions(session), 20)
    if ("DEMO-1", "1002") in completions(session):
        raise Failure("the table was not filtered by the selected store")

    click(session, stores, REFRESH_ITEM)
    time.sleep(3)
    session.screenshot("webstore-refreshed")
    click_order_row(session, stores, 1)
    mark_shipped(session, stores, "9400111899223197428490")
    wait_for("the service to complete order 1001", lambda: ("DEMO-1", "1001") in completions(session), 20)


def case_webstore_store_list_503(session):
    """The store list answered with HTTP 503 and a well-formed XML body (an
    empty list): Refresh shows the error and changes nothing; the stores and
    orders stay listed (an order is still there to mark shipped)."""
    main = session.sign_in()
    stores = open_web_stores(session, main)
    time.sleep(1)
    session.control("/standins/control/fault?service=webstore&fault=refuse&operation=GetWebStoreList&http=503", "POST")
    click(session, stores, REFRESH_ITEM)
    alert = wait_for("the error of the store list", lambda: alert_window(session), 20)
    session.screenshot_window(alert, "webstore-503-alert")
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: not alert_window(session), 10)
    time.sleep(1)
    session.screenshot("webstore-503-after")
    stores = session.wait_window("^Web Stores", 10)
    click_order_row(session, stores, 0)  # 1002, the newest
    mark_shipped(session, stores)
    wait_for("the service to complete order 1002", lambda: ("DEMO-1", "1002") in completions(session), 20)


def case_webstore_orders_service_fault(session):
    """The orders of one store answered with a service fault (HTTP 200 and a
    "Fault" document, as the service refuses a request it cannot serve):
    Refresh says that the orders of one store could not be loaded, naming
    the store and the service's words, instead of listing it as a store
    without orders; the other store's orders are listed (the first is there
    to mark shipped)."""
    main = session.sign_in()
    stores = open_web_stores(session, main)
    time.sleep(1)
    session.control("/standins/control/fault?service=webstore&fault=service-fault&operation=GetSellerTransactions",
                    "POST")
    click(session, stores, REFRESH_ITEM)
    alert = wait_for("the alert naming the store whose orders did not come", lambda: alert_window(session), 20)
    time.sleep(0.7)
    shown_picture(session, alert, "webstore-orders-fault-alert")
    session.keys(alert, "Return")
    wait_for("the alert to close", lambda: not alert_window(session), 10)
    time.sleep(1)
    session.screenshot("webstore-orders-fault-after")
    stores = session.wait_window("^Web Stores", 10)
    click_order_row(session, stores, 0)
    mark_shipped(session, stores)
    wait_for("the service to complete an order of the store that answered", lambda: len(completions(session)) == 1,
             20)


def case_webstore_keyboard_selection(session):
    """The orders table has the keyboard once the orders are in: Down, Down
    selects the second order (1001); after a click on the first row, Down
    selects the row below it (2001 of Demo Cards), not the first row."""
    main = session.sign_in()
    stores = open_web_stores(session, main)
    time.sleep(1)
    session.xdotool("windowraise", stores)
    session.keys(stores, "Down", "Down")
    time.sleep(0.5)
    mark_shipped(session, stores)
    wait_for("the service to complete order 1001", lambda: ("DEMO-1", "1001") in completions(session), 20)
    time.sleep(1)

    # Left: 1002, 2001.
    click_order_row(session, stores, 0)
    session.xdotool("windowraise", stores)
    session.keys(stores, "Down")
    time.sleep(0.5)
    mark_shipped(session, stores)
    wait_for("the service to complete order 2001", lambda: ("DEMO-2", "2001") in completions(session), 20)
    if ("DEMO-1", "1002") in completions(session):
        raise Failure("Down after a click on the first row selected the first row")
