// The neural resolver: which verified catalogue song a karaoke file name (or an entry text) stands for,
// and how sure the answer is. The tokens of the name pick candidates among the master names of the
// verified songs (quick matches, most token hits first); each candidate is scored against four variants
// of the scrubbed name by the small dense network of "weights.json", and the best score wins. The
// pieces of that search (tokens, quick matches, variants, the score of a pair, the weights document)
// are shared with the neural filing of raw book files and the neural scrub of an artist's songs.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "data/backend/name_pair_features.h"
#include "data/backend/neural_network.h"
#include "foundation/objects/lock_queue.h"
#include "foundation/objects/object_pool.h"
#include "songbook/matching/streak_table.h"
#include "songbook/quandrel.h"

namespace zp {

// One candidate song of a name. SongID -1 (with an empty Name and 0 Hits) is a result that found nothing.
struct TQuickMatch {
  Int64 SongID = -1;
  // The master name that produced the candidate.
  UnicodeString Name;
  // The song's token hits up to and including this name.
  Int64 Hits = 0;
  // Set only in a resolve's result: the winning score.
  Single Certainty = 0;
};

using TNeuralLogProc = std::function<void(const UnicodeString&)>;

namespace neural {

constexpr size_t MaxQuickMatches = 2000;
// A score above this ends a resolve's search early.
constexpr double ConfidentScore = 0.985;
// Tokens shorter than this in bytes of UTF-8 pick no candidates.
constexpr size_t MinTokenBytes = 3;
// The fewest candidates one evaluation command of a resolve scores.
constexpr Int64 MinEvaluationBatch = 50;
constexpr size_t InputCount = 38;

// The tokens of a name: "_" read as a blank, split at blanks, tokens shorter than MinTokenBytes left
// out, the rest scrubbed; a token that scrubs to nothing is left out too (it would be found in every
// name).
std::vector<UnicodeString> FileNameTokens(const UnicodeString& fileName);
// The candidates of the tokens over the master list, in list order: after each name of a song whose
// running hit count (not reset between the names of one song) is above 0, one match of that name.
std::vector<TQuickMatch> BuildQuickMatches(const std::vector<UnicodeString>& tokens,
                                           const std::vector<TlocalSong>& masters);
// Most hits first; equal hits keep their list order.
void SortQuickMatches(std::vector<TQuickMatch>& matches);
// Logs how many candidates the name has and keeps at most MaxQuickMatches of them.
void CutQuickMatches(const UnicodeString& fileName, std::vector<TQuickMatch>& matches,
                     const TNeuralLogProc& log);
// BuildQuickMatches of the name's tokens, sorted and cut.
std::vector<TQuickMatch> QuickMatchesOf(const UnicodeString& fileName, const std::vector<TlocalSong>& masters,
                                        const TNeuralLogProc& log);

// The four variants a candidate is scored against, prepared once per name: the scrubbed name, the same
// without its first word, and both without their parenthesised parts.
struct TNameVariants {
  std::array<UnicodeString, 4> Texts;
  std::array<TPairName, 4> Prepared;
  // Whether a variant's text is that of an earlier one (a name without parentheses or without a
  // blank): it scores what the earlier one scores and so can never win, and is not scored again.
  std::array<bool, 4> Repeats{};
  static TNameVariants Of(const UnicodeString& name);
};

// The network's score of one pair (first, second).
Single ScorePair(TNeuralNetwork& net, const TPairName& first, const TPairName& second,
                 const TAnalStreakData& streaks);
Single ScorePair(TNeuralNetwork& net, UnicodeStringView first, UnicodeStringView second,
                 const TAnalStreakData& streaks);
// The best variant score of a candidate name, starting from 0 and replaced only by a strictly higher
// one (the first variant wins ties; variants that all score 0 or less give 0). winner: the index of
// the winning variant.
Single ScoreCandidate(TNeuralNetwork& net, const TNameVariants& variants, const UnicodeString& candidate,
                      const TAnalStreakData& streaks, size_t* winner = nullptr);

// A weights document's network and the length of its text in characters.
struct TWeights {
  TNeuralNetwork Net;
  Int64 TextLength = 0;
};

// "weights.json" in the service's weights folder (the program's folder when that is empty).
UnicodeString WeightsFile(const TzpTarnBase& service);
// The network of a weights document, read and checked once and reused while the file keeps its size
// and time; a replaced file is read again. Raises ENeuralNetwork, naming the file, when it is missing,
// unreadable or no weights document of 38 inputs and one output.
std::shared_ptr<const TWeights> NeedWeights(const UnicodeString& path);
// The same read anew on every call, without the cache.
TNeuralNetwork ReadWeights(const UnicodeString& path);
// The network of a weights text (the text already read); the same checks.
TNeuralNetwork WeightsFromText(const UnicodeString& text, const UnicodeString& path);

// The resolve of one name over a master list: the quick matches scored in parallel (commands of at
// least MinEvaluationBatch candidates, each with its own copy of the network) until one scores above
// ConfidentScore; the best candidate with its certainty, SongID -1 when none scored above 0.
TQuickMatch ResolveOver(const UnicodeString& fileName, const std::vector<TlocalSong>& masters,
                        const TAnalStreakData& streaks, const TNeuralNetwork& weights,
                        const TNeuralLogProc& log);

}  // namespace neural

// The resolver of one run: its own service object, the master song list and the streak statistics,
// read once when it is made. Resolves run together under the read lock; AddNewSongFile waits for them
// under the write lock.
class TNeuralResolver : public TLockQueuedObject {
  ZP_CLASS(TNeuralResolver, TLockQueuedObject)
 public:
  // configure prepares the resolver's service object before its first query (the program's back-end
  // settings; tests: the stand-in); empty: the object's own defaults.
  explicit TNeuralResolver(std::function<void(TzpVospaBase*)> configure = nullptr);
  void Init() override;
  ~TNeuralResolver() override;

  TzpVospaBase* Service = nullptr;
  IPtr<IAutoScope> Scope;
  std::vector<TlocalSong> MasterSongs;
  TAnalStreakData StreakData;

  // The winning song of the name with its certainty; SongID -1 when no candidate scored above 0 or
  // the resolve failed (the failure's message goes to log).
  TQuickMatch Resolve(const UnicodeString& fileName, const TNeuralLogProc& log);
  // Adds a song name made after set-up (artist, " - ", song); the resolver scrubs it.
  void AddNewSongFile(Int64 songID, const UnicodeString& name);

 private:
  void SetupEnvironment();
  std::function<void(TzpVospaBase*)> FConfigure;
};

// The process-wide resolver, made on the first call (under the console lock, so that concurrent first
// calls make one); freed when its unit ends.
TNeuralResolver* NeedNeuralResolver();
extern TNeuralResolver* GNeuralResolver;
// How NeedNeuralResolver prepares its resolver's service object (set by the program at start-up).
extern std::function<void(TzpVospaBase*)> GNeuralResolverSetup;
// Frees GNeuralResolver (the unit's end).
void FreeNeuralResolver();
// The "NeuralResolver" unit (needs "CommandProcessor"): frees GNeuralResolver when it ends.
void RegisterUnit_NeuralResolver();

// A neural processor for work on the training table: configured, it keeps a pooled service object
// and every row of table train.
class TTarnNeuralProcessor : public TNeuralProcessor {
  ZP_CLASS(TTarnNeuralProcessor, TNeuralProcessor)
 public:
  IPtr<IHolder<TzpQuandrel>> Service;
  IPtr<IHolder<TSERowSet>> TrainRows;

 protected:
  void DoConfigure() override;
};

}  // namespace zp
