#!/usr/bin/env bash
# Checks the built bundle in Ardour 7 (Debian's ardour package, run headless through ardour7-lua on the
# dummy backend): Ardour's own VST3 scanner indexes the bundle, a session gets a track that records a few
# seconds of the backend's pink noise, Wendarium is inserted, a parameter set through Ardour and the session
# saved; the session is reopened, the parameter checked, and the plug-in state Ardour stores must come back
# byte for byte when it is saved again. Ardour then exports the session with the plug-in on and off, and
# its render must be finite, audible, unclipped, unlike the dry signal and equal to what our own renderer
# makes of Ardour's dry export with the same setting.
# A second session has Wendarium on two tracks: one with a width of 0.9 and a dry mix of 0.3, one with the
# factory program "Vocal Air" chosen through Ardour's preset menu. Ardour's own saved values must equal the
# program's, and save -> reopen -> save -> reopen -> save must keep both instances' states byte for byte.
# Not part of CI (Ardour is large); run by hand after scripts/render-demo.sh or a build.
#
#   scripts/ardour-check.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ardour/common.sh
build=${1:-build/release}
for tool in ardour7-lua ardour7-export; do
  command -v "$tool" >/dev/null || { echo "$tool missing: apt-get install ardour"; exit 77; }
done
[ -d "$build/Wendarium.vst3" ] || { echo "FAIL: no bundle in $build (build it first)"; exit 1; }
[ -x "$build/wendarium-render" ] || { echo "FAIL: no wendarium-render in $build (build it first)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
install_and_scan "$build"

export QEL_ARDOUR_SESSION="$work/session"
ardour7-lua scripts/ardour/insert-and-save.lua
# The plug-in's processor elements as Ardour saved them in a session file (state chunks included).
state() {
  python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
start = text.find('name="Wendarium"')
if start < 0:
    sys.exit("no Wendarium processor in the session file")
while start >= 0:
    end = text.find('</Processor>', start)
    print(re.sub(r'\s+', ' ', text[start:end]))
    start = text.find('name="Wendarium"', end)
PY
}
# same_state <before> <after> <when>: fails unless the saved states are equal.
same_state() {
  [ "$1" == "$2" ] && return 0
  echo "FAIL: the plug-in's saved state differs $3"
  diff <(echo "$1") <(echo "$2") || true
  exit 1
}
first=$(state "$QEL_ARDOUR_SESSION/check.ardour")
ardour7-lua scripts/ardour/reopen.lua
same_state "$first" "$(state "$QEL_ARDOUR_SESSION/check.ardour")" "after reopening"

# Two instances, each with its own setting; one given a factory program through Ardour's preset menu
# ("Vocal Air": dry mix 40 % of 0...100 %, width 105 % of 0...120 %).
export QEL_ARDOUR_SESSION="$work/pair"
ardour7-lua scripts/ardour/pair-create.lua
pair="$QEL_ARDOUR_SESSION/pair.ardour"
python3 scripts/ardour/saved-values.py "$pair" One Stereo=0.9 MDryMix=0.3
python3 scripts/ardour/saved-values.py "$pair" Two MDryMix=0.4 Stereo=0.875 OGain=0.25
saved=$(state "$pair")
for round in 1 2; do
  ardour7-lua scripts/ardour/pair-reopen.lua
  same_state "$saved" "$(state "$pair")" "after reopening the two-track session ($round)"
done
python3 scripts/ardour/saved-values.py "$pair" One Stereo=0.9 MDryMix=0.3
python3 scripts/ardour/saved-values.py "$pair" Two MDryMix=0.4 Stereo=0.875 OGain=0.25
export QEL_ARDOUR_SESSION="$work/session"

# Ardour's render with the plug-in on, then with it off: the dry signal as Ardour plays it, region fades
# included, which our own renderer then processes with the same setting (OGain 0.75 of -12...+12 dB).
export_session() {
  timeout 300 ardour7-export -b float -o "$1" "$QEL_ARDOUR_SESSION" check >"$work/export.log" 2>&1 && [ -s "$1" ] || {
    echo "FAIL: ardour7-export did not write $1"; cat "$work/export.log"; exit 1; }
}
export_session "$work/wet.wav"
ardour7-lua scripts/ardour/deactivate.lua
export_session "$work/dry.wav"
"$build/wendarium-render" -b "$build/Wendarium.vst3" -i "$work/dry.wav" -o "$work/ours.wav" -s "OGain=6" >/dev/null
python3 scripts/ardour/compare-render.py "$work/wet.wav" "$work/dry.wav" "$work/ours.wav"
echo "Ardour check passed: scanned, inserted, parameter set and restored, state equal after reopening;"
echo "two instances keep their own settings and states over two reopenings; a program chosen in Ardour"
echo "leaves Ardour's saved values equal to the program's;"
echo "Ardour's render through the plug-in matches our own host's."
