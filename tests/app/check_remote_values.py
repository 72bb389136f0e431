"""A value from the remote control is a finite number in its range or it is
refused with the range, and "OK" is said only for what the absorber panel
reads, through the real program during a recorded run on the simulated dyno
(a steady drive torque that the absorber must brake: speed-hold).

- Every command that takes a number (SET TORQUE, SET ENGINE-SPEED, SET
  ROAD-SPEED, WRITE-CHANNEL) gets a table of values: NaN, both infinities,
  out of range both ways and in range. What is refused names the range and
  leaves the set point as the controller's channels show it; what is in range
  is "OK" and shows there.
- NaN moves nothing: in torque control it would be full brake (the roller
  stops), in speed control a target of infinity (the speed hold is gone).
- A speed target is "OK" only in speed control of its own variable, a step at
  the end of its range is refused, and a function key the window has no use
  for is refused.

Every wait is on the run's own clock (the "time" channel) or on a value."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

SCENARIO = os.path.join(os.environ.get("ZEMBO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "platform", "scenarios", "speed-hold.txt")
INPUT_CHANNELS_XML = """<inputChannels>
 <inputChannel name="Lamp" step="0.1" onUp="" offDown="" toggle="" pulse="" gamepadEvent="0:0" value="0.5"/>
</inputChannels>
"""
MAX_ENGINE_SPEED = 100000 * 3.141592653589793 / 30  # rad/s: the panel's range

program = zembo_program.Program(sys.argv[1], scenario=SCENARIO)
checks = program.checks
check = checks.check


def value(admin, key):
    reply = admin.ask(b"CHANNEL " + key)
    word = reply.split(b" ")[-1]
    try:
        return float(word)
    except ValueError:
        check(False, "CHANNEL %s: %r" % (key.decode(), reply))
        return float("nan")


def run_seconds(admin, seconds):
    """Waits until the run's clock has gone on by `seconds`."""
    start = value(admin, b"time")
    check(zembo_program.wait_for(lambda: value(admin, b"time") - start >= seconds),
          "the run's clock goes on by %.1f s" % seconds)


def same(a, b):
    return math.isfinite(a) and abs(a - b) <= 1e-6 * max(1.0, abs(b))


def value_table(admin, command, mode, set_point, kept, refused, taken, range_text, factor=1.0):
    """The refused values name the range and leave the set point (the target
    times `factor`) at the one kept; the value in range is "OK" and shows."""
    check(admin.ask(b"SET MODE " + mode) == b"OK", "SET MODE %s" % mode.decode())
    check(admin.ask(b"%s %g" % (command, kept)) == b"OK", "%s %g" % (command.decode(), kept))
    run_seconds(admin, 0.3)
    check(same(value(admin, set_point), kept * factor), "%s shows %g" % (set_point.decode(), kept * factor))
    for word in refused:
        got = admin.ask(command + b" " + word)
        check(got.startswith(b"ERROR ") and range_text in got,
              "%s %s refused with the range: %r" % (command.decode(), word.decode(), got))
        run_seconds(admin, 0.2)
        shown = value(admin, set_point)
        check(same(shown, kept * factor), "after %s %s the set point is %g, kept %g"
              % (command.decode(), word.decode(), shown, kept * factor))
    check(admin.ask(b"%s %g" % (command, taken)) == b"OK", "%s %g in range" % (command.decode(), taken))
    run_seconds(admin, 0.3)
    check(same(value(admin, set_point), taken * factor), "%s shows %g" % (set_point.decode(), taken * factor))


