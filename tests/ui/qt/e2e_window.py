#!/usr/bin/python3
"""Drives the real zarvok binary on a virtual display, as a user would.

Runs inside `xvfb-run -a dbus-run-session`, which give it the X server and the session bus. It
adds what is its own: the accessibility bus, through which it reads the edits and presses
buttons (AT-SPI), and openbox, which it asks to close the window. It checks what the window
does and shows: its window class is the desktop entry's, screen readers tell the folder buttons
apart and find the About link as a link they can press, a No keeps it open, Start! minimises it and relabels the button, a Yes (by the keyboard)
ends the program with status 0. The program and openbox are ended on the way out, whatever
happens.

Usage: xvfb-run -a dbus-run-session -- e2e_window.py PATH_TO_ZARVOK
"""

import os
import re
import sys
import time

from e2e_support import STEP_LIMIT, check, log, main, run

OVERALL_LIMIT = 100  # seconds
DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                             "resources", "org.example.zarvok.desktop")


def put_fake_opener(session):
    """A fake xdg-open first on the program's PATH; returns the file each run appends its
    arguments to."""
    folder = os.path.join(session.home, "bin")
    os.mkdir(folder)
    record = os.path.join(session.home, "opened")
    with open(os.path.join(folder, "xdg-open"), "w") as script:
        script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{record}'\n")
    os.chmod(os.path.join(folder, "xdg-open"), 0o755)
    session.env["PATH"] = folder + ":" + session.env.get("PATH", "/usr/bin:/bin")
    return record


def check_window_class(desktop, window):
    """Docks match the window to its launcher by the class the desktop entry names."""
    with open(DESKTOP_ENTRY) as entry:
        wanted = re.search(r"^StartupWMClass=(.*)$", entry.read(), re.MULTILINE)
    check(wanted is not None, "the desktop entry names the window's class")
    said = run(["xprop", "-id", window, "WM_CLASS"], desktop.session.env).stdout
    check(re.search(r'= "zarvok", "(.*)"$', said.strip()) is not None
          and said.strip().endswith(f'"{wanted.group(1)}"'),
          f"WM_CLASS is zarvok, {wanted.group(1)} ({said.strip()})")


def check_accessible_names(desktop, record):
    for which in ("source", "reserve"):
        button = desktop.shown("push button", f"Choose the {which} folder")
        check(button.description != "", f"the {which} folder's button is named and described")
    link = desktop.shown("link", "https://zarvok.example.org")
    action = link.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names, f"the About link is a link with a press action ({names})")
    action.doAction(names.index("Press"))
    desktop.wait_while_running("the link to be opened", lambda: os.path.exists(record))
    with open(record) as opened:
        check(opened.read() == "https://zarvok.example.org\n", "pressing it opens its address")


def ask_to_close(desktop, window):
    run(["wmctrl", "-i", "-c", window], desktop.session.env)
    return desktop.wait_while_running("the close question", lambda: desktop.dialog("Confirm"))


def drive(session, binary):
    session.start_accessibility_bus()
    session.start_window_manager()
    record = put_fake_opener(session)
    desktop = session.start_program(binary)
    program = desktop.program

    window = desktop.wait_while_running("the window named Zarvok",
                                        lambda: desktop.window("Zarvok"))
    check_window_class(desktop, window)
    check_accessible_names(desktop, record)
    folder = os.path.dirname(os.path.realpath(binary)) + "/"
    check(desktop.text_of("text", "Source Path:") == folder, "source path is " + folder)
    check(desktop.text_of("text", "Reserve Path:") == folder + "__Zarvok/",
          "reserve path is its __Zarvok subfolder")
    check(desktop.text_of("text", "File Extensions To Reserving:") == "dfm;pas;dpr",
          "extensions are dfm;pas;dpr")
    check(desktop.text_of("spin button", "Reserving Interval (min):") == "5", "interval is 5")

    question = ask_to_close(desktop, window)
    check(desktop.find("label", "Do you want to close Zarvok?", question) is not None,
          "the close question is asked")
    desktop.press("No", question)
    desktop.wait_while_running("the question to go", lambda: desktop.dialog("Confirm") is None)
    time.sleep(0.5)
    check(program.poll() is None and desktop.window("Zarvok") == window,
          "No keeps the window open")

    desktop.press("Start!")
    desktop.wait_while_running("the window to be minimised", lambda: desktop.is_hidden(window))
    log("ok: Start! minimises the window")
    run(["wmctrl", "-i", "-a", window], session.env)
    desktop.wait_while_running("the window to be restored",
                               lambda: not desktop.is_hidden(window))
    check(desktop.find("push button", "Stop") is not None, "the button reads Stop")
    check(not desktop.is_enabled("text", "Source Path:"), "the source path is locked")
    check(desktop.is_enabled("push button", "Exit"), "Exit stays enabled")

    ask_to_close(desktop, window)
    box = desktop.wait_while_running("the question's window", lambda: desktop.window("Confirm"))
    run(["xdotool", "windowactivate", "--sync", box], session.env)
    run(["xdotool", "key", "--clearmodifiers", "Return"], session.env)
    status = program.wait(timeout=STEP_LIMIT)
    check(status == 0, f"Yes ends the program with status 0 (got {status})")


if __name__ == "__main__":
    sys.exit(main(drive, OVERALL_LIMIT, __doc__))
