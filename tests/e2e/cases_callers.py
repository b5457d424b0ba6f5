"""Callers that give up, ask again or say they are done: a session-bus
caller that timed out and keeps its connection, asking again on it, gets
its purchase bought once and never one it was told failed; a purchase that
waits too long for its turn is answered "not carried out" before the bus's
default time-out; a caller of the program's socket that shuts its sending
side after its request gets its reply, and one that hangs up buys nothing."""
import os
import socket
import struct
import subprocess
import time

from cases_callbacks import purchase_reply
from cases_journal import check_log_agrees
from cases_queue import socket_path, start_tool, test_document
from cases_scripting import INTERFACE, SERVICE
from cases_waits import NOT_CARRIED_OUT, PURCHASE, PURCHASE_MILS, console
from session import Failure, wait_for

NOT_CARRIED_OUT_ERROR = "com.tolvane.Tolvane.Error.NotCarriedOut"
# The session bus's default reply time-out, in seconds.
BUS_DEFAULT_TIMEOUT = 25


# ---- a client of the session bus that keeps its connection

class BusConnection:
    """One connection to the session bus, as a script that keeps it: calls
    are sent and their replies read by serial, so that a call given up on
    (its time-out) may still be answered later on the same connection."""

    def __init__(self, address):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(self._socket_address(address))
        self.socket.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        self.buffer = b""
        line = self._read_line(10)
        if not line.startswith(b"OK"):
            raise Failure("the session bus refused the client: %r" % line)
        self.socket.sendall(b"BEGIN\r\n")
        self.serial = 0
        self.replies = {}
        name = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", (), 10)
        if name is None or name[0] != "reply":
            raise Failure("the session bus did not greet the client: %r" % (name,))
        self.name = name[2][0]

    @staticmethod
    def _socket_address(address):
        for entry in address.split(";"):
            transport, _, parameters = entry.partition(":")
            values = dict(p.split("=", 1) for p in parameters.split(",") if "=" in p)
            if transport == "unix" and "path" in values:
                return values["path"]
            if transport == "unix" and "abstract" in values:
                return "\0" + values["abstract"]
        raise Failure("no unix socket in the session bus address %r" % address)

    def _receive(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return False
        self.socket.settimeout(remaining)
        try:
            data = self.socket.recv(65536)
        except socket.timeout:
            return False
        if not data:
            raise Failure("the session bus closed the connection")
        self.buffer += data
        return True

    def _read_line(self, seconds):
        deadline = time.monotonic() + seconds
        while b"\r\n" not in self.buffer:
            if not self._receive(deadline):
                raise Failure("the session bus did not answer the client's greeting")
        line, _, self.buffer = self.buffer.partition(b"\r\n")
        return line

    # -- marshalling of the little the client sends and reads
    @staticmethod
    def _pad(data, alignment):
        return data + b"\0" * (-len(data) % alignment)

    @staticmethod
    def _text(data, text, code):
        encoded = text.encode("utf-8")
        if code == "g":
            return data + bytes([len(encoded)]) + encoded + b"\0"
        return BusConnection._pad(data, 4) + struct.pack("<I", len(encoded)) + encoded + b"\0"

    def send(self, destination, path, interface, member, arguments):
        """Sends a method call of string arguments; answers its serial."""
        self.serial += 1
        body = b""
        for argument in arguments:
            body = self._text(body, argument, "s")
        fields = [(1, "o", path), (2, "s", interface), (3, "s", member), (6, "s", destination)]
        if arguments:
            fields.append((8, "g", "s" * len(arguments)))
        header = struct.pack("<cBBBII", b"l", 1, 0, 1, len(body), self.serial)
        array = b""
        for code, kind, value in fields:
            # Offsets count from the message's start (the array starts at 16).
            array += b"\0" * (-(16 + len(array)) % 8)
            array += bytes([code, 1]) + kind.encode() + b"\0"
            padded = self._text(b"\0" * (16 + len(array)), value, kind)
            array += padded[16 + len(array):]
        message = self._pad(header + struct.pack("<I", len(array)) + array, 8) + body
        self.socket.sendall(message)
        return self.serial

    def _take_message(self):
        if len(self.buffer) < 16:
            return None
        order = "<" if self.buffer[0:1] == b"l" else ">"
        kind = self.buffer[1]
        body_length, _, fields_length = struct.unpack(order + "III", self.buffer[4:16])
        fields_end = 16 + fields_length
        body_start = fields_end + (-fields_end % 8)
        if len(self.buffer) < body_start + body_length:
            return None
        data = self.buffer[:body_start + body_length]
        self.buffer = self.buffer[body_start + body_length:]
        fields = {}
        position = 16
        while position < fields_end:
            position += -position % 8
            code = data[position]
            signature_length = data[position + 1]
            signature = data[position + 2:position + 2 + signature_length].decode()
            position += 3 + signature_length
            value, position = self._read_value(data, position, signature, order)
            fields[code] = value
        values = []
        position = body_start
        signature = fields.get(8, "")
        index = 0
        while index < len(signature):
            if signature[index] == "a" and signature[index + 1:index + 2] == "s":
                position += -position % 4
                (length,) = struct.unpack(order + "I", data[position:position + 4])
                position += 4
                end = position + length
                items = []
                while position < end:
                    item, position = self._read_value(data, position, "s", order)
                    items.append(item)
                values.append(items)
                index += 2
            else:
                value, position = self._read_value(data, position, signature[index], order)
                values.append(value)
                index += 1
        return kind, fields, values

    @staticmethod
    def _read_value(data, position, code, order):
        if code == "g":
            length = data[position]
            return data[position + 1:position + 1 + length].decode(), position + 2 + length
        position += -position % 4
        if code == "u":
            return struct.unpack(order + "I", data[position:position + 4])[0], position + 4
        if code in "so":
            (length,) = struct.unpack(order + "I", data[position:position + 4])
            text = data[position + 4:position + 4 + length].decode("utf-8", "replace")
            return text, position + 5 + length
        raise Failure("the client reads no values of type %r" % code)

    def reply(self, serial, seconds):
        """The reply to the call: ("reply", None, values), ("error", name,
        values), or None when none came within the seconds."""
        deadline = time.monotonic() + seconds
        while serial not in self.replies:
            message = self._take_message()
            if message is None:
                if not self._receive(deadline):
                    return None
                continue
            kind, fields, values = message
            if kind in (2, 3) and 5 in fields:
                self.replies[fields[5]] = ("reply" if kind == 2 else "error", fields.get(4), values)
        return self.replies[serial]

    def call(self, destination, path, interface, member, arguments, seconds):
        return self.reply(self.send(destination, path, interface, member, arguments), seconds)

    def call_program(self, method, *arguments):
        return self.send(SERVICE, "/Tolvane", INTERFACE, method, arguments)

    def close(self):
        self.socket.close()


# ---- the queue held by a purchase whose reply the vendor holds

def hold_the_queue(session):
    """tolvanetool hands over a Purchase, which the vendor charges and whose
    reply it holds: the program waits for it, and every request from
    outside waits behind it. Answers the tool, once the reply is held."""
    session.control("/standins/control/fault?service=postage&fault=hold&request=purchase", "POST")
    tool = start_tool(session, PURCHASE)
    wait_for("the vendor to hold the purchase's reply", lambda: session.control("/standins/control/held")["held"] >= 1,
             60, 0.1)
    return tool


def release_the_queue(session, tool):
    session.control("/standins/control/release?service=postage", "POST")
    try:
        stdout, stderr = tool.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        tool.kill()
        raise Failure("the held purchase got no reply after its release")
    if tool.returncode != 0 or purchase_reply(stdout.decode("utf-8")).findtext("Status") != "Success":
        raise Failure("the held purchase was answered %d %r %r" % (tool.returncode, stdout[:300], stderr[-300:]))


def answer_text(answer):
    if answer is None:
        return "no answer"
    kind, error, values = answer
    return "%s %s %r" % (kind, error or "", str(values)[:300])


def case_callers_bus_retry_buys_once(session):
    """Sign in; while a purchase handed over by tolvanetool waits for the
    vendor's held reply, a script with one connection to the session bus
    calls ProcessXMLFile with a Purchase of 4.00, gives up on it after 2
    seconds and asks again on the same connection. After the release the
    retry is answered Success; the first call is answered NotCarriedOut or
    not at all, and the vendor sold the retry's purchase once. Then, while
    another held purchase waits, the same script's Purchase called with the
    bus's default time-out is answered NotCarriedOut, with the wait as the
    reason, before that time-out; nothing is bought for it."""
    session.sign_in()
    path = os.path.join(session.workdir, "purchase.xml")
    with open(path, "w") as f:
        f.write(PURCHASE)
    bus = BusConnection(session.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        tool = hold_the_queue(session)
        first = bus.call_program("ProcessXMLFile", path)
        if bus.reply(first, 2) is not None:
            raise Failure("the Purchase was answered while the queue was held: %s" %
                          answer_text(bus.reply(first, 0)))
        again = bus.call_program("ProcessXMLFile", path)
        # The program reads a connection's calls in order: once the balance
        # is answered, the retry has come.
        balance = bus.reply(bus.call_program("CurrentBalance"), 30)
        if balance is None or balance[0] != "reply":
            raise Failure("the balance was answered %s during the held purchase" % answer_text(balance))
        release_the_queue(session, tool)
        retried = bus.reply(again, 120)
        print("the retry: %s" % answer_text(retried), flush=True)
        if retried is None or retried[0] != "reply" or \
                purchase_reply(retried[2][0]).findtext("Status") != "Success":
            raise Failure("the retry was answered %s" % answer_text(retried))
        told = bus.reply(first, 0)
        print("the call given up on: %s" % answer_text(told), flush=True)
        if told is not None and (told[0] != "error" or told[1] != NOT_CARRIED_OUT_ERROR):
            raise Failure("the call given up on was answered %s" % answer_text(told))
        time.sleep(2)
        check_log_agrees(session, 0, [PURCHASE_MILS, PURCHASE_MILS])

        # A Purchase that waits longer for its turn than its caller may: a
        # document of its own (the same one again would be answered with the
        # kept reply of the retry).
        other = os.path.join(session.workdir, "purchase-6.xml")
        with open(other, "w") as f:
            f.write(PURCHASE.replace("4.00", "6.00"))
        tool = hold_the_queue(session)
        started = time.monotonic()
        waiting = bus.call_program("ProcessXMLFile", other)
        answered = bus.reply(waiting, BUS_DEFAULT_TIMEOUT)
        took = time.monotonic() - started
        print("the Purchase behind the held one: %s after %.1f s" % (answer_text(answered), took), flush=True)
        if answered is None:
            raise Failure("the Purchase behind the held one got no answer within the bus's default time-out")
        if answered[0] != "error" or answered[1] != NOT_CARRIED_OUT_ERROR or "waited" not in answered[2][0]:
            raise Failure("the Purchase behind the held one was answered %s" % answer_text(answered))
        release_the_queue(session, tool)
        if "it waited" not in console(session):
            raise Failure("the console does not say that the Purchase waited too long")
        time.sleep(3)
        check_log_agrees(session, 0, [PURCHASE_MILS] * 3)
    finally:
        bus.close()


case_callers_bus_retry_buys_once.session_bus = True


# ---- the program's socket

def frame(method, text):
    fields = [method.encode("ascii"), text.encode("utf-8")]
    return b"".join(struct.pack(">I", len(field)) + field for field in fields)


def read_frames(connection, seconds):
    """Every answer frame read until the program closes the connection;
    None when it stays open longer than the seconds."""
    connection.settimeout(seconds)
    data = b""
    try:
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        return None
    frames = []
    while len(data) >= 4:
        fields = []
        for _ in range(2):
            (length,) = struct.unpack(">I", data[:4])
            fields.append(data[4:4 + length].decode("utf-8", "replace"))
            data = data[4 + length:]
        frames.append(tuple(fields))
    return frames


def caller_of_the_socket(session, document):
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(socket_path(session))
    connection.sendall(frame("processXML:", document))
    return connection


def case_callers_socket_half_closed(session):
    """Sign in; a caller of the program's socket sends a Test document and
    shuts its sending side ("that is all"): it gets the reply, with its
    package's Success, and the program closes the connection. While a
    purchase handed over by tolvanetool waits for the vendor's held reply,
    one caller sends a Purchase of 4.00 and shuts its sending side, another
    sends the same and hangs up: after the release the first gets its
    Success and the second buys nothing (the console says so); the vendor
    sold two purchases, the tool's and the first caller's."""
    session.sign_in()
    done = caller_of_the_socket(session, test_document(1, "half"))
    done.shutdown(socket.SHUT_WR)
    answers = read_frames(done, 120)
    done.close()
    print("the half-closed caller: %r" % (answers,), flush=True)
    if not answers or answers[0][0] != "OK" or "<Status>Success</Status>" not in answers[0][1]:
        raise Failure("the caller that shut its sending side was answered %r" % (answers,))

    tool = hold_the_queue(session)
    staying = caller_of_the_socket(session, PURCHASE)
    staying.shutdown(socket.SHUT_WR)
    gone = caller_of_the_socket(session, PURCHASE)
    gone.shutdown(socket.SHUT_WR)
    gone.close()
    release_the_queue(session, tool)
    answers = read_frames(staying, 120)
    staying.close()
    print("the half-closed Purchase: %r" % (answers,), flush=True)
    if not answers or answers[0][0] != "OK" or purchase_reply(answers[0][1]).findtext("Status") != "Success":
        raise Failure("the Purchase of the caller that shut its sending side was answered %r" % (answers,))
    wait_for("the console to say the gone caller's request was not carried out",
             lambda: NOT_CARRIED_OUT in console(session), 30)
    time.sleep(2)
    check_log_agrees(session, 0, [PURCHASE_MILS, PURCHASE_MILS])
