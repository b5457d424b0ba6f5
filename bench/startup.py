#!/usr/bin/env python3
"""Start-up benchmark: the application to its main window against a minimal
Qt program.

    startup.py <build folder> [pairs]
    startup.py --order-file <build folder> <output file>

What is timed is what a user waits for: from the moment the program is
executed to the main window shown, signed in. The application signs in by
itself, with the pass phrase it keeps in the desktop's Secret Service (no
typing): the benchmark runs on a private D-Bus session (dbus-run-session)
whose Secret Service is an unlocked gnome-keyring-daemon keeping its keyring
in a temporary home folder, and one first, untimed start signs in by typing
the demo pass phrase with "Remember pass phrase" on.

Every start goes through one tolvane-standins (the stand-in servers keep
their ports, so the kept pass phrase stays the one of its server), whose
program is a small launcher (this script, --launcher) that starts what it is
told. Interleaved rounds (pairs, at least 10; the programs' order turns
every round) of: the minimal Qt Widgets program that shows one QMainWindow
(bench/startup/minimal_window.cpp), timed to its window's first mapping, and
the application, timed to the first mapping of its main window (a window
wider than 800 pixels: neither the progress panel nor a sign-in panel). At
that moment the CPU time the process has used (user and system) and its
resident memory (VmRSS) are read. Prints the median of each and the ratios
(application / minimal) of wall time, CPU time and resident memory, with the
median of the rounds' own ratios, and for CPU time, which the kernel counts in
10 ms ticks, the ratio of the means as well. A measurement, not a test: it
ends with status 0 unless something could not be started.

A third program is started in every round, as a floor: the minimal window
with one line of text (bench/startup/floor_window.cpp), with the libraries
that the application had mapped at its main window and the minimal program
had not (read once, from an untimed start) loaded before it. The floor loads
them itself with dlopen (RTLD_LAZY | RTLD_LOCAL), as QLibrary and Qt's
plug-in loader do in the application; LD_PRELOAD would put every one at the
head of the global lookup scope, and the symbol lookups of all the other
libraries would search them first, which costs the application nothing of
the kind. Its ratios to the minimal program are what loading those
libraries and laying out text cost by themselves, before any sign-in
request, keyring read or field of the application's own window. A fourth
program, the same floor started with --sign-in, shows its window only after
the sign-in's work outside the application's own code: the pass phrase read
from the Secret Service, then the sign-in's three requests (one over HTTP,
two over HTTPS, each on a connection of its own, certificates checked) with
libcurl, to the same stand-in servers. Its ratios are the least a start that
signs in before its main window can cost with these libraries.

With --order-file it writes instead the list of the program's own functions
that such a start runs (the same sign-in, then one start under valgrind's
callgrind, ended three seconds after its main window shows), one symbol a
line: first those that ran until the main window showed, then those of the
three seconds after. The build links the program's text in that order
(cmake/StartupOrder.txt), so that a start maps the code it runs rather than
all of the program's code, and has mapped only the first part of it when its
window shows; a function the list does not name still links, only further
out. With TOLVANE_STARTUP_PROFILE set to a file
name, the callgrind profile of that start is kept there as well (for
callgrind_annotate or kcachegrind): the name itself for the three seconds
after the main window showed, the name + ".1" for the start until then.
"""
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAIN_WINDOW_MIN_WIDTH = 800
MIN_PAIRS = 10
PASS_PHRASE = "demo pass phrase"
KEYRING_PASSWORD = "startup bench keyring"


class WindowAttributes(ctypes.Structure):
    # The leading fields of XWindowAttributes.
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("rest", ctypes.c_byte * 256)]


