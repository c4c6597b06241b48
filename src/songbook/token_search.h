// The ranked hits of a song search, shared by the token index search and the column-store search: one
// result per song (or artist), its accumulated score, the summed hit weights and the words that matched.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <cstdint>
#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"
#include "songbook/token_index.h"

namespace zp {

// Selects the column-store search for every song search (on from start-up); off, the token index runs.
extern std::atomic<bool> GCHSearchEnabled;

// The words that matched a result, as a case-insensitive string list. A list given to it is held as it
// is (results may share one); words added one by one are kept as the index's shared texts and the list
// is made from them when it is first asked for, since a search makes thousands of results and only the
// few shown are ever asked for their words. The list is made by the thread that reads it: a result set
// filled by several producers is read once they are done.
class TResultTokens {
 public:
  TResultTokens() = default;
  TResultTokens(IPtr<IHolder<TStringList>> list) : FList(std::move(list)) {}  // NOLINT: as the list itself
  TResultTokens& operator=(IPtr<IHolder<TStringList>> list);
  // The list (made now from the words added so far), nil when there is neither list nor word.
  IHolder<TStringList>* Get() const;
  IHolder<TStringList>* operator->() const { return Get(); }
  explicit operator bool() const { return FList || !FWords.empty(); }
  // The number of words, without making the list.
  NativeInt Count() const;
  // The number of different words among them, ignoring case.
  NativeInt DistinctCount() const;
  // Appends the word: to the list once it is made, else to the words kept for it.
  void Add(const TTokenText& word);
  // Appends every word of the other (which stays as it is).
  void AddAll(const TResultTokens& other);

 private:
  mutable IPtr<IHolder<TStringList>> FList;
  mutable std::vector<TTokenText> FWords;
};

struct TKSearchResult {
  WideChar Kind = 0;  // 's' song result, 'a' artist result
  Int64 ArtistID = 0;
  Int64 SongID = 0;
  Double Score = 0;
  Int64 Hits = 0;
  // The words that matched this result (a case-insensitive list).
  TResultTokens Tokens;

  // Equal results: same kind and ids.
  friend bool operator==(const TKSearchResult& a, const TKSearchResult& b) {
    return a.Kind == b.Kind && a.ArtistID == b.ArtistID && a.SongID == b.SongID;
  }
  // A result equals an association of the same artist and song.
  bool Matches(const TTokenAssociation& a) const { return ArtistID == a.ArtistID && SongID == a.SongID; }
  // The number of words of the text of the association that made the result (its full text, or its
  // artist text for an artist word): among equal scores the result of the shorter text goes first, so
  // that a query naming a whole title puts the song of that title before songs that only hold its words.
  Int64 Words = 0;
  NativeInt TokenCount() const;
  // Kind, a space, artist id, "-", song id, a space and the matched words.
  UnicodeString DebugString() const;
};

struct TKSearchResults {
  TKSearchResults();
  // Guards the two operations that add results; copies of a set share it.
  std::shared_ptr<std::recursive_mutex> Lock;
  // Room for at least Count results; grows to twice the count plus 2 when full.
  std::vector<TKSearchResult> Results;
  NativeInt Count = 0;
  // Words that created new results.
  IPtr<IHolder<TStringList>> TokenLog;

  void AddToResult(WideChar kind, const TTokenAssociation& a, Double score);
  // Adds to the result of the association's artist and song, or appends one. A blank token raises
  // ECritical "illegal blank token".
  void AddToResult_Song(WideChar kind, const TTokenAssociation& a, Double score);
  // As AddToResult_Song, but a result that is there keeps the higher of its score and this one: the
  // search of one word gives a song the score of its best association of the word, not the sum of all.
  // carried, when given, is the song's result of the earlier words: its score, hits and words are
  // carried over into the new result (and its score added to this one's).
  void AddToResult_Best(WideChar kind, const TTokenAssociation& a, Double score,
                        const TKSearchResult* carried = nullptr);
  // The same, matching results on the artist alone.
  void AddToResult_Artist(WideChar kind, const TTokenAssociation& a, Double score);
  TKSearchResult* Find(const TTokenAssociation& a);
  TKSearchResult* FindIDs(Int64 artistID, Int64 songID);
  bool Has(const TTokenAssociation& a);
  [[noreturn]] void SortResults();
  // Makes room for this many results without changing Results' size (a search that knows how many it
  // may add).
  void Reserve(size_t results);
  // Cuts Results to Count.
  void Finish();
  // After results were reordered or replaced from outside: the look-up of artist and song is made
  // again (when it is next used).
  void Reindex();

 private:
  void Append(TKSearchResult&& r);
  // The look-up of artist and song: open addressing over the positions of the results (-1 for an empty
  // slot), at most half full.
  NativeInt Lookup(Int64 artistID, Int64 songID);
  void File(NativeInt position);
  void Rebuild(size_t results);
  std::vector<int32_t> FTable;
  size_t FFiled = 0;
  bool FStale = false;
};

}  // namespace zp
