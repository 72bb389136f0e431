#!/usr/bin/python3
"""A DBC import at the limits in the real program on the simulated dyno, under
Xvfb, nobody answering its boxes: the operator picks the files on the "CAN
inputs" page (its context menu, the file dialog) as a person does, while a
second client of the remote control asks the GUI thread a cheap question
(ANALYZE, answered by the run controller) every 30 ms.

- A file of one signal with 1.83 million value labels is refused with its
  reason in a box the operator closes; nothing is added.
- A file of 50,000 signals with 100,000 value labels (both limits) is
  imported; the client is answered during the import and after it, until the
  remote control serves the last new input's setup.
- Started again without inputs, the same import is followed at once by
  SIGTERM: the program ends by itself without writing "canInputs.xml" again,
  and the file holds every input and label, as read back here.
- With those 50,000 inputs imported and saved, the operator removes one
  (its row clicked, Delete; a copy would take the list past its limit); as
  soon as "canInputs.xml" has changed the program is killed (SIGKILL): the
  file holds the others, whole and in order. (A start with 50,000 inputs
  is another check's.)

Printed, not asserted (they depend on the machine's load): the longest wait
for an answer during the import and after it and during the edit's save, the
process's peak memory (VmHWM) and how long the end took."""
import os
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import x_operator  # noqa: E402
import zembo_program  # noqa: E402
from zembo_program import wait_for  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dbc_page import DbcPage, labelled_dbc, show_page, typeable_folder  # noqa: E402

if len(sys.argv) != 2:
    sys.exit(__doc__)
if not os.environ.get("DISPLAY"):
    sys.exit("run under xvfb-run: the operator picks the files on the X display")

MESSAGES = 5000
SIGNALS = 10                    # per message: 50,000, the most an import takes
LABELS = 2                      # per signal: 100,000, the most an import takes
HUGE_LABELS = 1830000           # on one signal: refused
IMPORT_LIMIT = 600              # a 30 MiB parse on a loaded machine

operator = x_operator.Operator()
program = zembo_program.Program(sys.argv[1], env={"QT_QPA_PLATFORM": "xcb"})
program.env.pop("ZEMBO_ANSWER_DIALOGS", None)
checks = program.checks
check = checks.check
page = DbcPage(operator, checks)


def huge_label_dbc(path):
    with open(path, "w", encoding="ascii") as f:
        f.write('VERSION ""\n\nBU_: ECU\n\nBO_ 256 Big: 8 ECU\n SG_ Code : 0|32@1+ (1,0) [0|0] "" ECU\n\n')
        f.write("VAL_ 256 Code")
        for value in range(HUGE_LABELS):
            f.write(' %d "c%d"' % (value, value))
        f.write(" ;\n")


def peak_memory_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return float("nan")


class GuiProbe:
    """A remote client asking ANALYZE every 30 ms; each answer comes from the
    GUI thread, so its wait is how long the window was held."""

    def __init__(self, client):
        self.client = client
        self.answers = []   # (asked at, waited, reply)
        self.failure = None
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while self.running:
                asked = time.monotonic()
                reply = self.client.ask(b"ANALYZE")
                self.answers.append((asked, time.monotonic() - asked, reply))
                time.sleep(0.03)
        except Exception as error:  # noqa: BLE001 - told by the checks
            self.failure = repr(error)

    def stop(self):
        self.running = False
        self.thread.join(zembo_program.EVENT)

    def between(self, start, end):
        return [a for a in self.answers if start <= a[0] < end]

    @staticmethod
    def longest(answers):
        return max((a[1] for a in answers), default=float("nan"))


def saved_inputs():
    """(inputs, labels) of canInputs.xml as the program left it."""
    root = ElementTree.parse(os.path.join(program.zembo, "canInputs.xml")).getroot()
    inputs = root.findall("canInput")
    return len(inputs), sum(len(i.findall(".//label")) for i in inputs)


def file_stamp(path):
    try:
        info = os.stat(path)
        return info.st_ino, info.st_mtime_ns, info.st_size
    except OSError:
        return None


folder = typeable_folder()
labelled = os.path.join(folder, "labelled.dbc")
huge = os.path.join(folder, "huge.dbc")
labelled_dbc(labelled, MESSAGES, SIGNALS)
huge_label_dbc(huge)
print("files: %.1f MiB labelled, %.1f MiB with one huge label list"
      % (os.path.getsize(labelled) / 1048576.0, os.path.getsize(huge) / 1048576.0))

program.seed_settled_board(zembo_program.password_for_one_word("dbc import"))
program.start_and_stop()
show_page(program)
saved = os.path.join(program.zembo, "canInputs.xml")
last_key = ("C_M%d%%20-%%20S%d" % (MESSAGES - 1, SIGNALS - 1)).encode()

