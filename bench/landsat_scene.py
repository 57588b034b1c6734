#!/usr/bin/python3
"""Real-scene loading benchmark.

Makes a synthetic Landsat-8-size scene: seven UInt16 bands of 7600 x 7800 pixels (the
reflective bands of the Landsat 8 subset in tests/data, mirror-tiled to full size, with a
little noise), a tilted footprint with a fill collar of 0 around it as in real products
(NoData 0), written twice: as DEFLATE-compressed 512 x 512 tiles with a predictor, as the
archive delivers them, and as uncompressed strips. Then runs gdal_load_bench on each:
the scene loader (reading, fill, levels, histograms) against reading the same files with
GDAL alone into memory, and prints the medians of wall-clock and CPU time and their ratios.
Before that, times the whole batch run (vandrel-cli, every result) on the DEFLATE scene and
reports its peak memory.

    /usr/bin/python3 bench/landsat_scene.py --build build [--work DIR] [--keep]
        [--repetitions N]
    /usr/bin/python3 bench/landsat_scene.py --scene-only --work DIR
    /usr/bin/python3 bench/landsat_scene.py --build build --work DIR --load-runs N

With --scene-only it makes the scene in DIR (kept; files already there are reused), prints
the paths of the DEFLATE bands one a line, and runs nothing. Beside the bands it writes
deflate_MTL.txt, Landsat product metadata naming the seven DEFLATE bands as bands 1 to 7.

With --load-runs N it times loading the DEFLATE scene instead, N rounds, the programs taking
turns within each round (the machine's load changes between minutes): GDAL alone reading
the seven bands (BM_GdalAlone of gdal_load_bench, one iteration, GDAL's defaults), the
batch tool given the metadata file with --no-classify --no-histograms --no-geotiff (the
whole process: load, composite, CombinedRGB.bmp and the log written), and, when the desktop
program is built and Xvfb is there, its load of the metadata file (bench/desktop_load.sh:
from the click on "Load" to the log's success line). Prints each round and the medians and
ratios.

Needs the GDAL Python bindings and numpy (python3-gdal, python3-numpy); run from the source
folder after building gdal_load_bench and vandrel-cli.
"""
import argparse
import json
import math
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
HERE = os.path.dirname(os.path.abspath(__file__))
SUBSET = os.path.join(HERE, "..", "tests", "data", "landsat-c1-subset",
                      "LC08_L1TP_195025_20130707_20170503_01_T1_B%d.TIF")
WIDTH, HEIGHT = 7600, 7800


def utm_32n():
    """The coordinate system of the subset's path and row (WGS 84 / UTM zone 32N), so that the
    batch tool writes its GeoTIFF results as it does for a real scene."""
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32632)
    return srs.ExportToWkt()


UTM_32N = utm_32n()


