# Sourced by scripts that run PipeWire of their own (tests/e2e/pipewire_cameras.sh,
# bench/recording/pipewire_bench.sh): a throw-away folder "$work" that holds everything PipeWire,
# WirePlumber and Velvane keep, a session bus address inside it, and "pids", the processes to end
# (and wait for) when the script exits, with the folder. Also wait_for and start_pipewire_session.
#
#   private_session PREFIX
private_session() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  pids=()
  trap private_session_end EXIT
  export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
  export XDG_DATA_HOME=$work/data HOME=$work/home
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  export VELVANE_CAMERA=system
  unset PIPEWIRE_REMOTE PULSE_SERVER
}

private_session_end() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1 waited=0
  shift
  until "$@" >/dev/null 2>&1; do
    sleep 0.2
    waited=$((waited + 1))
    ((waited < limit * 5)) || return 1
  done
}

# Starts the session bus, PipeWire and WirePlumber of the session (logs in "$work"), or calls the
# caller's `skip` with the reason when one of them cannot run here. WIREPLUMBER_DEBUG passes on.
start_pipewire_session() {
  dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/dbus.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/bus" || skip "no session bus: $(cat "$work/dbus.log")"
  pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || skip "PipeWire does not start here: $(tail -5 "$work/pipewire.log")"
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
}
