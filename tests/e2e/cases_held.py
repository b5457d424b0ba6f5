"""Held replies and the events a walk waits for before it releases them: the
stand-in vendor holds a reply (fault=hold) until the walk has seen what it
waits for, so that no step races a clock on a busy machine. Here too: when
the running program has taken a request that tolvanetool handed over."""
import os
import socket
import struct

from session import Failure, wait_for


def hold(session, service, request=None, count=1):
    """The vendor's service holds its next `count` replies (of the kind of
    request, when given) until the walk releases them; it does its work
    first (a piece is charged, a receipt recorded)."""
    path = "/standins/control/fault?service=%s&fault=hold&count=%d" % (service, count)
    if request:
        path += "&request=" + request
    session.control(path, "POST")


def held(session):
    """The replies the vendor holds and has not released."""
    return session.control("/standins/control/held")["held"]


def release(session, service):
    """Sends the replies the vendor holds of the service."""
    return session.control("/standins/control/release?service=%s" % service, "POST")["released"]


def wait_held(session, what, count=1, seconds=60):
    """Waits until the vendor holds `count` replies (the program now waits
    for the last)."""
    wait_for("the vendor to hold " + what, lambda: held(session) == count, seconds, 0.1)


# ---- the program's end of a local connection (the kernel's socket
# diagnostics over netlink, as `ss -x` reads them, without needing ss)

_NETLINK_SOCK_DIAG = 4
_SOCK_DIAG_BY_FAMILY = 20
_NLM_F_REQUEST_DUMP = 0x1 | 0x300
_NLMSG_ERROR = 2
_NLMSG_DONE = 3
_UDIAG_SHOW_PEER = 0x4
_UDIAG_SHOW_RQLEN = 0x10
_UNIX_DIAG_PEER = 2
_UNIX_DIAG_RQLEN = 4


def local_stream_sockets():
    """Every AF_UNIX stream socket of the machine that the kernel lists: a
    map from its inode to (its peer's inode or 0, the bytes waiting in its
    receive queue)."""
    request = struct.pack("=BBHIIIII", socket.AF_UNIX, 0, 0, 0xFFFFFFFF, 0, _UDIAG_SHOW_PEER | _UDIAG_SHOW_RQLEN,
                          0, 0)
    header = struct.pack("=IHHII", 16 + len(request), _SOCK_DIAG_BY_FAMILY, _NLM_F_REQUEST_DUMP, 1, 0)
    found = {}
    with socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, _NETLINK_SOCK_DIAG) as diag:
        diag.sendto(header + request, (0, 0))
        while True:
            data = diag.recv(1 << 16)
            offset = 0
            while offset + 16 <= len(data):
                length, kind = struct.unpack_from("=IH", data, offset)
                if kind == _NLMSG_DONE:
                    return found
                if kind == _NLMSG_ERROR or length < 16:
                    raise Failure("the kernel's socket diagnostics answered an error")
                family, kind_of_socket, _, _, inode = struct.unpack_from("=BBBBI", data, offset + 16)
                peer, queued = 0, 0
                at = offset + 16 + 16
                while at + 4 <= offset + length:
                    size, attribute = struct.unpack_from("=HH", data, at)
                    if size < 4:
                        break
                    if attribute == _UNIX_DIAG_PEER:
                        peer = struct.unpack_from("=I", data, at + 4)[0]
                    elif attribute == _UNIX_DIAG_RQLEN:
                        queued = struct.unpack_from("=I", data, at + 4)[0]
                    at += (size + 3) & ~3
                if family == socket.AF_UNIX and kind_of_socket == socket.SOCK_STREAM:
                    found[inode] = (peer, queued)
                offset += (length + 3) & ~3


def _socket_inodes(pid):
    inodes = set()
    folder = "/proc/%d/fd" % pid
    for entry in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, entry))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(int(target[len("socket:["):-1]))
    return inodes


def tool_request_taken(tool, document):
    """Whether the running program has taken the request of the tolvanetool
    process `tool`, whose standard input holds `document`. The tool first
    makes sure a copy runs (a connection it closes at once), then reads its
    whole standard input, then connects again, writes its request and sleeps
    in poll() until the answer comes. So the request is the program's when,
    all at once:
    - the tool has read its standard input to the document's end (the
      offset of its descriptor 0);
    - the tool sleeps (not running: it has written, and waits);
    - a socket of the tool is connected, and the program's end of that
      connection has nothing left to read (the program accepted it and read
      the request; an end still in the listen backlog is not listed).
    Answers False while the tool still works towards it; raises Failure
    once the tool has ended."""
    if tool.poll() is not None:
        raise Failure("tolvanetool ended (status %d) before the program took its request" % tool.returncode)
    try:
        with open("/proc/%d/fdinfo/0" % tool.pid) as f:
            offset = next(int(line.split()[1]) for line in f if line.startswith("pos:"))
        with open("/proc/%d/stat" % tool.pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        mine = _socket_inodes(tool.pid)
    except (OSError, StopIteration):
        return False
    if offset < len(document.encode("utf-8")) or state != "S" or not mine:
        return False
    sockets = local_stream_sockets()
    for inode in mine:
        peer = sockets.get(inode, (0, 0))[0]
        if peer and peer in sockets and sockets[peer][0] == inode and sockets[peer][1] == 0:
            return True
    return False


def wait_request_taken(tool, document, seconds=120):
    """Waits until the program has taken the tool's request (above)."""
    wait_for("the program to take tolvanetool's request", lambda: tool_request_taken(tool, document), seconds, 0.1)
