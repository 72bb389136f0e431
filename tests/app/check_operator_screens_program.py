"""What the operator saves and mails from the ANALYZE tab, as a hand and a
keyboard reach it: the real program on the simulated dyno under Xvfb (run at
1280 x 800 and at 1024 x 600), nobody answering boxes, clicks and keys given
with the X test extension.

- The result table's "Export to CSV" (its context menu) proposes a file name
  made of the vehicle id with the characters a file name cannot hold
  replaced: 'AB/12 "GT"' is saved as "AB_12 _GT_.csv" (it wrote "GT.csv" in
  a folder "AB"), "Golf Mk.VII" keeps ".csv". Return in the file dialog takes
  the proposal; the CSV it writes, read with Python's csv module in strict
  mode, has titles that do not begin with a space.
- The print preview's "Email to yourself" and "Email to customer" are on the
  screen, the first is reached from the keyboard (Shift+Tab, Space), the
  second by a click, and each mail reaches an SMTP server (aiosmtpd) with the
  report attached.

Pictures of the screen go to $ZEMBO_SHOT_DIR when it is set."""
import csv
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import analyze_screen  # noqa: E402
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from analyze_screen import DESKTOP_ORIGIN, row_buttons  # noqa: E402
from zembo_program import wait_for  # noqa: E402

if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator clicks on the X display")

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
SCENARIO = os.path.join(SOURCE, "platform", "scenarios", "full-throttle.txt")
SMTP_PEER = os.path.join(SOURCE, "tests", "reports", "smtp_peer.py")
SHOTS = os.environ.get("ZEMBO_SHOT_DIR")
# The result table's context menu on its empty part (no column, no cell):
# "Choose master channel", "Set master channel step", "Show differences",
# "Add channel", "Export to CSV".
EXPORT_ENTRY = 5
EXPORT_TITLE = "Export table to CSV"
MAIL_USER = "bench@example.org"
YOUR_EMAIL = "me@example.org"
CUSTOMER_EMAIL = "anna@example.org"

program = zembo_program.Program(sys.argv[1], scenario=SCENARIO, env={"QT_QPA_PLATFORM": "xcb"})
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
operator = x_operator.Operator()
width, height = operator.screen_size()
program.seed_settled_board(zembo_program.password_for_one_word("operator screens"))
program.start_and_stop()

