#!/usr/bin/env python3
"""Exit soak: the program started many times with a launch that cannot go on,
and how each start ended.

    exit_soak.py <build folder or tolvane binary> [--runs N] [--jobs J]
                 [--keep-output FOLDER]

Each start gets a support folder of its own holding an empty
"country2013.dat" (the launch stops there and asks the program to end with
status 1), a settings folder and a runtime folder of its own (so that no
start hands itself over to another as a second copy), and the offscreen
platform. J starts run at once (default: twice the processors), so that the
machine is loaded while the program ends and its threads are waited for; N
starts in all (default 1000).

Prints how many ended with status 1 (the expected end), with any other
status, by a signal (a crash: SIGSEGV, SIGABRT, ...), and how many did not
end within a minute (killed, counted apart). The console output of the
starts that did not end with status 1 is kept (the first 20, in FOLDER,
default a temporary folder whose name is printed). A measurement, not a
test, and not part of ctest: it ends with status 0 when every start ended
with status 1, else 1.
"""
import argparse
import collections
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# A start that has not ended after this long is taken to hang.
HANG_SECONDS = 60
KEPT_OUTPUTS = 20


def program_path(given):
    if os.path.isfile(given) and os.access(given, os.X_OK):
        return os.path.abspath(given)
    built = os.path.join(given, "src", "app", "tolvane")
    if os.path.isfile(built):
        return os.path.abspath(built)
    sys.exit("exit_soak.py: no tolvane binary at %s" % given)


def start_once(program, scratch, number):
    """One start: (outcome, its console output). The outcome is the exit
    status, "signal NAME", or "hung"."""
    folder = os.path.join(scratch, "start-%d" % number)
    support = os.path.join(folder, "support")
    runtime = os.path.join(folder, "runtime")
    os.makedirs(support)
    os.makedirs(runtime, mode=0o700)
    open(os.path.join(support, "country2013.dat"), "wb").close()
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", TOLVANE_SUPPORT_DIR=support,
                       XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_RUNTIME_DIR=runtime)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        environment.pop(name, None)
    run = subprocess.Popen([program], env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = run.communicate(timeout=HANG_SECONDS)
        outcome = run.returncode
        if outcome < 0:
            outcome = "signal " + signal.Signals(-outcome).name
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        output, _ = run.communicate()
        outcome = "hung"
    shutil.rmtree(folder, ignore_errors=True)
    return outcome, output.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the build folder, or the tolvane binary")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=2 * (os.cpu_count() or 2))
    parser.add_argument("--keep-output", help="folder for the output of starts that did not end with status 1")
    args = parser.parse_args()
    program = program_path(args.program)
    scratch = tempfile.mkdtemp(prefix="tolvane-exit-soak-")
    kept = args.keep_output or os.path.join(scratch, "kept")
    os.makedirs(kept, exist_ok=True)

    outcomes = collections.Counter()
    kept_count = 0
    started = time.monotonic()
    print("%d starts of %s, %d at once, each with an empty country2013.dat" % (args.runs, program, args.jobs),
          flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(start_once, program, scratch, n) for n in range(args.runs)]
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            outcome, output = future.result()
            outcomes[outcome] += 1
            if outcome != 1 and kept_count < KEPT_OUTPUTS:
                kept_count += 1
                with open(os.path.join(kept, "start-%d-%s.txt" % (done, str(outcome).replace(" ", "-"))), "w") as f:
                    f.write(output)
            if done % 100 == 0 or done == args.runs:
                print("  %d of %d ended (%.0f s)" % (done, args.runs, time.monotonic() - started), flush=True)

    crashed = sum(count for outcome, count in outcomes.items() if str(outcome).startswith("signal"))
    hung = outcomes.get("hung", 0)
    other = {outcome: count for outcome, count in outcomes.items()
             if outcome != 1 and outcome != "hung" and not str(outcome).startswith("signal")}
    print()
    print("ended with status 1:   %d of %d" % (outcomes.get(1, 0), args.runs))
    print("crashed (by a signal): %d%s" % (crashed, "".join(
        "  %s: %d" % (outcome, count) for outcome, count in sorted(outcomes.items(), key=str)
        if str(outcome).startswith("signal"))))
    print("other exit statuses:   %d%s" % (sum(other.values()), "".join(
        "  status %s: %d" % (outcome, count) for outcome, count in sorted(other.items()))))
    print("did not end in %d s:   %d" % (HANG_SECONDS, hung))
    if kept_count:
        print("output of the first %d other ends kept in %s" % (kept_count, kept))
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0 if outcomes.get(1, 0) == args.runs else 1


if __name__ == "__main__":
    sys.exit(main())
