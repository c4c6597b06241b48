// The in-memory corrections store: a copy of the approved artist and song corrections of table
// correction, in stored (dtf) order, that the service object hands out and reloads in the background.
// Entries are only ever appended (a new store replaces the whole object); every read takes the store's
// read lock and every append its write lock, so many filing threads correct names at once.
//
// Applying the rules walks them in stored order, each rule applied to the result of the ones before.
// An index by the first, last or whole text of each rule finds the next rule that matches the current
// name, so a name costs a few look-ups instead of a pass over every rule.
#pragma once

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/backend/tarn_base.h"
#include "foundation/objects/lock_queue.h"

namespace zp {

struct TArtistCorrection {
  UnicodeString fixin;
  UnicodeString fixout;
  bool leftWild = false;
  bool rightWild = false;
};

struct TSongCorrection {
  // The name of the artist of the rule's artistid.
  UnicodeString artistname;
  UnicodeString fixin;
  UnicodeString fixout;
  bool leftWild = false;
  bool rightWild = false;
};

// How a rule's text must stand in a name for the rule to apply.
enum TCorrectionMatch : Byte { cmNone = 0, cmExact = 1, cmBegins = 2, cmEnds = 3, cmContains = 4 };

// The match of an artist rule: neither wildcard the whole name, both anywhere, either one alone the
// beginning. Of a song rule: the same, except that a right wildcard alone means the ending. An empty
// text never matches.
TCorrectionMatch ArtistCorrectionMatch(const TArtistCorrection& c);
TCorrectionMatch SongCorrectionMatch(const TSongCorrection& c);
// Whether the text stands in the name as the match says, and the name with the rule applied (a
// contained text replaced at every occurrence, left to right, case-sensitive).
bool CorrectionMatches(TCorrectionMatch m, UnicodeStringView fixin, UnicodeStringView name);
UnicodeString ApplyCorrectionRule(TCorrectionMatch m, UnicodeStringView fixin, UnicodeStringView fixout,
                                  UnicodeStringView name);

// Rules numbered in ascending order, found by the text they match.
class TCorrectionIndex {
 public:
  void Add(Integer index, TCorrectionMatch m, const UnicodeString& fixin);
  // The lowest rule number at or after from whose text matches name; -1 when none.
  Integer FindFirst(UnicodeStringView name, Integer from) const;

 private:
  using TBuckets = std::unordered_map<UInt64, std::vector<Integer>>;
  struct TRule {
    TCorrectionMatch Match = cmNone;
    UnicodeString FixIn;
  };
  void Scan(const TBuckets& buckets, UInt64 key, UnicodeStringView name, size_t at, Integer from,
            Integer& best) const;
  std::vector<TRule> FRules;
  TBuckets FExact, FBegins, FEnds, FContains;
};

class TCorrections : public TLockQueuedObject {
  ZP_CLASS(TCorrections, TLockQueuedObject)
 public:
  // Fills both lists from the database (approved rules of the loaded kinds, in dtf order; a song rule
  // only while its artist exists). Runs on a store nobody else sees yet and takes no lock.
  void LoadCorrections(const TDBHolder& db);
  void AddArtistCorrection(const TArtistCorrection& c);
  void AddSongCorrection(const TSongCorrection& c);
  // A copy of entry i (0 to GetHigh...); an index outside raises ERangeError.
  TArtistCorrection GetArtCorection(NativeInt i);
  TSongCorrection GetSongCorrection(NativeInt i);
  // The highest index, -1 when empty.
  NativeInt GetHighArt();
  NativeInt GetHighSong();

  // The name with every artist rule applied in stored order; changes (when given) receives, for each
  // rule that changed the name, fixin + "->" + fixout and the name after it.
  UnicodeString CorrectArtist(UnicodeStringView name,
                              std::vector<std::pair<UnicodeString, UnicodeString>>* changes = nullptr);
  // The name with every song rule of the artist applied in stored order (every song rule when artist is
  // empty); the artist's name is compared exactly.
  UnicodeString CorrectSong(UnicodeStringView artist, UnicodeStringView name);

 private:
  void AddArtist(const TArtistCorrection& c);
  void AddSong(const TSongCorrection& c);
  std::vector<TArtistCorrection> artistCorrections;
  std::vector<TSongCorrection> songCorrections;
  TCorrectionIndex FArtistIndex;
  TCorrectionIndex FSongIndex;
  // The song rules of each artist name, in stored order.
  std::unordered_map<UnicodeString, std::vector<Integer>> FSongsOfArtist;
};

// The stored text of a rule as the store keeps it: a value that begins with "|" loses its first and its
// last character (texts whose blanks matter are stored wrapped in "|").
UnicodeString UnwrapCorrectionText(UnicodeStringView s);

// What a background load of the store tells the service object that started it: the load fills the
// store it was handed and reports here whether it read every row.
struct TCorrectionsLoadResult {
  void Finish(bool loaded, const UnicodeString& error);
  // Waits until Finish or ms have passed; whether the load finished.
  bool WaitFor(Int64 ms);
  bool IsFinished();
  bool IsLoaded();
  UnicodeString GetError();

 private:
  std::mutex FLock;
  std::condition_variable FDone;
  bool FFinished = false;
  bool FLoaded = false;
  UnicodeString FError;
};

}  // namespace zp
