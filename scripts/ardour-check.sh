#!/usr/bin/env bash
# Checks the built bundle in Ardour 7 (Debian's ardour package, run headless through ardour7-lua on the
# dummy backend): Ardour's own VST3 scanner indexes the bundle, a session gets a track that records a few
# seconds of the backend's pink noise, Wendarium is inserted, a parameter set through Ardour and the session
# saved; the session is reopened, the parameter checked, and the plug-in state Ardour stores must come back
# byte for byte when it is saved again. Ardour then exports the session with the plug-in on and off, and
# its render must be finite, audible, unclipped, unlike the dry signal and equal to what our own renderer
# makes of Ardour's dry export with the same setting.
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
# The plug-in's processor element as Ardour saved it (its state chunk included).
state() {
  python3 - "$QEL_ARDOUR_SESSION/check.ardour" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
start = text.find('name="Wendarium"')
end = text.find('</Processor>', start)
if start < 0 or end < 0:
    sys.exit("no Wendarium processor in the session file")
print(re.sub(r'\s+', ' ', text[start:end]))
PY
}
first=$(state)
ardour7-lua scripts/ardour/reopen.lua
second=$(state)
if [ "$first" != "$second" ]; then
  echo "FAIL: the plug-in's saved state differs after reopening"
  diff <(echo "$first") <(echo "$second") || true
  exit 1
fi

# Ardour's render with the plug-in on, then with it off: the dry signal as Ardour plays it, region fades
# included, which our own renderer then processes with the same setting (OGain 0.75 of -12...+12 dB).
export_session() {
  ardour7-export -b float -o "$1" "$QEL_ARDOUR_SESSION" check >"$work/export.log" 2>&1 && [ -s "$1" ] || {
    echo "FAIL: ardour7-export did not write $1"; cat "$work/export.log"; exit 1; }
}
export_session "$work/wet.wav"
ardour7-lua scripts/ardour/deactivate.lua
export_session "$work/dry.wav"
"$build/wendarium-render" -b "$build/Wendarium.vst3" -i "$work/dry.wav" -o "$work/ours.wav" -s "OGain=6" >/dev/null
python3 scripts/ardour/compare-render.py "$work/wet.wav" "$work/dry.wav" "$work/ours.wav"
echo "Ardour check passed: scanned, inserted, parameter set and restored, state equal after reopening;"
echo "Ardour's render through the plug-in matches our own host's."
