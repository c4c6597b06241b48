#!/usr/bin/env python3
"""Trains the song-name matcher's network on a feature file and writes its weight documents.

Usage: train_matcher.py [options] FEATURES.csv

FEATURES.csv is the file the song book exports ("forpython.csv"): a header line, then per name pair its
38 network inputs and the label Affirm (1: the same song, 0: different songs; rows with another label
are left out). The network is dense, every layer (the output too) with tanh, trained on the mean
squared error against +1 for the same song and -1 for different songs, with Adam on mini-batches in an
order drawn from a fixed seed, so that one file always gives the same weights.

The inputs are scaled to zero mean and unit variance while training; the scaling is folded into the
first layer before writing, so the documents take the inputs as the song book feeds them.

"weights.json" and "weights.txt" (the same document) are written in the current folder:
{"weights": [W1, ..., WL], "biases": [b1, ..., bL]}, Wk[j][i] the weight from neuron j of layer k-1
into neuron i of layer k.
"""

import argparse
import json
import os
import sys

import numpy as np

INPUTS = 38


def read_features(path):
    with open(path, "r", encoding="utf-8") as f:
        header = f.readline().strip().split(",")
        if len(header) != INPUTS + 1 or header[-1] != "Affirm":
            raise ValueError(f"{path}: not a feature file (header {header[:3]}...)")
        data = np.loadtxt(f, delimiter=",", dtype=np.float64, ndmin=2)
    if data.size == 0:
        raise ValueError(f"{path}: no pairs")
    if data.shape[1] != INPUTS + 1:
        raise ValueError(f"{path}: rows of {data.shape[1]} columns, expected {INPUTS + 1}")
    labels = data[:, INPUTS]
    keep = (labels == 0) | (labels == 1)
    x = data[keep, :INPUTS]
    y = labels[keep] * 2.0 - 1.0
    if len(x) == 0:
        raise ValueError(f"{path}: no pair is labelled 0 or 1")
    return x, y


def train(x, y, hidden, epochs, batch_size, learning_rate, seed, log):
    rng = np.random.default_rng(seed)
    mean = x.mean(axis=0)
    scale = x.std(axis=0)
    scale[scale < 1e-12] = 1.0
    xs = ((x - mean) / scale).astype(np.float32)
    ys = y.astype(np.float32).reshape(-1, 1)

    sizes = [INPUTS] + list(hidden) + [1]
    weights, biases = [], []
    for fan_in, fan_out in zip(sizes[:-1], sizes[1:]):
        bound = np.sqrt(6.0 / (fan_in + fan_out))
        weights.append(rng.uniform(-bound, bound, (fan_in, fan_out)).astype(np.float32))
        biases.append(np.zeros(fan_out, dtype=np.float32))
    params = weights + biases
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    beta1, beta2, eps = 0.9, 0.999, 1e-8
    step = 0
    n = len(xs)
    layers = len(weights)
    for epoch in range(epochs):
        order = rng.permutation(n)
        total = 0.0
        for start in range(0, n, batch_size):
            idx = order[start:start + batch_size]
            a = [xs[idx]]
            for k in range(layers):
                a.append(np.tanh(a[-1] @ weights[k] + biases[k]))
            err = a[-1] - ys[idx]
            total += float(np.sum(err * err))
            delta = (2.0 / len(idx)) * err * (1.0 - a[-1] * a[-1])
            grads_w = [None] * layers
            grads_b = [None] * layers
            for k in range(layers - 1, -1, -1):
                grads_w[k] = a[k].T @ delta
                grads_b[k] = delta.sum(axis=0)
                if k > 0:
                    delta = (delta @ weights[k].T) * (1.0 - a[k] * a[k])
            step += 1
            lr = learning_rate * np.sqrt(1.0 - beta2 ** step) / (1.0 - beta1 ** step)
            for i, g in enumerate(grads_w + grads_b):
                m[i] *= beta1
                m[i] += (1.0 - beta1) * g
                v[i] *= beta2
                v[i] += (1.0 - beta2) * (g * g)
                params[i] -= (lr * m[i] / (np.sqrt(v[i]) + eps)).astype(np.float32)
        if log and (epoch + 1) % max(1, epochs // 10) == 0:
            print(f"epoch {epoch + 1}/{epochs}: loss {total / n:.6f}", flush=True)

    # The scaling folded into the first layer: W1' = W1 / scale, b1' = b1 - (mean / scale) W1.
    w1 = weights[0].astype(np.float64)
    folded_w1 = w1 / scale.reshape(-1, 1)
    folded_b1 = biases[0].astype(np.float64) - (mean / scale) @ w1
    out_w = [folded_w1] + [w.astype(np.float64) for w in weights[1:]]
    out_b = [folded_b1] + [b.astype(np.float64) for b in biases[1:]]
    return out_w, out_b


def predict(weights, biases, x):
    a = x
    for w, b in zip(weights, biases):
        a = np.tanh(a @ w + b)
    return a[:, 0]


def write_documents(weights, biases, folder):
    document = {"weights": [w.tolist() for w in weights], "biases": [b.tolist() for b in biases]}
    text = json.dumps(document)
    for name in ("weights.json", "weights.txt"):
        path = os.path.join(folder, name)
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("features")
    parser.add_argument("--hidden", default="16,8", help="the hidden layers' sizes, comma-separated")
    parser.add_argument("--epochs", type=int, default=300)
    parser.add_argument("--batch-size", type=int, default=64)
    parser.add_argument("--learning-rate", type=float, default=0.005)
    parser.add_argument("--seed", type=int, default=20261228)
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args(argv)
    try:
        hidden = [int(h) for h in args.hidden.split(",") if h.strip()]
        if any(h <= 0 for h in hidden) or args.epochs <= 0 or args.batch_size <= 0:
            raise ValueError("layer sizes, epochs and batch size must be positive")
        x, y = read_features(args.features)
    except (OSError, ValueError) as e:
        print(f"train_matcher: {e}", file=sys.stderr)
        return 1
    print(f"training on {len(x)} pairs ({int(np.sum(y > 0))} same song), layers {hidden}, "
          f"{args.epochs} epochs of batches of {args.batch_size}", flush=True)
    weights, biases = train(x, y, hidden, args.epochs, args.batch_size, args.learning_rate, args.seed,
                            not args.quiet)
    right = np.mean((predict(weights, biases, x) > 0.5) == (y > 0))
    print(f"right side of 0.5: {right * 100:.2f} % of the training pairs", flush=True)
    write_documents(weights, biases, os.getcwd())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
