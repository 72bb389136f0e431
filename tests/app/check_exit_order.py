"""A line logged at exit by a global object made before the application (as
the cache of opened runs logs a failed close of a run file) reaches the day
log, and the process ends with status 0: the log outlives everything that
may still log."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

checks = zembo_program.Checks()
home = os.environ["HOME"]
result = subprocess.run([sys.argv[1]], env=dict(os.environ, ZEMBO_SIMULATE="1"), capture_output=True, timeout=120)
log = zembo_program.day_logs_text(os.path.join(home, ".zembo", "log"))
checks.check(result.returncode == 0, "the probe ends with status 0 (status %s): %s"
             % (result.returncode, result.stderr.decode("utf-8", "replace")[-2000:]))
checks.check("Exit order probe started" in log, "the probe logged while it ran")
checks.check("Logged by a global at exit" in log, "the line logged at exit is in the day log: %r" % log[-500:])
checks.finish("what is logged at exit reaches the log")
