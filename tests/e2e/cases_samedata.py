"""One copy per data: a copy started on the same support folder from another
session (another runtime folder, as from ssh, su or a second computer that
shares the home folder) is refused, also after the files of the data were
removed or made read-only, and ends with a status that says it did not run;
a copy whose data cannot be locked at all says so and does not run; and the
mailing log keeps every entry, also one that another writer added to its
file while the program ran."""
import datetime
import os
import plistlib
import subprocess

from cases_automation import tolvanetool
from cases_journal import answer_alerts, check_log_agrees
from cases_letters import print_a_letter
from cases_queue import run_second_copy, socket_path, tolvane_processes
from session import SKIP, Failure, wait_for

FOREIGN = "written by another writer"


def console_text(session):
    """What the stand-ins and the program they started wrote so far."""
    with open(session.banner_path, errors="replace") as f:
        return f.read()


def add_entry_as_another_writer(session):
    """Adds an entry to the mailing log's file as another program saves it:
    the whole list written to a new file renamed over the old one."""
    path = os.path.join(session.run_dir, "support", "mailinglog.plist")
    with open(path, "rb") as f:
        entries = plistlib.load(f)
    entries.append({"QVShipmentInvoiceNumberKey": FOREIGN,
                    "QVShipmentPrintDateKey": datetime.datetime.now().replace(microsecond=0)})
    with open(path + ".other", "wb") as f:
        plistlib.dump(entries, f, fmt=plistlib.FMT_BINARY)
    os.replace(path + ".other", path)
    return len(entries)


