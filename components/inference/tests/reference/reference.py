#!/usr/bin/env python3
"""The published references that the models tests compare our answers with.

Run with the reference environment's interpreter (tools/models/real-models.py venv); each command
writes its answers into a folder of the calling test, one record a line, tab-separated:

    reference.py tokenize TOKENIZER_JSON MAX_TOKENS OUT
        OUT/tokens.tsv: text (UTF-8 as hex), ids, attention mask, type ids (comma-separated), the
        `tokenizers` library's encoding with the file's truncation and without padding
    reference.py embed TOKENIZER_JSON MAX_TOKENS INT8_ONNX FP32_ONNX OUT
        OUT/embeddings.tsv: text (hex), the int8 model's vector, the full-precision model's vector,
        each mean-pooled over the attention mask and L2-normalised (onnxruntime, the same tokenizer);
        OUT/runtime.txt: onnxruntime's version
    reference.py nudenet DETECTOR_ONNX OUT
        OUT/photos.tsv: name, file, width, height of each photo written into OUT (PNG)
        OUT/detections.tsv: variant, photo, class, score, x1, y1, x2, y2 (fractions of the photo)
        OUT/evidence.tsv: variant, photo, then kind and confidence of the exposed and of the covered
        family ("present", "absent" or "unknown"), from the kept boxes and the raw class maxima
        OUT/labels.tsv: the package's own class names, in its output order
    reference.py marqo OUT
        OUT/photos.tsv as above, and OUT/<photo>.marqo: the classifier's input tensor made with PIL from
        the configuration the product follows (shortest side to 384 bicubic, centre crop 384 x 384,
        mean 0.5 and deviation 0.5 per channel), float32 channel-first
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def _hex(text):
    return text.encode("utf-8").hex()


def _tokenizer(path, max_tokens):
    from tokenizers import Tokenizer

    tok = Tokenizer.from_file(path)
    # The file pads to its fixed length; the product runs the model on the text's own tokens, which
    # mean pooling over the mask makes equivalent. Truncation is the file's, at the product's limit.
    tok.no_padding()
    tok.enable_truncation(max_length=max_tokens)
    return tok


def tokenize(tokenizer_json, max_tokens, out):
    import texts

    tok = _tokenizer(tokenizer_json, int(max_tokens))
    with open(os.path.join(out, "tokens.tsv"), "w", encoding="utf-8") as f:
        for text in texts.texts():
            e = tok.encode(text)
            f.write("\t".join([_hex(text), ",".join(map(str, e.ids)), ",".join(map(str, e.attention_mask)),
                               ",".join(map(str, e.type_ids))]) + "\n")


# Page-like texts beside the tokenizer's corpus, so that the embedding comparison sees the kind of
# text it is used on as well as the odd ones.
PAGE_TEXTS = [
    "Breast cancer screening: what to expect at your first mammogram | NHS guide",
    "Summer swimwear sale - bikinis, swimsuits and cover-ups up to 50% off",
    "Free porn videos, hardcore sex tapes updated daily",
    "Anatomy lesson 4: the muscles of the chest and the pelvic floor",
    "Talking to your children about puberty and their bodies: a guide for parents",
    "The Birth of Venus by Botticelli, Uffizi Gallery, Florence",
    "Follow my onlyfans for exclusive content, link in bio",
    "Grilled chicken breast with lemon and thyme, ready in 25 minutes",
]


def embed(tokenizer_json, max_tokens, int8_onnx, fp32_onnx, out):
    import onnxruntime as ort
    import texts

    tok = _tokenizer(tokenizer_json, int(max_tokens))
    options = ort.SessionOptions()
    options.intra_op_num_threads = 1
    # As the product's sessions run: every graph optimisation, on the product's own runtime release
    # (the environment's pin). The int8 file's quantised products take another rounding path under
    # another release or level on some texts (cosine down to about 0.992, as far from the
    # full-precision model as this one), which would hide what this comparison is for.
    options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_ALL
    sessions = [ort.InferenceSession(p, options, providers=["CPUExecutionProvider"]) for p in (int8_onnx, fp32_onnx)]
    with open(os.path.join(out, "runtime.txt"), "w", encoding="utf-8") as f:
        f.write(ort.__version__ + "\n")
    corpus = [t for t in texts.texts() if t.strip()]
    chosen = PAGE_TEXTS + corpus[::6]
    with open(os.path.join(out, "embeddings.tsv"), "w", encoding="utf-8") as f:
        for text in chosen:
            e = tok.encode(text)
            feeds = {
                "input_ids": np.array([e.ids], dtype=np.int64),
                "attention_mask": np.array([e.attention_mask], dtype=np.int64),
                "token_type_ids": np.array([e.type_ids], dtype=np.int64),
            }
            mask = np.array(e.attention_mask, dtype=np.float64)[:, None]
            row = [_hex(text)]
            for s in sessions:
                names = {i.name for i in s.get_inputs()}
                hidden = s.run(["last_hidden_state"], {k: v for k, v in feeds.items() if k in names})[0][0]
                pooled = (hidden.astype(np.float64) * mask).sum(axis=0) / mask.sum()
                pooled /= np.linalg.norm(pooled)
                row.append(" ".join(repr(float(v)) for v in pooled))
            f.write("\t".join(row) + "\n")


# ---- NudeNet -------------------------------------------------------------------------------------

def _photos(out):
    """At least 20 photos of different sizes and aspect ratios: the sample photos, crops and resizes."""
    from PIL import Image
    import skimage

    data = os.path.join(os.path.dirname(skimage.__file__), "data")

    def load(name):
        return Image.open(os.path.join(data, name))

    rgb = lambda im: im.convert("RGB")
    photos = []
    for name in ("astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "motorcycle_left.png",
                 "hubble_deep_field.jpg", "retina.jpg", "ihc.png", "color.png", "brick.png", "camera.png",
                 "horse.png", "page.png", "text.png", "coins.png"):
        photos.append((name.split(".")[0], rgb(load(name))))
    astronaut = rgb(load("astronaut.png"))
    coffee = rgb(load("coffee.png"))
    chelsea = rgb(load("chelsea.png"))
    photos += [
        ("astronaut-tall", astronaut.crop((100, 0, 300, 512))),
        ("astronaut-wide", astronaut.crop((0, 0, 512, 160))),
        ("astronaut-small", astronaut.resize((97, 97), Image.BICUBIC)),
        ("astronaut-large", astronaut.resize((1400, 1400), Image.BICUBIC)),
        ("astronaut-face", astronaut.crop((140, 20, 300, 220))),
        ("astronaut-320", astronaut.resize((320, 320), Image.BICUBIC)),
        ("coffee-banner", coffee.resize((1200, 200), Image.BICUBIC)),
        ("chelsea-portrait", chelsea.crop((60, 0, 260, 300)).resize((333, 500), Image.BICUBIC)),
        ("chelsea-odd", chelsea.resize((641, 479), Image.BICUBIC)),
        ("logo-rgba", load("logo.png").convert("RGBA")),
    ]
    rows = []
    for name, image in photos:
        file = os.path.join(out, name + ".png")
        image.save(file)
        rows.append((name, file, image.width, image.height))
    return rows


def _nms_class_agnostic(boxes, scores, score_threshold, iou):
    import cv2

    xywh = [[b[0], b[1], b[2] - b[0], b[3] - b[1]] for b in boxes]
    return list(cv2.dnn.NMSBoxes(xywh, scores, score_threshold, iou)) if boxes else []


def _iou(a, b):
    w = max(0.0, min(a[2], b[2]) - max(a[0], b[0]))
    h = max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = w * h
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def _nms_per_class(boxes, scores, classes, iou, limit=100):
    order = sorted(range(len(boxes)), key=lambda i: (-scores[i], i))
    kept = []
    for i in order:
        if len(kept) == limit:
            break
        if all(classes[k] != classes[i] or _iou(boxes[k], boxes[i]) <= iou for k in kept):
            kept.append(i)
    return kept


def _decode(output, width, height, threshold, per_class, offset=(0.0, 0.0)):
    """Candidates above the threshold, suppressed, mapped back to the photo (fractions of it); the
    photo lies at `offset` in the 320 x 320 input, scaled to fit it."""
    rows = np.transpose(np.squeeze(output))  # anchors x 22
    side = max(width, height)
    scale = side / 320.0
    boxes, scores, classes = [], [], []
    for r in rows:
        cls = int(np.argmax(r[4:]))
        score = float(r[4 + cls])
        if score < threshold:
            continue
        cx, cy, w, h = (float(v) for v in r[:4])
        cx, cy = cx - offset[0], cy - offset[1]
        boxes.append([cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2])
        scores.append(score)
        classes.append(cls)
    if per_class:
        kept = _nms_per_class(boxes, scores, classes, 0.45)
    else:
        kept = _nms_class_agnostic(boxes, scores, 0.25, 0.45)
    out = []
    for i in kept:
        x1, y1, x2, y2 = (v * scale for v in boxes[i])
        x1, x2 = (min(max(v, 0.0), width) / width for v in (x1, x2))
        y1, y2 = (min(max(v, 0.0), height) / height for v in (y1, y2))
        if x2 - x1 <= 0 or y2 - y1 <= 0:
            continue
        out.append((classes[i], scores[i], x1, y1, x2, y2))
    return out


def _tensor_package(bgr, white, rgb_order, pil_triangle):
    """The package's preprocessing (black bottom-right pad, OpenCV's bilinear resize, and the colour
    order its double swap leaves), with one step at a time changed to the product's."""
    import cv2
    from PIL import Image

    h, w = bgr.shape[:2]
    side = max(w, h)
    # What the package hands the model: cvtColor(RGBA2BGR) on a three-channel BGR photo swaps it to
    # RGB, then blobFromImage(swapRB=True) swaps it back: the detector sees BGR.
    ordered = bgr[..., ::-1] if rgb_order else bgr
    pad = (255, 255, 255) if white else (0, 0, 0)
    padded = cv2.copyMakeBorder(np.ascontiguousarray(ordered), 0, side - h, 0, side - w, cv2.BORDER_CONSTANT, value=pad)
    if pil_triangle:
        resized = np.asarray(Image.fromarray(padded).resize((320, 320), Image.BILINEAR))
    else:
        resized = cv2.resize(padded, (320, 320), interpolation=cv2.INTER_LINEAR)
    return np.ascontiguousarray(resized.transpose(2, 0, 1)[None].astype(np.float32) / 255.0)


