"""The log of one start as the program checks read it, while the program lets
old day files go: a start prunes the oldest beyond its bound, also while a
check reads the folder (a file listed a moment before is gone when opened),
and the start's own lines must read the same before and after."""
import os
import sys
import tempfile
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zembo_program  # noqa: E402

checks = zembo_program.Checks()
with tempfile.TemporaryDirectory() as home:
    program = zembo_program.Program("/bin/false", home=home, checks=checks)
    folder = os.path.join(program.zembo, "log")
    old_days = ["2020-01-%02d.txt" % d for d in range(1, 11)]
    for n, name in enumerate(old_days):
        zembo_program.write(os.path.join(folder, name), "old day %d\n" % n)
    today = os.path.join(folder, "2026-12-17.txt")
    zembo_program.write(today, "an earlier start\n")

    program.mark_log_start()
    # The start: its first line, the oldest days let go, then its next line.
    with open(today, "a", encoding="utf-8") as f:
        f.write("Start-up stage 1 done\n")
    for name in old_days[:4]:
        os.remove(os.path.join(folder, name))
    with open(today, "a", encoding="utf-8") as f:
        f.write("Start-up stage 3 done\n")
    zembo_program.write(os.path.join(folder, "2026-12-18.txt"), "after midnight\n")
    expected = "Start-up stage 1 done\nStart-up stage 3 done\nafter midnight\n"
    checks.check(program.start_log() == expected, "the start's log after old days went: %r" % program.start_log())
    checks.check(program.logged("Start-up stage 1 done"), "its first line is found")

    # A day file listed and then let go before it is opened.
    real_listdir = os.listdir
    with mock.patch.object(zembo_program.os, "listdir", lambda path: real_listdir(path) + ["2020-01-01.txt"]):
        try:
            text = program.start_log()
            whole = program.log_text()
        except FileNotFoundError as error:
            text = whole = "read failed: %s" % error
    checks.check(text == expected, "a file gone between the listing and the reading is passed over: %r" % text)
    checks.check(whole.startswith("old day 4\n") and whole.endswith(expected), "the whole log: %r" % whole[:40])

checks.finish("the log of a start reads the same while old day files go")
