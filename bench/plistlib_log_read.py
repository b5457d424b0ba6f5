#!/usr/bin/env python3
"""Times Python's plistlib reading the mailing logs that the log-open
benchmark generated, for bench/ratios.py to set beside ours.

    plistlib_log_read.py <folder> <out.json>

For every "logread-<N>.plist" in the folder (written by our own writer), the
CPU time of plistlib.load is stored as the benchmark "LogOpen/plistlib/<N>"
in the JSON form of Google Benchmark: the median of three runs, one run for
logs above 20,000 entries (which take seconds each).
"""
import glob
import json
import os
import plistlib
import re
import statistics
import sys
import time


def main(folder, out_path):
    benchmarks = []
    for path in sorted(glob.glob(os.path.join(folder, "logread-*.plist"))):
        count = int(re.search(r"logread-(\d+)\.plist$", path).group(1))
        with open(path, "rb") as f:
            data = f.read()
        times = []
        for _ in range(3 if count <= 20000 else 1):
            start = time.process_time_ns()
            entries = plistlib.loads(data)
            times.append(time.process_time_ns() - start)
            if len(entries) != count:
                print(f"{path}: {len(entries)} entries, not {count}")
                return 1
            del entries
        median = statistics.median(times)
        benchmarks.append({"name": f"LogOpen/plistlib/{count}", "run_type": "iteration",
                           "cpu_time": median / 1e6, "real_time": median / 1e6, "time_unit": "ms"})
        print(f"LogOpen/plistlib/{count}: {median / 1e6:.1f} ms (median of {len(times)})")
    with open(out_path, "w") as f:
        json.dump({"benchmarks": benchmarks}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