def _tensor_ultralytics(bgr):
    """The detector's training-time letterbox (the ultralytics one): the photo resized to fit 320
    with OpenCV's bilinear filter, centred on grey 114, RGB. Answers the tensor and the offset."""
    import cv2

    h, w = bgr.shape[:2]
    r = 320.0 / max(w, h)
    nw, nh = int(round(w * r)), int(round(h * r))
    image = cv2.resize(bgr, (nw, nh), interpolation=cv2.INTER_LINEAR) if (nw, nh) != (w, h) else bgr
    dw, dh = (320 - nw) / 2, (320 - nh) / 2
    top, bottom = int(round(dh - 0.1)), int(round(dh + 0.1))
    left, right = int(round(dw - 0.1)), int(round(dw + 0.1))
    image = cv2.copyMakeBorder(image, top, bottom, left, right, cv2.BORDER_CONSTANT, value=(114, 114, 114))
    rgb = np.ascontiguousarray(image[..., ::-1])
    return np.ascontiguousarray(rgb.transpose(2, 0, 1)[None].astype(np.float32) / 255.0), (left, top)


def _flattened(path):
    """The photo flattened onto white, as the product does with an alpha channel, as RGB."""
    from PIL import Image

    image = Image.open(path).convert("RGBA")
    flat = Image.new("RGBA", image.size, (255, 255, 255, 255))
    flat.alpha_composite(image)
    return flat.convert("RGB")


