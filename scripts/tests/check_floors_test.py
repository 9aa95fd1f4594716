#!/usr/bin/env python3
"""The floors check over a small tree of four components, as kept and as broken in one way each.

    check_floors_test.py CHECK_FLOORS
"""
import os
import shutil
import subprocess
import sys
import tempfile

failures = []

FLOORS = """\
0 components/base
1 components/mid   # a comment after the folder
1 components/side
2 components/top
sideways components/mid components/side
"""

# The kept tree: mid stands on base and reaches side sideways as declared; top links what it includes.
TREE = {
    "cmake/floors.txt": FLOORS,
    "components/base/CMakeLists.txt":
        "# target_link_libraries(tamsel_base PUBLIC tamsel::top) is only a comment\n"
        "tamsel_component(base SOURCES src/base.cpp)\n",
    "components/base/include/tamsel/base/base.hpp": "#pragma once\n",
    # The library's own and the system's headers are no unit's.
    "components/base/src/base.cpp": '#include "tamsel/base/base.hpp"\n#include <vector>\n#include "gtest/gtest.h"\n',
    "components/side/CMakeLists.txt": "tamsel_component(side SOURCES src/side.cpp DEPS tamsel::base)\n",
    "components/side/include/tamsel/side/side.hpp": '#pragma once\n#include "tamsel/base/base.hpp"\n',
    "components/side/src/side.cpp": '#include "tamsel/side/side.hpp"\n',
    "components/mid/CMakeLists.txt":
        "set(mid_deps tamsel::base)\n"
        "tamsel_component(mid\n  SOURCES src/mid.cpp\n  DEPS ${mid_deps}\n  PRIVATE_DEPS tamsel::side)\n",
    "components/mid/include/tamsel/mid/mid.hpp": '#pragma once\n#include <tamsel/base/base.hpp>\n',
    "components/mid/src/mid.cpp": '#include "tamsel/mid/mid.hpp"\n#include "tamsel/side/side.hpp"\n',
    "components/top/CMakeLists.txt":
        "tamsel_component(top SOURCES src/top.cpp PRIVATE_DEPS tamsel::mid tamsel::base)\n"
        "add_library(tamsel_top_testing STATIC tests/support/fake.cpp)\n"
        "target_link_libraries(tamsel_top_testing PUBLIC tamsel::top PRIVATE tamsel::side)\n"
        "tamsel_test(top SOURCES tests/top_test.cpp DEPS tamsel::top tamsel_top_testing)\n",
    "components/top/include/tamsel/top/top.hpp": "#pragma once\n",
    "components/top/src/top.cpp": '#include "tamsel/top/top.hpp"\n#include "tamsel/mid/mid.hpp"\n'
                                  '#include "tamsel/base/base.hpp"\n',
    # A test may include what its test targets link (side, through the testing library).
    "components/top/tests/top_test.cpp": '#include "tamsel/mid/mid.hpp"\n#include "tamsel/side/side.hpp"\n',
    "components/top/tests/support/fake.cpp": '#include "tamsel/side/side.hpp"\n',
}

# Two units nested in top: low, and high above it; top itself stands above both.
NESTED = {
    "cmake/floors.txt": "2.1 components/top/low\n2.2 components/top/high\n",
    "components/top/low/CMakeLists.txt": "tamsel_component(top_low SOURCES src/low.cpp DEPS tamsel::base)\n",
    "components/top/low/include/tamsel/top/low/low.hpp": '#pragma once\n#include "tamsel/base/base.hpp"\n',
    "components/top/low/src/low.cpp": '#include "tamsel/top/low/low.hpp"\n',
    "components/top/high/CMakeLists.txt":
        "tamsel_component(top_high SOURCES src/high.cpp PRIVATE_DEPS tamsel::top_low tamsel::mid)\n",
    "components/top/high/include/tamsel/top/high/high.hpp": "#pragma once\n",
    "components/top/high/src/high.cpp":
        '#include "tamsel/top/high/high.hpp"\n#include "tamsel/top/low/low.hpp"\n#include "tamsel/mid/mid.hpp"\n',
    "components/top/CMakeLists.txt": "target_link_libraries(tamsel_top PRIVATE tamsel::top_high)\n",
    "components/top/src/top.cpp": '#include "tamsel/top/high/high.hpp"\n',
}


def nested(changes):
    merged = dict(NESTED)
    for path, text in changes.items():
        merged[path] = text if path not in merged or not isinstance(text, str) else merged[path] + text
    return merged


# A test program of top compiles mid's rig with top's tests folder on its include path.
RIG = {
    "components/top/CMakeLists.txt":
        'add_executable(top_rig "${PROJECT_SOURCE_DIR}/components/mid/src/rig.cpp")\n'
        'target_include_directories(top_rig PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")\n',
    "components/mid/src/rig.cpp": '#include "helper.hpp"\n',
    "components/top/tests/helper.hpp": "#pragma once\n",
}

