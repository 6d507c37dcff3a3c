#!/usr/bin/env python3
"""Prints one Markdown table from Google Benchmark JSON files: each figure beside the
baseline measured in the same run, their ratio and the target.

usage: report.py RUN1.json... [-- RUN2.json... ...]
With several runs (groups of files separated by "--") every cell shows the range over the
runs, lowest to highest, and "Within" says yes only when every run is within target."""
import json
import re
import sys

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    runs = {}
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print(f"report: skipping {path}: {e}", file=sys.stderr)
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            # Options Google Benchmark appends to a name: "/iterations:1", "/real_time".
            name = re.sub(r"/(iterations:\d+|real_time|manual_time)", "", b.get("run_name", b["name"]))
            runs[name] = b
    return runs


def time_ns(runs, name, field):
    b = runs.get(name)
    if b is None:
        return None
    return b[field] * TO_NS[b.get("time_unit", "ns")]


def counter(runs, name, key):
    b = runs.get(name)
    return None if b is None else b.get(key)


def ms(runs, name, key):
    """A counter in milliseconds, as nanoseconds."""
    v = counter(runs, name, key)
    return None if v is None else v * 1e6


def game_cpu(runs, name):
    """CPU milliseconds per second with the range over runs, as (median, low, high)."""
    b = runs.get(name)
    if b is None:
        return None
    return Spread(b["cpu_ms_per_second"], b.get("min_ms_per_second"), b.get("max_ms_per_second"))


class Spread(float):
    """A median that keeps the range it came from, shown beside it."""

    def __new__(cls, median, low, high):
        v = super().__new__(cls, median)
        v.low, v.high = low, high
        return v


def fmt(value, unit):
    if value is None:
        return "n/a"
    if unit == "time":
        for scale, suffix in ((1e6, "ms"), (1e3, "µs"), (1.0, "ns")):
            if abs(value) >= scale * 10 or scale == 1.0:
                return f"{value / scale:.1f} {suffix}"
    if unit == "instructions":
        return f"{value / 1e6:.1f} M"
    if unit == "count":
        return f"{value:.0f}"
    if unit == "ms" and isinstance(value, Spread) and value.low is not None:
        return f"{value:.0f} ms ({value.low:.0f}–{value.high:.0f})"
    if unit == "frame":  # a frame time in ns, to the microsecond
        return f"{value / 1e6:.3f} ms"
    if unit == "rate":
        return f"{value:.1f} /s"
    if unit == "ms" and abs(value) < 10:
        return f"{value:.2f} ms"
    return f"{value:.0f} {unit}"


# The walks of bench/slow_walk_bench.cpp: benchmark name and what its disk does.
SLOW_WALKS = [
    ("Plus30ms", "chunk-file calls +30 ms"),
    ("Plus150ms", "chunk-file calls +150 ms"),
    ("Plus400ms", "chunk-file calls +400 ms"),
    ("HungRead", "a chunk read hung"),
]


