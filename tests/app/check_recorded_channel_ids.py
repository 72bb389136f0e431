#!/usr/bin/python3
"""Channel ids of a run file as h5py reads them: the misc-channel descriptor,
the operator input channels' setup and the records of the "channel" table must
agree, and no two channels may share an id.

Usage: check_recorded_channel_ids.py <run file> <key>...
Each <key> is a misc channel that must have records under its descriptor id.
Prints "ok", or one failure per line."""
import sys
import xml.etree.ElementTree as ET

import h5py
import numpy as np

failures = []


def text(dataset):
    return bytes(np.asarray(dataset[()]).reshape(-1)).decode("utf-8")


with h5py.File(sys.argv[1], "r") as f:
    records = f["frames/channel"][()]
    record_ids = set(int(i) for i in records["id"])
    misc = {}
    for line in text(f["files/miscChannelsDescriptor"]).splitlines():
        if not line.strip():
            continue
        number, key = line.split(",", 1)
        ident = int(number)
        if ident in misc.values():
            failures.append("descriptor id %d given to %s and another channel" % (ident, key))
        misc[key] = ident
    inputs = {}
    root = ET.fromstring(text(f["files/inputChannelsSetup"]))
    for element in root.iter("inputChannel"):
        # The setup keeps the channel's whole unique id; its records carry the low 16 bits.
        inputs[element.get("name")] = int(element.get("uniqueId")) & 0xFFFF

for key, ident in misc.items():
    if not 0 < ident <= 0xFFFF:
        failures.append("descriptor id %d of %s is no record id" % (ident, key))
for name, ident in inputs.items():
    if ident in set(m & 0xFFFF for m in misc.values()):
        failures.append("input channel %s shares id %d with a misc channel" % (name, ident))
for key in sys.argv[2:]:
    if key not in misc:
        failures.append("%s is not in the descriptor" % key)
    elif misc[key] not in record_ids:
        failures.append("no record carries the descriptor id %d of %s" % (misc[key], key))
known = set(misc.values()) | set(inputs.values())
for ident in sorted(record_ids - known):
    failures.append("records with id %d belong to no channel of the file" % ident)

print("\n".join(failures) if failures else "ok")
