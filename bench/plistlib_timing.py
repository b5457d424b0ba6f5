"""What the plistlib timings share (plistlib_log_read.py and
plistlib_log_write.py): the mailing logs our benchmarks left in a folder,
one time for each in the JSON form of Google Benchmark, for bench/ratios.py
to set beside ours."""
import glob
import json
import os
import re
import statistics
import time


def cpu_time_ns(work):
    """The CPU time work() took, in nanoseconds, and what it answered."""
    start = time.process_time_ns()
    result = work()
    return time.process_time_ns() - start, result


def time_logs(folder, stem, family, out_path, runs_of):
    """For every "<stem>-<N>.plist" in the folder, runs_of(path, N) answers
    the CPU times of its runs in nanoseconds (None stops with a fault); their
    median is stored as the benchmark "<family>/plistlib/<N>" in out_path.
    Answers the exit status."""
    benchmarks = []
    for path in sorted(glob.glob(os.path.join(folder, stem + "-*.plist"))):
        count = int(re.search(re.escape(stem) + r"-(\d+)\.plist$", path).group(1))
        times = runs_of(path, count)
        if times is None:
            return 1
        median = statistics.median(times)
        name = f"{family}/plistlib/{count}"
        benchmarks.append({"name": name, "run_type": "iteration",
                           "cpu_time": median / 1e6, "real_time": median / 1e6, "time_unit": "ms"})
        print(f"{name}: {median / 1e6:.1f} ms (median of {len(times)})")
    with open(out_path, "w") as f:
        json.dump({"benchmarks": benchmarks}, f, indent=1)
    return 0
