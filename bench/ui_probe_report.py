#!/usr/bin/python3
"""Figures from the desktop program's probe timeline (VANDREL_UI_PROBE; the records are
described in platform/ui_probe.h), as bench/ui_responsiveness.sh drives the program:

- the longest stall of the interface thread from the load's first log line until SETTLE
  seconds after the classification's last one (the results shown and settled), with the log
  line written last before it, so that the step it belongs to can be told;
- per zoom step (keys + - 0 1, Ctrl+wheel) and pan step (mouse moved with a button held)
  after that: the redraw time, from the input's arrival to the end of the last image view's
  paint it caused (paints that start before the next input, within a second).

    bench/ui_probe_report.py PROBE_FILE [--settle SECONDS]
"""
import argparse
import statistics
import sys

LOAD_START = "-> Load bitmaps."
CLASSIFIED = "Success: Classification finished."


def read(path):
    gaps, inputs, lines, paints = [], [], [], []
    max_gap = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for record in f:
            kind, _, rest = record.rstrip("\n").partition(" ")
            if kind == "gap":
                t, ms = rest.split()
                gaps.append((float(t), float(ms)))
            elif kind == "input":
                t, what = rest.split(" ", 1)
                inputs.append((float(t), what))
            elif kind == "line":
                t, text = rest.split(" ", 1)
                lines.append((float(t), text))
            elif kind == "paint":
                start, end, name = rest.split(" ", 2)
                paints.append((float(start), float(end), name))
            elif kind == "max-gap":
                max_gap = float(rest)
    return gaps, inputs, lines, paints, max_gap


def line_before(lines, t):
    last = ""
    for lt, text in lines:
        if lt > t:
            break
        last = text
    return last


def steps(inputs, paints, kinds, after):
    """Redraw time of each input of the given kinds after time `after`."""
    times = []
    chosen = [(t, what) for t, what in inputs if t > after]
    for i, (t, what) in enumerate(chosen):
        if not kinds(what):
            continue
        until = min(chosen[i + 1][0] if i + 1 < len(chosen) else t + 1000, t + 1000)
        ends = [end for start, end, _ in paints if t <= start < until]
        if ends:
            times.append(max(ends) - t)
    return times


def describe(name, times):
    if not times:
        return "%s: no steps redrawn" % name
    return "%s: %d steps, redraw median %.1f ms, max %.1f ms" % (
        name, len(times), statistics.median(times), max(times))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("probe")
    parser.add_argument("--settle", type=float, default=5)
    args = parser.parse_args()
    gaps, inputs, lines, paints, max_gap = read(args.probe)
    starts = [t for t, text in lines if LOAD_START in text]
    ends = [t for t, text in lines if CLASSIFIED in text]
    if not starts or not ends:
        sys.exit("the timeline holds no load and classification")
    begin, end = starts[0], ends[-1] + args.settle * 1000
    busy = [(t, ms) for t, ms in gaps if t > begin and t - ms < end]
    print("load to settled results: %.1f s" % ((end - begin) / 1000))
    if busy:
        t, ms = max(busy, key=lambda g: g[1])
        print("longest stall meanwhile: %.0f ms, after the line \"%s\"" % (ms, line_before(lines, t - ms)))
        over = sorted((g for g in busy if g[1] > 100), key=lambda g: -g[1])
        for t, ms in over[:8]:
            print("  %6.0f ms at %8.1f s, after \"%s\"" % (ms, (t - ms - begin) / 1000,
                                                        line_before(lines, t - ms)))
    else:
        print("longest stall meanwhile: under 15 ms")
    print(describe("zoom", steps(inputs, paints,
                                 lambda w: w in ("wheel", "key:+", "key:-", "key:0", "key:1"),
                                 end)))
    print(describe("pan", steps(inputs, paints, lambda w: w == "drag", end)))
    if max_gap is not None:
        print("longest stall of the whole run (start-up included): %.0f ms" % max_gap)


if __name__ == "__main__":
    main()
