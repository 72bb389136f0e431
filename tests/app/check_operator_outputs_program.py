"""What the operator reads, saves and prints after a few pulls, with keys and
clicks: the real program on the simulated dyno under Xvfb (run at 1280 x 800
and at 1024 x 600), nobody answering boxes, keys and clicks given with the X
test extension (50 to 150 ms apart, as a hand gives them).

- Three unnamed pulls, each analysed after its STOP: pictures of the ANALYZE
  desktop with two and with three runs go to $ZEMBO_SHOT_DIR (their peak
  labels looked at there).
- The result table's CSV ("Export to CSV" of its menu, Return in the file
  dialog): the columns of the unnamed runs have titles of their own (they
  were the channel's words for every run), every line ends in CR LF as the
  run's CSV does, and the file is the owner's alone, as the run's CSV is.
- The print preview (the certificate): Ctrl+P opens the print dialog and
  Escape closes it; "Save as image" writes the picture, the owner's alone,
  and says where it went (it said nothing); the certificate mailed to
  yourself (aiosmtpd) reads, through pdftotext, without a lone "@" for the
  factory figures the project does not have.
- A test window opened from "Advanced modes" with keys stays open after a
  stray Escape (it would end a test that drives the absorber).
- A run on a vehicle at rest (no power above 0 all through): its peaks are
  unknown in the run file (h5py) and the runs table (sqlite3), where they
  were 0 at 0 rpm, and its certificate shows no "0 PS" and no "@"."""
import csv
import email
import email.policy
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import analyze_screen  # noqa: E402
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from analyze_screen import DESKTOP_ORIGIN, PREVIEW_TITLE, main_window_only, row_buttons, run_tab_on_screen, \
    saved_files  # noqa: E402
from zembo_program import wait_for  # noqa: E402

if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator clicks on the X display")

SOURCE = os.environ["ZEMBO_SOURCE_DIR"]
PULLS = os.path.join(SOURCE, "platform", "scenarios", "full-throttle.txt")
AT_REST = os.path.join(SOURCE, "platform", "scenarios", "standing.txt")
SMTP_PEER = os.path.join(SOURCE, "tests", "reports", "smtp_peer.py")
SHOTS = os.environ.get("ZEMBO_SHOT_DIR")
# The result table's menu on a cell of its master column (its rows fill the
# table here): "Choose master channel", "Set master channel step", "Show
# differences", "Add channel", "Configure channel", "Copy", "Export to CSV".
EXPORT_ENTRY = 7
EXPORT_TITLE = "Export table to CSV"
PRINT_TITLE = "Print"
IMAGE_TITLE = "Save report as image"
TEST_WINDOW = "Custom Acceleration Rate"
COMMENT_FIELD = (175, 262)  # the RUN tab's Comment field, the window at the top left of the display
MAIL_USER = "bench@example.org"
YOUR_EMAIL = "me@example.org"
# Peak figures of the runs table and the run file.
PEAKS = ["measuredEnginePower", "measuredEnginePowerRPM", "measuredEngineTorque", "measuredEngineTorqueRPM",
         "measuredWheelPower", "measuredWheelPowerRPM", "peakRoadSpeed", "peakEngineSpeed"]


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class Session:
    def __init__(self, scenario, stem, home=None):
        self.program = zembo_program.Program(sys.argv[1], home=home, checks=checks, scenario=scenario,
                                             env={"QT_QPA_PLATFORM": "xcb"})
        self.program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
        self.check = self.program.checks.check
        self.program.seed_settled_board(zembo_program.password_for_one_word(stem))
        self.program.start_and_stop()

    def settings(self, port):
        self.program.set_ini({("UISettings", "windowFullscreen"): "1",
                              ("UserSetting", "checkBox_calculateLossModelOnRunLoad"): "0",
                              ("UserSetting", "checkBox_settings_automaticallyExportRunDataToCSV"): "2",
                              ("UserSetting", "checkBox_run_enableAutoAnalyzeLastRun"): "0",
                              ("UserSetting", "lineEdit_mail_serverName"): "127.0.0.1",
                              ("UserSetting", "spinBox_mail_port"): port,
                              ("UserSetting", "comboBox_mail_security"): "0",
                              ("UserSetting", "lineEdit_mail_userName"): MAIL_USER,
                              ("UserSetting", "lineEdit_mail_password"): "c2VjcmV0",  # "secret"
                              ("UserSetting", "lineEdit_mail_yourEmail"): YOUR_EMAIL})