# Each case: what it changes in the kept tree (text is appended, ("replace", text) replaces, None
# removes the file), the exit status and the texts the output must hold.
CASES = [
    ("the kept tree passes", {}, 0, ["4 units keep their floors"]),
    ("an upward include",
     {"components/base/src/base.cpp": '#include "tamsel/mid/mid.hpp"\n'},
     1, ["upward: components/base (floor 0) -> components/mid (floor 1)",
         "components/base/src/base.cpp includes tamsel/mid/"]),
    ("an upward link without an include",
     {"components/base/CMakeLists.txt": "target_link_libraries(tamsel_base PRIVATE tamsel::top)\n"},
     1, ["upward: components/base (floor 0) -> components/top (floor 2)", "tamsel_base links tamsel::top"]),
    ("an undeclared sideways include, in the angle form",
     {"components/side/src/side.cpp": "#include <tamsel/mid/mid.hpp>\n",
      "components/side/CMakeLists.txt": "target_link_libraries(tamsel_side PRIVATE tamsel::mid)\n"},
     1, ["sideways: components/side (floor 1) -> components/mid (floor 1)"]),
    ("an include reached only through another's PUBLIC link",
     {"components/top/CMakeLists.txt": ("replace", "tamsel_component(top SOURCES src/top.cpp PRIVATE_DEPS tamsel::mid)\n"),
      "components/top/tests/top_test.cpp": None,
      "components/top/tests/support/fake.cpp": None},
     1, ["unlinked: components/top (floor 2) -> components/base (floor 0)",
         "components/top/src/top.cpp includes tamsel/base/"]),
    ("a library source including what only its tests link",
     {"components/top/src/top.cpp": '#include "tamsel/side/side.hpp"\n'},
     1, ["unlinked: components/top (floor 2) -> components/side (floor 1)", "components/top/src/top.cpp"]),
    ("a PUBLIC link that no public header needs",
     {"components/top/CMakeLists.txt": "target_link_libraries(tamsel_top PUBLIC tamsel::side)\n"},
     1, ["public: components/top (floor 2) -> components/side (floor 1)"]),
    ("a component folder without a floor",
     {"components/extra/CMakeLists.txt": "tamsel_component(extra SOURCES src/extra.cpp)\n"},
     1, ["components/extra stands on no floor"]),
    ("an include of an area that no unit holds",
     {"components/top/src/top.cpp": '#include "tamsel/nowhere/x.hpp"\n'},
     1, ["includes tamsel/nowhere/, which no unit holds"]),
    ("each folder of a FOLDER/* line is a unit of its own",
     {"cmake/floors.txt": "3 tools/*\n",
      "tools/dump/CMakeLists.txt": "add_executable(dump main.cpp)\ntarget_link_libraries(dump PRIVATE tamsel::top)\n",
      "tools/dump/main.cpp": '#include "tamsel/top/top.hpp"\n#include "tamsel/mid/mid.hpp"\n',
      "tools/feed/CMakeLists.txt": "add_executable(feed main.cpp)\ntarget_link_libraries(feed PRIVATE tamsel::mid)\n",
      "tools/feed/main.cpp": '#include "tamsel/mid/mid.hpp"\n'},
     1, ["unlinked: tools/dump (floor 3) -> components/mid (floor 1)"]),
    ("a pending line lets its violation pass",
     {"components/base/src/base.cpp": '#include "tamsel/mid/mid.hpp"\n',
      "cmake/floors-pending.txt": "upward components/base components/mid  base's mid part moves down\n"},
     0, []),
    ("a pending line that matches no violation",
     {"cmake/floors-pending.txt": "upward components/base components/mid  base's mid part moves down\n"},
     1, ["floors-pending.txt:1: 'upward components/base components/mid' is no longer a violation"]),
    ("a pending line that names no move",
     {"components/base/src/base.cpp": '#include "tamsel/mid/mid.hpp"\n',
      "cmake/floors-pending.txt": "upward components/base components/mid\n"},
     2, ["floors-pending.txt:1"]),
    ("a quoted include found through the include folder of a unit above",
     RIG,
     1, ["upward: components/mid (floor 1) -> components/top (floor 2)",
         "components/mid/src/rig.cpp includes helper.hpp (components/top/tests/helper.hpp)"]),
    ("a target taking the folder of a unit above on its include path",
     {"components/base/CMakeLists.txt":
          'target_include_directories(tamsel_base PRIVATE "${PROJECT_SOURCE_DIR}/components/top/tests")\n'},
     1, ["upward: components/base (floor 0) -> components/top (floor 2)",
         "tamsel_base takes components/top/tests on its include path"]),
    ("a bare name that two files on one include path answer to",
     {"components/top/src/top.cpp": '#include "common.hpp"\n',
      "components/mid/include/common.hpp": "#pragma once\n",
      "components/base/include/common.hpp": "#pragma once\n"},
     1, ["ambiguous: components/top (floor 2) includes common.hpp",
         "components/top/src/top.cpp includes common.hpp: components/base/include/common.hpp and "
         "components/mid/include/common.hpp are both on the include path of tamsel_top"]),
    ("a quoted include beside the file is that file, whatever the include path holds",
     {"components/top/src/top.cpp": '#include "common.hpp"\n',
      "components/top/src/common.hpp": "#pragma once\n",
      "components/mid/include/common.hpp": "#pragma once\n",
      "components/base/include/common.hpp": "#pragma once\n"},
     0, ["4 units keep their floors"]),
    ("an ambiguous include named in the pending list",
     {"components/top/src/top.cpp": '#include "common.hpp"\n',
      "components/mid/include/common.hpp": "#pragma once\n",
      "components/base/include/common.hpp": "#pragma once\n",
      "cmake/floors-pending.txt": "ambiguous components/top common.hpp  base's copy goes\n"},
     0, []),
    ("nested units: one includes a lower one and units below their parent, which includes both",
     NESTED, 0, ["6 units keep their floors"]),
    ("a nested unit including a higher one of its parent's",
     nested({"components/top/low/src/low.cpp": '#include "tamsel/top/high/high.hpp"\n',
             "components/top/low/CMakeLists.txt": "target_link_libraries(tamsel_top_low PRIVATE tamsel::top_high)\n"}),
     1, ["upward: components/top/low (floor 2.1) -> components/top/high (floor 2.2)",
         "components/top/low/src/low.cpp includes tamsel/top/high/high.hpp",
         "tamsel_top_low links tamsel::top_high"]),
    ("a nested unit including its parent",
     nested({"components/top/high/src/high.cpp": '#include "tamsel/top/top.hpp"\n'}),
     1, ["upward: components/top/high (floor 2.2) -> components/top (floor 2)"]),
    ("a unit below the parent including a nested unit",
     nested({"components/mid/src/mid.cpp": '#include "tamsel/top/low/low.hpp"\n'}),
     1, ["upward: components/mid (floor 1) -> components/top/low (floor 2.1)"]),
    ("nested units on one step, with and without their sideways line",
     nested({"cmake/floors.txt": ("replace", FLOORS + "2.1 components/top/low\n2.1 components/top/high\n")}),
     1, ["sideways: components/top/high (floor 2.1) -> components/top/low (floor 2.1)"]),
    ("nested units on one step with their sideways line",
     nested({"cmake/floors.txt": ("replace", FLOORS + "2.1 components/top/low\n2.1 components/top/high\n"
                                  "sideways components/top/high components/top/low\n")}),
     0, ["6 units keep their floors"]),
    ("a nested floor that no unit on that floor holds",
     {"cmake/floors.txt": "1.1 components/top/low\n"},
     2, ["components/top/low is on 1.1, but no unit on floor 1 holds its folder"]),
    ("sideways pairs that close a circle",
     {"cmake/floors.txt": "sideways components/side components/mid\n"},
     2, ["closes a circle"]),
    ("a sideways pair across two floors",
     {"cmake/floors.txt": "sideways components/top components/mid\n"},
     2, ["are not on one floor"]),
]


def check(condition, what):
    if not condition:
        failures.append(what)


def write_tree(root, changes):
    files = dict(TREE)
    for path, text in changes.items():
        if text is None:
            files.pop(path, None)
        elif isinstance(text, tuple):
            files[path] = text[1]
        else:
            files[path] = files.get(path, "") + text
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def main(script):
    for name, changes, status, texts in CASES:
        root = tempfile.mkdtemp()
        try:
            write_tree(root, changes)
            done = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
            out = done.stdout + done.stderr
            check(done.returncode == status, f"{name}: exit {status} expected, got {done.returncode}: {out}")
            for text in texts:
                check(text in out, f"{name}: the output names '{text}': {out}")
        finally:
            shutil.rmtree(root)
    # The picture of the kept tree: each unit with what it links, PUBLIC links starred.
    root = tempfile.mkdtemp()
    try:
        write_tree(root, {})
        done = subprocess.run([sys.executable, script, "--links", root], capture_output=True, text=True)
        for line in ("  components/mid -> side base*", "  components/top -> mid base  (tests also: side)"):
            check(line in done.stdout.splitlines(), f"--links prints '{line}': {done.stdout}{done.stderr}")
    finally:
        shutil.rmtree(root)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
