#!/usr/bin/env bash
# Sound against picture, measured with the test camera's clapperboard (one process publishing a
# PipeWire camera and microphone on one time line: a white picture and a 20 ms beep at every whole
# second) in a private PipeWire with its PulseAudio server running, as on a desktop, for Velvane,
# the bare GStreamer pipeline (pipewiresrc, x264enc, avenc_aac, qtmux or splitmuxsink) and ffmpeg
# (the camera's pictures through a pipe, the microphone through PipeWire's PulseAudio server), in
# one run, rounds interleaved. Each records SHORT seconds three times, LONG seconds once, 29 s in
# 10-s parts three times (Velvane's --split 10s, the bare pipeline's splitmuxsink, ffmpeg's segment
# muxer) and is killed with SIGKILL 12 s into a recording (Velvane's is recovered by its next start;
# the bare pipeline and ffmpeg write fragmented movies, which play up to their last fragment).
# Prints one line per movie and the table: movies, beeps paired with a white picture, mean, worst
# and drift (ms per minute) of beep onset minus white picture.
#
#   clapperboard_bench.sh VELVANE CAMERA_TOOL [SHORT_SECONDS] [LONG_SECONDS]
#
# Defaults: 20 and 180.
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
print(f"{sys.argv[2]:<9} {sys.argv[3]:<10} {r['pairs']:4d} pairs of {r.get('flashes', 0):4d}  mean {r.get('mean_ms', nan):+7.2f} ms  "
      f"worst {r.get('worst_ms', nan):+7.2f} ms  drift {r.get('drift_ms_per_min', 0):+6.2f} ms/min")
PY
}

run_velvane() {  # kind seconds [args...]
  local kind=$1 seconds=$2
  shift 2
  # A movie saved with an alert (exit status 1) is measured all the same.
  timeout -s KILL $((seconds + 60)) "$velvane" record --camera rear --mode 1280x720@30 --sound --seconds "$seconds" "$@" \
    >"$work/v.out" 2>"$work/v.err" || echo "velvane: exit $?: $(tail -1 "$work/v.err")"
  local file
  while read -r file; do note velvane "$kind" "$file"; done < <(sed -n '1~2p' "$work/v.out")
}

# The bare pipeline into SINK (a muxer or splitmuxsink named m, described first so that its pads
# can be asked for by name), as this process: run it in the background. A queue after each source
# keeps the source's thread free while the muxer or splitter holds a stream back, and the
# microphone's buffers are copied out of PipeWire's few (held in the queue, they would starve the
# node: in parts, four fifths of the sound were lost so).
bare_pipeline() {  # video-pad audio-pad sink...
  local video=$1 audio=$2
  shift 2
  exec gst-launch-1.0 -e "$@" \
    pipewiresrc target-object=BenchClapper do-timestamp=true ! queue ! videoconvert ! \
    x264enc speed-preset=ultrafast key-int-max=15 ! h264parse ! "m.$video" \
    pipewiresrc target-object="BenchClapper Microphone" do-timestamp=true always-copy=true ! queue ! audioconvert ! audioresample ! \
    audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse ! "m.$audio" >"$work/bare.log" 2>&1
}

run_bare() {  # kind seconds [parts|kill]
  local stem=$work/bare-$RANDOM pid
  case ${3:-} in
    parts) bare_pipeline video 'audio_%u' splitmuxsink name=m muxer-factory=qtmux max-size-time=10000000000 location="$stem-%02d.mov" & ;;
    kill) bare_pipeline 'video_%u' 'audio_%u' qtmux name=m fragment-duration=500 ! filesink location="$stem.mov" & ;;
    *) bare_pipeline 'video_%u' 'audio_%u' qtmux name=m ! filesink location="$stem.mov" & ;;
  esac
  pid=$!
  sleep "$2"
  if [[ ${3:-} == kill ]]; then kill -KILL "$pid" 2>/dev/null; else kill -INT "$pid" 2>/dev/null; fi || echo "bare: $(tail -2 "$work/bare.log")"
  wait_for 30 bash -c "! kill -0 $pid" || kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  local file
  for file in "$stem"*.mov; do [[ -f $file ]] && note bare "$1" "$file"; done
}

