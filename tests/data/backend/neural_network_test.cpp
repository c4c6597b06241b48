// The song matcher's feed-forward network: its tanh, the four-lane dot product and its rounding points,
// the weight document and its refusals, and copies that share nothing. Expected bit patterns were worked
// out outside the code (double arithmetic rounded to single at the same steps).
#include "data/backend/neural_network.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Checks the network from the bottom up: the activation function, one neuron's sum, a whole net
// built from a JSON document, refused documents, copying, and the training helpers. Results are
// mostly compared as raw bits, because a change in the order of additions or roundings can alter
// only the last place. The tests that run a net follow one path: configure it, put a value into
// each input neuron, then feed forward and read the first output neuron.
uint32_t Bits(Single v) {
  return std::bit_cast<uint32_t>(v);
}
// Needed for values that a short decimal literal would not clearly name, such as the single just
// above 9.
Single FromBits(uint32_t b) {
  return std::bit_cast<Single>(b);
}

TEST(NeuralNetwork, TanhSaturatesAboveNineAndMatchesTheReferenceBits) {
  struct Case {
    Single x;
    uint32_t bits;
  } cases[] = {
      {0.0f, 0x00000000u},
      {9.0f, 0x3F7FFFFFu},                   // exactly 9 still takes the series
      {FromBits(0x41100001u), 0x3F800000u},  // the next single above 9 saturates
      {-9.5f, 0xBF800000u},
      {0.5f, 0x3EEC9A9Fu},
      {1.0f, 0x3F42F7D6u},
      {-2.25f, 0xBF7A5FEBu},
      {0.1f, 0x3DCC1EBCu},
      {3.0f, 0x3F7EBBE9u},
  };
  for (const auto& c : cases) EXPECT_EQ(Bits(NeuralTanh(c.x)), c.bits) << c.x;
  // The sweep stays inside -9 to 9, so it never reaches the saturated branch. Odd symmetry must
  // hold exactly, while the match with std::tanh needs a tolerance.
  for (Single x = -8.75f; x <= 8.75f; x += 0.37f) {
    EXPECT_EQ(NeuralTanh(-x), -NeuralTanh(x)) << x;
    EXPECT_NEAR(NeuralTanh(x), std::tanh(static_cast<double>(x)), 2e-7) << x;
  }
}

TEST(NeuralNetwork, AxonSumsInFourLanesThenTheRestInOrder) {
  const Single big = 16777216.0f;  // 2^24: adding 1 to it rounds back in single precision
  struct Case {
    std::vector<Single> inputs;
    Single expected;
  } cases[] = {
      // Lane 0 holds 2^24 + 1 -> 2^24; the other lanes 2 each; 2^24 + 6 is exact.
      {{big, 1, 1, 1, 1, 1, 1, 1}, 16777222.0f},
      // Four in lanes, the fifth added afterwards to 2^24: lost.
      {{big, 0, 0, 0, 1}, big},
      // Fewer than four: no lanes, each added to the running single.
      {{big, 1, 1}, big},
  };
  // With weights of 1 and no activation the result is the plain sum, so only the order of
  // additions shows. Added strictly in order, the first case would lose every 1 and give 16777216
  // instead of 16777222.
  for (const auto& c : cases) {
    TPerceptron p;
    p.Inputs = c.inputs;
    p.Weights.assign(c.inputs.size(), 1.0f);
    p.Linear = true;
    EXPECT_EQ(p.Axon(), c.expected) << c.inputs.size() << " inputs";
  }
  // Four products go through the lanes and the fifth is added after them. The sum is about 0.3 *
  // 16.5 = 4.95, and the bit pattern fixes its last place.
  TPerceptron five;
  five.Inputs = {1.1f, 2.2f, 3.3f, 4.4f, 5.5f};
  five.Weights.assign(5, 0.3f);
  five.Linear = true;
  EXPECT_EQ(Bits(five.Axon()), 0x409E6667u);
}

