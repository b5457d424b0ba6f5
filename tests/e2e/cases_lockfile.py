"""What the data's lock file proves. A copy that cannot write a record
naming itself (its support folder's file system full) does not run beside
the copy the file names, and is refused with the reason when nobody holds
the data; a file that names nobody, or the running copy itself, put over the
lock file is made again by that copy, which goes on while a second copy is
refused; a copy killed and left a zombie (its parent has not waited for it)
holds nothing, and the next start runs."""
import os
import signal
import subprocess

from cases_nolocks import LOCK_NAME, copy_runs, holder_of, run_and_say
from cases_queue import run_second_copy
from cases_samedata import other_session
from session import SKIP, Failure, wait_for
from shared_views import fuse_missing, stop_process, two_computers


def fill(folder):
    """Fills the file system of the folder to its last byte, with a file of
    the walk's own."""
    with open(os.path.join(folder, ".filler"), "ab", buffering=0) as f:
        for chunk in (1 << 20, 4096, 1):
            try:
                while True:
                    f.write(b"x" * chunk)
            except OSError as error:
                if error.errno != 28:  # ENOSPC
                    raise


def second_computer(computers, name):
    """The environment of a copy on the second view, as computer-2."""
    environment = computers.environment_on(computers.views[1], name)
    environment["TOLVANE_TEST_COMPUTER_NAME"] = "computer-2"
    return environment


def refused_on_second_computer(computers, name):
    """A copy on the second computer is refused as already running on this
    data, on computer-1, and the first copy runs on."""
    errors, ran = run_and_say(computers, second_computer(computers, name), name)
    if ran or "already running on this data, on computer-1" not in errors:
        raise Failure("the second computer's copy %s: %r" % ("ran" if ran else "said", errors[-300:]))
    if computers.first.poll() is not None:
        raise Failure("the first copy ended with %d" % computers.first.returncode)


def case_lockfile_full_file_system_second_copy_refused(session):
    """The shared support folder is a small file system of its own, seen
    through two plain bindfs views (no lock passed on). A copy runs on the
    first view (computer-1), signed in; the file system is then filled to
    its last byte. A copy started on the second view (computer-2), which
    cannot write a record naming itself, reads whom the lock file names and
    is refused as already running on this data, on computer-1; the first
    copy runs on. Once the first copy has ended and its lock file names
    nobody, a copy on the second view is refused all the same: its alert
    says that the data's lock file could not be written and why, and it
    makes nothing in its runtime folder. Skipped where bindfs, /dev/fuse or a
    tmpfs mount is missing."""
    if fuse_missing():
        return SKIP
    with two_computers(session, forwarding=False, size="16m") as computers:
        if not computers:
            return SKIP
        computers.environment["TOLVANE_TEST_COMPUTER_NAME"] = "computer-1"
        first = computers.start_first()
        fill(computers.shared)
        refused_on_second_computer(computers, "computer-2-full")

        stop_process(first)
        # A copy that ended names nobody (one killed on its way out is
        # emptied here as it would have); the page that frees is filled.
        with open(os.path.join(computers.shared, LOCK_NAME), "r+b") as f:
            f.truncate(0)
        fill(computers.shared)
        environment = second_computer(computers, "computer-2-nobody")
        errors = run_second_copy(session, computers.program, environment)
        print("the copy said %r" % errors[-300:], flush=True)
        if "lock file \"%s\" could not be written (%s)" % (LOCK_NAME, os.strerror(28)) not in errors:
            raise Failure("the copy on the full file system said %r" % errors[-300:])
        if os.listdir(environment["XDG_RUNTIME_DIR"]):
            raise Failure("the copy made %r in its runtime folder" % os.listdir(environment["XDG_RUNTIME_DIR"]))
        if holder_of(computers.shared):
            raise Failure("the lock file names %r" % holder_of(computers.shared))


