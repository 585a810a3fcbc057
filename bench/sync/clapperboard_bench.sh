#!/usr/bin/env bash
# Sound against picture, measured with the test camera's clapperboard (one process publishing a
# PipeWire camera and microphone on one time line: a white picture and a 20 ms beep at every whole
# second) in a private PipeWire, for Velvane, the bare GStreamer pipeline (pipewiresrc, x264enc,
# avenc_aac, qtmux) and ffmpeg (the camera's pictures through a pipe, the microphone through
# PipeWire's PulseAudio server), in one run, rounds interleaved. Prints one line per recording and
# the table: recordings, mean, worst and drift (ms per minute) of beep onset minus white picture.
#
#   clapperboard_bench.sh VELVANE CAMERA_TOOL [SHORT_SECONDS] [LONG_SECONDS]
#
# Defaults: 20-s recordings three times each, one 180-s recording each, Velvane also in 10-s parts
# (a 30-s recording) and killed with SIGKILL 12 s in and recovered by its next start.
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 VELVANE CAMERA_TOOL [SHORT_SECONDS] [LONG_SECONDS]" >&2; exit 2; }
velvane=$(realpath "$1")
camera_tool=$(realpath "$2")
short=${3:-20}
long=${4:-180}
here=$(dirname "$(realpath "$0")")
measure=$here/../../tests/e2e/clapperboard_offsets.py
source "$here/../../tests/e2e/private_session.sh"
private_session velvane-bench-sync

wait_for() {  # seconds command...
  local tries=$(($1 * 5))
  shift
  until "$@" >/dev/null 2>&1; do
    ((tries-- > 0)) || return 1
    sleep 0.2
  done
}
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/dbus.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$XDG_RUNTIME_DIR/bus"
pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)
pipewire-pulse >"$work/pulse.log" 2>&1 &
pids+=($!)
"$camera_tool" --clapperboard --name BenchClapper --location back --formats "YUY2:1280x720@30" \
  >"$work/clapper.out" 2>"$work/clapper.err" &
pids+=($!)
wait_for 10 grep -q '^ready' "$work/clapper.out"
wait_for 20 bash -c "'$velvane' cameras --json | grep -q BenchClapper"
wait_for 10 test -S "$XDG_RUNTIME_DIR/pulse/native"
# PipeWire's PulseAudio server names a source after its node.
mic="BenchClapper Microphone"
results=$work/results.jsonl
: >"$results"

note() {  # tool kind movie
  local summary
  summary=$(python3 "$measure" "$3" --json 2>/dev/null) || summary='{"pairs": 0}'
  python3 -c 'import json,sys; r=json.loads(sys.argv[3]); r.update(tool=sys.argv[1], kind=sys.argv[2]); print(json.dumps(r))' \
    "$1" "$2" "$summary" >>"$results"
  python3 - "$summary" "$1" "$2" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
nan = float("nan")
print(f"{sys.argv[2]:<9} {sys.argv[3]:<10} {r['pairs']:4d} pairs  mean {r.get('mean_ms', nan):+7.2f} ms  "
      f"worst {r.get('worst_ms', nan):+7.2f} ms  drift {r.get('drift_ms_per_min', 0):+6.2f} ms/min")
PY
}

run_velvane() {  # kind seconds [args...]
  local kind=$1 seconds=$2
  shift 2
  timeout -s KILL $((seconds + 60)) "$velvane" record --camera rear --mode 1280x720@30 --sound --seconds "$seconds" "$@" \
    >"$work/v.out" 2>"$work/v.err" || { echo "velvane failed: $(tail -2 "$work/v.err")"; return; }
  local file
  while read -r file; do note velvane "$kind" "$file"; done < <(sed -n '1~2p' "$work/v.out")
}

run_bare() {  # kind seconds
  local file=$work/bare-$RANDOM.mov
  gst-launch-1.0 -e pipewiresrc target-object=BenchClapper do-timestamp=true ! videoconvert ! \
    x264enc speed-preset=ultrafast key-int-max=15 ! h264parse ! qtmux name=m ! filesink location="$file" \
    pipewiresrc target-object="BenchClapper Microphone" do-timestamp=true ! audioconvert ! audioresample ! \
    audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse ! m. >"$work/bare.log" 2>&1 &
  local pid=$!
  sleep "$2"
  kill -INT "$pid"
  wait_for 30 bash -c "! kill -0 $pid" || kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  note bare "$1" "$file"
}

run_ffmpeg() {  # kind seconds
  local file=$work/ffmpeg-$RANDOM.mov
  { gst-launch-1.0 -q pipewiresrc target-object=BenchClapper do-timestamp=true ! videoconvert ! \
      video/x-raw,format=I420,width=1280,height=720 ! fdsink fd=1 |
      timeout -s INT "$2" ffmpeg -nostdin -v error -use_wallclock_as_timestamps 1 -f rawvideo -pixel_format yuv420p \
        -video_size 1280x720 -framerate 30 -i - -f pulse -i "$mic" -c:v libx264 -preset ultrafast -g 15 \
        -c:a aac -b:a 128k -y "$file"; } >"$work/ffmpeg.log" 2>&1 || true
  note ffmpeg "$1" "$file"
}

for round in 1 2 3; do
  run_velvane "${short}s" "$short"
  run_bare "${short}s" "$short"
  run_ffmpeg "${short}s" "$short"
done
run_velvane "${long}s" "$long"
run_bare "${long}s" "$long"
run_ffmpeg "${long}s" "$long"
run_velvane "10-s parts" 30 --split 10s

# Killed 12 s into a recording; the next start recovers it.
"$velvane" record --camera rear --mode 1280x720@30 --sound --seconds 60 >"$work/k.out" 2>"$work/k.err" &
killed=$!
wait_for 30 grep -q 'Recording ' "$work/k.err"
sleep 12
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
timeout 60 "$velvane" clips --json >"$work/clips.json" 2>"$work/clips.err" || true
recovered=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d[0]["path"] if d else "")' "$work/clips.json")
[[ -f $recovered ]] && note velvane "recovered" "$recovered"

echo
python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
print(f"{'':9} {'recordings':<22} {'n':>2}  {'mean ms':>8}  {'worst ms':>8}  {'drift ms/min':>12}")
for tool in ("velvane", "bare", "ffmpeg"):
    for kind in dict.fromkeys(r["kind"] for r in rows if r["tool"] == tool):
        group = [r for r in rows if r["tool"] == tool and r["kind"] == kind and r.get("pairs", 0) > 0]
        if not group:
            print(f"{tool:9} {kind:<22}  0  (nothing measured)")
            continue
        means = [r["mean_ms"] for r in group]
        worst = max((r["worst_ms"] for r in group), key=abs)
        drifts = [r["drift_ms_per_min"] for r in group if "drift_ms_per_min" in r]
        spread = f" ({min(means):+.1f}..{max(means):+.1f})" if len(means) > 1 else ""
        drift = max(drifts, key=abs) if drifts else 0.0
        print(f"{tool:9} {kind:<22} {len(group):2d}  {sum(means) / len(means):+8.2f}  {worst:+8.2f}  {drift:+12.2f}{spread}")
PY
