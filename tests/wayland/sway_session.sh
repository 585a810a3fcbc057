#!/usr/bin/env bash
# Runs a command in a Wayland session of its own: sway's headless backend (software rendering, no
# input devices) on a private runtime directory, with a private session bus, as a person on a
# Wayland desktop or phone shell has. sway refuses to run as root: run as root, the session (sway,
# its bus and the command) runs as the unprivileged user `nobody`.
#
#   sway_session.sh [--size WxH] -- command [arguments...]
#
# In the command's environment: WAYLAND_DISPLAY, SWAYSOCK (for swaymsg), QT_QPA_PLATFORM=wayland,
# XDG_RUNTIME_DIR, and VELVANE_SESSION_DIR, a folder the command may write (screenshots with grim).
# Exits with the command's exit code; 77 (skipped) when sway or grim is not installed; 1 when the
# compositor does not come up in time.
set -euo pipefail

size=390x844
if [[ ${1:-} == --size ]]; then
  size=$2
  shift 2
fi
[[ ${1:-} == -- ]] || { echo "usage: sway_session.sh [--size WxH] -- command [arguments...]" >&2; exit 2; }
shift

for tool in sway swaymsg grim dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup installs it)"; exit 77; }
done

session=$(mktemp -d /tmp/velvane-sway.XXXXXX)
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  chown 65534:65534 "$session"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env --)
fi
chmod 0700 "$session"
mkdir -p "$session/runtime" "$session/home" "$session/out"
[[ ${#as_user[@]} -eq 0 ]] || chown -R 65534:65534 "$session"
chmod 0700 "$session/runtime"

cat >"$session/config" <<EOF
output HEADLESS-1 resolution ${size} scale 1
default_border none
focus_follows_mouse no
EOF

sway_pid=
# The whole session is one process group of its own (setsid below): ended together, however this
# script ends.
cleanup() {
  if [[ -n $sway_pid ]]; then
    kill -TERM -- "-$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  rm -rf "$session"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# A clean environment: the test's own settings (Qt's, GStreamer's, ours) pass; the display, buses
# and runtime folder are the session's.
environment=(env -i PATH="$PATH" HOME="$session/home" XDG_RUNTIME_DIR="$session/runtime"
  LANG="${LANG:-C.UTF-8}" LC_ALL="${LC_ALL:-C.UTF-8}"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
while IFS= read -r -d '' variable; do
  case ${variable%%=*} in
    QT_QPA_PLATFORM) ;;
    QT_* | GST_* | VELVANE_*) environment+=("$variable") ;;
  esac
done < <(env -0)

# sway and the command share one private session bus; the bus ends with them.
runner="$session/run"
cat >"$runner" <<'EOF'
#!/usr/bin/env bash
set -u
sway -c "$VELVANE_SWAY_CONFIG" >"$VELVANE_SESSION_DIR/sway.log" 2>&1 &
sway=$!
# The compositor's socket appears once it listens (bounded: 20 s).
for _ in $(seq 200); do
  socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* 2>/dev/null | grep -v lock | head -1 || true)
  ipc=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* 2>/dev/null | head -1 || true)
  [[ -n $socket && -n $ipc ]] && break
  kill -0 "$sway" 2>/dev/null || break
  sleep 0.1
done
if [[ -z ${socket:-} || -z ${ipc:-} ]]; then
  echo "FAIL: sway did not come up"; cat "$VELVANE_SESSION_DIR/sway.log"
  kill "$sway" 2>/dev/null; wait "$sway" 2>/dev/null
  exit 1
fi
export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc QT_QPA_PLATFORM=wayland
"$@"
status=$?
kill "$sway" 2>/dev/null
wait "$sway" 2>/dev/null
exit $status
EOF
chmod 0755 "$runner"
[[ ${#as_user[@]} -eq 0 ]] || chown 65534:65534 "$runner"

set +e
"${as_user[@]}" "${environment[@]}" VELVANE_SWAY_CONFIG="$session/config" VELVANE_SESSION_DIR="$session/out" \
  setsid dbus-run-session -- "$runner" "$@" &
sway_pid=$!
wait "$sway_pid"
status=$?
sway_pid=
set -e
exit $status