// Each weight matrix has a row per input and a column per neuron, so 3 by 2 and then 2 by 1
// describe a net of 3, 2 and 1 neurons. Biases come one per neuron, with none for the input layer.
const char16_t* kSmallNet =
    uR"({"weights": [[[0.5, -0.25], [0.125, 1.0], [-0.75, 0.5]], [[1.5], [-0.5]]],
        "biases": [[0.1, -0.2], [0.05]]})";

// The net must be configured first and have at least as many input neurons as there are values,
// since neither index is checked here.
void FeedInputs(TNeuralNetwork& net, std::initializer_list<Single> xs) {
  size_t k = 0;
  for (Single x : xs) net.Layers[0].Neurons[k++].Inputs[0] = x;
}

TEST(NeuralNetwork, WeightDocumentBuildsLayersAndFeedsForward) {
  TNeuralNetwork net;
  net.ConfigureFromKerasOutput(kSmallNet);
  ASSERT_EQ(net.GetLayerCount(), 3);
  EXPECT_EQ(net.Layers[0].GetNeuronCount(), 3);
  // The input layer passes its values on unchanged: linear, one weight of 1, bias 0.
  for (const auto& n : net.Layers[0].Neurons) {
    EXPECT_TRUE(n.Linear);
    EXPECT_EQ(n.Weights, std::vector<Single>{1.0f});
    EXPECT_EQ(n.Bias, 0.0f);
  }
  EXPECT_EQ(net.Layers[1].GetNeuronCount(), 2);
  // Neuron 1 takes the second column of the first matrix, which shows that the document's rows are
  // turned into weights per neuron.
  EXPECT_EQ(net.Layers[1].Neurons[1].Weights, (std::vector<Single>{-0.25f, 1.0f, 0.5f}));
  FeedInputs(net, {1.0f, 2.0f, -0.5f});
  // Neuron 0 of the middle layer sums 0.5 + 0.25 + 0.375 + 0.1 = 1.225, and tanh gives about
  // 0.8411; neuron 1 sums 1.3 and gives about 0.8617. The output sums 1.5 * 0.8411 - 0.5 * 0.8617
  // + 0.05, about 0.8808, whose tanh is about 0.7068.
  EXPECT_EQ(Bits(net.FeedForward()), 0x3F34F2E5u);
  EXPECT_EQ(Bits(net.Layers[2].Neurons[0].Inputs[0]), 0x3F5753D5u);
  EXPECT_EQ(Bits(net.SingleOutput()), 0x3F34F2E5u);
  // Fed again with the same inputs, the same bits.
  EXPECT_EQ(Bits(net.FeedForward()), 0x3F34F2E5u);

  // The second output neuron gets its own column and bias, while the first keeps those of the
  // small net, so the result must not move.
  TNeuralNetwork two;
  two.ConfigureFromKerasOutput(
      uR"({"weights": [[[0.5, -0.25], [0.125, 1.0], [-0.75, 0.5]], [[1.5, -3.0], [-0.5, 2.0]]],
          "biases": [[0.1, -0.2], [0.05, 0.3]]})");
  FeedInputs(two, {1.0f, 2.0f, -0.5f});
  EXPECT_EQ(Bits(two.FeedForward()), 0x3F34F2E5u) << "the first output neuron is the output";
}

TEST(NeuralNetwork, ABrokenDocumentIsRefusedBeforeAnyLayerChanges) {
  // In order: no weights, no bias list for the matrix, rows of unequal length, two neurons with
  // one bias, three rows after a layer of two neurons, text for a weight, and no layers at all.
  const char16_t* broken[] = {
      uR"({"biases": [[0.1]]})",
      uR"({"weights": [[[1.0]]], "biases": []})",
      uR"({"weights": [[[1.0, 2.0], [3.0]]], "biases": [[0.0, 0.0]]})",
      uR"({"weights": [[[1.0, 2.0]]], "biases": [[0.0]]})",
      uR"({"weights": [[[1.0, 2.0]], [[1.0], [1.0], [1.0]]], "biases": [[0.0, 0.0], [0.0]]})",
      uR"({"weights": [[["x"]]], "biases": [[0.0]]})",
      uR"({"weights": [], "biases": []})",
  };
  for (const char16_t* doc : broken) {
    TNeuralNetwork net;
    // Starting from a working net lets the same output bits prove that the refused document left
    // nothing behind.
    net.ConfigureFromKerasOutput(kSmallNet);
    EXPECT_THROW(net.ConfigureFromKerasOutput(doc), ENeuralNetwork) << StringToUTF8(doc);
    ASSERT_EQ(net.GetLayerCount(), 3);
    FeedInputs(net, {1.0f, 2.0f, -0.5f});
    EXPECT_EQ(Bits(net.FeedForward()), 0x3F34F2E5u);
  }
  TNeuralNetwork empty;
  EXPECT_THROW(empty.FeedForward(), ENeuralNetwork);
  // Text that is not JSON may fail with another exception type, so any is accepted.
  EXPECT_ANY_THROW(empty.ConfigureFromKerasOutput(u"not json"));
}