operator = x_operator.Operator()
width, height = operator.screen_size()
os.umask(0o022)
received = tempfile.mkdtemp(prefix="mail-")
peer = subprocess.Popen(["/usr/bin/python3", SMTP_PEER, "serve", "plain", received, received, MAIL_USER, "secret"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
ready = peer.stdout.readline().split()
if len(ready) != 2 or ready[0] != "ready":
    peer.kill()
    sys.exit("aiosmtpd did not start: %r" % ready)

checks = zembo_program.Checks()
check = checks.check


def hand():
    """The pause between two keys of a hand: 50 to 150 ms."""
    time.sleep(0.1)


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        operator.grab().save_png(os.path.join(SHOTS, "%dx%d-%s.png" % (width, height, name)))


def pull(session, admin, seconds):
    program = session.program
    program.mark_log_start()
    before = program.start_run(admin)
    time.sleep(seconds)
    run_file = program.stop_run(admin, before)
    session.check(wait_for(lambda: admin.ask(b"ANALYZE") == b"OK"), "ANALYZE")
    session.check(analyze_screen.run_analysed(program, operator), "the run is analysed")
    session.check(analyze_screen.analysis_on_screen(program, operator),
                  "the analysis takes the screen: %s" % operator.window_titles())
    return run_file


def export_result_table(session):
    program = session.program
    desktop = ET.parse(os.path.join(program.zembo, "desktops_analyze", "desktop.xml")).getroot()
    tables = [w for w in desktop if w.tag == "resultTable"]
    if not check(len(tables) == 1, "one result table on the ANALYZE desktop"):
        return
    table = {k: int(tables[0].get(k)) for k in ("x", "y", "w", "h")}
    # The first row's master cell: below the two lines of the column titles.
    at = (DESKTOP_ORIGIN[0] + table["x"] + 40, DESKTOP_ORIGIN[1] + table["y"] + 68)
    before = saved_files(program, ".csv")
    windows = set(operator.window_boxes())
    if not check(operator.context_menu(*at), "the result table's menu opens: %s" % operator.window_titles()):
        return
    menu = set(operator.window_boxes()) - windows
    for _ in range(EXPORT_ENTRY):
        operator.press("Down")
        hand()
    operator.press("Return")
    check(wait_for(lambda: not menu & set(operator.window_boxes())), "the menu takes the choice")
    if not check(wait_for(lambda: operator.shown(EXPORT_TITLE)), "the file dialog asks for the CSV's name: %s"
                 % operator.window_titles()):
        return
    check(wait_for(lambda: operator.has_focus(EXPORT_TITLE)), "the file dialog takes the keyboard")
    operator.press("Return")
    check(wait_for(lambda: saved_files(program, ".csv") - before), "a CSV is written")
    check(wait_for(lambda: not set(operator.window_boxes()) - windows),
          "the export's windows go: %s" % operator.window_titles())
    main_window_only(operator)
    written = sorted(saved_files(program, ".csv") - before)
    if not check(len(written) == 1, "one table CSV: %s" % written):
        return
    path = written[0]
    with open(path, "rb") as f:
        raw = f.read()
    print("table CSV:", raw[:300])
    check(raw.count(b"\r\n") == raw.count(b"\n") and raw.count(b"\n") > 1,
          "every line of the table CSV ends in CR LF: %d of %d" % (raw.count(b"\r\n"), raw.count(b"\n")))
    with open(path, newline="", encoding="utf-8") as f:
        titles = next(csv.reader(f, strict=True), [])
    # The master column, then one column per run for each channel.
    runs_titles = titles[1:]
    check(len(runs_titles) >= 3 and len(set(runs_titles)) == len(runs_titles),
          "each run's column has a title of its own: %s" % titles)
    run_csvs = sorted(os.path.join(program.runs, n) for n in os.listdir(program.runs) if n.endswith(".csv"))
    if check(run_csvs, "the runs' CSVs are there"):
        with open(run_csvs[0], "rb") as f:
            run_raw = f.read()
        check(run_raw.count(b"\r\n") == run_raw.count(b"\n") > 1, "the run's CSV ends its lines in CR LF too")
        check(mode(path) == mode(run_csvs[0]), "the table CSV (%o) is kept as the run's CSV (%o)"
              % (mode(path), mode(run_csvs[0])))


def mails():
    return sorted(n for n in os.listdir(received) if n.endswith(".eml"))


def preview_buttons():
    left, top, w, h = operator.window_geometry(PREVIEW_TITLE)
    return row_buttons(operator.grab(), left, top, w, h)


def open_preview():
    placed = analyze_screen.open_preview(operator, check)
    if placed:
        check(wait_for(lambda: operator.has_focus(PREVIEW_TITLE)), "the preview takes the keyboard")
        # A preview just up, with the keyboard and its buttons drawn, still
        # lost a click on them now and then on a stalled machine: a hand's
        # pause first.
        time.sleep(1.0)
    return placed


def certificate_text(program, what):
    """Mails the certificate to yourself from the open preview (a click on
    its last button) and reads the PDF that arrived with pdftotext."""
    buttons = preview_buttons()
    if not check(len(buttons) >= 2, "the preview's buttons are found: %s" % buttons):
        return ""
    sent = len(mails())
    yourself = buttons[-1]
    operator.click((yourself[0] + yourself[1]) // 2, yourself[2])
    if not check(wait_for(lambda: len(mails()) == sent + 1, 60), "the certificate %s is mailed: %s" % (what, mails())):
        return ""
    check(wait_for(lambda: operator.shown("Info")), "the sending is told")
    main_window_only(operator)
    with open(os.path.join(received, mails()[-1]), "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    pdfs = [p for p in message.iter_attachments() if p.get_content_type() == "application/pdf"
            or (p.get_filename() or "").endswith(".pdf")]
    if not check(pdfs, "the mail carries the PDF"):
        return ""
    pdf = os.path.join(received, "%s.pdf" % what)
    with open(pdf, "wb") as f:
        f.write(pdfs[0].get_content())
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
    print("certificate %s:\n%s" % (what, text))
    return text


def factory_lines(text):
    return [line for line in text.splitlines() if line.strip().startswith("Factory")]


def preview_keys_and_image(session):
    program = session.program
    if not open_preview():
        return
    shot("print-preview")
    # Ctrl+P: the print dialog of the preview's Print; Escape closes it, and
    # gives the keyboard back to the preview.
    previewed = set(operator.window_boxes())
    operator.press_with("Control_L", "p")
    if check(wait_for(lambda: set(operator.window_boxes()) - previewed, 30),
             "Ctrl+P opens the print dialog: %s" % operator.window_titles()):
        # An Escape given before the dialog has the keyboard goes to the preview.
        check(wait_for(lambda: operator.has_focus(PRINT_TITLE)), "the print dialog takes the keyboard")
        shot("ctrl-p")
        operator.press("Escape")
        check(wait_for(lambda: not set(operator.window_boxes()) - previewed, 30),
              "Escape closes the print dialog: %s" % operator.window_titles())
    if not check(operator.shown(PREVIEW_TITLE), "the preview stays"):
        return

    # Save as image: the row's first button.
    buttons = preview_buttons()
    if check(buttons, "the preview's own buttons are found"):
        before = saved_files(program, ".png")
        operator.click((buttons[0][0] + buttons[0][1]) // 2, buttons[0][2])
        if check(wait_for(lambda: operator.shown(IMAGE_TITLE), 60), "the file dialog asks for the picture's name: %s"
                 % operator.window_titles()):
            check(wait_for(lambda: operator.has_focus(IMAGE_TITLE)), "the file dialog takes the keyboard")
            operator.press("Return")
            check(wait_for(lambda: saved_files(program, ".png") - before, 60), "the picture is written")
            check(wait_for(lambda: operator.shown("Info")), "the saved picture is told: %s" % operator.window_titles())
            shot("image-saved")
            main_window_only(operator)
            for path in saved_files(program, ".png") - before:
                check(mode(path) & 0o077 == 0, "the picture %s is the owner's alone: %o" % (path, mode(path)))
    text = certificate_text(program, "of three pulls")
    lines = factory_lines(text)
    check(len(lines) == 2 and not any("@" in line for line in lines),
          "no lone @ for the factory figures the project does not have: %s" % lines)
    operator.focus(PREVIEW_TITLE)
    operator.press("Escape")
    check(wait_for(lambda: not operator.shown(PREVIEW_TITLE)), "Escape closes the preview")


def test_window_escape():
    main_window_only(operator)
    check(run_tab_on_screen(operator), "the RUN tab is on the screen")
    for title in operator.window_titles():
        if "Zembo" in title:
            operator.focus(title)
    if not check(operator.keys_until_shown(COMMENT_FIELD, ("Tab", "c"), TEST_WINDOW, 40),
                 "the operator opens the test window: %r" % operator.window_titles()):
        shot("test-window-not-opened")
        return
    shot("test-window")
    check(wait_for(lambda: operator.has_focus(TEST_WINDOW)), "the test window takes the keyboard")
    # A stray Escape must not end a test that drives the absorber (the window
    # test of the program itself orders the keys; here the real window is
    # given the time a close would take and must still be there).
    operator.press("Escape")
    check(not wait_for(lambda: not operator.shown(TEST_WINDOW), 3.0), "Escape left the test window open: %r"
          % operator.window_titles())


rest_home = None
try:
    # Three pulls of one car, none named.
    pulls = Session(PULLS, "operator outputs")
    pulls.settings(ready[1])
    project = pulls.program.add_active_project("KR 4711", "")
    pulls.program.start()
    admin = pulls.program.admin_on_run_tab(project)
    for n in (1, 2, 3):
        pull(pulls, admin, 4.0)
        if n >= 2 and SHOTS:
            time.sleep(1.0)  # the peak labels drawn
            shot("analyze-%d-runs" % n)
        if n < 3:
            check(admin.ask(b"TAB RUN") == b"OK", "back to RUN")
    export_result_table(pulls)
    preview_keys_and_image(pulls)
    check(admin.ask(b"TAB RUN") == b"OK", "back to RUN")
    test_window_escape()
    admin.close()
    pulls.program.stop()

    # A vehicle at rest: no power above 0.
    rest_home = tempfile.mkdtemp(prefix="rest-")
    rest = Session(AT_REST, "operator outputs rest", home=rest_home)
    rest.settings(ready[1])
    project = rest.program.add_active_project("KR 4712", "At rest")
    rest.program.start()
    admin = rest.program.admin_on_run_tab(project)
    run_file = pull(rest, admin, 1.5)
    shot("analyze-at-rest")
    if run_file:
        path = os.path.join(rest.program.runs, run_file)

        def read(f):
            info = f["runInfo"]
            return {key: (float(info[key][()].reshape(-1)[0]), info[key].attrs.get("unknown") == 1)
                    for key in PEAKS if key in info}

        stored = rest.program.readable(path, read)
        print("run file:", stored)
        figures = {k: v for k, (v, unknown) in stored.items() if not unknown}
        check(not figures, "a run never above 0 has no peaks in its file: %s" % figures)
        rows = rest.program.rows(run_file, ", ".join(PEAKS))
        check(len(rows) == 1 and all(v is None for v in rows[0]), "nor in the runs table: %s" % rows)
    if open_preview():
        shot("certificate-at-rest")
        text = certificate_text(rest.program, "at rest")
        check("@" not in re.sub(r"\S+@\S+\.\w+", "", text), "the certificate of a run at rest has no @")
        check(" 0 PS" not in text and " 0 kW" not in text, "nor a peak of 0")
        operator.focus(PREVIEW_TITLE)
        operator.press("Escape")
    admin.close()
    rest.program.stop()
finally:
    peer.stdin.close()
    peer.wait(30)
    # Outside the test's home, which is removed after it: the mails and the
    # second home took 18 MB a run.
    shutil.rmtree(received, ignore_errors=True)
    if rest_home:
        shutil.rmtree(rest_home, ignore_errors=True)
checks.finish("what the operator reads, saves and prints, with keys and clicks: ok")
