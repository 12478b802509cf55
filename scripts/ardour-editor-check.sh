#!/usr/bin/env bash
# Opens Wendarium's editor in Ardour 7's GUI under a private Xvfb: a session prepared headless (one stereo
# track carrying the plug-in, dummy backend), Ardour started on it, the engine dialog answered with the
# dummy backend, the mixer shown and the plug-in's entry on the track's strip double-clicked. Our window is
# found by its X class ("QelWindow") and captured as PNG; with --drag X,Y a knob at that point of our window
# is dragged upwards (--drag 484,287 is the output gain knob at UI scale 1) and the saved session must hold a
# changed parameter (--param, default OGain). The capture is compared with the golden main window. Then, as a
# user would: the preset button's pop-up, its "Factory ROM" list and the preset "Intimate Booth" chosen
# there; a click on the output knob's read-out, "-6" and Return typed; the saved session must hold the
# preset's width (Stereo) and the typed output gain (OGain). Ardour is then saved and quit; the check fails on a
# crash, a non-zero exit, or an X error in Ardour's log.
# Not part of CI (Ardour is large: apt-get install ardour xdotool x11-apps). Run after a build:
#
#   scripts/ardour-editor-check.sh [--build build/release] [--out folder] [--drag X,Y] [--param OGain]
#
# The GUI is driven by pointer positions of Ardour 7.3's default layout at 1600 x 1000 (the engine dialog's
# controls relative to the dialog, the first strip's first processor in the mixer) and of our main window
# and its pop-ups at UI scale 1 (relative to our window).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ardour/common.sh
build=build/release
out=""
drag=""
param=OGain
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --drag) drag=$2; shift 2 ;;
    --param) param=$2; shift 2 ;;
    *) echo "unknown option $1"; exit 2 ;;
  esac
done
for tool in ardour ardour7-lua xdotool xwd Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing: apt-get install ardour xdotool x11-apps xvfb"; exit 77; }
done
[ -d "$build/Wendarium.vst3" ] || { echo "FAIL: no bundle in $build (build it first)"; exit 1; }

work=$(mktemp -d)
out=${out:-$work}
mkdir -p "$out"
xvfb_pid=""
ardour_pid=""
cleanup() {
  [ -n "$ardour_pid" ] && kill "$ardour_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work/session" "$work/config"
}
trap cleanup EXIT

install_and_scan "$build"

export QEL_ARDOUR_SESSION="$work/session"
ardour7-lua scripts/ardour/editor-session.lua >"$work/lua.log" 2>&1 || { cat "$work/lua.log"; echo "FAIL: session"; exit 1; }
value_of() {  # value_of [name]: the saved session's value of one of our parameters (default: --param)
  python3 - "$QEL_ARDOUR_SESSION/editor.ardour" "${1:-$param}" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
start = text.find('name="Wendarium"')
block = text[start:text.find('</Processor>', start)]
m = re.search(r'<Controllable[^>]*name="%s"[^>]*value="([^"]*)"' % re.escape(sys.argv[2]), block)
print(m.group(1) if m else "none")
PY
}
before=$(value_of)
gain_before=$(value_of OGain)
width_before=$(value_of Stereo)

# Ardour's own settings in a folder of ours: no first-run wizard, the dummy backend offered.
mkdir -p "$work/config/ardour7"
[ -d "$HOME/.config/ardour7" ] && cp -r "$HOME/.config/ardour7/." "$work/config/ardour7/"
touch "$work/config/ardour7/.a7"
cat >"$work/config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config><Option name="hide-dummy-backend" value="0"/></Config></Ardour>
XML

# A private X server on the first free display number.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

shot() { xwd -silent "$@" >"$work/shot.xwd" && python3 scripts/ardour/xwd-to-png.py "$work/shot.xwd" "$SHOT"; }
window_named() { xdotool search --name "$1" 2>/dev/null | head -1; }
wait_for() {  # wait_for <seconds> <command...>: until the command prints something
  local end=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $end ]; do
    local found; found=$("$@" || true)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.5
  done
  return 1
}
alive() { kill -0 "$ardour_pid" 2>/dev/null || { echo "FAIL: Ardour ended early"; tail -20 "$work/ardour.log"; exit 1; }; }