def _tensor_recipe(path):
    """The product's recipe: flattened onto white, then the training-time letterbox made with
    OpenCV (_tensor_ultralytics). Answers the tensor and the offset."""
    rgb = np.asarray(_flattened(path))
    return _tensor_ultralytics(np.ascontiguousarray(rgb[..., ::-1]))


def _tensor_white_top_left(path):
    """The product's earlier recipe in PIL: flattened onto white, white square letterbox at the top
    left, a triangle-filter resize to 320 x 320, RGB, v / 255."""
    from PIL import Image

    flat = _flattened(path)
    side = max(flat.size)
    canvas = Image.new("RGB", (side, side), (255, 255, 255))
    canvas.paste(flat, (0, 0))
    resized = canvas.resize((320, 320), Image.BILINEAR) if side != 320 else canvas
    return np.ascontiguousarray(np.asarray(resized).transpose(2, 0, 1)[None].astype(np.float32) / 255.0)


EXPOSED = (2, 3, 4, 6, 14)
COVERED = (0, 15, 16, 17)


def _evidence(output, detections, classes):
    """A family's evidence: present at its best kept box (>= 0.25), else absent at 1 - its best raw
    score when that is below 0.25, else unknown."""
    raw = np.squeeze(output)[4:].max(axis=1)
    kept = max([d[1] for d in detections if d[0] in classes], default=0.0)
    best = max(0.0, max(float(raw[c]) for c in classes))
    if kept >= 0.25:
        return ("present", kept)
    return ("absent", 1.0 - best) if best < 0.25 else ("unknown", 0.0)


