"""A copy left open costs nothing: signed in and left alone on a local disk,
the program writes nothing to its support folder (the data's lock file is
written again only where another computer can reach the folder); on a
share (a plain bindfs view, FUSE as a network share is to the program) it
writes the lock file's record again no more often than the silence after
which another computer takes the data over needs, and no less."""
import ctypes
import os
import select
import struct
import time

from cases_nolocks import LOCK_NAME, holder_of
from cases_samedata import files_of
from session import SKIP, Failure, wait_for
from shared_views import fuse_missing, two_computers

# What inotify tells of a change reaching a folder: a file written, its
# attributes or times changed, made, moved or removed (reads and opens are
# left out).
IN_MODIFY, IN_ATTRIB, IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x2, 0x4, 0x40, 0x80, 0x100, 0x200
WRITES = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
KINDS = {IN_MODIFY: "written", IN_ATTRIB: "attributes changed", IN_MOVED_FROM: "moved away",
         IN_MOVED_TO: "moved in", IN_CREATE: "made", IN_DELETE: "removed"}

# How long a copy is left alone on a local disk: ten refreshes of a lock
# file written again every two seconds.
LOCAL_WINDOW_S = 20
# The silence after which a lock file's holder counts as gone, in the walk
# on a share (the program's own is 20 seconds), and how long that copy is
# watched.
SILENT_MS = 3000
SHARE_WINDOW_S = 9


class FolderWrites:
    """The changes that reach a folder and the folders in it (as they are
    when it starts watching), told by inotify, as (path, kind)."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise Failure("inotify: %s" % os.strerror(ctypes.get_errno()))
        self.folders = {}
        for root, _, _ in os.walk(folder):
            watch = self.libc.inotify_add_watch(self.fd, os.fsencode(root), WRITES)
            if watch < 0:
                raise Failure("inotify cannot watch %s: %s" % (root, os.strerror(ctypes.get_errno())))
            self.folders[watch] = root
        self.seen = []

    def close(self):
        os.close(self.fd)

    def _read(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return
        at = 0
        while at + 16 <= len(data):
            watch, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace")
            at += 16 + length
            kinds = [kind for bit, kind in KINDS.items() if mask & bit]
            if kinds:
                self.seen.append((os.path.join(self.folders.get(watch, "?"), name), "/".join(kinds)))

    def first_within(self, seconds):
        """Waits up to `seconds` for a change: the changes seen by then (none:
        the folder was left alone all that time)."""
        deadline = time.monotonic() + seconds
        while not self.seen and time.monotonic() < deadline:
            select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            self._read()
        return self.seen


def case_idle_copy_on_a_local_disk_writes_nothing(session):
    """Signed in on a support folder on a local disk, once the start's own
    writes are done (the zone chart fetched and written), the program is
    left alone for twenty seconds: nothing reaches the support folder or a
    folder in it (no file written, made, moved, removed or changed in its
    times), the lock file still names the program's process, and the
    program still runs."""
    session.sign_in()
    program = wait_for("the program's process", session.program_pid, 10)
    support = os.path.join(session.run_dir, "support")
    wait_for("the zone chart in the data", lambda: b"\nchart " in files_of(support).get("zoneChartCache", b""), 120)
    if not holder_of(support).get("process", "").startswith("%d " % program):
        raise Failure("the lock file names %r, not the program (%d)" % (holder_of(support), program))
    writes = FolderWrites(support)
    try:
        seen = writes.first_within(LOCAL_WINDOW_S)
    finally:
        writes.close()
    if seen:
        raise Failure("an idle copy wrote to its support folder on a local disk: %r" % seen[:10])
    if session.program_pid() != program:
        raise Failure("the program did not run on")


def case_idle_copy_on_a_share_writes_as_the_silence_needs(session):
    """A copy signed in on a plain bindfs view of a folder (a share), the
    silence after which another computer takes its data over shortened to
    three seconds, is left alone for three silences: the count its lock
    file's record holds rises no more than a refresh every sixth of the
    silence (a third of the silence, or half of the watch after it, which
    takes a third of the silence) allows, and by at least one refresh a
    third of the silence, so that the record never falls silent; its
    console says nothing of a lock file that cannot be written. Skipped
    where bindfs or /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    with two_computers(session, forwarding=False) as computers:
        if not computers:
            return SKIP
        computers.environment["TOLVANE_TEST_COMPUTER_NAME"] = "computer-1"
        computers.environment["TOLVANE_TEST_LOCK_HOLDER_SILENT_MS"] = str(SILENT_MS)
        first = computers.start_first()
        shared = computers.shared

        def refreshes():
            holder = holder_of(shared)
            if not holder.get("process", "").startswith("%d " % first.pid):
                raise Failure("the lock file names %r, not the copy (%d)" % (holder, first.pid))
            return int(holder["refreshes"])

        at_most_every_s = SILENT_MS / 6 / 1000
        at_least_every_s = SILENT_MS / 3 / 1000
        start, counted = time.monotonic(), refreshes()
        while time.monotonic() - start < SHARE_WINDOW_S:
            time.sleep(0.2)
            written = refreshes() - counted
            allowed = int((time.monotonic() - start) / at_most_every_s) + 1
            if written > allowed:
                raise Failure("the copy wrote its lock file %d times in %.1f s (a refresh every %.1f s allows %d)" %
                              (written, time.monotonic() - start, at_most_every_s, allowed))
        written, window = refreshes() - counted, time.monotonic() - start
        print("%d refreshes in %.1f s" % (written, window), flush=True)
        if written < int(window / at_least_every_s) - 1:
            raise Failure("the copy wrote its lock file only %d times in %.1f s" % (written, window))
        if "lock file" in computers.console_text() and "cannot be written" in computers.console_text():
            raise Failure("the copy said: %r" % computers.console_text()[-500:])
        if first.poll() is not None:
            raise Failure("the copy ended with %d" % first.returncode)
