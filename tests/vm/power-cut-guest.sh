#!/usr/bin/env bash
# The guest's side of tests/vm/power-cuts: one boot of a cut. Velvane keeps its recordings on the
# guest's own disk (/dev/vda, ext4 mounted with Debian's defaults), as on a phone or a laptop.
#
#   power-cut-guest.sh record recording|part|stop   record until the power goes
#   power-cut-guest.sh recover                       start Velvane (it recovers) until the power goes
#   power-cut-guest.sh check                         after the cuts: what the disk holds
#
# It tells the host through files in $VELVANE_VM_RESULTS: "recording" (the guest's uptime when the
# recording began), "stopping", "starting", and "heartbeat" (the uptime and the finished clips, every
# tenth of a second), so that the host cuts at the moment it wants and knows what was reported saved.
set -uo pipefail
tree=${VELVANE_VM_TREE:?run me through tests/vm/vm}
results=${VELVANE_VM_RESULTS:?}
velvane=$tree/build/ui/velvane
export QT_QPA_PLATFORM=offscreen VELVANE_CAMERA=virtual LANG=C.UTF-8
mkdir -p /mnt/disk
modprobe -a virtio_blk ext4
for _ in $(seq 100); do [[ -b /dev/vda ]] && break; sleep 0.1; done
mount -t ext4 /dev/vda /mnt/disk || { echo "no disk" >"$results/error"; exit 1; }
export XDG_DATA_HOME=/mnt/disk/data XDG_CONFIG_HOME=/mnt/disk/config
clips=$XDG_DATA_HOME/velvane/Documents/Recordings
uptime_now() { cut -d' ' -f1 /proc/uptime; }
say() { echo "$2" >"$results/$1.tmp" && mv "$results/$1.tmp" "$results/$1"; }

heartbeat() {
  while :; do
    { uptime_now; ls "$clips" 2>/dev/null | grep -v '\.partial\.' ; } >"$results/heartbeat.tmp"
    mv "$results/heartbeat.tmp" "$results/heartbeat"
    sleep 0.1
  done
}

case $1 in
  record)
    heartbeat &
    args=(record --mode 640x480@30)
    [[ $2 == part ]] && args+=(--split 2)
    "$velvane" "${args[@]}" >"$results/velvane.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do grep -q '^Recording ' "$results/velvane.log" && break; sleep 0.1; done
    say recording "$(uptime_now)"
    if [[ $2 == stop ]]; then
      sleep 3
      say stopping "$(uptime_now)"
      kill -INT "$pid"
    fi
    wait "$pid"
    say ended "$(uptime_now)"
    sleep 600  # the host cuts the power
    ;;
  recover)
    heartbeat &
    say starting "$(uptime_now)"
    timeout 120 "$velvane" clips >"$results/velvane.log" 2>&1
    say ended "$(uptime_now)"
    sleep 600
    ;;
  check)
    timeout 300 "$velvane" clips >"$results/clips.txt" 2>&1
    for f in "$clips"/*; do
      [[ -f $f ]] || continue
      name=$(basename "$f")
      dur=$(timeout 60 ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" 2>/dev/null)
      # Whole: every picture decodes without an error.
      if timeout 120 ffmpeg -v error -xerror -i "$f" -map 0:v:0 -f null - >/dev/null 2>"$results/decode-$name.err"; then
        whole=yes
      else
        whole=no
      fi
      printf '%s\t%s\t%s\t%s\n' "$name" "${dur:-none}" "$whole" "$(stat -c %s "$f")"
    done >"$results/check.tsv"
    umount /mnt/disk
    ;;
esac
