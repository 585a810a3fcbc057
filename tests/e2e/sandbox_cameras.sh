#!/usr/bin/env bash
# Velvane in a sandbox, as Flatpak runs it: inside bubblewrap, with /.flatpak-info, without the
# PipeWire socket and without camera devices, reaching the camera only through the desktop portal.
# The portal is our stand-in (camera_portal) on a private session bus; the camera is a node of our
# own private PipeWire, published fresh for every run (PipeWire 0.3.65's test camera may give no
# pictures to a second consumer after its first).
#
#   sandbox_cameras.sh VELVANE PIPEWIRE_CAMERA CAMERA_PORTAL
#
# The table: granted (the camera is listed and recorded, its pictures in the movie, the suspend and
# idle inhibitions held while recording and released after), refused (the refusal, no recording,
# no virtual camera, even with the PipeWire socket let in), no portal at all (a clear message,
# nothing hangs). Exit 77 (skipped) only when bubblewrap or PipeWire cannot run here at all.
set -euo pipefail

velvane=$(realpath "$1")
camera_tool=$2
portal_tool=$3
skip() { echo "SKIP: $*"; exit 77; }
for tool in bwrap pipewire wireplumber dbus-daemon ffprobe python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
bwrap --ro-bind / / --dev /dev --proc /proc true 2>/dev/null || skip "bubblewrap cannot make a sandbox here"

source "$(dirname "$(realpath "$0")")/private_session.sh"
private_session velvane-sandbox
unset VELVANE_CAMERA  # "auto", as a user has it: in the sandbox it must not mean the virtual camera

