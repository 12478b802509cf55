#!/usr/bin/env bash
# Checks the built bundle in Ardour 7 (Debian's ardour package, run headless through ardour7-lua on the
# dummy backend): Ardour's own VST3 scanner indexes the bundle, a session gets a track with Wendarium
# inserted, a parameter is set through Ardour and the session saved; the session is reopened, the parameter
# checked, and the plug-in state Ardour stores must come back byte for byte when it is saved again.
# Not part of CI (Ardour is large); run by hand after scripts/render-demo.sh or a build.
#
#   scripts/ardour-check.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
command -v ardour7-lua >/dev/null || { echo "ardour7-lua missing: apt-get install ardour"; exit 77; }
[ -d "$build/Wendarium.vst3" ] || { echo "no bundle in $build (build it first)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour looks for VST3 bundles in ~/.vst3 (where scripts/render-demo.sh installs the bundle too).
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Wendarium.vst3"
cp -r "$build/Wendarium.vst3" "$HOME/.vst3/"
# Ardour trusts its scan cache only when the cache is not older than the module; the cache's time has whole
# seconds, so the bundle's time is set to a whole second too.
find "$HOME/.vst3/Wendarium.vst3" -exec touch -h -d "@$(($(date +%s) - 2))" {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Wendarium.vst3"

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
echo "Ardour check passed: scanned, inserted, parameter set and restored, state equal after reopening."
