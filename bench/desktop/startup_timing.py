#!/usr/bin/env python3
"""Start-up cost of tamsel-desktop's one-shot modes against its usage-error exit, measured in one run.

    bench/desktop/startup_timing.py build/release/bin/tamsel-desktop [runs]

Each command runs `runs` times (default 30) over a fresh, empty home folder; the report gives the
median wall time of each and its ratio to the usage-error exit of the same binary.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time


def median_seconds(program, args, env, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([program, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    with tempfile.TemporaryDirectory() as home:
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": home,
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            "TAMSEL_CONFIG_DIR": os.path.join(home, "config"),
        }
        baseline = median_seconds(program, ["--no-such-option"], env, runs)
        print(f"usage error (baseline): {baseline * 1000:.2f} ms")
        for name, args in (("--self-check", ["--self-check"]), ("--list-browsers (empty registry)", ["--list-browsers"])):
            took = median_seconds(program, args, env, runs)
            print(f"{name}: {took * 1000:.2f} ms, {took / baseline:.2f}x the usage error")


if __name__ == "__main__":
    main()
