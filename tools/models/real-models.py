#!/usr/bin/env python3
"""Fetches the three real models into a cache folder outside the checkout, for the tests that run them.

The pins are the product's own (components/inference/src/builtin_manifests.cpp, read here so that they
have one home). Every file is checked by size and SHA-256 as it arrives and again on every use; a file
that does not match is removed and never used. Where the hub does not serve a pinned file, the script
tries, in this order, what the note beside each model allows:
  - the text model: the same bytes under the repository's other name for them (onnx/model_quantized.onnx);
  - the detector: the copy that the detector's own package on the Python registry carries, only when
    its size and SHA-256 equal the pin's.
What can be had neither way is recorded with the answers seen, and the tests that need it skip.

    real-models.py fetch [--cache DIR]   download what is missing, verify all, write DIR/real-models.json
    real-models.py verify [--cache DIR]  verify what real-models.json lists; exit 1 on a mismatch
    real-models.py venv [--venv DIR]     make the reference environment (onnxruntime, tokenizers, pillow,
                                         numpy, the detector's package, scikit-image's sample photos,
                                         the hub's own client)

Exit status: 0 done, 77 nothing could be reached (the tests skip), 1 a fault.
The hub's address is HF_ENDPOINT (default https://huggingface.co), as its own clients read it; TLS trust
and proxies come from the usual variables (SSL_CERT_FILE, REQUESTS_CA_BUNDLE, CURL_CA_BUNDLE, https_proxy).
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request
import zipfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILTIN = os.path.join(ROOT, "components", "inference", "src", "builtin_manifests.cpp")

# The reference libraries, pinned so that a later release cannot move the figures.
REFERENCE_PACKAGES = [
    "numpy==2.2.6",
    "onnxruntime==1.30.0",  # the release the product loads (/opt/tamsel/ort, scripts/setup)
    "tokenizers==0.21.1",
    "pillow==11.2.1",
    "opencv-python-headless==4.11.0.86",
    "nudenet==3.4.2",
    "scikit-image==0.25.2",
    "huggingface_hub==0.36.2",  # the hub's own client, which makes the hub cache of the local-source tests
]
DETECTOR_WHEEL = ("nudenet", "3.4.2", "nudenet/320n.onnx")
# Not pinned by the product: the repository's full-precision text model, read only to tell what the
# int8 file costs in cosine.
FULL_PRECISION_TEXT = ("Xenova/all-MiniLM-L6-v2", "onnx/model.onnx")


def cache_home():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tamsel-tests")


def default_cache():
    return os.environ.get("TAMSEL_REAL_MODELS") or os.path.join(cache_home(), "real-models")


def default_venv():
    """One environment per list of reference packages (the build names the same folder)."""
    if os.environ.get("TAMSEL_REFERENCE_VENV"):
        return os.environ["TAMSEL_REFERENCE_VENV"]
    listing = re.search(r"REFERENCE_PACKAGES = \[[^]]*\]", open(__file__, encoding="utf-8").read()).group(0)
    key = hashlib.sha256(listing.encode("utf-8")).hexdigest()[:12]
    return os.path.join(cache_home(), f"reference-venv-{key}")


def hub_origin():
    return (os.environ.get("HF_ENDPOINT") or "https://huggingface.co").rstrip("/")


def read_pins():
    """The product's pins, by model id: repo, revision, file, sha256, size."""
    text = open(BUILTIN, encoding="utf-8").read()
    consts = dict(re.findall(r'constexpr std::string_view (k\w+) = "([^"]*)";', text))

    def value(expr):
        expr = expr.strip()
        m = re.fullmatch(r'"([^"]*)"', expr)
        if m:
            return m.group(1)
        m = re.fullmatch(r"std::string\((k\w+)\)", expr) or re.fullmatch(r"(k\w+)", expr)
        if m and m.group(1) in consts:
            return consts[m.group(1)]
        return None

    pins = {}
    starts = [m.start() for m in re.finditer(r"\.repo\s*=", text)] + [len(text)]
    for begin, end in zip(starts, starts[1:]):
        segment = text[begin:end]
        fields = {}
        for name, expr in re.findall(r"\.(\w+)\s*=\s*([^,}]+?)\s*(?=[,}])", segment):
            fields.setdefault(name, expr)
        pin = {k: value(fields.get(k, "")) for k in ("repo", "revision", "file", "sha256")}
        size = fields.get("size_bytes", "").replace("'", "")
        if None in pin.values() or not size.isdigit():
            continue
        pin["size"] = int(size)
        pins[pin["file"]] = pin
    named = {}
    for pin in pins.values():
        if pin["file"] == "tokenizer.json":
            named["minilm-l6-v2-int8-tokenizer"] = pin
        elif "MiniLM" in pin["repo"]:
            named["minilm-l6-v2-int8"] = pin
        elif "nudenet" in pin["repo"]:
            named["nudenet-320n"] = pin
        elif "Marqo" in pin["repo"]:
            named["marqo-nsfw-384"] = pin
    if len(named) != 4:
        raise SystemExit(f"real-models: read {len(named)} of the 4 pins from {BUILTIN}")
    return named


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def context():
    bundle = next((os.environ[v] for v in ("SSL_CERT_FILE", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE")
                   if os.environ.get(v) and os.path.isfile(os.environ[v])), None)
    return ssl.create_default_context(cafile=bundle)


def download(url, target, size=None, sha256=None):
    """Downloads url into target through a partial file; answers (status, detail)."""
    partial = target + ".partial"
    digest = hashlib.sha256()
    got = 0
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers={"User-Agent": "tamsel-tests"}),
                                    context=context(), timeout=300) as answer, open(partial, "wb") as out:
            for block in iter(lambda: answer.read(1 << 20), b""):
                got += len(block)
                if size is not None and got > size:
                    raise ValueError(f"more than the pinned {size} bytes")
                digest.update(block)
                out.write(block)
    except urllib.error.HTTPError as e:
        _remove(partial)
        return e.code, f"HTTP {e.code}"
    except (urllib.error.URLError, OSError, ValueError) as e:
        _remove(partial)
        return None, str(getattr(e, "reason", e))
    if (size is not None and got != size) or (sha256 is not None and digest.hexdigest() != sha256):
        _remove(partial)
        return 200, f"served {got} bytes with SHA-256 {digest.hexdigest()}, not the pin's"
    os.replace(partial, target)
    return 200, f"{got} bytes, SHA-256 {digest.hexdigest()}"


