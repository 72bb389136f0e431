"""The default RUN and ANALYZE desktops are in view on the board's screens. The real program
starts on a fresh configuration folder under Xvfb (1280 x 800 or 1024 x 600,
no window manager, nobody answering boxes), an active project makes the RUN
tab's desktop shown; the desktop file it then holds, read with xml.etree,
puts every widget inside the room the desktop has on that screen (the screen
less the RUN column, the tab bars and the status bar): the layout of the
built-in default reached 1590 x 880 and left the numbers and the time plot
off the screen. The same for the ANALYZE desktop, shown next. With
ZEMBO_SHOTS=<folder> pictures of the screen go there."""
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402

# What the screen gives the desktop at most: the RUN column on its left and
# the main and desktop tab bars above it, the status bar below.
RUN_COLUMN = 280
ABOVE_AND_BELOW = 100
# Above the ANALYZE desktop: the tab bar, the loaded-runs table, the desktop tabs.
ANALYZE_ABOVE_AND_BELOW = 200

program = zembo_program.Program(sys.argv[1])
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("desktop secret")
program.seed_settled_board(password)
program.start_and_stop()
desktop_file = os.path.join(program.zembo, "desktops", "desktop.xml")
analyze_file = os.path.join(program.zembo, "desktops_analyze", "desktop.xml")
# The first start wrote the default as it is; the next one shows it.
project = program.add_active_project("KR 4711", "Desktop")
operator = x_operator.Operator()
width, height = operator.screen_size()
room = (width - RUN_COLUMN, height - ABOVE_AND_BELOW)
analyze_room = (width, height - ANALYZE_ABOVE_AND_BELOW)


def reach(path):
    """How far the desktop saved at `path` reaches (right, bottom); None while unreadable."""
    try:
        widgets = list(ET.parse(path).getroot())
        return (max(int(w.get("x")) + int(w.get("w")) for w in widgets),
                max(int(w.get("y")) + int(w.get("h")) for w in widgets))
    except (OSError, ET.ParseError, ValueError, TypeError):
        return None


def saved_within(path, limits):
    extent = reach(path)
    return extent is not None and extent[0] <= limits[0] and extent[1] <= limits[1]


program.start()
try:
    admin = program.admin_on_run_tab(project)
    # A desktop is fitted once it is shown, and saved so: the save is the
    # event waited for (a fixed pause let a slowed program be switched to the
    # next tab first); one never saved in view fails below.
    zembo_program.wait_for(lambda: saved_within(desktop_file, room))
    shots = os.environ.get("ZEMBO_SHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
        operator.screenshot(os.path.join(shots, "run-desktop.png"))
    check(admin.ask(b"TAB ANALYZE") == b"OK", "TAB ANALYZE")
    zembo_program.wait_for(lambda: saved_within(analyze_file, analyze_room))
    if shots:
        operator.screenshot(os.path.join(shots, "analyze-desktop.png"))
    admin.close()
finally:
    program.stop()

widgets = list(ET.parse(desktop_file).getroot())
check(len(widgets) == 18, "the default's 18 widgets: %d" % len(widgets))
right = max(int(w.get("x")) + int(w.get("w")) for w in widgets)
bottom = max(int(w.get("y")) + int(w.get("h")) for w in widgets)
print("screen %dx%d, desktop reaches %dx%d, room at most %dx%d" % (width, height, right, bottom, *room))
check(right <= room[0] and bottom <= room[1],
      "every widget in view: the desktop reaches %d x %d, the screen gives it at most %d x %d"
      % (right, bottom, room[0], room[1]))
# In proportion: the main plot stays the largest widget, no widget vanishes.
sizes = sorted(((int(w.get("w")) * int(w.get("h")), w.tag) for w in widgets), reverse=True)
check(sizes[0][1] == "scatterPlot", "the power curve is still the largest: %s" % sizes[:3])
check(all(int(w.get("w")) >= 20 and int(w.get("h")) >= 20 for w in widgets), "no widget shrunk to nothing")

# The ANALYZE default (1840 x 650) below the loaded-runs table: its result
# table and lower graph were cut at 1024 x 600.
analyze = list(ET.parse(analyze_file).getroot())
right = max(int(w.get("x")) + int(w.get("w")) for w in analyze)
bottom = max(int(w.get("y")) + int(w.get("h")) for w in analyze)
print("ANALYZE desktop reaches %dx%d" % (right, bottom))
check(right <= width and bottom <= height - ANALYZE_ABOVE_AND_BELOW,
      "every ANALYZE widget in view: the desktop reaches %d x %d on a %d x %d screen" % (right, bottom, width, height))
table = [w for w in analyze if w.tag == "resultTable"]
check(len(table) == 1 and int(table[0].get("w")) >= 200, "the result table keeps a useful width: %s"
      % [t.attrib for t in table])
checks.finish("default desktops in view: ok")
