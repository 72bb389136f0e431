"""What the operator's checks of the ANALYZE tab share, for the real program
under Xvfb with an x_operator.Operator at the keys: closing the "Info" boxes
as a person does, waiting until the analysis has the screen, the files the
operator saved, the print preview opened from the tab bar and the buttons of
its own row found on the screen, the RUN tab back on the screen."""
import os
import time

from zembo_program import wait_for

# The ANALYZE desktop's top left on the screen: below the tab bar, the
# loaded-run table and the desktop tabs, which keep their heights on both
# screens.
DESKTOP_ORIGIN = (5, 185)
PREVIEW_TITLE = "Print Preview"
# The RUN tab's START/STOP button: yellow, across the top of its column.
START_YELLOW = (252, 232, 145)
START_TOLERANCE = 25
START_PLACE = (0, 20, 279, 99)
START_WIDTH = 200  # wider than any cell of the loaded-run table in its place on the ANALYZE tab


def run_tab_on_screen(operator):
    """Waits until the RUN tab has the screen (its START button is drawn). The
    remote control's "TAB RUN" answers before the window switches, and a
    click given before lands on the ANALYZE desktop, whose plots keep the
    keys meant for the RUN tab's fields."""
    def drawn():
        box = operator.grab().find(START_YELLOW, START_TOLERANCE, START_PLACE)
        return box is not None and box[2] - box[0] >= START_WIDTH
    return wait_for(drawn)


def main_window_only(operator):
    """Closes the boxes shown now that a loaded machine brings (records lost
    while the link stalled) or that tell a mail went or a file was saved: as
    an operator reads and closes them, the keyboard to the box and Return,
    each gone before the next."""
    for _ in range(10):
        if not operator.shown("Info"):
            return
        shown = set(operator.window_boxes())
        operator.focus("Info")
        operator.press("Return")
        wait_for(lambda: not shown <= set(operator.window_boxes()))


def run_analysed(program, operator):
    """Waits until the program says it analysed the run. The notice of
    records lost while the link stalled comes with what follows the stop,
    before the analysis asked for after it, which waits for the box: the
    operator reads and closes it, as analysis_on_screen does."""
    def analysed():
        main_window_only(operator)
        return program.logged("Run analysed:")
    return wait_for(analysed)


def analysis_on_screen(program, operator):
    """Waits until the program says the analysed run has the screen: the
    ANALYZE tab up with the run in its table, its desktop fitted to the
    screen (the first show moves the table, and rewrites desktop.xml), and
    the notice of lost records it gives first on a loaded machine answered
    (by the operator here). A click given before lands on whatever the screen
    held then: the RUN tab, the table's old place, or the main window under
    the notice, which takes no click."""
    def shown():
        main_window_only(operator)
        return program.logged("Analysis shown:")
    return wait_for(shown)


def saved_files(program, ending):
    """The files ending in `ending` under the program's home, the runs
    folder left out."""
    found = set()
    for folder, _, names in os.walk(program.home):
        if os.path.abspath(folder).startswith(os.path.abspath(program.runs)):
            continue
        found |= {os.path.join(folder, n) for n in names if n.endswith(ending)}
    return found


def open_preview(operator, check):
    """The tab bar's "Save as Image / PDF / Print / Email", and with more
    than one template the first entry of the menu under it; the preview's
    place (left, top, width, height), or None when it did not open."""
    width, _ = operator.screen_size()
    before = set(operator.window_boxes())
    operator.click(width - 80, 13)  # the button, at the tab bar's right end
    # The preview comes, or the menu under the button (an untitled window).
    wait_for(lambda: operator.shown(PREVIEW_TITLE) or set(operator.window_boxes()) - before, 60)
    if not operator.shown(PREVIEW_TITLE):
        operator.press("Down")
        time.sleep(0.1)
        operator.press("Return")
    if not check(wait_for(lambda: operator.shown(PREVIEW_TITLE), 60), "the print preview opens: %s"
                 % operator.window_titles()):
        return None
    return operator.window_geometry(PREVIEW_TITLE)


def row_buttons(picture, left, top, w, h):
    """The push buttons of the preview's own row, left to right, as (left,
    right, middle y): light boxes with a darker frame, found on the lines
    above the Close button's row."""
    found = []
    for y in range(top + h - 45, top + h - 90, -1):
        line = [sum(picture.pixel(x, y)) // 3 for x in range(left + 2, left + w - 2)]
        background = max(set(line), key=line.count)
        edges = [i for i in range(1, len(line)) if line[i] < background - 40 and line[i - 1] >= background - 40]
        boxes = [(left + 2 + a, left + 2 + b, y) for a, b in zip(edges, edges[1:]) if 60 <= b - a <= 220]
        if len(boxes) > len(found):
            found = boxes
    return found