def case_lockfile_file_put_over_the_lock_file_copy_goes_on(session):
    """A copy runs on the first of two plain bindfs views (computer-1),
    signed in. A file that names nobody, and then a copy of the copy's own
    record, is put over its lock file (written beside it and renamed over
    it): each time the copy makes its lock file again or keeps it, naming
    itself, and goes on (it does not say that another copy took the data),
    and a copy started on the second view (computer-2) is refused as
    already running on this data, on computer-1. Skipped where bindfs or
    /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    with two_computers(session, forwarding=False) as computers:
        if not computers:
            return SKIP
        computers.environment["TOLVANE_TEST_COMPUTER_NAME"] = "computer-1"
        first = computers.start_first()
        lock = os.path.join(computers.shared, LOCK_NAME)
        with open(lock, "rb") as f:
            own = f.read()
        locked_again = "it is locked again"
        for what, contents in (("a file naming nobody", b"\x7fnot a record of anyone\n"),
                               ("a copy of the copy's own record", own)):
            before = computers.console_text().count(locked_again)
            with open(lock + ".put", "wb") as f:
                f.write(contents)
            os.replace(lock + ".put", lock)
            print("put over the lock file: %s" % what, flush=True)

            def mended():
                text = computers.console_text()
                if "took its lock file" in text:
                    raise Failure("the copy took %s for another copy: %r" % (what, text[-400:]))
                return text.count(locked_again) > before and \
                    holder_of(computers.shared).get("process", "").startswith("%d " % first.pid)
            wait_for("the copy to make its lock file again after %s" % what, mended, 60)
            refused_on_second_computer(computers, "computer-2-after-%d" % len(contents))
            if "took its lock file" in computers.console_text():
                raise Failure("the copy took %s for another copy" % what)


def process_state(pid):
    """The state letter of the process (None: no such process)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, IndexError):
        return None


def case_lockfile_killed_copy_left_a_zombie_next_start_runs(session):
    """A copy runs on a support folder of its own, started by the walk; it
    is killed, and the walk does not wait for it, so that it stays a zombie.
    The next copy started on that data runs (the zombie holds nothing), and
    the lock file names it."""
    session.sign_in()
    standins_copy = wait_for("the program's process", session.program_pid, 10)
    program = os.readlink("/proc/%d/exe" % standins_copy)
    support = os.path.join(session.workdir, "zombie-support")
    first_environment, first_runtime = other_session(session, standins_copy, "zombie-first")
    first_environment["TOLVANE_SUPPORT_DIR"] = support
    next_environment, next_runtime = other_session(session, standins_copy, "zombie-next")
    next_environment["TOLVANE_SUPPORT_DIR"] = support
    first = next_copy = None
    try:
        with open(os.path.join(session.workdir, "zombie-first.log"), "w") as console:
            first = subprocess.Popen([program], env=first_environment, stdout=console, stderr=subprocess.STDOUT)
        wait_for("the first copy to run", lambda: copy_runs(first_runtime), 120)
        wait_for("the lock file to name the first copy",
                 lambda: holder_of(support).get("process", "").startswith("%d " % first.pid), 60)
        # Killed and not waited for (Popen.poll or wait would reap it).
        os.kill(first.pid, signal.SIGKILL)
        wait_for("the first copy to be a zombie", lambda: process_state(first.pid) == "Z", 60)

        log = os.path.join(session.workdir, "zombie-next.log")
        with open(log, "w") as console:
            next_copy = subprocess.Popen([program], env=next_environment, stdout=console, stderr=subprocess.STDOUT)

        def said():
            with open(log, errors="replace") as f:
                text = f.read()
            return text if ("already running on this data" in text or next_copy.poll() is not None or
                            copy_runs(next_runtime)) else None
        text = wait_for("the next copy to say whether it runs", said, 120)
        if not copy_runs(next_runtime):
            raise Failure("the next copy did not run beside a zombie: %r" % text[-300:])
        if process_state(first.pid) != "Z":
            raise Failure("the first copy is no longer a zombie: the walk proves nothing")
        if not holder_of(support).get("process", "").startswith("%d " % next_copy.pid):
            raise Failure("the lock file names %r, not the next copy" % holder_of(support))
    finally:
        stop_process(next_copy)
        if first:
            first.kill()
            first.wait(30)
