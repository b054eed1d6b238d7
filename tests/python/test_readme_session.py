"""The README's python blocks, pasted in order into a fresh interactive interpreter outside the
checkout, run and print what the README's "prints" blocks say."""

import json
import re
import subprocess
import sys
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.MULTILINE | re.DOTALL)
PRINTS = re.compile(r"\A\s*prints\s*\Z")
SEPARATOR = "----- next README block -----"

# Takes the blocks (a JSON list on standard input) as the interactive interpreter takes a paste:
# line by line, a blank line after each block; stops at the first block that raises or is left
# unfinished.
CONSOLE = f"""
import code, json, sys
console = code.InteractiveConsole()
failed = []
console.write = lambda text: (failed.append(text), sys.stderr.write(text))
for number, block in enumerate(json.load(sys.stdin)):
    more = False
    for line in block.splitlines() + [""]:
        more = console.push(line)
    if failed or more:
        sys.exit(f"block {{number}} " + ("raised" if failed else "was left unfinished"))
    print({SEPARATOR!r})
"""


def blocks():
    """[(code, expected output lines or None)] for the python blocks of the README, in order: a
    block's expected output is the text block that follows it after a paragraph "prints"."""
    text = README.read_text(encoding="utf-8")
    fences = list(FENCE.finditer(text))
    found = []
    for fence, after in zip(fences, fences[1:] + [None]):
        if fence.group(1) != "python":
            continue
        expected = None
        if (after is not None and after.group(1) == "text"
                and PRINTS.match(text[fence.end():after.start()])):
            expected = after.group(2).splitlines()
        found.append((fence.group(2), expected))
    return found


def matches(expected, line):
    """`line` as `expected` states it, where … stands for any text that is not empty."""
    pattern = ".+?".join(re.escape(part) for part in expected.split("…"))
    return re.fullmatch(pattern, line) is not None


def test_readme_blocks_run_as_pasted_and_print_what_it_says(tmp_path):
    session = blocks()
    assert len(session) >= 6 and session[0][1] is not None
    # -u keeps Python's lines in order with the modules' own progress lines.
    result = subprocess.run([sys.executable, "-u", "-c", CONSOLE], cwd=tmp_path,
                            input=json.dumps([code for code, _ in session]),
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    printed = result.stdout.split(SEPARATOR + "\n")
    assert len(printed) == len(session) + 1 and printed[-1] == ""
    for (code, expected), output in zip(session, printed):
        lines = [line for line in output.splitlines()
                 if not line.startswith(("[tamsel] ", "[pellor] "))]
        if expected is None:
            assert lines == [], f"a block without a prints block printed {lines}:\n{code}"
        else:
            assert len(lines) == len(expected) and all(map(matches, expected, lines)), (
                f"printed {lines}, the README says {expected}:\n{code}")