run_ffmpeg() {  # kind seconds [parts|kill]
  local stem=$work/ffmpeg-$RANDOM out signal=INT
  local -a format=()
  case ${3:-} in
    parts) format=(-f segment -segment_time 10 -segment_format mov -reset_timestamps 1); out=$stem-%02d.mov ;;
    kill) format=(-movflags frag_keyframe+empty_moov); out=$stem.mov; signal=KILL ;;
    *) out=$stem.mov ;;
  esac
  { gst-launch-1.0 -q pipewiresrc target-object=BenchClapper do-timestamp=true ! videoconvert ! \
      video/x-raw,format=I420,width=1280,height=720 ! fdsink fd=1 |
      timeout -s "$signal" "$2" ffmpeg -nostdin -v error -use_wallclock_as_timestamps 1 -f rawvideo -pixel_format yuv420p \
        -video_size 1280x720 -framerate 30 -i - -f pulse -i "$mic" -c:v libx264 -preset ultrafast -g 15 \
        -c:a aac -b:a 128k "${format[@]}" -y "$out"; } >"$work/ffmpeg.log" 2>&1 || true
  local file
  for file in "$stem"*.mov; do [[ -f $file ]] && note ffmpeg "$1" "$file"; done
}

for round in 1 2 3; do
  run_velvane "${short}s" "$short"
  run_bare "${short}s" "$short"
  run_ffmpeg "${short}s" "$short"
  run_velvane "10-s parts" 29 --split 10s
  run_bare "10-s parts" 29 parts
  run_ffmpeg "10-s parts" 29 parts
done
run_velvane "${long}s" "$long"
run_bare "${long}s" "$long"
run_ffmpeg "${long}s" "$long"

# Killed 12 s into a recording; Velvane's next start recovers it.
"$velvane" record --camera rear --mode 1280x720@30 --sound --seconds 60 >"$work/k.out" 2>"$work/k.err" &
killed=$!
wait_for 30 grep -q 'Recording ' "$work/k.err"
sleep 12
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
timeout 60 "$velvane" clips --json >"$work/clips.json" 2>"$work/clips.err" || true
recovered=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d[0]["path"] if d else "")' "$work/clips.json")
if [[ -f $recovered ]]; then note velvane "kill -9" "$recovered"; else echo "velvane: nothing recovered: $(cat "$work/clips.err")"; fi
run_bare "kill -9" 12 kill
run_ffmpeg "kill -9" 12 kill

echo
python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
# paired: beeps paired with a white picture, of the white pictures in the movies (sound lost shows here)
print(f"{'':9} {'recordings':<12} {'movies':>6} {'paired':>11}  {'mean ms':>8}  {'worst ms':>8}  {'drift ms/min':>12}  movie means")
for tool in ("velvane", "bare", "ffmpeg"):
    for kind in dict.fromkeys(r["kind"] for r in rows if r["tool"] == tool):
        every = [r for r in rows if r["tool"] == tool and r["kind"] == kind]
        group = [r for r in every if r.get("pairs", 0) > 0]
        paired = f"{sum(r.get('pairs', 0) for r in every)}/{sum(r.get('flashes', 0) for r in every)}"
        if not group:
            print(f"{tool:9} {kind:<12} {len(every):6d} {paired:>11}  (nothing measured)")
            continue
        means = [r["mean_ms"] for r in group]
        worst = max((r["worst_ms"] for r in group), key=abs)
        drifts = [r["drift_ms_per_min"] for r in group if "drift_ms_per_min" in r]
        spread = f"{min(means):+.1f}..{max(means):+.1f}" if len(means) > 1 else ""
        drift = max(drifts, key=abs) if drifts else 0.0
        print(f"{tool:9} {kind:<12} {len(every):6d} {paired:>11}  {sum(means) / len(means):+8.2f}  {worst:+8.2f}  {drift:+12.2f}  {spread}")
PY
