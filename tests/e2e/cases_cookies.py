"""Cookies stay with the host that set them: the web store's session cookie
goes back to the web store alone, and the update feed, reached on a host of
its own, neither receives it nor can set a cookie for the web store's host,
whatever request went before."""
import os
import socket
import ssl
import subprocess
import threading
import time

from cases_journal import restart
from cases_webstore import open_web_stores
from cases_webstore2 import REFRESH_ITEM, alert_window, click, webstore_control
from session import Failure, wait_for

# The feed's host: the build's update feed, reached through the walk's proxy.
FEED_HOST = "updates.tolvane.invalid"
# What the feed's reply sets: a cookie of its own host, and one it names the
# web store's host for (a host may not set a cookie for another).
FEED_COOKIES = ["FeedSession=feed-1; Path=/", "Planted=by-the-feed; Domain=127.0.0.1; Path=/"]
EMPTY_FEED = b'<?xml version="1.0"?><rss version="2.0"><channel><title>Tolvane</title></channel></rss>'


class FeedBehindProxy:
    """A web proxy on 127.0.0.1 that serves the update feed itself: it takes
    the program's CONNECT to the feed's host, speaks TLS there with a
    certificate of its own (the feed's domain is the walk's development
    domain, whose certificates the program does not check) and answers every
    request with an empty feed and FEED_COOKIES. It records the "Cookie"
    field of each request (None without one)."""

    def __init__(self, workdir):
        self.certificate = os.path.join(workdir, "feed-cert.pem")
        self.key = os.path.join(workdir, "feed-key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-noenc", "-subj", "/CN=" + FEED_HOST, "-days", "2", "-keyout", self.key,
                        "-out", self.certificate], check=True, capture_output=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(self.certificate, self.key)
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.url = "http://127.0.0.1:%d" % self.server.getsockname()[1]
        self.lock = threading.Lock()
        self.cookies = []
        self.refused = []
        threading.Thread(target=self._accept, daemon=True).start()

    def requests(self):
        with self.lock:
            return list(self.cookies)

    def _accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    @staticmethod
    def _head(stream):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = stream.recv(4096)
            if not chunk:
                return None
            data += chunk
        return data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")

    def _serve(self, connection):
        try:
            connection.settimeout(60)
            lines = self._head(connection)
            if not lines:
                return
            if lines[0].split()[:2] != ["CONNECT", FEED_HOST + ":443"]:
                with self.lock:
                    self.refused.append(lines[0])
                connection.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            with self.context.wrap_socket(connection, server_side=True) as tls:
                lines = self._head(tls)
                if not lines:
                    return
                cookie = None
                for line in lines[1:]:
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "cookie":
                        cookie = value.strip()
                with self.lock:
                    self.cookies.append(cookie)
                reply = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n"
                reply += "".join("Set-Cookie: %s\r\n" % c for c in FEED_COOKIES)
                reply += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(EMPTY_FEED)
                tls.sendall(reply.encode() + EMPTY_FEED)
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()

    def close(self):
        self.server.close()


def webstore_requests(session):
    """The web store's requests so far: (operation, "Cookie" field or None)."""
    return [(r["operation"], r["cookie"]) for r in webstore_control(session, "requests", method="GET")]


def case_cookies_webstore_then_update_check(session):
    """The update feed is served through a proxy on a host of its own. Sign
    in (the launch's update check reaches the feed); Web Stores: the store
    list's reply sets the web store's session cookie, which its next request
    carries; Tolvane > Check for Updates…: the feed's request carries no
    cookie of the web store's, and its reply sets one for its own host and
    one for the web store's host; "You're up to date!" is answered; Refresh
    in the Web Stores window: the web store's requests carry its session
    cookie alone, nothing the feed set."""
    feed = FeedBehindProxy(session.workdir)
    try:
        restart(session, environment="https_proxy=%s no_proxy=127.0.0.1,localhost "
                                     "TOLVANE_DEVELOPMENT_DOMAIN=tolvane.invalid" % feed.url)
        main = session.sign_in()
        wait_for("the launch's update check to reach the feed", feed.requests, 60)
        stores = open_web_stores(session, main)
        wait_for("the store's orders to be asked for",
                 lambda: any(op == "GetSellerTransactions" for op, _ in webstore_requests(session)), 20)
        asked = len(webstore_requests(session))
        # Tolvane > Check for Updates…: the menu opened with a click on the
        # main window (raised over the Web Stores window), its second item.
        session.xdotool("windowraise", main)
        session.xdotool("mousemove", "--window", main, "20", "10", "click", "1")
        time.sleep(0.5)
        session.xdotool("key", "--delay", "100", "Down", "Down", "Return")
        wait_for("the user's update check to reach the feed", lambda: len(feed.requests()) >= 2, 60)
        alert = wait_for("the update check's answer", lambda: alert_window(session), 30)
        session.screenshot("cookies-update-check")
        session.keys(alert, "Escape")
        wait_for("the answer to close", lambda: not alert_window(session), 10)
        click(session, stores, REFRESH_ITEM)
        wait_for("the refreshed store list and orders",
                 lambda: [op for op, _ in webstore_requests(session)[asked:]].count("GetSellerTransactions") >= 1,
                 30)
    finally:
        feed.close()
    to_feed = feed.requests()
    to_store = webstore_requests(session)
    print("feed requests' cookies: %r" % to_feed, flush=True)
    print("web store requests' cookies: %r" % to_store, flush=True)
    if feed.refused:
        raise Failure("the proxy was asked for other hosts: %r" % feed.refused)
    # The launch's check sets the feed's own cookie; the next carries it
    # and nothing else.
    if to_feed[0] is not None or to_feed[1] != "FeedSession=feed-1":
        raise Failure("the update feed's requests carried the cookies %r" % to_feed[:2])
    if to_store[0] != ("GetWebStoreList", None):
        raise Failure("the first web-store request was %r" % (to_store[0],))
    wrong = [(op, cookie) for op, cookie in to_store[1:] if cookie != "WebStoreSession=demo-session"]
    if wrong:
        raise Failure("web-store requests carried other cookies than the store's session: %r" % wrong)
