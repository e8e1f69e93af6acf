#!/usr/bin/python3
"""Drives the real zarvok binary under a Russian locale: the window and its close question
speak Russian, from the translation built beside the program and Qt's own.

Usage: xvfb-run -a dbus-run-session -- e2e_translated.py PATH_TO_ZARVOK
"""

import sys

from e2e_support import check, main, run

OVERALL_LIMIT = 60  # seconds


def drive(session, binary):
    session.start_accessibility_bus()
    session.start_window_manager()
    # No glibc locale is needed: Qt takes the language from the environment.
    desktop = session.start_program(binary, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8",
                                    LANGUAGE="")
    window = desktop.wait_while_running("the window named Zarvok",
                                        lambda: desktop.window("Zarvok"))
    check(desktop.find("push button", "Старт!") is not None
          and desktop.find("push button", "Выход") is not None, "the buttons speak Russian")
    check(desktop.find("page tab", "Резервирование") is not None, "so does the page")
    check(desktop.find("push button", "Выбрать исходную папку") is not None,
          "so do the names screen readers read")

    run(["wmctrl", "-i", "-c", window], session.env)
    question = desktop.wait_while_running("the close question",
                                          lambda: desktop.dialog("Подтверждение"))
    check(desktop.find("label", "Вы хотите закрыть Zarvok?", question) is not None,
          "the close question is asked in Russian")
    desktop.press("Да", question)
    status = desktop.program.wait(timeout=20)
    check(status == 0, f"Да ends the program with status 0 (got {status})")


if __name__ == "__main__":
    sys.exit(main(drive, OVERALL_LIMIT, __doc__))
