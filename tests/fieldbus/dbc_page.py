"""The operator at the CAN inputs page of the real program under Xvfb: a DBC
file picked through the page's menu and typed into the file dialog."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from zembo_program import wait_for  # noqa: E402

SETTINGS_TAB = 3
CAN_INPUTS_PAGE = 18
DIALOG_TITLE = "Select CAN DBC configuration files"
KEYS = {"/": "slash", ".": "period", "-": "minus"}


def labelled_dbc(path, messages, signals, prefix="M"):
    """A DBC file of `messages` × `signals` 6-bit signals, each with the value
    labels 0 "off" and 1 "on"."""
    with open(path, "w", encoding="ascii") as f:
        f.write('VERSION ""\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n')
        for m in range(messages):
            f.write("BO_ %d %s%d: 8 ECU\n" % (256 + m, prefix, m))
            for s in range(signals):
                f.write(' SG_ S%d : %d|6@1+ (1,0) [0|63] "" ECU\n' % (s, s * 6))
            f.write("\n")
        for m in range(messages):
            for s in range(signals):
                f.write('VAL_ %d S%d 0 "off" 1 "on" ;\n' % (256 + m, s))


def typeable_folder():
    """A folder whose path the operator types without a shift key."""
    base = tempfile.gettempdir()
    folder = os.path.join(base, "zembo-dbc-%d" % os.getpid())
    if not all(c.islower() or c.isdigit() or c in "/.-" for c in folder):
        folder = "/tmp/zembo-dbc-%d" % os.getpid()
    os.makedirs(folder, exist_ok=True)
    return folder


def show_page(program):
    """The next start shows the CAN inputs page."""
    check = program.checks.check
    check(program.replace_ini_value("tabMain", str(SETTINGS_TAB)), "tabMain in settings.ini")
    check(program.replace_ini_value("tabWidget_settings", str(CAN_INPUTS_PAGE)), "tabWidget_settings in settings.ini")


class DbcPage:
    def __init__(self, operator, checks):
        self.operator = operator
        self.check = checks.check

    def type_text(self, text):
        for c in text:
            self.operator.press(KEYS.get(c, c))

    def import_file(self, path, on_a_row=False):
        """The page's context menu, "Import .DBC file" (the last but one entry
        of the menu, but for "Export" on a row), the file typed into the file
        dialog. A key pressed
        before the menu is up, or before the dialog has the keyboard, goes to
        the window under it: each is waited for, however long a busy machine
        takes."""
        operator, check = self.operator, self.check
        windows = set(operator.window_boxes())
        if not check(operator.context_menu(480, 250), "the page's menu opens: %s" % operator.window_titles()):
            return False
        menu = set(operator.window_boxes()) - windows
        for _ in range(3 if on_a_row else 2):
            operator.press("Up")
        operator.press("Return")
        if not check(wait_for(lambda: not menu & set(operator.window_boxes())),
                     "the menu takes the choice: %s" % operator.window_titles()):
            return False
        if not check(wait_for(lambda: operator.shown(DIALOG_TITLE)), "the file dialog opens: %s"
                     % operator.window_titles()):
            return False
        if not check(wait_for(lambda: operator.has_focus(DIALOG_TITLE)), "the file dialog takes the keyboard: %s"
                     % operator.window_titles()):
            return False
        typed_over = set(operator.window_boxes())
        self.type_text(path)
        return self.take_typed_name(typed_over, path)

    def take_typed_name(self, typed_over, path=None):
        """Return into the file dialog once its completer has offered the typed
        name: its popup comes when the program has read the folder (later on a
        busy machine), and an operator presses Return over it. Should the
        completer keep a Return for itself, another goes in, but only once the
        program has had its whole limit to take the one before: a Return pressed
        a few seconds after another, while a busy program had yet to take the
        first, reached the window under the dialog once the dialog had gone.
        A dialog still open after that is what an operator sees and mends by
        hand: the name field taken by its key (Alt+N), the name typed over once
        more. The screen as it was is kept for the reader either way."""
        operator = self.operator
        wait_for(lambda: set(operator.window_boxes()) - typed_over)
        for _ in range(3):
            operator.press("Return")
            if wait_for(lambda: not operator.shown(DIALOG_TITLE)):
                return True
        shot = os.path.join(tempfile.gettempdir(), "dbc-dialog-%d.png" % os.getpid())
        operator.screenshot(shot)
        print("the file dialog kept the typed name through three Returns (windows %s, keyboard in it: %s, screen %s);"
              " typed again" % (operator.window_titles(), operator.has_focus(DIALOG_TITLE), shot))
        if path is not None and operator.shown(DIALOG_TITLE):
            operator.press_with("Alt_L", "n")
            operator.press_with("Control_L", "a")
            self.type_text(path)
            wait_for(lambda: set(operator.window_boxes()) - typed_over)
            for _ in range(3):
                operator.press("Return")
                if wait_for(lambda: not operator.shown(DIALOG_TITLE)):
                    return True
        return self.check(False, "the file dialog takes the file: %s (screen: %s)" % (operator.window_titles(), shot))

    def close_box(self, title):
        """The operator reads the box titled `title` and presses Return."""
        operator, check = self.operator, self.check
        if not check(wait_for(lambda: operator.has_focus(title)), "the %s box takes the keyboard" % title):
            return
        operator.press("Return")
        check(wait_for(lambda: not operator.shown(title)), "the operator closes the %s box" % title)