start_pipewire_session

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# The sandbox: the host's folders read-only on a root of its own, the marker at its root, a
# private /dev and /tmp, this run's folder writable, and in the runtime folder the session bus
# alone (with "pipewire", the PipeWire socket too).
printf '[Application]\nname=io.velvane.Velvane\n' >"$work/flatpak-info"
in_sandbox() {  # [pipewire] -- command...
  local args=(--die-with-parent --unshare-pid --tmpfs / --proc /proc --dev /dev --tmpfs /tmp)
  local entry
  for entry in /*; do
    case $entry in /proc | /dev | /tmp | /run | /sys) continue ;; esac
    if [[ -L $entry ]]; then args+=(--symlink "$(readlink "$entry")" "$entry"); elif [[ -d $entry ]]; then
      args+=(--ro-bind "$entry" "$entry")
    fi
  done
  args+=(--ro-bind /sys /sys --bind "$work" "$work" --perms 0700 --tmpfs "$XDG_RUNTIME_DIR" --bind "$XDG_RUNTIME_DIR/bus" "$XDG_RUNTIME_DIR/bus")
  if [[ $1 == pipewire ]]; then args+=(--bind "$XDG_RUNTIME_DIR/pipewire-0" "$XDG_RUNTIME_DIR/pipewire-0"); fi
  args+=(--ro-bind "$work/flatpak-info" /.flatpak-info)
  [[ $velvane == /tmp/* ]] && args+=(--ro-bind "$(dirname "$velvane")" "$(dirname "$velvane")")
  # Under the sanitizers: the leak and race checkers' suppressions, wherever the checkout is.
  local options suppressions
  for options in "${LSAN_OPTIONS:-}" "${TSAN_OPTIONS:-}"; do
    suppressions=$(tr ':' '\n' <<<"$options" | sed -n 's/^suppressions=//p')
    [[ -n $suppressions && -f $suppressions ]] && args+=(--ro-bind "$suppressions" "$suppressions")
  done
  shift 2
  bwrap "${args[@]}" -- "$@"
}

# Publishes the test camera, fresh; sets camera_pid.
publish_camera() {
  [[ -n ${camera_pid:-} ]] && { kill "$camera_pid" 2>/dev/null || true; wait "$camera_pid" 2>/dev/null || true; }
  "$camera_tool" --name "Sandbox Test Camera" --location back --formats "YUY2:352x288@30" >"$work/camera.out" 2>&1 &
  camera_pid=$!
  pids+=("$camera_pid")
  wait_for 10 grep -q '^ready' "$work/camera.out"
}

# Starts the stand-in portal (grant, refuse or none); sets portal_pid. Its events go to portal.log.
start_portal() {
  stop_portal
  "$portal_tool" --camera "$1" --app-id io.velvane.Velvane >"$work/portal.log" 2>"$work/portal.err" &
  portal_pid=$!
  pids+=("$portal_pid")
  wait_for 10 grep -q '^ready' "$work/portal.log" || { fail "the stand-in portal did not start: $(cat "$work/portal.err")"; return 1; }
}
stop_portal() {
  [[ -n ${portal_pid:-} ]] || return 0
  kill "$portal_pid" 2>/dev/null || true
  wait "$portal_pid" 2>/dev/null || true
  portal_pid=
}

run() {  # name sandbox-kind velvane-args... ; sets rc, out, err, took
  local name=$1 kind=$2
  shift 2
  rc=0
  local started=$SECONDS
  in_sandbox "$kind" -- timeout -s KILL 60 "$velvane" "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  took=$((SECONDS - started))
  out=$(cat "$work/$name.out")
  err=$(cat "$work/$name.err")
}
recordings() { find "$XDG_DATA_HOME/velvane/Documents/Recordings" -type f 2>/dev/null | sort; }

publish_camera || skip "the test camera cannot join PipeWire: $(cat "$work/camera.out")"

# ------------------------------------------------------------------------------------------------
# Granted: the camera node is listed and recorded through the portal's remote.
start_portal grant
run granted-cameras sandbox cameras --json
if ((rc == 0)) && python3 - "$work/granted-cameras.out" <<'EOF'
import json, sys
rear = json.load(open(sys.argv[1]))["rear"]
assert rear["name"] == "Sandbox Test Camera", rear
assert [(m["width"], m["height"], m["fps"]) for m in rear["modes"]] == [(352, 288, 30)], rear
EOF
then pass "granted: cameras --json lists the portal's camera ($(grep -c '^remote ' "$work/portal.log") remote)"; else
  fail "granted: cameras --json: exit $rc: $out / $err / $(cat "$work/portal.log" "$work/portal.err")"
fi

publish_camera
start_portal grant
run granted-record sandbox record --camera rear --seconds 2
file=$(head -n 1 <<<"$out")
if ((rc == 0)) && [[ -f $file ]]; then
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file" | sed 's/,*$//')
  pictures=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file" | tr -d ,)
  if [[ $size == "352,288" ]] && ((pictures >= 45 && pictures <= 75)); then
    pass "granted: recorded the portal's camera: $size, $pictures pictures"
  else
    fail "granted: the movie is $size with $pictures pictures, want 352,288 and about 60"
  fi
else
  fail "granted: record: exit $rc: $out / $err / $(cat "$work/portal.log")"
fi

# The inhibit portal: suspend (4) and idle (8) held while recording, each with its reason, and
# each released after.
python3 - "$work/portal.log" <<'EOF' && pass "granted: suspend and idle inhibited through the portal while recording, released after" ||
import sys
events = [line.split(" ", 2) for line in open(sys.argv[1]).read().splitlines()]
for flag in ("4", "8"):
    taken = [i for i, e in enumerate(events) if e[0] == "inhibit" and e[1] == flag]
    released = [i for i, e in enumerate(events) if e[0] == "release" and e[1] == flag]
    assert len(taken) == 1 and events[taken[0]][2] == "Recording video", (flag, events)
    assert len(released) == 1 and released[0] > taken[0], (flag, events)
EOF
  fail "granted: the portal's inhibitions: $(cat "$work/portal.log")"

# ------------------------------------------------------------------------------------------------
# Refused, with the PipeWire socket let into the sandbox: still no camera, no virtual one instead,
# no recording.
refusal="Allow camera access in Settings to record."
publish_camera
start_portal refuse
before=$(recordings)
run refused-cameras pipewire cameras --json
if ((rc == 1)) && grep -qF "$refusal" <<<"$out" && ! grep -q 'Sandbox Test Camera\|Virtual' <<<"$out"; then
  pass "refused: cameras --json lists nothing and says: $refusal"
else
  fail "refused: cameras --json: exit $rc: $out / $err"
fi
run refused-record pipewire record --camera rear --seconds 2
if ((rc == 1)) && grep -qF "$refusal" <<<"$err" && [[ $(recordings) == "$before" ]]; then
  pass "refused: record exits 1, nothing recorded: $err"
else
  fail "refused: record: exit $rc: $out / $err, new files: $(comm -13 <(echo "$before") <(echo "$(recordings)"))"
fi

# ------------------------------------------------------------------------------------------------
# No portal at all: a clear message at once, nothing recorded, no virtual camera.
stop_portal
before=$(recordings)
run none-cameras sandbox cameras
if ((rc == 1 && took < 20)) && grep -q 'No camera portal answered' <<<"$out"; then
  pass "no portal: cameras says so after $took s: $out"
else
  fail "no portal: cameras: exit $rc after $took s: $out / $err"
fi
run none-record sandbox record --camera rear --seconds 2
if ((rc == 1 && took < 20)) && grep -q 'No camera portal answered' <<<"$err" && [[ $(recordings) == "$before" ]]; then
  pass "no portal: record says so after $took s"
else
  fail "no portal: record: exit $rc after $took s: $out / $err"
fi

# A portal without the camera interface is the same as none.
start_portal none
run nocamera-record sandbox record --camera rear --seconds 2
if ((rc == 1 && took < 20)) && grep -q 'No camera portal answered' <<<"$err"; then
  pass "portal without cameras: record says so after $took s"
else
  fail "portal without cameras: record: exit $rc after $took s: $out / $err"
fi

# Asked for by name, the virtual camera still records in the sandbox.
VELVANE_CAMERA=virtual run virtual-record sandbox record --camera rear --seconds 1
file=$(head -n 1 <<<"$out")
if ((rc == 0)) && [[ -f $file ]]; then pass "VELVANE_CAMERA=virtual records in the sandbox"; else
  fail "VELVANE_CAMERA=virtual in the sandbox: exit $rc: $out / $err"
fi

if ((failures > 0)); then
  echo "--- wireplumber log"; grep -i 'portal\|permission' "$work/wireplumber.log" | tail -20
  exit 1
fi
echo "all sandbox checks passed"
