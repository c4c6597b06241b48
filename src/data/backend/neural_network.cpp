// The feed-forward network of the song-name matcher. See neural_network.h for the rounding rules.
#include "data/backend/neural_network.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "foundation/base/sysutils.h"
#include "foundation/formats/json.h"

namespace zp {

// Works on |x| with tanh(a) = e / (e + 2), where e = e^(2a) - 1, and puts the sign back at the
// end, so the results for x and -x differ in nothing but the sign.
Single NeuralTanh(Single xs) {
  const double x = xs;
  const double a = std::fabs(x);
  // The cut also bounds what follows: 2a is at most 18, so m is at most 26 and the exponent shift
  // below stays in range.
  if (a > 9) return x > 0 ? 1.0f : -1.0f;
  // e^(2a) - 1 by range reduction: 2a = m ln2 + r with |r| <= ln2 / 2, then a degree-9 series for e^r - 1.
  const double twoA = 2 * a;
  // To the nearest integer, ties to even: adding and taking away 1.5 * 2^52 rounds a value of this size
  // (at most 26) in the default rounding mode, as nearbyint does, without a call into libm.
  constexpr double kRound = 6755399441055744.0;
  // For x = 1, 2a = 2 and 2 * 1.4427 = 2.885, which rounds to m = 3.
  const double md = (twoA * 1.4426950408889634 + kRound) - kRound;
  const auto m = static_cast<int32_t>(md);
  // ln2 is taken away in two parts. The first has so few significant bits that m times it is
  // exact, so the cancellation loses nothing; the second supplies the remainder. With m = 3, r is
  // about -0.0794.
  const double r = twoA - m * 0.693145751953125 - m * 1.4286068203094173e-6;
  const double p =
      r * (1 + r * (1.0 / 2 +
                    r * (1.0 / 6 +
                         r * (1.0 / 24 +
                              r * (1.0 / 120 +
                                   r * (1.0 / 720 + r * (1.0 / 5040 + r * (1.0 / 40320 + r / 362880))))))));
  // 2^m from the exponent bits (0 <= m <= 26).
  const double s = std::bit_cast<double>(static_cast<uint64_t>(m + 1023) << 52);
  // This is 2^m * (1 + p) - 1, arranged so that for m = 0 it is just p and a small x keeps its
  // precision. For x = 1 it is 8 * -0.0764 + 7 = 6.389, and t = 6.389 / 8.389 = 0.7616.
  const double e = s * p + (s - 1);
  const double t = e / (e + 2);
  return static_cast<Single>(x < 0 ? -t : t);
}

Single TPerceptron::Axon() const {
  return Linear ? Sum() : NeuralTanh(Sum());
}

// The loops run to the length of Inputs, so Weights must be at least as long. FeedForward sees to
// that before it fills the inputs. A neuron whose Inputs are still empty gives its Bias.
Single TPerceptron::Sum() const {
  const size_t n = Inputs.size();
  const Single* w = Weights.data();
  const Single* in = Inputs.data();
  Single sum = Bias;
  size_t i = 0;
  if (n >= 4) {
    // With 10 inputs, lane 0 takes products 0 and 4, lane 1 takes 1 and 5, and so on; 8 and 9 go
    // to the tail loop. Each lane is rounded to single after every addition, so another lane count
    // or order would change the output bits.
    Single lane[4] = {0, 0, 0, 0};
    for (; i + 4 <= n; i += 4)
      for (size_t j = 0; j < 4; ++j)
        lane[j] = static_cast<Single>(static_cast<double>(lane[j]) +
                                      static_cast<double>(w[i + j]) * static_cast<double>(in[i + j]));
    // The bias and the four lanes are added in double and rounded once. This replaces the starting
    // value of sum, so the bias is not counted twice.
    sum = static_cast<Single>(static_cast<double>(Bias) + lane[0] + lane[1] + lane[2] + lane[3]);
  }
  for (; i < n; ++i)
    sum = static_cast<Single>(static_cast<double>(sum) +
                              static_cast<double>(w[i]) * static_cast<double>(in[i]));
  return sum;
}

// The two arrays can differ in length: after ConfigureFromKerasOutput a new dense neuron has its
// weights but no inputs yet.
NativeInt TPerceptron::GetInputCount() const {
  return static_cast<NativeInt>(std::min(Inputs.size(), Weights.size()));
}

void TPerceptron::SetInputCount(NativeInt n) {
  const auto size = static_cast<size_t>(std::max<NativeInt>(n, 0));
  Inputs.resize(size, 0.0f);
  Weights.resize(size, 0.0f);
}

// Bias and Linear keep their values.
void TPerceptron::Reset() {
  std::fill(Inputs.begin(), Inputs.end(), 0.0f);
  std::fill(Weights.begin(), Weights.end(), 1.0f);
}

void TNeuralLayer::SetNeuronCount(NativeInt n) {
  Neurons.resize(static_cast<size_t>(std::max<NativeInt>(n, 0)));
}

void TNeuralLayer::Reset() {
  Position = 0;
  Direction = 1.0f;
  Step = 10000.0f;
  for (auto& neuron : Neurons) neuron.Reset();
}

// After Reset, Move(0.5) takes Position from 0 to 5000, because Step starts at 10000 and Direction
// at 1.
void TNeuralLayer::Move(Single x) {
  Position = Position + Step * (Direction * x);
}

// With a StepFactor of 0.5 the next Move goes the other way, half as far for the same x. Reset
// does not touch StepFactor.
void TNeuralLayer::Reverse() {
  Direction = -Direction;
  Step = Step * StepFactor;
}

void TNeuralNetwork::SetLayerCount(NativeInt n) {
  Layers.resize(static_cast<size_t>(std::max<NativeInt>(n, 0)));
}

// hidden counts layers, not neurons, and each hidden layer is one neuron wider than the input: (3,
// 2, 1) gives layers of 3, 4, 4 and 1. New neurons have empty arrays; FeedForward sizes those of
// the layers above the input.
void TNeuralNetwork::SetupFeedForward(NativeInt inputs, NativeInt hidden, NativeInt outputs) {
  SetLayerCount(hidden + 2);
  const NativeInt last = GetLayerCount() - 1;
  for (NativeInt k = 0; k <= last; ++k)
    Layers[static_cast<size_t>(k)].SetNeuronCount(k == 0 ? inputs : k == last ? outputs : inputs + 1);
}

namespace {

// The numbers of one array node, or false when the node is not an array of numbers.
bool ReadNumbers(const TJSON* node, std::vector<double>& out) {
  // An array without elements passes with an empty out; the callers' length checks refuse it.
  out.clear();
  if (!node || node->GetNCount() != 0) return false;
  const NativeInt n = node->GetICount();
  out.reserve(static_cast<size_t>(n));
  for (NativeInt i = 0; i < n; ++i) {
    const TJSON* e = node->ElementAt(i);
    if (!e || e->GetICount() != 0 || e->GetNCount() != 0) return false;
    if (!e->Value.IsNumeric()) return false;
    out.push_back(e->Value.AsDouble());
  }
  return true;
}

[[noreturn]] void Refuse(const UnicodeString& why) {
  throw ENeuralNetwork(u"Weight document refused: " + why);
}

}  // namespace

void TNeuralNetwork::ConfigureFromKerasOutput(UnicodeStringView text) {
  TJSONHolder doc = TJSON::CreateFromString(text);
  const TJSON* root = doc->o();
  const TJSON* weights = root->FindMember(u"weights");
  const TJSON* biases = root->FindMember(u"biases");
  if (!weights || !biases) Refuse(u"it needs both \"weights\" and \"biases\"");
  const NativeInt layers = weights->GetICount();
  if (layers < 1 || biases->GetICount() != layers)
    Refuse(u"\"weights\" has " + IntToStr(layers) + u" layers and \"biases\" " +
           IntToStr(biases->GetICount()));

  // Read and check everything before the network changes.
  std::vector<std::vector<std::vector<double>>> w(static_cast<size_t>(layers));
  std::vector<std::vector<double>> b(static_cast<size_t>(layers));
  // -1 stands for no layer below yet, so the first matrix is free to set the width of the input
  // layer.
  NativeInt below = -1;
  for (NativeInt k = 0; k < layers; ++k) {
    const TJSON* matrix = weights->ElementAt(k);
    const UnicodeString where = u"layer " + IntToStr(k + 1);
    if (!matrix || matrix->GetICount() < 1) Refuse(where + u" has no weight rows");
    if (below >= 0 && matrix->GetICount() != below)
      Refuse(where + u" has " + IntToStr(matrix->GetICount()) + u" weight rows for " + IntToStr(below) +
             u" neurons below it");
    auto& rows = w[static_cast<size_t>(k)];
    rows.resize(static_cast<size_t>(matrix->GetICount()));
    for (NativeInt j = 0; j < matrix->GetICount(); ++j) {
      if (!ReadNumbers(matrix->ElementAt(j), rows[static_cast<size_t>(j)]))
        Refuse(where + u" row " + IntToStr(j) + u" is not an array of numbers");
      // rows[0] is the yardstick for the later rows. It has been tested for emptiness itself by
      // then, so a width of 0 gets no further.
      if (rows[static_cast<size_t>(j)].empty() || rows[static_cast<size_t>(j)].size() != rows[0].size())
        Refuse(where + u" has rows of different or zero length");
    }
    if (!ReadNumbers(biases->ElementAt(k), b[static_cast<size_t>(k)]) ||
        b[static_cast<size_t>(k)].size() != rows[0].size())
      Refuse(where + u" needs " + IntToStr(static_cast<Int64>(rows[0].size())) + u" biases");
    below = static_cast<NativeInt>(rows[0].size());
  }

  // One layer more than there are matrices, since the input layer has none of its own.
  SetLayerCount(layers + 1);
  for (NativeInt k = 1; k <= layers; ++k) {
    const auto& rows = w[static_cast<size_t>(k - 1)];
    TNeuralLayer& lower = Layers[static_cast<size_t>(k - 1)];
    TNeuralLayer& layer = Layers[static_cast<size_t>(k)];
    lower.SetNeuronCount(static_cast<NativeInt>(rows.size()));
    layer.SetNeuronCount(static_cast<NativeInt>(rows[0].size()));
    // The document has one row per neuron below and one column per neuron of this layer, while
    // each neuron here holds its own incoming weights, so the matrix is transposed. Two rows of
    // three numbers give three neurons with two weights each.
    for (size_t j = 0; j < rows.size(); ++j)
      for (size_t i = 0; i < rows[j].size(); ++i) {
        TPerceptron& neuron = layer.Neurons[i];
        if (neuron.Weights.size() != rows.size()) neuron.Weights.resize(rows.size(), 0.0f);
        neuron.Weights[j] = static_cast<Single>(rows[j][i]);
      }
    const auto& bias = b[static_cast<size_t>(k - 1)];
    for (size_t i = 0; i < bias.size(); ++i) layer.Neurons[i].Bias = static_cast<Single>(bias[i]);
  }
  // One input, weight 1 and no tanh make an input neuron hand on the caller's feature, plus its
  // Bias, which is 0 unless someone sets it.
  for (TPerceptron& neuron : Layers[0].Neurons) {
    neuron.SetInputCount(1);
    neuron.Linear = true;
    neuron.Weights[0] = 1.0f;
  }
}

const TPerceptron& TNeuralNetwork::OutputNeuron() const {
  if (Layers.size() < 2 || Layers.back().Neurons.empty())
    throw ENeuralNetwork(u"The network has no dense layer to feed forward");
  return Layers.back().Neurons[0];
}

Single TNeuralNetwork::FeedForward() {
  // Called for its check alone, so that an unusable network throws before any inputs are
  // overwritten.
  OutputNeuron();
  for (size_t k = 1; k < Layers.size(); ++k) {
    const TNeuralLayer& lower = Layers[k - 1];
    const size_t n = lower.Neurons.size();
    if (FScratch.size() < n) FScratch.resize(n);
    // The sums first, then the tanh of each: the neurons' tanh chains are independent of each other, and
    // in a loop of their own the processor runs several of them at once.
    for (size_t i = 0; i < n; ++i) FScratch[i] = lower.Neurons[i].Sum();
    for (size_t i = 0; i < n; ++i)
      if (!lower.Neurons[i].Linear) FScratch[i] = NeuralTanh(FScratch[i]);
    for (TPerceptron& neuron : Layers[k].Neurons) {
      // Weights added here are 0, so a connection that was never configured contributes nothing.
      if (neuron.Inputs.size() != n || neuron.Weights.size() != n)
        neuron.SetInputCount(static_cast<NativeInt>(n));
      // FScratch may be longer than n after a wider layer, so the copy is bounded by n and not by
      // its end.
      std::copy(FScratch.begin(), FScratch.begin() + static_cast<std::ptrdiff_t>(n), neuron.Inputs.begin());
    }
  }
  // The loop has filled the inputs of the last layer but not evaluated it; only neuron 0 is.
  return OutputNeuron().Axon();
}

Single TNeuralNetwork::SingleOutput() const {
  return OutputNeuron().Axon();
}

void TNeuralProcessor::CopyNet(TNeuralNetwork& out) const {
  out = Net;
  out.MakeUnique();
}

// This sets the weights to 1.0, including any loaded by ConfigureFromKerasOutput, so a reset
// belongs before configuring.
void TNeuralProcessor::Reset() {
  SampleCount = 0;
  auto& layers = Net.Layers;
  if (layers.empty()) return;
  for (size_t k = 1; k + 1 < layers.size(); ++k) layers[k].Reset();
  layers[0].Reset();
  if (layers.size() > 1) layers.back().Reset();
}

void TNeuralProcessor::ResetSample() {
  for (auto& layer : Net.Layers)
    for (auto& neuron : layer.Neurons) {
      std::fill(neuron.Inputs.begin(), neuron.Inputs.end(), 0.0f);
      std::fill(neuron.Weights.begin(), neuron.Weights.end(), 0.0f);
    }
}

void TNeuralProcessor::Setup(NativeInt inputs, NativeInt hidden, NativeInt outputs, Single a, Single b) {
  FTuneA = a;
  FTuneB = b;
  FStepBase = 8.0f;
  FFibStep = 21;
  Net.SetupFeedForward(inputs, hidden, outputs);
  Net.Results.assign(static_cast<size_t>(std::max<NativeInt>(outputs, 0)), TResultClassification{});
  // Comes last because it walks the layers that SetupFeedForward has just sized.
  Reset();
}

}  // namespace zp
