// The neural resolver and the search pieces it shares with the neural filing and the neural scrub.
#include "songbook/matching/neural_resolver.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include "data/backend/song_names.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/console/console.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_clean.h"
#include "foundation/strings/string_parse.h"
#include "foundation/strings/string_positions.h"
#include "foundation/streams/text_files.h"
#include "songbook/quandrel.h"

namespace zp {

namespace neural {

// Resolves a name to a catalogue song in two stages: a cheap substring search over the master
// names picks and ranks candidates, then the network scores the best ranked of them in parallel
// against variants of the name. The weights come from a cache shared by the process under its own
// mutex, keyed by path and checked against the file's size and time. The resolver object loads the
// master list and streak data once; resolves read them under its read lock and added songs change
// them under its write lock. The process-wide instance is made and detached under the console
// lock.
std::vector<UnicodeString> FileNameTokens(const UnicodeString& fileName) {
  UnicodeString spaced = fileName;
  for (auto& c : spaced)
    if (c == u'_') c = u' ';
  IPtr<IHolder<TStringList>> parts = ParseStringH(spaced, u' ');
  std::vector<UnicodeString> tokens;
  const TStringList* sl = parts->o();
  for (NativeInt i = 0; i < sl->GetCount(); ++i) {
    const UnicodeString t = sl->GetStrings(i);
    // The length is taken before scrubbing and in bytes, so "ab" is dropped while a single
    // three-byte character is kept, and a kept token may still become shorter than the limit by
    // scrubbing.
    if (StringToUTF8(t).size() < MinTokenBytes) continue;
    UnicodeString scrubbed = AIStringScrub(t);
    if (scrubbed.empty()) continue;
    tokens.push_back(std::move(scrubbed));
  }
  return tokens;
}

std::vector<TQuickMatch> BuildQuickMatches(const std::vector<UnicodeString>& tokens,
                                           const std::vector<TlocalSong>& masters) {
  std::vector<TQuickMatch> out;
  if (tokens.empty()) return out;
  for (const TlocalSong& song : masters) {
    // For tokens "abba" and "waterloo", a song named "abba gold" and then "waterloo" gives one
    // match with 1 hit and one with 2, so later names of a song can outrank earlier ones. A token
    // counts at most once per name and also matches inside a longer word.
    Int64 hits = 0;
    for (const UnicodeString& name : song.Names) {
      for (const UnicodeString& t : tokens)
        if (name.find(t) != UnicodeString::npos) ++hits;
      if (hits > 0) out.push_back(TQuickMatch{song.ID, name, hits, 0});
    }
  }
  return out;
}

void SortQuickMatches(std::vector<TQuickMatch>& matches) {
  // The sort has to be stable: the cut that follows keeps the front of the list, and among equal
  // hits the master list's order decides which candidates survive.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const TQuickMatch& a, const TQuickMatch& b) { return a.Hits > b.Hits; });
}

void CutQuickMatches(const UnicodeString& fileName, std::vector<TQuickMatch>& matches,
                     const TNeuralLogProc& log) {
  // Taken before the resize, so the log tells the full number found and not the number kept.
  const UnicodeString count = IntToStr(static_cast<Int64>(matches.size()));
  if (matches.size() > MaxQuickMatches) {
    if (log)
      log(fileName + u" has " + count + u" quick matches (but we'll only search " +
          IntToStr(static_cast<Int64>(MaxQuickMatches)) + u")");
    matches.resize(MaxQuickMatches);
  } else if (log) {
    log(fileName + u" has " + count + u" quick matches");
  }
}

std::vector<TQuickMatch> QuickMatchesOf(const UnicodeString& fileName, const std::vector<TlocalSong>& masters,
                                        const TNeuralLogProc& log) {
  std::vector<TQuickMatch> matches = BuildQuickMatches(FileNameTokens(fileName), masters);
  SortQuickMatches(matches);
  CutQuickMatches(fileName, matches, log);
  return matches;
}

TNameVariants TNameVariants::Of(const UnicodeString& name) {
  TNameVariants v;
  const UnicodeString s = AIStringScrub(name);
  const size_t blank = s.find(u' ');
  // Only the first blank splits: "abba waterloo live" gives "waterloo live". Without a blank the
  // whole text stands in, and the variant is then marked as a repeat below.
  const UnicodeString second = blank == UnicodeString::npos ? s : s.substr(blank + 1);
  // Texts, Prepared and Repeats share one index, which is also the winner index ScoreCandidate
  // reports. "abba waterloo" has no parentheses, so texts 2 and 3 equal texts 0 and 1 and Repeats
  // becomes false, false, true, true.
  v.Texts = {s, second, IgnoreParens(s), IgnoreParens(second)};
  for (size_t i = 0; i < 4; ++i) {
    // Variants are prepared with true, as the first side of a pair; candidates are prepared with
    // false, as the second. A prepared name must stay on its own side.
    v.Prepared[i] = TPairName::Make(v.Texts[i], true);
    for (size_t j = 0; j < i; ++j) v.Repeats[i] = v.Repeats[i] || v.Texts[j] == v.Texts[i];
  }
  return v;
}

Single ScorePair(TNeuralNetwork& net, const TPairName& first, const TPairName& second,
                 const TAnalStreakData& streaks) {
  // The inputs are written into the network object before it is run, so one network must not score
  // two pairs at the same time.
  TTrainingData::InputsToNeuralNet(TTrainingData::PairInputs(first, second, streaks), net);
  return net.FeedForward();
}

Single ScorePair(TNeuralNetwork& net, UnicodeStringView first, UnicodeStringView second,
                 const TAnalStreakData& streaks) {
  // Prepares both names on each call. Loops that hold one name fixed should prepare it once and
  // use the overload above.
  return ScorePair(net, TPairName::Make(first, true), TPairName::Make(second, false), streaks);
}

Single ScoreCandidate(TNeuralNetwork& net, const TNameVariants& variants, const UnicodeString& candidate,
                      const TAnalStreakData& streaks, size_t* winner) {
  const TPairName other = TPairName::Make(candidate, false);
  Single best = 0;
  size_t win = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (variants.Repeats[i]) continue;
    const Single s = ScorePair(net, variants.Prepared[i], other, streaks);
    // With variant scores 0.4, 0.9 and 0.9 the winner is index 1, because an equal score does not
    // replace an earlier one.
    if (s > best) {
      best = s;
      win = i;
    }
  }
  // Index 0 is also reported when no variant scored above 0, so the index means something only
  // together with a positive score.
  if (winner) *winner = win;
  return best;
}

UnicodeString WeightsFile(const TzpTarnBase& service) {
  const UnicodeString folder = service.WeightsFolder.empty() ? DLLPath() : service.WeightsFolder;
  return Slash(folder) + u"weights.json";
}

TNeuralNetwork WeightsFromText(const UnicodeString& text, const UnicodeString& path) {
  TNeuralNetwork net;
  try {
    net.ConfigureFromKerasOutput(text);
  } catch (const std::exception& e) {
    throw ENeuralNetwork(u"\"" + path + u"\" is no valid weights document: " + UTF8ToString(e.what()));
  }
  const NativeInt layers = net.GetLayerCount();
  // The layer count is tested first, so front and back are never called on an empty list. The
  // input count must equal the number of features PairInputs yields for a pair.
  if (layers < 2 || net.Layers.front().GetNeuronCount() != static_cast<NativeInt>(InputCount) ||
      net.Layers.back().GetNeuronCount() != 1)
    throw ENeuralNetwork(u"\"" + path + u"\" is no valid weights document: the network needs " +
                         IntToStr(static_cast<Int64>(InputCount)) + u" inputs and one output");
  return net;
}

namespace {

UnicodeString ReadWeightsText(const UnicodeString& path) {
  std::error_code ec;
  // The error_code overload does not throw on a file system error; such an error, a missing file
  // and a folder all end in the same "missing" message.
  if (!std::filesystem::is_regular_file(std::filesystem::path(StringToUTF8(path)), ec))
    throw ENeuralNetwork(u"The name-matching network's weights \"" + path + u"\" are missing");
  try {
    return LoadFileAsString(path);
  } catch (const std::exception& e) {
    throw ENeuralNetwork(u"The name-matching network's weights \"" + path + u"\" could not be read: " +
                         UTF8ToString(e.what()));
  }
}

// One cached document with the file stamp it was read under. The weights are shared and const, so
// a resolve still using an old network keeps it alive after the entry is replaced.
struct TWeightsEntry {
  std::uintmax_t Size = 0;
  std::filesystem::file_time_type Time{};
  std::shared_ptr<const TWeights> Weights;
};

// Guards gWeights and also serialises the reading and parsing of documents, so a slow load holds
// up callers asking for other paths too.
std::mutex gWeightsLock;
std::map<UnicodeString, TWeightsEntry> gWeights;

}  // namespace

TNeuralNetwork ReadWeights(const UnicodeString& path) {
  return WeightsFromText(ReadWeightsText(path), path);
}

std::shared_ptr<const TWeights> NeedWeights(const UnicodeString& path) {
  const std::filesystem::path p(StringToUTF8(path));
  std::error_code ec1, ec2;
  // The stamp is taken before the text is read. If the file is replaced in between, the new text
  // is stored under the old stamp, and the next call sees a difference and reads again; the other
  // order could keep old weights under a new stamp.
  const std::uintmax_t size = std::filesystem::file_size(p, ec1);
  const auto time = std::filesystem::last_write_time(p, ec2);
  std::lock_guard<std::mutex> g(gWeightsLock);
  // When the stamp cannot be had, the cache is passed over and ReadWeightsText gets to raise the
  // error that names the file.
  if (!ec1 && !ec2) {
    auto it = gWeights.find(path);
    if (it != gWeights.end() && it->second.Size == size && it->second.Time == time) return it->second.Weights;
  }
  // Read under the lock: the first commands of a batch wait for one read instead of each making one.
  const UnicodeString text = ReadWeightsText(path);
  auto w = std::make_shared<const TWeights>(
      TWeights{WeightsFromText(text, path), static_cast<Int64>(text.size())});
  // Reached only after the text passed its checks, so a bad document is never cached and each
  // later call tries it again.
  if (!ec1 && !ec2) gWeights[path] = TWeightsEntry{size, time, w};
  return w;
}

}  // namespace neural

