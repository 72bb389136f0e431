"""Records lost on a stalled link make no peak, live or recalculated. The real
program on the simulated dyno records a long full-throttle pull at level
power on a heavy roller while the simulated controller's link stalls once, some seconds into
the run, for 0.7 s: the board keeps what it measured over the last 0.2 s of
it and sends it when the link resumes, the rest of the roller's pulses never
reach the program, and the roller's speed jumps across the gap by what it
gained meanwhile. (A board whose transmit buffer fills keeps what it
measured first and drops what comes after: the words held back show no
place of the loss, which the program then leaves open across them.) The
second argument chooses the fault: "stall=MS" (a stall of MS ms), "drop=MSxN" (N times, 150 ms apart, the board
loses what it measures in MS ms: a busy board's few lost milliseconds),
"pause=MSxN" (N times, 0.3 s apart, the whole program stands still
for MS ms, SIGSTOP then SIGCONT, as a busy board pauses it: the simulated
controller's buffer holds about 200 ms of what it measures and drops what
comes after, so a pause a little longer loses a few milliseconds after
words held back, which show no place of the loss in their lag),
"fault=WORD" (one word of the roller replaced by WORD, for
example 0x00800000, a quarter-second period where the roller turns at about
1 kHz: a sensor that dropped out), faults joined by "+" (a drop ending 0.2 s
before the replaced word), or "none"; the third the tolerance of
the peaks against the reference (default 4 %).

Read during the run over the remote control: the shown power on the wheels
and its peak channel; from the run file (h5py): the roller's raw words, when
the link received them, and the peak power on the wheels the analysis
stored; from the CSV export at STOP: the recalculated power.

Reference, from the raw words alone: each word is one pulse period, so the
roller's speed is known at every pulse on the words' own clock, exact within
each stretch of words the link delivered whole. The words are cut where some
are missing: where the lag of the words behind the link's clock of arrival
rises for good (the scripted stall, and any the loaded machine adds); within
each stretch a local quadratic fit of the speed gives its slope, and
the power on the wheels is the roller's inertia x slope x speed plus its loss
model (the absorber stays idle). Its peak is the truth: the live peak, the
stored peak and the recalculated maximum must stay within a few percent of
it, and nothing shown may climb above it. The recalculated power is unknown
only within the reach of the losses the program logs, and known in more than
500 rows, less the rows of the losses a loaded machine added by itself."""
import csv
import math
import os
import re
import signal
import sys
import time

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

STALL_AFTER_MS = 6000
FAULT = sys.argv[2] if len(sys.argv) > 2 else "stall=700"
# Faults joined by "+" come together: "fault=0x00800000+drop=250x1" loses
# 250 ms of what the board measures, ending 0.2 s before the replaced word.
FAULTS = dict(part.split("=", 1) for part in FAULT.split("+") if "=" in part)
STALL_MS = int(FAULTS["stall"]) if "stall" in FAULTS else 0
FAULT_WORD = int(FAULTS["fault"], 0) if "fault" in FAULTS else None
DROP_MS, DROP_COUNT = (int(x) for x in FAULTS["drop"].split("x")) if "drop" in FAULTS else (0, 0)
DROP_EVERY_MS = 150
PAUSE_MS, PAUSE_COUNT = (int(x) for x in FAULTS["pause"].split("x")) if "pause" in FAULTS else (0, 0)
PAUSE_EVERY = 0.3
DROP_AT_MS = STALL_AFTER_MS - DROP_MS - 200 if FAULT_WORD is not None else STALL_AFTER_MS
# The run lasts at least this long, and on until the shown power was read
# SHOWN_READINGS times (a slowed program answers fewer polls a second), at
# most RECORD_LIMIT_SECONDS: the pull lasts about 40 s.
RECORD_SECONDS = 11.0
SHOWN_READINGS = 101
RECORD_LIMIT_SECONDS = 35.0
# The power read within this much of the truth.
TOLERANCE = float(sys.argv[3]) if len(sys.argv) > 3 else 0.04
# The live peak within this much of the stored one.
LIVE_TOLERANCE = 0.01
# Losses of the roller's words up to this long are bridged (ms).
BRIDGED_MS = 50.0
# After a loss it cannot bridge, the program leaves the shown power unknown
# for at least this long of the words in step after it (s): the frequency
# filter's settling margin alone, before the rate's own.
SETTLED_AGAIN = 0.2
# How far the recalculated power stays unknown around a loss not bridged (s).
LOSS_REACH = 1.5
# Each side of the gap: a quadratic over this much of the words' time.
FIT_SECONDS = 0.4

