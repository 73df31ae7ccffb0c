#!/usr/bin/python3
"""Makes the subject tests' stand-in models and pictures into one folder.

The models take the real input and output names and shapes: `pixel_values` [1, 3, 1024, 1024] in,
`alphas` [1, 1, 1024, 1024] out as the mean of the three channels, so a white shape on black is its own
mask. The variants each break one thing the mask maker must notice.
"""
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import numpy
import onnx
from onnx import TensorProto, helper

SIDE = 1024


SLICE_TO_HALF = [
    helper.make_tensor("starts", TensorProto.INT64, [2], [0, 0]),
    helper.make_tensor("ends", TensorProto.INT64, [2], [512, 512]),
    helper.make_tensor("axes", TensorProto.INT64, [2], [2, 3]),
]


def save(folder: Path, name: str, nodes, output: str, output_type=TensorProto.FLOAT, output_side=SIDE,
         initializer=()):
    graph = helper.make_graph(
        nodes,
        name,
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
        [helper.make_tensor_value_info(output, output_type, [1, 1, output_side, output_side])],
        initializer=list(initializer),
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, folder / name)


def mean(output: str):
    return helper.make_node("ReduceMean", ["pixel_values"], [output], axes=[1], keepdims=1)


def slow(repeats: int):
    """The mean, then passed through Abs `repeats` times in a loop: the same mask, seconds later."""
    body = helper.make_graph(
        [helper.make_node("Identity", ["going"], ["still_going"]), helper.make_node("Abs", ["v"], ["v_out"])],
        "repeat",
        [helper.make_tensor_value_info("i", TensorProto.INT64, []),
         helper.make_tensor_value_info("going", TensorProto.BOOL, []),
         helper.make_tensor_value_info("v", TensorProto.FLOAT, [1, 1, SIDE, SIDE])],
        [helper.make_tensor_value_info("still_going", TensorProto.BOOL, []),
         helper.make_tensor_value_info("v_out", TensorProto.FLOAT, [1, 1, SIDE, SIDE])],
    )
    nodes = [mean("m"), helper.make_node("Loop", ["repeats", "going", "m"], ["alphas"], body=body)]
    initializer = [helper.make_tensor("repeats", TensorProto.INT64, [], [repeats]),
                   helper.make_tensor("going", TensorProto.BOOL, [], [True])]
    return nodes, initializer


def grey_png(pixels) -> bytes:
    height, width = pixels.shape
    rows = b"".join(b"\x00" + pixels[y].tobytes() for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def huge_png() -> bytes:
    """A small file whose header claims 100000 x 100000 pixels (grey, 8 bits), with one row of data."""
    header = struct.pack(">IIBBBBB", 100000, 100000, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(100001)))
            + chunk(b"IEND", b""))


def main(folder: Path) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    save(folder, "mean.onnx", [mean("alphas")], "alphas")
    save(folder, "named-mask.onnx", [mean("mask")], "mask")
    save(folder, "half-size.onnx", [mean("m"), helper.make_node("Slice", ["m", "starts", "ends", "axes"], ["alphas"])],
         "alphas", output_side=512, initializer=SLICE_TO_HALF)
    save(folder, "float16.onnx", [mean("m"), helper.make_node("Cast", ["m"], ["alphas"], to=TensorProto.FLOAT16)],
         "alphas", output_type=TensorProto.FLOAT16)
    nodes, initializer = slow(6000)
    save(folder, "slow.onnx", nodes, "alphas", initializer=initializer)
    (folder / "garbage.onnx").write_bytes(bytes(range(256)) * 64)
    (folder / "huge.png").write_bytes(huge_png())
    (folder / "not-a-library.so").write_text("this is no library\n")

    # A disc of radius 300 covers 13.6% of 1920 x 1080: every pixel whose centre lies inside is white.
    y, x = numpy.mgrid[0:1080, 0:1920]
    disc = numpy.where(numpy.hypot(x + 0.5 - 960, y + 0.5 - 540) <= 300, 255, 0).astype(numpy.uint8)
    (folder / "disc.png").write_bytes(grey_png(disc))
    shapes = {
        "filled": ["-fill", "white", "-draw", "rectangle 480,270 1439,809"],
        "framed": ["-fill", "none", "-stroke", "white", "-strokewidth", "48", "-draw", "rectangle 240,135 1679,944"],
    }
    for shape, draw in shapes.items():
        base = ["convert", "-size", "1920x1080", "xc:black", *draw]
        subprocess.run([*base, f"PNG24:{folder}/{shape}.png"], check=True)
    for ending, options in {"jpg": ["-quality", "95"], "gif": [], "webp": ["-define", "webp:lossless=true"]}.items():
        subprocess.run(["convert", f"{folder}/disc.png", *options, f"{folder}/disc.{ending}"], check=True)


if __name__ == "__main__":
    main(Path(sys.argv[1]))