def _remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def from_wheel(pin, target):
    """The detector's file from its own package, only if it is the pinned bytes."""
    name, version, member = DETECTOR_WHEEL
    with tempfile.TemporaryDirectory() as work:
        # The reference environment has pip for certain; a system's own interpreter may not.
        python = os.path.join(default_venv(), "bin", "python")
        if not os.path.isfile(python):
            python = sys.executable
        cmd = [python, "-m", "pip", "download", "--quiet", "--no-deps", "--only-binary", ":all:",
               "-d", work, f"{name}=={version}"]
        if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode != 0:
            return None, f"pip download {name}=={version} failed"
        wheel = next((os.path.join(work, f) for f in os.listdir(work) if f.endswith(".whl")), None)
        if wheel is None:
            return None, "no wheel downloaded"
        with zipfile.ZipFile(wheel) as z, z.open(member) as src, open(target + ".partial", "wb") as out:
            shutil.copyfileobj(src, out)
    seen = sha256_of(target + ".partial")
    size = os.path.getsize(target + ".partial")
    if seen != pin["sha256"] or size != pin["size"]:
        _remove(target + ".partial")
        return 200, f"{name} {version} carries {size} bytes with SHA-256 {seen}, not the pin's"
    os.replace(target + ".partial", target)
    return 200, f"{name} {version} wheel: {size} bytes, SHA-256 equal to the pin's"