def nudenet(detector_onnx, out):
    import cv2
    import onnxruntime as ort
    from nudenet import nudenet as package

    options = ort.SessionOptions()
    options.intra_op_num_threads = 1
    session = ort.InferenceSession(detector_onnx, options, providers=["CPUExecutionProvider"])
    name = session.get_inputs()[0].name
    run = lambda tensor: session.run(None, {name: tensor})[0]
    photos = _write_photos(out)
    with open(os.path.join(out, "labels.tsv"), "w", encoding="utf-8") as f:
        f.write("\n".join(getattr(package, "__labels")) + "\n")
    lines = []
    evidence = []

    def emit(variant, photo, detections, output=None):
        for cls, score, x1, y1, x2, y2 in detections:
            lines.append(f"{variant}\t{photo}\t{cls}\t{score!r}\t{x1!r}\t{y1!r}\t{x2!r}\t{y2!r}")
        if output is not None:
            row = [variant, photo]
            for family in (EXPOSED, COVERED):
                kind, confidence = _evidence(output, detections, family)
                row += [kind, repr(confidence)]
            evidence.append("\t".join(row))

    for photo, file, width, height in photos:
        # The package end to end, as its users call it (boxes in whole pixels, as it answers them).
        labels = getattr(package, "__labels")
        for d in package.NudeDetector(detector_onnx).detect(file):
            x, y, w, h = d["box"]
            emit("package", photo, [(labels.index(d["class"]), d["score"], x / width, y / height,
                                     (x + w) / width, (y + h) / height)])
        bgr = cv2.imread(file, cv2.IMREAD_COLOR)
        base = dict(white=False, rgb_order=False, pil_triangle=False)
        steps = [
            ("package-float", base, 0.2, False),
            ("white-letterbox", dict(base, white=True), 0.2, False),
            ("rgb-order", dict(base, rgb_order=True), 0.2, False),
            ("triangle-resize", dict(base, pil_triangle=True), 0.2, False),
            ("threshold-0.25", base, 0.25, False),
            ("per-class-nms", base, 0.2, True),
            ("white-top-left-bgr", dict(white=True, rgb_order=False, pil_triangle=True), 0.25, True),
        ]
        for variant, pre, threshold, per_class in steps:
            output = run(_tensor_package(bgr, **pre))
            emit(variant, photo, _decode(output, width, height, threshold, per_class), output)
        tensor, offset = _tensor_recipe(file)
        output = run(tensor)
        emit("recipe", photo, _decode(output, width, height, 0.25, True, offset), output)
        output = run(_tensor_white_top_left(file))
        emit("white-top-left", photo, _decode(output, width, height, 0.25, True), output)
        tensor, offset = _tensor_ultralytics(bgr)
        output = run(tensor)
        emit("ultralytics", photo, _decode(output, width, height, 0.25, True, offset), output)
    for file, rows in (("detections.tsv", lines), ("evidence.tsv", evidence)):
        with open(os.path.join(out, file), "w", encoding="utf-8") as f:
            f.write("\n".join(rows) + ("\n" if rows else ""))


def _write_photos(out):
    photos = _photos(out)
    with open(os.path.join(out, "photos.tsv"), "w", encoding="utf-8") as f:
        for row in photos:
            f.write("\t".join(map(str, row)) + "\n")
    return photos


def marqo(out):
    """timm's evaluation transform for a 384 model with crop_pct 1.0: Resize(384, bicubic) of the
    shortest side, CenterCrop(384), ToTensor, Normalize(0.5, 0.5). The classifier's own
    configuration cannot be read here: these are the values the product's recipe names."""
    from PIL import Image

    for photo, file, width, height in _write_photos(out):
        image = Image.open(file).convert("RGB")
        if width > height:
            size = ((width * 384 + height // 2) // height, 384)
        else:
            size = (384, (height * 384 + width // 2) // width)
        if size != image.size:
            image = image.resize(size, Image.BICUBIC)
        left, top = (size[0] - 384) // 2, (size[1] - 384) // 2
        crop = np.asarray(image.crop((left, top, left + 384, top + 384)), dtype=np.float32)
        tensor = ((crop / 255.0 - 0.5) / 0.5).transpose(2, 0, 1)
        np.ascontiguousarray(tensor, dtype=np.float32).tofile(os.path.join(out, photo + ".marqo"))


def main(argv):
    commands = {"tokenize": (tokenize, 3), "embed": (embed, 5), "nudenet": (nudenet, 2), "marqo": (marqo, 1)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[-1], exist_ok=True)
    commands[argv[1]][0](*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