source = os.environ["ZEMBO_SOURCE_DIR"]
scenario = os.path.join(source, "tests/rundata/scenarios/level-power-pull.txt")

parts = []
if STALL_MS:
    parts.append("stallAfterSync=%d,stallFor=%d" % (STALL_AFTER_MS, STALL_MS))
if DROP_MS:
    parts.append("dropAfterSync=%d,dropFor=%d,dropCount=%d,dropEvery=%d" % (DROP_AT_MS, DROP_MS, DROP_COUNT,
                                                                           DROP_EVERY_MS))
if FAULT_WORD is not None:
    parts.append("frequencyFaultAfterSync=%d,frequencyFaultWord=0x%08x" % (STALL_AFTER_MS, FAULT_WORD))
switches = ",".join(parts)
program = zembo_program.Program(
    sys.argv[1], scenario=scenario, env={"ZEMBO_SIM_CONTROLLER": switches} if switches else {})
checks = program.checks
check = checks.check
program.seed_settled_board(zembo_program.password_for_one_word("peak secret"))
program.seed_csv_export()

# A run needs an active project.
program.start_and_stop()
project = program.add_active_project("KR 4711", "Pull")


def channel(admin, key):
    reply = admin.ask(b"CHANNEL " + key).decode("ascii")
    try:
        return float(reply.rsplit(" ", 1)[1])
    except (IndexError, ValueError):
        return float("nan")


program.start()
stem = None
shown = []
polled = []  # s after the run's start, about its run time
live_peak = float("nan")
try:
    admin = program.admin_on_run_tab(project)
    before = program.start_run(admin, "Run thread: run synchronised")
    started = time.monotonic()
    pauses = [started + STALL_AFTER_MS / 1000.0 + k * PAUSE_EVERY for k in range(PAUSE_COUNT)]
    read = 0
    while True:
        elapsed = time.monotonic() - started
        if elapsed >= RECORD_LIMIT_SECONDS or (elapsed >= RECORD_SECONDS and read >= SHOWN_READINGS):
            break
        shown.append(channel(admin, b"dyno_onWheelsPower"))
        polled.append(time.monotonic() - started)
        read += math.isfinite(shown[-1])
        if pauses and time.monotonic() >= pauses[0]:
            pauses.pop(0)
            program.process.send_signal(signal.SIGSTOP)
            time.sleep(PAUSE_MS / 1000.0)
            program.process.send_signal(signal.SIGCONT)
        time.sleep(0.02)
    live_peak = channel(admin, b"dyno_onWheelsPowerMax")
    run_file = program.stop_run(admin, before)
    if PAUSE_MS:
        # The notice of the lost records follows the export.
        program.wait_for_log("Dialog answered automatically: Info - Run")
    stem = run_file[:-3] if run_file else None
    admin.close()
finally:
    program.stop()

log = program.log_text()[program.log_start:]
lost = zembo_program.records_lost(log)
print("gaps the recalculation found:", lost)
if STALL_MS:
    check("Simulated link stall of %d ms scheduled" % STALL_MS in log, "the stall was scripted")
    check(any(loss.table == "freq_1" for loss in lost), "the roller's words lost records: %s" % lost)
if DROP_MS:
    check("Simulated loss of %d ms scheduled" % DROP_MS in log, "the losses were scripted")
    roller = [1e3 * loss.seconds for loss in lost if loss.table == "freq_1"]
    check(len(roller) >= DROP_COUNT, "every loss of the roller's words put back: %s" % roller)
if PAUSE_MS:
    # Each pause loses a few milliseconds after the words the board held:
    # the roller's speed shows where, and they are bridged as any other.
    roller = [loss for loss in lost if loss.table == "freq_1"]
    check(len(roller) >= PAUSE_COUNT, "every pause lost some of the roller's words: %s" % roller)
    # Told once, after the stop (with the export), and truly: where the
    # curves are bridged it says so.
    # A box's text goes on over the log's next line.
    told = re.findall(r"Dialog answered automatically: Info - Run [^\n]*records were lost[^\n]*\n[^\n]*", log)
    print("told:", told)
    check(len(told) == 1, "the lost records are told once: %d boxes" % len(told))
    check(all("bridged" in text or "unknown from" in text for text in told), "the notice says what was left unknown")