program.seed_settled_board(zembo_program.password_for_one_word("values"))
program.start_and_stop()
project = program.add_active_project()
zembo_program.write(os.path.join(program.zembo, "inputChannels.xml"), INPUT_CHANNELS_XML)
program.start()
try:
    admin = program.admin_on_run_tab(project)
    program.start_run(admin)

    # ------------------------------------------------------------ a table per command
    # (command, mode, set point channel, value kept, refused values, value in range, range text)
    tables = [
        (b"SET TORQUE", b"TORQUE-JOINED", b"torqueController_1_SP", 0.1,
         [b"nan", b"inf", b"-inf", b"-1", b"-0.01", b"1.01", b"7", b"1e308"], 0.25, b"a fraction from 0 to 1"),
        (b"SET ENGINE-SPEED", b"SPEED", b"speedController_1_SP", 40.0,
         [b"nan", b"inf", b"-inf", b"-50", b"1e9", b"%.6f" % (MAX_ENGINE_SPEED * 1.01)], 45.0,
         b"from 0 to 10472 rad/s"),
    ]
    for row in tables:
        value_table(admin, *row)

    # The road speed in speed control of the engine speed: read by nobody,
    # whatever the value, and a value out of range is told as such.
    for word, expected in [(b"10", b"ERROR the road-speed target is not read: speed control follows the engine speed"),
                           (b"nan", b"ERROR the road-speed target is from 0 to 277.778 m/s, not nan"),
                           (b"-1", b"ERROR the road-speed target is from 0 to 277.778 m/s, not -1")]:
        got = admin.ask(b"SET ROAD-SPEED " + word)
        check(got == expected, "SET ROAD-SPEED %s in speed control of the engine speed: %r" % (word.decode(), got))

    # An operator input channel takes a finite number.
    check(admin.ask(b"WRITE-CHANNEL I_Lamp 0.75") == b"OK", "WRITE-CHANNEL 0.75")
    for word in (b"nan", b"inf", b"-inf"):
        got = admin.ask(b"WRITE-CHANNEL I_Lamp " + word)
        check(got == b"ERROR an input channel takes a finite number, not " + word,
              "WRITE-CHANNEL %s: %r" % (word.decode(), got))
        shown = admin.ask(b"CHANNEL I_Lamp")
        check(shown == b"CHANNEL I_Lamp 0.75", "the input channel after %s: %r" % (word.decode(), shown))

    # ------------------------------------------------------------ NaN and the absorber
    # Torque control: a light brake (0.03 of the absorber's 3000 N m against
    # a drive of 150 N m) lets the roller run; NaN taken as full brake would
    # stop it. Speed control: the speed held at 40 rad/s; NaN taken as a
    # target of infinity would let the drive carry the roller away.
    # (mode, target command, kept value, set point channel, the roller runs as set, the roller after NaN is as set)
    effects = [
        (b"TORQUE-JOINED", b"SET TORQUE", 0.03, b"torqueController_1_SP",
         lambda speed: speed > 30, lambda before, after: after > 0.8 * before),
        (b"SPEED", b"SET ENGINE-SPEED", 40.0, b"speedController_1_SP",
         lambda speed: abs(speed - 40) < 3, lambda before, after: abs(after - 40) < 5),
    ]
    for mode, command, kept, set_point, running, held in effects:
        check(admin.ask(b"SET MODE " + mode) == b"OK", "SET MODE %s" % mode.decode())
        check(admin.ask(b"%s %g" % (command, kept)) == b"OK", "%s %g" % (command.decode(), kept))
        check(zembo_program.wait_for(lambda: running(value(admin, b"engine_speed"))),
              "the roller runs as set in %s" % mode.decode())
        run_seconds(admin, 1)
        before = value(admin, b"engine_speed")
        got = admin.ask(command + b" nan")
        run_seconds(admin, 3)
        after = value(admin, b"engine_speed")
        print("%s, %s nan: %r; engine speed %.1f -> %.1f rad/s in 3 s"
              % (mode.decode(), command.decode(), got, before, after))
        check(got.startswith(b"ERROR "), "%s nan refused: %r" % (command.decode(), got))
        check(held(before, after), "the absorber goes on as set: %.1f -> %.1f rad/s" % (before, after))
        check(same(value(admin, set_point), kept), "%s stays %g" % (set_point.decode(), kept))

    # ------------------------------------------------------------ OK only for a target the panel reads
    for mode in (b"BRAKE-OFF", b"TORQUE-JOINED", b"ACC"):
        check(admin.ask(b"SET MODE " + mode) == b"OK", "SET MODE %s" % mode.decode())
        for command in (b"SET ROAD-SPEED 10", b"SET ENGINE-SPEED 100"):
            got = admin.ask(command)
            check(got.startswith(b"ERROR ") and b"is read in speed control only" in got,
                  "%s in %s: %r" % (command.decode(), mode.decode(), got))
    # Back in speed control the target is the one set there, not a value sent meanwhile.
    check(admin.ask(b"SET MODE SPEED") == b"OK", "SET MODE SPEED again")
    run_seconds(admin, 0.3)
    check(same(value(admin, b"speedController_1_SP"), 40), "the speed set point is still 40")

    # A step at the end of the range moves nothing, and says so.
    check(admin.ask(b"SET MODE TORQUE-JOINED") == b"OK", "SET MODE TORQUE-JOINED")
    check(admin.ask(b"SET TORQUE 1") == b"OK", "SET TORQUE 1")
    got = admin.ask(b"STEP x UP")
    check(got.startswith(b"ERROR the target is at the end of its range"), "STEP UP at full brake: %r" % got)
    check(admin.ask(b"SET TORQUE 0.1") == b"OK", "SET TORQUE 0.1")
    check(admin.ask(b"STEP x UP") == b"OK", "STEP UP within the range")

    # Function keys: the window acts on F1 to F8 only.
    check(admin.ask(b"KEY F1 PRESS") == b"OK", "KEY F1 PRESS")
    check(admin.ask(b"KEY F1 RELEASE") == b"OK", "KEY F1 RELEASE")
    for key in (b"F9", b"F10", b"F11", b"F12"):
        got = admin.ask(b"KEY %s PRESS" % key)
        check(got.startswith(b"ERROR the window has no function on " + key), "KEY %s PRESS: %r" % (key.decode(), got))

    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "Run STOP")
    admin.close()
finally:
    program.stop()

# ---------------------------------------------------------------- speed control of the road speed
# The variable as the operator left it; the roller's set point is the road
# speed over its radius (0.25 m).
program.set_ini({("UserSetting", "brakeController_variable"): "0"})
program.start()
try:
    admin = program.admin_on_run_tab(project)
    program.start_run(admin)
    value_table(admin, b"SET ROAD-SPEED", b"SPEED", b"speedController_1_SP", 10.0,
                [b"nan", b"inf", b"-inf", b"-1", b"1e9", b"278"], 11.0, b"from 0 to 277.778 m/s", factor=4.0)
    got = admin.ask(b"SET ENGINE-SPEED 40")
    check(got == b"ERROR the engine-speed target is not read: speed control follows the road speed",
          "SET ENGINE-SPEED in speed control of the road speed: %r" % got)
    check(admin.ask(b"START-STOP") == b"OK", "STOP")
    check(program.wait_for_log("Run STOP"), "Run STOP")
    admin.close()
finally:
    program.stop()

checks.finish("remote values are finite and in range, and OK means the panel reads them")
