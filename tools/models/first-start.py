#!/usr/bin/env python3
"""A new user's first start with the real models: tamsel-service-real-models on fresh folders, with
the models in the service's own process, until the three models are loaded. (The inference host
checks image files against its own copy of the built-in pins, so it refuses the Marqo stand-in: the
host's placement can only run once the hub serves Marqo.)

The service downloads the text model from the hub (at HF_ENDPOINT, as its own clients read it), the
detector from its loopback mirror after the hub refused it, and the Marqo stand-in from the mirror
(apps/service/tests/real_models_service.cpp says why). Each run must end with every model loaded and
no download or load failure in its records; the script prints the time from the
program's start until the required models were loaded (from then on a paired browser's heartbeat
says "protected"), until the text model was loaded, and the bytes that arrived from each source.

    first-start.py --service PROGRAM --marqo FILE [--cache DIR] [--runs N]

The detector's copy is the one real-models.py fetched into the cache (DIR/real-models.json names it;
the default cache is TAMSEL_REAL_MODELS). Exit status: 0 done, 77 the hub cannot be reached or the
cache has no detector (skipped), 1 a fault.
"""
import argparse
import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77
WAIT_S = 300
REQUIRED = ("marqo-nsfw-384", "nudenet-320n")
TEXT = "minilm-l6-v2-int8"
FAILURES = ("models.download_failed", "models.optional_download_failed", "models.load_failed",
            "models.text_unavailable")
# The hub serves the text model here under this name (the pin's own bytes).
PROBE = "Xenova/all-MiniLM-L6-v2/resolve/751bff37182d3f1213fa05d7196b954e230abad9/tokenizer.json"


def hub_unreachable():
    origin = (os.environ.get("HF_ENDPOINT") or "https://huggingface.co").rstrip("/")
    request = urllib.request.Request(f"{origin}/{PROBE}", headers={"Range": "bytes=0-0"})
    try:
        with urllib.request.urlopen(request, timeout=30, context=ssl.create_default_context()):
            return None
    except urllib.error.HTTPError as error:
        return f"{origin} answers {error.code} for {PROBE}"
    except (urllib.error.URLError, OSError) as error:
        return f"{origin} cannot be reached: {error}"


def records(log):
    if not os.path.exists(log):
        return []
    out = []
    with open(log, encoding="utf-8") as lines:
        for line in lines:
            try:
                out.append(json.loads(line))
            except json.JSONDecodeError:
                pass  # a line still being written
    return out


def loaded_at(seen, model):
    for record in seen:
        if record["event"] == "models.loaded" and f"model {model} " in record["msg"]:
            return record["mono_ms"]
    return None


def first_start(args):
    with tempfile.TemporaryDirectory(prefix="tamsel-first-start-") as home:
        env = {name: value for name, value in os.environ.items()}
        env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_STATE_HOME=os.path.join(home, "state"),
                   TAMSEL_DATA_DIR=os.path.join(home, "data"), TAMSEL_CONFIG_DIR=os.path.join(home, "config"),
                   TAMSEL_BIND="127.0.0.1:0", TAMSEL_INFERENCE_HOST="in-process")
        log = os.path.join(home, "config", "tamsel-service.jsonl")
        started = time.monotonic()
        child = subprocess.Popen([args.service, args.detector, args.marqo], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            while True:
                seen = records(log)
                failed = [r for r in seen if r["event"] in FAILURES]
                if failed:
                    raise SystemExit(f"{failed[0]['event']}: {failed[0]['msg']}")
                times = {m: loaded_at(seen, m) for m in REQUIRED + (TEXT,)}
                if all(t is not None for t in times.values()):
                    wall_s = time.monotonic() - started
                    break
                if child.poll() is not None:
                    raise SystemExit(f"the service ended ({child.returncode}): "
                                     f"{child.stderr.read().decode(errors='replace')}")
                if time.monotonic() - started > WAIT_S:
                    raise SystemExit(f"the models were not loaded within {WAIT_S} s")
                time.sleep(0.05)
        finally:
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(timeout=30)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        models = os.path.join(home, "data", "models")
        sizes = {}
        for item in sorted(os.listdir(models)):
            total = 0
            for folder, _, files in os.walk(os.path.join(models, item)):
                # The installed files: not the state records, the markers or a partial download.
                total += sum(os.path.getsize(os.path.join(folder, f)) for f in files
                             if f != "state.json" and not f.endswith((".verified.json", ".part")))
            sizes[item] = total
        sources = [r["msg"] for r in seen if r["event"] == "models.download_source_failed"]
        return {
            "required_loaded_ms": max(times[m] for m in REQUIRED),
            "text_loaded_ms": times[TEXT],
            "seen_after_s": round(wall_s, 2),
            "bytes_from_hub": sizes.get(TEXT, 0) + sizes.get(TEXT + "-tokenizer", 0),
            "bytes_from_mirror": sum(sizes.get(m, 0) for m in REQUIRED),
            "sources_failed": sources,
        }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--cache", default=os.environ.get("TAMSEL_REAL_MODELS", ""))
    parser.add_argument("--marqo", required=True)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    args.service = os.path.abspath(args.service)
    try:
        with open(os.path.join(args.cache, "real-models.json"), encoding="utf-8") as listing:
            args.detector = json.load(listing)["files"]["nudenet-320n"]["path"]
    except (OSError, KeyError, ValueError):
        args.detector = ""
    if not os.path.exists(args.detector):
        print(f"SKIPPED: the cache {args.cache or '(none)'} holds no copy of the detector (models.fetch found none)")
        return SKIP
    why = hub_unreachable()
    if why:
        print(f"SKIPPED: {why}")
        return SKIP
    for _ in range(args.runs):
        print(json.dumps(first_start(args)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
