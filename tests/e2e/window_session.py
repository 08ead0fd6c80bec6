"""A desktop session for driving the zova-fwupdate window as a person would: a private X server
(Xvfb), the accessibility bus, and the program on the virtual camera, found and pressed over
AT-SPI by role and visible text.

Run inside `dbus-run-session` with /usr/bin/python3 (pyatspi is a Debian module).
"""
import errno
import json
import os
import random
import plistlib
import re
import shutil
import signal
import subprocess
import tempfile
import time

# CTest's SKIP_RETURN_CODE: only for a machine where Xvfb cannot start.
SKIP = 77

APP_NAME = "zova-fwupdate"
NO_SYSTEM_BUS = "unix:path=/nonexistent/zova-system-bus"


class XvfbUnavailable(Exception):
    pass


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def texts(bundle):
    """The English string table of the bundle: key -> text."""
    with open(os.path.join(bundle, "en.lproj", "Localizable.strings"), "rb") as table:
        return plistlib.load(table)


class Session:
    """Xvfb and the accessibility bus; everything started here is stopped by its pid."""

    def __init__(self, work):
        self.work = work
        self.xvfb = None
        self.bus = None
        self.display = None

    def __enter__(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise TestFailure("no session bus: run the test under dbus-run-session")
        self._start_xvfb()
        self._start_accessibility_bus()
        return self

    def __exit__(self, *exc):
        for process in (self.bus, self.xvfb):
            stop(process)

    def _start_xvfb(self):
        xvfb = shutil.which("Xvfb")
        check(xvfb is not None, "Xvfb is not installed (scripts/deps.sh installs it)")
        # A display number of our own, far above the low ones that -displayfd alone hands out:
        # many servers starting and stopping side by side there can meet one that is still going
        # away and remove each other's socket. A number in use makes Xvfb exit: try another.
        chooser = random.Random(os.getpid() ^ time.time_ns())
        for _ in range(8):
            number = self._try_xvfb(xvfb, str(chooser.randrange(100, 30100)))
            if number is not None:
                self.display = ":" + number
                os.environ["DISPLAY"] = self.display
                return
        with open(os.path.join(self.work, "xvfb.log"), errors="replace") as text:
            raise XvfbUnavailable("Xvfb did not start: " + text.read().strip()[-400:])

    def _try_xvfb(self, xvfb, display):
        """Starts Xvfb on :display; its number once it accepts clients, None when it failed."""
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.work, "xvfb.log"), "wb")
        self.xvfb = subprocess.Popen(
            # -noreset: an X server resets when its last client goes (the accessibility bus's
            # launcher, xdotool), and a client that connects during the reset is refused.
            [xvfb, ":" + display, "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"], pass_fds=[write_end], stdout=log, stderr=log)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 60
        os.set_blocking(read_end, False)
        while time.monotonic() < deadline and not number.endswith(b"\n"):
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                chunk = None
            if chunk == b"":
                break
            if chunk:
                number += chunk
            elif self.xvfb.poll() is not None:
                break
            else:
                time.sleep(0.02)
        os.close(read_end)
        if not number.strip().isdigit():
            stop(self.xvfb)
            self.xvfb = None
            return None
        return number.strip().decode()

    def _start_accessibility_bus(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        check(os.access(launcher, os.X_OK),
              "at-spi-bus-launcher is missing (scripts/deps.sh installs at-spi2-core)")
        log = open(os.path.join(self.work, "at-spi.log"), "wb")
        self.bus = subprocess.Popen([launcher, "--launch-immediately"], stdout=log, stderr=log)


def stop(process, grace=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Program:
    """zova-fwupdate in window mode on the virtual camera of `scenario`."""

    def __init__(self, binary, bundle, work, scenario, extra_env=None):
        self.binary = binary
        self.bundle = bundle
        self.work = work
        self.scenario = scenario
        self.env = dict(os.environ)
        for name in list(self.env):
            if name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZOVA_GUI_PROBE") or \
                    name.startswith("ZOVA_AWS_") or name == "ZOVA_UPLOAD_QUESTION":
                self.env.pop(name)
        self.env.update({
            "ZOVA_VIRTUAL_USB": scenario,
            "ZOVA_BUNDLE_DIR": bundle,
            # Camera locks, the update journal and the window's log of this test alone.
            "XDG_RUNTIME_DIR": work,
            "XDG_STATE_HOME": os.path.join(work, "state"),
            # No cloud settings of the user's: the window asks about the upload only where a
            # test configures it.
            "XDG_CONFIG_HOME": os.path.join(work, "config"),
            "DBUS_SYSTEM_BUS_ADDRESS": NO_SYSTEM_BUS,
            "LANG": "C.UTF-8",
            # Qt's reasons when it cannot use our Xvfb, in a failure's output.
            "ZOVA_DISPLAY_DIAGNOSTICS": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        self.env.pop("LC_ALL", None)
        self.env.pop("LC_MESSAGES", None)
        self.env.update(extra_env or {})
        self.process = None
        self.cpu_seconds = None  # user + system time of the whole run, once it has ended

    def console(self, *args):
        """The console face with the same camera and settings, without a display."""
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        return subprocess.run([self.binary, *args], env=env, capture_output=True, text=True,
                              timeout=120)

    def console_process(self, *args):
        """A console run beside the window; its output goes to console.out, for a failure's
        message."""
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        self.console_out = os.path.join(self.work, "console.out")
        output = open(self.console_out, "wb")
        return subprocess.Popen([self.binary, *args], env=env, stdout=output,
                                stderr=subprocess.STDOUT)

    def console_output(self):
        with open(self.console_out, errors="replace") as text:
            return text.read()

    def log(self):
        """The window's log file of this run."""
        directory = os.path.join(self.work, "state", "ZentrovaDFU")
        names = sorted(os.listdir(directory)) if os.path.isdir(directory) else []
        check(len(names) == 1, f"window log files: {names}")
        with open(os.path.join(directory, names[0]), errors="replace") as text:
            return text.read()

    def journal_entries(self):
        directory = os.path.join(self.work, "state", "zova-fwupdate")
        names = sorted(os.listdir(directory)) if os.path.isdir(directory) else []
        # The update history shares the directory; it is no journal entry.
        return [n for n in names if n not in ("history.sqlite", "history.sqlite-journal")]

    def start(self):
        self.out_path = os.path.join(self.work, "window.out")
        self.err_path = os.path.join(self.work, "window.err")
        self.process = subprocess.Popen([self.binary], env=self.env,
                                        stdout=open(self.out_path, "wb"),
                                        stderr=open(self.err_path, "wb"))
        return self

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status, usage = os.wait4(self.process.pid, os.WNOHANG)
            if pid == self.process.pid:
                self.cpu_seconds = usage.ru_utime + usage.ru_stime
                self.process.returncode = os.waitstatus_to_exitcode(status)
                return self.process.returncode
            time.sleep(0.05)
        raise TestFailure(f"the window did not end within {timeout} s\n" + self.err())

    def wait_for_hold(self, fifo, timeout=120):
        """Waits until the camera's hook holds the update's request on `fifo` (the program's
        other threads run on); the FIFO's write end, to hand to release()."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:  # ENXIO: nobody reads it yet
                if e.errno != errno.ENXIO:
                    raise
            if self.process.poll() is not None:
                raise TestFailure(f"the program ended (status {self.process.returncode}) before"
                                  " its update reached the hook\n" + self.err())
            time.sleep(0.02)
        raise TestFailure(f"the update did not reach its hook within {timeout} s\n" + self.err())

    def wait_for_log(self, text, timeout=120):
        """Waits until the window's log holds `text` while the program lives."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if text in self.log():
                    return
            except (TestFailure, OSError):  # not written yet
                pass
            if self.process.poll() is not None:
                raise TestFailure(f"the program ended (status {self.process.returncode}) before"
                                  f" its log said {text!r}\n" + self.err())
            time.sleep(0.02)
        raise TestFailure(f"the log did not say {text!r} within {timeout} s\n" + self.err())

    @staticmethod
    def release(hold):
        """Lets the held request go on: its reader sees the end of the FIFO."""
        os.close(hold)

    def out(self):
        with open(self.out_path, errors="replace") as text:
            return text.read()

    def err(self):
        with open(self.err_path, errors="replace") as text:
            return text.read()

    def stop(self):
        stop(self.process)


class Window:
    """The program's accessible tree, read and pressed as a screen reader would."""

    # Generous: an ASan build on a loaded two-core machine takes many seconds to register.
    def __init__(self, program, timeout=120, poll=0.05):
        import pyatspi  # after the accessibility bus is up
        self.pyatspi = pyatspi
        self.program = program
        # Every look at the tree is a few hundred calls into the program's GUI thread.
        self.poll = poll
        self.app = self._until(self._find_app, timeout, "the window on the accessibility bus")

    def _find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP_NAME:
                return app
        return None

    def _until(self, probe, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.program.process.poll() is not None:
                raise TestFailure(f"the program ended (status {self.program.process.returncode})"
                                  f" while waiting for {what}\n" + self.program.err())
            try:
                found = probe()
            except Exception:  # nodes of a changing tree may vanish while they are read
                found = None
            if found:
                return found
            time.sleep(self.poll)
        raise TestFailure(f"timed out waiting for {what}\n" + self.describe())

    def nodes(self):
        """Every showing node, depth first."""
        pending = [self.app]
        while pending:
            node = pending.pop()
            try:
                if node is not self.app and not node.getState().contains(
                        self.pyatspi.STATE_SHOWING):
                    continue
                yield node
                pending.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))
            except Exception:
                continue

    def find(self, role, name=None, pattern=None):
        for node in self.nodes():
            if node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if pattern is not None and not re.search(pattern, node.name):
                continue
            return node
        return None

    def enabled(self, node):
        return node.getState().contains(self.pyatspi.STATE_ENABLED)

    def wait_for(self, role, name=None, pattern=None, enabled=True, timeout=60):
        def probe():
            node = self.find(role, name, pattern)
            return node if node is not None and (not enabled or self.enabled(node)) else None
        return self._until(probe, timeout, f"{role} {name or pattern!r}")

    def wait_until(self, condition, what, timeout=60):
        return self._until(condition, timeout, what)

    def press(self, role, name, timeout=60):
        button = self.wait_for(role, name, timeout=timeout)
        action = button.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("press", "click", "Press"):
                action.doAction(i)
                return
        action.doAction(0)

    def text(self, node):
        try:
            text = node.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            return node.name

    def value(self, node):
        return node.queryValue().currentValue

    def describe(self):
        lines = []
        for node in self.nodes():
            try:
                lines.append(f"  {node.getRoleName()} {node.name!r}")
            except Exception:
                continue
        return "showing now:\n" + "\n".join(lines)


def work_directory():
    base = os.environ.get("TMPDIR") or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="window-", dir=base)
    os.chmod(work, 0o700)
    return work


def sample_scenario(bundle, work, time_scale, change=None):
    with open(os.path.join(bundle, "virtual-camera.json")) as sample:
        scenario = json.load(sample)
    scenario["timeScale"] = time_scale
    if change:
        change(scenario)
    path = os.path.join(work, "scenario.json")
    with open(path, "w") as out:
        json.dump(scenario, out, indent=2)
    return path


def camera(scenario):
    for device in scenario["devices"]:
        if device["id"] == "cam":
            return device
    raise TestFailure("no camera in the scenario")


def target_versions(listing):
    """Image name -> target version of a --versioninfo listing."""
    return dict(re.findall(r"Image: (\S+)\tTarget Version: (\S+)", listing))


def device_versions(listing):
    return re.findall(r"Device: .*\tVersion: (\S+)", listing)


def run_guarded(main):
    """Runs `main()` and turns its outcome into the process status CTest reads."""
    try:
        main()
    except XvfbUnavailable as e:
        print(f"SKIP: {e}")
        return SKIP
    except TestFailure as e:
        print(f"FAIL: {e}")
        return 1
    print("PASS")
    return 0


def exit_on_sigterm():
    """CTest's timeout ends a test with SIGTERM: leave through the `with` blocks, so that what
    was started is stopped."""
    def leave(*_):
        raise SystemExit(1)
    signal.signal(signal.SIGTERM, leave)