if FAULT_WORD is not None:
    check("Simulated frequency fault: word 0x%08x on input 1" % FAULT_WORD in log, "the word was replaced")
    told = log.count("Dialog answered automatically: Error - Speed-sensor periods that no roller can produce")
    check(told == 1, "the operator is told once of the period left out: %d boxes" % told)
if not stem:
    checks.finish("no run file")

with h5py.File(os.path.join(program.runs, stem + ".h5"), "r") as f:
    setup = f["setup"]

    def setting(key):
        return np.asarray(setup[key][()], dtype=float).reshape(-1)

    clock = setting("freqInputClockFrequency")[0]
    per_rotation = setting("freqInput_0_signalsPerRotation")[0]
    multiplier = setting("freqInput_0_multiplier")[0] if "freqInput_0_multiplier" in setup else 1.0
    inertia = setting("inertia_0")[0]
    loss_model = setting("roller_0_internalLossModel")
    stored_peak = float(np.asarray(f["runInfo"]["measuredWheelPower"][()]).reshape(-1)[0])
    words = np.frombuffer(f["frames/freq_1"][()].tobytes(), dtype="<u4")
    # When the link received the roller's words (table 0), marked every 10 ms.
    marks = f["recordArrival"][()]
    marks = marks[marks["table"] == 0]
    # How far the roller's acceleration is smoothed each way: its frequency
    # and its rate filters' reach. A loss whose place the speed leaves open
    # by a little is bridged where that keeps the acceleration true.
    reach = sum(3.0 / (2.0 * math.pi * setting(key)[0])
                for key in ("freqInput_0_filter", "freqInput_0_diffFilter"))

if PAUSE_MS:
    roller = [loss for loss in lost if loss.table == "freq_1"]
    check(all(loss.bridged(BRIDGED_MS / 1e3, reach) for loss in roller if loss.seconds <= BRIDGED_MS / 1e3),
          "the few milliseconds each pause lost are placed, or near enough, and bridged: %s" % roller)

def loss(omega):
    c = list(loss_model[:5]) if len(loss_model) >= 3 else []
    return sum(ci * omega ** i for i, ci in enumerate(c)) if c else 0.0 * omega


# Every word after the first (the start tick) is one period, or n periods in
# its low 16 bits of ticks when bit 31 is set; word i ends at ends[i].
rest = words[1:].astype(np.int64)
packed = (rest & 0x80000000) != 0
pulses = np.where(packed, (rest >> 16) & 0x7FFF, 1)
ticks = np.where(packed, rest & 0xFFFF, rest)
start_tick = (words[0] & 0xFFFF) if words[0] & 0x80000000 else words[0]
ends = np.concatenate([[start_tick], start_tick + np.cumsum(ticks)]) / clock
middles = ends[1:] - ticks / clock / 2.0
omega = 2.0 * math.pi / per_rotation * multiplier * clock * pulses / np.maximum(ticks, 1)
usable = (pulses > 0) & (ticks > 0)
print("roller words: %d, %.1f s of pulses, %.1f .. %.1f rad/s" % (len(words), ends[-1] - ends[0],
                                                                omega[usable].min(), omega[usable].max()))

# Where words are missing: a word reaches the program a little after it ends
# on its own clock, later when the link held it; after words that never came
# it stays later for good, by the time they covered. So the least lag from
# each arrival mark on rises exactly where words are missing (the scripted
# stall, and any the loaded machine adds); the words are cut there. The
# stall itself is the longest wait.
lags = marks["timeUs"] / 1e6 - ends[marks["index"]]
if FAULT_WORD is not None:
    # The replaced word came in a word's time, not in the period it claims:
    # the lags after it are lower by that period, which must not hide words
    # missing before it.
    replaced = np.nonzero(words == FAULT_WORD)[0]
    if len(replaced):
        lags = lags + np.where(marks["index"] >= replaced[0], FAULT_WORD / clock, 0.0)
