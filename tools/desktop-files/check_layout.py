"""The desktop files of the build folder.

icons <share> <size>...: each hicolor PNG exists at its size, the scalable SVG is an SVG.
install <cmake> <build folder>: `cmake --install` into a fresh prefix lays out the programs, the
runtime library where they find it, the desktop entry running the installed program, and the icons.
entries <tool> <program> <built entry>: the built entry, and the application and autostart entries
that the tool writes, pass desktop-file-validate, and both name the same icon; exit 77 (skipped)
when desktop-file-validate is not installed.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

ICON = "app.tamsel.desktop"


def fail(message):
    print(message)
    sys.exit(1)


def icons(share, sizes):
    theme = os.path.join(share, "icons", "hicolor")
    for size in sizes:
        path = os.path.join(theme, f"{size}x{size}", "apps", ICON + ".png")
        with open(path, "rb") as png:
            head = png.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n":
            fail(f"{path}: not a PNG")
        width, height = struct.unpack(">II", head[16:24])
        if (width, height) != (size, size):
            fail(f"{path}: {width}x{height}, not {size}x{size}")
    with open(os.path.join(theme, "scalable", "apps", ICON + ".svg"), encoding="utf-8") as svg:
        if "<svg" not in svg.read():
            fail("the scalable icon is no SVG")
    print(f"ok: {len(sizes)} sizes and the scalable icon")


def lines(path):
    with open(path, encoding="utf-8") as entry:
        return dict(line.rstrip("\n").split("=", 1) for line in entry if "=" in line)


def entries(tool, program, built):
    validate = shutil.which("desktop-file-validate")
    if not validate:
        print("SKIPPED: desktop-file-validate (desktop-file-utils) is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as folder:
        app = os.path.join(folder, ICON + ".desktop")
        autostart = os.path.join(folder, "Tamsel.desktop")
        for kind, path in (("entry", app), ("autostart", autostart)):
            subprocess.run([tool, kind, program, path], check=True)
        checked = subprocess.run([validate, built, app, autostart], capture_output=True, text=True)
        if checked.returncode != 0 or checked.stdout.strip() or checked.stderr.strip():
            fail(f"desktop-file-validate: {checked.stdout}{checked.stderr}")
        application, started = lines(app), lines(autostart)
        for key in ("Exec", "Icon", "Categories", "StartupWMClass", "Comment"):
            if not application.get(key):
                fail(f"the application entry has no {key}")
        if application["StartupWMClass"] != ICON or application["Icon"] != ICON:
            fail(f"the entry's class and icon are {application['StartupWMClass']} and {application['Icon']}")
        if started.get("Icon") != ICON or not started.get("Comment"):
            fail(f"the autostart entry's icon and comment: {started}")
        if lines(built)["Exec"] != application["Exec"]:
            fail("the built entry runs another program")
    print("ok: both entries pass desktop-file-validate")


def install(cmake, build):
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix, "--strip"], check=True,
                       stdout=subprocess.DEVNULL)
        for part in ("bin/tamsel-desktop", "bin/tamsel-inference-host", "bin/tamsel-updater",
                     "share/icons/hicolor/512x512/apps/" + ICON + ".png",
                     "share/icons/hicolor/16x16/apps/" + ICON + ".png",
                     "share/icons/hicolor/scalable/apps/" + ICON + ".svg"):
            if not os.path.isfile(os.path.join(prefix, part)):
                fail(f"the installation has no {part}")
        program = os.path.join(prefix, "bin", "tamsel-desktop")
        entry = lines(os.path.join(prefix, "share", "applications", ICON + ".desktop"))
        if entry.get("Exec") != f'"{program}"':
            fail(f"the installed entry runs {entry.get('Exec')}")
        library = os.path.join(prefix, "lib", "tamsel", "libonnxruntime.so.1")
        if os.path.isfile(library):
            env = {"PATH": "/usr/bin:/bin", "HOME": os.path.join(prefix, "home")}
            checked = subprocess.run([program, "--self-check"], capture_output=True, text=True, env=env)
            if f"self-check: onnx runtime library: {library}\n" not in checked.stdout:
                fail(f"the installed program does not find its library: {checked.stdout}")
    print("ok: the installation is laid out")


if __name__ == "__main__":
    if sys.argv[1] == "install":
        install(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "icons":
        icons(sys.argv[2], [int(size) for size in sys.argv[3:]])
    else:
        entries(*sys.argv[2:5])
