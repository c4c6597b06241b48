// The name-pair features of the song-name matcher.
#include "data/backend/name_pair_features.h"

#include <algorithm>

#include "data/backend/neural_network.h"
#include "foundation/strings/similarity.h"

namespace zp {

namespace {

// A length ratio; a zero denominator gives 0, as the training file writes an infinite ratio.
Single Ratio(size_t num, size_t den) {
  return den == 0 ? 0.0f : static_cast<Single>(static_cast<double>(num) / static_cast<double>(den));
}

}  // namespace

// In "a  b" the second blank gives a piece of length 0, which the end > at test leaves out, so the
// result is "a" and "b". Blanks at either end add nothing for the same reason.
std::vector<UnicodeString> SplitAtBlanks(const UnicodeString& s) {
  std::vector<UnicodeString> out;
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find(u' ', at);
    if (end == UnicodeString::npos) end = s.size();
    if (end > at) out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

void TAnalStreakData::BuildIndex() {
  // The old index goes first, so that the early returns below leave none behind that belongs to
  // other rows.
  Index.reset();
  if (!Rows || !Rows->o()) return;
  TSERowSet* rows = Rows->o();
  // The index is filled as a local object and stored in Index only when complete; a failure
  // half-way leaves no partial index that would answer 1 for streaks it had not reached.
  auto index = std::make_shared<TIndex>();
  index->Source = rows;
  try {
    const Int64 n = rows->GetRowCount();
    index->Counts.reserve(static_cast<size_t>(n));
    for (Int64 y = 0; y < n; ++y) {
      const Variant cell = rows->GetValuesByFieldName(u"streak", y);
      if (!cell.IsText()) return;
      UnicodeString key = cell.AsString();
      if (index->Counts.count(key) != 0) continue;
      // The answer of the search itself, so that duplicate streaks give the row the search gives.
      const Int64 at = rows->FindValue_Presorted(u"streak", Variant(key));
      // The fallback of 1 is the answer GetStreakFreq gives when its search finds nothing, so
      // look-ups with and without the index agree.
      const Int64 cnt = at < 0 ? 1 : rows->GetValuesByFieldName(u"cnt", at).AsInt64();
      index->Counts.emplace(std::move(key), cnt);
    }
  } catch (const std::exception&) {
    return;
  }
  Index = std::move(index);
}

Int64 TAnalStreakData::GetStreakFreq(UnicodeStringView streak) const {
  if (!Rows || !Rows->o()) return 1;
  TSERowSet* rows = Rows->o();
  // A copy of this record shares the index but may be given other Rows; comparing the source sends
  // such a copy to the search instead.
  if (Index && Index->Source == rows) {
    // Every cell is text and texts compare by code units: a streak that is no cell is found by no search.
    const auto it = Index->Counts.find(streak);
    return it == Index->Counts.end() ? 1 : it->second;
  }
  const Int64 y = rows->FindValue_Presorted(u"streak", Variant(UnicodeString(streak)));
  if (y < 0) return 1;
  return rows->GetValuesByFieldName(u"cnt", y).AsInt64();
}

double TAnalStreakData::GetStreakFreqNormalized(UnicodeStringView streak) const {
  // The guard avoids a division by zero while no reference names are loaded. With MaxCount 120, a
  // streak counted 30 times gives 0.25 and an unknown one 1/120, not 0.
  if (MaxCount <= 0) return 0;
  return static_cast<double>(GetStreakFreq(streak)) / static_cast<double>(MaxCount);
}

// The words are cut from the scrubbed text, so the whole-name and word comparisons see the same
// characters. asFirst has to match the side on which the name is later passed to Calc or
// PairInputs.
TPairName TPairName::Make(UnicodeStringView name, bool asFirst) {
  TPairName p;
  p.Scrubbed = AIStringScrub(name);
  p.Whole = PrepareSimilarityName(p.Scrubbed, asFirst);
  for (const auto& w : SplitAtBlanks(p.Scrubbed)) p.Words.push_back(PrepareSimilarityName(w, asFirst));
  return p;
}

void TTrainingData::Calc(UnicodeStringView a, UnicodeStringView b) {
  Calc(TPairName::Make(a, true), TPairName::Make(b, false));
}

void TTrainingData::CalcMeasures(const TPairName& a, const TPairName& b) {
  const UnicodeString& sa = a.Scrubbed;
  const UnicodeString& sb = b.Scrubbed;
  lev = static_cast<LongInt>(CalcLevenshtein(sa, sb));
  levr = static_cast<Single>(NamesSimilarity(a.Whole, b.Whole));

  double sum = 0;
  // Each word of a takes its best partner in b, and a word of b may serve several times. The sum
  // therefore depends on which name comes first, and swapping them can change levrtok.
  for (const auto& x : a.Words) {
    double best = 0;
    for (const auto& y : b.Words) best = std::max(best, NamesSimilarity(x, y));
    sum += best;
  }
  // The running minimum of the word distances starts at 0 and a distance is never negative: it stays 0,
  // which the trained network counts on, so the distances are not computed.
  levtok = 0;
  // The sum is divided by the smaller word count: two words of a that each reach 0.5 against a
  // single word of b give 1.0 / 1, not 0.5. The lower bound of 1 avoids a division by zero when a
  // name has no words; the sum is 0 then, and so is the result.
  const double words = std::max<double>(1, static_cast<double>(std::min(a.Words.size(), b.Words.size())));
  levrtok = static_cast<Single>(sum / words);

  // Scrubbed lengths of 4 and 8 give 0.5 and 2. The two are inverses except when a name is empty,
  // where both are 0.
  lenratio = Ratio(sa.size(), sb.size());
  invlenratio = Ratio(sb.size(), sa.size());
}

void TTrainingData::Calc(const TPairName& a, const TPairName& b) {
  CalcMeasures(a, b);
  const std::vector<UnicodeString> shared = GetCharacterStreaks(a.Scrubbed, b.Scrubbed);
  const std::vector<UnicodeString> missing = GetMissingCharacterStreaks(a.Scrubbed, b.Scrubbed);
  // Runs past the eighth are dropped, and unused slots are set to empty, so a record that is
  // calculated again keeps no runs of the previous pair.
  for (size_t k = 0; k < 8; ++k) {
    s[k] = k < shared.size() ? shared[k] : UnicodeString();
    ns[k] = k < missing.size() ? missing[k] : UnicodeString();
  }
}

TTrainingData TTrainingData::Compare(UnicodeStringView a, UnicodeStringView b) {
  TTrainingData d;
  d.Calc(a, b);
  return d;
}

namespace {

// The network input of a run's frequency.
Single StreakInput(UnicodeStringView streak, const TAnalStreakData& streaks) {
  // An unused slot is an empty run and takes this branch too: it enters the network as length 0
  // with frequency 1.0.
  return streak.size() < TTrainingData::MinStreakLength
             ? 1.0f
             : static_cast<Single>(streaks.GetStreakFreqNormalized(streak));
}

}  // namespace

std::array<Single, 38> TTrainingData::Inputs(const TAnalStreakData& streaks) const {
  std::array<Single, 38> v{};
  v[0] = static_cast<Single>(lev);
  v[1] = levr;
  v[2] = static_cast<Single>(levtok);
  v[3] = levrtok;
  v[4] = lenratio;
  v[5] = invlenratio;
  // The shared runs fill places 6 to 21 and the missing runs 22 to 37, each as length and then
  // frequency. For k = 7 the places are 20, 21, 36 and 37, the last of the array.
  for (size_t k = 0; k < 8; ++k) {
    v[6 + 2 * k] = static_cast<Single>(s[k].size());
    v[7 + 2 * k] = StreakInput(s[k], streaks);
    v[22 + 2 * k] = static_cast<Single>(ns[k].size());
    v[23 + 2 * k] = StreakInput(ns[k], streaks);
  }
  return v;
}

// The layout repeats that of Inputs and must change together with it, otherwise the same pair
// would give the network different inputs depending on the route taken.
std::array<Single, 38> TTrainingData::PairInputs(const TPairName& a, const TPairName& b,
                                                 const TAnalStreakData& streaks) {
  TTrainingData d;
  d.CalcMeasures(a, b);
  std::array<Single, 38> v{};
  v[0] = static_cast<Single>(d.lev);
  v[1] = d.levr;
  v[2] = static_cast<Single>(d.levtok);
  v[3] = d.levrtok;
  v[4] = d.lenratio;
  v[5] = d.invlenratio;
  // The runs of each thread's pairs land in the same two vectors.
  thread_local std::vector<UnicodeStringView> shared, missing;
  // One call fills both lists, where Calc makes two. The lists stay allocated between calls on a
  // thread, and their contents serve only until that thread's next pair.
  GetCharacterStreakViews(a.Scrubbed, b.Scrubbed, shared, missing);
  for (size_t k = 0; k < 8; ++k) {
    const UnicodeStringView sk = k < shared.size() ? shared[k] : UnicodeStringView();
    const UnicodeStringView nk = k < missing.size() ? missing[k] : UnicodeStringView();
    v[6 + 2 * k] = static_cast<Single>(sk.size());
    v[7 + 2 * k] = StreakInput(sk, streaks);
    v[22 + 2 * k] = static_cast<Single>(nk.size());
    v[23 + 2 * k] = StreakInput(nk, streaks);
  }
  return v;
}

void TTrainingData::InputsToNeuralNet(const std::array<Single, 38>& inputs, TNeuralNetwork& network) {
  // A layer is added only to a network that has none; in an existing network, the layers after the
  // first are left alone.
  if (network.GetLayerCount() == 0) network.SetLayerCount(1);
  TNeuralLayer& input = network.Layers[0];
  // The count equals the size of the inputs array, so the loop below has a neuron for every value.
  input.SetNeuronCount(InputCount);
  for (size_t k = 0; k < inputs.size(); ++k) {
    TPerceptron& neuron = input.Neurons[k];
    // A neuron without inputs first gets one, since writing to element 0 of an empty vector is
    // undefined. Further inputs of a neuron stay as they are.
    if (neuron.Inputs.empty()) neuron.Inputs.resize(1, 0.0f);
    neuron.Inputs[0] = inputs[k];
  }
}

// This only loads the input layer; running the network is left to the caller.
void TTrainingData::ToNeuralNet(TNeuralNetwork& network, const TAnalStreakData& streaks) const {
  InputsToNeuralNet(Inputs(streaks), network);
}

}  // namespace zp
