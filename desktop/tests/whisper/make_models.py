#!/usr/bin/python3
"""Makes stand-in speech models and a model manifest for them, for tests and benchmarks.

usage: make_models.py OUT_FOLDER RUNTIME_LIBRARY

For every variant below, OUT_FOLDER/<variant>/ holds `models/` (the speech bundle's files under their
manifest names, the runtime library linked in) and `manifest.json` (the model manifest listing them with
their sizes and SHA-256). A test builds a `Models` state over them (folder `<variant>/models`), or runs
the program with `RunOptions::models_manifest` set to the text of `manifest.json` after copying
`<variant>/models/` into the data folder's `models` folder. CTest makes them once per run into
build/<preset>/desktop/tests/whisper/models (the `whisper_models` fixture).

The graphs carry the published names, element types and shapes (symbolic lengths, an empty past at the
first step) and no weights; their outputs are known functions of their inputs:
- encoder: `last_hidden_state` [1, 1500, d_model], every value the largest input feature;
- decoder: the token that the logits favour at absolute position p is SCRIPT[p] (a second, weaker choice
  SECOND[p] beside it); the cache grows by concatenating the fed ids; the cross-attention of position p
  covers the frames [(p - 3) * width, (p - 2) * width), so with words of one token each, word k runs from
  k * width / 50 s to (k + 1) * width / 50 s from the window start; a wrongly fed step (past length, the
  cache flag, or the encoder past) answers MARKER instead of the script's token.

Tiny vocabulary: 0 " hello", 1 " world", 2 " la", 3 " hi", 4 " there", 5 ".", 6 " never" (begin-suppressed),
7 " wrong" (the marker), 50 end of text, 51 start of transcript, 52 <|en|>, 53 <|de|>, 54 transcribe,
55 translate, 56 no timestamps; 57 logits.
"""
import hashlib
import json
import os
import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper

PROMPT = 3  # the no-timestamps token's position: its output predicts the first word
MAXPOS = 232

TINY = dict(layers=2, heads=2, width=8, vocab=57, eos=50, start=51, langs={"<|en|>": 52, "<|de|>": 53},
            tasks={"transcribe": 54, "translate": 55}, no_timestamps=56, marker=7, never=6,
            words={0: " hello", 1: " world", 2: " la", 3: " hi", 4: " there", 5: ".", 6: " never", 7: " wrong"})
BASE = dict(layers=6, heads=8, width=512, vocab=51865, eos=50257, start=50258,
            langs={"<|en|>": 50259, "<|de|>": 50261}, tasks={"transcribe": 50359, "translate": 50358},
            no_timestamps=50363, marker=7, never=6, words=TINY["words"])


def script(tokens, eos):
    """SCRIPT: position -> token, the words from the prompt's last position on, then end of text."""
    row = [eos] * MAXPOS
    for i, token in enumerate(tokens):
        row[PROMPT + i] = token
    return row


# name -> (shape, words, frames per word, what is broken)
VARIANTS = {
    "default": (TINY, [0, 1], 50, None),
    "no_eos": (TINY, [2] * (MAXPOS - PROMPT), 6, None),
    "eos_first": (TINY, [], 50, None),
    "begin_suppressed": (TINY, [6, 4, 5], 50, "second_hi"),
    "nan_logits": (TINY, [0, 1], 50, "nan"),
    "no_logits": (TINY, [0, 1], 50, "no_logits"),
    "no_cache": (TINY, [0, 1], 50, "no_cache"),
    "no_cross_attention": (TINY, [0, 1], 50, "no_cross"),
    "no_hidden_state": (TINY, [0, 1], 50, "no_hidden"),
    "empty_batch": (TINY, [0, 1], 50, "empty_batch"),
    "short_positions": (TINY, [0, 1], 50, "short_positions"),
    "base": (BASE, [2] * 40, 6, None),
}


def const(name, values, dtype=TensorProto.INT64, dims=None):
    array = np.asarray(values)
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(
        name + "_value", dtype, list(array.shape) if dims is None else dims, array.flatten().tolist()))


