#!/usr/bin/env python3
"""Big-scene benchmark of the batch tool.

Makes a synthetic 7-band scene (6000 x 6000 by default) from the sample bands: each band is
mirror-tiled to the full size, a seventh band is a shifted copy of band 4, and a little
per-pixel noise makes tens of millions of distinct patterns. Then times the batch tool on it
(whole run, peak memory, and the steps by running it with fewer steps), the Google Benchmark
programs for the classification and the composite, and, when pandas is installed,
pandas.factorize on the packed pattern keys as a reference.

    bench/scene.py --build build [--size 6000] [--work DIR] [--keep]

Needs numpy; pandas is optional. Run from the source folder after building vandrel-cli,
classify_bench and composite_bench.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "tests", "data", "olinda-l7")
SAMPLE_BANDS = ["b1.bmp", "b2.bmp", "b3.bmp", "b4.bmp", "b5.bmp", "b7.bmp"]
SCENE_BANDS = ["tm1.bmp", "tm2.bmp", "tm3.bmp", "tm4.bmp", "tm5.bmp", "tm6.bmp", "tm7.bmp"]


def read_bmp8(path):
    """An 8-bit grey BMP as a (height, width) array, top row first."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 8:
        sys.exit(f"{path}: expected an 8-bit BMP")
    stride = (width + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, count=stride * abs(height), offset=offset)
    rows = rows.reshape(abs(height), stride)[:, :width]
    return rows[::-1] if height > 0 else rows


def write_bmp8(path, band):
    """Writes a bottom-up 8-bit BMP with a grey colour table."""
    height, width = band.shape
    stride = (width + 3) // 4 * 4
    palette = np.repeat(np.arange(256, dtype=np.uint8), 4).reshape(256, 4)
    palette[:, 3] = 0
    offset = 14 + 40 + 1024
    size = offset + stride * height
    header = struct.pack("<2sIHHI", b"BM", size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, stride * height, 2835, 2835,
                       256, 0)
    rows = np.zeros((height, stride), np.uint8)
    rows[:, :width] = band[::-1]
    with open(path, "wb") as f:
        f.write(header + info + palette.tobytes())
        f.write(rows.tobytes())


