#!/usr/bin/python3
"""Drives the real zarvok binary on a virtual display, as a user would.

Runs inside `xvfb-run -a dbus-run-session`, which give it the X server and the session bus. It
adds what is its own: the accessibility bus, through which it reads the edits and presses
buttons (AT-SPI), and openbox, which it asks to close the window. It checks what the window
does: a No keeps it open, Start! minimises it and relabels the button, a Yes (by the keyboard)
ends the program with status 0. The program and openbox are ended on the way out, whatever
happens.

Usage: xvfb-run -a dbus-run-session -- e2e_window.py PATH_TO_ZARVOK
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

OVERALL_LIMIT = 100  # seconds; CTest's own limit is higher, so this one speaks first
STEP_LIMIT = 20


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def wait_for(what, probe, limit=STEP_LIMIT):
    """Polls probe until it returns something true; returns that, or fails naming what."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.2)


def run(args, env):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=STEP_LIMIT)


class Session:
    """The desktop around the program: a private home, the accessibility bus, openbox."""

    def __init__(self, home):
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            if name not in os.environ:
                raise Failure(f"{name} is not set: run this under xvfb-run and dbus-run-session")
        self.children = []
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(name, None)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/config",
                        XDG_CACHE_HOME=home + "/cache")

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, start_new_session=True, **kwargs)
        self.children.append(process)
        return process

    def start_accessibility_bus(self):
        """Starts it now through the session bus, so that the program finds it at once."""
        reply = run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"], self.env)
        if reply.returncode != 0:
            raise Failure("no accessibility bus: " + reply.stderr.strip())

    def start_window_manager(self):
        self.start(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("openbox", lambda: run(["wmctrl", "-m"], self.env).returncode == 0)

    def stop(self):
        for process in reversed(self.children):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=5)


class Desktop:
    """What the window manager and the accessibility interface see of the program."""

    def __init__(self, session, pid):
        self.session = session
        self.pid = pid
        os.environ.update(session.env)
        import pyatspi  # only now: it connects to the session bus named in the environment

        self.pyatspi = pyatspi

    def windows(self):
        """(id, title) of the program's managed windows."""
        listing = run(["wmctrl", "-l", "-p"], self.session.env).stdout
        found = []
        for line in listing.splitlines():
            fields = line.split(None, 4)
            if len(fields) >= 4 and fields[2] == str(self.pid):
                found.append((fields[0], fields[4] if len(fields) == 5 else ""))
        return found

    def window(self, title):
        return next((id for id, name in self.windows() if name == title), None)

    def is_hidden(self, window):
        state = run(["xprop", "-id", window, "_NET_WM_STATE"], self.session.env).stdout
        return "_NET_WM_STATE_HIDDEN" in state

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.get_process_id() == self.pid:
                application.clearCache()
                return application
        return None

    def find(self, role, name, within=None):
        """The first accessible of role and name, searched depth first, or None."""
        root = within or self.application()
        if root is None:
            return None

        def matches(node):
            return node is not None and node.getRoleName() == role and node.name == name

        return self.pyatspi.findDescendant(root, matches)

    def dialog(self, caption):
        application = self.application()
        if application is None:
            return None
        for index in range(application.childCount):
            child = application.getChildAtIndex(index)
            if child is not None and child.getRoleName() in ("dialog", "alert") \
                    and child.name == caption:
                return child
        return None

    def text_of(self, role, name):
        node = wait_for(f"{role} {name!r}", lambda: self.find(role, name))
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def press(self, caption, within=None):
        button = wait_for(f"button {caption!r}", lambda: self.find("push button", caption, within))
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press"))

    def is_enabled(self, role, name):
        node = wait_for(f"{role} {name!r}", lambda: self.find(role, name))
        return node.getState().contains(self.pyatspi.STATE_ENABLED)


def check(condition, text):
    if not condition:
        raise Failure(text)
    log("ok: " + text)


def ask_to_close(desktop, window):
    run(["wmctrl", "-i", "-c", window], desktop.session.env)
    return wait_for("the close question", lambda: desktop.dialog("Confirm"))


def drive(binary, home):
    session = Session(home)
    program = None
    try:
        session.start_accessibility_bus()
        session.start_window_manager()

        env = dict(session.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program = subprocess.Popen([binary], env=env, cwd=home, start_new_session=True)
        desktop = Desktop(session, program.pid)

        window = wait_for("the window named Zarvok", lambda: desktop.window("Zarvok"))
        folder = os.path.dirname(os.path.realpath(binary)) + "/"
        check(desktop.text_of("text", "Source Path:") == folder, "source path is " + folder)
        check(desktop.text_of("text", "Reserve Path:") == folder + "__Zarvok/",
              "reserve path is its __Zarvok subfolder")
        check(desktop.text_of("text", "File Extensions To Reserving:") == "dfm;pas;dpr",
              "extensions are dfm;pas;dpr")
        check(desktop.text_of("spin button", "Reserving Interval (min):") == "5",
              "interval is 5")

        question = ask_to_close(desktop, window)
        check(desktop.find("label", "Do you want to close Zarvok?", question) is not None,
              "the close question is asked")
        desktop.press("No", question)
        wait_for("the question to go", lambda: desktop.dialog("Confirm") is None)
        time.sleep(0.5)
        check(program.poll() is None and desktop.window("Zarvok") == window,
              "No keeps the window open")

        desktop.press("Start!")
        wait_for("the window to be minimised", lambda: desktop.is_hidden(window))
        log("ok: Start! minimises the window")
        run(["wmctrl", "-i", "-a", window], session.env)
        wait_for("the window to be restored", lambda: not desktop.is_hidden(window))
        check(desktop.find("push button", "Stop") is not None, "the button reads Stop")
        check(not desktop.is_enabled("text", "Source Path:"), "the source path is locked")
        check(desktop.is_enabled("push button", "Exit"), "Exit stays enabled")

        ask_to_close(desktop, window)
        box = wait_for("the question's window", lambda: desktop.window("Confirm"))
        run(["xdotool", "windowactivate", "--sync", box], session.env)
        run(["xdotool", "key", "--clearmodifiers", "Return"], session.env)
        status = program.wait(timeout=STEP_LIMIT)
        check(status == 0, f"Yes ends the program with status 0 (got {status})")
    finally:
        signal.alarm(0)
        if program is not None and program.poll() is None:
            program.kill()
            program.wait(timeout=5)
        session.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])

    def give_up(signum, frame):
        raise Failure(f"stopped by signal {signum}" if signum != signal.SIGALRM
                      else f"no result within {OVERALL_LIMIT} s")

    for signum in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, give_up)
    signal.alarm(OVERALL_LIMIT)
    with tempfile.TemporaryDirectory(prefix="zarvok-e2e-") as home:
        try:
            drive(binary, home)
        except (Failure, subprocess.TimeoutExpired, OSError) as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
