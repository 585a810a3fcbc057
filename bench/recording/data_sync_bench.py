#!/usr/bin/env python3
"""What the once-a-second data sync of a recording costs.

Records with two builds of `velvane record` (the virtual camera, one mode), one round of each after
the other so that the shared machine's load falls on both alike, and compares per round: CPU
seconds per second of video (user + system of the whole process), the pictures in the clip against
those due, and, for the build that syncs, how many syncs ran and how long each took (from an strace
run after the timed rounds, which is not timed itself).

    bench/recording/data_sync_bench.py BEFORE_VELVANE AFTER_VELVANE [--mode 1920x1080@30]
        [--seconds 20] [--rounds 5]
"""
import argparse
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile


def record(binary, mode, seconds, folder, strace=None):
    env = dict(os.environ, XDG_DATA_HOME=folder, VELVANE_CAMERA="virtual", LC_ALL="C.UTF-8")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    command = [binary, "record", "--mode", mode, "--seconds", str(seconds)]
    if strace:
        command = ["strace", "-f", "-tt", "-T", "-e", "trace=fdatasync,fsync", "-o", strace] + command
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=seconds * 4 + 60)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{binary} failed: {done.stderr}")
    clip = done.stdout.splitlines()[0]
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                            "-show_entries", "stream=nb_read_packets", "-of", "json", clip],
                           capture_output=True, text=True, timeout=120)
    pictures = int(json.loads(probe.stdout)["streams"][0]["nb_read_packets"])
    os.unlink(clip)
    return cpu / seconds, pictures


def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}–{max(values):.3f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--mode", default="1920x1080@30")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    fps = int(args.mode.split("@")[1])
    due = args.seconds * fps
    rows = {"before": [], "after": []}
    with tempfile.TemporaryDirectory() as folder:
        for round_ in range(args.rounds):
            order = ("before", "after") if round_ % 2 == 0 else ("after", "before")
            for name in order:
                rows[name].append(record(getattr(args, name), args.mode, args.seconds, folder))
        trace = os.path.join(folder, "trace.txt")
        record(args.after, args.mode, args.seconds, folder, strace=trace)
        syncs = []
        threads = set()
        for line in open(trace):
            found = re.match(r"(\d+)\s+(\S+) fdatasync\(\d+\)\s+= 0 <([\d.]+)>", line)
            if found:
                threads.add(found.group(1))
                syncs.append(float(found.group(3)))
    ratios = [a[0] / b[0] for a, b in zip(rows["after"], rows["before"])]
    print(f"{args.mode}, {args.seconds} s, {args.rounds} rounds (median, range)")
    for name in ("before", "after"):
        cpu = [r[0] for r in rows[name]]
        pictures = [r[1] for r in rows[name]]
        print(f"  {name:6}: CPU s/s {spread(cpu)}; pictures {min(pictures)}–{max(pictures)} of {due}")
    print(f"  CPU after / before, per round: {spread(ratios)}")
    if syncs:
        print(f"  syncs: {len(syncs)} in {args.seconds} s on {len(threads)} thread(s), "
              f"each {statistics.median(syncs) * 1000:.2f} ms median, {max(syncs) * 1000:.2f} ms at most")


if __name__ == "__main__":
    main()
