#!/usr/bin/env python3
"""The seed check over small trees of two fuzz targets, as kept and as broken in one way each, and
the seed folder scripts/test starts a target from.

    fuzz_seeds_test.py FUZZ_SEEDS
"""
import os
import subprocess
import sys
import tempfile

failures = []

# The kept tree: a target in a component's CMakeLists.txt and one in an application's .cmake file,
# each with seeds; a commented call names no target.
TREE = {
    "components/a/CMakeLists.txt":
        "tamsel_component(a SOURCES src/a.cpp)\n"
        "# tamsel_fuzz(a_gone SOURCES tests/fuzz/gone_fuzz.cpp) is only a comment\n"
        "tamsel_fuzz(a_reader SOURCES tests/fuzz/reader_fuzz.cpp DEPS tamsel::a)\n",
    "components/a/tests/fuzz/corpus/a_reader/one": "seed",
    "apps/b/fuzz.cmake": "  tamsel_fuzz( b_lines SOURCES tests/fuzz/lines_fuzz.cpp)\n",
    "apps/b/tests/fuzz/corpus/b_lines/one": "seed",
    "apps/b/tests/fuzz/corpus/b_lines/two": "seed",
}


def write_tree(root, tree):
    for path, text in tree.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if text is None:  # a folder
            os.makedirs(full, exist_ok=True)
            continue
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run(script, args):
    done = subprocess.run([sys.executable, script] + args, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def without(*paths):
    return {path: text for path, text in TREE.items() if path not in paths}


def check_tree(script, name, tree, code, said, folders):
    """The whole check's exit code and words, and for each target the folder --folder prints (None: it
    fails)."""
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, tree)
        got, output = run(script, [root])
        if got != code:
            failures.append(f"{name}: exit {got}, expected {code}\n{output}")
        for words in said:
            if words not in output:
                failures.append(f"{name}: no '{words}' in\n{output}")
        for target, folder in folders.items():
            got, output = run(script, ["--folder", target, root])
            if folder is None:
                if got != 1 or "FAIL: fuzz_" + target not in output:
                    failures.append(f"{name}: --folder {target} gave {got}, expected a failure\n{output}")
            elif (got, output) != (0, folder + "\n"):
                failures.append(f"{name}: --folder {target} gave {got} {output!r}, expected {folder}")


def main(script):
    reader = "components/a/tests/fuzz/corpus/a_reader"
    lines = "apps/b/tests/fuzz/corpus/b_lines"
    check_tree(script, "kept", TREE, 0, [], {"a_reader": reader, "b_lines": lines, "a_gone": None})
    check_tree(script, "an empty seed folder",
               dict(without(reader + "/one"), **{reader: None}), 1,
               [f"FAIL: fuzz_a_reader has no seeds in {reader}"], {"a_reader": None, "b_lines": lines})
    check_tree(script, "no seed folder", without(lines + "/one", lines + "/two"), 1,
               ["FAIL: fuzz_b_lines has no seed folder */tests/fuzz/corpus/b_lines"],
               {"a_reader": reader, "b_lines": None})
    check_tree(script, "no fuzz targets",
               {"components/a/CMakeLists.txt": "tamsel_component(a SOURCES src/a.cpp)\n",
                reader + "/one": "seed"}, 1,
               ["FAIL: no fuzz targets found"], {})
    # The first seed folder in sorted order is the target's, even when a later one has seeds.
    check_tree(script, "an empty first folder",
               dict(TREE, **{"apps/a/tests/fuzz/corpus/a_reader": None}), 1,
               ["FAIL: fuzz_a_reader has no seeds in apps/a/tests/fuzz/corpus/a_reader"],
               {"a_reader": None})
    for args in (["--folder"], ["--folder", "a", "b", "c"], ["--other"], ["a", "b"]):
        code, output = run(script, args)
        if code != 2:
            failures.append(f"{args}: exit {code}, expected a usage error\n{output}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
