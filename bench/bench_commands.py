"""Times the README's commands as a new user meets them: each sequence in a fresh clone of this
repository's HEAD (in a temporary folder, removed afterwards), its commands run one after
another on the given cores only, so that several sequences can run side by side on separate
cores. The Debian packages and pip's download cache are whatever this machine has.

    .venv/bin/python bench/bench_commands.py --cores 0-1 --steps scripts/example \\
        "scripts/test --no-sanitize" scripts/example
    .venv/bin/python bench/bench_commands.py --cores 0-7 --steps .ci/run

Prints each command's seconds and exit status; the commands' own output goes to a log file in
the system's temporary folder, named in the table.
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))

from harness import print_table  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cores", required=True, help="a taskset CPU list, e.g. 0-1")
    parser.add_argument("--steps", nargs="+", required=True, help="commands run in the clone")
    args = parser.parse_args()
    env = {k: v for k, v in os.environ.items() if k not in ("VIRTUAL_ENV", "PYTHONPATH")}
    env["CI"] = "true"
    rows = []
    with tempfile.TemporaryDirectory(prefix="vanto-commands-") as folder:
        clone = Path(folder) / "vanto"
        subprocess.run(["git", "clone", "--quiet", str(ROOT), str(clone)], check=True)
        log = Path(tempfile.gettempdir()) / f"bench_commands_{args.cores}.log"
        with open(log, "w") as out:
            for step in args.steps:
                start = time.perf_counter()
                status = subprocess.run(
                    ["taskset", "-c", args.cores, *shlex.split(step)],
                    cwd=clone, env=env, stdin=subprocess.DEVNULL, stdout=out,
                    stderr=subprocess.STDOUT,
                ).returncode
                rows.append({"step": step, "seconds": time.perf_counter() - start,
                             "status": status, "log": str(log)})
    print(f"fresh clone of {ROOT} on cores {args.cores}")
    print_table(rows, [("step", "command", "{}"), ("seconds", "seconds", "{:.0f}"),
                       ("status", "exit", "{}"), ("log", "log", "{}")])


if __name__ == "__main__":
    main()
