#!/usr/bin/env python3
"""How far a clapperboard recording's sound is from its picture.

    clapperboard_offsets.py MOVIE [--json]

The movie was recorded from the test camera's clapperboard (pipewire_camera --clapperboard): black
pictures with a white one at every whole second, silence with a 20 ms 1 kHz beep from every whole
second on. Each beep's onset is paired with the white picture nearest to it; offset = onset minus
the white picture's presentation time (positive: the sound is late). Prints one line per pair and
a summary (mean, worst, drift per minute), or the same as JSON. Times are the movie's own
presentation times as ffprobe and ffmpeg read them (both honour an edit list).
"""
import json
import subprocess
import sys

RATE = 48000
THRESHOLD = 2000  # of 32767: the beep is at about 12000, AAC's noise around the silence far below
QUIET = RATE // 2  # an onset follows at least half a second below the threshold


def run(args, limit=120):
    done = subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL, timeout=limit, check=False)
    if done.returncode != 0:
        raise SystemExit(f"{args[0]} failed: {done.stderr.decode(errors='replace')[-400:]}")
    return done.stdout


def white_pictures(movie):
    out = run(["ffprobe", "-v", "error", "-f", "lavfi", "-i", f"movie='{movie}',signalstats",
               "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"]).decode()
    times, previous_white = [], False
    for line in out.splitlines():
        fields = line.split(",")
        if len(fields) < 2 or not fields[0] or not fields[1]:
            continue
        white = float(fields[1]) > 128
        if white and not previous_white:
            times.append(float(fields[0]))
        previous_white = white
    return times


def beep_onsets(movie):
    # Each decoded frame plays from its own presentation time: sample j of a frame at pts plays at
    # pts + j / RATE (ffmpeg writes the frames' samples back to back, in the same order).
    frames = []
    out = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "frame=pts_time,nb_samples",
               "-of", "csv=p=0", movie]).decode()
    for line in out.splitlines():
        fields = line.split(",")
        if len(fields) >= 2 and fields[0] and fields[1]:
            frames.append((float(fields[0]), int(fields[1])))
    pcm = run(["ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"])
    samples = memoryview(pcm).cast("h")
    onsets = []
    quiet = 0  # the movie may begin inside a beep: its start is no onset
    index = 0
    for pts, count in frames:
        for j in range(count):
            if index >= len(samples):
                return onsets
            if abs(samples[index]) >= THRESHOLD:
                if quiet >= QUIET:
                    onsets.append(pts + j / RATE)
                quiet = 0
            else:
                quiet += 1
            index += 1
    return onsets


def measure(movie):
    flashes = white_pictures(movie)
    pairs = []
    for onset in beep_onsets(movie):
        nearest = min(flashes, key=lambda t: abs(t - onset), default=None)
        if nearest is not None and abs(nearest - onset) < 0.5:
            pairs.append((nearest, (onset - nearest) * 1000))
    result = {"movie": movie, "pairs": len(pairs), "flashes": len(flashes)}
    if pairs:
        offsets = [o for _, o in pairs]
        mean = sum(offsets) / len(offsets)
        result.update(mean_ms=mean, worst_ms=max(offsets, key=abs), offsets_ms=offsets)
        if len(pairs) >= 3:
            xs = [t for t, _ in pairs]
            mx = sum(xs) / len(xs)
            sxx = sum((x - mx) ** 2 for x in xs)
            slope = sum((x - mx) * (o - mean) for x, o in pairs) / sxx if sxx > 0 else 0.0
            result["drift_ms_per_min"] = slope * 60
    return result


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    result = measure(sys.argv[1])
    if "--json" in sys.argv[2:]:
        print(json.dumps(result))
        return
    for offset in result.get("offsets_ms", []):
        print(f"{offset:+.2f} ms")
    if result["pairs"]:
        print(f"{result['pairs']} pairs: mean {result['mean_ms']:+.2f} ms, worst {result['worst_ms']:+.2f} ms, "
              f"drift {result.get('drift_ms_per_min', 0):+.2f} ms/min")
    else:
        print(f"no beep paired with a white picture ({result['flashes']} white pictures)")


if __name__ == "__main__":
    main()
