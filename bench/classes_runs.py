#!/usr/bin/python3
"""Binning, class table and GeoTIFFs on a full scene: their cost beside the classification.

Runs on a scene made before (bench/scene.py --keep: a folder of BMPs; bench/landsat_scene.py
--keep: GeoTIFF bands):

- the batch tool in turn, `--runs` times each, on the same bands: the plain run (no bins, no
  class table, no GeoTIFFs) and the run with `--bins 8 --class-table` and, for georeferenced
  bands, the GeoTIFFs; medians of wall-clock time and the largest peak memory
  (/usr/bin/time -v), and their ratio;
- classes_bench on the same bands: the classification, binning, the binned classification
  and the class tables (medians of wall-clock and CPU time of all threads), and their ratios
  to the classification.

    /usr/bin/python3 bench/classes_runs.py --build build --scene DIR [--runs 3]
    /usr/bin/python3 bench/classes_runs.py --build build --bands B1.TIF ... B7.TIF
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

from scene import timed_run


def benchmark_medians(program, env, repetitions):
    """Median wall-clock and CPU milliseconds (all threads) of each benchmark of `program`,
    their repetitions interleaved so that a change of the machine's load falls on all."""
    result = subprocess.run([program, f"--benchmark_repetitions={repetitions}",
                             "--benchmark_enable_random_interleaving=true",
                             "--benchmark_report_aggregates_only=true"],
                            capture_output=True, text=True, env=env, check=True)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    medians = {}
    for line in result.stdout.splitlines():
        m = re.match(r"(BM_\w+)\S*_median\s+([\d.]+) (ns|us|ms|s)\s+([\d.]+) (ns|us|ms|s)\b", line)
        if m:
            medians[m.group(1)] = (float(m.group(2)) * scale[m.group(3)],
                                   float(m.group(4)) * scale[m.group(5)])
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--scene", help="folder of BMP bands")
    parser.add_argument("--bands", nargs="+", help="band files read through GDAL")
    parser.add_argument("--runs", type=int, default=3, help="batch runs of each kind")
    parser.add_argument("--repetitions", type=int, default=5, help="of each benchmark")
    parser.add_argument("--bins", default="8")
    args = parser.parse_args()
    if bool(args.scene) == bool(args.bands):
        sys.exit("give either --scene or --bands")
    bands = sorted(glob.glob(os.path.join(args.scene, "*.bmp"))) if args.scene else args.bands
    cli = os.path.join(args.build, "cli", "vandrel-cli")
    out = tempfile.mkdtemp(prefix="vandrel-classes-")
    variants = {
        "plain": ["--no-geotiff"] if args.bands else [],
        "bins + table + GeoTIFFs": ["--bins", args.bins, "--class-table"],
    }
    times = {name: [] for name in variants}
    peaks = {name: 0.0 for name in variants}
    try:
        for _ in range(args.runs):
            for name, options in variants.items():
                shutil.rmtree(out, ignore_errors=True)
                seconds, peak, _ = timed_run([cli, "-q", "-o", out, "--rgb", "4,3,2"] + options
                                             + bands)
                times[name].append(seconds)
                peaks[name] = max(peaks[name], peak)
    finally:
        shutil.rmtree(out, ignore_errors=True)
    for name in variants:
        print(f"batch run, {name:24s} median {statistics.median(times[name]):6.2f} s "
              f"(runs {', '.join(f'{t:.2f}' for t in times[name])}), peak {peaks[name]:5.0f} MiB")
    print(f"  ratio of the medians: "
          f"{statistics.median(times['bins + table + GeoTIFFs']) / statistics.median(times['plain']):.2f}")

    env = dict(os.environ)
    if args.scene:
        env["VANDREL_SCENE"] = args.scene
    else:
        env["VANDREL_SCENE_BANDS"] = ":".join(bands)
    m = benchmark_medians(os.path.join(args.build, "bench", "classes_bench"), env, args.repetitions)
    for name, (wall, cpu) in m.items():
        print(f"{name:24s} {wall:8.1f} ms wall, {cpu:8.1f} ms CPU")
    ratios = [
        ("binning", lambda t: t["BM_BinOnly"]),
        ("binned class table", lambda t: t["BM_ClassTableBinned"]),
        ("binning + binned table", lambda t: t["BM_BinOnly"] + t["BM_ClassTableBinned"]),
        ("exact class table", lambda t: t["BM_ClassTableExact"]),
        ("binned classification", lambda t: t["BM_BinAndClassify"] - t["BM_BinOnly"]),
    ]
    wall = {name: times[0] for name, times in m.items()}
    cpu = {name: times[1] for name, times in m.items()}
    for label, part in ratios:
        print(f"  {label + ' / classification:':45s} wall {part(wall) / wall['BM_Classify']:.2f}, "
              f"CPU {part(cpu) / cpu['BM_Classify']:.2f}")


if __name__ == "__main__":
    main()