def fetch(cache):
    os.makedirs(cache, exist_ok=True)
    pins = read_pins()
    record = {"hub": hub_origin(), "files": {}, "unavailable": {}}
    reached = False
    for model, pin in pins.items():
        target = os.path.join(cache, model + os.path.splitext(pin["file"])[1])
        answers = []
        if os.path.isfile(target) and sha256_of(target) == pin["sha256"]:
            record["files"][model] = {"path": target, "sha256": pin["sha256"], "source": "cache", **pin}
            reached = True
            continue
        url = f"{hub_origin()}/{pin['repo']}/resolve/{pin['revision']}/{pin['file']}"
        status, detail = download(url, target, pin["size"], pin["sha256"])
        answers.append(f"{url}: {detail}")
        source = url
        if status is not None:
            reached = True
        if status != 200 and model == "minilm-l6-v2-int8":
            url = f"{hub_origin()}/{pin['repo']}/resolve/{pin['revision']}/onnx/model_quantized.onnx"
            status, detail = download(url, target, pin["size"], pin["sha256"])
            answers.append(f"{url}: {detail}")
            source = url
        if status != 200 and model == "nudenet-320n":
            status, detail = from_wheel(pin, target)
            answers.append(f"registry: {detail}")
            source = "python registry: " + " ".join(DETECTOR_WHEEL[:2])
            if status is not None:
                reached = True
        if os.path.isfile(target):
            record["files"][model] = {"path": target, "sha256": pin["sha256"], "source": source,
                                      "answers": answers, **pin}
        else:
            record["unavailable"][model] = answers
    repo, file = FULL_PRECISION_TEXT
    target = os.path.join(cache, "minilm-l6-v2-fp32.onnx")
    if not os.path.isfile(target):
        url = f"{hub_origin()}/{repo}/resolve/main/{file}"
        status, detail = download(url, target)
        if status != 200:
            record["unavailable"]["minilm-l6-v2-fp32"] = [f"{url}: {detail}"]
    if os.path.isfile(target):
        record["files"]["minilm-l6-v2-fp32"] = {"path": target, "sha256": sha256_of(target),
                                                "source": f"{hub_origin()}/{repo}/resolve/main/{file}"}
    with open(os.path.join(cache, "real-models.json.partial"), "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2, sort_keys=True)
    os.replace(os.path.join(cache, "real-models.json.partial"), os.path.join(cache, "real-models.json"))
    for model, answers in record["unavailable"].items():
        print(f"real-models: {model} unavailable: " + "; ".join(answers), file=sys.stderr)
    if not record["files"] and not reached:
        return SKIP
    return 0


def verify(cache):
    listing = os.path.join(cache, "real-models.json")
    if not os.path.isfile(listing):
        print(f"real-models: {listing} is missing; run fetch first", file=sys.stderr)
        return SKIP
    record = json.load(open(listing, encoding="utf-8"))
    bad = [m for m, f in record["files"].items() if not os.path.isfile(f["path"]) or sha256_of(f["path"]) != f["sha256"]]
    for model in bad:
        print(f"real-models: {model} does not match its SHA-256; removed", file=sys.stderr)
        _remove(record["files"][model]["path"])
    return 1 if bad else 0


def venv(folder):
    """Makes the environment once per package list. Several checkouts may share it: the making is
    serialised by a lock, and a new environment is put in place whole, so that a test that reads it
    meanwhile sees either the old one or the new one, never a half-installed one."""
    import fcntl

    python = os.path.join(folder, "bin", "python")
    stamp = os.path.join(folder, "tamsel-reference.txt")
    wanted = "\n".join(REFERENCE_PACKAGES) + "\n"
    os.makedirs(os.path.dirname(folder) or ".", exist_ok=True)
    with open(folder + ".lock", "w", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isfile(stamp) and open(stamp, encoding="utf-8").read() == wanted and os.path.isfile(python):
            print(python)
            return 0
        partial = folder + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        if subprocess.run([sys.executable, "-m", "venv", partial]).returncode != 0:
            return 1
        pip = [os.path.join(partial, "bin", "python"), "-m", "pip", "install", "--quiet",
               "--disable-pip-version-check", "--only-binary", ":all:"]
        if subprocess.run(pip + REFERENCE_PACKAGES).returncode != 0:
            shutil.rmtree(partial, ignore_errors=True)
            print("real-models: the Python registry cannot be reached; the reference tests skip", file=sys.stderr)
            return SKIP
        with open(os.path.join(partial, "tamsel-reference.txt"), "w", encoding="utf-8") as f:
            f.write(wanted)
        shutil.rmtree(folder, ignore_errors=True)
        os.rename(partial, folder)
    print(python)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["fetch", "verify", "venv", "pins"])
    parser.add_argument("--cache", default=default_cache())
    parser.add_argument("--venv", default=default_venv())
    args = parser.parse_args()
    if args.command == "fetch":
        return fetch(args.cache)
    if args.command == "verify":
        return verify(args.cache)
    if args.command == "venv":
        return venv(args.venv)
    json.dump(read_pins(), sys.stdout, indent=2, sort_keys=True)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
