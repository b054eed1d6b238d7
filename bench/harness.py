"""Shared helpers of the benchmarks: each case runs in a fresh process so that its peak memory is
its own, and results are printed as aligned tables with ratios against a peer."""

import multiprocessing as mp
import os
import resource
import sys
import time
from pathlib import Path

# The synthetic scenes of the example are the benchmarks' input too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))


def _current_rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def _child(conn, target, args, env):
    os.environ.update(env)
    before = _current_rss_bytes()
    start = time.perf_counter()
    result = target(*args)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    conn.send(dict(result or {}, seconds=seconds, peak_rss=peak, extra_rss=max(peak - before, 0)))
    conn.close()


def run_isolated(target, *args, env=None):
    """Runs target(*args) in a fresh process (with extra environment variables `env`).

    `target` is a module-level function returning a dict (or None). The returned dict adds
    'seconds' (wall time of the call), 'peak_rss' (the process's peak resident bytes) and
    'extra_rss' (peak minus the resident bytes just before the call).
    """
    ctx = mp.get_context("spawn")
    parent, child = ctx.Pipe(duplex=False)
    proc = ctx.Process(target=_child, args=(child, target, args, env or {}))
    proc.start()
    child.close()
    result = parent.recv()
    proc.join()
    return result


def print_table(rows, columns):
    """Prints dict rows as an aligned table; `columns` is a list of (key, header, format)."""
    cells = [[header for _, header, _ in columns]]
    for row in rows:
        cells.append([fmt.format(row[key]) if key in row else "-" for key, _, fmt in columns])
    widths = [max(len(r[i]) for r in cells) for i in range(len(columns))]
    for r in cells:
        print("  ".join(c.rjust(w) for c, w in zip(r, widths)))