// ---- the resolver ----

TNeuralResolver::TNeuralResolver(std::function<void(TzpVospaBase*)> configure)
    : FConfigure(std::move(configure)) {}

void TNeuralResolver::Init() {
  TLockQueuedObject::Init();
  SetupEnvironment();
}

TNeuralResolver::~TNeuralResolver() = default;

// The order matters: the configure function may set the weights folder and the connection
// settings, so it runs before WeightsFile and before the first query. An exception from any step
// leaves the set-up and so reaches the code that makes the resolver.
void TNeuralResolver::SetupEnvironment() {
  Scope = AutoScope();
  Service = New<TzpVospaBase>();
  Scope->Track(Service);
  if (FConfigure) FConfigure(Service);
  // The weights are checked before the long read of the master list: a missing document fails at once.
  neural::NeedWeights(neural::WeightsFile(*Service));
  MasterSongs = Service->FetchMasterSongNames();
  Service->Log(u"Getting Streak Data");
  StreakData = Service->NeedAnalStreaks();
  // Carries file matches already known over to the book songs each time a resolver is set up.
  // "insert ignore" passes over rows that would break a unique key.
  Service->NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteBehind(
          u"insert ignore into booksong select now(), rf.dtf, rbf.shard,rbf.bookid,rf.songid,now(),0 from "
          u"raw_book_file rbf join raw_file_match2 rf on rbf.filename=rf.filename;",
          false);
}