TEST(NeuralNetwork, ACopiedNetworkSharesNothingWithTheProcessor) {
  TOwned<TNeuralProcessor> proc(New<TNeuralProcessor>());
  proc->ConfigureFromKerasOutput(kSmallNet);
  TNeuralNetwork copy;
  proc->CopyNet(copy);
  // Everything from here on touches only the copy. Feeding forward fills the inputs of its later
  // layers, so the empty inputs in the processor's last layer show that the lists are not shared.
  FeedInputs(copy, {1.0f, 2.0f, -0.5f});
  copy.Layers[1].Neurons[0].Weights[0] = 9.0f;
  copy.FeedForward();
  EXPECT_EQ(proc->Net.Layers[0].Neurons[0].Inputs[0], 0.0f);
  EXPECT_EQ(proc->Net.Layers[1].Neurons[0].Weights[0], 0.5f);
  EXPECT_TRUE(proc->Net.Layers[2].Neurons[0].Inputs.empty());
}

TEST(NeuralNetwork, ProcessorSetupAndLayerSteps) {
  TOwned<TNeuralProcessor> proc(New<TNeuralProcessor>());
  // Four inputs, two hidden layers and one output make 1 + 2 + 1 = 4 layers.
  proc->Setup(4, 2, 1, 0.5f, 0.25f);
  ASSERT_EQ(proc->Net.GetLayerCount(), 4);
  EXPECT_EQ(proc->Net.Layers[0].GetNeuronCount(), 4);
  EXPECT_EQ(proc->Net.Layers[1].GetNeuronCount(), 5);
  EXPECT_EQ(proc->Net.Layers[3].GetNeuronCount(), 1);
  EXPECT_EQ(proc->Net.Results.size(), 1u);
  TNeuralLayer& layer = proc->Net.Layers[1];
  EXPECT_EQ(layer.Step, 10000.0f);
  EXPECT_EQ(layer.Direction, 1.0f);
  // Each reversal flips the direction and scales the step by the factor: 10000, 5000, 2500, with
  // the direction back at 1 after two. Moving by 2 then gives 2 * 2500 = 5000.
  layer.StepFactor = 0.5f;
  layer.Reverse();
  layer.Reverse();
  EXPECT_EQ(layer.Direction, 1.0f);
  EXPECT_EQ(layer.Step, 2500.0f);
  layer.Move(2.0f);
  EXPECT_EQ(layer.Position, 5000.0f);

  TPerceptron p;
  // The lists differ in length on purpose: the count follows the weights, and setting it brings
  // both to the new length, keeping old values and filling with 0.
  p.Inputs = {3, 4};
  p.Weights = {5};
  EXPECT_EQ(p.GetInputCount(), 1);
  p.SetInputCount(3);
  EXPECT_EQ(p.Inputs, (std::vector<Single>{3, 4, 0}));
  EXPECT_EQ(p.Weights, (std::vector<Single>{5, 0, 0}));
  p.Reset();
  EXPECT_EQ(p.Weights, (std::vector<Single>{1, 1, 1}));
  EXPECT_EQ(p.Inputs, (std::vector<Single>{0, 0, 0}));
}

}  // namespace
}  // namespace zp::test
