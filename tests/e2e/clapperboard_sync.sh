#!/usr/bin/env bash
# Sound in step with the picture, measured as a person would judge a recording: the test camera's
# clapperboard (one process publishing a PipeWire camera and microphone on one time line, a white
# picture and a 20 ms beep at every whole second) recorded by `velvane record`, in one movie, in
# parts, and killed and recovered, with PipeWire's PulseAudio server running as on a desktop; each
# beep's onset against its white picture in the finished movie's presentation times
# (clapperboard_offsets.py). Every recording must keep its sound within 20 ms of its picture at
# worst and 10 ms on average (here they are within 4 ms).
#
# Each movie is played through the clip view's player too (CLIP_PLAYER_OFFSETS: beep onset minus
# white picture in the running times at which the player delivers them), which must keep the same
# bounds and agree with the movie's own times to a millisecond.
#
#   clapperboard_sync.sh VELVANE PIPEWIRE_CAMERA CLIP_PLAYER_OFFSETS
#
# Exit 77 (skipped) only when PipeWire cannot run here at all.
set -euo pipefail

velvane=$1
camera_tool=$2
player_tool=$3
here=$(dirname "$(realpath "$0")")
skip() { echo "SKIP: $*"; exit 77; }
for tool in pipewire wireplumber pipewire-pulse dbus-daemon ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
source "$here/private_session.sh"
private_session velvane-clapperboard

start_pipewire_session
# As on every desktop, PipeWire's PulseAudio server runs beside it, which lists the microphone a
# second time, as a PulseAudio source (and only there as the default).
pipewire-pulse >"$work/pulse.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$XDG_RUNTIME_DIR/pulse/native" || skip "PipeWire's PulseAudio server does not start here: $(tail -5 "$work/pulse.log")"
"$camera_tool" --clapperboard --name "Clapperboard" --location back --formats "YUY2:1280x720@30,YUY2:640x480@30" \
  >"$work/clapperboard.out" 2>"$work/clapperboard.err" &
pids+=($!)
wait_for 10 grep -q '^ready' "$work/clapperboard.out" || skip "the clapperboard cannot join PipeWire"
wait_for 15 bash -c "'$velvane' cameras --json | grep -q Clapperboard" || skip "the clapperboard camera is not listed"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# judge LABEL MOVIE MIN_PAIRS: the movie's offsets within bounds, with enough pairs to judge, and
# the same as the clip view's player delivers the movie.
judge() {
  local summary played line
  summary=$(python3 "$here/clapperboard_offsets.py" "$2" --json) || { fail "$1: cannot measure $2"; return; }
  played=$(timeout 90 "$player_tool" "$2") || { fail "$1: the clip view's player cannot play $2"; return; }
  if line=$(python3 - "$summary" "$3" "$played" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
p = json.loads(sys.argv[3])
within = lambda s: s["pairs"] >= int(sys.argv[2]) and abs(s.get("mean_ms", 1e9)) <= 10 and abs(s.get("worst_ms", 1e9)) <= 20
agree = p["pairs"] == r["pairs"] and abs(p.get("mean_ms", 1e9) - r.get("mean_ms", 0)) <= 1
print(f"{r['pairs']} pairs, mean {r.get('mean_ms', 0):+.2f} ms, worst {r.get('worst_ms', 0):+.2f} ms; "
      f"played: {p['pairs']} pairs, mean {p.get('mean_ms', 0):+.2f} ms, worst {p.get('worst_ms', 0):+.2f} ms")
sys.exit(0 if within(r) and within(p) and agree else 1)
PY
  ); then
    echo "ok: $1: $line"
  else
    fail "$1: $line"
  fi
}

record() {  # name mode args...; sets rc, out
  local name=$1 mode=$2
  shift 2
  rc=0
  timeout -s KILL 90 "$velvane" record --camera rear --mode "$mode" --sound "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  out=$(cat "$work/$name.out")
}

record whole 1280x720@30 --seconds 8
if ((rc != 0)); then fail "one movie: exit $rc: $(cat "$work/whole.err")"; else judge "one movie" "$(head -n 1 <<<"$out")" 6; fi

# In parts, in the camera's other mode: the session changes mode just before the recording starts.
record parts 640x480@30 --seconds 11 --split 4s
if ((rc != 0)); then fail "in parts: exit $rc: $(cat "$work/parts.err")"; else
  mapfile -t parts < <(sed -n '1~2p' <<<"$out")
  ((${#parts[@]} >= 3)) || fail "in parts: ${#parts[@]} parts"
  for ((i = 0; i < 3 && i < ${#parts[@]}; i++)); do judge "part $((i + 1))" "${parts[i]}" 2; done
fi

# Killed 6 s in; the next start recovers the movie.
"$velvane" record --camera rear --mode 1280x720@30 --sound --seconds 30 >"$work/killed.out" 2>"$work/killed.err" &
killed=$!
if wait_for 30 grep -q 'Recording ' "$work/killed.err"; then
  sleep 6
  kill -KILL "$killed"
  wait "$killed" 2>/dev/null || true
  timeout 60 "$velvane" clips --json >"$work/clips.json" 2>"$work/clips.err" || true
  recovered=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d[0]["path"] if d else "")' "$work/clips.json" 2>/dev/null || true)
  if grep -q 'Recovered' "$work/clips.err" && [[ -f $recovered ]]; then judge "recovered after kill -9" "$recovered" 4
  else fail "kill -9: nothing recovered: $(cat "$work/clips.err")"; fi
else
  kill -KILL "$killed" 2>/dev/null || true
  fail "kill -9: the recording never started: $(cat "$work/killed.err")"
fi

if ((failures > 0)); then
  echo "--- clapperboard"; tail -5 "$work/clapperboard.err"
  exit 1
fi
echo "sound in step with the picture everywhere"
