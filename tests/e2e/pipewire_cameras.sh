#!/usr/bin/env bash
# Real cameras through PipeWire, end to end: a private PipeWire daemon and session manager in a
# runtime folder of this test, camera nodes published into it by our test camera (several formats
# per node, chosen by the consumer as with PipeWire's own V4L2 and libcamera nodes) and a microphone
# node (and a virtual source that is really a sink); then `velvane cameras --json` and `velvane record` as a user runs them, checked with ffprobe.
#
#   pipewire_cameras.sh VELVANE PIPEWIRE_CAMERA
#
# Exit 77 (skipped) only when PipeWire cannot run here at all.
set -euo pipefail

velvane=$1
camera_tool=$2
skip() { echo "SKIP: $*"; exit 77; }
for tool in pipewire wireplumber pw-cli dbus-daemon ffmpeg ffprobe python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# Everything PipeWire and WirePlumber keep stays in a folder of this run; Velvane's recordings too.
source "$(dirname "$(realpath "$0")")/private_session.sh"
private_session velvane-pipewire

start_pipewire_session

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Publishes a test camera; sets `node_pid`. Waits until the node is in the graph.
publish_camera() {
  local log=$work/camera-$RANDOM.out
  "$camera_tool" "$@" >"$log" 2>"$log.err" &
  node_pid=$!
  pids+=("$node_pid")
  wait_for 10 grep -q '^ready' "$log" || { cat "$log.err"; return 1; }
}

# Fields of the single video (or audio) stream of a movie, as ffprobe reports them.
probe() {  # file stream fields
  { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1" || true; } | head -n 1 | sed 's/,*$//' 
}
duration_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" || echo 0; }
# near VALUE TARGET TOLERANCE: VALUE (a number or a fraction such as 30000/1001) is within TOLERANCE.
near() { python3 -c "import sys; from fractions import Fraction as F; sys.exit(0 if abs(F(sys.argv[1]) - F(sys.argv[2])) <= F(sys.argv[3]) else 1)" "$@"; }

publish_camera --name "Test Rear Camera" --location back \
  --formats "YUY2:640x480@30,YUY2:640x480@15,NV12:1280x720@30,NV12:1280x720@10" || skip "the test camera cannot join PipeWire"
rear_pid=$node_pid
publish_camera --name "Test Front Camera" --location front --formats "YUY2:640x480@24,YUY2:320x240@30"
front_pid=$node_pid
publish_camera --microphone --name "Test Microphone"
# A virtual source made from a null sink takes sound in: it must not be taken for a microphone.
pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=TestNullSource
  node.description=Test-Null-Source media.class=Audio/Source/Virtual audio.position=[FL FR] }' >/dev/null ||
  fail "the null source could not be created"

# ------------------------------------------------------------------------------------------------
# Listing: both cameras with exactly the modes their nodes offer (the device monitor may need a
# moment to learn every format of a node that just appeared).
cameras_ok() {
  "$velvane" cameras --json >"$work/cameras.json" 2>"$work/cameras.err" || return 1
  python3 - "$work/cameras.json" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))
def modes(entry):
    return sorted((m["width"], m["height"], m["fps"]) for m in entry["modes"])
cams = {c["position"]: c for c in data["cameras"]} if "cameras" in data else data
rear, front = cams["rear"], cams["front"]
assert rear["name"] == "Test Rear Camera", rear["name"]
assert front["name"] == "Test Front Camera", front["name"]
assert modes(rear) == [(640, 480, 15), (640, 480, 30), (1280, 720, 10), (1280, 720, 30)], modes(rear)
assert modes(front) == [(320, 240, 30), (640, 480, 24)], modes(front)
EOF
}
if wait_for 15 cameras_ok; then pass "cameras --json lists both nodes and their modes"; else
  fail "cameras --json: $(cat "$work/cameras.json" "$work/cameras.err")"
  cameras_ok || true
fi