def encoder(shape, broken):
    width = shape["width"]
    nodes = [
        helper.make_node("ReduceMax", ["input_features"], ["top"], keepdims=0),
        const("hidden_shape", [1, 1500, width]),
        helper.make_node("Expand", ["top", "hidden_shape"], ["last_hidden_state"]),
    ]
    out = "other_state" if broken == "no_hidden" else "last_hidden_state"
    if broken == "no_hidden":
        nodes.append(helper.make_node("Identity", ["last_hidden_state"], [out]))
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, [1, "bands", 3000])],
        [helper.make_tensor_value_info(out, TensorProto.FLOAT, [1, 1500, width])])
    return graph


def decoder(shape, words, frames_per_word, broken):
    layers, heads, width, vocab = shape["layers"], shape["heads"], shape["width"], shape["vocab"]
    size = width // heads
    tokens = script(words, shape["eos"])
    second = [shape["eos"]] * MAXPOS
    if broken == "second_hi":
        second[PROMPT] = 3  # " hi" when " never" may not start the window
    starts = [max(p - PROMPT, 0) * frames_per_word for p in range(MAXPOS)]
    ends = [(max(p - PROMPT, 0) + 1) * frames_per_word for p in range(MAXPOS)]

    nodes = [
        const("zero", 0), const("one", 1), const("two", [2]), const("last", [MAXPOS - 1]),
        const("script", tokens), const("second", second), const("block_starts", starts),
        const("block_ends", ends), const("marker", shape["marker"]),
        const("onehot_depth", [vocab]), const("strong", [0.0, 10.0], TensorProto.FLOAT),
        const("weak", [0.0, 5.0], TensorProto.FLOAT),
        helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
        helper.make_node("Shape", ["input_ids"], ["fed"], start=1, end=2),
        helper.make_node("Shape", ["past_key_values.0.decoder.key"], ["past_len"], start=2, end=3),
        helper.make_node("Shape", ["past_key_values.0.encoder.key"], ["enc_len"], start=2, end=3),
        helper.make_node("Shape", ["encoder_hidden_states"], ["frames"], start=1, end=2),
        helper.make_node("Squeeze", ["fed"], ["fed_scalar"]),
        helper.make_node("Range", ["zero", "fed_scalar", "one"], ["steps"]),
        helper.make_node("Add", ["steps", "past_len"], ["positions_raw"]),
        helper.make_node("Min", ["positions_raw", "last"], ["positions"]),
        # A wrong feed: the cache flag must say whether a past exists, the encoder past must be empty
        # at the first step and whole afterwards.
        helper.make_node("Greater", ["past_len", "zero"], ["has_past"]),
        helper.make_node("Equal", ["has_past", "use_cache_branch"], ["flag_ok"]),
        helper.make_node("Mul", ["frames", "one"], ["frames_copy"]),
        helper.make_node("Where", ["use_cache_branch", "frames_copy", "zero"], ["enc_expected"]),
        helper.make_node("Equal", ["enc_len", "enc_expected"], ["enc_ok"]),
        helper.make_node("And", ["flag_ok", "enc_ok"], ["fed_ok"]),
        helper.make_node("Gather", ["script", "positions"], ["scripted"]),
        helper.make_node("Where", ["fed_ok", "scripted", "marker"], ["chosen"]),
        helper.make_node("Gather", ["second", "positions"], ["seconds"]),
        helper.make_node("OneHot", ["chosen", "onehot_depth", "strong"], ["strong_hot"]),
        helper.make_node("OneHot", ["seconds", "onehot_depth", "weak"], ["weak_hot"]),
        helper.make_node("Max", ["strong_hot", "weak_hot"], ["rows"]),
        helper.make_node("Unsqueeze", ["rows", "zero_axis"], ["logits_value"]),
        const("zero_axis", [0]),
    ]
    logits = "logits"
    if broken == "nan":
        nodes += [const("nan", [float("nan")], TensorProto.FLOAT),
                  helper.make_node("Mul", ["logits_value", "nan"], ["logits"])]
    else:
        nodes.append(helper.make_node("Identity", ["logits_value"], ["logits"]))
    if broken == "no_logits":
        logits = "other_logits"
        nodes.append(helper.make_node("Identity", ["logits"], [logits]))

    # The fed ids as cache entries [1, heads, fed, size].
    nodes += [
        helper.make_node("Cast", ["input_ids"], ["ids_float"], to=TensorProto.FLOAT),
        const("id_entry_shape", [1, 1, -1, 1]),
        helper.make_node("Reshape", ["ids_float", "id_entry_shape"], ["ids_entry"]),
        helper.make_node("Concat", ["ones_head", "fed", "ones_size"], ["entry_shape"], axis=0),
        const("ones_head", [1, heads]), const("ones_size", [size]),
        helper.make_node("Expand", ["ids_entry", "entry_shape"], ["new_entry"]),
        # The encoder cache: the hidden state as [1, heads, frames, size], taken only while the past is empty.
        const("split_shape", [1, 0, heads, size]),
        helper.make_node("Reshape", ["encoder_hidden_states", "split_shape"], ["hidden_split"]),
        helper.make_node("Transpose", ["hidden_split"], ["fresh"], perm=[0, 2, 1, 3]),
        helper.make_node("Sub", ["frames", "enc_len"], ["fresh_end"]),
        const("zero_start", [0]),
        helper.make_node("Slice", ["fresh", "zero_start", "fresh_end", "two"], ["fresh_part"]),
    ]
    outputs = [helper.make_tensor_value_info(logits, TensorProto.FLOAT, [1, "fed", vocab])]
    inputs = [
        helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "fed"]),
        helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "frames", width]),
        helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1]),
    ]
    # Cross-attention: position p covers its block of frames, the same for every head.
    nodes += [
        helper.make_node("Squeeze", ["frames"], ["frames_scalar"]),
        helper.make_node("Range", ["zero", "frames_scalar", "one"], ["frame_index"]),
        helper.make_node("Gather", ["block_starts", "positions"], ["row_starts"]),
        helper.make_node("Gather", ["block_ends", "positions"], ["row_ends"]),
        const("column", [1]),
        helper.make_node("Unsqueeze", ["row_starts", "column"], ["row_starts_col"]),
        helper.make_node("Unsqueeze", ["row_ends", "column"], ["row_ends_col"]),
        helper.make_node("GreaterOrEqual", ["frame_index", "row_starts_col"], ["after_start"]),
        helper.make_node("Less", ["frame_index", "row_ends_col"], ["before_end"]),
        helper.make_node("And", ["after_start", "before_end"], ["inside"]),
        helper.make_node("Cast", ["inside"], ["attention_rows"], to=TensorProto.FLOAT),
        const("lead_axes", [0, 1]),
        helper.make_node("Unsqueeze", ["attention_rows", "lead_axes"], ["attention_one"]),
        helper.make_node("Concat", ["ones_head", "fed", "frames"], ["attention_shape"], axis=0),
        helper.make_node("Expand", ["attention_one", "attention_shape"], ["attention"]),
    ]
    if broken == "empty_batch":
        nodes += [const("b0", [0]), const("b_axis", [0]),
                  helper.make_node("Slice", ["attention", "b0", "b0", "b_axis"], ["attention_out"])]
    elif broken == "short_positions":
        nodes += [const("p0", [0]), const("p_end", [-1]), const("p_axis", [2]),
                  helper.make_node("Slice", ["attention", "p0", "p_end", "p_axis"], ["attention_out"])]
    else:
        nodes.append(helper.make_node("Identity", ["attention"], ["attention_out"]))

    for layer in range(layers):
        if broken != "no_cross":
            nodes.append(helper.make_node("Identity", ["attention_out"], [f"cross_attentions.{layer}"]))
            outputs.append(helper.make_tensor_value_info(
                f"cross_attentions.{layer}", TensorProto.FLOAT, [1, heads, "fed", "frames"]))
        for part in ("decoder", "encoder"):
            for kind in ("key", "value"):
                past = f"past_key_values.{layer}.{part}.{kind}"
                present = f"present.{layer}.{part}.{kind}"
                inputs.append(helper.make_tensor_value_info(
                    past, TensorProto.FLOAT, [1, heads, f"{part}_past", size]))
                added = "new_entry" if part == "decoder" else "fresh_part"
                nodes.append(helper.make_node("Concat", [past, added], [present], axis=2))
                if broken == "no_cache" and layer == layers - 1 and part == "decoder" and kind == "value":
                    continue
                outputs.append(helper.make_tensor_value_info(
                    present, TensorProto.FLOAT, [1, heads, f"{part}_present", size]))
    return helper.make_graph(nodes, "decoder", inputs, outputs)


