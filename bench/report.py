#!/usr/bin/env python3
"""Prints one Markdown table from Google Benchmark JSON files: each figure beside the
baseline measured in the same run, their ratio and the target."""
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
    return f"{value:.0f} {unit}"


def rows(r):
    real = lambda n: time_ns(r, n, "real_time")
    cpu = lambda n: time_ns(r, n, "cpu_time")
    paired = lambda n: None if counter(r, n, "baseline_us") is None else counter(r, n, "baseline_us") * 1e3
    # How much the bare calls themselves slow down in the crowded directory.
    raw_growth = {}
    for kind in ("Loaded", "Generated"):
        a, b = paired(f"BM_Cross{kind}100k"), paired(f"BM_Cross{kind}")
        raw_growth[kind] = f"{a / b:.2f}x" if a and b else "n/a"
    return [
        ("Tile lookup in a loaded chunk (get_world_tile)", cpu("BM_TileLookup"),
         "one lookup in a plain unordered_map of 9 chunks", cpu("BM_PlainMapLookup"), "time", None, "—"),
        ("Streaming pass after a step inside the chunk", cpu("BM_StreamingPassInChunk"),
         "nine plain unordered_map lookups", cpu("BM_PlainMapLookupNine"), "time", None, "—"),
        ("Border step: 3 chunks loaded + 3 saved and dropped", real("BM_CrossLoaded"),
         "3 reads + 3 temp-file writes and renames, bare calls", paired("BM_CrossLoaded"), "time", 1.3, "≤ 1.3x"),
        ("Border step: 3 chunks generated and written + 3 saved", real("BM_CrossGenerated"),
         "3 + 3 temp-file writes and renames, bare calls", paired("BM_CrossGenerated"), "time", 1.3, "≤ 1.3x"),
        ("Border step, loaded, 100,000 files in chunks/", real("BM_CrossLoaded100k"),
         "the same bare calls in that directory", paired("BM_CrossLoaded100k"), "time", 1.3, "≤ 1.3x"),
        ("Border step, generated, 100,000 files in chunks/", real("BM_CrossGenerated100k"),
         "the same bare calls in that directory", paired("BM_CrossGenerated100k"), "time", 1.3, "≤ 1.3x"),
        ("Growth: loaded step with 100,000 files in chunks/", real("BM_GrowthLoaded"),
         "the same step, no other files", paired("BM_GrowthLoaded"), "time", None,
         f"flat (bare calls: {raw_growth['Loaded']})"),
        ("Growth: generated step with 100,000 files in chunks/", real("BM_GrowthGenerated"),
         "the same step, no other files", paired("BM_GrowthGenerated"), "time", None,
         f"flat (bare calls: {raw_growth['Generated']})"),
        ("Start-up to first frame, existing world (test double)", real("BM_StartupToFirstFrame"),
         "its file I/O with bare calls (2 reads, 2 writes)", paired("BM_StartupToFirstFrame"), "time", None, "—"),
        ("Peak RSS walking 200 chunks east", counter(r, "BM_Walk200ChunksPeakRss", "peak_rss_kib"),
         "RSS before the walk", counter(r, "BM_Walk200ChunksPeakRss", "rss_before_kib"), "KiB", None, "—"),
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
         "time", 0.67, "≤ 0.67x"),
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
        ("Game at 60 fps: whole-process CPU per second",
         game_cpu(r, "BM_Game60FpsNow"), "before the leaner frame (same run)",
         game_cpu(r, "BM_Game60FpsBefore"), "ms", 0.67, "≤ 0.67x"),
        ("Game at 60 fps: whole-process CPU per frame",
         counter(r, "BM_Game60FpsNow", "cpu_ns_per_frame"), "before the leaner frame (same run)",
         counter(r, "BM_Game60FpsBefore", "cpu_ns_per_frame"), "time", None, "—"),
        ("Frame, 9 chunks, through the test double", cpu("BM_DrawFrameTestDouble"),
         "writing 4 vertices for 9,216 quads, warm cache", cpu("BM_VertexWriteFloor"), "time", None, "—"),
        ("quon-world map, 15 x 15 chunks at scale 16 (7680 x 7680)", real("BM_Map15x15Scale16"),
         "zlib level 1 compressing the same raw image", paired("BM_Map15x15Scale16"), "time", 2.0, "≤ 2x"),
        ("Peak RSS of that map (quon-world process)", counter(r, "BM_MapPeakRss", "peak_rss_kib"),
         "RSS of the benchmark when it forks", counter(r, "BM_MapPeakRss", "rss_floor_kib"), "KiB", None,
         "< 100 MB"),
    ]


def main():
    r = load(sys.argv[1:])
    print("| Measure | Figure | Baseline (same run) | Baseline | Ratio | Target | Within |")
    print("|---|---:|---|---:|---:|---|---|")
    for label, value, base_label, base, unit, limit, target in rows(r):
        ratio = value / base if value is not None and base else None
        within = ""
        if limit is not None and ratio is not None:
            within = "yes" if ratio <= limit else "no"
        elif label.startswith("Draw calls") and value is not None:
            within = "yes" if value <= 3 else "no"
        elif label.startswith("Peak RSS of that map") and value is not None:
            within = "yes" if value < 100 * 1024 else "no"
        print(f"| {label} | {fmt(value, unit)} | {base_label} | "
              f"{fmt(base, unit) if base_label else ''} | "
              f"{f'{ratio:.2f}x' if ratio is not None else ''} | {target} | {within} |")


if __name__ == "__main__":
    main()