settled = np.minimum.accumulate(lags[::-1])[::-1]
# The link may hold the words back before some go missing: the lag rises at
# the hold and falls back, as the words held back come, to where it stays;
# the missing words may be anywhere from the hold to there (seen: a hold of
# 0.44 s and 75 ms of words missing in the words that ended it, where a cut
# at the hold left them in a stretch and the reference peaked at 203 kW of a
# 160 kW pull). None of those words is used, and the stretch is cut where the
# lag is back.
rose = np.nonzero(np.diff(settled) > 0.0005)[0] + 1
back = lags <= settled + 0.0005
cuts = []
for j in rose:
    k = j + int(np.argmax(back[j:])) if back[j:].any() else len(lags) - 1
    held_from, held_to = int(marks["index"][j - 1]), int(marks["index"][k])
    # usable[i] is word i + 1's: the words after the mark before the hold,
    # up to the mark where the lag is back.
    usable[held_from:held_to] = False
    cuts.append(held_to)
cuts = sorted(set(cuts))
rises = np.diff(lags)
# The scripted disturbance is the longest wait from its moment on (the words'
# clock starts at the sync): a slowed machine may stall the program for as
# long by itself before it, at the start of the run.
scripted_from = (DROP_AT_MS if DROP_MS else STALL_AFTER_MS) / 1000.0 - 0.1
waits_from = ends[marks["index"][1:]] >= scripted_from
stall_at = (ends[marks["index"][1:][waits_from]][np.argmax(rises[waits_from])] if waits_from.any()
            else 0.0)
if FAULT_WORD is not None:
    # The word the simulator put in is no period of the roller: left out of
    # the reference, and the words cut there (the time it claims is not the
    # roller's).
    faults = np.nonzero(words == FAULT_WORD)[0]
    check(len(faults) == 1, "the run file keeps the replaced word: %d" % len(faults))
    usable &= words[1:] != FAULT_WORD
    cuts = sorted(set(cuts) | {int(i) for i in faults} | {int(i) + 1 for i in faults})
    stall_at = ends[faults[0]] if len(faults) else 0.0
print("words cut at %d gaps; the longest wait (%.0f ms); the disturbance at %.2f s of the words' time"
      % (len(cuts), 1e3 * rises.max() if len(rises) else 0.0, stall_at))
if STALL_MS:
    check(len(rises) and rises.max() > STALL_MS / 1000.0 * 0.8, "the stall held the roller's words")

reference = []  # (words' time, power)
bounds = [1] + cuts + [len(words)]
for lo, hi in zip(bounds[:-1], bounds[1:]):
    index = np.arange(lo, hi)
    index = index[usable[index - 1]]
    t, w = middles[index - 1], omega[index - 1]
    if len(t) < 20 or t[-1] - t[0] < 2 * FIT_SECONDS:
        continue
    for g in np.arange(t[0] + FIT_SECONDS / 2, t[-1] - FIT_SECONDS / 2, 0.01):
        near = (t > g - FIT_SECONDS / 2) & (t < g + FIT_SECONDS / 2)
        a2, a1, a0 = np.polyfit(t[near] - g, w[near], 2)
        reference.append((g, inertia * a1 * a0 + loss(a0)))
reference = np.array(reference)
# Cuts beyond the scripted ones are words the loaded machine lost by itself;
# where they leave no stretch long enough for the reference, neither the
# peaks nor the shown power can be judged against it.
scripted = (1 if STALL_MS else 0) + DROP_COUNT + PAUSE_COUNT + (2 if FAULT_WORD is not None else 0)
if len(reference) <= 300 and len(cuts) > scripted:
    checks.not_judged("the roller's words were cut at %d places (%d scripted), leaving %d reference points"
                      % (len(cuts), scripted, len(reference)))
check(len(reference) > 300, "reference points: %d" % len(reference))
truth_peak = reference[:, 1].max() if len(reference) else float("nan")
before_stall = reference[reference[:, 0] < stall_at] if len(reference) else reference
at_stall = before_stall[-1, 1] if len(before_stall) else float("nan")
print("reference: peak %.1f kW, %.1f kW before the disturbance" % (truth_peak / 1e3, at_stall / 1e3))
if DROP_MS:
    stall_at = DROP_AT_MS / 1000.0
    drop_cuts = [c for c in cuts if ends[c] >= scripted_from]
    before_drop = (reference[reference[:, 0] < ends[drop_cuts[0]]] if drop_cuts and len(reference)
                   else reference)
    at_stall = before_drop[-1, 1] if len(before_drop) else float("nan")
if STALL_MS or DROP_MS or PAUSE_MS or FAULT_WORD is not None:
    check(at_stall > 50e3, "the disturbance came during the pull (%.1f kW before it)" % (at_stall / 1e3))


