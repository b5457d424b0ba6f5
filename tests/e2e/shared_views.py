"""One support folder that two computers share, seen through two FUSE views
of it made by bindfs, one view for each computer: with file locks passed
on to the folder underneath (as an NFS client passes them to its server),
or without (as sshfs or an SMB mount without byte-range locks). A copy of
the program runs on the first view, signed in, in a session of its own."""
import contextlib
import os
import shutil
import subprocess

from cases_samedata import files_of, other_session
from session import wait_for


def fuse_missing():
    """Whether no FUSE view can be made here: says why (the walk is then
    skipped)."""
    for tool in ("bindfs", "fusermount"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool, flush=True)
            return True
    if not os.path.exists("/dev/fuse"):
        print("skipped: no /dev/fuse", flush=True)
        return True
    return False


def mount_view(folder, view, forwarding=True):
    """A FUSE view of the folder at `view` (bindfs), passing file locks on
    to the folder underneath or not: a view stands for one computer.
    Answers whether it was mounted."""
    os.makedirs(view, exist_ok=True)
    options = ["--multithreaded"] + (["--enable-lock-forwarding"] if forwarding else [])
    done = subprocess.run(["bindfs", *options, folder, view], capture_output=True, text=True)
    if done.returncode != 0:
        print("bindfs: %s" % done.stderr.strip(), flush=True)
    return done.returncode == 0 and os.path.ismount(view)


def unmount_view(view):
    if subprocess.run(["fusermount", "-u", view], check=False).returncode != 0:
        subprocess.run(["fusermount", "-u", "-z", view], check=False)


def stop_process(process):
    """Ends a process started by a walk, asked first, killed if it lingers."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)


class TwoComputers:
    """The shared folder, its views, the program and the environment of the
    first computer's session, and the first copy once started."""

    def __init__(self, session, shared, views, program, environment):
        self.session = session
        self.shared = shared
        self.views = views
        self.program = program
        self.environment = environment
        self.first = None
        self.console = os.path.join(session.workdir, "computer-1.log")

    def start_first(self):
        """Starts the first computer's copy on the first view and signs it
        in; answers once its zone chart is in the data (once its main window
        shows it fetches the chart and writes it twice, first its date, then
        the chart: on a busy machine some seconds later)."""
        with open(self.console, "w") as console:
            self.first = subprocess.Popen([self.program], env=self.environment, stdout=console,
                                          stderr=subprocess.STDOUT)
        self.session.sign_in()
        wait_for("the first copy's zone chart in its data",
                 lambda: b"\nchart " in files_of(self.shared).get("zoneChartCache", b""), 120)
        return self.first

    def console_text(self):
        with open(self.console, errors="replace") as f:
            return f.read()

    def environment_on(self, view, name):
        """The environment of a session of its own (runtime folder `name`)
        on the computer of the view."""
        environment, _ = other_session(self.session, self.standins_copy, name)
        environment["TOLVANE_SUPPORT_DIR"] = view
        return environment


@contextlib.contextmanager
def two_computers(session, forwarding=True, size=None):
    """Signs the stand-ins' copy in (on data of its own, so that no panel of
    its own covers the copies of the walk), makes the shared folder and its
    two views, and yields a TwoComputers (None where bindfs cannot mount);
    ends the first copy and unmounts the views after. `size`: the shared
    folder is a file system of its own of that size (a tmpfs; None where it
    cannot be mounted), so that a walk can fill it."""
    session.sign_in()
    standins_copy = wait_for("the program's process", session.program_pid, 10)
    shared = os.path.join(session.workdir, "shared-support")
    os.makedirs(shared)
    views = [os.path.join(session.workdir, "computer-%d" % n, "support") for n in (1, 2)]
    mounted = []
    computers = None
    if size:
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "tolvane-walk", shared],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print("skipped: no file system can be mounted here: %s" % done.stderr.strip(), flush=True)
            yield None
            return
    try:
        for view in views:
            if not mount_view(shared, view, forwarding):
                print("skipped: bindfs cannot mount here", flush=True)
                yield None
                return
            mounted.append(view)
        environment, _ = other_session(session, standins_copy, "computer-1-session")
        environment["TOLVANE_SUPPORT_DIR"] = views[0]
        computers = TwoComputers(session, shared, views, os.readlink("/proc/%d/exe" % standins_copy), environment)
        computers.standins_copy = standins_copy
        yield computers
    finally:
        if computers:
            stop_process(computers.first)
        for view in mounted:
            unmount_view(view)
        if size:
            subprocess.run(["umount", "-l", shared], check=False)
