"""What the end-to-end window tests share: the session around the program, and the program as
the window manager and the accessibility interface (AT-SPI) show it.

A test runs inside `xvfb-run -a dbus-run-session`, which give it the X server and the session
bus and end both, with whatever the bus started (the accessibility bus among them), once the
test ends. What the test starts itself, openbox and the program, its Session ends on the way out.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

STEP_LIMIT = 20  # seconds for one step of the window; a loaded machine included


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
        time.sleep(0.2)


def run(args, env):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=STEP_LIMIT)


class Session:
    """The desktop around the program: a private home, the accessibility bus, openbox if asked
    for, and the program."""

    def __init__(self, home):
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            if name not in os.environ:
                raise Failure(f"{name} is not set: run this under xvfb-run and dbus-run-session")
        self.home = home
        self.window_manager = None
        self.program = None
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(name, None)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/config",
                        XDG_CACHE_HOME=home + "/cache")

    def start_accessibility_bus(self):
        """Starts it now through the session bus, so that the program finds it at once."""
        reply = run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"], self.env)
        if reply.returncode != 0:
            raise Failure("no accessibility bus: " + reply.stderr.strip())

    def start_window_manager(self):
        self.window_manager = subprocess.Popen(["openbox"], env=self.env, start_new_session=True,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
        wait_for("openbox", lambda: run(["wmctrl", "-m"], self.env).returncode == 0)

    def start_program(self, binary, **environment):
        """Starts it on the X server with its accessibility on, and with the environment
        variables given; returns what it shows."""
        env = dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   **environment)
        self.program = subprocess.Popen([binary], env=env, cwd=self.home,
                                        start_new_session=True)
        return Desktop(self, self.program)

    def stop(self):
        # Killed, not asked: a question left open must not hold the test up.
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
            self.program.wait(timeout=5)
        if self.window_manager is not None and self.window_manager.poll() is None:
            self.window_manager.terminate()
            try:
                self.window_manager.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.window_manager.kill()
                self.window_manager.wait(timeout=5)


class Desktop:
    """What the window manager and the accessibility interface show of the program."""

    def __init__(self, session, program):
        self.session = session
        self.program = program
        self.pid = program.pid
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

    def dialogs(self, caption):
        """The program's open boxes with that caption."""
        application = self.application()
        if application is None:
            return []
        found = []
        for index in range(application.childCount):
            child = application.getChildAtIndex(index)
            if child is not None and child.getRoleName() in ("dialog", "alert") \
                    and child.name == caption:
                found.append(child)
        return found

    def dialog(self, caption):
        return next(iter(self.dialogs(caption)), None)

    def text_in(self, box):
        """The words of a box's labels, in order."""
        labels = self.pyatspi.findAllDescendants(
            box, lambda node: node is not None and node.getRoleName() == "label")
        return " ".join(label.name for label in labels if label.name)

    def wait_while_running(self, what, probe, limit=STEP_LIMIT):
        """As wait_for, but fails at once, and says so, if the program ends meanwhile."""

        def running_probe():
            if self.program.poll() is not None:
                raise Failure(f"the program ended with status {self.program.returncode} "
                              f"while waiting for {what}")
            return probe()

        return wait_for(what, running_probe, limit)

    def shown(self, role, name, within=None):
        """The accessible of role and name, once the program shows it."""
        return self.wait_while_running(f"{role} {name!r}", lambda: self.find(role, name, within))

    def text_of(self, role, name):
        text = self.shown(role, name).queryText()
        return text.getText(0, text.characterCount)

    def set_text(self, role, name, value):
        self.shown(role, name).queryEditableText().setTextContents(value)

    def press(self, caption, within=None):
        action = self.shown("push button", caption, within).queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press"))

    def is_enabled(self, role, name):
        return self.shown(role, name).getState().contains(self.pyatspi.STATE_ENABLED)


def main(drive, overall_limit, usage):
    """Runs drive(session, binary) on the program named on the command line, in a session with
    a private home, and turns its outcome into PASS or FAIL and the exit status. overall_limit
    (seconds) must stay below CTest's, so that this one speaks first."""
    if len(sys.argv) != 2:
        print(usage, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])

    def give_up(signum, frame):
        raise Failure(f"stopped by signal {signum}" if signum != signal.SIGALRM
                      else f"no result within {overall_limit} s")

    for signum in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, give_up)
    signal.alarm(overall_limit)
    with tempfile.TemporaryDirectory(prefix="zarvok-e2e-") as home:
        try:
            session = Session(home)
            try:
                drive(session, binary)
            finally:
                signal.alarm(0)  # what is left must be ended, however long that takes
                session.stop()
        except (Failure, subprocess.TimeoutExpired, OSError) as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
    log("PASS")
    return 0
