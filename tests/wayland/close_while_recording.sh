#!/usr/bin/env bash
# The real application under a Wayland compositor, closed by the compositor while it records: sway
# asks the window to close (xdg_toplevel close, what a window's close button or a shell's swipe
# does). The process ends of itself with status 0 once the clip is saved, nothing is left in
# progress, and the clip plays. Runs inside sway_session.sh:
#
#   sway_session.sh -- close_while_recording.sh path/to/velvane
set -uo pipefail

velvane=${1:?usage: close_while_recording.sh path/to/velvane}
fail() { echo "FAIL: $*"; [[ -f ${log:-} ]] && sed 's/^/  velvane: /' "$log"; exit 1; }
[[ -n ${SWAYSOCK:-} && -n ${VELVANE_SESSION_DIR:-} ]] || fail "runs inside sway_session.sh"

export XDG_DATA_HOME=$VELVANE_SESSION_DIR/data VELVANE_CAMERA=virtual
folder=$XDG_DATA_HOME/velvane/Documents/Recordings
log=$VELVANE_SESSION_DIR/velvane.log

# `--record` records once the first preview runs, as the launcher's "Start recording" does.
"$velvane" --record >"$log" 2>&1 &
pid=$!

# Bounded waits of 0.1 s steps; each gives up if the process has gone.
waitFor() {  # seconds, description, test command...
  local steps=$(($1 * 10)) what=$2
  shift 2
  for _ in $(seq "$steps"); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || fail "velvane ended while waiting for $what"
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  fail "no $what in time"
}
recordingGrows() {
  local partial size
  partial=$(ls "$folder"/*.partial.mov 2>/dev/null | head -1)
  [[ -n $partial ]] || return 1
  size=$(stat -c %s "$partial")
  ((size > 100000))
}
waitFor 60 "recording under way" recordingGrows
sleep 1  # a little more of it

swaymsg '[app_id="io.velvane.Velvane"] kill' >/dev/null || fail "sway found no Velvane window to close"

# Ended of itself well within the 25 s after which a save still under way is given up.
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  fail "still running 15 s after the compositor closed the window"
fi
wait "$pid"
status=$?
((status == 0)) || fail "ended with status $status"
grep -q "the recording is saved; quitting" "$log" || fail "the save was never announced"

shopt -s nullglob
left=("$folder"/*.partial.mov)
((${#left[@]} == 0)) || fail "left in progress: ${left[*]}"
clips=("$folder"/*.mov)
((${#clips[@]} == 1)) || fail "${#clips[@]} clips saved, not 1"
probe=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=codec_type,nb_read_packets \
  -of default=noprint_wrappers=1 "${clips[0]}" 2>&1) || fail "ffprobe: $probe"
grep -q "codec_type=video" <<<"$probe" || fail "no video stream: $probe"
packets=$(sed -n 's/^nb_read_packets=//p' <<<"$probe")
((packets >= 15)) || fail "only ${packets:-no} video frames in the clip"
echo "closed while recording: ended with status 0, one clip of $packets frames saved"