def rows(r):
    real = lambda n: time_ns(r, n, "real_time")
    cpu = lambda n: time_ns(r, n, "cpu_time")
    paired = lambda n: None if counter(r, n, "baseline_us") is None else counter(r, n, "baseline_us") * 1e3
    # What fsync adds: the durable bare calls minus the same calls without fsync.
    fsync_cost = lambda n: None if real(n) is None or paired(n) is None else real(n) - paired(n)
    return [
        ("Tile lookup in a loaded chunk (get_world_tile)", cpu("BM_TileLookup"),
         "one lookup in a plain unordered_map of 9 chunks", cpu("BM_PlainMapLookup"), "time", None, "—"),
        ("Streaming pass after a step inside the chunk", cpu("BM_StreamingPassInChunk"),
         "nine plain unordered_map lookups", cpu("BM_PlainMapLookupNine"), "time", None, "—"),
        ("Durable save of a changed chunk (save_chunk)", real("BM_DurableSave"),
         "write temp file, fsync, rename, fsync dir, bare calls", paired("BM_DurableSave"), "time", 1.3, "≤ 1.3x"),
        ("Border step: 3 chunks loaded + 3 saved and dropped", real("BM_CrossLoaded"),
         "3 reads + 3 fsynced temp-file writes and renames + 1 dir fsync, bare calls",
         paired("BM_CrossLoaded"), "time", 1.3, "≤ 1.3x"),
        ("Border step: 3 chunks generated and written + 3 saved", real("BM_CrossGenerated"),
         "3 + 3 fsynced temp-file writes and renames + 1 dir fsync, bare calls",
         paired("BM_CrossGenerated"), "time", 1.3, "≤ 1.3x"),
        ("Border step, loaded, 100,000 files in chunks/", real("BM_CrossLoaded100k"),
         "the same bare calls in that directory", paired("BM_CrossLoaded100k"), "time", 1.3, "≤ 1.3x"),
        ("Border step, generated, 100,000 files in chunks/", real("BM_CrossGenerated100k"),
         "the same bare calls in that directory", paired("BM_CrossGenerated100k"), "time", 1.3, "≤ 1.3x"),
        ("Growth: loaded step with 100,000 files in chunks/", real("BM_GrowthLoaded"),
         "the same step, no other files", paired("BM_GrowthLoaded"), "time", None,
         "flat (as the bare calls)"),
        ("Growth of the bare calls, loaded, 100,000 files in chunks/", paired("BM_CrossLoaded100k"),
         "the same bare calls, no other files", paired("BM_CrossLoaded"), "time", None, "—"),
        ("Growth: generated step with 100,000 files in chunks/", real("BM_GrowthGenerated"),
         "the same step, no other files", paired("BM_GrowthGenerated"), "time", None,
         "flat (as the bare calls)"),
        ("Growth of the bare calls, generated, 100,000 files in chunks/", paired("BM_CrossGenerated100k"),
         "the same bare calls, no other files", paired("BM_CrossGenerated"), "time", None, "—"),
        ("fsync cost per save (bare durable save minus the same without fsync)", fsync_cost("BM_FsyncSave"),
         "the save's bare calls without fsync", paired("BM_FsyncSave"), "time", None, "—"),
        ("fsync cost per border step, loaded (bare calls, durable minus not)", fsync_cost("BM_FsyncStepLoaded"),
         "the step's bare calls without fsync", paired("BM_FsyncStepLoaded"), "time", None, "—"),
        ("fsync cost per border step, generated (bare calls, durable minus not)",
         fsync_cost("BM_FsyncStepGenerated"),
         "the step's bare calls without fsync", paired("BM_FsyncStepGenerated"), "time", None, "—"),
        ("Start-up to first frame, existing world (test double)", real("BM_StartupToFirstFrame"),
         "its file I/O with bare calls (2 reads, 2 durable saves)", paired("BM_StartupToFirstFrame"), "time", None, "—"),
        ("Peak RSS walking 200 chunks east", counter(r, "BM_Walk200ChunksPeakRss", "peak_rss_kib"),
         "RSS before the walk", counter(r, "BM_Walk200ChunksPeakRss", "rss_before_kib"), "KiB", None, "—"),
        ("Peak RSS walking 200 chunks east, every save failing",
         counter(r, "BM_Walk200ChunksSavesFailingPeakRss", "peak_rss_kib"),
         "the same walk, saves working", counter(r, "BM_Walk200ChunksPeakRss", "peak_rss_kib"), "KiB", None,
         "—"),
        ("Peak RSS, every save failing, after 200 chunks",
         counter(r, "BM_Walk200ChunksSavesFailingPeakRss", "peak_rss_kib"),
         "the same walk's peak after 100 chunks",
         counter(r, "BM_Walk200ChunksSavesFailingPeakRss", "half_walk_peak_rss_kib"), "KiB", None, "flat"),
        ("Frame, 9 chunks, rlcompat under Xvfb: main-thread CPU", cpu("BM_DrawFrameWindow"),
         "empty frame (clear + swap)", cpu("BM_EmptyFrameWindow"), "time", None, "—"),
        ("Frame, 9 chunks, rlcompat under Xvfb: wall clock", real("BM_DrawFrameWindow"),
         "empty frame (clear + swap)", real("BM_EmptyFrameWindow"), "time", None, "—"),
        ("Draw calls per frame (rlcompat)", counter(r, "BM_DrawFrameWindow", "draw_calls"),
         "", None, "count", None, "a few (≤ 3)"),
        ("Quads per frame", counter(r, "BM_DrawFrameWindow", "quads"), "", None, "count", None, "—"),
        ("Layer CPU per quad (submit minus game's own loop)",
         counter(r, "BM_QuadCostsWindow", "layer_ns_per_quad"),
         "writing 4 vertices, after a frame", counter(r, "BM_QuadCostsWindow", "floor_ns_per_quad"),
         "time", 1.0, "≤ 1.0x"),
        ("Game's own draw_world loop per quad", counter(r, "BM_QuadCostsWindow", "game_ns_per_quad"),
         "writing 4 vertices, after a frame", counter(r, "BM_QuadCostsWindow", "floor_ns_per_quad"),
         "time", None, "—"),
        # Whole game frames, bench/frame_cost.sh; "before" is recorded in bench/frame_before.json.
        ("Game frame, whole-process CPU, culling on", counter(r, "BM_GameFrameCulled", "cpu_ns_per_frame"),
         "before the leaner frame (recorded)", counter(r, "BM_GameFrameBefore", "cpu_ns_per_frame"),
         "time", None, "— (see 60 fps)"),
        ("Game frame, whole-process CPU, culling off", counter(r, "BM_GameFrameUnculled", "cpu_ns_per_frame"),
         "before the leaner frame (recorded)", counter(r, "BM_GameFrameBefore", "cpu_ns_per_frame"),
         "time", None, "—"),
        ("Game frame, instructions (callgrind), culling on",
         counter(r, "BM_GameFrameCulled", "instructions_per_frame"),
         "before the leaner frame (recorded)", counter(r, "BM_GameFrameBefore", "instructions_per_frame"),
         "instructions", None, "—"),
        ("Game frame, instructions (callgrind), culling off",
         counter(r, "BM_GameFrameUnculled", "instructions_per_frame"),
         "before the leaner frame (recorded)", counter(r, "BM_GameFrameBefore", "instructions_per_frame"),
         "instructions", None, "—"),
        # The real game at its 60 fps target, bench/game_cpu.sh; "before" is built and run alongside.
        # Its CPU goal is judged against the same game on raylib 5.0, which cannot be built here.
        ("Game at 60 fps: whole-process CPU per second",
         game_cpu(r, "BM_Game60FpsNow"), "before the leaner frame (same run)",
         game_cpu(r, "BM_Game60FpsBefore"), "ms", None, "—"),
        ("Game at 60 fps: whole-process CPU per frame",
         counter(r, "BM_Game60FpsNow", "cpu_ns_per_frame"), "before the leaner frame (same run)",
         counter(r, "BM_Game60FpsBefore", "cpu_ns_per_frame"), "time", None, "—"),
        # The same game beside the floor, bench/tile_floor.cpp: the visible tiles in one batch.
        ("Game at 60 fps beside the tile floor, every frame swapped (RLCOMPAT_PRESENT_ALL=1): "
         "whole-process CPU per second",
         game_cpu(r, "BM_Game60FpsBesideFloor"), "the same tiles, one batch, plain GL (same run)",
         game_cpu(r, "BM_TileFloor60Fps"), "ms", 1.05, "≤ 1.05x"),
        # bench/idle_cpu.sh: the game as it runs, a frame swapped only when its picture changed.
        ("Game standing still at 60 fps: whole-process CPU per second",
         game_cpu(r, "BM_GameStill60Fps"), "the tile floor, every frame drawn (same rounds)",
         game_cpu(r, "BM_TileFloor60Fps"), "ms", 0.05, "≤ 0.05x"),
        ("Game walking (D held) at 60 fps: whole-process CPU per second",
         game_cpu(r, "BM_GameWalking60Fps"), "the tile floor, every frame drawn (same rounds)",
         game_cpu(r, "BM_TileFloor60Fps"), "ms", 0.3, "≤ 0.3x"),
        ("Game walking at 60 fps, every frame swapped (RLCOMPAT_PRESENT_ALL=1)",
         game_cpu(r, "BM_GameWalking60FpsPresentAll"), "the tile floor, every frame drawn (same rounds)",
         game_cpu(r, "BM_TileFloor60Fps"), "ms", None, "—"),
        ("Game frames standing still: gap between frames, median",
         counter(r, "BM_GamePacingStill", "gap_ns_median"), "every frame swapped",
         counter(r, "BM_GamePacingStillPresentAll", "gap_ns_median"), "frame", None, "16.67 ms"),
        ("Game frames standing still: gap between frames, 99th percentile",
         counter(r, "BM_GamePacingStill", "gap_ns_p99"), "every frame swapped",
         counter(r, "BM_GamePacingStillPresentAll", "gap_ns_p99"), "frame", None, "≤ 18 ms"),
        ("Game frames walking: gap between frames, median",
         counter(r, "BM_GamePacingWalking", "gap_ns_median"), "every frame swapped",
         counter(r, "BM_GamePacingWalkingPresentAll", "gap_ns_median"), "frame", None, "16.67 ms"),
        ("Game frames walking: gap between frames, 99th percentile",
         counter(r, "BM_GamePacingWalking", "gap_ns_p99"), "every frame swapped",
         counter(r, "BM_GamePacingWalkingPresentAll", "gap_ns_p99"), "frame", None, "≤ 18 ms"),
        ("Frames swapped per second, standing still",
         counter(r, "BM_GamePacingStill", "presented_per_second"), "every frame swapped",
         counter(r, "BM_GamePacingStillPresentAll", "presented_per_second"), "rate", None, "—"),
        ("Frames swapped per second, walking",
         counter(r, "BM_GamePacingWalking", "presented_per_second"), "every frame swapped",
         counter(r, "BM_GamePacingWalkingPresentAll", "presented_per_second"), "rate", None, "—"),
        ("Frame left out, 9 chunks, rlcompat under Xvfb: main-thread CPU", cpu("BM_SkippedFrameWindow"),
         "the same frame drawn and swapped", cpu("BM_DrawFrameWindow"), "time", None, "—"),
        ("Draw-stream compare of a game frame (444 quads)", cpu("BM_StreamCompare"),
         "the frame left out, main-thread CPU", cpu("BM_SkippedFrameWindow"), "time", None, "—"),
        # bench/frame_pacing.cpp: the frame wait against the spinning one it replaced.
        ("Frame pacing at 60 fps: frame time, median",
         counter(r, "BM_FramePacingSleep", "frame_ns_median"), "the old wait, spinning the last 0.2 ms",
         counter(r, "BM_FramePacingSpin", "frame_ns_median"), "frame", 1.01, "≤ 1.01x"),
        ("Frame pacing at 60 fps: frame time, 99th percentile",
         counter(r, "BM_FramePacingSleep", "frame_ns_p99"), "the old wait, spinning the last 0.2 ms",
         counter(r, "BM_FramePacingSpin", "frame_ns_p99"), "frame", 1.03, "≤ 1.03x"),
        ("Frame pacing at 60 fps: CPU of the wait per second",
         counter(r, "BM_FramePacingSleep", "wait_cpu_ms_per_second"), "the old wait, spinning the last 0.2 ms",
         counter(r, "BM_FramePacingSpin", "wait_cpu_ms_per_second"), "ms", None, "—"),
        ("Frame, 9 chunks, through the test double", cpu("BM_DrawFrameTestDouble"),
         "writing 4 vertices for 9,216 quads, warm cache", cpu("BM_VertexWriteFloor"), "time", None, "—"),
        # The game loop walking three chunk borders and planting ten trees, fsync 30 ms slower.
        ("Longest frame, fsync +30 ms, saves on the writer thread", ms(r, "BM_SlowDiskFramesWriter", "max_ms"),
         "the same walk, fsync as fast as the disk", ms(r, "BM_FastDiskFramesWriter", "max_ms"), "time", None,
         "≤ 25 ms"),
        ("99th percentile frame, fsync +30 ms, writer thread", ms(r, "BM_SlowDiskFramesWriter", "p99_ms"),
         "the same walk, fsync as fast as the disk", ms(r, "BM_FastDiskFramesWriter", "p99_ms"), "time", None,
         "—"),
        ("Longest frame, fsync +30 ms, saves inside the frame (as before)",
         ms(r, "BM_SlowDiskFramesInFrame", "max_ms"),
         "the same walk on the writer thread", ms(r, "BM_SlowDiskFramesWriter", "max_ms"), "time", None, "—"),
        # The game loop walking eight chunk borders at its own pace, every chunk-file call 30 ms
        # slower, every chunk of the walk with its file (bench/slow_read_bench.cpp).
        ("Longest frame, chunk-file calls +30 ms, read-ahead", ms(r, "BM_SlowReadsFramesReadAhead", "max_ms"),
         "the same walk, every chunk read on the frame", ms(r, "BM_SlowReadsFramesInFrame", "max_ms"),
         "time", None, "≤ 25 ms"),
        ("First step, chunk-file calls +30 ms, read-ahead",
         ms(r, "BM_SlowReadsFramesReadAhead", "first_step_ms"),
         "the same walk, every chunk read on the frame", ms(r, "BM_SlowReadsFramesInFrame", "first_step_ms"),
         "time", None, "≤ 25 ms"),
        ("Chunk-file calls on the frame thread per border, read-ahead",
         counter(r, "BM_SlowReadsFramesReadAhead", "calls_per_border"),
         "the same walk, every chunk read on the frame", counter(r, "BM_SlowReadsFramesInFrame", "calls_per_border"),
         "calls", None, "0"),
        # The game loop from start-up walking east with D held across five chunk borders, every
        # chunk-file call slower, or one read hung (bench/slow_walk_bench.cpp).
        *[(f"Longest frame walking east, {what}", ms(r, f"BM_SlowWalk{name}", "max_ms"),
           "", None, "time", None, "≤ 25 ms") for name, what in SLOW_WALKS],
        *[(f"Border waits after the first border walking east, {what} (frames)",
           counter(r, f"BM_SlowWalk{name}", "border_waits"), "", None, "count", None,
           "0" if name == "Plus400ms" else "—") for name, what in SLOW_WALKS[:3]],
        *[(f"Longest border wait after the first border walking east, {what}",
           counter(r, f"BM_SlowWalk{name}", "longest_wait_ms"), "", None, "ms", None, "—")
          for name, what in SLOW_WALKS[:3]],
        ("Borders crossed walking east past the hung read (then standing 3 s)",
         counter(r, "BM_SlowWalkHungRead", "borders"), "", None, "count", None, "—"),
        ("Chunk-file calls of the frame thread, walking east, chunk-file calls +400 ms",
         counter(r, "BM_SlowWalkPlus400ms", "frame_thread_calls"), "", None, "calls", None, "0"),
        ("quon-world map, 15 x 15 chunks at scale 16 (7680 x 7680)", real("BM_Map15x15Scale16"),
         "zlib level 1 compressing the same raw image", paired("BM_Map15x15Scale16"), "time", 2.0, "≤ 2x"),
        ("Peak RSS of that map (quon-world process)", counter(r, "BM_MapPeakRss", "peak_rss_kib"),
         "RSS of the benchmark when it forks", counter(r, "BM_MapPeakRss", "rss_floor_kib"), "KiB", None,
         "< 100 MB"),
    ]


