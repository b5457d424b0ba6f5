#!/usr/bin/env python3
"""Prints the ratio of each of our benchmarks to its peers.

Benchmarks are named "Family/impl/input"; they are read from one or more
JSON files in Google Benchmark's form (bench/plistlib_log_write.py writes one
for Python's plistlib). For every "Family/ours/input" the
ratio to each "Family/<peer>/input" is printed (our time divided by the
peer's). When "Family/<peer>_clear/input" exists, its time is taken off the
peer's first: it times work the peer needs between two runs that is not part
of the job (zint's ZBarcode_Clear). Times are CPU times, the median when the
run was repeated; a benchmark timed by the wall clock ("/real_time") by
that time.

The goals of INPUT_GOALS fail the run (exit status 1, after everything is
printed) when their ratio is over the goal, or when one of their two
benchmarks ran with an error or ran without the other; a pair of which
neither ran (a --benchmark_filter left both out) is passed over. The other
goals are printed only.
"""
import json
import re
import sys

# Goals on how our own times grow with their input: (family/ours, the larger
# input, the smaller one, the largest ratio allowed).
SCALING = [
    ("LogOpen/ours", "100000", "10000", 12.0),
    ("AddressImport/ours", "30000", "3000", 12.0),
    ("AddressImportCsv/ours", "100000", "10000", 11.0),
    ("AddressImportTab/ours", "100000", "10000", 11.0),
    ("OutputFile/ours", "10000", "1000", 12.0),
    ("OutputFilePrinted/ours", "10000", "1000", 11.0),
    ("LabelPrint/ours", "100", "10", 11.0),
    # One piece appended with the Mailing Log window shown: the window takes
    # the one new row (the log's file is still written whole).
    ("LogWindowAppend/ours", "100000", "1000", 2.0),
    ("LogWindowAppendSorted/ours", "100000", "1000", 2.0),
    ("LogWindowAppendSearched/ours", "100000", "1000", 2.0),
    # One piece appended right after the log's entries were replaced.
    ("LogAppendReplaced/ours", "5000", "250", 25.0),
]
# Goals on our time against a peer of the same family and input: (family,
# input, peer, the largest ratio allowed).
PEER_GOALS = [
    ("LogFirstAppend", "30000", "later", 1.5),
    ("LogWindowFirstAppend", "30000", "later", 1.5),
    # The progress panel's texts of one label: the text painted alone,
    # against the whole panel (its spinner too) painted at each.
    ("PanelTexts", "label", "whole_panel", 0.5),
    # A PDF's page tree checked before Qt Pdf reads it, against Qt Pdf
    # reading the same file whole: 40,000 objects, and one cross-reference
    # table of 80,000 entries.
    ("PdfCheck", "objects40000", "whole_read", 1.0),
    ("PdfCheck", "xref80000", "whole_read", 1.0),
]
# Goals between two inputs of one benchmark that are not sizes: (family/ours,
# the input timed, the input it is held to, the largest ratio allowed). Each
# fails the run when it is not met (see above).
INPUT_GOALS = [
    # Ctrl+L right after a start over a 100,000-entry log file of another
    # writer, against one the program wrote.
    ("LogStartWindow/ours", "foreign/100000", "own/100000", 2.0),
]
# Counters that carry a goal: (benchmark, counter, the largest value allowed).
COUNTER_GOALS = [
    ("LogMemory/ours/100000", "bytes_per_entry", 3072.0),
]
# Counters that carry a goal: (benchmark, counter, the least value allowed).
LEAST_COUNTER_GOALS = [
    ("AddressImportMemory/ours/30000", "given_back_kb", 4096.0),
]


def goal_line(label, ratio, goal):
    return f"{label:<40} {ratio:9.2f}  (goal <= {goal:g})"


def check_input_goals(times, errors):
    """The lines of INPUT_GOALS, and the failures among them."""
    lines, failures = [], []
    for family, timed, held_to, goal in INPUT_GOALS:
        label = family + " " + timed + "/" + held_to
        names = [f"{family}/{timed}", f"{family}/{held_to}"]
        broken = [f"{name}: {errors[name]}" for name in names if name in errors]
        ran = [name for name in names if name in times]
        if broken:
            lines.append(f"{label:<40} {'failed':>9}  (goal <= {goal:g})")
            failures += [f"{label}: a benchmark ran with an error ({text})" for text in broken]
        elif len(ran) == 1:
            lines.append(f"{label:<40} {'failed':>9}  (goal <= {goal:g})")
            failures.append(f"{label}: {ran[0]} ran without {(set(names) - set(ran)).pop()}")
        elif ran:
            ours, other = times[names[0]], times[names[1]]
            ratio = ours / other if other > 0 else float("inf")
            lines.append(goal_line(label, ratio, goal))
            if not ratio <= goal:
                failures.append(f"{label}: {ratio:.2f} is over the goal of {goal:g}")
    return lines, failures


