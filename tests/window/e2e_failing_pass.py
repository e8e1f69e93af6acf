#!/usr/bin/python3
"""A pass that fails at the real one-minute interval shows its box, and the ticks go on under it.

Runs on the display and session bus it is given: `xvfb-run -a dbus-run-session e2e_failing_pass.py
PATH_TO_ZARVOK`. The program is copied into a temporary folder, so that its defaults point there:
the source is that folder and the reserve its subfolder __Zarvok. A plain file of that name makes
the pass fail. Through the accessibility interface (AT-SPI) it sets the interval to 1, presses
Start!, and waits for the exception box of the first tick. With the box left open it removes the
file; the next tick, a minute later, must copy the source's .pas file into the reserve while the
box is still open, and open no further box. This takes a little over two minutes.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

OVERALL_LIMIT = 180  # seconds; CTest's own limit is higher, so this one speaks first
STEP_LIMIT = 20
TICK_LIMIT = 90  # a one-minute tick, with room for a loaded machine
PR_SET_CHILD_SUBREAPER = 36
TITLE = "Zarvok"


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def check(condition, text):
    if not condition:
        raise Failure(text)
    log("ok: " + text)


def wait_for(what, probe, limit=STEP_LIMIT):
    """Polls probe until it returns something true; returns that, or fails naming what."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.5)


def become_subreaper():
    """The accessibility bus that the session bus starts for us leaves its parent; as a
    subreaper we inherit it, so that we can end it and nothing outlives the test."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise Failure("cannot become a subreaper: " + os.strerror(ctypes.get_errno()))


def children():
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == os.getpid():
            found.append(int(entry))
    return found


def end_children():
    deadline = time.monotonic() + 5
    while True:
        try:
            while os.waitpid(-1, os.WNOHANG)[0] != 0:
                pass
        except ChildProcessError:
            return
        signal_to_send = signal.SIGKILL if time.monotonic() > deadline else signal.SIGTERM
        for pid in children():
            try:
                os.kill(pid, signal_to_send)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


class Program:
    """The running program as the accessibility interface shows it."""

    def __init__(self, pid):
        import pyatspi  # only now: it connects to the session bus named in the environment

        self.pyatspi = pyatspi
        self.pid = pid

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.get_process_id() == self.pid:
                application.clearCache()
                return application
        return None

    def find(self, role, name, within=None):
        root = within or self.application()
        if root is None:
            return None
        return self.pyatspi.findDescendant(
            root, lambda node: node is not None and node.getRoleName() == role
            and node.name == name)

    def boxes(self):
        """The open boxes captioned with the title: the exception boxes."""
        application = self.application()
        if application is None:
            return []
        found = []
        for index in range(application.childCount):
            child = application.getChildAtIndex(index)
            if child is not None and child.getRoleName() in ("dialog", "alert") \
                    and child.name == TITLE:
                found.append(child)
        return found

    def box_text(self, box):
        labels = self.pyatspi.findAllDescendants(
            box, lambda node: node is not None and node.getRoleName() == "label")
        return " ".join(label.name for label in labels if label.name)

    def text_of(self, role, name):
        node = wait_for(f"{role} {name!r}", lambda: self.find(role, name))
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def set_text(self, role, name, value):
        node = wait_for(f"{role} {name!r}", lambda: self.find(role, name))
        node.queryEditableText().setTextContents(value)

    def press(self, caption):
        button = wait_for(f"button {caption!r}", lambda: self.find("push button", caption))
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press"))


def drive(original, home):
    folder = os.path.join(home, "app")
    os.mkdir(folder)
    binary = os.path.join(folder, "zarvok")
    shutil.copy2(original, binary)
    with open(os.path.join(folder, "unit.pas"), "w") as source_file:
        source_file.write("unit")
    reserve = os.path.join(folder, "__" + TITLE)
    with open(reserve, "w"):
        pass  # a file where the reserve folder should be: its creation fails
    copy = os.path.join(reserve, "unit.pas")

    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("SESSION_MANAGER", None)
    # Starts the accessibility bus now, so that the program finds it at once.
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env,
                   capture_output=True, timeout=STEP_LIMIT)
    program = subprocess.Popen([binary], env=env, cwd=home)
    try:
        window = Program(program.pid)
        check(window.text_of("text", "Source Path:") == folder + "/", "the source is the copy's folder")
        window.set_text("spin button", "Reserving Interval (min):", "1")
        check(window.text_of("spin button", "Reserving Interval (min):") == "1", "interval is 1")

        window.press("Start!")
        wait_for("the button to read Stop", lambda: window.find("push button", "Stop"))
        started = time.monotonic()
        log("ok: reserving runs; waiting for the first tick")

        first = wait_for("the box of the failed pass", window.boxes, TICK_LIMIT)[0]
        log(f"the first tick came after {time.monotonic() - started:.0f} s")
        text = window.box_text(first)
        check(text.endswith("."), f"the box says what failed: {text!r}")
        check(not os.path.exists(copy), "nothing was copied")

        os.remove(reserve)
        log("ok: the cause is gone; waiting for the next tick, with the box open")
        wait_for("the copy made by the next tick", lambda: os.path.isfile(copy), TICK_LIMIT)
        log(f"the copy came {time.monotonic() - started:.0f} s after Start!")
        with open(copy) as copied:
            check(copied.read() == "unit", "the next tick copied the file")
        boxes = window.boxes()
        check(len(boxes) == 1, "the first box is still open, and no further one came")
        check(program.poll() is None, "the program still runs")
    finally:
        if program.poll() is None:
            program.kill()
        program.wait(timeout=5)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("FAIL: run under xvfb-run -a dbus-run-session", file=sys.stderr)
        return 1
    binary = os.path.abspath(sys.argv[1])

    def give_up(signum, frame):
        raise Failure(f"stopped by signal {signum}" if signum != signal.SIGALRM
                      else f"no result within {OVERALL_LIMIT} s")

    for signum in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, give_up)
    signal.alarm(OVERALL_LIMIT)
    with tempfile.TemporaryDirectory(prefix="zarvok-e2e-") as home:
        try:
            become_subreaper()
            drive(binary, home)
        except (Failure, subprocess.TimeoutExpired, OSError) as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
        finally:
            signal.alarm(0)
            end_children()
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
