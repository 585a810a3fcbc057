#!/usr/bin/env bash
# Runs bench_recording's PipeWire mode inside a private PipeWire: a session bus, PipeWire and
# WirePlumber in a runtime folder of their own, a camera node of the test camera tool offering
# camera-like I420 pictures at 1280 x 720, 1920 x 1080 and 3840 x 2160 at 30 (and a second one with
# the same pictures, for the bare pipeline), and a microphone node.
# Nothing of the user's own PipeWire is touched.
#
#   pipewire_bench.sh BENCH CAMERA_TOOL [bench options...]
#   pipewire_bench.sh --run CAMERA_TOOL COMMAND...   # COMMAND inside the same set-up (for profiling)
#
# e.g. bench/recording/pipewire_bench.sh build/bench/recording/bench_recording build/tests/e2e/pipewire_camera
set -euo pipefail

if [[ ${1:-} == --run ]]; then
  run_command=1
  shift
else
  run_command=0
fi
(($# >= 2)) || { echo "usage: $0 BENCH CAMERA_TOOL [options] | --run CAMERA_TOOL COMMAND..." >&2; exit 2; }
if ((run_command)); then
  camera_tool=$(realpath "$1")
  shift
else
  bench=$(realpath "$1")
  camera_tool=$(realpath "$2")
  shift 2
fi

source "$(dirname "$(realpath "$0")")/../../tests/e2e/private_session.sh"
private_session velvane-bench-pipewire

# Waits up to $1 seconds for a line starting with $2 in the file $3.
wait_for_line() {
  local tries=$(($1 * 5))
  until grep -q "^$2" "$3" 2>/dev/null; do
    ((tries-- > 0)) || { echo "timed out waiting for $3" >&2; return 1; }
    sleep 0.2
  done
}
wait_for_socket() {
  local tries=$(($1 * 5))
  until [[ -S $2 ]]; do
    ((tries-- > 0)) || { echo "timed out waiting for $2" >&2; return 1; }
    sleep 0.2
  done
}

dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/dbus.log" 2>&1 &
pids+=($!)
wait_for_socket 10 "$XDG_RUNTIME_DIR/bus"
pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for_socket 10 "$XDG_RUNTIME_DIR/pipewire-0"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)

"$camera_tool" --name BenchCamera --location back --scene --stamp --misses "$work/camera.misses" \
  --formats I420:1920x1080@30,I420:1280x720@30,I420:3840x2160@30 >"$work/camera.out" 2>"$work/camera.err" &
pids+=($!)
wait_for_line 20 ready "$work/camera.out"
# The same pictures from a second node, for the bare pipeline (so that it can record beside the
# application); a front camera, which the application does not choose by itself.
"$camera_tool" --name BenchCameraBare --location front --scene --stamp --misses "$work/camera-bare.misses" \
  --formats I420:1920x1080@30,I420:1280x720@30,I420:3840x2160@30 >"$work/camera-bare.out" 2>"$work/camera-bare.err" &
pids+=($!)
wait_for_line 20 ready "$work/camera-bare.out"
"$camera_tool" --microphone --name BenchMicrophone >"$work/microphone.out" 2>"$work/microphone.err" &
pids+=($!)
wait_for_line 20 ready "$work/microphone.out"

if ((run_command)); then
  "$@"
else
  "$bench" --pipewire "$camera_tool" --camera-misses "$work/camera.misses,$work/camera-bare.misses" "$@"
fi