def print_scaling(times, counters, errors):
    """Prints the ratio of each pair in SCALING that was run, each goal of
    PEER_GOALS and INPUT_GOALS and each counter of COUNTER_GOALS, beside its
    goal; answers the failures of INPUT_GOALS."""
    lines = []
    for family, large, small, goal in SCALING:
        big, little = times.get(f"{family}/{large}"), times.get(f"{family}/{small}")
        if big and little:
            ratio = big / little
            lines.append(goal_line(family + " " + large + "/" + small, ratio, goal))
    for family, size, peer, goal in PEER_GOALS:
        ours, other = times.get(f"{family}/ours/{size}"), times.get(f"{family}/{peer}/{size}")
        if ours and other:
            lines.append(goal_line(family + " ours/" + peer + " " + size, ours / other, goal))
    checked, failures = check_input_goals(times, errors)
    lines += checked
    for name, counter, goal in COUNTER_GOALS:
        value = counters.get(name, {}).get(counter)
        if value is not None:
            lines.append(f"{name + ' ' + counter:<40} {value:9.0f}  (goal <= {goal:g})")
    for name, counter, goal in LEAST_COUNTER_GOALS:
        value = counters.get(name, {}).get(counter)
        if value is not None:
            lines.append(f"{name + ' ' + counter:<40} {value:9.0f}  (goal >= {goal:g})")
    if lines:
        print()
        print("\n".join(lines))
    return failures


def report_failures(failures):
    """Prints the failures last, so that they close the output; answers the
    exit status."""
    if not failures:
        return 0
    print()
    print("\n".join(f"ratios: FAILED {failure}" for failure in failures))
    return 1


def main(paths):
    benchmarks = []
    for path in paths:
        with open(path) as f:
            benchmarks += json.load(f)["benchmarks"]
    times = {}
    counters = {}
    errors = {}
    for b in benchmarks:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        # A fixed number of iterations is part of the name; not of the input.
        name = re.sub(r"/iterations:\d+", "", b.get("run_name", b["name"]))
        # A benchmark timed by the clock on the wall (what a user waits for
        # while other threads work) is compared by that time.
        clock = "cpu_time"
        if name.endswith("/real_time"):
            name, clock = name[:-len("/real_time")], "real_time"
        # A run that ended with an error has no time (its rows say 0).
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "")
            continue
        times[name] = b[clock] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        counters[name] = {k: v for k, v in b.items() if isinstance(v, (int, float))}
    failures = print_scaling(times, counters, errors)
    rows = []
    for name, ours in sorted(times.items()):
        parts = name.split("/")
        if len(parts) < 3 or parts[1] != "ours":
            continue
        for other, peer in sorted(times.items()):
            op = other.split("/")
            if len(op) != len(parts) or op[0] != parts[0] or op[2:] != parts[2:]:
                continue
            if op[1] == "ours" or op[1].endswith("_clear"):
                continue
            clear_name = "/".join([op[0], op[1] + "_clear"] + op[2:])
            clear = times.get(clear_name, 0.0)
            net = peer - clear
            ratio = ours / net if net > 0 else float("nan")
            rows.append((parts[0], "/".join(parts[2:]), op[1], ours, net, clear, ratio))
    if not rows:
        print("ratios: no benchmark with a peer was run")
        return report_failures(failures)
    print()
    print(f"{'family':<12} {'input':<14} {'peer':<12} {'ours ns':>10} {'peer ns':>10} {'(clear)':>9} {'ratio':>7}")
    for fam, inp, peer, ours, net, clear, ratio in rows:
        c = f"{clear:9.0f}" if clear else " " * 9
        print(f"{fam:<12} {inp:<14} {peer:<12} {ours:10.0f} {net:10.0f} {c} {ratio:7.2f}")
    return report_failures(failures)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["build-bench/bench.json"]))
