#!/usr/bin/env python3
"""The fuzz step of scripts/test over a small tree with stand-in fuzz programs: a target whose seeds
are missing fails the step and is never started, a target with seeds starts from them.

    fuzz_run_test.py FUZZ_RUN
"""
import os
import stat
import subprocess
import sys
import tempfile

failures = []

TREE = {
    "components/a/CMakeLists.txt":
        "tamsel_fuzz(a_reader SOURCES tests/fuzz/reader_fuzz.cpp)\n"
        "tamsel_fuzz(a_bare SOURCES tests/fuzz/bare_fuzz.cpp)\n"
        "tamsel_fuzz(a_broken SOURCES tests/fuzz/broken_fuzz.cpp)\n",
    "components/a/tests/fuzz/corpus/a_reader/one": "seed",
    "components/a/tests/fuzz/corpus/a_broken/one": "seed",
}

# A stand-in for a libFuzzer program: notes its arguments and the corpus it was given, and ends with
# a last line as libFuzzer's.
STAND_IN = """#!/bin/sh
echo "$(basename "$0") $1 $(ls "$2" | tr '\\n' ' ')" >> "{record}"
echo "Done 7 runs in 0 second(s)"
exit {code}
"""


def write_tree(root):
    for path, text in TREE.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
    programs = os.path.join(root, "build", "fuzz", "bin")
    os.makedirs(programs)
    record = os.path.join(root, "started")
    for name, code in (("a_reader", 0), ("a_bare", 0), ("a_broken", 3)):
        program = os.path.join(programs, "fuzz_" + name)
        with open(program, "w", encoding="utf-8") as out:
            out.write(STAND_IN.format(record=record, code=code))
        os.chmod(program, os.stat(program).st_mode | stat.S_IXUSR)
    return record


def started(record):
    if not os.path.exists(record):
        return []
    with open(record, encoding="utf-8") as text:
        return sorted(line.strip() for line in text)


def check(script, name, targets, code, said, ran):
    with tempfile.TemporaryDirectory() as root:
        record = write_tree(root)
        done = subprocess.run(["bash", script, "3", "2", "build/fuzz"] + targets, cwd=root,
                              capture_output=True, text=True)
        output = done.stdout + done.stderr
        if done.returncode != code:
            failures.append(f"{name}: exit {done.returncode}, expected {code}\n{output}")
        for words in said:
            if words not in output:
                failures.append(f"{name}: no '{words}' in\n{output}")
        if started(record) != sorted(ran):
            failures.append(f"{name}: started {started(record)}, expected {sorted(ran)}\n{output}")


def main(script):
    script = os.path.abspath(script)
    reader = "fuzz_a_reader -max_total_time=3 one"
    check(script, "seeds for every target", ["fuzz_a_reader"], 0,
          ["-- fuzz_a_reader: Done 7 runs in 0 second(s)"], [reader])
    # The target without seeds is not fuzzed from nothing: the step fails and names it.
    check(script, "a target without seeds", ["fuzz_a_reader", "fuzz_a_bare"], 1,
          ["FAIL: fuzz_a_bare has no seed folder", "fuzz targets failed: fuzz_a_bare"], [reader])
    check(script, "a target that fails", ["fuzz_a_broken", "fuzz_a_reader"], 1,
          ["fuzz targets failed: fuzz_a_broken"], ["fuzz_a_broken -max_total_time=3 one", reader])
    done = subprocess.run(["bash", script, "3", "2", "build/fuzz"], capture_output=True, text=True)
    if done.returncode != 2:
        failures.append(f"no targets: exit {done.returncode}, expected a usage error")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
