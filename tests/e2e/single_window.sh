#!/usr/bin/env bash
# One window per session: a second velvane hands its request to the window that runs and exits at
# once; velvane --record from outside starts one recording, and a further one while it runs changes
# nothing. The window runs offscreen with the virtual camera on a session bus of the test's own.
#
#   single_window.sh VELVANE
set -uo pipefail
velvane=$1
here=$(dirname "$0")
# shellcheck source=private_session.sh
. "$here/private_session.sh"

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; [[ -f $work/window.log ]] && tail -20 "$work/window.log"; exit 1; }

private_session velvane-single
export VELVANE_CAMERA=virtual QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/dbus.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$XDG_RUNTIME_DIR/bus" || skip "no session bus: $(cat "$work/dbus.log")"

owner() {
  dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner string:io.velvane.Velvane 2>/dev/null | sed -n 's/^ *string "\(.*\)"/\1/p'
}
has_owner() { [[ -n $(owner) ]]; }
clip_count() { timeout 20 "$velvane" clips | grep -c '\.mov$'; }
# A later launch, bounded; prints how long it took in ms and leaves its exit code in $status.
launch() {
  local start=$EPOCHREALTIME
  timeout 20 "$velvane" "$@" >>"$work/later.log" 2>&1
  status=$?
  elapsed=$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
}

"$velvane" >"$work/window.log" 2>&1 &
window=$!
pids+=($window)
wait_for 30 has_owner || fail "the window never took its name on the bus"
first_owner=$(owner)

# A plain second launch: raises the window, opens nothing, records nothing.
launch
((status == 0)) || fail "a second velvane exited $status: $(cat "$work/later.log")"
((elapsed < 5000)) || fail "a second velvane took $elapsed ms"
[[ $(owner) == "$first_owner" ]] || fail "the name changed hands"
kill -0 "$window" || fail "the window is gone"
recording() { find "$HOME" "$XDG_DATA_HOME" -name '*.mov' -size +0 2>/dev/null | grep -q .; }
sleep 1
recording && fail "a plain second launch started a recording"

# The launcher's action from outside: the running window records.
launch --record
((status == 0)) || fail "velvane --record next to a window exited $status: $(cat "$work/later.log")"
((elapsed < 5000)) || fail "velvane --record next to a window took $elapsed ms"
# Recording: an unfinished clip shows in the recordings folder.
wait_for 30 recording || fail "the window did not start recording"
sleep 2  # some video in the clip

# Again while it records: nothing new.
launch --record
((status == 0)) || fail "a third velvane exited $status"
launch
((status == 0)) || fail "a plain velvane during the recording exited $status"
kill -0 "$window" || fail "the window is gone"

# The window ends on SIGTERM, saving its recording.
kill -TERM "$window"
for _ in $(seq 100); do kill -0 "$window" 2>/dev/null || break; sleep 0.2; done
kill -0 "$window" 2>/dev/null && fail "the window did not end within 20 s of SIGTERM"
wait "$window"

count=$(clip_count)
((count == 1)) || fail "expected one clip, found $count: $(timeout 20 "$velvane" clips)"
clip=$(timeout 20 "$velvane" clips | grep -o '/.*\.mov$')
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$clip")
streams=$(ffprobe -v error -select_streams v -show_entries stream=codec_type -of default=nw=1:nk=1 "$clip")
[[ $streams == video ]] || fail "the clip holds no video: $streams"
awk -v d="$duration" 'BEGIN { exit !(d > 1.0) }' || fail "the clip is $duration s long"

# No window left: the name is free.
[[ -z $(owner) ]] || fail "the name outlived the window"

# A peer that holds the name but never answers (stopped): the launch says so within its bound.
"$velvane" >"$work/window2.log" 2>&1 &
window=$!
pids+=($window)
wait_for 30 has_owner || fail "the second window never took its name on the bus"
kill -STOP "$window"
launch --record
kill -CONT "$window"
((status == 1)) || fail "velvane --record next to a silent window exited $status"
((elapsed < 8000)) || fail "velvane --record next to a silent window took $elapsed ms"
grep -q "did not answer" "$work/later.log" || fail "the silent window went unmentioned: $(tail -3 "$work/later.log")"
echo "PASS: one clip of $duration s; the silent window given up after ${elapsed} ms"
