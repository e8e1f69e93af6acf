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

import os
import shutil
import sys
import time

from e2e_support import check, log, main

OVERALL_LIMIT = 180  # seconds
TICK_LIMIT = 90  # a one-minute tick, with room for a loaded machine
TITLE = "Zarvok"


def drive(session, original):
    folder = os.path.join(session.home, "app")
    os.mkdir(folder)
    binary = os.path.join(folder, "zarvok")
    shutil.copy2(original, binary)
    with open(os.path.join(folder, "unit.pas"), "w") as source_file:
        source_file.write("unit")
    reserve = os.path.join(folder, "__" + TITLE)
    with open(reserve, "w"):
        pass  # a file where the reserve folder should be: its creation fails
    copy = os.path.join(reserve, "unit.pas")

    session.start_accessibility_bus()
    window = session.start_program(binary)
    check(window.text_of("text", "Source Path:") == folder + "/", "the source is the copy's folder")
    window.set_text("spin button", "Reserving Interval (min):", "1")
    check(window.text_of("spin button", "Reserving Interval (min):") == "1", "interval is 1")

    window.press("Start!")
    window.shown("push button", "Stop")
    started = time.monotonic()
    log("ok: reserving runs; waiting for the first tick")

    first = window.wait_while_running("the box of the failed pass",
                                      lambda: window.dialogs(TITLE), TICK_LIMIT)[0]
    log(f"the first tick came after {time.monotonic() - started:.0f} s")
    text = window.text_in(first)
    check(text.endswith("."), f"the box says what failed: {text!r}")
    check(not os.path.exists(copy), "nothing was copied")

    os.remove(reserve)
    log("ok: the cause is gone; waiting for the next tick, with the box open")
    window.wait_while_running("the copy made by the next tick", lambda: os.path.isfile(copy),
                              TICK_LIMIT)
    log(f"the copy came {time.monotonic() - started:.0f} s after Start!")
    with open(copy) as copied:
        check(copied.read() == "unit", "the next tick copied the file")
    check(len(window.dialogs(TITLE)) == 1, "the first box is still open, and no further one came")
    check(window.program.poll() is None, "the program still runs")


if __name__ == "__main__":
    sys.exit(main(drive, OVERALL_LIMIT, __doc__))