XDG_CONFIG_HOME="$work/config" ardour -n -a "$QEL_ARDOUR_SESSION/editor.ardour" >"$work/ardour.log" 2>&1 &
ardour_pid=$!
# The session was made on another "device": Ardour warns, then asks for the engine.
sleep 15; alive
xdotool key Return
setup=$(wait_for 30 window_named "Audio/MIDI Setup") || { echo "FAIL: no engine dialog"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$setup")"
xdotool mousemove $((X + 285)) $((Y + 49)) click 1; sleep 1
xdotool mousemove $((X + 268)) $((Y + 93)) click 1; sleep 1
xdotool mousemove $((X + 498)) $((Y + 351)) click 1
wait_for 30 window_named "editor - Ardour" >/dev/null || { echo "FAIL: the session did not open"; exit 1; }
sleep 3; alive
# The mixer (its button at the right of the toolbar), then the plug-in's entry on the track's strip.
xdotool mousemove 1326 73 click 1; sleep 2
xdotool mousemove 331 214 click --repeat 2 --delay 80 1
ours=$(wait_for 20 xdotool search --class QelWindow) || { echo "FAIL: our window did not appear"; exit 1; }
ours=$(echo "$ours" | head -1)
sleep 2; alive
SHOT="$out/editor.png" shot -id "$ours"
SHOT="$out/screen.png" shot -root
echo "captured $out/editor.png ($(xdotool getwindowgeometry "$ours" | grep Geometry))"
# The same pixels as the golden main window, except the live output meter and the undo/redo buttons (the
# host's restoring of the session's state is an undoable change).
python3 scripts/ardour/compare-capture.py "$out/editor.png" tests/VST/data/editor-main-1x.png \
  540,40,82,460 340,4,100,26 || { echo "FAIL: the editor differs from its golden frame"; exit 1; }

if [ -n "$drag" ]; then
  eval "$(xdotool getwindowgeometry --shell "$ours")"
  x=$((X + ${drag%,*})); y=$((Y + ${drag#*,}))
  xdotool mousemove "$x" "$y" mousedown 1
  for step in $(seq 1 20); do xdotool mousemove "$x" $((y - 3 * step)); sleep 0.02; done
  xdotool mouseup 1
  sleep 1; alive
fi
# A factory preset from the preset button: the pop-up's "Factory ROM" opens its list beside it, whose
# second entry is "Intimate Booth" (it leaves the output gain at its default).
eval "$(xdotool getwindowgeometry --shell "$ours")"
xdotool mousemove $((X + 176)) $((Y + 17)) click 1; sleep 1
xdotool mousemove $((X + 170)) $((Y + 61)) click 1; sleep 1
xdotool mousemove $((X + 270)) $((Y + 79)) click 1; sleep 1; alive
# Typing a value: the output knob's read-out opens its edit box on a click; "-6" and Return set the gain.
xdotool mousemove $((X + 484)) $((Y + 317)) click 1; sleep 0.5
xdotool type --delay 80 -- "-6"; xdotool key Return; sleep 1; alive
SHOT="$out/editor-after.png" shot -id "$ours"

# Hide the editor (a second double click), save, quit.
xdotool mousemove 331 214 click --repeat 2 --delay 80 1; sleep 1
main=$(window_named "editor - Ardour")
xdotool mousemove 700 500 click 1
# Typing gave our window the keyboard; without a window manager a click does not take it back.
[ -n "$main" ] && xdotool windowfocus "$main" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+s; sleep 2
xdotool key --clearmodifiers ctrl+q; sleep 3
# A "save before quitting?" question, if any, is answered with the default.
kill -0 "$ardour_pid" 2>/dev/null && { xdotool key Return; sleep 3; }
for _ in $(seq 30); do kill -0 "$ardour_pid" 2>/dev/null || break; sleep 1; done
if kill -0 "$ardour_pid" 2>/dev/null; then echo "FAIL: Ardour did not quit"; exit 1; fi
status=0; wait "$ardour_pid" || status=$?
ardour_pid=""
cp "$work/ardour.log" "$out/ardour.log"
if [ "$status" -ne 0 ]; then echo "FAIL: Ardour exited with $status"; tail -20 "$work/ardour.log"; exit 1; fi
if grep -E "X Error|BadWindow|BadMatch|BadDrawable|Segmentation" "$work/ardour.log"; then
  echo "FAIL: X error or crash in Ardour's log"; exit 1
fi
after=$(value_of)
echo "$param before $before, after $after"
if [ -n "$drag" ] && [ "$before" = "$after" ]; then echo "FAIL: the drag changed no $param"; exit 1; fi
gain_after=$(value_of OGain)
width_after=$(value_of Stereo)
echo "OGain before $gain_before, after $gain_after; Stereo before $width_before, after $width_after"
# -6 dB of -12..+12 dB is a quarter of the host's range; the preset's width 90 % of 0..120 % three quarters.
python3 - "$gain_after" "$width_after" <<'PY' || exit 1
import sys
def near(text, want, what):
    try:
        value = float(text)
    except ValueError:
        sys.exit("FAIL: no saved %s (%s)" % (what, text))
    # Ardour saves either the host's normalised value or the plug-in's plain one.
    if abs(value - want[0]) > 1e-3 and abs(value - want[1]) > 1e-2:
        sys.exit("FAIL: %s is %s, expected %s or %s" % (what, text, want[0], want[1]))
near(sys.argv[1], (0.25, -6.0), "typed OGain")
near(sys.argv[2], (0.75, 90.0), "the preset's Stereo")
PY
echo "PASS: Ardour opened, showed and closed the editor (capture in $out)"
