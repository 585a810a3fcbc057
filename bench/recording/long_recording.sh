#!/usr/bin/env bash
# A long recording as a user makes one: `velvane record` from the virtual camera for many minutes,
# watched from outside once every ten seconds (resident memory, open descriptors, processor time),
# then stopped with SIGINT as Stop would, timed from the signal to the clip being saved. Prints one
# line per minute and a summary: how much memory, descriptors and processor time per second changed
# between the fifth minute and the end, the pictures written against those expected, and Stop to
# saved. With --split the recording is made in parts, and the pictures are counted over all of them.
# A benchmark, not a test: it takes as long as it records.
#
#   bench/recording/long_recording.sh VELVANE [--minutes N] [--mode WxH@FPS] [--sound] [--split DURATION]
#
# e.g. bench/recording/long_recording.sh build/ui/velvane --minutes 60
set -euo pipefail

(($# >= 1)) || { echo "usage: $0 VELVANE [--minutes N] [--mode WxH@FPS] [--sound] [--split DURATION]" >&2; exit 2; }
velvane=$(realpath "$1")
shift
minutes=60
mode=1920x1080@30
sound=()
split=()
while (($#)); do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --mode) mode=$2; shift 2 ;;
    --sound) sound=(--sound); shift ;;
    --split) split=(--split "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in ffprobe python3; do command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }; done

work=$(mktemp -d /tmp/velvane-long.XXXXXX)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run VELVANE_CAMERA=virtual
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

seconds=$((minutes * 60))
ticks=$(getconf CLK_TCK)
# Recorded for longer than asked: the signal ends it at the right moment, as Stop does.
"$velvane" record --mode "$mode" "${sound[@]}" "${split[@]}" --seconds $((seconds + 600)) >"$work/out" 2>"$work/err" &
pid=$!
for ((i = 0; i < 300; i++)); do
  grep -q 'Recording ' "$work/err" && break
  sleep 0.1
done
grep -q 'Recording ' "$work/err" || { echo "the recording did not start: $(cat "$work/err")" >&2; exit 1; }
began=$(date +%s.%N)

sample() {  # elapsed seconds, RSS kB, descriptors, processor seconds
  local stat rss fds
  read -r -a stat <"/proc/$pid/stat"
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
  python3 -c "import sys; print(sys.argv[1], sys.argv[2], sys.argv[3], (int(sys.argv[4]) + int(sys.argv[5])) / int(sys.argv[6]))" \
    "$1" "$rss" "$fds" "${stat[13]}" "${stat[14]}" "$ticks"
}
start=$SECONDS
echo "recording $mode for $minutes min (pid $pid)"
while ((SECONDS - start < seconds)); do
  sleep 10
  sample $((SECONDS - start)) >>"$work/samples"
  if (((SECONDS - start) % 60 < 10)); then
    tail -n 1 "$work/samples" | awk '{printf "minute %d: %d MB resident, %d descriptors, %.1f s of processor\n", $1 / 60, $2 / 1024, $3, $4}'
  fi
done

stopped=$(date +%s.%N)
kill -INT "$pid"
until [[ -s $work/out ]] || ! kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
saved=$(date +%s.%N)
wait "$pid" || true
pid=
clip=$(head -n 1 "$work/out")
[[ -f $clip ]] || { echo "no clip: $(tail -3 "$work/err")" >&2; exit 1; }
# Every clip in this run's private store is one of this recording's parts (one without --split).
frames=0
size=0
parts=0
for part in "$(dirname "$clip")"/*.mov; do
  count=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$part")
  frames=$((frames + ${count%%,*}))
  size=$((size + $(stat -c %s "$part")))
  parts=$((parts + 1))
done
rate=${mode##*@}
python3 - "$work/samples" "$stopped" "$saved" "$frames" "$rate" "$began" "$size" "$parts" <<'PY'
import sys
samples = [list(map(float, line.split())) for line in open(sys.argv[1])]
stopped, saved, frames, rate, began, size = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])
parts = int(sys.argv[8])
steady = [s for s in samples if s[0] >= 300] or samples
first, last = steady[0], steady[-1]
cpu = (last[3] - first[3]) / (last[0] - first[0]) if last[0] > first[0] else 0
halves = len(steady) // 2
def cpu_rate(part):
    return (part[-1][3] - part[0][3]) / (part[-1][0] - part[0][0]) if len(part) > 1 else 0
print(f"from minute {first[0] / 60:.0f} to {last[0] / 60:.0f}:")
print(f"  resident memory {first[1] / 1024:.0f} MB -> {last[1] / 1024:.0f} MB (lowest {min(s[1] for s in steady) / 1024:.0f}, highest {max(s[1] for s in steady) / 1024:.0f})")
print(f"  descriptors {first[2]:.0f} -> {last[2]:.0f} (highest {max(s[2] for s in steady):.0f})")
print(f"  processor {cpu:.3f} s per second (first half {cpu_rate(steady[:halves + 1]):.3f}, second half {cpu_rate(steady[halves:]):.3f})")
expected = rate * (stopped - began)
print(f"pictures written {frames}, expected about {expected:.0f} from the first picture to the stop ({frames - expected:+.0f})")
print(f"{parts} file(s), {size / 1e9:.2f} GB; Stop to saved {saved - stopped:.2f} s")
PY
