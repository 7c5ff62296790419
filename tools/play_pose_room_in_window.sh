#!/bin/bash
# Plays a whole visit of the sample pose room in the game's window by
# pressing its keys, as a player at the keyboard would: the remote's A is
# Enter, the arrows choose, Space steps onto the keyboard board and off it,
# W and A lean forward and to the left. Every 15th frame is written to
# OUT/frames and the run's report to OUT/stderr.txt, with the keys pressed
# and when in OUT/keys.txt.
#
#     tools/play_pose_room_in_window.sh [BUILD-DIR [DISC-DIR [OUT-DIR]]]
#
# Needs xdotool; without a display it runs itself under xvfb-run. The window
# runs on the real clock, so the pauses between keys are the player's: on a
# machine too busy to keep 30 frames a second, a key can arrive a screen
# early, and the visit wanders off its path.
set -eu

BUILD=${1:-build/default}
DISC=${2:-$BUILD/disc}
OUT=${3:-$BUILD/window-visit}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$BUILD" "$DISC" "$OUT"
fi

rm -rf "$OUT"
mkdir -p "$OUT"
"$BUILD/bin/ruvu" --disc "$DISC" --out "$OUT" --level Room_Sample.lvl --window --png-every 15 >"$OUT/stdout.txt" 2>"$OUT/stderr.txt" &
GAME=$!

WINDOW=
for _ in $(seq 1 100); do
    WINDOW=$(xdotool search --pid "$GAME" 2>/dev/null | head -1 || true)
    [ -n "$WINDOW" ] && break
    sleep 0.1
done
if [ -z "$WINDOW" ]; then
    echo "the game's window did not open; see $OUT/stderr.txt" >&2
    kill -INT "$GAME" 2>/dev/null || true
    exit 1
fi
xdotool windowfocus --sync "$WINDOW"

press() {
    for k in "$@"; do
        echo "$(date +%T.%N | cut -c1-12) $k" >>"$OUT/keys.txt"
        xdotool keydown "$k"
        sleep 0.15
        xdotool keyup "$k"
        sleep 0.45
    done
}

sleep 3;   press Return                  # the wrist-strap reminder
sleep 8;   press Return                  # welcome: view the pose
sleep 5;   press Return                  # the guru's first line has ended
sleep 6;   press Return                  # its second
sleep 6;   press Return                  # its third
sleep 2;   press Down Return             # welcome again: try it
sleep 1;   press Down Down Return        # on the balance board
sleep 1.5; press Return                  # nobody on it: Ready takes the zero point
sleep 6;   press space                   # step on
sleep 1;   press Return                  # and confirm
sleep 8.5
echo "$(date +%T.%N | cut -c1-12) lean w a" >>"$OUT/keys.txt"
xdotool keydown w keydown a              # lean forward and to the left in the pose
sleep 3
xdotool keyup w keyup a
sleep 2;   press space                   # step off when the hold ends
sleep 2;   press Down Down Return        # go back: the level is left
sleep 3

# Ctrl-C's signal presses the console's power button.
kill -INT "$GAME"
status=0
wait "$GAME" || status=$?
if grep -q "unloadLevel(Room_Sample)" "$OUT/stderr.txt" && grep -q "BOARD: RAW: \[9.60\]\[2.40\]\[38.40\]\[9.60\]" "$OUT/stderr.txt"; then
    echo "the visit went through: leaned on the board and left the room (exit status $status); frames in $OUT/frames"
else
    echo "the visit did not go through; see $OUT/stderr.txt and $OUT/keys.txt" >&2
    exit 1
fi
