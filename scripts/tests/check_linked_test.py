#!/usr/bin/env python3
"""The link check over a small build tree: archives made with ar and the maps a linker would leave.

    check_linked_test.py CHECK_LINKED
"""
import os
import subprocess
import sys
import tempfile

PROGRAMS = ("tamsel-desktop", "tamsel-inference-host", "tamsel-updater", "tamsel-service")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def archive(path, members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    folder = os.path.dirname(path)
    files = []
    for member in members:
        with open(os.path.join(folder, member), "wb") as out:
            out.write(b"\0")
        files.append(member)
    subprocess.run(["ar", "rc", os.path.basename(path)] + files, cwd=folder, check=True)


def write_map(build, program, taken):
    folder = os.path.join(build, "apps", program)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, program + ".map"), "w") as out:
        out.write("Archive member included to satisfy reference by file (symbol)\n\n")
        for library, member in taken:
            # Long names stand alone with the reference on the next line; short ones share it.
            # The linker names an archive as the link line did: relative to the build tree or whole.
            named = library if library.startswith("tools/") else os.path.join(build, library)
            out.write(f"{named}({member})\n")
            out.write(f"                              {folder}/main.cpp.o (symbol)\n")
        out.write("\nDiscarded input sections\n\n")
        # Past the archive section a member-like line is no inclusion.
        out.write(f"{os.path.join(build, 'components/x/libtamsel_x.a')}(late.o)\n")


def run(script, build):
    command = [sys.executable, script, build]
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main(script):
    with tempfile.TemporaryDirectory() as build:
        archive(os.path.join(build, "components/x/libtamsel_x.a"), ["used.o", "late.o", "dead.o"])
        archive(os.path.join(build, "components/x/libtamsel_x_testing.a"), ["fake.o"])
        archive(os.path.join(build, "apps/service/libtamsel_service_root.a"), ["wiring.o", "spare.o"])
        # Libraries of other tools are no product libraries.
        archive(os.path.join(build, "tools/page-server/libtamsel_page_server.a"), ["server.o"])

        code, out = run(script, build)
        check(code == 2 and "tamsel-desktop" in out, f"no maps: exit 2 naming the programs, got {code}: {out}")

        write_map(build, "tamsel-desktop", [("components/x/libtamsel_x.a", "used.o")])
        write_map(build, "tamsel-inference-host", [])
        write_map(build, "tamsel-updater", [])
        write_map(build, "tamsel-service", [("apps/service/libtamsel_service_root.a", "wiring.o")])
        code, out = run(script, build)
        check(code == 1, f"unlinked members fail the check, got {code}")
        check("components/x/libtamsel_x.a(dead.o)" in out, f"dead.o is named: {out}")
        check("late.o" in out, f"a member named only after the archive section counts as unlinked: {out}")
        check("apps/service/libtamsel_service_root.a(spare.o)" in out,
              f"an unlinked member of a library under apps/ is named: {out}")
        check("used.o" not in out and "wiring.o" not in out, f"linked members are not named: {out}")
        check("fake.o" not in out and "server.o" not in out, f"testing and tool libraries are left out: {out}")

        # Once every member is taken by some program, the check passes.
        write_map(build, "tamsel-updater", [("components/x/libtamsel_x.a", "dead.o"),
                                            ("components/x/libtamsel_x.a", "late.o"),
                                            ("apps/service/libtamsel_service_root.a", "spare.o")])
        code, out = run(script, build)
        check(code == 0, f"every member linked passes, got {code}: {out}")

        # Where the tree has a build.ninja, an archive it no longer builds (left by an earlier
        # layout) is no product library; one it builds still counts.
        archive(os.path.join(build, "apps/desktop/libtamsel_old.a"), ["stale.o"])
        archive(os.path.join(build, "apps/desktop/app/libtamsel_new.a"), ["fresh.o"])
        with open(os.path.join(build, "build.ninja"), "w") as out:
            out.write("rule ar\n  command = ar\n")
            out.write("build components/x/libtamsel_x.a: ar x.o\n")
            out.write("build apps/service/libtamsel_service_root.a apps/desktop/app/libtamsel_new.a: ar y.o\n")
        code, out = run(script, build)
        check(code == 1 and "fresh.o" in out, f"an archive build.ninja builds is checked: {code}: {out}")
        check("stale.o" not in out, f"an archive build.ninja no longer builds is left out: {out}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
