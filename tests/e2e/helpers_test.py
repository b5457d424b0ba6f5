#!/usr/bin/env python3
"""The walks' own helpers that need no program (CTest e2e.helpers):
keep_exit_statuses() puts its keeper script in place whole, so that a run
of the program started by an earlier call, which may still execute (read)
the keeper, keeps reading the one it started with."""
import os
import sys
import tempfile
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases_waits  # noqa: E402


def keeper_kept_for_an_earlier_run():
    restarts = []
    cases_waits.restart = lambda session, runs=1, environment="": restarts.append(environment)
    with tempfile.TemporaryDirectory() as workdir:
        os.mkdir(os.path.join(workdir, "bin"))
        session = types.SimpleNamespace(workdir=workdir)
        keeper = os.path.join(workdir, "bin", "keep-exit-status")
        cases_waits.keep_exit_statuses(session)
        first = open(keeper).read()
        # The shell of the earlier run has the keeper open and reads on.
        with open(keeper) as earlier:
            cases_waits.keep_exit_statuses(session)
            read = earlier.read()
        second = open(keeper).read()
        failures = []
        if read != first:
            failures.append("the earlier run read %r, not its own keeper %r" % (read, first))
        if second == first or not os.access(keeper, os.X_OK):
            failures.append("the new keeper is not in place (%r)" % second)
        if len(restarts) != 2 or not all(r.endswith(keeper) for r in restarts):
            failures.append("the program was not run under the keeper: %r" % restarts)
        left = sorted(set(os.listdir(os.path.join(workdir, "bin"))) - {"keep-exit-status"})
        if left:
            failures.append("files left beside the keeper: %r" % left)
        return failures


def main():
    failures = keeper_kept_for_an_earlier_run()
    for failure in failures:
        print("FAILED: " + failure)
    print("helpers_test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
