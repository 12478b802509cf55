#!/usr/bin/env python3
"""Checks the values Ardour saved for Wendarium's parameters on one track of a session file: both Ardour's own
controls (<Controllable>) and its copies of the plug-in's values (<Port>), against the expected normalised
values, to float precision (Ardour keeps them as floats).

    saved-values.py SESSION.ardour TRACK NAME=VALUE...
"""
import sys
import xml.etree.ElementTree as ET

path, track, *expected = sys.argv[1:]
root = ET.parse(path).getroot()
route = next((r for r in root.iter("Route") if r.get("name") == track), None)
if route is None:
    sys.exit(f"FAIL: no track {track} in {path}")
proc = next((p for p in route.iter("Processor") if p.get("name") == "Wendarium"), None)
if proc is None:
    sys.exit(f"FAIL: no Wendarium on {track}")
controls = {c.get("name"): c for c in proc.findall("Controllable")}
ports = {p.get("id"): float(p.get("value")) for p in proc.iter("Port")}
failed = False
for item in expected:
    name, value = item.split("=")
    control = controls.get(name)
    if control is None:
        sys.exit(f"FAIL: no control {name} on {track}")
    saved = {"control": float(control.get("value")), "plug-in copy": ports.get(control.get("parameter"), float("nan"))}
    for what, v in saved.items():
        if not abs(v - float(value)) <= 1e-6:
            print(f"FAIL: {track}: Ardour's {what} of {name} is {v}, expected {value}")
            failed = True
if failed:
    sys.exit(1)
print(f"{track}: Ardour saved " + ", ".join(expected))