def within(label, value, ratio, limit):
    if limit is not None and ratio is not None:
        return ratio <= limit
    if label.startswith("Draw calls") and value is not None:
        return value <= 3
    if label.startswith("Longest frame, fsync +30 ms, saves on") and value is not None:
        return value <= 25e6
    if label.startswith(("Longest frame, chunk-file", "First step, chunk-file")) and value is not None:
        return value <= 25e6
    if label.startswith(("Chunk-file calls on the frame thread", "Chunk-file calls of the frame thread")) \
            and value is not None:
        return value == 0
    if label.startswith("Longest frame walking east") and value is not None:
        return value <= 25e6
    if label.startswith("Border waits after the first border") and "+400 ms" in label and value is not None:
        return value == 0
    if label.startswith("Peak RSS of that map") and value is not None:
        return value < 100 * 1024
    if label.startswith("Game frames") and label.endswith("median") and value is not None:
        return abs(value - 1e9 / 60) <= 0.05e6
    if label.startswith("Game frames") and label.endswith("99th percentile") and value is not None:
        return value <= 18e6
    return None


def span(values, show):
    """One cell: the value, or "lo–hi" over several runs; "n/a" when no run has it."""
    known = [v for v in values if v is not None]
    if not known:
        return show(None)
    lo, hi = min(known), max(known)
    return show(lo) if len(known) == 1 or show(lo) == show(hi) else f"{show(lo)}–{show(hi)}"


