#!/usr/bin/env python3
"""Times Python's plistlib reading the mailing logs that the log-open
benchmark generated, for bench/ratios.py to set beside ours.

    plistlib_log_read.py <folder> <out.json>

For every "logread-<N>.plist" in the folder (written by our own writer), the
CPU time of plistlib.load is stored as the benchmark "LogOpen/plistlib/<N>"
in the JSON form of Google Benchmark: the median of three runs, one run for
logs above 20,000 entries (which take seconds each).
"""
import plistlib
import sys

from plistlib_timing import cpu_time_ns, time_logs


def read_runs(path, count):
    with open(path, "rb") as f:
        data = f.read()
    times = []
    for _ in range(3 if count <= 20000 else 1):
        elapsed, entries = cpu_time_ns(lambda: plistlib.loads(data))
        times.append(elapsed)
        if len(entries) != count:
            print(f"{path}: {len(entries)} entries, not {count}")
            return None
        del entries
    return times


def main(folder, out_path):
    return time_logs(folder, "logread", "LogOpen", out_path, read_runs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