namespace neural {

TQuickMatch ResolveOver(const UnicodeString& fileName, const std::vector<TlocalSong>& masters,
                        const TAnalStreakData& streaks, const TNeuralNetwork& weights,
                        const TNeuralLogProc& log) {
  const auto say = [&](const UnicodeString& s) {
    if (log) log(s);
  };
  TQuickMatch best;
  // Atomic because commands compare against it without the lock; best itself is written only under
  // section. Both change together there, so the certainty belongs to the stored match.
  std::atomic<Single> bestCertainty{0};
  std::atomic<bool> done{false};
  const std::vector<TQuickMatch> matches = QuickMatchesOf(fileName, masters, say);
  const TNameVariants variants = TNameVariants::Of(fileName);
  std::mutex section;
  // Each command scores with its own copy of the network.
  ForXBS(
      [&](void*& data) { data = new TNeuralNetwork(weights); },
      [](void*& data) {
        delete static_cast<TNeuralNetwork*>(data);
        data = nullptr;
      },
      0, static_cast<Int64>(matches.size()), MinEvaluationBatch, std::numeric_limits<Int64>::max(),
      [&](Int64 i, void*& data) {
        // Commands already scoring finish their candidate, the others are skipped. If a 0.99 is
        // found first, a 0.995 further on may never be scored, so the choice among confident
        // candidates can depend on timing.
        if (done.load()) return;
        const TQuickMatch& m = matches[static_cast<size_t>(i)];
        size_t winner = 0;
        const Single score =
            ScoreCandidate(*static_cast<TNeuralNetwork*>(data), variants, m.Name, streaks, &winner);
        if (score > bestCertainty.load()) {
          std::lock_guard<std::mutex> g(section);
          // Tested again because another command may have stored a better score meanwhile. With
          // the best at 0.5, scores 0.7 and 0.8 can both pass the outer test; if 0.8 gets the lock
          // first, 0.7 must fail here. The outer test spares the lock for the many losers.
          if (score > bestCertainty.load()) {
            bestCertainty = score;
            best = m;
            say(u">>quick>> " + FloatPrecision(score, 8) + u" " + variants.Texts[winner] + u" = " + m.Name);
          }
        }
        if (bestCertainty.load() > ConfidentScore) done = true;
      },
      {fxRaiseExceptions});
  say(fileName + u" has finished checking quick matches");
  // The stored match was copied from the candidate list, where Certainty is still 0, so the score
  // is filled in at the end.
  best.Certainty = bestCertainty.load();
  return best;
}

}  // namespace neural

