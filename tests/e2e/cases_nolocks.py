"""One support folder that two computers share over a file system that
passes no file lock on (two plain bindfs views of it, as sshfs or an SMB
mount without byte-range locks: each view grants its own flock). The data's
lock file names the copy that holds it and is written again every few
seconds: a copy on the other computer is refused and told where the copy
runs; of twenty copies started at the same instant on both computers one
runs; a copy whose computer went down is taken over once its lock file has
been silent for long, its start showing on whom and how long it waits
meanwhile; a copy whose lock file the other computer's copy took is told
where the data is held and what to do, and doing so works. A test build
names each view's computer (TOLVANE_TEST_COMPUTER_NAME) and shortens the
silence allowed (TOLVANE_TEST_LOCK_HOLDER_SILENT_MS)."""
import os
import signal
import subprocess
import time

from cases_automation import hand_over, tolvanetool
from cases_movedfolder import picture_alert, program_alert
from cases_samedata import files_of, refused_in_other_session
from cases_waits import PURCHASE, in_sight
from session import SKIP, Failure, wait_for
from shared_views import fuse_missing, stop_process, two_computers

LOCK_NAME = "zarururizevize2.lock"
# How long a lock file may go unwritten before its holder counts as gone, in
# this walk (the program's own is 20 seconds).
SILENT_MS = 12000
# What a copy whose data another computer's copy took is told to do.
TAKEN_ADVICE = "The data is held there now. To work on it here, quit the copy of Tolvane on computer-2 first, " \
    "then open Tolvane here again."


