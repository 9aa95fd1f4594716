#!/usr/bin/env python3
"""Every fuzz target of the tree has seeds where scripts/test looks for them.

    fuzz_seeds_test.py ROOT

scripts/test starts fuzz_<name> from the first folder */tests/fuzz/corpus/<name> under components/
or apps/, and refuses a target that has none; this finds such a target before a fuzz build does.
"""
import glob
import os
import re
import sys

TARGET = re.compile(r"^\s*tamsel_fuzz\(\s*([a-z0-9_]+)", re.MULTILINE)


def fuzz_targets(root):
    names = set()
    for top in ("components", "apps"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name == "CMakeLists.txt" or name.endswith(".cmake"):
                    with open(os.path.join(folder, name), encoding="utf-8") as text:
                        names.update(TARGET.findall(text.read()))
    return sorted(names)


def seeded(root, name):
    for top in ("components", "apps"):
        for folder in glob.glob(os.path.join(root, top, "**", "tests", "fuzz", "corpus", name), recursive=True):
            if os.path.isdir(folder) and os.listdir(folder):
                return True
    return False


def main(root):
    targets = fuzz_targets(root)
    if not targets:
        print("FAIL: no fuzz targets found under", root)
        return 1
    missing = [name for name in targets if not seeded(root, name)]
    for name in missing:
        print(f"FAIL: fuzz_{name} has no seeds in */tests/fuzz/corpus/{name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