def mirror_tile(band, size):
    block = np.block([[band, band[:, ::-1]], [band[::-1, :], band[::-1, ::-1]]])
    reps = (-(-size // block.shape[0]), -(-size // block.shape[1]))
    return np.tile(block, reps)[:size, :size]


def make_scene(folder, size, noise):
    """Seven bands of size x size; each pixel of each band is raised by 1 with probability
    `noise` (values stay within 0..255)."""
    rng = np.random.default_rng(20260101)
    tiled = [mirror_tile(read_bmp8(os.path.join(SAMPLES, n)), size) for n in SAMPLE_BANDS]
    tiled.insert(5, np.roll(tiled[3], (size // 7, size // 5), axis=(0, 1)))
    paths = []
    for name, band in zip(SCENE_BANDS, tiled):
        bump = (rng.random(band.shape, dtype=np.float32) < noise).astype(np.uint8)
        band = np.where(band < 255, band + bump, band).astype(np.uint8)
        path = os.path.join(folder, name)
        write_bmp8(path, band)
        paths.append(path)
    return paths


def timed_run(command):
    """Runs `command` under /usr/bin/time -v; returns (seconds, peak MiB, stdout)."""
    result = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stderr}")
    wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", result.stderr)
    seconds = (int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3)))
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    return seconds, peak / 1024, result.stdout


def best_of(runs, command):
    """The fastest of `runs` runs (wall time) and the largest peak memory seen."""
    times, peaks, out = [], [], ""
    for _ in range(runs):
        seconds, peak, out = timed_run(command)
        times.append(seconds)
        peaks.append(peak)
    return min(times), max(peaks), out


PANDAS_SCRIPT = r"""
import sys, time, numpy as np, pandas as pd
sys.path.insert(0, sys.argv[1])
from scene import read_bmp8
key = None
for path in sys.argv[2:]:
    band = read_bmp8(path).ravel().astype(np.uint64)
    key = band if key is None else (key << np.uint64(8)) | band
start = time.perf_counter()
codes, uniques = pd.factorize(key)
seconds = time.perf_counter() - start
print(f"{seconds:.3f} {len(uniques) - (1 if (key == 0).any() else 0)}")
"""


def pandas_python():
    """A Python interpreter that has pandas, or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import pandas"], capture_output=True).returncode == 0:
            return python
    return None


def google_benchmark(program, scene_folder, repetitions):
    """Median wall-clock milliseconds of each benchmark of `program` on the scene."""
    if not os.path.exists(program):
        print(f"{program} not found: build it for these figures")
        return {}
    env = dict(os.environ, VANDREL_SCENE=scene_folder)
    result = subprocess.run([program, f"--benchmark_repetitions={repetitions}",
                             "--benchmark_report_aggregates_only=true"],
                            capture_output=True, text=True, env=env)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    medians = {}
    for line in result.stdout.splitlines():
        m = re.match(r"(BM_\w+)\S*_median\s+([\d.]+) (ns|us|ms|s)\b", line)
        if m:
            medians[m.group(1)] = float(m.group(2)) * scale[m.group(3)]
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build folder (default: build)")
    parser.add_argument("--size", type=int, default=6000, help="scene width and height")
    parser.add_argument("--noise", type=float, default=0.25,
                        help="share of band bytes raised by 1 (default 0.25)")
    parser.add_argument("--runs", type=int, default=3, help="runs per measurement, best kept")
    parser.add_argument("--work", help="folder for the scene and results (default: a new "
                        "temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    cli = os.path.join(args.build, "cli", "vandrel-cli")
    if not os.path.exists(cli):
        sys.exit(f"{cli} not found: build the vandrel-cli target first")
    work = args.work or tempfile.mkdtemp(prefix="vandrel-scene-")
    os.makedirs(work, exist_ok=True)
    scene = os.path.join(work, "scene")
    out = os.path.join(work, "out")
    os.makedirs(scene, exist_ok=True)
    try:
        start = time.perf_counter()
        bands = make_scene(scene, args.size, args.noise)
        print(f"scene: 7 bands of {args.size} x {args.size} in {scene} "
              f"({time.perf_counter() - start:.1f} s to make)")

        stages = [
            ("load + composite", ["--no-classify", "--no-histograms"]),
            ("load + histograms + composite", ["--no-classify"]),
            ("whole run", []),
        ]
        figures = {}
        for label, options in stages:
            shutil.rmtree(out, ignore_errors=True)
            seconds, peak, stdout = best_of(args.runs, [cli, "-q", "-o", out] + options + bands)
            figures[label] = (seconds, peak)
            print(f"{label:32s} {seconds:6.2f} s   peak {peak:7.0f} MiB")
        log = open(os.path.join(out, "Vandrel.log"), encoding="latin-1").read()
        patterns = int(re.search(r"found (\d+) distinct pattern", log).group(1))
        load_composite = figures["load + composite"][0]
        charts = figures["load + histograms + composite"][0] - load_composite
        rest = figures["whole run"][0] - figures["load + histograms + composite"][0]
        print(f"  histogram charts (difference)  {charts:6.2f} s")
        print(f"  classification + 3 overlays    {rest:6.2f} s   ({patterns} patterns)")

        medians = {}
        for name in ("classify_bench", "composite_bench"):
            medians.update(google_benchmark(os.path.join(args.build, "bench", name), scene,
                                            args.runs))
        for name, ms in medians.items():
            print(f"{name:32s} {ms / 1000:6.3f} s   (median of {args.runs})")
        if "BM_CombineRgb" in medians and "BM_ReadThreeBands" in medians:
            print(f"  composite / reading its three bands: "
                  f"{medians['BM_CombineRgb'] / medians['BM_ReadThreeBands']:.2f} "
                  f"(new raster each time: "
                  f"{medians.get('BM_CombinedRgbNewRaster', 0) / medians['BM_ReadThreeBands']:.2f})")

        python = pandas_python()
        if python:
            result = subprocess.run(["/usr/bin/time", "-v", python, "-c", PANDAS_SCRIPT, HERE]
                                    + bands, capture_output=True, text=True)
            if result.returncode == 0:
                seconds, uniques = result.stdout.split()
                peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                     result.stderr).group(1)) / 1024
                print(f"pandas.factorize on packed keys  {float(seconds):6.2f} s   "
                      f"peak {peak:7.0f} MiB (whole process)   {uniques} patterns")
                if "BM_ClassifyPatterns" in medians:
                    ratio = float(seconds) * 1000 / medians["BM_ClassifyPatterns"]
                    print(f"  pandas.factorize / ClassifyPatterns: {ratio:.1f}x")
            else:
                print("pandas comparison failed:\n" + result.stderr)
        else:
            print("pandas not installed: no pandas.factorize comparison")
    finally:
        if args.keep or args.work:
            print(f"scene and results kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