def holder_of(shared):
    """The holder the data's lock file names: its fields (empty: none)."""
    try:
        with open(os.path.join(shared, LOCK_NAME), "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
    except FileNotFoundError:
        return {}
    if not lines or lines[0] != "Tolvane data lock":
        return {}
    return dict(line.split("=", 1) for line in lines[1:] if "=" in line)


def tool_refused(session, environment, where):
    """tolvanetool of that session says at once that a copy runs on this
    data, and where; it exits 255."""
    tool = subprocess.run([tolvanetool(session)], input=b"<Glimra><Purchase><Amount>1.00</Amount></Purchase></Glimra>",
                          capture_output=True, env=environment, timeout=60)
    if tool.returncode != 255 or b"already running on this data" not in tool.stderr or \
            where.encode() not in tool.stderr:
        raise Failure("tolvanetool ended with %d: %r" % (tool.returncode, tool.stderr[-300:]))


def copy_runs(runtime):
    """Whether the copy of that runtime folder runs (its socket is there)."""
    return os.path.exists(os.path.join(runtime, "zarururizevize2"))


def case_samedata_share_without_locks_second_copy_refused(session):
    """A copy runs on the first view ("computer-1"), signed in. A copy
    started on the second view ("computer-2"), whose flock is granted
    whatever the first holds, is refused as already running on this data,
    on computer-1, makes nothing in its runtime folder, and tolvanetool
    there says the same; the data is as it was and the first copy runs on.
    The first copy is then killed, as a computer that lost its power: a copy
    on the second computer is refused while the lock file was written
    lately, and runs once it has been silent for longer than allowed; a
    copy on the first computer is then refused as running on computer-2.
    Skipped where bindfs or /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    later = []
    with two_computers(session, forwarding=False) as computers:
        if not computers:
            return SKIP
        try:
            computers.environment["TOLVANE_TEST_COMPUTER_NAME"] = "computer-1"
            computers.environment["TOLVANE_TEST_LOCK_HOLDER_SILENT_MS"] = str(SILENT_MS)
            first = computers.start_first()
            shared, views = computers.shared, computers.views
            before = files_of(shared)

            second = computers.environment_on(views[1], "computer-2-session")
            second["TOLVANE_TEST_COMPUTER_NAME"] = "computer-2"
            second["TOLVANE_TEST_LOCK_HOLDER_SILENT_MS"] = str(SILENT_MS)
            # A copy on the other view under the first one's computer name:
            # refused by its live process.
            refused_in_other_session(session, first.pid, "same-computer-other-view", "nolocks-refused",
                                     support=views[1])
            errors, ran = run_and_say(computers, second, "computer-2-refused", "nolocks-other-computer")
            if ran or "already running on this data, on computer-1" not in errors:
                raise Failure("the second computer's copy said %r" % errors[-300:])
            tool_refused(session, second, "on computer-1")
            if holder_of(shared).get("computer") != "computer-1" or \
                    not holder_of(shared).get("process", "").startswith("%d " % first.pid):
                raise Failure("the lock file names %r, not the first copy" % holder_of(shared))
            if first.poll() is not None:
                raise Failure("the first copy ended with %d" % first.returncode)
            if files_of(shared) != before:
                raise Failure("the data changed: %r became %r" % (sorted(before), sorted(files_of(shared))))

            # The first computer goes down: its copy ends without a word.
            first.send_signal(signal.SIGKILL)
            first.wait(30)
            died = time.time()
            errors, ran = run_and_say(computers, second, "computer-2-too-soon")
            if ran and ran - died < SILENT_MS / 1000:
                raise Failure("a copy ran on data whose holder was silent only %.1f s: %r" %
                              (ran - died, errors[-300:]))
            if not ran and "already running on this data, on computer-1" not in errors:
                raise Failure("the second computer's copy said %r soon after the first one died" % errors[-300:])
            wait_for("the lock file to be silent for longer than allowed",
                     lambda: time.time() - os.stat(os.path.join(shared, LOCK_NAME)).st_mtime > SILENT_MS / 1000 + 1,
                     60, 0.2)
            runtime = os.path.join(session.workdir, "computer-2-taking-over")
            os.makedirs(runtime, mode=0o700)
            second["XDG_RUNTIME_DIR"] = runtime
            with open(os.path.join(session.workdir, "computer-2.log"), "w") as console:
                taking = subprocess.Popen([computers.program], env=second, stdout=console, stderr=subprocess.STDOUT)
            later.append(taking)
            watch_shown(session, taking, runtime, "nolocks-silent-holder-wait")
            wait_for("the second computer's copy to take the data over", lambda: copy_runs(runtime), 120, 0.2)
            if holder_of(shared).get("computer") != "computer-2":
                raise Failure("the lock file names %r after the take-over" % holder_of(shared))
            again = computers.environment_on(views[0], "computer-1-again")
            again["TOLVANE_TEST_COMPUTER_NAME"] = "computer-1"
            again["TOLVANE_TEST_LOCK_HOLDER_SILENT_MS"] = str(SILENT_MS)
            errors, ran = run_and_say(computers, again, "computer-1-again")
            if ran or "already running on this data, on computer-2" not in errors:
                raise Failure("the first computer's copy said %r after the take-over" % errors[-300:])
            if taking.poll() is not None:
                raise Failure("the copy that took over ended with %d" % taking.returncode)
        finally:
            for process in later:
                stop_process(process)


def watch_shown(session, process, runtime, picture):
    """While the copy's claim watches the silent holder (before it runs: no
    socket yet), its progress panel shows, drawn (pictured as PICTURE.png);
    its console says on whom it waits."""
    def panel():
        if copy_runs(runtime) or process.poll() is not None:
            raise Failure("the copy ended its wait on the silent holder without showing it (status %r)" %
                          process.poll())
        return (session.xdotool("search", "--onlyvisible", "--pid", str(process.pid)).split() or [None])[0]

    shown = wait_for("the copy's panel to show its wait on the silent holder", panel, 120, 0.05)

    def drawn():
        if copy_runs(runtime):
            raise Failure("the copy's wait on the silent holder ended before its panel was drawn")
        return in_sight(session, shown, shown, picture) is None

    wait_for("the panel of the wait to be drawn", drawn, 30, 0.1)
    with open(os.path.join(session.workdir, "computer-2.log"), errors="replace") as f:
        if "names a copy of Tolvane on computer-1 that has not written it lately" not in f.read():
            raise Failure("the copy did not say on whom it waits")


def case_samedata_share_without_locks_taken_data_told_where(session):
    """A copy runs on the first view ("computer-1"), signed in, looking at
    its lock file only when it charges (TOLVANE_TEST_DATA_LOCK_LOOK_MS: ten
    minutes). The lock file is removed on the second view, and a copy
    started there ("computer-2") makes its own and runs. A purchase that
    tolvanetool hands to the first copy is refused: nothing is charged
    here, the data is held on computer-2, and to work on it here the copy
    there is quit first; the first copy's alert says so (pictured), and it
    ends with status 1 once answered. Done as told: a copy started on
    computer-1 is refused while computer-2's copy runs, and runs once that
    copy has quit. Skipped where bindfs or /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    later = []
    with two_computers(session, forwarding=False) as computers:
        if not computers:
            return SKIP
        try:
            computers.environment["TOLVANE_TEST_COMPUTER_NAME"] = "computer-1"
            computers.environment["TOLVANE_TEST_DATA_LOCK_LOOK_MS"] = "600000"
            first = computers.start_first()
            views = computers.views
            os.remove(os.path.join(views[1], LOCK_NAME))
            second = computers.environment_on(views[1], "computer-2-session")
            second["TOLVANE_TEST_COMPUTER_NAME"] = "computer-2"
            runtime = second["XDG_RUNTIME_DIR"]
            with open(os.path.join(session.workdir, "computer-2.log"), "w") as console:
                taking = subprocess.Popen([computers.program], env=second, stdout=console, stderr=subprocess.STDOUT)
            later.append(taking)
            wait_for("the second computer's copy to take the data", lambda: copy_runs(runtime), 120, 0.2)
            # Its sign-in panel is put aside, so that it covers neither the
            # first copy's window nor its alert.
            panel = wait_for("the second computer's sign-in panel",
                             lambda: (session.xdotool("search", "--onlyvisible", "--pid", str(taking.pid), "--name",
                                                      "Postage Account").split() or [None])[0], 90)
            session.xdotool("windowmove", "--sync", panel, "1000", "700")
            vendor_before = session.account()

            status, reply, errors = hand_over(session, PURCHASE, 120, computers.environment)
            print("tolvanetool on computer-1 ended with %d: %r %r" % (status, reply[-600:], errors[-300:]),
                  flush=True)
            if TAKEN_ADVICE not in reply + errors or "Quit Tolvane and open it again" in reply + errors:
                raise Failure("tolvanetool on computer-1 was not told what to do: %r %r" % (reply[-600:],
                                                                                            errors[-300:]))
            alert = wait_for("the first copy's alert that computer-2's copy took the data",
                             lambda: program_alert(session, first.pid), 90)
            picture_alert(session, alert, "nolocks-taken-told")
            if TAKEN_ADVICE not in computers.console_text():
                raise Failure("the first copy's console does not say what to do: %r" %
                              computers.console_text()[-1000:])
            session.keys(alert, "Return")
            try:
                first.wait(60)
            except subprocess.TimeoutExpired:
                raise Failure("the first copy did not end once its alert was answered")
            if first.returncode != 1:
                raise Failure("the first copy ended with %d, not 1" % first.returncode)
            if session.account() != vendor_before:
                raise Failure("the vendor's account changed: %r, was %r" % (session.account(), vendor_before))

            again = computers.environment_on(views[0], "computer-1-again")
            again["TOLVANE_TEST_COMPUTER_NAME"] = "computer-1"
            errors, ran = run_and_say(computers, again, "computer-1-before-the-quit")
            if ran or "already running on this data, on computer-2" not in errors:
                raise Failure("a copy on computer-1 said %r while computer-2's copy ran" % errors[-300:])
            stop_process(taking)
            errors, ran = run_and_say(computers, again, "computer-1-after-the-quit")
            if not ran:
                raise Failure("a copy on computer-1 did not run once computer-2's copy had quit: %r" %
                              errors[-300:])
        finally:
            for process in later:
                stop_process(process)


