#!/usr/bin/env python3
"""Times Python's plistlib writing the mailing-log entries that the log-write
benchmark left behind, for bench/ratios.py to set beside ours.

    plistlib_log_write.py <folder> <out.json>

For every "logwrite-<N>.plist" in the folder (written by our own writer), the
entries are read back with plistlib and written again as a binary property
list with plistlib.dumps; the median CPU time of a few runs is stored as the
benchmark "LogWrite/plistlib/<N>" in the JSON form of Google Benchmark.
"""
import plistlib
import sys

from plistlib_timing import cpu_time_ns, time_logs


def write_runs(path, count):
    with open(path, "rb") as f:
        entries = plistlib.load(f)
    return [cpu_time_ns(lambda: plistlib.dumps(entries, fmt=plistlib.FMT_BINARY))[0] for _ in range(3)]


def main(folder, out_path):
    return time_logs(folder, "logwrite", "LogWrite", out_path, write_runs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
