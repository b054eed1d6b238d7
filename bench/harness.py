"""Shared helpers of the benchmarks: each case runs in a fresh process so that its peak memory is
its own, and results are printed as aligned tables with ratios against a peer."""

import multiprocessing as mp
import os
import sys
import threading
import time
from pathlib import Path

# The synthetic scenes of the example are the benchmarks' input too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))


def _status_bytes(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(field)


def measure(operation):
    """Runs operation() and returns (its result, its seconds, the peak bytes it added).

    The peak is the process's resident high-water mark, reset to the current size just before
    the call (getrusage's maximum is no use here: a spawned process inherits its parent's)."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = _status_bytes("VmRSS")
    start = time.perf_counter()
    result = operation()
    seconds = time.perf_counter() - start
    return result, seconds, max(_status_bytes("VmHWM") - before, 0)


def _child(conn, target, args, env):
    os.environ.update(env)
    result, seconds, extra = measure(lambda: target(*args))
    conn.send(dict(result or {}, seconds=seconds, peak_rss=_status_bytes("VmHWM"), extra_rss=extra))
    conn.close()


def run_isolated(target, *args, env=None):
    """Runs target(*args) in a fresh process (with extra environment variables `env`).

    `target` is a module-level function returning a dict (or None). The returned dict adds
    'seconds' (wall time of the call), 'peak_rss' (the process's peak resident bytes during the
    call) and 'extra_rss' (that peak minus the resident bytes just before the call).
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


def silenced(call):
    """Runs call() with the process's standard output (the native progress lines) discarded."""
    saved = os.dup(1)
    with open(os.devnull, "w") as devnull:
        os.dup2(devnull.fileno(), 1)
    try:
        return call()
    finally:
        os.dup2(saved, 1)
        os.close(saved)


def run_watched(call, cancel=None):
    """Runs call() on a second thread while this one wakes every half millisecond.

    At each wake-up until it returns True, `cancel(seconds since the start)` is called: it
    requests the call's cancel when it returns True. Returns the call's result, its seconds, the
    longest gap between this thread's wake-ups (the longest stretch for which the call kept the
    interpreter lock) and the seconds from the cancel to the call's return (None without one).
    """
    done = {}

    def work():
        try:
            done["result"] = call()
        finally:
            done["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    start = last = time.perf_counter()
    worker.start()
    longest, cancelled_at = 0.0, None
    while worker.is_alive():
        time.sleep(0.0005)
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
        if cancel and cancelled_at is None and cancel(now - start):
            cancelled_at = time.perf_counter()
    worker.join()
    late = None if cancelled_at is None else done["end"] - cancelled_at
    return done["result"], done["end"] - start, longest, late
