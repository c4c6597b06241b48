#!/usr/bin/env python3
"""The training run's benchmark reference: scikit-learn's MLPRegressor of the matcher's shape.

Usage: mlp_reference.py FEATURES.csv EPOCHS BATCH_SIZE

Reads the feature file as the project's training script does (the 38 inputs, Affirm 0 or 1 as -1 and
+1), scales the inputs to zero mean and unit variance, and fits a 38-16-8-1 network with tanh in its
hidden layers (MLPRegressor's output is linear), Adam, the given epochs and batch size, every epoch run
to its end.
"""

import sys
import warnings

import numpy as np
from sklearn.exceptions import ConvergenceWarning
from sklearn.neural_network import MLPRegressor


def main(argv):
    path, epochs, batch = argv[0], int(argv[1]), int(argv[2])
    with open(path, "r", encoding="utf-8") as f:
        f.readline()
        data = np.loadtxt(f, delimiter=",", dtype=np.float64, ndmin=2)
    labels = data[:, 38]
    keep = (labels == 0) | (labels == 1)
    x = data[keep, :38]
    y = labels[keep] * 2.0 - 1.0
    mean, scale = x.mean(axis=0), x.std(axis=0)
    scale[scale < 1e-12] = 1.0
    x = (x - mean) / scale
    model = MLPRegressor(hidden_layer_sizes=(16, 8), activation="tanh", solver="adam", batch_size=batch,
                         max_iter=epochs, learning_rate_init=0.005, shuffle=True, random_state=20261228,
                         tol=0.0, n_iter_no_change=epochs + 1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        model.fit(x, y)
    right = np.mean((model.predict(x) > 0.5) == (y > 0))
    print(f"MLPRegressor: {len(x)} pairs, right side of 0.5: {right * 100:.2f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