def run_and_say(computers, environment, name, picture=None):
    """Starts a copy with the environment (from a runtime folder of its own,
    `name`), and answers what it said once it has said that it does not run,
    ran, or ended, and when it was found running (None: it did not run); it
    is ended then. Its alert is not answered: its console says why first."""
    runtime = os.path.join(computers.session.workdir, name + "-run")
    os.makedirs(runtime, mode=0o700)
    environment = dict(environment, XDG_RUNTIME_DIR=runtime)
    log = os.path.join(computers.session.workdir, name + ".log")
    with open(log, "w") as console:
        process = subprocess.Popen([computers.program], env=environment, stdout=console, stderr=subprocess.STDOUT)
    try:
        def said():
            with open(log, errors="replace") as f:
                text = f.read()
            return text if ("already running on this data" in text or process.poll() is not None or
                            copy_runs(runtime)) else None
        text = wait_for("the copy %s to say whether it runs" % name, said, 120, 0.2)
        ran = time.time() if copy_runs(runtime) else None
        if picture and not ran:
            session = computers.session
            alert = wait_for("the alert of the copy %s" % name, lambda: (session.xdotool(
                "search", "--onlyvisible", "--pid", str(process.pid), "--name", "^Tolvane for Mac$").split() or
                [None])[0], 60, 0.2)
            session.screenshot_window(alert, picture)
        return text, ran
    finally:
        stop_process(process)


