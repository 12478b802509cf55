#!/usr/bin/env bash
# Opens Wendarium's editors in Ardour 7's GUI under a private Xvfb: a session prepared headless (two stereo
# tracks, "Check" and "Other", each carrying the plug-in, dummy backend), Ardour started on it, the engine
# dialog answered with the dummy backend, the mixer shown and the plug-in's entry on a track's strip
# double-clicked. Our windows are found by their X class ("QelWindow"), captured as PNG and compared with the
# golden main window. Two editors are open at once in both orders: first Other's then Check's, both drawing,
# and a drag on Other's output knob must change Other's saved output gain only; then Check's then Other's.
# With --drag X,Y a knob at that point of Check's window is dragged upwards (--drag 484,287 is the output
# gain knob at UI scale 1) and the saved session must hold a changed parameter (--param, default OGain).
# Then, as a user would: the preset button's pop-up, its "Factory ROM" list and the preset "Intimate Booth"
# chosen there; a click on the output knob's read-out, "-6" and Return typed; the saved session must hold
# the preset's width (Stereo) and the typed output gain (OGain) for Check, and Other's gain as its drag left
# it. Ardour is then saved and quit; the check fails on a crash, a non-zero exit, or an X error in Ardour's
# log.
# Not part of CI (Ardour is large: apt-get install ardour xdotool x11-apps). Run after a build:
#
#   scripts/ardour-editor-check.sh [--build build/release] [--out folder] [--drag X,Y] [--param OGain]
#
# The GUI is driven by pointer positions of Ardour 7.3's default layout at 1600 x 1000 (the engine dialog's
# controls relative to the dialog, the strips' first processors in the mixer) and of our main window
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
value_of() {  # value_of TRACK [name]: the saved session's value of one of that track's parameters (default: --param)
  python3 - "$QEL_ARDOUR_SESSION/editor.ardour" "$1" "${2:-$param}" <<'PY'
import sys
import xml.etree.ElementTree as ET
path, track, name = sys.argv[1:]
route = next((r for r in ET.parse(path).getroot().iter("Route") if r.get("name") == track), None)
proc = None if route is None else next((p for p in route.iter("Processor") if p.get("name") == "Wendarium"), None)
control = None if proc is None else next((c for c in proc.findall("Controllable") if c.get("name") == name), None)
print("none" if control is None else control.get("value"))
PY
}
before=$(value_of Check)
gain_before=$(value_of Check OGain)
width_before=$(value_of Check Stereo)
other_before=$(value_of Other OGain)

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
  SHOT="$out/screen.png" shot -root
  return 1
}
alive() { kill -0 "$ardour_pid" 2>/dev/null || { echo "FAIL: Ardour ended early"; tail -20 "$work/ardour.log"; exit 1; }; }
# Without a window manager Ardour's plug-in window opens over the strips: it goes to X,Y of the screen, so
# that the entries stay reachable and two editors do not cover each other.
place() {  # place <our window> X,Y
  local root window=$1 up
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while up=$(xwininfo -children -id "$window" | awk '/Parent window id:/ {print $4}') && [ "$up" != "$root" ]; do
    window=$up
  done
  xdotool windowmove "$window" "${2%,*}" "${2#*,}"; sleep 1
}
open_editor() {  # open_editor <x> <X,Y>: double-clicks a strip's plug-in entry; prints the editor that appeared
  local shown; shown=$(xdotool search --onlyvisible --class QelWindow 2>/dev/null | sort || true)
  xdotool mousemove "$1" 214 click --repeat 2 --delay 80 1
  local end=$((SECONDS + 20)) new
  while [ $SECONDS -lt $end ]; do
    new=$(comm -13 <(echo "$shown") <(xdotool search --onlyvisible --class QelWindow 2>/dev/null | sort) | head -1)
    [ -n "$new" ] && { sleep 2; alive; place "$new" "$2"; echo "$new"; return 0; }
    sleep 0.5
  done
  SHOT="$out/screen.png" shot -root
  return 1
}
close_editor() {  # close_editor <x> <window>: the second double click on the entry hides the editor
  xdotool mousemove "$1" 214 click --repeat 2 --delay 80 1; sleep 1
  for _ in $(seq 10); do
    xdotool search --onlyvisible --class QelWindow 2>/dev/null | grep -qx "$2" || return 0
    sleep 0.5
  done
  echo "FAIL: an editor stayed open"; exit 1
}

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
# The mixer (its button at the right of the toolbar); the plug-in entries on the two tracks' strips.
xdotool mousemove 1326 73 click 1; sleep 2
check_x=331
other_x=$((check_x + 110))
# Where the editors go: below the strips' entries, side by side.
left=0,400
right=640,400
# The frame of the live output meter and the undo/redo buttons (the host's restoring of the session's state
# is an undoable change) change on their own; the output knob and its read-out once a drag moved it.
live="540,40,82,460 340,4,100,26"
knob="434,237,100,100"
# Same pixels as the golden main window, outside the given rectangles.
drawn() {  # drawn <window> <png name> <rectangles...>
  local window=$1 name=$2; shift 2
  SHOT="$out/$name" shot -id "$window"
  echo "captured $out/$name ($(xdotool getwindowgeometry "$window" | grep Geometry))"
  python3 scripts/ardour/compare-capture.py "$out/$name" tests/VST/data/editor-main-1x.png "$@" ||
    { echo "FAIL: $name differs from the golden frame"; exit 1; }
}
# Drags the point X,Y of a window of ours upwards, as a user turns a knob.
drag_in() {  # drag_in <window> X,Y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local x=$((X + ${2%,*})) y=$((Y + ${2#*,}))
  xdotool mousemove "$x" "$y" mousedown 1
  for step in $(seq 1 20); do xdotool mousemove "$x" $((y - 3 * step)); sleep 0.02; done
  xdotool mouseup 1
  sleep 1; alive
}
# Saves the session from Ardour's main window (typing may have given our window the keyboard, and
# without a window manager a click does not take it back).
save() {
  local main; main=$(window_named "editor - Ardour")
  xdotool mousemove 700 500 click 1
  [ -n "$main" ] && xdotool windowfocus "$main" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+s; sleep 2; alive
}