TQuickMatch TNeuralResolver::Resolve(const UnicodeString& fileName, const TNeuralLogProc& log) {
  LockRead();
  TQuickMatch best;
  try {
    // Asked for on each resolve, so a replaced weights file takes effect without a new resolver.
    // The shared pointer keeps this network alive until the resolve ends, even if the cache moves
    // on.
    const std::shared_ptr<const neural::TWeights> weights =
        neural::NeedWeights(neural::WeightsFile(*Service));
    best = neural::ResolveOver(fileName, MasterSongs, StreakData, weights->Net, log);
  } catch (const std::exception& e) {
    if (log) log(UTF8ToString(e.what()));
    best = TQuickMatch{};
  }
  UnlockRead();
  return best;
}

// A further name of a known song joins its list and so adds to that song's running hits; an
// unknown ID starts a new entry. Names are not compared with those present, so adding one twice
// yields two candidates.
void TNeuralResolver::AddNewSongFile(Int64 songID, const UnicodeString& name) {
  LockWrite();
  try {
    auto it = std::find_if(MasterSongs.begin(), MasterSongs.end(),
                           [&](const TlocalSong& s) { return s.ID == songID; });
    if (it != MasterSongs.end())
      it->Names.push_back(AIStringScrub(name));
    else
      MasterSongs.push_back(TlocalSong{songID, {AIStringScrub(name)}});
  } catch (...) {
    UnlockWrite();
    throw;
  }
  UnlockWrite();
}

// ---- the process-wide resolver ----

TNeuralResolver* GNeuralResolver = nullptr;
// Must be set before the first NeedNeuralResolver call; a resolver already made does not look at
// it again.
std::function<void(TzpVospaBase*)> GNeuralResolverSetup;

// The lock is held for the whole set-up, so other callers wait through its queries. If set-up
// throws, the global stays null and the next call tries again.
TNeuralResolver* NeedNeuralResolver() {
  LockConsole();
  try {
    if (!GNeuralResolver) GNeuralResolver = New<TNeuralResolver>(GNeuralResolverSetup);
  } catch (...) {
    UnlockConsole();
    throw;
  }
  TNeuralResolver* r = GNeuralResolver;
  UnlockConsole();
  return r;
}

// The pointer is detached under the lock and freed outside it, so the teardown does not hold the
// console. Pointers handed out earlier become invalid, so their users must be done by then; a
// second call does nothing.
void FreeNeuralResolver() {
  LockConsole();
  TNeuralResolver* r = GNeuralResolver;
  GNeuralResolver = nullptr;
  UnlockConsole();
  if (r) r->Free();
}

void RegisterUnit_NeuralResolver() {
  // The start step is empty because the resolver is made on demand.
  Init().RegisterProcs(u"NeuralResolver", TUnitClosure([] {}), TUnitClosure([] { FreeNeuralResolver(); }),
                       u"CommandProcessor");
}

// ---- the training table's processor ----

void TTarnNeuralProcessor::DoConfigure() {
  TNeuralProcessor::DoConfigure();
  // Comes before the query, which runs through this service object.
  Service = NeedZP();
  TrainRows = Service->o()
                  ->NeedRWH(nrBookBuilding, 20)
                  ->o()
                  ->ReadQueryHAggregate(u"select * from train", u"trainid", 10000);
}

}  // namespace zp
