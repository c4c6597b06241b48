// A small dense feed-forward network evaluated in single precision, as the song-name matcher uses it: the
// caller writes one feature into the single input of each neuron of layer 0 and FeedForward returns the
// output of neuron 0 of the last layer, between -1 and +1. The weights come from the JSON document the
// training run exports ("weights" kernels and "biases", Keras layout). The values own their arrays, so a
// copy never shares anything with its source; one network value serves one thread at a time.
//
// The output bits are fixed by the arithmetic: every product and sum is formed in double precision and
// rounded to single at the steps Axon names, and dot products run in four interleaved lanes. This unit is
// compiled without floating-point contraction (see src/CMakeLists.txt) so that no fused multiply-add
// changes a rounding point.
#pragma once

#include <vector>

#include "foundation/objects/shared_object.h"

namespace zp {

ZP_EXCEPTION(ENeuralNetwork, Exception);

// tanh of x, computed in double from the single x and rounded to single; |x| above 9 gives exactly +-1.
Single NeuralTanh(Single x);

struct TPerceptron {
  std::vector<Single> Weights;
  std::vector<Single> Inputs;
  Single Bias = 0;
  // Set: the output is the raw weighted sum; clear: it passes through NeuralTanh.
  bool Linear = false;

  Single Axon() const;
  // The weighted sum Axon passes through NeuralTanh (or returns, for a linear neuron).
  Single Sum() const;
  NativeInt GetInputCount() const;
  // Resizes both arrays; leading values stay, new entries are 0.
  void SetInputCount(NativeInt n);
  // Every input 0, every weight 1.0 (lengths unchanged).
  void Reset();
  // The arrays are the value's own already; kept for callers that copy and then make unique.
  void MakeUnique() {}
};

struct TNeuralLayer {
  std::vector<TPerceptron> Neurons;
  Single Position = 0;
  Single Step = 0;
  Single Direction = 0;
  Single StepFactor = 0;

  NativeInt GetNeuronCount() const { return static_cast<NativeInt>(Neurons.size()); }
  void SetNeuronCount(NativeInt n);
  void Reset();
  void Move(Single x);
  void Reverse();
  void MakeUnique() {}
};

struct TResultClassification {
  UnicodeString Label;
  Single Score = 0;
};

struct TNeuralNetwork {
  // Index 0 is the input layer, the last index the output layer.
  std::vector<TNeuralLayer> Layers;
  std::vector<TResultClassification> Results;

  NativeInt GetLayerCount() const { return static_cast<NativeInt>(Layers.size()); }
  void SetLayerCount(NativeInt n);
  void MakeUnique() {}
  void SetupFeedForward(NativeInt inputs, NativeInt hidden, NativeInt outputs);
  // Builds the layers from a weight document. The whole document is checked first (equal counts of
  // "weights" and "biases", rows of one length that match the layer before, bias arrays of the row
  // length); a document that breaks a rule is refused with ENeuralNetwork before any layer changes. A
  // text that is not JSON raises the JSON reader's exception.
  void ConfigureFromKerasOutput(UnicodeStringView text);
  // Runs every layer and returns the output; raises ENeuralNetwork on a network without a dense layer.
  Single FeedForward();
  // The output neuron's Axon from its current inputs, without running the earlier layers.
  Single SingleOutput() const;

 private:
  // The layer outputs of one run; grown when a layer is wider than every one before, never shrunk.
  std::vector<Single> FScratch;
  const TPerceptron& OutputNeuron() const;
};

// Holds one network for the song-name matcher and its subclasses, which size, reset and configure it.
class TNeuralProcessor : public TSharedObject {
  ZP_CLASS(TNeuralProcessor, TSharedObject)
 public:
  TNeuralNetwork Net;
  Int64 SampleCount = 0;

  void Configure() { DoConfigure(); }
  void ConfigureFromKerasOutput(UnicodeStringView text) { Net.ConfigureFromKerasOutput(text); }
  // A copy of Net that shares nothing with it.
  void CopyNet(TNeuralNetwork& out) const;
  void Reset();
  // Every input and every weight of every neuron := 0.
  void ResetSample();
  void Setup(NativeInt inputs, NativeInt hidden, NativeInt outputs, Single a, Single b);
  void SetupFeedForward(NativeInt inputs, NativeInt hidden, NativeInt outputs) {
    Setup(inputs, hidden, outputs, 0, 0);
  }

 protected:
  virtual void DoSetupSample(Int64 /*sample*/) {}
  virtual void DoConfigure() {}

 private:
  // What Setup stores for the subclasses' training schedules.
  Single FTuneA = 0;
  Single FTuneB = 0;
  Single FStepBase = 0;
  Int64 FFibStep = 0;
};

}  // namespace zp