def in_order(graph):
    """The nodes sorted so that each comes after the nodes it reads from."""
    ready = {value.name for value in graph.input} | {value.name for value in graph.initializer}
    pending, ordered = list(graph.node), []
    while pending:
        node = next(n for n in pending if all(name in ready for name in n.input))
        pending.remove(node)
        ordered.append(node)
        ready.update(node.output)
    del graph.node[:]
    graph.node.extend(ordered)
    return graph


def save(graph, path):
    graph = in_order(graph)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def json_files(shape):
    tokenizer = {
        "version": "1.0",
        "truncation": None,
        "added_tokens": [
            {"id": shape["eos"], "content": "<|endoftext|>", "special": True},
            {"id": shape["start"], "content": "<|startoftranscript|>", "special": True},
            *({"id": i, "content": t, "special": True} for t, i in shape["langs"].items()),
            {"id": shape["tasks"]["transcribe"], "content": "<|transcribe|>", "special": True},
            {"id": shape["no_timestamps"], "content": "<|notimestamps|>", "special": True},
        ],
        "model": {"type": "BPE", "vocab": {text.replace(" ", "\u0120"): i for i, text in shape["words"].items()},
                  "merges": []},
    }
    config = {"architectures": ["WhisperForConditionalGeneration"], "d_model": shape["width"],
              "decoder_attention_heads": shape["heads"], "decoder_layers": shape["layers"],
              "encoder_layers": shape["layers"], "num_mel_bins": 80, "vocab_size": shape["vocab"]}
    generation = {
        "alignment_heads": [[shape["layers"] - 1, shape["heads"] - 1], [0, 0], [shape["layers"] - 1, 0]],
        "begin_suppress_tokens": [shape["never"]],
        "bos_token_id": shape["eos"],
        "decoder_start_token_id": shape["start"],
        "eos_token_id": shape["eos"],
        "is_multilingual": True,
        "lang_to_id": shape["langs"],
        "max_initial_timestamp_index": 50,
        "no_timestamps_token_id": shape["no_timestamps"],
        "suppress_tokens": [shape["marker"] + 40],
        "task_to_id": shape["tasks"],
    }
    return {"whisper-base-v1-tokenizer.json": tokenizer, "whisper-base-v1-config.json": config,
            "whisper-base-v1-generation-config.json": generation}


