"""The pieces every end-to-end case uses: Xvfb, the stand-in vendor
(tolvane-standins) and the built tolvane binary, driven with xdotool through
the keyboard and the windows a person sees."""
import ctypes
import ctypes.util
import json
import os
import plistlib
import random
import shutil
import signal
import ssl
import subprocess
import sys
import time
import urllib.request

SKIP = 77
ACCOUNT = "7000001"
PASS_PHRASE = "demo pass phrase"


class Failure(Exception):
    pass


def exit_statuses(path):
    """A function that reads the exit statuses written to the file so far,
    one a line (none while the file is not there)."""

    def statuses():
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [int(line) for line in f if line.strip()]

    return statuses


def write_script(path, text):
    """The executable script `text` put at `path` whole: written to a new
    file beside it and renamed over it, so that a run still executing (or
    reading) the script that was there keeps that one, and a run that starts
    finds one script or the other, never one being written ("Text file
    busy")."""
    new = "%s.new-%d-%d" % (path, os.getpid(), time.monotonic_ns())
    with open(new, "w") as f:
        f.write(text)
    os.chmod(new, 0o755)
    os.replace(new, path)


class _ClientMessage(ctypes.Structure):
    # Xlib's XClientMessageEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


def _ask_window_to_close(display_name, window):
    """Sends the window WM_DELETE_WINDOW, as a window manager's close button
    does (the walks run without a window manager)."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure("cannot open display %s" % display_name)
    try:
        event = _ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window)
        event.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        if not x.XSendEvent(display, int(window), 0, 0, ctypes.byref(event)):
            raise Failure("the close request could not be sent to window %s" % window)
        x.XFlush(display)
    finally:
        x.XCloseDisplay(display)


def wait_for(what, predicate, seconds=30.0, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise Failure("timed out waiting for " + what)


class Session:
    """Xvfb, the stand-ins and the program, torn down in reverse order."""

    def __init__(self, tolvane, standins, workdir, options=()):
        self.workdir = workdir
        self.run_dir = os.path.join(workdir, "run")
        self.display = self._start_xvfb()
        # A runtime folder of the session's own: the program's single-instance
        # socket lives there, so that walks side by side never reach each
        # other's program.
        runtime = os.path.join(workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
        self.env.pop("WAYLAND_DISPLAY", None)
        # The web pages' engine refuses its sandbox to root (the test
        # machines run as root) and ends the program.
        if os.geteuid() == 0:
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        # No browser opens during a walk: the desktop's opener is a recorder
        # that writes each URL handed to it, one a line, in opened-urls.txt.
        tools = os.path.join(workdir, "bin")
        os.makedirs(tools, exist_ok=True)
        self.urls_path = os.path.join(workdir, "opened-urls.txt")
        for opener in ("xdg-open", "sensible-browser", "x-www-browser"):
            script = os.path.join(tools, opener)
            with open(script, "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.urls_path)
            os.chmod(script, 0o755)
        self.env["PATH"] = tools + os.pathsep + self.env.get("PATH", "")
        self.env["BROWSER"] = os.path.join(tools, "xdg-open")
        # The stand-ins' own options of the case, kept for their restarts.
        self.standins_options = list(options)
        self.banner_path = os.path.join(workdir, "standins.log")
        self.banner = open(self.banner_path, "w")
        self.standins = subprocess.Popen(
            [standins, "--run-dir", self.run_dir, "--control", *options, tolvane],
            stdout=self.banner, stderr=subprocess.STDOUT, env=self.env, start_new_session=True)
        self.front = wait_for("the stand-ins' banner", self._front_url, 60)
        self.ca_file = wait_for("the stand-ins' CA", self._ca_file, 10)

    def _start_xvfb(self):
        # Xvfb says when it is ready and on which display (-displayfd). The
        # display is picked at random from a wide range, not the lowest free
        # one: a number another walk's Xvfb has just given up may still lose
        # its socket file to that server as it exits, leaving the new server
        # unreachable. A number in use makes Xvfb exit: another is tried.
        # -noreset: by default the server resets whenever its last client
        # leaves, which the walk's xdotool calls do all the time, and a
        # client connecting during a reset is refused (seen on a loaded
        # machine: "could not connect to display" as the program started).
        for _ in range(20):
            number = random.randrange(100, 30000)
            read, write = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write), "-screen", "0",
                                     "1400x1000x24", "-nolisten", "tcp", "-noreset"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,))
            os.close(write)
            with os.fdopen(read) as answer:
                said = answer.readline().strip()
            if said.isdigit():
                self.xvfb = xvfb
                return ":" + said
            xvfb.kill()
            xvfb.wait(10)
        raise Failure("Xvfb did not start")

    def _banner_text(self):
        with open(self.banner_path) as f:
            return f.read()

    def _front_url(self):
        for line in self._banner_text().splitlines():
            if line.startswith("Control road (tests):"):
                return line.split()[3].split("/standins/")[0]
        return None

    def _ca_file(self):
        for line in self._banner_text().splitlines():
            if line.startswith("Certificate authority of the stand-ins:"):
                return line.split(":", 1)[1].strip()
        return None

    # ---- the vendor's side
    def control(self, path, method="GET"):
        context = ssl.create_default_context(cafile=self.ca_file)
        request = urllib.request.Request(self.front + path, method=method, data=b"" if method == "POST" else None)
        with urllib.request.urlopen(request, context=context, timeout=10) as reply:
            return json.loads(reply.read() or b"{}")

    def account(self):
        return self.control("/standins/control/account?number=" + ACCOUNT)

    # ---- what the user sees and does
    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True).stdout

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values

    def window(self, name):
        # The largest visible window of that name (the program keeps small
        # helper windows of its own name).
        ids = self.xdotool("search", "--onlyvisible", "--name", name).split()
        if not ids:
            return None
        if len(ids) == 1:
            return ids[0]

        def area(w):
            shape = self.geometry(w)
            return shape.get("WIDTH", 0) * shape.get("HEIGHT", 0)

        return max(ids, key=area)

    def wait_window(self, name, seconds=30):
        return wait_for("the window " + repr(name), lambda: self.window(name), seconds)

    def window_by_keys(self, window, keys, name, tries=3, seconds=10):
        """Presses the keys on the window until the window of that name shows:
        a key pressed while the program was still busy with the step before
        can go unseen on a loaded machine. Only for keys that show a window
        (pressed again, they leave it shown)."""
        for attempt in range(tries):
            self.keys(window, *keys)
            try:
                return self.wait_window(name, seconds)
            except Failure:
                if attempt == tries - 1:
                    raise
                print("the window %r did not show; pressing %s again" % (name, "+".join(keys)), flush=True)

    def close_window(self, window):
        """Asks the window to close, as its close button would."""
        _ask_window_to_close(self.display, window)

    def keys(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--delay", "40", *keys)

    def type(self, window, text):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", "15", text)

    def screenshot(self, name):
        path = os.path.join(self.workdir, name + ".xwd")
        subprocess.run(["xwd", "-root", "-silent", "-out", path], env=self.env, check=False)
        return path

    def sign_in(self):
        panel = self.wait_window("Postage Account", 60)
        # The server and account number are filled in: the cursor is in the
        # pass phrase field.
        self.type(panel, PASS_PHRASE)
        self.keys(panel, "Return")

        # The shipment window (the progress panel carries the same name).
        def main_window():
            window = self.window("TEST SERVER")
            return window if window and self.geometry(window).get("WIDTH", 0) > 800 else None

        main = wait_for("the main window", main_window, 60)
        time.sleep(1.0)
        return main

    def mailing_log(self):
        path = os.path.join(self.run_dir, "support", "mailinglog.plist")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return plistlib.load(f)

    def pdfs(self):
        folder = os.path.join(self.run_dir, "pdf")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def close(self):
        try:
            os.killpg(self.standins.pid, signal.SIGTERM)
            self.standins.wait(20)
        except Exception:
            try:
                os.killpg(self.standins.pid, signal.SIGKILL)
            except Exception:
                pass
        self.banner.close()
        self.xvfb.terminate()
        self.xvfb.wait(10)

    # ---- a private session bus
    @staticmethod
    def on_private_session_bus():
        """Runs this walk again on a session bus of its own (dbus-run-session,
        which ends the bus with the walk), so the program and the case meet
        there and never on the user's bus. Answers SKIP where
        dbus-run-session is missing, None when already on such a bus (the
        walk goes on); otherwise it does not return."""
        if os.environ.get("TOLVANE_E2E_SESSION_BUS"):
            return None
        if not shutil.which("dbus-run-session"):
            print("skipped: dbus-run-session is not installed")
            return SKIP
        os.environ["TOLVANE_E2E_SESSION_BUS"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)

    def screenshot_window(self, window, name):
        # One window's own picture: a dialog shows black in a picture of the
        # whole screen.
        path = os.path.join(self.workdir, name + ".xwd")
        subprocess.run(["xwd", "-id", window, "-silent", "-out", path], env=self.env, check=False)
        return path

    def opened_urls(self):
        """The URLs the program handed to the desktop's opener so far."""
        if not os.path.exists(self.urls_path):
            return []
        with open(self.urls_path) as f:
            return [line.strip() for line in f if line.strip()]

    # ---- the desktop's Secret Service
    def use_secret_service(self, runs=2, statuses=None, settings=None, gate=None):
        """Starts the stand-ins and the program again inside a private D-Bus
        session (dbus-run-session) whose Secret Service is an unlocked
        gnome-keyring-daemon keeping its keyring in a home folder of this
        session's own. The program is started `runs` times in a row under
        the same stand-ins (same hosts, same settings), so that a case can
        quit it and meet it again. With `statuses`, each run's exit status is
        written to that file, one a line (a status above 128 is the signal's
        number plus 128, as the shell says). With `settings` (names and
        values as the settings file writes them, "bool:true"), those settings
        are written before the first run. With `gate` (a path), each run
        after the first starts only once a file stands at that path, which it
        removes: the case settles what the run before left (a held reply)
        before the next run can ask anything. Answers why it cannot where a
        tool is missing; None when it started."""
        for tool in ("dbus-run-session", "gnome-keyring-daemon"):
            if not shutil.which(tool):
                return "%s is not installed (the desktop's Secret Service cannot be played)" % tool
        standins, tolvane = self.standins.args[0], self.standins.args[-1]
        os.killpg(self.standins.pid, signal.SIGTERM)
        self.standins.wait(20)
        if settings:
            self.write_settings(settings)
        home = os.path.join(self.workdir, "home")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env = dict(self.env, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime,
                        KEYRING_PASSWORD="e2e keyring")
        keyring = ('printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock '
                   '--components=secrets >/dev/null 2>&1 & exec "$@"')
        before = ('[ $i -eq 0 ] || { while [ ! -e "%s" ]; do sleep 0.05; done; rm -f "%s"; }; ' % (gate, gate)
                  if gate else "")
        after = '; s=$?; echo $s >> "%s"; [ $s -eq 0 ]' % statuses if statuses else ""
        program = 'i=0; while [ $i -lt %d ]; do %s"$0"%s || exit; i=$((i+1)); done' % (runs, before, after)
        self.banner.close()
        self.banner = open(self.banner_path, "w")
        self.standins = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c", keyring, "sh", standins, "--run-dir", self.run_dir, "--control",
             "sh", "-c", program, tolvane],
            stdout=self.banner, stderr=subprocess.STDOUT, env=self.env, start_new_session=True)
        self.front = wait_for("the stand-ins' banner", self._front_url, 60)
        self.ca_file = wait_for("the stand-ins' CA", self._ca_file, 10)
        return None


    def write_settings(self, values):
        """Sets the named settings in the program's settings file (which the
        stand-ins wrote), keeping the others; only while the program is not
        running."""
        path = os.path.join(self.run_dir, "config", "Tolvane", "Tolvane.ini")
        with open(path) as f:
            lines = [line for line in f.read().splitlines() if line.split("=", 1)[0] not in values]
        at = lines.index("[General]") + 1
        lines[at:at] = ["%s=%s" % item for item in sorted(values.items())]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def window_over(self, main):
        """A visible window other than the main one, of the size of an alert
        or a question (none: None)."""
        for window in self.xdotool("search", "--onlyvisible", "--name", "").split():
            geometry = self.geometry(window)
            if window != main and 0 < geometry.get("WIDTH", 0) < 800 and geometry.get("HEIGHT", 0) > 100:
                return window
        return None

    def first_pdf(self, what):
        """The path of the first PDF the queue wrote, once it is whole."""
        pdfs = wait_for(what, self.pdfs, 60)
        pdf = os.path.join(self.run_dir, "pdf", pdfs[0])
        wait_for("the whole PDF", lambda: os.path.getsize(pdf) > 1000 and time.sleep(1) is None, 20)
        return pdf

    def program_pid(self):
        """The process id of the program the stand-ins started (None while it
        does not run)."""
        try:
            with open("/proc/%d/task/%d/children" % (self.standins.pid, self.standins.pid)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            return None
        for child in children:
            try:
                if os.path.basename(os.readlink("/proc/%d/exe" % child)) == "tolvane":
                    return child
            except OSError:
                pass
        return None

    def resident_kb(self):
        """The program's resident memory now, in kB."""
        pid = wait_for("the program's process", self.program_pid, 10)
        with open("/proc/%d/status" % pid) as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))

    def memory_given_back(self, what, least_kb=4096, seconds=30):
        """During and after work on large data: the program's resident
        memory, after rising, falls by at least `least_kb` below its highest
        within `seconds` (the heap kept its large blocks free for more such
        work, and gives them back when none follows). Returns (highest,
        lowest)."""
        highest = lowest = self.resident_kb()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            time.sleep(0.25)
            now = self.resident_kb()
            if now > highest:
                highest = lowest = now
            lowest = min(lowest, now)
            if lowest <= highest - least_kb:
                return highest, lowest
        raise Failure("%s: the program's memory stayed within %d kB of its highest, %d kB, for %g s" %
                      (what, least_kb, highest, seconds))

    def loaded_libraries(self):
        """The file names of the shared libraries the program has loaded."""
        pid = wait_for("the program's process", self.program_pid, 10)
        with open("/proc/%d/maps" % pid) as f:
            return {os.path.basename(line.split()[-1]) for line in f if ".so" in line}

def decode_indicium(pdf, workdir):
    prefix = os.path.join(workdir, "page")
    subprocess.run(["pdftoppm", "-r", "300", "-png", "-f", "1", "-l", "1", pdf, prefix], check=True)
    page = [p for p in os.listdir(workdir) if p.startswith("page") and p.endswith(".png")][0]
    out = subprocess.run(["ZXingReader", "-format", "PDF417", os.path.join(workdir, page)],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Text:"):
            return line.split(":", 1)[1].strip().strip('"')
    return ""