def groups(args):
    runs, current = [], []
    for a in args:
        if a == "--":
            runs.append(current)
            current = []
        else:
            current.append(a)
    runs.append(current)
    return [g for g in runs if g]


def main():
    tables = [rows(load(g)) for g in groups(sys.argv[1:])]
    if not tables:
        tables = [rows({})]
    print("| Measure | Figure | Baseline (same run) | Baseline | Ratio | Target | Within |")
    print("|---|---:|---|---:|---:|---|---|")
    for k, (label, _, base_label, _, unit, limit, target) in enumerate(tables[0]):
        values = [t[k][1] for t in tables]
        bases = [t[k][3] for t in tables]
        ratios = [v / b if v is not None and b else None for v, b in zip(values, bases)]
        verdicts = [within(label, v, q, limit) for v, q in zip(values, ratios)]
        known = [w for w in verdicts if w is not None]
        verdict = "" if not known else ("yes" if all(known) else "no")
        ratio_cell = span(ratios, lambda q: "" if q is None else f"{q:.2f}x")
        base_cell = span(bases, lambda b: fmt(b, unit)) if base_label else ""
        print(f"| {label} | {span(values, lambda v: fmt(v, unit))} | {base_label} | "
              f"{base_cell} | {ratio_cell} | {target} | {verdict} |")


if __name__ == "__main__":
    main()