RUNTIME = "onnxruntime-1.31.1-linux-x64.so"


def make(folder: Path, name, runtime: Path):
    shape, words, frames_per_word, broken = VARIANTS[name]
    models = folder / name / "models"
    models.mkdir(parents=True, exist_ok=True)
    save(encoder(shape, broken), models / "whisper-base-v1-encoder-int8.onnx")
    save(decoder(shape, words, frames_per_word, broken), models / "whisper-base-v1-decoder-int8.onnx")
    for file, content in json_files(shape).items():
        (models / file).write_text(json.dumps(content, indent=2))
    for text in ("onnxruntime-1.31.1-LICENSE.txt", "onnxruntime-1.31.1-ThirdPartyNotices.txt",
                 "whisper-base-v1-LICENSE.txt"):
        (models / text).write_text("licence text\n")
    link = models / RUNTIME
    if link.is_symlink() or link.exists():
        link.unlink()
    os.symlink(runtime.resolve(), link)
    speech = [RUNTIME, "onnxruntime-1.31.1-LICENSE.txt", "onnxruntime-1.31.1-ThirdPartyNotices.txt",
              "whisper-base-v1-encoder-int8.onnx", "whisper-base-v1-decoder-int8.onnx",
              "whisper-base-v1-tokenizer.json", "whisper-base-v1-config.json",
              "whisper-base-v1-generation-config.json", "whisper-base-v1-LICENSE.txt"]
    files = []
    for file in speech:
        data = (models / file).read_bytes()
        files.append({"download": file, "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                      "from": f"https://models.invalid/{file}"})
    manifest = {"files": files, "bundles": {"speech": speech, "subject": [RUNTIME]}}
    (folder / name / "manifest.json").write_text(json.dumps(manifest, indent=2))


def main():
    folder, runtime = Path(sys.argv[1]), Path(sys.argv[2])
    for name in VARIANTS:
        make(folder, name, runtime)


if __name__ == "__main__":
    main()