# Two editors at once, the other track's first: each draws, and a drag on the other's output knob changes
# that instance's gain only.
other=$(open_editor "$other_x" "$right") || { echo "FAIL: the other track's editor did not appear"; exit 1; }
drawn "$other" other.png $live
ours=$(open_editor "$check_x" "$left") || { echo "FAIL: the second editor did not appear"; exit 1; }
drawn "$ours" editor.png $live
drawn "$other" other-beside.png $live
SHOT="$out/screen.png" shot -root
drag_in "$other" 484,287
close_editor "$check_x" "$ours"
close_editor "$other_x" "$other"
save
other_dragged=$(value_of Other OGain)
echo "after a drag in the other editor: Other OGain $other_before -> $other_dragged, Check OGain $(value_of Check OGain)"
[ "$other_dragged" != "$other_before" ] || { echo "FAIL: the drag in the other editor changed nothing"; exit 1; }
[ "$(value_of Check OGain)" = "$gain_before" ] || { echo "FAIL: the drag in the other editor changed the first track"; exit 1; }

# Opened the other way round: the first track's editor, then the other's; both draw, and the first takes the
# drag and the user's steps below.
ours=$(open_editor "$check_x" "$left") || { echo "FAIL: our window did not appear"; exit 1; }
other=$(open_editor "$other_x" "$right") || { echo "FAIL: the other track's editor did not appear beside ours"; exit 1; }
drawn "$ours" editor-first.png $live
drawn "$other" other-second.png $live "$knob"
if [ -n "$drag" ]; then
  drag_in "$ours" "$drag"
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

# Hide both editors (a second double click on each entry), save, quit.
close_editor "$check_x" "$ours"
close_editor "$other_x" "$other"
save
xdotool key --clearmodifiers ctrl+q; sleep 3
# A "save before quitting?" question, if any, is answered with the default.
kill -0 "$ardour_pid" 2>/dev/null && { xdotool key Return; sleep 3; }
for _ in $(seq 30); do kill -0 "$ardour_pid" 2>/dev/null || break; sleep 1; done
if kill -0 "$ardour_pid" 2>/dev/null; then echo "FAIL: Ardour did not quit"; exit 1; fi
status=0; wait "$ardour_pid" || status=$?
ardour_pid=""
[ "$out" = "$work" ] || cp "$work/ardour.log" "$out/ardour.log"
if [ "$status" -ne 0 ]; then echo "FAIL: Ardour exited with $status"; tail -20 "$work/ardour.log"; exit 1; fi
if grep -E "X Error|BadWindow|BadMatch|BadDrawable|Segmentation" "$work/ardour.log"; then
  echo "FAIL: X error or crash in Ardour's log"; exit 1
fi
after=$(value_of Check)
echo "$param before $before, after $after"
if [ -n "$drag" ] && [ "$before" = "$after" ]; then echo "FAIL: the drag changed no $param"; exit 1; fi
gain_after=$(value_of Check OGain)
width_after=$(value_of Check Stereo)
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
other_after=$(value_of Other OGain)
echo "Other OGain after the first track's edits $other_after"
[ "$other_after" = "$other_dragged" ] || { echo "FAIL: the first track's edits changed the other track"; exit 1; }
echo "PASS: Ardour opened, showed and closed both editors (capture in $out)"