class Display:
    """Just enough Xlib (through ctypes) to see top-level windows mapped."""

    def __init__(self, name):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        # A window may be gone by the time its size is asked (a menu, a
        # panel closed at once): Xlib's own handler would end the script;
        # this one lets the call answer a failure instead.
        self.error_handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.error_handler)
        self.display = self.x.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {name}")
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.display)
        self.event = ctypes.create_string_buffer(192)

    def drain(self):
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, self.event)

    def width(self, window):
        attributes = WindowAttributes()
        if self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return attributes.width
        return 0

    def wait_for_map(self, deadline, min_width=0):
        """The time (ns, CLOCK_REALTIME) at which the first top-level window
        that is not override-redirect (a menu, a tool tip) and at least
        min_width wide was mapped, or None at the deadline."""
        fd = self.x.XConnectionNumber(self.display)
        while time.monotonic() < deadline:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, self.event)
                raw = self.event.raw
                kind = int.from_bytes(raw[0:4], "little")
                override_redirect = int.from_bytes(raw[48:52], "little")
                if kind == MAP_NOTIFY and not override_redirect:
                    mapped = time.clock_gettime_ns(time.CLOCK_REALTIME)
                    window = int.from_bytes(raw[40:48], "little")
                    if min_width == 0 or self.width(window) > min_width:
                        return mapped
            select.select([fd], [], [], 0.002)
        return None


def start_xvfb(folder):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=[write], stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(folder, "xvfb.log"), "w"))
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def cpu_ms(pid):
    """User and system CPU time of the process so far, in milliseconds."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])
        return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


# ---- the launcher: the stand-ins' program, which starts what it is told

def launcher(commands_path, replies_path):
    """Reads commands from one FIFO and answers on another, one line each:
    "run STAMP PROGRAM" starts PROGRAM (the time of its exec written into
    STAMP) and answers its pid; "wait" waits for it to end and answers its
    status; "quit" ends the launcher."""
    replies = open(replies_path, "w", buffering=1)
    child = None
    with open(commands_path) as commands:
        for line in commands:
            word, _, rest = line.strip().partition(" ")
            if word == "run":
                stamp, program = rest.split(" ", 1)
                child = subprocess.Popen(["/bin/sh", "-c", 'date +%s%N >"$0"; exec "$1"', stamp, program],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                replies.write(f"{child.pid}\n")
            elif word == "wait":
                status = child.wait() if child else 0
                replies.write(f"{status}\n")
            elif word == "quit":
                break
    return 0


class Launcher:
    def __init__(self, folder, standins, env):
        self.commands_path = os.path.join(folder, "commands")
        self.replies_path = os.path.join(folder, "replies")
        os.mkfifo(self.commands_path)
        os.mkfifo(self.replies_path)
        self.log = open(os.path.join(folder, "standins.log"), "w")
        self.process = subprocess.Popen(
            [standins, "--run-dir", os.path.join(folder, "run"), sys.executable, os.path.abspath(__file__),
             "--launcher", self.commands_path, self.replies_path],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        # In the launcher's order: its replies first, then its commands.
        self.replies = open(self.replies_path)
        self.commands = open(self.commands_path, "w", buffering=1)

    def ask(self, line):
        self.commands.write(line + "\n")
        answer = self.replies.readline()
        if not answer:
            raise RuntimeError("the stand-ins' launcher ended (see standins.log)")
        return answer.strip()

    def run(self, stamp, program):
        return int(self.ask(f"run {stamp} {program}"))

    def wait(self):
        return int(self.ask("wait"))

    def close(self):
        try:
            self.commands.write("quit\n")
            self.commands.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            self.process.wait()


def xdotool(env, *arguments):
    return subprocess.run(["xdotool", *arguments], env=env, capture_output=True, text=True).stdout


def wait_for_window(env, name, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ids = xdotool(env, "search", "--onlyvisible", "--name", name).split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def sign_in_once(launcher, env, tolvane, x, folder):
    """The untimed first start: the sign-in panel, the demo pass phrase typed
    with "Remember pass phrase" on; the program is then ended."""
    x.drain()
    pid = launcher.run(os.path.join(folder, "first-start"), tolvane)
    panel = wait_for_window(env, "Postage Account", 120)
    if not panel:
        raise RuntimeError("the first start showed no sign-in panel")
    xdotool(env, "windowfocus", "--sync", panel)
    # The server and account number are filled in: the cursor is in the
    # pass phrase field. The pass phrase, then the box below it.
    xdotool(env, "type", "--delay", "15", PASS_PHRASE)
    xdotool(env, "key", "--delay", "40", "Tab", "space", "Return")
    if x.wait_for_map(time.monotonic() + 120, MAIN_WINDOW_MIN_WIDTH) is None:
        raise RuntimeError("the first start did not reach the main window after the sign-in")
    time.sleep(2)
    os.kill(pid, signal.SIGTERM)
    launcher.wait()


def libraries_mapped(pid):
    """The shared libraries mapped into the process (their paths)."""
    found = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                fields = line.split(None, 5)
                if len(fields) == 6:
                    path = fields[5].strip()
                    if path.startswith("/") and re.search(r"\.so(\.[0-9.]+)?$", path):
                        found.add(path)
    except OSError:
        pass
    return found


def stop_started(launcher, pid):
    """Ends a program the launcher started, half a second after it was
    measured, and waits for it."""
    time.sleep(0.5)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    launcher.wait()


def libraries_at_window(launcher, program, x, folder, min_width):
    """The libraries the program has mapped when its (main) window maps."""
    x.drain()
    pid = launcher.run(tempfile.mktemp(dir=folder), program)
    try:
        if x.wait_for_map(time.monotonic() + 120, min_width) is None:
            raise RuntimeError(f"{program} showed no window within two minutes")
        return libraries_mapped(pid)
    finally:
        stop_started(launcher, pid)


def floor_program(folder, floor_window, libraries, sign_in=False):
    """A script that starts the floor window with the given libraries
    loaded first (by the floor itself, with dlopen, as the application loads
    the libraries it does not link); with sign_in, the floor reads the pass
    phrase and makes the sign-in's requests before its window shows."""
    listing = os.path.join(folder, "floor-libraries")
    with open(listing, "w") as f:
        f.write("".join(path + "\n" for path in sorted(libraries)))
    path = os.path.join(folder, "sign-in-floor" if sign_in else "floor")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec "%s" "%s"%s\n' % (floor_window, listing, " --sign-in" if sign_in else ""))
    os.chmod(path, 0o755)
    return path


