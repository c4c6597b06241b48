// The features of a pair of names that the song-name matcher's network scores: distances and
// similarities of the scrubbed names and of their words, the two length ratios, and the first eight
// character runs the names share and lack, which enter the network as their lengths and how common
// they are among the reference names. Also the record of a suggested catalogue song.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "foundation/objects/holders.h"

namespace zp {

struct TNeuralNetwork;

// Character-run frequencies of the reference names: rows (streak, cnt) sorted by streak, and the count
// the frequencies are divided by. Empty until the song-name matching fills it.
struct TAnalStreakData {
  IPtr<IHolder<TSERowSet>> Rows;
  Int64 MaxCount = 0;

  // Every streak text of Rows with the answer its look-up in Rows gives, made by BuildIndex and shared
  // by the copies of this record. It serves only the row set it was made from.
  struct TIndex {
    struct THash {
      using is_transparent = void;
      size_t operator()(UnicodeStringView s) const { return std::hash<UnicodeStringView>()(s); }
    };
    const TSERowSet* Source = nullptr;
    std::unordered_map<UnicodeString, Int64, THash, std::equal_to<>> Counts;
  };
  std::shared_ptr<const TIndex> Index;

  // Makes Index from Rows, which must not change afterwards. Leaves it empty when a streak cell is no
  // text (a text look-up could then equal a number) or the rows cannot be read: the look-ups then search
  // the rows as before.
  void BuildIndex();

  // cnt of the streak's row; 1 when there are no rows or the streak is not among them.
  Int64 GetStreakFreq(UnicodeStringView streak) const;
  // GetStreakFreq / MaxCount, or 0 when MaxCount is not above 0.
  double GetStreakFreqNormalized(UnicodeStringView streak) const;
};

// The words of a text split at blanks; empty pieces between blanks are left out.
std::vector<UnicodeString> SplitAtBlanks(const UnicodeString& s);

// One side of a name pair, scrubbed and made ready for the similarity tests, so that a name compared
// with many others is prepared once. The first name of a pair is prepared asFirst.
struct TPairName {
  UnicodeString Scrubbed;
  TSimilarityName Whole;
  std::vector<TSimilarityName> Words;
  static TPairName Make(UnicodeStringView name, bool asFirst);
};

struct TTrainingData {
  static constexpr NativeInt InputCount = 38;
  // Runs shorter than this count as fully informative (frequency 1.0) in the network input.
  static constexpr size_t MinStreakLength = 3;

  LongInt lev = 0;
  // The minimum of the word distances and 0: always 0, which the trained network counts on.
  LongInt levtok = 0;
  Single levr = 0;
  Single levrtok = 0;
  Single lenratio = 0;
  Single invlenratio = 0;
  std::array<UnicodeString, 8> s;
  std::array<UnicodeString, 8> ns;

  void Calc(UnicodeStringView a, UnicodeStringView b);
  // The same from names prepared with TPairName::Make (a as first, b as second).
  void Calc(const TPairName& a, const TPairName& b);
  static TTrainingData Compare(UnicodeStringView a, UnicodeStringView b);
  // Sets the network's input layer to 38 neurons and writes the features into their inputs, in the
  // column order of the training file (lev, levr, levtok, levrtok, the ratios, then each run's length
  // and frequency).
  void ToNeuralNet(TNeuralNetwork& network, const TAnalStreakData& streaks) const;
  // The 38 input values in that order.
  std::array<Single, 38> Inputs(const TAnalStreakData& streaks) const;
  // Calc(a, b) and then Inputs(streaks), straight from the prepared names without copying the runs.
  static std::array<Single, 38> PairInputs(const TPairName& a, const TPairName& b,
                                           const TAnalStreakData& streaks);
  // Sets the network's input layer to 38 neurons with these inputs.
  static void InputsToNeuralNet(const std::array<Single, 38>& inputs, TNeuralNetwork& network);

 private:
  // The distances, similarities and ratios (everything but the runs).
  void CalcMeasures(const TPairName& a, const TPairName& b);
};

// A suggested catalogue song.
struct TArtAndSong {
  UnicodeString Artist;
  UnicodeString Song;
  Int64 SongID = 0;
  double Certainty = 0;
  bool Found = false;
  void Init() { *this = TArtAndSong{}; }
};

}  // namespace zp
