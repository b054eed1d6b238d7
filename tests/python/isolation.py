"""Runs test code in a process of its own, so that a crash or a hang fails one test, not the run.

Each call runs in a process forked from a server interpreter that has imported numpy, the five
modules and the modules of the functions called so far, and has run nothing else: a call costs a
fork rather than an interpreter start (under the sanitizers importing numpy alone takes seconds).
Such a module (in this folder, which is on the server's path) must start no thread and call no
module when imported. The server inherits the test process's environment: under the sanitizers
every child runs with their runtime preloaded, and its reports fail the run like those of the
test process.
"""

import ast
import atexit
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

_HERE = Path(__file__).resolve().parent
_CHILD = "VANTO_ISOLATED_CHILD"

# The server: reads one request per line (module, function, args, timeout), forks a child that
# calls the function, waits for it at most `timeout` seconds and answers with one line (outcome,
# detail, output).
_SERVER = r"""
import ast, importlib, os, signal, sys, time, traceback
sys.path.insert(0, sys.argv[1])
work = sys.argv[2]
import numpy
import vanto.brennic, vanto.features, vanto.pellor, vanto.subsampling, vanto.tamsel


def run_child(function, args, output, result):
    # Both files are opened before the call, so a call that gives up its rights can still answer.
    out = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    answer = os.open(result, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.dup2(out, 1)
    os.dup2(out, 2)
    code = 1
    try:
        value = function(*args)
        os.write(answer, repr(value).encode())
        code = 0
    except BaseException:
        traceback.print_exc()
    sys.stdout.flush()
    sys.stderr.flush()
    # A normal exit, so that the sanitizers' checks at exit (leaks) run in the child too.
    sys.exit(code)


def tail(path, lines=40):
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return "\n".join(f.read().splitlines()[-lines:])


def serve(module, name, args, timeout):
    output, result = os.path.join(work, "output"), os.path.join(work, "result")
    for path in (output, result):
        if os.path.exists(path):
            os.remove(path)
    # The function's module is imported here, once for all its calls; its import must start no
    # thread, since a fork copies only the calling one.
    try:
        function = getattr(importlib.import_module(module), name)
    except BaseException:
        return "error", None, traceback.format_exc()
    if len(os.listdir("/proc/self/task")) != 1:
        return "error", None, f"importing {module} started a thread: the server cannot fork"
    pid = os.fork()
    if pid == 0:
        run_child(function, args, output, result)
    deadline = time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return "timeout", None, tail(output)
        time.sleep(0.002)
    if os.WIFSIGNALED(status):
        return "signal", os.WTERMSIG(status), tail(output)
    if os.WEXITSTATUS(status) != 0:
        return "error", os.WEXITSTATUS(status), tail(output)
    with open(result) as f:
        return "result", f.read(), tail(output)


for line in sys.stdin:
    print(repr(serve(*ast.literal_eval(line))), flush=True)
"""


def _child_env():
    """The environment of the processes that run test code on their own."""
    # numpy's BLAS threads serve no case here, and the server must stay single-threaded.
    # One malloc arena for all threads: otherwise each thread reserves an arena of its own,
    # and what a child's memory looks like (its resident size, the room left under an
    # address-space cap) would depend on the machine's number of processors.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", MALLOC_ARENA_MAX="1")
    env[_CHILD] = "1"
    return env


class _Server:
    """The server process and its working folder, started on the first call."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="vanto-isolated-")
        self.log = Path(self.work, "server.log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                [sys.executable, "-c", _SERVER, str(_HERE), self.work],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True,
                env=_child_env(),
            )

    def call(self, module, name, args, timeout):
        """The server's answer, or None when it did not answer (it died or hung)."""
        try:
            self.process.stdin.write(repr((module, name, args, timeout)) + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            return None
        ready, _, _ = select.select([self.process.stdout], [], [], timeout + 60)
        line = self.process.stdout.readline() if ready else ""
        return ast.literal_eval(line) if line else None

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)
        shutil.rmtree(self.work, ignore_errors=True)


_server = None


def _stop_server():
    if _server is not None:
        _server.stop()


atexit.register(_stop_server)


def under_sanitizers():
    """True when a sanitizer runtime is preloaded into this interpreter."""
    preload = os.environ.get("LD_PRELOAD", "")
    return "libasan" in preload or "libtsan" in preload


def run_isolated(function, *args, timeout=120):
    """Calls `function(*args)` in a process of its own and returns its result.

    `function` is a module-level function of a module in this folder; `args` and the result are
    Python literals. The calling test fails when the call is still running after `timeout`
    seconds (the process is killed), dies of a signal, or ends with an exception (its traceback
    is shown).
    """
    import pytest  # here, not at the top: the children import this module too

    global _server
    if _server is None or _server.process.poll() is not None:
        _server = _Server()
    call = f"{function.__name__}{args!r}"
    answer = _server.call(function.__module__, function.__name__, args, timeout)
    if answer is None:
        server, _server = _server, None
        server.process.kill()
        log = server.log.read_text(errors="replace")[-4000:]
        pytest.fail(f"the server of isolated calls gave no answer to {call}\n{log}")
    outcome, detail, output = answer
    if outcome == "timeout":
        pytest.fail(f"{call} still ran after {timeout} s and was killed\n{output}")
    if outcome == "signal":
        pytest.fail(f"{call} died of {signal.Signals(detail).name}\n{output}")
    if outcome == "error":
        pytest.fail(f"{call} failed in its process:\n{output}")
    return ast.literal_eval(detail)


def limit_threads(count):
    """Lets the user this process runs as run at most `count` threads and processes, so that the
    system refuses any thread beyond them. For root the limit holds only once the process runs as
    an ordinary user, so a process started as root goes on as "nobody".

    Only for functions run by run_isolated, in tests marked resource_limits.
    """
    if os.environ.get(_CHILD) != "1":
        raise RuntimeError("limit_threads limits the whole process: call it in a child only")
    resource.setrlimit(resource.RLIMIT_NPROC, (count, count))
    if os.getuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


def run_in_fresh_interpreter(function, *args, timeout=120):
    """run_isolated in an interpreter started for the call rather than forked from the server:
    for calls that run differently in a forked process (in_forked_child keeps a team to the
    calling thread there). Slower, as the interpreter imports what the call needs first.
    """
    import pytest  # here, not at the top: the children import this module too

    call = f"{function.__name__}{args!r}"
    script = (
        f"import sys; sys.path.insert(0, {str(_HERE)!r}); "
        f"from {function.__module__} import {function.__name__} as f; print(repr(f(*{args!r})))"
    )
    try:
        done = subprocess.run(
            [sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout,
            env=_child_env(),
        )
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} still ran after {timeout} s and was killed")
    if done.returncode != 0:
        pytest.fail(f"{call} ended with status {done.returncode}:\n{done.stderr[-4000:]}")
    return ast.literal_eval(done.stdout.splitlines()[-1])


def cap_address_space(headroom_mb):
    """Lets this process's address space grow by `headroom_mb` MiB beyond what it maps now, so that
    an allocation beyond that raises MemoryError instead of taking the machine's memory.

    Only for functions run by run_isolated, in tests marked resource_limits (the sanitizer
    runtimes reserve terabytes of address space up front, so those tests skip under them).
    """
    if os.environ.get(_CHILD) != "1":
        raise RuntimeError("cap_address_space limits the whole process: call it in a child only")
    used = int(Path("/proc/self/statm").read_text().split()[0]) * resource.getpagesize()
    limit = used + headroom_mb * 2**20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