def case_samedata_share_without_locks_20_starts_at_once(session):
    """Twenty copies started at the same instant on the shared folder, ten
    on each view (each its computer, each in a session of its own), while
    no copy runs: exactly one runs, the lock file names it, and the other
    nineteen say that the program already runs on this data (the ten on the
    winner's view are kept off by its flock too; the others only by its
    name). Skipped where bindfs or /dev/fuse is missing."""
    if fuse_missing():
        return SKIP
    copies = []
    with two_computers(session, forwarding=False) as computers:
        if not computers:
            return SKIP
        try:
            starts = []
            for n in range(20):
                view = n % 2
                environment = computers.environment_on(computers.views[view], "start-%d" % n)
                environment["TOLVANE_TEST_COMPUTER_NAME"] = "computer-%d" % (view + 1)
                starts.append((environment, os.path.join(session.workdir, "start-%d.log" % n)))
            for environment, log in starts:
                with open(log, "w") as console:
                    copies.append(subprocess.Popen([computers.program], env=environment, stdout=console,
                                                   stderr=subprocess.STDOUT))

            def outcome(n):
                environment, log = starts[n]
                with open(log, errors="replace") as f:
                    text = f.read()
                if "already running on this data" in text:
                    return "refused"
                if copy_runs(environment["XDG_RUNTIME_DIR"]):
                    return "runs"
                if copies[n].poll() is not None:
                    return "ended: " + text[-200:]
                return None

            outcomes = wait_for("every copy to run or say that it does not",
                                lambda: all(outcome(n) for n in range(20)) and [outcome(n) for n in range(20)],
                                300, 0.5)
            print("outcomes: %r" % outcomes, flush=True)
            running = [n for n in range(20) if outcomes[n] == "runs"]
            if len(running) != 1 or outcomes.count("refused") != 19:
                raise Failure("of 20 copies started at once %d run: %r" % (len(running), outcomes))
            holder = holder_of(computers.shared)
            if not holder.get("process", "").startswith("%d " % copies[running[0]].pid):
                raise Failure("the lock file names %r, not the copy that runs (%d)" %
                              (holder, copies[running[0]].pid))
        finally:
            for process in copies:
                if process.poll() is None:
                    process.kill()
            for process in copies:
                process.wait(30)
