"""No run starts under a window that changes the channel set, in the real
program on the simulated dyno under Xvfb: an operator opens "New Function"
(SETTINGS, Functions), "UI Input Channel" (SETTINGS, UI inputs) and the DBC
import's file dialog (SETTINGS, CAN inputs) with the keyboard and the mouse;
meanwhile a remote client asks for the RUN tab and a START. Both are refused
naming the window, and no run starts (before: the tab switched beneath the
window and the run started, and what the window then added joined it). Once
the window is closed the tab switches again.
Usage: check_channel_set_dialogs_program.py <zembo>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402

if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator opens the windows on the X display")

SETTINGS_TAB = 3
TABLE = (480, 250)


def by_key(key):
    def open_window():
        operator.click(*TABLE)
        operator.press(key)
    return open_window


def dbc_import():
    # The page's menu on an empty list: "Import .DBC file" is the last but one entry.
    windows = set(operator.window_boxes())
    if not check(operator.context_menu(*TABLE), "the page's menu opens: %s" % operator.window_titles()):
        return
    menu = set(operator.window_boxes()) - windows
    operator.press("Up")
    operator.press("Up")
    operator.press("Return")
    wait_for(lambda: not menu & set(operator.window_boxes()))


WINDOWS = [
    # page, how the operator opens it, its title, what the program calls it
    (13, by_key("n"), "New Function", b"the function dialog"),
    (10, by_key("n"), "UI Input Channel", b"the input channel dialog"),
    (18, dbc_import, "Select CAN DBC configuration files", b"the import of CAN inputs"),
]

operator = x_operator.Operator()
program = zembo_program.Program(sys.argv[1], env={"QT_QPA_PLATFORM": "xcb"})
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("channel set"))
program.start_and_stop()
program.add_active_project("CS 130", "Channel set")

for page, open_window, title, name in WINDOWS:
    check(program.replace_ini_value("tabMain", str(SETTINGS_TAB)), "tabMain in settings.ini")
    check(program.replace_ini_value("tabWidget_settings", str(page)), "tabWidget_settings in settings.ini")
    program.start()
    try:
        admin = program.admin()
        open_window()
        if not check(wait_for(lambda: operator.shown(title)), "%s opens: %s" % (title, operator.window_titles())):
            continue
        tab = admin.ask(b"TAB RUN")
        start = admin.ask(b"START-STOP")
        print("under %s: TAB RUN %r, START-STOP %r" % (title, tab, start))
        check(tab == b"ERROR " + name + b" is open", "under %s TAB RUN is refused: %r" % (title, tab))
        check(start.startswith(b"ERROR"), "under %s START-STOP is refused: %r" % (title, start))
        check(not program.logged("Run START"), "no run started under %s" % title)
        check(wait_for(lambda: operator.has_focus(title)), "%s has the keyboard" % title)
        operator.press("Escape")
        check(wait_for(lambda: not operator.shown(title)), "%s closes" % title)
        check(wait_for(lambda: admin.ask(b"TAB RUN") == b"OK"), "after %s TAB RUN is served" % title)
    finally:
        program.stop()
checks.finish("no run starts under a window that changes the channels")