def environment_of(pid):
    """The environment the process was started with."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(entry.decode(errors="replace").split("=", 1) for entry in f.read().split(b"\0")
                    if b"=" in entry)


def other_session(session, first, name):
    """The environment in which a copy is started as the stand-ins started
    the first one (the same settings and support folder), from a session of
    its own (a new runtime folder, called `name`), and that folder."""
    environment = environment_of(first)
    runtime = os.path.join(session.workdir, name)
    os.makedirs(runtime, mode=0o700)
    environment["XDG_RUNTIME_DIR"] = runtime
    return environment, runtime


def copies_on(support):
    """The process ids of the copies of the program that run on the support
    folder."""
    return tolvane_processes("TOLVANE_SUPPORT_DIR", support)


def refused_in_other_session(session, first, name, picture=None, support=None, named=True):
    """A copy started on the first one's data from another session says
    that the program already runs on this data, on this computer and in
    which process (the first copy's), and ends with a status that
    says it did not run, making nothing in its runtime folder; tolvanetool
    of that session says the same at once, exits 255 and starts nothing.
    The first copy runs on, with its socket, the one copy on the data.
    `support`: the path the other session reaches that data by (the first
    copy's own path unless given)."""
    ours = environment_of(first)
    socket = os.path.join(ours["XDG_RUNTIME_DIR"], "zarururizevize2")
    inode = os.stat(socket).st_ino
    environment, runtime = other_session(session, first, name)
    if support:
        environment["TOLVANE_SUPPORT_DIR"] = support
    support = environment["TOLVANE_SUPPORT_DIR"]
    errors = run_second_copy(session, os.readlink("/proc/%d/exe" % first), environment,
                             lambda second, alert: picture and session.screenshot_window(alert, picture))
    # The data's lock file names the first copy: the refusal says where it
    # runs (`named`; not while the lock file is gone or something else stands
    # at its name).
    where = "already running on this data" + (", on this computer (process %d)" % first if named else "")
    if where not in errors:
        raise Failure("the second copy said %r" % errors[-300:])
    if os.listdir(runtime):
        raise Failure("the second copy made %r in its runtime folder" % os.listdir(runtime))
    if copies_on(ours["TOLVANE_SUPPORT_DIR"]) != [first] or os.stat(socket).st_ino != inode:
        raise Failure("the second copy touched the first")
    tool = subprocess.run([tolvanetool(session)], input=b"<Glimra><Purchase><Amount>1.00</Amount></Purchase></Glimra>",
                          capture_output=True, env=environment, timeout=60)
    if tool.returncode != 255 or b"already running on this data" not in tool.stderr or \
            (named and ("on this computer (process %d)" % first).encode() not in tool.stderr):
        raise Failure("tolvanetool of the other session ended with %d: %r" % (tool.returncode, tool.stderr[-300:]))
    if os.listdir(runtime) or copies_on(support) != ([first] if support == ours["TOLVANE_SUPPORT_DIR"] else []):
        raise Failure("tolvanetool of the other session started a copy: %r" % copies_on(support))


def case_second_copy_on_the_same_data(session):
    """Sign in and print a letter. A second copy started on the same
    settings and support folder from another session (its own runtime
    folder, so it cannot find the first's socket) says that the program is
    already running on this data and ends: it makes no socket, and the first
    copy runs on with its socket; tolvanetool of that session says the same
    at once and starts nothing. Another writer then adds an entry to the
    mailing log's file, and the first copy prints a second letter: the log
    holds the other writer's entry and both letters, each piece the vendor
    sold logged once, and no purchase record is left."""
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("the first letter's log entry", lambda: len(session.mailing_log()) == 1, 60)
    first = wait_for("the program's process", session.program_pid, 10)
    refused_in_other_session(session, first, "other-session", "samedata-already-running")

    entries = add_entry_as_another_writer(session)
    session.keys(main, "ctrl+p")
    check_second_letter_beside_the_other_writers_entry(session, entries)


def check_second_letter_beside_the_other_writers_entry(session, entries, picture=None):
    """The second letter's entry follows the other writer's, which the log
    holds once, and the log agrees with the vendor."""
    wait_for("the second letter's log entry", lambda: len(session.mailing_log()) == entries + 1, 60)
    answer_alerts(session, 2)
    if picture:
        session.screenshot_window(picture[0], picture[1])
    log = session.mailing_log()
    if [e.get("QVShipmentInvoiceNumberKey") for e in log].count(FOREIGN) != 1:
        raise Failure("the other writer's entry is not in the log once: %r" % log)
    if not log[-1].get("QVUSPSShipmentRHOPieceCountKey"):
        raise Failure("the log's newest entry is not the second letter: %r" % log[-1])
    check_log_agrees(session, 2)


def lock_files(support):
    """The lock files in the support folder (earlier programs kept the lock
    of their data in one)."""
    return [os.path.join(support, name) for name in os.listdir(support) if name.endswith(".lock")]


def case_samedata_lock_files_removed_while_a_copy_runs(session):
    """Sign in and print a letter. Every lock file in the support folder is
    removed while the program runs, as a user or a cleaning script does: a
    copy started on the same data from another session is still refused,
    and so is one from a third session once a folder stands where earlier
    programs kept their lock file
    (it ends with a status that says it did not run) and its tolvanetool
    starts nothing; the first copy prints a second letter, and is all the
    while the one copy on the data: the log holds both letters, each piece
    the vendor sold logged once."""
    main = session.sign_in()
    print_a_letter(session, main)
    wait_for("the first letter's log entry", lambda: len(session.mailing_log()) == 1, 60)
    first = wait_for("the program's process", session.program_pid, 10)
    support = os.path.join(session.run_dir, "support")
    removed = lock_files(support)
    for path in removed:
        os.remove(path)
    print("removed %r" % removed, flush=True)

    refused_in_other_session(session, first, "other-session", named=False)
    # A folder where earlier programs kept the lock file of their data: a
    # copy from a third session is refused all the same.
    # (The running copy locks its data's lock file again within seconds of
    # its removal: the folder takes its place.)
    put_folder_at(os.path.join(support, "zarururizevize2.lock"))
    refused_in_other_session(session, first, "third-session", named=False)

    session.keys(main, "ctrl+p")
    wait_for("the second letter's log entry", lambda: len(session.mailing_log()) == 2, 60)
    answer_alerts(session, 2)
    check_log_agrees(session, 2)


def set_immutable(path, on):
    """chattr +i / -i: even root cannot write the file or folder then.
    Answers whether it was done (the file system or the user may not)."""
    return subprocess.run(["chattr", "+i" if on else "-i", path], capture_output=True).returncode == 0


def case_samedata_read_only_data(session):
    """Sign in: the program holds its data. The support folder and every
    file in it are made read-only (by their modes, and immutable where the
    file system allows: root writes past modes): a copy started on the same
    data from another session is refused and ends with a status that says
    it did not run, and its tolvanetool starts nothing."""
    # Signed in, so that no panel of the first copy covers the second one's
    # alert (the walks run without a window manager).
    session.sign_in()
    first = wait_for("the program's process", session.program_pid, 10)
    support = os.path.join(session.run_dir, "support")
    made = [support] + [os.path.join(support, name) for name in os.listdir(support)
                        if os.path.isfile(os.path.join(support, name))]
    modes = {path: os.stat(path).st_mode & 0o7777 for path in made}
    immutable = []
    try:
        for path in reversed(made):
            os.chmod(path, 0o555 if path == support else 0o444)
            if set_immutable(path, True):
                immutable.append(path)
        print("read-only: %r, immutable: %r" % (made, immutable), flush=True)
        if os.geteuid() == 0 and support not in immutable:
            print("the folder cannot be made read-only for root here: only its modes are", flush=True)
        refused_in_other_session(session, first, "read-only-session", "samedata-read-only")
    finally:
        for path in immutable:
            set_immutable(path, False)
        for path, mode in modes.items():
            os.chmod(path, mode)


def case_samedata_data_that_cannot_be_locked(session):
    """A copy whose support folder cannot be made (its place is under a
    regular file), so that its data cannot be locked, says so in an alert
    that names the folder and the system's reason, and ends with a status
    that says it did not run; so does one started with a request (a file to
    open), which says on its error stream that the request was not carried
    out. tolvanetool there says why and exits 255. None of them makes
    anything in its runtime folder or starts a copy. (The copy the stand-ins
    started runs on other data; it is signed in, so that no panel of its own
    covers these alerts.)"""
    session.sign_in()
    first = wait_for("the program's process", session.program_pid, 10)
    environment, runtime = other_session(session, first, "no-lock-session")
    blocker = os.path.join(session.workdir, "a-file")
    with open(blocker, "w") as f:
        f.write("not a folder\n")
    support = os.path.join(blocker, "support")
    environment["TOLVANE_SUPPORT_DIR"] = support
    program = os.readlink("/proc/%d/exe" % first)

    errors = run_second_copy(session, program, environment,
                             lambda second, alert: session.screenshot_window(alert, "samedata-cannot-lock"))
    print("the copy said %r" % errors[-300:], flush=True)
    if "cannot run on this data" not in errors or support not in errors or "Not a directory" not in errors:
        raise Failure("the copy that cannot lock its data said %r" % errors[-300:])
    errors = run_second_copy(session, program, environment, arguments=[blocker])
    if "cannot run on this data" not in errors or "not carried out" not in errors:
        raise Failure("the copy started with a file said %r" % errors[-300:])

    tool = subprocess.run([tolvanetool(session)], input=b"<Glimra><Purchase><Amount>1.00</Amount></Purchase></Glimra>",
                          capture_output=True, env=environment, timeout=60)
    print("tolvanetool: %d %r" % (tool.returncode, tool.stderr[-300:]), flush=True)
    if tool.returncode != 255 or b"cannot run on this data" not in tool.stderr or b"Not a directory" not in tool.stderr:
        raise Failure("tolvanetool ended with %d: %r" % (tool.returncode, tool.stderr[-300:]))
    if os.listdir(runtime) or copies_on(support):
        raise Failure("a copy runs on the data it cannot lock: %r %r" % (os.listdir(runtime), copies_on(support)))


def put_folder_at(path):
    """A folder at the path in place of the file a running copy may have
    made there again meanwhile."""
    for _ in range(20):
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
        try:
            os.mkdir(path)
            return
        except FileExistsError:
            continue
    raise Failure("no folder could be put at %s" % path)


def steady_bytes(name, data):
    """The bytes of a file of the data as they stay while a copy runs: the
    data's lock file names its holder and counts how often the holder wrote
    it again (every few seconds); the count is left out."""
    if name != "zarururizevize2.lock":
        return data
    return b"".join(line for line in data.splitlines(keepends=True) if not line.startswith(b"refreshes="))


def files_of(folder):
    """The regular files of the folder, by name, with their contents (the
    lock file's as they stay, steady_bytes)."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                found[name] = steady_bytes(name, f.read())
    return found


def case_samedata_on_a_folder_two_computers_share(session):
    """One support folder seen through two FUSE views that pass file locks
    on to it (bindfs --enable-lock-forwarding), one view for each computer
    that shares the folder, as over NFS: a copy runs on the first view and
    is signed in; a copy started on the second view from a session of its
    own (another computer) says that the program already runs on this
    data, ends with a status that says it did not run and makes nothing in
    its runtime folder, and tolvanetool there says the same, exits 255 and
    starts nothing; the first copy runs on with its socket, and the files
    of the data are as they were. The data's lock file removed on the
    first computer while the copy runs is locked again by it, and a copy on
    the second computer is still refused. (A lock on the folder stays on the view
    that took it: the lock that reaches the other view is the one on a
    file.) Skipped where bindfs or /dev/fuse is missing."""
    from shared_views import fuse_missing, two_computers
    if fuse_missing():
        return SKIP
    with two_computers(session) as computers:
        if not computers:
            return SKIP
        shared, views = computers.shared, computers.views
        first = computers.start_first()
        before = files_of(shared)
        print("the data on the first view: %r" % sorted(before), flush=True)

        refused_in_other_session(session, first.pid, "computer-2-session", "samedata-two-computers",
                                 support=views[1])
        if first.poll() is not None:
            raise Failure("the first copy ended with %d" % first.returncode)
        after = files_of(shared)
        if after != before:
            raise Failure("the data changed: %r became %r" % (sorted(before), sorted(after)))

        # A cleaning script on the first computer removes the data's lock
        # file while the copy runs: the copy locks a new one within seconds,
        # before the second computer's copy can take it, which is refused
        # again.
        lock = os.path.join(views[0], "zarururizevize2.lock")
        os.remove(lock)
        wait_for("the first copy to lock its data's lock file again",
                 lambda: os.path.exists(lock) and "is locked again" in computers.console_text(), 60)
        refused_in_other_session(session, first.pid, "computer-2-second-session", support=views[1])
        if first.poll() is not None:
            raise Failure("the first copy ended with %d after its lock file was removed" % first.returncode)