def footprint():
    """True inside a rectangle turned by 12 degrees that touches the four edges, as the
    scene of a descending pass sits in its north-up product."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    cx, cy = WIDTH / 2, HEIGHT / 2
    a = math.radians(12)
    u = (x - cx) * math.cos(a) + (y - cy) * math.sin(a)
    v = -(x - cx) * math.sin(a) + (y - cy) * math.cos(a)
    return (np.abs(u) < WIDTH * 0.40) & (np.abs(v) < HEIGHT * 0.41)


def band(n, inside, rng):
    tile = gdal.Open(SUBSET % n).ReadAsArray().astype(np.int32)
    mirrored = np.block([[tile, tile[:, ::-1]], [tile[::-1, :], tile[::-1, ::-1]]])
    reps = (HEIGHT // mirrored.shape[0] + 1, WIDTH // mirrored.shape[1] + 1)
    data = np.tile(mirrored, reps)[:HEIGHT, :WIDTH]
    data = data + rng.integers(0, 64, size=data.shape, dtype=np.int32)
    data = np.clip(data, 1, 65535).astype(np.uint16)
    data[~inside] = 0
    return data


def write(path, data, options):
    out = gdal.GetDriverByName("GTiff").Create(path, WIDTH, HEIGHT, 1, gdal.GDT_UInt16,
                                               options=options)
    out.SetGeoTransform((300000.0, 30.0, 0.0, 5700000.0, 0.0, -30.0))
    out.SetProjection(UTM_32N)
    out.GetRasterBand(1).SetNoDataValue(0)
    out.GetRasterBand(1).WriteArray(data)
    out = None


def write_mtl(path, band_names):
    """Landsat 8 Collection 1 metadata naming `band_names` as the reflective bands 1 to 7, so
    that the programs load the scene through its metadata file as they do a real product."""
    lines = ["GROUP = L1_METADATA_FILE", "  GROUP = PRODUCT_METADATA",
             '    SPACECRAFT_ID = "LANDSAT_8"', '    SENSOR_ID = "OLI_TIRS"']
    lines += ['    FILE_NAME_BAND_%d = "%s"' % (n + 1, name) for n, name in enumerate(band_names)]
    lines += ["  END_GROUP = PRODUCT_METADATA", "END_GROUP = L1_METADATA_FILE", "END", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def load_runs(build, bands, mtl, rounds, work):
    """Times the three loads of the scene in turn, `rounds` times; prints the figures."""
    bench = os.path.join(build, "bench", "gdal_load_bench")
    cli = os.path.join(build, "cli", "vandrel-cli")
    desktop = os.path.join(HERE, "desktop_load.sh")
    with_desktop = (os.access(os.path.join(build, "app", "vandrel"), os.X_OK)
                    and shutil.which("Xvfb") and shutil.which("xdotool"))
    env = dict(os.environ, VANDREL_SCENE_BANDS=":".join(bands))
    env.pop("GDAL_NUM_THREADS", None)  # the yardstick reads with GDAL's defaults

    def gdal_alone():
        out = subprocess.run([bench, "--benchmark_filter=^BM_GdalAlone/",
                              "--benchmark_min_time=0.001", "--benchmark_format=json"],
                             env=env, check=True, capture_output=True, text=True).stdout
        return json.loads(out)["benchmarks"][0]["real_time"] / 1000.0

    def batch():
        out = os.path.join(work, "load_out")
        shutil.rmtree(out, ignore_errors=True)
        start = time.monotonic()
        subprocess.run([cli, "-q", "-o", out, "--no-classify", "--no-histograms",
                        "--no-geotiff", mtl], check=True)
        return time.monotonic() - start

    def desktop_load():
        out = subprocess.run([desktop, build, mtl], check=True, capture_output=True,
                             text=True).stdout
        return float(out.split()[-1])

    programs = [("GDAL alone", gdal_alone), ("batch tool", batch)]
    if with_desktop:
        programs.append(("desktop", desktop_load))
    times = {name: [] for name, _ in programs}
    for r in range(rounds):
        turn = programs[r % len(programs):] + programs[:r % len(programs)]
        for name, run in turn:
            times[name].append(run())
        figures = ", ".join("%s %.2f s" % (name, times[name][-1]) for name, _ in programs)
        print("round %d (load average %s): %s" % (r + 1, open("/proc/loadavg").read().split()[0],
                                                  figures), flush=True)
    median = {name: statistics.median(t) for name, t in times.items()}
    print("medians: " + ", ".join("%s %.2f s" % (name, median[name]) for name, _ in programs))
    print("batch tool / GDAL alone: %.2f (median of the rounds' ratios %.2f)"
          % (median["batch tool"] / median["GDAL alone"],
             statistics.median(b / g for b, g in zip(times["batch tool"], times["GDAL alone"]))))
    if with_desktop:
        print("desktop / batch tool: %.2f (median of the rounds' ratios %.2f)"
              % (median["desktop"] / median["batch tool"],
                 statistics.median(d / b for d, b in zip(times["desktop"], times["batch tool"]))))


def medians(bench, bands, repetitions):
    env = dict(os.environ, VANDREL_SCENE_BANDS=":".join(bands))
    out = subprocess.run([bench, "--benchmark_format=json",
                          "--benchmark_filter=^BM_(GdalAlone|LoadScene)/",
                          "--benchmark_repetitions=%d" % repetitions,
                          "--benchmark_report_aggregates_only=true"],
                         env=env, check=True, capture_output=True, text=True).stdout
    result = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("aggregate_name") == "median":  # ms to s
            result[run["run_name"].split("/")[0]] = (run["real_time"] / 1000.0,
                                                     run["cpu_time"] / 1000.0)
    return result


def batch_run(cli, bands, out):
    """The whole batch run on the bands: wall-clock seconds and the tool's peak memory (MiB).
    Run as the only child process so far, so the children's peak is its own."""
    start = time.monotonic()
    subprocess.run([cli, "-q", "-o", out, "--rgb", "4,3,2"] + bands, check=True)
    seconds = time.monotonic() - start
    return seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--work")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--scene-only", action="store_true")
    parser.add_argument("--load-runs", type=int, default=0)
    args = parser.parse_args()
    if args.scene_only and not args.work:
        parser.error("--scene-only needs --work")
    bench = os.path.join(args.build, "bench", "gdal_load_bench")
    cli = os.path.join(args.build, "cli", "vandrel-cli")
    work = args.work or tempfile.mkdtemp(prefix="vandrel_landsat_")
    os.makedirs(work, exist_ok=True)
    variants = {
        "deflate": ["TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "COMPRESS=DEFLATE",
                    "PREDICTOR=2", "NUM_THREADS=2"],
        "uncompressed": [],
    }
    try:
        paths = {name: [] for name in variants}
        inside = footprint()
        rng = np.random.default_rng(7)
        for n in range(1, 8):
            data = band(n, inside, rng)
            for name, options in variants.items():
                path = os.path.join(work, "%s_B%d.TIF" % (name, n))
                if not os.path.exists(path):
                    write(path, data, options)
                paths[name].append(path)
        mtl = os.path.join(work, "deflate_MTL.txt")
        write_mtl(mtl, [os.path.basename(p) for p in paths["deflate"]])
        if args.scene_only:
            print("\n".join(paths["deflate"]))
            return
        if args.load_runs:
            load_runs(args.build, paths["deflate"], mtl, args.load_runs, work)
            return
        print("scene: 7 bands of %d x %d UInt16, %.1f %% fill, in %s"
              % (WIDTH, HEIGHT, 100.0 * (1 - inside.mean()), work))
        seconds, peak = batch_run(cli, paths["deflate"], os.path.join(work, "out"))
        print("batch run on the DEFLATE scene: %.1f s, peak memory %.0f MiB" % (seconds, peak))
        for name in variants:
            size = sum(os.path.getsize(p) for p in paths[name]) / 2**20
            m = medians(bench, paths[name], args.repetitions)
            (alone, alone_cpu), (loader, loader_cpu) = m["BM_GdalAlone"], m["BM_LoadScene"]
            print("%-12s %4.0f MiB  wall: GDAL alone %5.2f s, loader %5.2f s, ratio %.2f;"
                  "  CPU: %5.2f s, %5.2f s, ratio %.2f"
                  % (name, size, alone, loader, loader / alone, alone_cpu, loader_cpu,
                     loader_cpu / alone_cpu))
    finally:
        if not args.keep and not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
