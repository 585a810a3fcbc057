#!/usr/bin/env bash
# Real kernel cameras, run inside the test machine (tests/vm/vm run tests/vm/cameras.sh [--full]):
# vivid as a V4L2 webcam and vimc as a libcamera sensor, each directly and through PipeWire with
# WirePlumber's monitors, with and without GStreamer's libcamera plugin. For each kind of camera:
# is it listed, with which modes, does it record (ffprobe: every picture once at the mode's rate,
# the asked length) and does pulling it out while recording stop, save and say so.
#
# Prints a table and writes it to $VELVANE_VM_RESULTS/cameras.tsv; exit status 1 when a check failed.
# Without --full only the default mode and one other are recorded (the CI share).
set -uo pipefail
full=0
[[ ${1:-} == --full ]] && full=1
tree=${VELVANE_VM_TREE:?run me through tests/vm/vm}
results=${VELVANE_VM_RESULTS:?}
velvane=$tree/build/ui/velvane
out=$results/cameras
rm -rf "$out"
mkdir -p "$out"
started=$(cut -d' ' -f1 /proc/uptime)

export QT_QPA_PLATFORM=offscreen VELVANE_CAMERA=system LANG=C.UTF-8
export XDG_DATA_HOME=/root/data XDG_CONFIG_HOME=/root/config
libcamera_plugin=$(ls /usr/lib/*/gstreamer-1.0/libgstlibcamera.so 2>/dev/null | head -n 1)
aside=/root/plugins-aside
mkdir -p "$aside"

failures=0
declare -a rows=()
note() { echo "cameras: $*"; }
# A fault known and reported but not mended yet is printed, not counted (known=1).
fail() {
  if ((${known:-0})); then echo "KNOWN: $*"; return; fi
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1 tries=0
  shift
  until "$@" >/dev/null 2>&1; do
    sleep 0.2
    tries=$((tries + 1))
    ((tries < limit * 5)) || return 1
  done
}

libcamera_plugin() {  # on | off: GStreamer's libcamera plugin installed or not
  [[ -n $libcamera_plugin || -e $aside/libgstlibcamera.so ]] || return 0
  local dir
  dir=$(dirname "${libcamera_plugin:-/usr/lib/x86_64-linux-gnu/gstreamer-1.0/x}")
  if [[ $1 == off && -e $dir/libgstlibcamera.so ]]; then mv "$dir/libgstlibcamera.so" "$aside/"; fi
  if [[ $1 == on && -e $aside/libgstlibcamera.so ]]; then mv "$aside/libgstlibcamera.so" "$dir/"; fi
  rm -f /root/.cache/gstreamer-1.0/registry.*.bin
}

# PipeWire and WirePlumber as a desktop session runs them (root here, a session bus of their own).
pw_pids=()
pipewire_start() {
  export XDG_RUNTIME_DIR=/run/user/0 DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus
  dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$out/dbus.log" 2>&1 &
  pw_pids+=($!)
  wait_for 10 test -S /run/user/0/bus || { fail "no session bus"; return 1; }
  pipewire >"$out/pipewire.log" 2>&1 &
  pw_pids+=($!)
  wait_for 15 test -S /run/user/0/pipewire-0 || { fail "PipeWire did not start"; return 1; }
  wireplumber >"$out/wireplumber.log" 2>&1 &
  pw_pids+=($!)
  # WirePlumber's V4L2 and libcamera monitors publish the cameras as Video/Source nodes.
  wait_for 30 sh -c 'pw-cli ls Node | grep -q "Video/Source"' || note "no Video/Source node after 30 s"
}
pipewire_stop() {
  local pid
  for pid in "${pw_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pw_pids[@]}"; do wait "$pid" 2>/dev/null; done
  pw_pids=()
  rm -f /run/user/0/pipewire-0 /run/user/0/bus
}

# Fields of the movie's video stream and its pictures.
frames_of() { ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
field_of() { ffprobe -v error -select_streams v:0 -show_entries "stream=$2" -of csv=p=0 "$1"; }
duration_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
# Distinct pictures: vivid stamps a frame counter into each one, so a repeat decodes to the same bytes.
distinct_of() { ffmpeg -v error -i "$1" -map 0:v:0 -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}' | sort -u | wc -l; }

# Records one mode for $2 seconds; checks the file. Prints "ok" or the fault.
record_mode() {  # tag mode seconds counted
  local tag=$1 mode=$2 seconds=$3 counted=$4 log=$out/$1-record-$2.log
  local args=(record --seconds "$seconds")
  [[ $mode != default ]] && args+=(--mode "$mode")
  timeout 120 "$velvane" "${args[@]}" >"$log" 2>&1
  local rc=$?
  local file
  file=$(grep -o '/[^ ]*\.mov' "$log" | tail -n 1)
  if ((rc != 0)) || [[ ! -s $file ]]; then
    echo "exit $rc: $(tail -n 1 "$log")"
    return 1
  fi
  local w h rate frames dur distinct
  w=$(field_of "$file" width); h=$(field_of "$file" height)
  rate=$(field_of "$file" avg_frame_rate)
  frames=$(frames_of "$file"); dur=$(duration_of "$file")
  distinct=$frames
  ((counted)) && distinct=$(distinct_of "$file")
  cp "$log" "$out/" 2>/dev/null
  local fps=${mode#*@} size=${mode%@*}
  if [[ $mode == default ]]; then
    fps=$(grep -o '@[0-9]*' <<<"$(grep -o 'Recording [0-9]*x[0-9]*@[0-9]*' "$log")" | tr -d @)
    size=$(grep -o 'Recording [0-9]*x[0-9]*' "$log" | cut -d' ' -f2)
  fi
  local want=$((seconds * fps))
  # A camera slower than the mode says so, and how many pictures a second it delivered: then the
  # movie holds those, each once at its own time, for the seconds asked.
  local slow delivered=""
  slow=$(grep -o "The camera couldn’t keep up with [0-9]* fps: it delivered about [0-9.]* pictures a second" "$log")
  [[ -n $slow ]] && delivered=$(grep -o 'about [0-9.]*' <<<"$slow" | cut -d' ' -f2)
  echo "$tag $mode: ${w}x${h} $frames pictures ($distinct distinct), avg rate $rate, $dur s${slow:+; told: $slow}" >>"$out/recordings.txt"
  local problems=()
  [[ -n $size && ${w}x${h} != "$size" ]] && problems+=("size ${w}x${h}")
  if [[ -n $delivered ]]; then
    # As many pictures as it said it delivered, to within one a second (its rate is rounded).
    awk -v n="$frames" -v r="$delivered" -v s="$seconds" 'BEGIN { exit !(n < (r - 1) * s - 1 || n > (r + 1) * s + 1) }' &&
      problems+=("$frames pictures though it said about $delivered a second")
  else
    # At most one picture more or less than asked at the boundaries.
    ((frames < want - 1 || frames > want + 1)) && problems+=("$frames pictures for $want")
  fi
  ((distinct != frames)) && problems+=("$((frames - distinct)) repeated")
  # The seconds asked, to within a frame (a slow camera's last picture lasts until the end).
  awk -v d="$dur" -v s="$seconds" -v f="$fps" 'BEGIN { exit !(d < s - 1.0 / f - 0.05 || d > s + 1.0 / f + 0.05) }' &&
    problems+=("$dur s for $seconds")
  if ((${#problems[@]})); then echo "${problems[*]}"; return 1; fi
  if [[ -n $delivered ]]; then echo "ok, slow: about $delivered a second of $fps, said so"; else echo "ok"; fi
}

# The camera velvane lists for the rear (the one a webcam serves), or "".
listed_camera() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["rear"]["name"] or "")' "$1" 2>/dev/null; }
listed_modes() {
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(" ".join("%dx%d@%d" % (m["width"], m["height"], m["fps"]) for m in d["rear"].get("modes", [])))' "$1" 2>/dev/null
}
default_mode() {
  python3 -c 'import json,sys; m=json.load(open(sys.argv[1]))["rear"]["default"]; print("%dx%d@%d" % (m["width"], m["height"], m["fps"]))' "$1" 2>/dev/null
}

# Records until the camera is pulled out ($2: a command that pulls it, $3: one that puts it back).
unplug_check() {  # tag unplug replug
  local tag=$1 log=$out/$1-unplug.log
  "$velvane" record >"$log" 2>&1 &
  local pid=$!
  if ! wait_for 60 grep -q 'Recording ' "$log"; then kill "$pid" 2>/dev/null; wait "$pid"; echo "never started"; return 1; fi
  sleep 3
  eval "$2" >>"$log" 2>&1
  local waited=0
  while kill -0 "$pid" 2>/dev/null && ((waited < 300)); do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; wait "$pid"; eval "$3" >/dev/null 2>&1; echo "still recording 30 s after"; return 1; fi
  wait "$pid"
  local rc=$?
  eval "$3" >>"$log" 2>&1
  local file
  file=$(grep -o '/[^ ]*\.mov' "$log" | tail -n 1)
  if [[ -z $file || ! -s $file ]]; then echo "no clip saved (exit $rc): $(tail -n 1 "$log")"; return 1; fi
  local frames
  frames=$(frames_of "$file")
  ((frames > 0)) || { echo "saved clip has no picture"; return 1; }
  grep -qi "$4" "$log" || { echo "the message does not name the camera: $(grep -v '^Recording' "$log" | tail -n 1)"; return 1; }
  echo "ok ($frames pictures saved, exit $rc)"
}

# One kind of camera: list, record, unplug. $1 tag, $2 the name it should be listed under,
# $3 modes to record (space separated; "default" is the default mode), $4/$5 unplug and replug.
try_kind() {
  local tag=$1 name=$2 modes=$3 unplug=$4 replug=$5
  local json=$out/$tag-cameras.json
  timeout 90 "$velvane" cameras --json >"$json" 2>"$out/$tag-cameras.err"
  local listed modes_found
  listed=$(listed_camera "$json")
  modes_found=$(listed_modes "$json")
  echo "$tag: listed '$listed': $modes_found" >>"$out/modes.txt"
  local listed_ok=no modes_ok=- recorded=- unplugged=-
  if [[ $listed == *"$name"* ]]; then
    listed_ok=yes
  else
    fail "$tag: not listed ('$listed'; $(tail -n 1 "$out/$tag-cameras.err"))"
    rows+=("$tag	no	-	-	-")
    return
  fi
  local count
  count=$(wc -w <<<"$modes_found")
  modes_ok="$count, default $(default_mode "$json")"
  if [[ -n ${expected_modes:-} && $modes_found != "$expected_modes" ]]; then
    fail "$tag: modes differ: $modes_found"
    modes_ok="$modes_ok (differ)"
  fi
  local n=0 good=0 mode result slow_note=""
  for mode in $modes; do
    n=$((n + 1))
    local secs=3
    result=$(record_mode "$tag" "$mode" "$secs" "${counted:-1}")
    if [[ $result == ok* ]]; then good=$((good + 1)); else fail "$tag: record $mode: $result"; fi
    [[ $result == "ok, slow"* ]] && slow_note+=" (${mode}: ${result#ok, })"
  done
  recorded="$good/$n$slow_note"
  if [[ -n $unplug ]]; then
    result=$(unplug_check "$tag" "$unplug" "$replug" "$name")
    if [[ $result == ok* ]]; then unplugged=${result#ok }; else fail "$tag: unplug: $result"; unplugged="no: $result"; fi
  fi
  rows+=("$tag	$listed_ok	$modes_ok	$recorded	$unplugged")
}

vivid_load() {
  modprobe vivid n_devs=1 node_types=0x1 num_inputs=1 input_types=0x0 no_error_inj=1 &&
    udevadm settle --timeout=10 && wait_for 10 test -e /dev/video0
}
# Pulled out as a USB webcam is: its driver lets go of the device while it is open.
vivid_unplug='echo vivid.0 >/sys/bus/platform/drivers/vivid/unbind'
vivid_replug='echo vivid.0 >/sys/bus/platform/drivers/vivid/bind; udevadm settle --timeout=10'

vivid_load || { fail "vivid does not load"; }
# What vivid's webcam offers: its discrete sizes and intervals turned into whole rates (12.5 is none).
expected_modes=""
for entry in 320x180:1,2,4,5,10,15,25,30,40,50,60 640x360:1,2,4,5,10,15,25,30,40 640x480:1,2,4,5,10,15,25 \
             1280x720:1,2,4,5,10 1920x1080:1,2,4,5 3840x2160:1,2; do
  size=${entry%%:*}
  for r in ${entry#*:}; do r=${r//,/ }; for f in $r; do expected_modes+="${expected_modes:+ }$size@$f"; done; done
done
if ((full)); then
  vivid_modes="640x480@1 640x480@2 640x480@4 640x480@5 640x480@10 640x480@15 640x480@25 default"
else
  vivid_modes="640x480@25 default"
fi

libcamera_plugin off
try_kind "V4L2 direct" vivid "$vivid_modes" "$vivid_unplug" "$vivid_replug"
libcamera_plugin on
try_kind "V4L2, libcamera installed" vivid "640x480@25" "" ""
pipewire_start && try_kind "V4L2 through PipeWire" vivid "640x480@25 default" "$vivid_unplug" "$vivid_replug"
pipewire_stop
modprobe -r vivid

# vimc is built out of tree: what it needs of the kernel's media modules comes first.
vimc_load() {
  modprobe -a videodev mc v4l2-tpg videobuf2-common videobuf2-v4l2 videobuf2-vmalloc videobuf2-dma-contig &&
    insmod "$VELVANE_VM_VIMC"
}
vimc_unplug='echo vimc.0 >/sys/bus/platform/drivers/vimc/unbind'
vimc_replug='echo vimc.0 >/sys/bus/platform/drivers/vimc/bind; udevadm settle --timeout=10'
if [[ -n ${VELVANE_VM_VIMC:-} ]] && vimc_load 2>"$out/vimc.err"; then
  udevadm settle --timeout=10
  wait_for 10 sh -c 'cam -l 2>/dev/null | grep -q "Sensor B"' || note "libcamera does not list vimc's sensor"
  cam -l >"$out/cam-list.txt" 2>&1
  expected_modes=""
  counted=0  # vimc's pattern does not change from one picture to the next
  # libcamera's own GStreamer source (0.0.3) cannot be asked for a rate and adjusts sizes: its
  # camera is left out rather than offered with modes it would not keep to.
  timeout 90 "$velvane" cameras --json >"$out/libcamera-direct.json" 2>&1
  if [[ $(listed_camera "$out/libcamera-direct.json") == *"Sensor B"* ]]; then
    try_kind "libcamera direct" "Sensor B" "default" "$vimc_unplug" "$vimc_replug"
  else
    rows+=("libcamera direct	left out	-	-	-")
  fi
  # vimc through PipeWire delivers fewer pictures than its node promises (about 5 a second of 30 at
  # 1920 x 1080, its default mode, under emulation): the recording says so. Its node stays when the driver
  # lets go: the unplug is told by the kernel device, which lost its driver.
  pipewire_start && try_kind "libcamera through PipeWire" "Sensor B" "default" "$vimc_unplug" "$vimc_replug"
  pipewire_stop
  rmmod vimc 2>/dev/null
else
  fail "vimc does not load: $(cat "$out/vimc.err" 2>/dev/null) (tests/vm/vm prepare builds it)"
fi

ended=$(cut -d' ' -f1 /proc/uptime)
{
  printf 'kind\tlisted\tmodes\trecorded\tunplugged\n'
  printf '%s\n' "${rows[@]}"
  printf 'guest time: %.0f s (%s)\n' "$(awk -v a="$started" -v b="$ended" 'BEGIN{print b-a}')" "$(cat /proc/cpuinfo | grep -c ^processor) vCPUs"
} | tee "$results/cameras.tsv" | column -t -s $'\t'
((failures == 0))
