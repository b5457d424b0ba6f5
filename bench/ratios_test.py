#!/usr/bin/env python3
"""Checks that bench/ratios.py fails a run whose checked goal is not met.

Each case writes benchmark results in Google Benchmark's JSON form (the
median rows of three repetitions, as make bench writes them, or the rows of
a run that ended with an error) and runs ratios.py over them: the exit
status and the lines printed must be those of the case. make bench runs it
before it builds; it times nothing.

    python3 bench/ratios_test.py [RATIOS_SCRIPT]
"""
import json
import os
import subprocess
import sys
import tempfile

OWN = "LogStartWindow/ours/own/100000/iterations:5/real_time"
FOREIGN = "LogStartWindow/ours/foreign/100000/iterations:5/real_time"
OTHER = "Pricing/ours/domestic"
LINE = "LogStartWindow/ours foreign/100000/own/100000"


def median(run_name, real_ms, cpu_ms):
    return {"name": run_name + "_median", "run_name": run_name, "run_type": "aggregate",
            "aggregate_name": "median", "repetitions": 3, "real_time": real_ms, "cpu_time": cpu_ms,
            "time_unit": "ms"}


def broken(run_name, message):
    return [{"name": run_name, "run_name": run_name, "run_type": "iteration", "repetitions": 3,
             "repetition_index": i, "error_occurred": True, "error_message": message, "iterations": 5,
             "real_time": 0.0, "cpu_time": 0.0, "time_unit": "ms"} for i in range(3)]


# (case, the rows, the exit status, texts the output must hold)
CASES = [
    ("within the goal", [median(OWN, 1000.0, 900.0), median(FOREIGN, 560.0, 500.0)], 0,
     [f"{LINE:<40}      0.56  (goal <= 2)"]),
    ("at the goal", [median(OWN, 1000.0, 900.0), median(FOREIGN, 2000.0, 900.0)], 0,
     [f"{LINE:<40}      2.00  (goal <= 2)"]),
    # Held by the wall clock: the processor times alone would be within it.
    ("over the goal", [median(OWN, 1000.0, 900.0), median(FOREIGN, 2500.0, 450.0)], 1,
     [f"{LINE:<40}      2.50  (goal <= 2)", "ratios: FAILED", "2.50 is over the goal of 2"]),
    ("a benchmark ended with an error",
     [median(OWN, 1000.0, 900.0)] + broken(FOREIGN, "the window does not show every entry"), 1,
     ["ratios: FAILED", "the window does not show every entry"]),
    ("one benchmark of the pair missing", [median(OWN, 1000.0, 900.0), median(OTHER, 1.0, 1.0)], 1,
     ["ratios: FAILED", "ran without LogStartWindow/ours/foreign/100000"]),
    ("neither ran (filtered out)", [median(OTHER, 1.0, 1.0)], 0, []),
]


def main(args):
    script = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "ratios.py")
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for case, rows, status, texts in CASES:
            path = os.path.join(folder, "bench.json")
            with open(path, "w") as f:
                json.dump({"context": {}, "benchmarks": rows}, f)
            run = subprocess.run([sys.executable, script, path], capture_output=True, text=True)
            wrong = []
            if run.returncode != status:
                wrong.append(f"exit status {run.returncode}, expected {status}")
            wrong += [f"no line holds {text!r}" for text in texts if text not in run.stdout]
            if status == 0 and "FAILED" in run.stdout:
                wrong.append("a failure was printed")
            if wrong:
                failed += 1
                print(f"ratios_test: {case}: " + "; ".join(wrong))
                print("  " + (run.stdout + run.stderr).strip().replace("\n", "\n  "))
    print(f"ratios_test: {len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
