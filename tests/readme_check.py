#!/usr/bin/python3
"""Runs the README's shell examples, so that they cannot drift from what the
program does.

Every ```sh block is run, with bash, in a scratch copy of the source tree's
layout: examples/ as bundled, build/kestrand the built program, and demo/
as `make demo` leaves it after the keys 1, 2, 3 and Escape; a python3 that
is not Debian's comes first on the PATH. A block followed at once by a
plain ``` block must print exactly that (standard output and standard error
together); any other block must end with status 0. Either way it may change
nothing outside demo/. Blocks that build, install or wait
at the menu for keys (those beginning with `make ` or `sudo `) are left to
CI and to the other tests.

Usage: readme_check.py KESTRAND_BINARY SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

binary, source = sys.argv[1], sys.argv[2]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def blocks(text):
    """(language, body, first line number, text after the block) of each fenced block."""
    out = []
    for m in re.finditer(r"^```(\w*)\n(.*?)^```\n", text, re.S | re.M):
        out.append((m.group(1), m.group(2), text.count("\n", 0, m.start()) + 1, text[m.end():]))
    return out


def snapshot(root):
    """Every path under root but demo/, with its bytes (None for a directory)."""
    seen = {}
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        if rel == "demo" or rel.startswith("demo" + os.sep):
            continue
        for name in dirs:
            seen[os.path.join(rel, name)] = None
        for name in files:
            path = os.path.join(top, name)
            seen[os.path.join(rel, name)] = (os.readlink(path) if os.path.islink(path)
                                             else open(path, "rb").read())
    return seen


def scratch_tree(root):
    shutil.copytree(os.path.join(source, "examples"), os.path.join(root, "examples"))
    os.mkdir(os.path.join(root, "build"))
    os.symlink(os.path.abspath(binary), os.path.join(root, "build", "kestrand"))
    shutil.copytree(os.path.join(source, "examples"), os.path.join(root, "demo"))
    subprocess.run([os.path.join(root, "build", "kestrand")], input=b"123\x1b", cwd=os.path.join(root, "demo"),
                   stdout=subprocess.DEVNULL, check=True)


readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
found = blocks(readme)
ran = compared = 0
# Debian's tools, with a python3 of the user's own first on the PATH, as
# pyenv or a virtualenv puts it: one without Debian's modules, here one that
# refuses to run at all. The commands must name the Python they need.
own_python = tempfile.TemporaryDirectory()
with open(os.path.join(own_python.name, "python3"), "w") as stub:
    stub.write("#!/bin/sh\necho \"python3 from PATH: not Debian's /usr/bin/python3\" >&2\nexit 1\n")
os.chmod(os.path.join(own_python.name, "python3"), 0o755)
env = dict(os.environ, PATH=own_python.name + ":/usr/local/bin:/usr/bin:/bin")
for index, (language, body, line, after) in enumerate(found):
    if language != "sh" or re.match(r"(make|sudo) ", body):
        continue
    expected = None
    if index + 1 < len(found) and found[index + 1][0] == "" and re.match(r"\n*```\n", after):
        expected = found[index + 1][1]
    with tempfile.TemporaryDirectory() as root:
        scratch_tree(root)
        before = snapshot(root)
        result = subprocess.run(["bash", "-c", body], cwd=root, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        output = result.stdout.decode("utf-8", "replace")
        ran += 1
        label = f"README line {line}: {body.splitlines()[0]}"
        if expected is not None:
            compared += 1
            if output != expected:
                fail(f"{label}\n--- README says:\n{expected}--- it printed:\n{output}---")
        elif result.returncode != 0:
            fail(f"{label}\nended with status {result.returncode}:\n{output}")
        elif not output.strip():
            fail(f"{label}\nprinted nothing")
        after_run = snapshot(root)
        changed = sorted(p for p in set(before) | set(after_run) if before.get(p, 0) != after_run.get(p, 0))
        if changed:
            fail(f"{label}\nchanged files outside demo/: {changed}")
own_python.cleanup()
print(f"README: {ran} examples run, {compared} of them against the output shown")
if compared == 0 or ran == compared:
    fail("the README's examples were not found as expected")
sys.exit(1 if failures else 0)
