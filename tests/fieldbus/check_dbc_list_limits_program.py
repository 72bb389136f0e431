"""The DBC import's limits hold for the list, and what an import leaves out
is told, in the real program on the simulated dyno under Xvfb, an operator
picking the files on the CAN inputs page:
- two files of 50,000 signals and 100,000 value labels each: the first is
  imported, the second refused with the list's reason, and "canInputs.xml"
  keeps 50,000 inputs (before: both were taken, 100,000 inputs, more live
  channels than a run file tells apart);
- a file whose signals are partly unreadable: a multiplexer spanning bytes
  in the other byte order, a field outside the 8 data bytes, a field past
  its message's length: the readable ones are imported and an "Info" box
  says how many were left out and why (before: only the debug log, and the
  field past the message's length was imported, reading a byte its frames
  lack).
Usage: check_dbc_list_limits_program.py <zembo>"""
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dbc_page import DbcPage, labelled_dbc, show_page, typeable_folder  # noqa: E402

if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator picks the files on the X display")

MESSAGES = 5000
SIGNALS = 10    # per message: 50,000, the most the list takes
IMPORT_LIMIT = 600


# Imported: A, B, C. Left out: D (its byte 2 is past the message's 2 bytes),
# E (bits 60 to 67), F (big endian, under a little-endian multiplexer that
# spans bytes 0 and 1).
PARTLY = '''VERSION ""

BU_: ECU

BO_ 256 Whole: 8 ECU
 SG_ A : 0|8@1+ (1,0) [0|255] "" ECU
 SG_ B : 8|8@1+ (1,0) [0|255] "" ECU

BO_ 257 Short: 2 ECU
 SG_ C : 0|8@1+ (1,0) [0|255] "" ECU
 SG_ D : 16|8@1+ (1,0) [0|255] "" ECU

BO_ 258 Outside: 8 ECU
 SG_ E : 60|8@1+ (1,0) [0|255] "" ECU

BO_ 259 Mux: 8 ECU
 SG_ Mx M : 4|8@1+ (1,0) [0|255] "" ECU
 SG_ F m1 : 23|8@0+ (1,0) [0|255] "" ECU
'''

operator = x_operator.Operator()
program = zembo_program.Program(sys.argv[1], env={"QT_QPA_PLATFORM": "xcb"})
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
page = DbcPage(operator, checks)
folder = typeable_folder()
first, second, partly = (os.path.join(folder, name) for name in ("first.dbc", "second.dbc", "partly.dbc"))
labelled_dbc(first, MESSAGES, SIGNALS, "First")
labelled_dbc(second, MESSAGES, SIGNALS, "Second")
with open(partly, "w", encoding="ascii") as f:
    f.write(PARTLY)
saved = os.path.join(program.zembo, "canInputs.xml")


def saved_names():
    if not os.path.exists(saved):
        return []
    return [i.get("name") for i in ElementTree.parse(saved).getroot().findall("canInput")]


def stamp():
    return os.stat(saved).st_mtime_ns if os.path.exists(saved) else None


program.seed_settled_board(zembo_program.password_for_one_word("dbc limits"))
program.start_and_stop()
show_page(program)

# ------------------------------------------------ two imports at the limit
program.start()
try:
    before = stamp()
    windows = set(operator.window_boxes())
    if page.import_file(first):
        check(wait_for(lambda: stamp() != before, IMPORT_LIMIT), "the first import is saved")
        # The file is written before the progress window goes.
        check(wait_for(lambda: set(operator.window_boxes()) == windows, IMPORT_LIMIT), "the import's window goes")
    if page.import_file(second, on_a_row=True):
        refused = wait_for(lambda: operator.shown("Error"), IMPORT_LIMIT)
        check(refused, "the second import is refused: %s" % operator.window_titles())
        if refused:
            page.close_box("Error")
    told = [line for line in program.told() if "second.dbc" in line]
    print("second import: %s" % (told[-1][-260:] if told else "not refused"))
    check(any("The list holds 50000 CAN inputs" in line for line in told), "the refusal gives the list's reason")
finally:
    program.stop()
names = saved_names()
print("canInputs.xml after two imports of %d signals: %d inputs" % (MESSAGES * SIGNALS, len(names)))
check(len(names) == MESSAGES * SIGNALS, "the list keeps %d inputs: %d" % (MESSAGES * SIGNALS, len(names)))
check(not any(n.startswith("Second") for n in names), "nothing of the second file was added")

# ------------------------------------------------ signals left out are told
os.remove(saved)
program.start()
try:
    if page.import_file(partly):
        shown = wait_for(lambda: operator.shown("Info"), IMPORT_LIMIT)
        check(shown, "the import tells what it left out: %s" % operator.window_titles())
        if shown:
            operator.screenshot(os.path.join(folder, "left-out.png"))
            page.close_box("Info")
    notes = [line for line in program.start_log().splitlines() if "showInfo:" in line]
    print("note: %s" % (notes[-1][-300:] if notes else "none"))
    note = notes[-1] if notes else ""
    check("3 signals of partly.dbc were imported; 3 were left out" in note, "the note counts them")
    for why in ("1 outside the 8 data bytes", "1 beyond the length of their message",
                "1 whose multiplexer spans data bytes in the other byte order"):
        check(why in note, "the note says: %s" % why)
finally:
    program.stop()
names = saved_names()
print("canInputs.xml after the partly readable file: %s" % names)
check(sorted(names) == ["Short - C", "Whole - A", "Whole - B"], "the readable signals only: %s" % names)
for path in (first, second, partly):
    os.remove(path)
checks.finish("the DBC import's limits hold for the list, and what it leaves out is told")
