#!/usr/bin/python3
"""Writes the tiny stand-in ONNX models into a folder.

Each has the input and output names, types and shapes of the model it stands for, and weights
small enough to check its outputs by hand, so tests can run the real ONNX Runtime quickly.
Needs Debian's python3-onnx and python3-numpy only.

    make-test-models.py FOLDER
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
IR_VERSION = 7  # the oldest IR for opset 13, so any ONNX Runtime of the last years reads it


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="tamsel-test-models")
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    # Written beside and renamed, so an interrupted run never leaves a truncated model behind.
    partial = path + ".partial"
    onnx.save(model, partial)
    os.replace(partial, path)


def classifier(path):
    """pixel_values float [1,3,384,384] -> logits float [1,2].

    logits = mean over each colour plane (ReduceMean over H and W), times W, plus B.
    """
    weights = numpy_helper.from_array(np.array([[1.0, -1.0], [0.5, 0.25], [-0.5, 2.0]], np.float32), "W")
    bias = numpy_helper.from_array(np.array([0.1, -0.1], np.float32), "B")
    graph = helper.make_graph(
        [helper.make_node("ReduceMean", ["pixel_values"], ["means"], axes=[2, 3], keepdims=0),
         helper.make_node("Gemm", ["means", "W", "B"], ["logits"])],
        "classifier",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 384, 384])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 2])],
        [weights, bias])
    save(graph, path)


def uncertain_classifier(path):
    """pixel_values float [1,3,384,384] -> logits float [1,2], the same for every image.

    The logits are log(0.3) and log(0.7), so p0 = 0.3: above the cascade's clearly-safe line and
    below its NSFW line, it neither clears nor condemns an image and leaves every verdict to the
    text model and the detector.
    """
    weights = numpy_helper.from_array(np.zeros((3, 2), np.float32), "W")
    bias = numpy_helper.from_array(np.log(np.array([0.3, 0.7], np.float32)), "B")
    graph = helper.make_graph(
        [helper.make_node("ReduceMean", ["pixel_values"], ["means"], axes=[2, 3], keepdims=0),
         helper.make_node("Gemm", ["means", "W", "B"], ["logits"])],
        "uncertain_classifier",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 384, 384])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 2])],
        [weights, bias])
    save(graph, path)


def text_encoder(path, rng, vocabulary=128, width=384):
    """input_ids, attention_mask, token_type_ids int64 [1,seq] -> last_hidden_state float [1,seq,384].

    Token and type embeddings added, then multiplied by the mask, so masked positions are all zero.
    """
    tokens = numpy_helper.from_array(rng.standard_normal((vocabulary, width)).astype(np.float32), "token_embedding")
    types = numpy_helper.from_array(rng.standard_normal((2, width)).astype(np.float32), "type_embedding")
    last_axis = numpy_helper.from_array(np.array([2], np.int64), "last_axis")
    graph = helper.make_graph(
        [helper.make_node("Gather", ["token_embedding", "input_ids"], ["token_vectors"]),
         helper.make_node("Gather", ["type_embedding", "token_type_ids"], ["type_vectors"]),
         helper.make_node("Add", ["token_vectors", "type_vectors"], ["vectors"]),
         helper.make_node("Cast", ["attention_mask"], ["mask"], to=TensorProto.FLOAT),
         helper.make_node("Unsqueeze", ["mask", "last_axis"], ["mask_column"]),
         helper.make_node("Mul", ["vectors", "mask_column"], ["last_hidden_state"])],
        "text_encoder",
        [helper.make_tensor_value_info(name, TensorProto.INT64, [1, "seq"])
         for name in ("input_ids", "attention_mask", "token_type_ids")],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "seq", width])],
        [tokens, types, last_axis])
    save(graph, path)


def detector(path, rng, channels=22):
    """images float [1,3,320,320] -> output0 float [1,22,2100].

    Three heads at strides 8, 16 and 32 (40x40, 20x20 and 10x10 cells): average pooling, a 1x1
    convolution without bias, flattened and joined along the last axis. A zero image gives zeros.
    """
    nodes, initializers, heads = [], [], []
    for stride, cells in ((8, 40), (16, 20), (32, 10)):
        kernel = (rng.standard_normal((channels, 3, 1, 1)) * 0.1).astype(np.float32)
        initializers += [numpy_helper.from_array(kernel, f"kernel{stride}"),
                         numpy_helper.from_array(np.array([1, channels, cells * cells], np.int64), f"shape{stride}")]
        nodes += [helper.make_node("AveragePool", ["images"], [f"pooled{stride}"],
                                   kernel_shape=[stride, stride], strides=[stride, stride]),
                  helper.make_node("Conv", [f"pooled{stride}", f"kernel{stride}"], [f"features{stride}"]),
                  helper.make_node("Reshape", [f"features{stride}", f"shape{stride}"], [f"head{stride}"])]
        heads.append(f"head{stride}")
    nodes.append(helper.make_node("Concat", heads, ["output0"], axis=2))
    graph = helper.make_graph(
        nodes, "detector",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, 320, 320])],
        [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, channels, 2100])],
        initializers)
    save(graph, path)


def odd_models(folder):
    """Models the session checks must refuse or handle, each the smallest graph that shows it.

    two-outputs.onnx       images [1,3,4,4] -> a, b (an image model needs exactly one output)
    int64-output.onnx      images [1,3,4,4] -> shape int64 (an image output must be floats)
    text-two-inputs.onnx   input_ids, attention_mask -> last_hidden_state [1,seq,1] (no token types)
    text-extra-input.onnx  input_ids, attention_mask, token_type_ids, position_ids -> last_hidden_state
    text-no-ids.onnx       attention_mask, token_type_ids -> last_hidden_state
    """
    image = [helper.make_tensor_value_info("images", TensorProto.FLOAT, [1, 3, 4, 4])]
    save(helper.make_graph(
        [helper.make_node("Identity", ["images"], ["a"]), helper.make_node("Neg", ["images"], ["b"])],
        "two_outputs", image,
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, 3, 4, 4]) for n in ("a", "b")]),
        os.path.join(folder, "two-outputs.onnx"))
    save(helper.make_graph(
        [helper.make_node("Shape", ["images"], ["shape"])], "int64_output", image,
        [helper.make_tensor_value_info("shape", TensorProto.INT64, [4])]),
        os.path.join(folder, "int64-output.onnx"))

    def text(path, names):
        # last_hidden_state = the sum of the inputs as floats, one value per position: [1,seq,1].
        nodes = [helper.make_node("Cast", [n], [f"{n}_f"], to=TensorProto.FLOAT) for n in names]
        total = f"{names[0]}_f"
        for i, n in enumerate(names[1:]):
            nodes.append(helper.make_node("Add", [total, f"{n}_f"], [f"sum{i}"]))
            total = f"sum{i}"
        nodes.append(helper.make_node("Unsqueeze", [total, "last_axis"], ["last_hidden_state"]))
        save(helper.make_graph(
            nodes, "text",
            [helper.make_tensor_value_info(n, TensorProto.INT64, [1, "seq"]) for n in names],
            [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "seq", 1])],
            [numpy_helper.from_array(np.array([2], np.int64), "last_axis")]),
            os.path.join(folder, path))

    text("text-two-inputs.onnx", ["input_ids", "attention_mask"])
    text("text-extra-input.onnx", ["input_ids", "attention_mask", "token_type_ids", "position_ids"])
    text("text-no-ids.onnx", ["attention_mask", "token_type_ids"])


def main(argv):
    if len(argv) != 2:
        print("usage: make-test-models.py FOLDER", file=sys.stderr)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(7)  # fixed, so every build writes the same bytes
    classifier(os.path.join(folder, "classifier-384.onnx"))
    uncertain_classifier(os.path.join(folder, "classifier-uncertain-384.onnx"))
    text_encoder(os.path.join(folder, "text-encoder.onnx"), rng)
    detector(os.path.join(folder, "detector-320.onnx"), rng)
    odd_models(folder)
    # The text model's real vocabulary size (narrow vectors), so that the real token ids run.
    text_encoder(os.path.join(folder, "text-encoder-vocab.onnx"), rng, vocabulary=30522, width=8)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