# ------------------------------------------------ 1. refused, imported, an edit's save, then SIGKILL
program.start()
probe = edited = None
try:
    admin = program.admin()
    first = admin.ask(b"ANALYZE")
    check(first.startswith(b"ERROR"), "ANALYZE without a saved run is refused: %r" % first)
    probe = GuiProbe(admin)

    if page.import_file(huge):
        check(wait_for(lambda: operator.shown("Error"), IMPORT_LIMIT), "the refusal is shown")
        check(program.logged("value labels; an import takes at most 100000"), "the refusal names the bound")
        refused_peak = peak_memory_mib(program.process.pid)
        check(wait_for(lambda: operator.has_focus("Error")), "the box takes the keyboard")
        operator.press("Return")
        check(wait_for(lambda: not operator.shown("Error")), "the operator closes the box")
        print("refused file of %d labels: peak memory %.0f MiB" % (HUGE_LABELS, refused_peak))

    before = file_stamp(saved)
    started = time.monotonic()
    if page.import_file(labelled):
        check(wait_for(lambda: file_stamp(saved) != before, IMPORT_LIMIT), "the import is saved when it ends")
        ended = time.monotonic()
        client = program.client()
        check(wait_for(lambda: not client.ask(b"CHANNEL-SETUP " + last_key).startswith(b"CHANNEL-SETUP NOT-FOUND"),
                       IMPORT_LIMIT), "the remote control serves the last new input's setup")
        served = time.monotonic()
        wait_for(lambda: False, 1)
        probe.stop()
        check(probe.failure is None, "the probe's client: %s" % probe.failure)
        during, after = probe.between(started, ended), probe.between(ended, served + 1)
        check(len(during) > 0, "answered during the import")
        check(len(after) > 0, "answered after the import")
        check(all(a[2] == first for a in during + after), "every answer is the refusal: %s"
              % sorted({a[2] for a in during + after}))
        print("import of %d signals, %d labels: %.1f s; longest wait for the GUI thread %.0f ms (%d answers)"
              % (MESSAGES * SIGNALS, MESSAGES * SIGNALS * LABELS, ended - started,
                 GuiProbe.longest(during) * 1000, len(during)))
        print("until the remote control serves the last setup: %.1f s more; longest wait %.0f ms (%d answers)"
              % (served - ended, GuiProbe.longest(after) * 1000, len(after)))
        print("peak memory: %.0f MiB" % peak_memory_mib(program.process.pid))

        # An edit of the list just imported and saved; the program killed
        # as soon as its save has changed the file.
        probe = GuiProbe(program.admin())
        before = file_stamp(saved)
        order = [i.get("name") for i in ElementTree.parse(saved).getroot().findall("canInput")]
        operator.click(480, 250)
        time.sleep(1)
        edited = time.monotonic()
        operator.press("Delete")
        check(wait_for(lambda: file_stamp(saved) != before, IMPORT_LIMIT), "the edit is saved")
finally:
    program.kill()
    if probe:
        probe.stop()
if edited is not None:
    print("removal of one input among %d: longest wait for the GUI thread until it was saved %.0f ms (%d answers)"
          % (MESSAGES * SIGNALS, GuiProbe.longest(probe.between(edited, time.monotonic())) * 1000,
             len(probe.between(edited, time.monotonic()))))
    root = ElementTree.parse(saved).getroot()
    names = [i.get("name") for i in root.findall("canInput")]
    removed = set(order) - set(names)
    check(len(names) == MESSAGES * SIGNALS - 1 and len(removed) == 1,
          "canInputs.xml after the kill holds the inputs but one: %d, removed %s" % (len(names), sorted(removed)[:3]))
    check(names == [n for n in order if n not in removed], "the others in their order")
    check(sum(len(i.findall(".//label")) for i in root.findall("canInput")) == (MESSAGES * SIGNALS - 1) * LABELS,
          "every label of the others is kept")

# ------------------------------------------------ 2. SIGTERM right after the import
os.remove(saved)
program.start()
imported = None
try:
    before = file_stamp(saved)
    if page.import_file(labelled):
        check(wait_for(lambda: file_stamp(saved) != before, IMPORT_LIMIT), "the import is saved when it ends")
        imported = file_stamp(saved)
finally:
    asked = time.monotonic()
    code = program.stop()
    print("SIGTERM right after the import: ended after %.1f s with status %s" % (time.monotonic() - asked, code))
# The import saved the list; the end has nothing to add (writing it again held
# the end for seconds).
check(imported is not None and file_stamp(saved) == imported,
      "the end leaves canInputs.xml as the import wrote it: %s, then %s" % (imported, file_stamp(saved)))

inputs, labels = saved_inputs()
print("canInputs.xml: %d inputs, %d labels" % (inputs, labels))
check(inputs == MESSAGES * SIGNALS, "canInputs.xml holds every input: %d" % inputs)
check(labels == MESSAGES * SIGNALS * LABELS, "canInputs.xml holds every label: %d" % labels)

for path in (labelled, huge):
    os.remove(path)
os.rmdir(folder)
checks.finish("a DBC at the limits: refused or imported and saved, the window answering, SIGTERM obeyed")
