#!/usr/bin/python3
"""Writes the neural-network test models into OUTDIR/NNModels: one folder per
model with nnconfig.txt, model.onnx and kernel.txt (the 9 x 9 kernel, row by
row). Needs python3-onnx and python3-numpy."""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def dog_kernel(k=9, s1=1.2, s2=2.4, gain=1.0 / 240):
    h = k // 2
    y, x = np.mgrid[-h:h + 1, -h:h + 1]
    g1 = np.exp(-(x * x + y * y) / (2 * s1 * s1))
    g2 = np.exp(-(x * x + y * y) / (2 * s2 * s2))
    d = g1 / g1.sum() - g2 / g2.sum()
    return (gain * (d - d.mean()) / np.abs(d).max()).astype(np.float32)


def write_model(path, kernel, nhwc=False, scalar=None, inname="input", outname="output", outchan=1):
    k = kernel.shape[0]
    weights = np.concatenate([kernel.reshape(1, 1, k, k)] * outchan)
    inits = [numpy_helper.from_array(weights, "w")]
    nodes = []
    if nhwc:
        inputs = [helper.make_tensor_value_info(inname, TensorProto.FLOAT, ["N", "H", "W", 1])]
        nodes.append(helper.make_node("Transpose", [inname], ["nchw"], perm=[0, 3, 1, 2]))
        cur = "nchw"
    else:
        inputs = [helper.make_tensor_value_info(inname, TensorProto.FLOAT, ["N", 1, "H", "W"])]
        cur = inname
    nodes.append(helper.make_node("Conv", [cur, "w"], ["conv"], kernel_shape=[k, k]))
    cur = "conv"
    if scalar:
        inputs.append(helper.make_tensor_value_info(scalar, TensorProto.FLOAT, [1]))
        nodes.append(helper.make_node("Sub", [cur, scalar], ["less"]))
        cur = "less"
    if nhwc:
        nodes.append(helper.make_node("Transpose", [cur], [outname], perm=[0, 2, 3, 1]))
        out = helper.make_tensor_value_info(outname, TensorProto.FLOAT, ["N", "h", "w", 1])
    else:
        nodes.append(helper.make_node("Identity", [cur], [outname]))
        out = helper.make_tensor_value_info(outname, TensorProto.FLOAT, ["N", outchan, "h", "w"])
    graph = helper.make_graph(nodes, "dog", inputs, [out], initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


MODELS = {
    # folder: (nnconfig lines, model options); "gain" scales the kernel, "kind" is the use mask
    "dog": (['name "DoG 9"', 'input_name "input"', 'output_name "output"', "channel_axis 1"], {}),
    "dognhwc": (['name "DoG 9 NHWC"', 'input_name "input"', 'output_name "output"', "channel_axis 3"],
                {"nhwc": True}),
    "dogscalar": (['name "DoG 9 less contrast"', 'input_name "input"', 'output_name "output"',
                   'minrng_name "minrng"', "channel_axis 1"], {"scalar": "minrng"}),
    "dogserving": (['name "DoG 9 serving"', "channel_axis 1"],
                   {"inname": "serving_default_input_3", "outname": "StatefulPartitionedCall"}),
    "dogserving13": (['name "DoG 9 input 13"', "channel_axis 1"],
                     {"inname": "serving_default_input_13", "outname": "StatefulPartitionedCall"}),
    # Supervised matching: a weaker kernel keeps responses of spots below 1.
    "supv": (['name "DoG 9 supervised"', 'input_name "input"', 'output_name "output"', "channel_axis 1",
              "minimum_ampl 0.02", "supv_search 0.25", "supv_reduction 0.8"], {"gain": 0.1, "kind": 2}),
    "supvnhwc": (['name "DoG 9 supervised NHWC"', 'input_name "input"', 'output_name "output"', "channel_axis 3"],
                 {"nhwc": True, "gain": 0.1, "kind": 2}),
    "supvscalar": (['name "DoG 9 supervised less contrast"', 'input_name "input"', 'output_name "output"',
                    'minrng_name "minrng"', "channel_axis 1"], {"scalar": "minrng", "gain": 0.1, "kind": 2}),
    # Said to give one output channel, gives two.
    "twochan": (['name "DoG 9 two outputs"', 'input_name "input"', 'output_name "output"', "channel_axis 1"],
                {"outchan": 2, "kind": 3}),
}


def main():
    base = os.path.join(sys.argv[1], "NNModels")
    kernel = dog_kernel()
    for folder, (lines, opts) in MODELS.items():
        opts = dict(opts)
        gain = opts.pop("gain", 1.0)
        kind = opts.pop("kind", 3)
        k = (kernel * gain).astype(np.float32)
        d = os.path.join(base, folder)
        os.makedirs(d, exist_ok=True)
        write_model(os.path.join(d, "model.onnx"), k, **opts)
        common = ["kernel_size 9", "input_channels 1", "output_channels 1", "kind %d" % kind,
                  "tile_width 64", "tile_height 64", "tiles_per_batch 7"]
        with open(os.path.join(d, "nnconfig.txt"), "w") as f:
            f.write("# generated test model\n" + "\n".join(lines + common) + "\n")
        with open(os.path.join(d, "kernel.txt"), "w") as f:
            f.write("\n".join(" ".join(repr(float(v)) for v in row) for row in k) + "\n")


if __name__ == "__main__":
    main()
