#!/usr/bin/python3
"""Figures from the desktop program's probe timeline (VANDREL_UI_PROBE; the records are
described in platform/ui_probe.h), as bench/ui_responsiveness.sh drives the program:

- the longest stall of the interface thread from the load's first log line until SETTLE
  seconds after the classification's last one (the results shown and settled), with the log
  line written last before it, so that the step it belongs to can be told, and the longest
  stall counted by the thread's own processor time only (on a machine busy with other work
  a stall is partly waiting for a processor);
- per zoom step (keys + - 0 1, Ctrl+wheel) and pan step (mouse moved with a button held)
  after that: the redraw time, from the input's arrival to the end of the window's repaint
  it caused: the first image view's paint that starts after it (before the next input,
  within a second) and the paints that follow that one back to back (under 2 ms apart), as
  one repaint draws every view it touches. A later repaint, such as the one when the
  reduced copies for a zoomed-out view are ready, is a refinement and not counted. Also the
  thread's own processor time over the same span.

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
                t, ms, own = rest.split()
                gaps.append((float(t), float(ms), float(own)))
            elif kind == "input":
                t, cpu, what = rest.split(" ", 2)
                inputs.append((float(t), float(cpu), what))
            elif kind == "line":
                t, text = rest.split(" ", 1)
                lines.append((float(t), text))
            elif kind == "paint":
                start, end, cpu, name = rest.split(" ", 3)
                paints.append((float(start), float(end), float(cpu), name))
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
    """(redraw time, own processor time) of each input of the given kinds after `after`."""
    times = []
    chosen = [i for i in inputs if i[0] > after]
    for i, (t, cpu, what) in enumerate(chosen):
        if not kinds(what):
            continue
        until = min(chosen[i + 1][0] if i + 1 < len(chosen) else t + 1000, t + 1000)
        burst = sorted((start, end, c) for start, end, c, _ in paints if t <= start < until)
        if not burst:
            continue
        last, last_cpu = burst[0][1], burst[0][2]
        for start, end, c in burst[1:]:
            if start - last > 2:
                break
            last, last_cpu = max(last, end), max(last_cpu, c)
        times.append((last - t, last_cpu - cpu))
    return times


def describe(name, times):
    if not times:
        return "%s: no steps redrawn" % name
    wall = [w for w, _ in times]
    own = [o for _, o in times]
    return "%s: %d steps, redraw median %.1f ms, max %.1f ms (own work median %.1f ms, max %.1f ms)" % (
        name, len(times), statistics.median(wall), max(wall), statistics.median(own), max(own))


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
    busy = [g for g in gaps if g[0] > begin and g[0] - g[1] < end]
    print("load to settled results: %.1f s" % ((end - begin) / 1000))
    if busy:
        for title, key in (("longest stall meanwhile", lambda g: g[1]),
                           ("longest own work in a stall", lambda g: g[2])):
            t, ms, own = max(busy, key=key)
            print("%s: %.0f ms, own work %.0f ms, at %.1f s after the line \"%s\""
                  % (title, ms, own, (t - ms - begin) / 1000, line_before(lines, t - ms)))
        over = sorted((g for g in busy if g[1] > 100), key=lambda g: -g[1])
        for t, ms, own in over[:8]:
            print("  %6.0f ms (own %3.0f ms) at %6.1f s, after \"%s\""
                  % (ms, own, (t - ms - begin) / 1000, line_before(lines, t - ms)))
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
