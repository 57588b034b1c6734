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

With the pings of bench/ui_ping.c (--ping FILE) the longest answer per step too, and per
step (the load, the classification from the band choice's OK until the class table is shown,
each sort of the class table from its click until the sorted rows are shown) the longest
stall and ping; with the batch tool's whole run in seconds (--batch-seconds) the ratio of
the desktop program's classification to it.

    bench/ui_probe_report.py PROBE_FILE [--settle SECONDS] [--ping FILE] [--batch-seconds S]
"""
import argparse
import statistics
import sys

LOAD_START = "-> Load bitmaps."
# A classification ends with one line, a clustering with the other.
CLASSIFIED = ("Success: Classification finished.", "Success: Clustering finished.")


def read_pings(path, probe_start):
    """(t, ms) of each ping, t on the probe's clock (ms since its start)."""
    pings, offset = [], 0.0
    with open(path, encoding="utf-8") as f:
        for record in f:
            kind, _, rest = record.rstrip("\n").partition(" ")
            if kind == "start" and probe_start is not None:
                offset = (float(rest) - probe_start) / 1e6
            elif kind == "ping":
                t, ms = rest.split()
                pings.append((float(t) + offset, float(ms)))
    return pings


def read_marks(path):
    marks, start = [], None
    with open(path, encoding="utf-8", errors="replace") as f:
        for record in f:
            kind, _, rest = record.rstrip("\n").partition(" ")
            if kind == "mark":
                t, what = rest.split(" ", 1)
                marks.append((float(t), what.split(" ", 1)[0]))
            elif kind == "start":
                start = float(rest)
    return marks, start


def longest_in(gaps, pings, begin, end):
    """The longest stall (ms, own ms) and ping answer (ms) that overlap [begin, end]."""
    stall = max(((ms, own) for t, ms, own in gaps if t > begin and t - ms < end), default=(0, 0))
    ping = max((ms for t, ms in pings if t > begin and t - ms < end), default=0)
    return stall, ping


def steps_report(gaps, pings, lines, marks, inputs):
    """Per step: its span and its longest stall and ping."""
    rows = []
    loads = [t for t, text in lines if LOAD_START in text]
    loaded = [t for t, text in lines if "Success: Loaded the bitmaps" in text]
    if loads and loaded:
        rows.append(("load", loads[0], loaded[0]))
    shown = [t for t, what in marks if what == "class-table-shown"]
    closed = [t for t, what in marks if what == "band-choice-closed"]
    if shown and closed:
        ok = max((t for t in closed if t < shown[0]), default=None)
        if ok is not None:
            rows.append(("classification (OK to class table shown)", ok, shown[0]))
    sorted_marks = [t for t, what in marks if what == "class-table-sorted"]
    presses = [t for t, _, what in inputs if what == "press"]
    for i, t in enumerate(sorted_marks):
        click = max((p for p in presses if p < t), default=None)
        if click is not None:
            rows.append(("sort %d (click to sorted rows)" % (i + 1), click, t))
    for name, begin, end in rows:
        (stall, own), ping = longest_in(gaps, pings, begin, end + 500)
        print("%-44s %8.2f s   longest stall %4.0f ms (own %3.0f ms)   longest ping %4.0f ms"
              % (name, (end - begin) / 1000, stall, own, ping))
    return rows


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
    parser.add_argument("--ping")
    parser.add_argument("--batch-seconds", type=float)
    args = parser.parse_args()
    gaps, inputs, lines, paints, max_gap = read(args.probe)
    marks, probe_start = read_marks(args.probe)
    pings = read_pings(args.ping, probe_start) if args.ping else []
    rows = steps_report(gaps, pings, lines, marks, inputs)
    classified = [r for r in rows if r[0].startswith("classification")]
    if args.batch_seconds and classified:
        seconds = (classified[0][2] - classified[0][1]) / 1000
        print("batch tool's whole run %.2f s; desktop classification / batch run: %.2f"
              % (args.batch_seconds, seconds / args.batch_seconds))
    if pings:
        print("longest ping of the whole run: %.0f ms (%d pings)" % (max(ms for _, ms in pings),
                                                                    len(pings)))
    starts = [t for t, text in lines if LOAD_START in text]
    ends = [t for t, text in lines if any(end in text for end in CLASSIFIED)]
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
