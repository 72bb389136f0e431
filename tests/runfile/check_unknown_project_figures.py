"""A project nobody filled in beyond its vehicle id gives its runs no made-up
figures. The real program on the simulated dyno records a short run for a
project whose year, mass, Cx, factory power and torque, fuel, drive, boost
and engine layout were never entered (NULL in the database, as the PROJECTS
form leaves them). Read with h5py, the run file keeps the 0 its readers
expect in each of these datasets and marks every one of them as no value
(attribute "unknown"; the unmarked 0 became "Factory power 0 PS @ 0 RPM" on
the certificate and Fuel "Gasoline" in the CSV), while the fields that were
filled in are there as entered and unmarked. The road
speed is named 'Speed, "road"' by the operator: the CSV written at STOP,
read back with Python's csv module (strict), has that title whole in one
cell and as many cells in every row as titles."""
import csv
import os
import sqlite3
import sys
import time

import h5py

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

UNFILLED = ["productionYear", "mass", "Cx", "frontalArea", "stockEnginePower", "stockEnginePowerRPM",
            "stockEngineTorque", "stockEngineTorqueRPM", "engineFuelType", "driveWheels", "engineBoostType",
            "engineConfiguration", "cylinderCount", "displacement"]

program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
password = zembo_program.password_for_one_word("unknown secret")
program.seed_settled_board(password)
program.seed_csv_export()

program.start_and_stop()
# The operator's name for the recorded road speed, with a comma and quotes.
SPEED_NAME = 'Speed, "road"'
setups = os.path.join(program.zembo, "analyzeVariables.xml")
with open(setups, encoding="utf-8") as f:
    text = f.read()
named = text.replace('key="dyno_speed_v" groupId="4" displayName="Road speed"',
                     'key="dyno_speed_v" groupId="4" displayName="Speed, &quot;road&quot;"')
check(named != text, "the road speed's setup found in analyzeVariables.xml")
zembo_program.write(setups, named)
vehicle_id = 'AB/12 "GT"'
project = program.add_active_project(vehicle_id, "Golf Mk.VII")
database = sqlite3.connect(program.database)
database.execute("update projects2 set valveCount = 16, description = ? where id = ?",
                 ('Clutch "slips", over 5000 rpm', project))
database.commit()
stored = database.execute("select %s from projects2 where id = ?" % ", ".join(UNFILLED), (project,)).fetchone()
database.close()
check(all(v is None for v in stored), "the project's fields are NULL in the database: %s" % (stored,))

program.start()
run_file = None
try:
    admin = program.admin_on_run_tab(project)
    before = program.start_run(admin)
    time.sleep(3.0)
    run_file = program.stop_run(admin, before)
    admin.close()
finally:
    program.stop()

if run_file:
    path = os.path.join(program.runs, run_file)

    def read(f):
        info = f["projectInfo"]
        return ({key: info[key][()] for key in info.keys()},
                {key for key in info.keys() if info[key].attrs.get("unknown") == 1})
    info, marked = program.readable(path, read)
    unmarked = sorted(key for key in UNFILLED if key not in marked)
    check(not unmarked, "fields never filled in marked as no value: %s unmarked" % unmarked)
    check(all(key in info and info[key].shape == (1, 1) for key in UNFILLED), "their datasets kept as (1, 1)")
    check("valveCount" not in marked and "vehicleId" not in marked, "filled-in fields unmarked: %s" % sorted(marked))
    text = lambda key: bytes(info[key].flatten()).decode("utf-8") if key in info else None
    check(text("vehicleId") == vehicle_id, "vehicle id kept: %r" % text("vehicleId"))
    check(text("description") == 'Clutch "slips", over 5000 rpm', "description kept: %r" % text("description"))
    check("valveCount" in info and int(info["valveCount"].flatten()[0]) == 16,
          "a filled-in number is stored: %s" % info.get("valveCount"))

    with open(path[:-3] + ".csv", newline="", encoding="utf-8") as f:
        table = list(csv.reader(f, strict=True))
    check(len(table) > 10, "CSV rows: %d" % len(table))
    speed = [title for title in table[0] if title.startswith(SPEED_NAME + " [")]
    check(len(speed) == 1, "the road speed's title whole in one cell: %s" % table[0])
    widths = {len(row) for row in table}
    check(widths == {len(table[0])}, "every CSV row has as many cells as titles: %s" % widths)

checks.finish("unknown project figures: ok")