def near_truth(value, what):
    print("%s: %.1f kW (%+.1f %% of the reference peak)" % (what, value / 1e3, 100.0 * (value / truth_peak - 1.0)))
    check(abs(value / truth_peak - 1.0) <= TOLERANCE,
          "%s %.1f kW, reference peak %.1f kW" % (what, value / 1e3, truth_peak / 1e3))


finite = [p for p in shown if math.isfinite(p)]
check(len(finite) >= SHOWN_READINGS, "shown power read during the run: %d values" % len(finite))
near_truth(live_peak, "live peak (dyno_onWheelsPowerMax)")
near_truth(stored_peak, "stored peak (runInfo measuredWheelPower)")
if not STALL_MS and not DROP_MS and not PAUSE_MS and FAULT_WORD is None:
    # Undisturbed, the operator sees the same peak live as in the analysis.
    print("live peak %+.2f %% of the stored one" % (100.0 * (live_peak / stored_peak - 1.0)))
    check(abs(live_peak / stored_peak - 1.0) <= LIVE_TOLERANCE,
          "live peak %.1f kW, stored %.1f kW" % (live_peak / 1e3, stored_peak / 1e3))
if finite:
    pulling = sorted(p for p in finite if p > 0.8 * truth_peak)
    if pulling:
        print("shown power while pulling: median %.1f kW (%+.2f %% of the reference peak), %d values"
              % (pulling[len(pulling) // 2] / 1e3, 100.0 * (pulling[len(pulling) // 2] / truth_peak - 1.0),
                 len(pulling)))
        print("shown power: percentiles 5/95 %.1f / %.1f kW" % (pulling[len(pulling) // 20] / 1e3,
                                                                 pulling[-len(pulling) // 20] / 1e3))
    highest = max(finite)
    print("highest shown power %.1f kW" % (highest / 1e3))
    check(highest <= truth_peak * (1.0 + TOLERANCE),
          "shown power climbed to %.1f kW, reference peak %.1f kW" % (highest / 1e3, truth_peak / 1e3))

with open(os.path.join(program.runs, stem + ".csv"), newline="", encoding="utf-8") as f:
    table = list(csv.reader(f))
titles = table[0]
power_col = [i for i, t in enumerate(titles) if t.startswith("Power on wheels [")]
check(len(power_col) == 1, "one power column: %s" % titles)
if power_col:
    unit = titles[power_col[0]].split("[")[1].rstrip("]")
    to_w = {"W": 1.0, "kW": 1000.0, "PS": 735.49875, "hp": 745.69987}[unit]
    recalculated = []
    for row in table[1:]:
        try:
            recalculated.append(float(row[power_col[0]]) * to_w)
        except (ValueError, IndexError):
            recalculated.append(math.nan)
    # The roller's losses the program does not bridge: too long, or their
    # place open across words the link held back with them.
    not_bridged = [loss for loss in lost if loss.table == "freq_1" and not loss.bridged(BRIDGED_MS / 1e3, reach)]
    if ((DROP_MS or PAUSE_MS) and FAULT_WORD is None) or (FAULT_WORD is not None and not (DROP_MS or STALL_MS)):
        # A few milliseconds lost are bridged: the power stays known through
        # them (rows of 0.01 s from the run's start; the filters' first and
        # last second aside), live as recalculated. A drop-out word that
        # came in a word's time takes a word's time, live as recalculated:
        # nothing to bridge, and the power stays known. A loaded machine may lose
        # more than a bridge spans elsewhere: not judged within the filters'
        # reach of such a loss (live, with the polls' own delay), nor of one
        # whose place is open across words the link held back with it.
        long_gaps = [(loss.start, loss.end) for loss in not_bridged]
        print("roller losses too long to bridge:", long_gaps)

        def judged(t, reach):
            return not any(a - reach <= t <= b + reach for a, b in long_gaps)
        inner = [p for k, p in enumerate(recalculated) if 100 <= k < len(recalculated) - 100 and judged(k / 100, 1.5)]
        unknown = sum(1 for p in inner if not math.isfinite(p))
        print("recalculated power unknown in %d of %d rows" % (unknown, len(inner)))
        check(unknown == 0, "recalculated power known through the bridged losses: %d rows unknown" % unknown)
        # While the program is still taking in words the link held back for
        # longer than a bridge, it cannot know yet whether they hide a loss
        # too long to bridge, and shows the power unknown until it has them
        # all (the recalculation, with every word at hand, knows at once).
        # Such polls are no failure to bridge: a run of unknown polls that
        # began once those words came (the marks' clock is the polls') and
        # was over before the filters could have settled again after the
        # words came back in step. A loss the program failed to bridge
        # leaves the power unknown at least that long after them.
        arrived = marks["timeUs"] / 1e6
        lag_before = np.array([lags[max(0, j - 200):j].min() if j else lags[0] for j in range(len(lags))])
        beyond = lags - lag_before > BRIDGED_MS / 1e3
        catch_ups = []  # (when the words held came, when the words came in step again)
        j = 0
        while j < len(beyond):
            if not beyond[j]:
                j += 1
                continue
            k = j + int(np.argmin(beyond[j:])) if not beyond[j:].all() else len(beyond)
            catch_ups.append((arrived[j], arrived[k] if k < len(arrived) else math.inf))
            j = k
        polled_at = [started + t for t in polled]

        def pending(k):
            first = k
            while first > 0 and not math.isfinite(shown[first - 1]):
                first -= 1
            last = k
            while last + 1 < len(shown) and not math.isfinite(shown[last + 1]):
                last += 1
            known_again = polled_at[last + 1] if last + 1 < len(shown) else math.inf
            return any(came <= polled_at[first] and known_again < in_step + SETTLED_AGAIN
                       for came, in_step in catch_ups)
        live = [k for k, t in enumerate(polled) if t > 2.0 and judged(t, 2.5)]
        unknown = [k for k in live if not math.isfinite(shown[k])]
        waited = [round(polled[k], 3) for k in unknown if pending(k)]
        unknown_at = [round(polled[k], 3) for k in unknown if not pending(k)]
        live_unknown = len(unknown_at)
        # Where an unknown poll came beside the words: where the link held
        # some back (their lag rose), on the words' own clock.
        held_at = sorted({round(float(ends[marks["index"][j]]), 3) for j in rose})
        print("shown power unknown while words held back beyond a bridge were still coming: %d polls, at %s s"
              % (len(waited), waited[:10]))
        print("shown power unknown in %d of %d polls, at %s s (the polls' clock); the words' lag rose at %s s"
              % (live_unknown, len(live), unknown_at[:10], held_at[:20]))
        check(live_unknown == 0, "shown power known through the bridged losses: %d polls unknown" % live_unknown)
    # The power is unknown around each loss of the roller's words too long
    # to bridge, or whose place is open across words the link held back
    # with it (to where it may have been). With the scripted losses alone
    # more than 500 rows stay known; a loaded machine may lose more by
    # itself (the program logs each loss), and each such loss takes the rows
    # within its reach from that count: judged on what the take kept, and
    # every row beyond any loss's reach known. The largest losses stand for
    # the scripted ones.
    unbridged = sorted(not_bridged, key=lambda loss: loss.seconds, reverse=True)
    scripted_losses = (1 if STALL_MS else 0) + (DROP_COUNT if DROP_MS > BRIDGED_MS else 0)

    def near_loss(t, losses):
        return any(loss.start - LOSS_REACH <= t <= loss.end + LOSS_REACH for loss in losses)
    rows = len(recalculated)
    taken = sum(1 for k in range(rows) if near_loss(k / 100, unbridged[scripted_losses:])
                and not near_loss(k / 100, unbridged[:scripted_losses]))
    required = max(0, 500 - taken)
    print("roller losses beyond the scripted (s, before s): %s; they take %d rows"
          % (unbridged[scripted_losses:], taken))
    if FAULT_WORD is None:
        away = [k for k in range(100, rows - 100) if not near_loss(k / 100, unbridged)]
        unknown_away = [k / 100 for k in away if not math.isfinite(recalculated[k])]
        print("recalculated power unknown in %d of %d rows beyond the losses' reach: %s"
              % (len(unknown_away), len(away), unknown_away[:6]))
        check(not unknown_away, "recalculated power known beyond the losses' reach: %d rows unknown"
              % len(unknown_away))
    recalculated = [p for p in recalculated if math.isfinite(p)]
    print("recalculated power known in %d of %d rows" % (len(recalculated), rows))
    check(len(recalculated) > required, "recalculated samples: %d (more than %d needed)"
          % (len(recalculated), required))
    if recalculated:
        near_truth(max(recalculated), "recalculated maximum")

checks.finish("lost records: live, stored and recalculated peaks on the words' own power")
