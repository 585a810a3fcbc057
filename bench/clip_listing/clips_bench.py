#!/usr/bin/env python3
"""`velvane clips` over a folder of many clips, against `find -printf | sort` of the same folder.

Makes a recordings folder of N finished clips (small real movies: a fragmented movie written and
finished by `velvane record` once, copied N times under new names), runs `velvane clips` once (a
folder from before the unfinished mark is read whole once), then times rounds of the two, one
after the other in alternating order, and reports the ratio per round: median and range.

    bench/clip_listing/clips_bench.py VELVANE [--clips 10000] [--rounds 11] [--other VELVANE]
"""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid


def timed(command, env=None, shell=False, bound=600):
    # Waited for through a process descriptor: the wait wakes when the process ends. (A wait with a
    # time-out in subprocess polls, and its growing sleeps, up to 50 ms, would be timed instead.)
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    descriptor = os.pidfd_open(process.pid)
    try:
        ended, _, _ = select.select([descriptor], [], [], bound)
        elapsed = time.perf_counter() - start
    finally:
        os.close(descriptor)
    if not ended:
        process.kill()
        process.wait()
        raise subprocess.TimeoutExpired(command, bound)
    if process.wait() != 0:
        raise subprocess.CalledProcessError(process.returncode, command)
    return elapsed


def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}–{max(values):.3f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velvane")
    parser.add_argument("--clips", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--other", help="another build of velvane, timed in the same rounds")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_DATA_HOME=home, VELVANE_CAMERA="virtual", LC_ALL="C.UTF-8")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        made = subprocess.run([args.velvane, "record", "--mode", "1280x720@30", "--seconds", "1"],
                              env=env, capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            sys.exit(made.stderr)
        source = made.stdout.splitlines()[0]
        folder = os.path.dirname(source)
        for _ in range(args.clips - 1):
            shutil.copyfile(source, os.path.join(folder, str(uuid.uuid4()).upper() + ".mov"))
        for binary in filter(None, (args.velvane, args.other)):
            subprocess.run([binary, "clips"], env=env, check=True, stdout=subprocess.DEVNULL, timeout=600)
        find = f"find '{folder}' -maxdepth 1 -name '*.mov' -printf '%T@ %s %p\\n' | sort -rn"
        rows = {"velvane": [], "find": [], "other": []}
        for round_ in range(args.rounds):
            order = ["velvane", "find"] + (["other"] if args.other else [])
            if round_ % 2:
                order.reverse()
            for name in order:
                if name == "find":
                    rows[name].append(timed(find, shell=True))
                else:
                    binary = args.velvane if name == "velvane" else args.other
                    rows[name].append(timed([binary, "clips"], env=env))
        print(f"{args.clips} clips, {args.rounds} rounds (median, range)")
        print(f"  find -printf | sort: {spread(rows['find'])} s")
        print(f"  velvane clips:       {spread(rows['velvane'])} s; "
              f"ratio {spread([v / f for v, f in zip(rows['velvane'], rows['find'])])}")
        if args.other:
            print(f"  other velvane clips: {spread(rows['other'])} s; "
                  f"ratio {spread([v / f for v, f in zip(rows['other'], rows['find'])])}")


if __name__ == "__main__":
    main()