received = tempfile.mkdtemp(prefix="mail-")
peer = subprocess.Popen(["/usr/bin/python3", SMTP_PEER, "serve", "plain", received, received, MAIL_USER, "secret"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
ready = peer.stdout.readline().split()
if len(ready) != 2 or ready[0] != "ready":
    peer.kill()
    sys.exit("aiosmtpd did not start: %r" % ready)
program.set_ini({("UISettings", "windowFullscreen"): "1",
                 ("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0",
                 ("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "0",
                 ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0",
                 ("UserSetting", "lineEdit_mail_serverName"): "127.0.0.1",
                 ("UserSetting", "spinBox_mail_port"): ready[1],
                 ("UserSetting", "comboBox_mail_security"): "0",
                 ("UserSetting", "lineEdit_mail_userName"): MAIL_USER,
                 ("UserSetting", "lineEdit_mail_password"): "c2VjcmV0",  # "secret", as the page stores it
                 ("UserSetting", "lineEdit_mail_yourEmail"): YOUR_EMAIL})


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        operator.grab().save_png(os.path.join(SHOTS, "%dx%d-%s.png" % (width, height, name)))


def export_result_table(expected):
    """The result table's CSV through its context menu and the file dialog."""
    desktop = ET.parse(os.path.join(program.zembo, "desktops_analyze", "desktop.xml")).getroot()
    tables = [w for w in desktop if w.tag == "resultTable"]
    if not check(len(tables) == 1, "one result table on the ANALYZE desktop"):
        return
    table = {k: int(tables[0].get(k)) for k in ("x", "y", "w", "h")}
    # Its lower right corner: below its rows and right of its columns.
    at = (DESKTOP_ORIGIN[0] + table["x"] + table["w"] - 15, DESKTOP_ORIGIN[1] + table["y"] + table["h"] - 15)
    before = analyze_screen.saved_files(program, ".csv")
    windows = set(operator.window_boxes())
    if not check(operator.context_menu(*at), "the result table's menu opens: %s" % operator.window_titles()):
        return
    menu = set(operator.window_boxes()) - windows
    for _ in range(EXPORT_ENTRY):
        operator.press("Down")
    operator.press("Return")
    # First the menu goes (it took the choice), then the dialog comes when the
    # program gets to it: its first opening reads the folder and builds its
    # views, which a stalled machine spread over more than 20 s.
    if not check(wait_for(lambda: not menu & set(operator.window_boxes())),
                 "the menu takes the choice: %s" % operator.window_titles()):
        return
    if not check(wait_for(lambda: operator.shown(EXPORT_TITLE)),
                 "the file dialog asks for the CSV's name: %s" % operator.window_titles()):
        return
    check(wait_for(lambda: operator.has_focus(EXPORT_TITLE)), "the file dialog takes the keyboard")
    shot("export-%s" % expected.replace(" ", "_"))
    operator.press("Return")
    check(wait_for(lambda: analyze_screen.saved_files(program, ".csv") - before), "a CSV is written")
    # The file comes whole (written aside, then renamed); its progress window
    # goes after it, and a click given while that is up meets a modal window.
    check(wait_for(lambda: not set(operator.window_boxes()) - windows),
          "the export's windows go: %s" % operator.window_titles())
    written = sorted(analyze_screen.saved_files(program, ".csv") - before)
    names = [os.path.basename(f) for f in written]
    check(names == [expected], "the proposed name %r is taken: %s" % (expected, written))
    analyze_screen.main_window_only(operator)
    for path in written:
        with open(path, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f, strict=True))
        titles = rows[0] if rows else []
        check(len(titles) >= 2, "titles in %s: %s" % (path, titles))
        spaced = [t for t in titles if t[:1].isspace()]
        check(not spaced, "no title begins with a space: %s" % spaced)


def mails():
    return sorted(n for n in os.listdir(received) if n.endswith(".json"))


def mail_from_preview():
    """The print preview's two mail buttons: on the screen, one by the
    keyboard, one by a click."""
    placed = analyze_screen.open_preview(operator, check)
    if not placed:
        return
    time.sleep(2.0)
    shot("print-preview")
    left, top, w, h = placed
    check(left >= 0 and top >= 0 and left + w <= width and top + h <= height,
          "the preview is on the screen: %dx%d+%d+%d" % (w, h, left, top))

    # The row's last buttons, left to right: "Email to customer", "Email to
    # yourself" (the address field before them is wider than a button).
    buttons = row_buttons(operator.grab(), left, top, w, h)
    if not check(len(buttons) >= 2, "the mail buttons are found in the preview's row: %s" % buttons):
        operator.press("Escape")
        return
    customer, yourself = buttons[-2], buttons[-1]

    # The keyboard: Tab until the focus frame is on "Email to yourself", Space.
    def looks(button):
        picture = operator.grab()
        return [picture.pixel(x, y) for x in range(button[0], button[1] + 1)
                for y in range(button[2] - 8, button[2] + 9)]

    unfocused = looks(yourself)
    reached = False
    for _ in range(40):
        operator.press("Tab")
        time.sleep(0.2)
        if looks(yourself) != unfocused:
            reached = True
            break
    check(reached, "Tab reaches Email to yourself")
    shot("focus-on-email-to-yourself")
    if reached:
        operator.press("space")
        check(wait_for(lambda: len(mails()) == 1, 60), "Space on Email to yourself mails the report: %s" % mails())
        check(wait_for(lambda: "Info" in operator.window_titles()), "the sending is told")
        shot("mailed-to-yourself")
        analyze_screen.main_window_only(operator)
        if mails():
            with open(os.path.join(received, mails()[0])) as f:
                check(json.load(f)["rcpt_tos"] == [YOUR_EMAIL], "to yourself: %s" % mails())

    # The hand: a click on "Email to customer".
    sent = len(mails())
    operator.click((customer[0] + customer[1]) // 2, customer[2])
    check(wait_for(lambda: len(mails()) == sent + 1, 60), "a click on Email to customer mails the report: %s" % mails())
    check(wait_for(lambda: "Info" in operator.window_titles()), "the sending is told")
    analyze_screen.main_window_only(operator)
    if len(mails()) == sent + 1:
        with open(os.path.join(received, mails()[-1])) as f:
            check(json.load(f)["rcpt_tos"] == [CUSTOMER_EMAIL], "to the customer: %s" % mails())
    operator.press("Escape")


def session(vehicle_id, expected_name, mail):
    project = program.add_active_project(vehicle_id, "")
    database = sqlite3.connect(program.database)
    database.execute("update projects2 set customerEmail = ? where id = ?", (CUSTOMER_EMAIL, project))
    database.commit()
    database.close()
    program.start()
    admin = program.admin_on_run_tab(project)
    program.start_run(admin)
    # A run into the scenario's pull (full throttle from 2.5 s on its clock,
    # which runs from the start): the analysis has a curve to show.
    time.sleep(3.0)
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "the run stops")
    check(wait_for(lambda: admin.ask(b"ANALYZE") == b"OK"), "ANALYZE")
    check(analyze_screen.run_analysed(program, operator), "the run is analysed")
    check(analyze_screen.analysis_on_screen(program, operator),
          "the analysis takes the screen: %s" % operator.window_titles())
    shot("analyze-%s" % expected_name.replace(" ", "_"))
    export_result_table(expected_name)
    if mail:
        mail_from_preview()
    admin.close()
    program.stop()


try:
    session('AB/12 "GT"', "AB_12 _GT_.csv", mail=True)
    session("Golf Mk.VII", "Golf Mk.VII.csv", mail=False)
finally:
    peer.stdin.close()
    peer.wait(30)
checks.finish("export names and the preview's mail buttons: ok")