# ------------------------------------------------------------------------------------------------
# Recording each offered mode of the rear camera (the default mode first, then mode changes), and
# the front camera.
record() {  # name args... ; sets rc, out, err
  local name=$1
  shift
  rc=0
  timeout -s KILL 60 "$velvane" record "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  out=$(cat "$work/$name.out")
  err=$(cat "$work/$name.err")
}
check_movie() {  # label file width height fps seconds
  local label=$1 file=$2
  [[ -f $file ]] || { fail "$label: no file ($out / $err)"; return; }
  local size rate
  size=$(probe "$file" v:0 width,height)
  rate=$(probe "$file" v:0 avg_frame_rate)
  [[ $size == "$3,$4" ]] || fail "$label: size $size, want $3x$4"
  near "$rate" "$5" 0.5 || fail "$label: rate $rate, want $5"
  near "$(duration_of "$file")" "$6" 0.6 || fail "$label: length $(duration_of "$file"), want about $6 s"
  [[ $file == "$XDG_DATA_HOME"/velvane/Documents/Recordings/*.mov && $file != *.partial.mov ]] || fail "$label: saved as $file"
  pass "$label: $(probe "$file" v:0 width,height) at $rate, $(duration_of "$file") s"
}

for mode in 640x480@30 640x480@15 1280x720@30 1280x720@10; do
  record "rear-$mode" --camera rear --mode "$mode" --seconds 2
  if ((rc != 0)); then fail "record rear $mode: exit $rc: $err"; continue; fi
  IFS='x@' read -r w h f <<<"$mode"
  check_movie "rear $mode" "$(head -n 1 <<<"$out")" "$w" "$h" "$f" 2
done
record front --camera front --mode 640x480@24 --seconds 2
if ((rc != 0)); then fail "record front: exit $rc: $err"; else check_movie "front 640x480@24" "$(head -n 1 <<<"$out")" 640 480 24 2; fi

# With the PipeWire microphone: a sound track that carries its tone.
record sound --camera rear --mode 640x480@30 --seconds 2 --sound
if ((rc != 0)); then fail "record with sound: exit $rc: $err"; else
  file=$(head -n 1 <<<"$out")
  check_movie "with sound" "$file" 640 480 30 2
  audio=$(probe "$file" a:0 codec_name,sample_rate,channels)
  [[ $audio == "aac,48000,2" ]] || fail "with sound: audio stream '$audio'"
  near "$(probe "$file" a:0 duration)" 2 0.6 || fail "with sound: sound lasts $(probe "$file" a:0 duration) s"
  level=$(ffmpeg -v info -i "$file" -map 0:a -af volumedetect -f null - 2>&1 | sed -n 's/.*mean_volume: \(-*[0-9.]*\) dB/\1/p')
  [[ -n $level ]] && near "$level" -18 6 && pass "with sound: $audio, tone at $level dB" ||
    fail "with sound: mean level '$level' dB, want the test tone (about -18 dB)"
fi

# Whether a movie's sound is whole: its AAC frames (1,024 samples each) together last at least as
# long as its pictures, to within two frames, and follow one another without a
# gap after the first and last no longer. Prints what it found.
sound_whole() {  # file
  ffprobe -v error -select_streams a:0 -show_entries packet=pts_time -of csv=p=0 "$1" >"$work/packets.txt" || return 1
  python3 - "$work/packets.txt" "$(probe "$1" v:0 duration)" <<'EOF'
import sys
times = [float(line.split(",")[0]) for line in open(sys.argv[1]) if line.strip()]
frame = 1024 / 48000
# A part's first frame is stamped with the part's first picture's time and lasts until the next.
gaps = sum(1 for a, b in zip(times[1:], times[2:]) if b - a > 1.5 * frame)
sound, pictures = len(times) * frame, float(sys.argv[2])
print(f"{len(times)} AAC frames ({sound:.2f} s of sound for {pictures:.2f} s of pictures), {gaps} gaps")
kept = sound >= pictures - 2 * frame - 0.05
exact = gaps == 0 and sound <= pictures + 2 * frame + 0.05
sys.exit(0 if kept and exact else 1)
EOF
}

# In parts, from the PipeWire camera and microphone: five seconds in parts of two, each part a movie
# of its own with all its sound; the first two hold two seconds of pictures each, and the three
# together the five seconds (to within the one picture --seconds allows). The microphone hands its
# sound over as PipeWire's ALSA nodes do (no capture times, a cycle every 1,024 samples).
record parts --camera rear --mode 640x480@30 --seconds 5 --sound --split 2s
if ((rc != 0)); then fail "record in parts: exit $rc: $err"; else
  mapfile -t part_files < <(sed -n '1~2p' <<<"$out")
  frames=0
  counts=()
  for file in "${part_files[@]}"; do
    count=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file")
    counts+=("${count%%,*}")
    frames=$((frames + ${count%%,*}))
    [[ $(probe "$file" a:0 codec_name) == aac ]] || fail "in parts: $file has no sound"
    # The last part may hold a single picture: its sound is too short to judge. The first part
    # starts just after a change of the camera's mode here: its sound too is whole and once.
    if ((${count%%,*} > 15)); then
      found=$(sound_whole "$file") && pass "in parts: sound whole, $found" ||
        fail "in parts: sound of $file not whole: $found"
    fi
  done
  ((${#part_files[@]} == 3 && counts[0] == 60 && counts[1] == 60 && frames >= 149 && frames <= 151)) &&
    pass "in parts: ${#part_files[@]} parts of ${counts[*]} pictures, 5 s at 30 fps" ||
    fail "in parts: ${#part_files[@]} parts of ${counts[*]} pictures ($out / $err)"
fi

# ------------------------------------------------------------------------------------------------
# A camera that goes away in the middle of a recording: what was recorded is saved, and the error
# names the camera. Once with pictures in memory shared by descriptors, as V4L2 nodes export their
# buffers (held downstream as they are), once in the graph's own mapping (copied out, as that memory
# goes with the node).
kill "$rear_pid"
wait "$rear_pid" 2>/dev/null || true
for memory in fd mapped; do
  publish_camera --name "Test Unplugged Camera" --location back --formats "YUY2:640x480@30" --memory "$memory"
  unplugged_pid=$node_pid
  wait_for 10 bash -c "'$velvane' cameras --json | grep -q 'Test Unplugged Camera'" || fail "the replacement camera was not listed"
  # Unplugged three seconds into the recording (counted from its start, however long the program
  # takes to get there: several times longer in the sanitizer build).
  rm -f "$work/unplugged.err"
  ( wait_for 30 grep -q 'Recording ' "$work/unplugged.err"; sleep 3; kill "$unplugged_pid" ) &
  unplug=$!
  started=$SECONDS
  record unplugged --camera rear --seconds 8
  wait "$unplug" 2>/dev/null || true
  wait "$unplugged_pid" 2>/dev/null || true
  file=$(head -n 1 <<<"$out")
  if [[ -f $file ]] && grep -q 'Test Unplugged Camera' <<<"$err" && ((SECONDS - started < 20)); then
    near "$(duration_of "$file")" 3 1.5 && pass "unplugged ($memory memory): saved $(duration_of "$file") s, told: $err" ||
      fail "unplugged ($memory memory): length $(duration_of "$file")"
  else
    fail "unplugged ($memory memory): exit $rc after $((SECONDS - started)) s, out: $out, err: $err"
  fi
done

# A camera that stops delivering before the first picture of the recording (it sends three, enough
# for the session to start, then hangs): a clear error within a bounded time, nothing left in the
# recordings folder.
publish_camera --name "Test Silent Camera" --location back --formats "YUY2:640x480@30" --frames 3
silent_pid=$node_pid
before=$(find "$XDG_DATA_HOME/velvane/Documents/Recordings" -type f | sort)
started=$SECONDS
record silent --camera rear --seconds 2
after=$(find "$XDG_DATA_HOME/velvane/Documents/Recordings" -type f | sort)
if ((rc == 1)) && [[ -n $err && $before == "$after" ]] && ((SECONDS - started < 30)); then
  pass "silent camera: exit 1 after $((SECONDS - started)) s: $err"
else
  fail "silent camera: exit $rc after $((SECONDS - started)) s, out: $out, err: $err, new files: $(comm -13 <(echo "$before") <(echo "$after"))"
fi

# A camera lost while a recording starts (it sent enough for the session to start, then hangs, stops
# answering and goes away before the recording's first picture): the recording ends within a second
# of the camera going, saying which camera went, and the command soon after.
kill "$silent_pid"
wait "$silent_pid" 2>/dev/null || true
publish_camera --name "Test Lost Camera" --location back --formats "YUY2:640x480@30" --frames 3
lost_pid=$node_pid
wait_for 10 bash -c "'$velvane' cameras --json | grep -q 'Test Lost Camera'" || fail "the lost camera was not listed"
lost_message='Recording stopped because the camera “Test Lost Camera” was disconnected'
(
  wait_for 30 grep -q 'writing .*partial' "$work/lost.err" || exit 0
  kill -STOP "$lost_pid"
  sleep 1
  kill -KILL "$lost_pid"
  date +%s.%N >"$work/lost.killed"
  for ((i = 0; i < 200; i++)); do  # up to 10 s, in twentieths of a second
    if grep -q "$lost_message" "$work/lost.err"; then
      date +%s.%N >"$work/lost.told"
      break
    fi
    sleep 0.05
  done
) &
lose=$!
QT_LOGGING_RULES="velvane.recording.debug=true" record lost --camera rear --seconds 5
date +%s.%N >"$work/lost.ended"
wait "$lose" 2>/dev/null || true
since_kill() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$(cat "$work/lost.killed")" "$(cat "$1")"; }
if [[ -s $work/lost.killed && -s $work/lost.told ]]; then
  told=$(since_kill "$work/lost.told")
  ended=$(since_kill "$work/lost.ended")
  if ((rc == 1)) && near "$told" 0 1 && near "$ended" 0 5; then
    pass "camera lost while the recording started: told $told s after it went, the command ended after $ended s"
  else
    fail "camera lost while the recording started: exit $rc, told after $told s, ended after $ended s"
  fi
else
  fail "camera lost while the recording started: exit $rc, never told ($(grep -v '^velvane.recording' <<<"$err" | tail -3))"
fi

# A camera that stamps each picture with the moment it was taken, as PipeWire's V4L2 and libcamera
# nodes do (the cameras above send none, and their pictures are stamped on arrival): the recording
# keeps to those times, every picture once.
publish_camera --name "Test Stamped Camera" --location back --formats "NV12:1280x720@30" --stamp
stamped_pid=$node_pid
wait_for 10 bash -c "'$velvane' cameras --json | grep -q 'Test Stamped Camera'" || fail "the stamped camera was not listed"
record stamped --camera rear --mode 1280x720@30 --seconds 3
if ((rc != 0)); then fail "stamped camera: exit $rc: $err"; else
  file=$(head -n 1 <<<"$out")
  check_movie "stamped camera" "$file" 1280 720 30 3
  pictures=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file" | tr -d ",")
  near "$pictures" "$(python3 -c "print(round($(duration_of "$file") * 30))")" 1 &&
    pass "stamped camera: $pictures pictures in $(duration_of "$file") s" ||
    fail "stamped camera: $pictures pictures in $(duration_of "$file") s"
fi
kill "$stamped_pid"
wait "$stamped_pid" 2>/dev/null || true
slow_notice='The camera couldn’t keep up with'
# A camera that keeps up gets no word about its rate.
grep -q "$slow_notice" "$work/stamped.err" && fail "stamped camera: told it was slow: $(cat "$work/stamped.err")"

# A camera slower than its mode: 30 pictures a second in its caps, one every other tick delivered
# (stamped at its tick). The recording says so, lasts the seconds asked, and holds each picture
# once at the time it was taken (about 15 a second, none repeated to make up 30).
publish_camera --name "Test Slow Camera" --location back --formats "NV12:640x480@30" --stamp --slower 2
slow_pid=$node_pid
wait_for 10 bash -c "'$velvane' cameras --json | grep -q 'Test Slow Camera'" || fail "the slow camera was not listed"
record slow --camera rear --mode 640x480@30 --seconds 3
if ((rc != 0)); then fail "slow camera: exit $rc: $err"; else
  file=$(head -n 1 <<<"$out")
  pictures=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file" | tr -d ",")
  length=$(duration_of "$file")
  rate=$(probe "$file" v:0 avg_frame_rate)
  if near "$length" 3 0.01 && near "$pictures" 45 2 && near "$rate" 15 1 && grep -q "$slow_notice 30 fps: it delivered about 15 pictures a second" <<<"$err"; then
    pass "slow camera: $length s, $pictures pictures ($rate a second), told: $(grep "$slow_notice" <<<"$err")"
  else
    fail "slow camera: $length s, $pictures pictures at $rate, out: $out, err: $err"
  fi
fi
kill "$slow_pid"
wait "$slow_pid" 2>/dev/null || true

if ((failures > 0)); then
  echo "--- pipewire log"; tail -20 "$work/pipewire.log"
  echo "--- wireplumber log"; tail -20 "$work/wireplumber.log"
  exit 1
fi
echo "all PipeWire camera checks passed"
