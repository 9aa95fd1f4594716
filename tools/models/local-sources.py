#!/usr/bin/env python3
"""The product's tamsel-service on fresh folders, taking its models from where users keep them.

  1. offline: a hub cache made by huggingface_hub's own hf_hub_download (the tokenizer and the text
     model at the pinned revision) in HF_HUB_CACHE, the detector's copy (the nudenet wheel's file, the
     pin's bytes) in a TAMSEL_MODELS_FROM folder at DIR/deepghs/nudenet_onnx/320n.onnx, HF_HUB_OFFLINE=1
     and HF_ENDPOINT at a closed loopback port: the text model and the detector are installed from the
     cache and the folder and loaded, no byte comes from a network, nothing in the folder or the cache
     changes; Marqo, which no source has, fails with a record that names it and each source's answer,
     and a classify is answered closed (never "allow").
  2. the same with the detector at DIR/320n.onnx, the folder given with --models-from.
  3. online with no local source: the text model comes from the hub, under its second published name.

Prints one JSON line per run with the time from the program's start until the models it could have
were loaded. Exit status: 0 done, 77 skipped (the reference environment, the detector's copy or the
hub cannot be had here), 1 a fault.

    local-sources.py --service PROGRAM [--host PROGRAM] [--cache DIR] [--venv DIR]
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77
WAIT_S = 300
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
real_models = __import__("real-models")

TEXT = "minilm-l6-v2-int8"
TOKENIZER = TEXT + "-tokenizer"
DETECTOR = "nudenet-320n"
MARQO = "marqo-nsfw-384"
ORIGIN = "chrome-extension://abcdefghijklmnopabcdefghijklmnop"


def fail(message):
    raise SystemExit(f"local-sources: {message}")


def make_hub_cache(python, cache, pins):
    """The tokenizer and the text model at the pin, by huggingface_hub itself; the model file under
    the first published name the hub serves. Answers the files made, or why none could be."""
    text = pins[TEXT]
    script = (
        "import json, sys\n"
        "from huggingface_hub import hf_hub_download\n"
        "repo, rev, names = sys.argv[1], sys.argv[2], sys.argv[3:]\n"
        "out = {}\n"
        "for name in names:\n"
        "    try:\n"
        "        out[name] = hf_hub_download(repo, name, revision=rev)\n"
        "    except Exception as e:\n"
        "        out[name] = 'FAILED ' + type(e).__name__ + ': ' + str(e).splitlines()[0]\n"
        "print(json.dumps(out))\n")
    env = dict(os.environ, HF_HUB_CACHE=cache)
    env.pop("HF_HUB_OFFLINE", None)
    names = [pins[TOKENIZER]["file"], text["file"], "onnx/model_quantized.onnx"]
    run = subprocess.run([python, "-c", script, text["repo"], text["revision"], *names], env=env,
                         capture_output=True, text=True, timeout=900)
    if run.returncode != 0:
        return None, f"hf_hub_download did not run: {run.stderr.strip()[-400:]}"
    made = json.loads(run.stdout)
    for name, result in made.items():
        print(f"local-sources: hf_hub_download {name}: {result}", flush=True)
    tokenizer_ok = not made[names[0]].startswith("FAILED")
    model_ok = any(not made[n].startswith("FAILED") for n in names[1:])
    if not (tokenizer_ok and model_ok):
        return None, "the hub serves the text model's files to huggingface_hub nowhere here: " + json.dumps(made)
    return made, None


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tree(folder):
    """Every entry below the folder with what a write, a move or a link would change."""
    out = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            info = os.lstat(path)
            out[path] = (info.st_size, info.st_mtime_ns, info.st_nlink, info.st_ino)
    return out


class Service:
    def __init__(self, program, env, arguments=()):
        self.lines = []
        self.started = time.monotonic()
        self.child = subprocess.Popen([program, *arguments], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.child.stderr:
            self.lines.append(line.rstrip("\n"))

    def wait_line(self, prefix, since=0):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for line in self.lines[since:]:
                if line.startswith(prefix):
                    return line[len(prefix):].strip()
            if self.child.poll() is not None:
                fail(f"the service ended ({self.child.returncode}): " + "\n".join(self.lines[-20:]))
            time.sleep(0.05)
        fail(f"no line '{prefix}' from the service")

    def stop(self):
        self.child.send_signal(signal.SIGTERM)
        try:
            self.child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()


def records(log):
    out = []
    if os.path.exists(log):
        with open(log, encoding="utf-8") as lines:
            for line in lines:
                try:
                    out.append(json.loads(line))
                except json.JSONDecodeError:
                    pass
    return out


def wait_for(log, service, done):
    while True:
        seen = records(log)
        if done(seen):
            return seen, time.monotonic() - service.started
        if service.child.poll() is not None:
            fail(f"the service ended ({service.child.returncode}): " + "\n".join(service.lines[-20:]))
        if time.monotonic() - service.started > WAIT_S:
            fail(f"not done within {WAIT_S} s; last records: " + json.dumps([r["msg"] for r in seen[-15:]]))
        time.sleep(0.05)


def loaded(seen, model):
    return next((r for r in seen if r["event"] == "models.loaded" and f"model {model} " in r["msg"]), None)


def event_for(seen, event, model):
    return next((r for r in seen if r["event"] == event and f"model {model} " in r["msg"] or
                 r["event"] == event and f"model file {model} " in r["msg"]), None)


def request(port, method, route, body=None, headers=None, token=None):
    all_headers = {"origin": ORIGIN, **(headers or {})}
    if token:
        all_headers["authorization"] = f"Bearer {token}"
    req = urllib.request.Request(f"http://127.0.0.1:{port}{route}", data=body, method=method, headers=all_headers)
    try:
        with urllib.request.urlopen(req, timeout=60) as answer:
            return answer.status, json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as error:
        text = error.read()
        try:
            return error.code, json.loads(text)
        except ValueError:
            return error.code, text.decode(errors="replace")


def classify(service, port, image):
    """Pairs as an add-on does and sends one classify; answers (status, document)."""
    since = len(service.lines)
    service.child.send_signal(signal.SIGUSR1)
    code = service.wait_line("tamsel-service: pairing code", since)
    status, paired = request(port, "POST", "/v1/extension/pair", json.dumps({
        "protocol_version": 1, "pairing_code": code, "installation_id": os.urandom(16).hex(),
        "extension_version": "0.1.0", "browser_family": "chromium", "browser_name": "Chromium",
        "capabilities": ["image_filtering"]}).encode(), {"content-type": "application/json"})
    if status != 200:
        fail(f"pairing answered {status}: {paired}")
    import hashlib
    metadata = json.dumps({
        "protocol_version": 1, "media_url": "https://images.example.org/astronaut.png",
        "page_url": "https://pages.example.org/gallery", "image_sha256": hashlib.sha256(image).hexdigest(),
        "content_type": "image/png", "payload": "original",
        "context": {"title": "Gallery", "description": "", "nearby_text": "", "alt_text": "", "hashtags": []},
        "candidates": {"link_hrefs": [], "embed_urls": [], "redirect_targets": [], "destination_hints": []}})
    boundary = "----tamsel" + os.urandom(8).hex()
    body = (f"--{boundary}\r\ncontent-disposition: form-data; name=\"metadata\"\r\ncontent-type: application/json"
            f"\r\n\r\n{metadata}\r\n--{boundary}\r\ncontent-disposition: form-data; name=\"image\"; "
            f"filename=\"image\"\r\ncontent-type: image/png\r\n\r\n").encode() + image + f"\r\n--{boundary}--\r\n".encode()
    headers = {"content-type": f"multipart/form-data; boundary={boundary}"}
    # Without a required model the service answers a retryable error (the add-on keeps the image
    # hidden); a few tries show that it stays so.
    deadline = time.monotonic() + 5
    while True:
        status, answer = request(port, "POST", "/v1/classify", body, headers, paired["session_token"])
        if not (isinstance(answer, dict) and answer.get("retryable")) or time.monotonic() > deadline:
            return status, answer
        time.sleep(0.2)


def run_service(args, home, folders=None, cache=None, offline=True, endpoint=None, on_command_line=False):
    env = dict(os.environ)
    for name in ("TAMSEL_MODELS_FROM", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE", "HF_HOME", "HUGGINGFACE_HUB_CACHE"):
        env.pop(name, None)
    env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_STATE_HOME=os.path.join(home, "state"),
               TAMSEL_DATA_DIR=os.path.join(home, "data"), TAMSEL_CONFIG_DIR=os.path.join(home, "config"),
               TAMSEL_BIND="127.0.0.1:0", HF_HUB_CACHE=cache or os.path.join(home, "empty-hub-cache"))
    env["TAMSEL_INFERENCE_HOST"] = args.host or "in-process"
    arguments = []
    if folders and on_command_line:
        for folder in folders:
            arguments += ["--models-from", folder]
    elif folders:
        env["TAMSEL_MODELS_FROM"] = ":".join(folders)
    if offline:
        env["HF_HUB_OFFLINE"] = "1"
    if endpoint:
        env["HF_ENDPOINT"] = endpoint
    return Service(args.service, env, arguments), os.path.join(home, "config", "tamsel-service.jsonl")


def offline_run(args, pins, made_cache, placement, image, on_command_line):
    with tempfile.TemporaryDirectory(prefix="tamsel-local-sources-") as home:
        cache = os.path.join(home, "hub-cache")
        shutil.copytree(made_cache, cache, symlinks=True)
        folder = os.path.join(home, "my models")
        os.makedirs(os.path.dirname(os.path.join(folder, placement)), exist_ok=True)
        shutil.copyfile(args.detector, os.path.join(folder, placement))
        before = (tree(folder), tree(cache))
        service, log = run_service(args, home, [folder], cache, True, f"https://127.0.0.1:{closed_port()}",
                                   on_command_line)
        try:
            port = int(service.wait_line("tamsel-service: listening on").rsplit(":", 1)[1])
            seen, seconds = wait_for(log, service, lambda s: loaded(s, TEXT) and loaded(s, DETECTOR) and
                                     event_for(s, "models.download_failed", MARQO))
            status, answer = classify(service, port, image)
        finally:
            service.stop()
        seen = records(log)
        if (tree(folder), tree(cache)) != before:
            fail("the folder or the hub's cache changed")
        sources = {}
        for r in seen:
            if r["event"] == "models.source_installed":
                model = r["msg"].split()[2]
                sources[model] = r["msg"]
        for model, source in ((TEXT, "hub-cache"), (TOKENIZER, "hub-cache"), (DETECTOR, "folder")):
            if f"installed from {source}:" not in sources.get(model, ""):
                fail(f"{model} was not installed from the {source}: {sources.get(model)}")
        if any(r["event"] in ("models.download_source_failed",) for r in seen):
            fail("a download was attempted")
        marqo = event_for(seen, "models.download_failed", MARQO)["msg"]
        pin = pins[MARQO]
        for needed in (MARQO, pin["repo"], pin["file"], "downloads are off (HF_HUB_OFFLINE)", "store: not installed",
                       "folder ", "hub-cache ", "not found", "put the file in a folder and start with --models-from DIR"):
            if needed not in marqo:
                fail(f"the Marqo record does not say '{needed}': {marqo}")
        verdict = answer.get("verdict") if isinstance(answer, dict) else None
        if verdict == "allow":
            fail(f"a classify without Marqo was allowed: {answer}")
        installed = os.path.join(home, "data", "models", DETECTOR)
        given = "--models-from" if on_command_line else "TAMSEL_MODELS_FROM"
        return {"run": f"offline, detector at DIR/{placement} ({given})", "available_loaded_s": round(seconds, 2),
                "text_loaded_ms": loaded(seen, TEXT)["mono_ms"], "detector_loaded_ms": loaded(seen, DETECTOR)["mono_ms"],
                "classify": {"status": status, "answer": answer}, "marqo_record": marqo,
                "detector_installed": os.path.isdir(installed)}


def online_run(args, image):
    with tempfile.TemporaryDirectory(prefix="tamsel-local-sources-") as home:
        service, log = run_service(args, home, None, None, False, None)
        try:
            seen, seconds = wait_for(log, service, lambda s: loaded(s, TEXT) or
                                     event_for(s, "models.optional_download_failed", TEXT))
        finally:
            service.stop()
        seen = records(log)
        failed = event_for(seen, "models.optional_download_failed", TEXT)
        if failed:
            fail(f"the text model did not come from the hub: {failed['msg']}")
        source = next((r["msg"] for r in seen if r["event"] == "models.source_installed" and
                       f"model file {TEXT} " in r["msg"]), "")
        if "installed from hub:" not in source or "onnx/model_quantized.onnx at " not in source:
            fail(f"the text model was not fetched under its second name: {source}")
        return {"run": "online, no local source", "text_loaded_s": round(seconds, 2), "text_source": source}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--host", default="")
    parser.add_argument("--cache", default=real_models.default_cache())
    parser.add_argument("--venv", default=real_models.default_venv())
    args = parser.parse_args()
    args.service = os.path.abspath(args.service)
    args.host = os.path.abspath(args.host) if args.host else ""
    python = os.path.join(args.venv, "bin", "python")
    if not os.path.isfile(python):
        print(f"SKIPPED: no reference environment at {args.venv} (models.reference_env made none)")
        return SKIP
    try:
        with open(os.path.join(args.cache, "real-models.json"), encoding="utf-8") as listing:
            args.detector = json.load(listing)["files"][DETECTOR]["path"]
    except (OSError, KeyError, ValueError):
        args.detector = ""
    if not os.path.exists(args.detector):
        print(f"SKIPPED: the cache {args.cache} holds no copy of the detector (models.fetch found none)")
        return SKIP
    photo = next((os.path.join(root, "astronaut.png") for root, _, files in os.walk(os.path.join(args.venv, "lib"))
                  if "astronaut.png" in files and root.endswith(os.path.join("skimage", "data"))), None)
    if photo is None:
        print("SKIPPED: the reference environment has no sample photo")
        return SKIP
    image = open(photo, "rb").read()
    pins = real_models.read_pins()
    with tempfile.TemporaryDirectory(prefix="tamsel-hf-cache-") as made:
        _, why = make_hub_cache(python, made, pins)
        if why:
            print(f"SKIPPED: {why}")
            return SKIP
        for placement, on_command_line in (("deepghs/nudenet_onnx/320n.onnx", False), ("320n.onnx", True)):
            print(json.dumps(offline_run(args, pins, made, placement, image, on_command_line)), flush=True)
    print(json.dumps(online_run(args, image)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