def one_start(launcher, program, x, folder, min_width):
    """Starts the program; answers (ms to the window, CPU ms then, resident
    kB then)."""
    stamp = tempfile.mktemp(dir=folder)
    x.drain()
    pid = launcher.run(stamp, program)
    try:
        mapped = x.wait_for_map(time.monotonic() + 120, min_width)
        cpu = cpu_ms(pid)
        rss = resident_kb(pid)
        if mapped is None:
            raise RuntimeError(f"{program} showed no {'main ' if min_width else ''}window within two minutes "
                               "(a sign-in panel instead: the pass phrase was not read from the Secret Service)")
        with open(stamp) as f:
            started = int(f.read().strip())
        return (mapped - started) / 1e6, cpu, rss
    finally:
        stop_started(launcher, pid)


def program_environment(folder, display):
    """The environment the programs run in: the display, and a runtime
    folder of their own (the program's single-instance socket lives there,
    so a copy running elsewhere on the machine is not met)."""
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def functions_run(callgrind_output, program_path):
    """The symbols of the program's own functions in a callgrind output
    (names compressed as "(id) name" on first use), in sorted order."""
    names = {"ob": {}, "fn": {}}
    program = os.path.realpath(program_path)
    in_program = False
    found = set()
    line_form = re.compile(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$")
    with open(callgrind_output, errors="replace") as f:
        for line in f:
            match = line_form.match(line.rstrip("\n"))
            if not match:
                continue
            called, kind, number, name = match.groups()
            if name:
                names[kind][number] = name
            if called:
                continue
            if kind == "ob":
                in_program = os.path.realpath(names["ob"].get(number, "")) == program
            elif in_program:
                function = names["fn"].get(number, "")
                # Recursion levels are written name'2; addresses stand for
                # code without a symbol.
                function = re.sub(r"'\d+$", "", function)
                if function and not function.startswith(("0x", "(")):
                    found.add(function)
    return sorted(found)


def write_order_file(build, output):
    standins = os.path.join(build, "tools", "tolvane-standins")
    tolvane = os.path.abspath(os.path.join(build, "src", "app", "tolvane"))
    valgrind = shutil.which("valgrind")
    control = shutil.which("callgrind_control")
    if not valgrind:
        print("startup: valgrind is not installed; the order of start-up functions cannot be taken",
              file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="tolvane-startup-order-") as folder:
        xvfb, display = start_xvfb(folder)
        env = program_environment(folder, display)
        profile = os.path.join(folder, "callgrind.out")
        wrapper = os.path.join(folder, "under-callgrind")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec "%s" --tool=callgrind --demangle=no --callgrind-out-file="%s" "%s"\n'
                    % (valgrind, profile, tolvane))
        os.chmod(wrapper, 0o755)
        launcher = None
        try:
            x = Display(display)
            launcher = Launcher(folder, standins, env)
            sign_in_once(launcher, env, tolvane, x, folder)
            x.drain()
            pid = launcher.run(os.path.join(folder, "profiled-start"), wrapper)
            if x.wait_for_map(time.monotonic() + 300, MAIN_WINDOW_MIN_WIDTH) is None:
                raise RuntimeError("the start under callgrind showed no main window")
            # What ran until now goes to a part of its own (profile + ".1"),
            # the rest to the profile itself.
            if control:
                subprocess.run([control, "--dump=main window", str(pid)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            time.sleep(3)
            os.kill(pid, signal.SIGTERM)
            launcher.wait()
            kept = os.environ.get("TOLVANE_STARTUP_PROFILE")
            if kept:
                shutil.copyfile(profile, kept)
                if os.path.exists(profile + ".1"):
                    shutil.copyfile(profile + ".1", kept + ".1")
        finally:
            if launcher:
                launcher.close()
            xvfb.terminate()
            xvfb.wait()
        before = functions_run(profile + ".1", tolvane) if os.path.exists(profile + ".1") else []
        shown = set(before)
        functions = before + [f for f in functions_run(profile, tolvane) if f not in shown]
    if not functions:
        print("startup: the profile named none of the program's functions", file=sys.stderr)
        return 1
    with open(output, "w") as f:
        f.write("\n".join(functions) + "\n")
    print(f"startup: {len(functions)} functions written to {output}")
    return 0


def measure(build, pairs):
    standins = os.path.join(build, "tools", "tolvane-standins")
    programs = {
        "minimal": os.path.join(build, "bench", "tolvane_minimal_window"),
        "tolvane": os.path.join(build, "src", "app", "tolvane"),
    }
    floor_window = os.path.join(build, "bench", "tolvane_floor_window")
    for path in [standins, floor_window] + list(programs.values()):
        if not os.access(path, os.X_OK):
            print(f"startup: {path} is not built", file=sys.stderr)
            return 1
    with tempfile.TemporaryDirectory(prefix="tolvane-startup-") as folder:
        xvfb, display = start_xvfb(folder)
        env = program_environment(folder, display)
        launcher = None
        try:
            x = Display(display)
            launcher = Launcher(folder, standins, env)
            sign_in_once(launcher, env, programs["tolvane"], x, folder)
            libraries = (libraries_at_window(launcher, programs["tolvane"], x, folder, MAIN_WINDOW_MIN_WIDTH)
                        - libraries_at_window(launcher, programs["minimal"], x, folder, 0))
            programs["floor"] = floor_program(folder, floor_window, libraries)
            programs["sign-in"] = floor_program(folder, floor_window, libraries, sign_in=True)
            results = {name: [] for name in programs}
            names = list(programs)
            for pair in range(pairs):
                # Each program comes first, second and last in turn.
                order = names[pair % len(names):] + names[:pair % len(names)]
                if pair // len(names) % 2:
                    order.reverse()
                for name in order:
                    ms, cpu, rss = one_start(launcher, programs[name], x, folder,
                                             MAIN_WINDOW_MIN_WIDTH if name == "tolvane" else 0)
                    results[name].append((ms, cpu or 0.0, rss or 0))
                    print(f"startup: round {pair + 1:2} {name:8} {ms:7.0f} ms  CPU {cpu or 0:6.0f} ms  "
                          f"{(rss or 0) / 1024:6.1f} MB", flush=True)
        finally:
            if launcher:
                launcher.close()
            xvfb.terminate()
            xvfb.wait()
    print()
    print(f"start-up to the main window, signed in from the Secret Service (median of {pairs} interleaved rounds):")
    for index, (what, unit, scale) in enumerate([("wall time", "ms", 1), ("CPU time", "ms", 1),
                                                 ("resident memory", "MB", 1 / 1024)]):
        app = [r[index] for r in results["tolvane"]]
        minimal = [r[index] for r in results["minimal"]]
        pair_ratios = [a / m for a, m in zip(app, minimal) if m]
        ratio = statistics.median(app) / statistics.median(minimal) if statistics.median(minimal) else float("nan")
        print(f"  {what:16} tolvane {statistics.median(app) * scale:8.1f} {unit}, minimal Qt "
              f"{statistics.median(minimal) * scale:8.1f} {unit}, ratio {ratio:.2f} "
              f"(median of the rounds' ratios {statistics.median(pair_ratios) if pair_ratios else float('nan'):.2f})")
        if what == "CPU time" and statistics.mean(minimal):
            # The kernel counts a process's CPU time in clock ticks (10 ms):
            # the medians are whole ticks, the means of many starts finer.
            print(f"  {'':16} means: tolvane {statistics.mean(app):6.1f} ms, minimal Qt "
                  f"{statistics.mean(minimal):6.1f} ms, ratio {statistics.mean(app) / statistics.mean(minimal):.2f}")
    print()
    print(f"floor: the minimal window with one line of text and the {len(libraries)} libraries the application "
          "had loaded at its main window beyond the minimal program's:")
    print("  " + " ".join(sorted(os.path.basename(path) for path in libraries)))
    print("  ratios to the minimal program (CPU on means): " + floor_ratios(results, "floor"))
    print("the same floor after the sign-in's work outside the application's code: the pass phrase read from the "
          "Secret Service, then the sign-in's three requests (one over HTTP, two over HTTPS) with libcurl:")
    print("  ratios to the minimal program (CPU on means): " + floor_ratios(results, "sign-in"))
    return 0


def floor_ratios(results, name):
    """A floor's ratios to the minimal program, as one line."""
    ratios = []
    for index, what in enumerate(["wall time", "CPU time", "resident memory"]):
        floor = [r[index] for r in results[name]]
        minimal = [r[index] for r in results["minimal"]]
        pick = statistics.mean if what == "CPU time" else statistics.median
        ratios.append(f"{what} {pick(floor) / pick(minimal):.2f}" if pick(minimal) else f"{what} n/a")
    return ", ".join(ratios)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--launcher":
        return launcher(sys.argv[2], sys.argv[3])
    order_file = None
    arguments = sys.argv[1:]
    if arguments and arguments[0] == "--order-file":
        if len(arguments) != 3:
            print("usage: startup.py --order-file <build folder> <output file>", file=sys.stderr)
            return 2
        order_file = os.path.abspath(arguments[2])
        arguments = arguments[1:2]
    build = arguments[0] if arguments else "build-bench"
    pairs = max(MIN_PAIRS, int(arguments[1]) if len(arguments) > 1 else MIN_PAIRS)
    if os.environ.get("TOLVANE_STARTUP_SECRET_SERVICE"):
        return write_order_file(build, order_file) if order_file else measure(build, pairs)
    # Again inside a private session bus whose Secret Service is an unlocked
    # gnome-keyring-daemon, with a home folder of its own.
    for tool in ("dbus-run-session", "gnome-keyring-daemon", "xdotool", "Xvfb"):
        if not shutil.which(tool):
            print(f"startup: {tool} is not installed; the start-up with a keyring sign-in cannot be measured")
            return 0
    with tempfile.TemporaryDirectory(prefix="tolvane-startup-home-") as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), KEYRING_PASSWORD=KEYRING_PASSWORD,
                   TOLVANE_STARTUP_SECRET_SERVICE="1")
        keyring = ('printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock '
                   '--components=secrets >/dev/null 2>&1 & sleep 1; exec "$@"')
        rest = ["--order-file", build, order_file] if order_file else [build, str(pairs)]
        return subprocess.run(["dbus-run-session", "--", "sh", "-c", keyring, "sh", sys.executable,
                               os.path.abspath(__file__)] + rest, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
