// The token index of the song books: every word of every verified song and artist name, filed in 256
// buckets by its first two characters, each word pointing back at the song and artist it came from with
// a weight. It is built from the live database, cached as 256 text files with a checksum in the folder
// "tokens" of the application data folder, and loaded from there when the checksum matches.
//
// Memory: an index of a million songs holds over ten million word occurrences, so a bucket keeps its
// associations as plain records in append order (stable addresses, in blocks) instead of one heap object
// each, and the texts an association names are shared immutable texts: the artist and full texts once per
// row, the words once per bucket (each bucket numbers its distinct words, so a search compares a word with
// each distinct word of the bucket once).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/commands/parallel_loops.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TStringList;

// An immutable text shared by reference count; empty when unset. Compares by its text.
class TTokenText {
 public:
  TTokenText() = default;
  TTokenText(const UnicodeString& s);                              // NOLINT: texts convert implicitly
  TTokenText(UnicodeString&& s);                                   // NOLINT
  TTokenText(const char16_t* s) : TTokenText(UnicodeString(s)) {}  // NOLINT
  TTokenText(const TTokenText& o) noexcept : F(o.F) { Acquire(); }
  TTokenText(TTokenText&& o) noexcept : F(o.F) { o.F = nullptr; }
  TTokenText& operator=(const TTokenText& o) noexcept;
  TTokenText& operator=(TTokenText&& o) noexcept;
  ~TTokenText() { Release(); }

  const UnicodeString& Str() const { return F ? F->Text : EmptyText(); }
  operator const UnicodeString&() const { return Str(); }  // NOLINT
  bool empty() const { return Str().empty(); }
  size_t size() const { return Str().size(); }
  // The number of the word in its bucket's table (-1 for a text no bucket numbered).
  Int64 Slot() const;
  const void* Identity() const { return F; }
  friend bool operator==(const TTokenText& a, const TTokenText& b) { return a.Str() == b.Str(); }
  friend bool operator==(const TTokenText& a, UnicodeStringView b) { return a.Str() == b; }
  friend bool operator==(const TTokenText& a, const char16_t* b) { return a.Str() == b; }

 private:
  friend class TKTokenList;
  // 40 bytes beside the text's characters: an index of a million songs holds over a million texts. A
  // text is held by fewer associations than a 32-bit count reaches long before memory runs out.
  struct TCell {
    std::atomic<int32_t> Refs{1};
    int32_t Slot = -1;
    UnicodeString Text;
  };
  void Acquire() const noexcept {
    if (F) F->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() noexcept;
  static const UnicodeString& EmptyText();
  TCell* F = nullptr;
};

// One word occurrence: 56 bytes (an index of a million songs holds some thirteen million of them, and a
// load fills every byte of their memory afresh). The kind and the two word counts share one eight-byte
// unit: a word count holds -8,388,608 to 8,388,607 (a name has a few hundred words at most), and one
// outside that range is kept at the nearest end (SetWordCounts).
struct TTokenAssociation {
  static constexpr Int64 kMaxWords = (Int64{1} << 23) - 1;
  TTokenText Token;       // the word, lower case
  TTokenText ArtistText;  // the artist name, a space, the scrubbed artist name
  TTokenText FullText;    // the artist text, a space, the song text; empty for artist words
  Int64 SongID = 0;
  Int64 ArtistID = 0;          // the song row's own artist, for every kind
  Int64 Hits = 0;              // summed weight of the hits recorded on it
  WideChar Kind = 0;           // 's' song entry, 'a' credited artist of ranking -1, 'f' other credited artist
  Int64 ArtistWords : 24 = 0;  // spaces of ArtistText plus one, 0 when empty
  Int64 FullWords : 24 = 0;
  void SetWordCounts(Int64 artistWords, Int64 fullWords);
  void Init() { *this = TTokenAssociation(); }
};
static_assert(sizeof(TTokenAssociation) == 56, "an association is one 56-byte record");

// The number of words of a text: its spaces plus one, 0 for an empty text.
Int64 TokenWordCount(UnicodeStringView s);

// An association of a bucket.
struct TKTokenAssociation {
  TTokenAssociation A;
  void Hit(Int64 weight) { A.Hits += weight; }
  // By Kind, ArtistID, SongID, then Token ignoring case.
  static int Compare(const TKTokenAssociation& x, const TKTokenAssociation& y);
};

// Items that never move once appended, kept in blocks of 1024 (a walk over them reads memory in order).
template <class T>
class TStableArray {
 public:
  static constexpr size_t kBlock = 1024;
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  T& operator[](size_t i) { return FBlocks[i / kBlock][i % kBlock]; }
  const T& operator[](size_t i) const { return FBlocks[i / kBlock][i % kBlock]; }
  T& back() { return (*this)[FCount - 1]; }
  T& emplace_back() {
    if (FCount / kBlock >= FBlocks.size()) FBlocks.emplace_back(new T[kBlock]);
    return (*this)[FCount++];
  }
  void push_back(T&& v) { emplace_back() = std::move(v); }
  void push_back(const T& v) { emplace_back() = v; }

  template <class A, class E>
  class TIterator {
   public:
    TIterator(A* a, size_t i) : FA(a), FI(i) {}
    E& operator*() const { return (*FA)[FI]; }
    E* operator->() const { return &(*FA)[FI]; }
    TIterator& operator++() {
      ++FI;
      return *this;
    }
    bool operator!=(const TIterator& o) const { return FI != o.FI; }
    bool operator==(const TIterator& o) const { return FI == o.FI; }

   private:
    A* FA;
    size_t FI;
  };
  using iterator = TIterator<TStableArray, T>;
  using const_iterator = TIterator<const TStableArray, const T>;
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, FCount); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, FCount); }

 private:
  std::vector<std::unique_ptr<T[]>> FBlocks;
  size_t FCount = 0;
};

// One bucket: its associations in append order under its own (re-entrant) lock. Destroying the list
// frees every association.
class TKTokenList : public TSharedObject {
  ZP_CLASS(TKTokenList, TSharedObject)
 public:
  // Creates an association with these values and the two word counts, appends it and returns it; never
  // looks for an equal one.
  TKTokenAssociation* NeedToken(const UnicodeString& token, WideChar kind, Int64 artistID, Int64 songID,
                                const TTokenText& artistText, const TTokenText& fullText);
  // NeedToken, then the weight added to the new association's Hits.
  TKTokenAssociation* HitToken(const UnicodeString& token, WideChar kind, Int64 artistID, Int64 songID,
                               const TTokenText& artistText, const TTokenText& fullText, Int64 weight);
  // The two steps of HitToken for a caller appending many hits under one hold of the lock (Lock): the
  // bucket's shared text of a word (numbered when new), and the append of a hit whose token came from
  // WordText, with its word counts given and its texts moved in.
  TTokenText WordText(const UnicodeString& token);
  void AppendWordHit(const TTokenText& token, WideChar kind, Int64 artistID, Int64 songID,
                     TTokenText&& artistText, Int64 artistWords, TTokenText&& fullText, Int64 fullWords,
                     Int64 weight);
  // Appends a copy of the association as it is (its word counts included).
  TKTokenAssociation* Append(const TTokenAssociation& a);
  // The first association of the kind and ids whose token equals the lower-cased token, or nil.
  TKTokenAssociation* FindExistingToken(const UnicodeString& token, WideChar kind, Int64 artistID,
                                        Int64 songID);

  // One bucket file: nine lines per association (token, artist text, full text, the two word counts,
  // the kind, song id, artist id, hits), UTF-8, LF. CR and LF are removed from the three texts.
  struct TTokenFileSum;
  // sum, when given, receives the checksum of the bytes written (see TokenBytesChecksum).
  void SaveTokenList(const UnicodeString& fileName, TTokenFileSum* sum = nullptr);
  // The file's lines of the associations from `from` up to `to` (at most the count) appended to out,
  // under the list's lock; returns where the range ended. A file made of consecutive ranges from 0 to
  // the count holds the bytes SaveTokenList writes.
  size_t EncodeItems(size_t from, size_t to, std::string& out);
  // Appends the associations of the file; a set stop flag ends the reading early. False when the file
  // is missing. texts, when given, shares equal artist and full texts across the buckets of one load;
  // sum, when given, receives the checksum of the file's bytes as read (see TokenBytesChecksum).
  class TTextPool;
  struct TTokenFileSum {
    uint32_t Sum = 0;
    uint64_t Length = 0;
  };
  // scratch, when given, is the buffer the file is read into (kept by a caller loading file after file).
  bool LoadTokenList(const std::atomic<bool>* stop, const UnicodeString& fileName, TTextPool* texts = nullptr,
                     TTokenFileSum* sum = nullptr, std::string* scratch = nullptr);

  NativeInt Count() const { return static_cast<NativeInt>(FItems.size()); }
  TKTokenAssociation& Item(NativeInt i) { return FItems[static_cast<size_t>(i)]; }
  const TStableArray<TKTokenAssociation>& Items() const { return FItems; }
  // The number of each association's word, in append order (a word is numbered when its first
  // association is appended); made from the associations when asked for.
  std::vector<LongInt> Slots() const;
  // The distinct words of the bucket, numbered by TTokenText::Slot.
  NativeInt DistinctTokenCount() const { return static_cast<NativeInt>(FTokens.size()); }
  const TTokenText& DistinctToken(NativeInt slot) const { return FTokens[static_cast<size_t>(slot)]; }
  // Files the positions of the associations by their word (each word's in append order), so that a
  // search visits only the associations of the words that pass instead of walking the bucket. It holds
  // for the associations present when it ran: an append afterwards makes TokensIndexed false until it
  // runs again.
  void IndexTokens();
  bool TokensIndexed() const { return FIndexedCount == FItems.size(); }
  // The positions of the word's associations, ascending (valid while TokensIndexed).
  std::pair<const uint32_t*, const uint32_t*> PositionsOf(NativeInt slot) const {
    const uint32_t* base = FPositions.data();
    return {base + FPositionStart[static_cast<size_t>(slot)],
            base + FPositionStart[static_cast<size_t>(slot) + 1]};
  }
  // Beside each position of PositionsOf, a 16-bit mark of its association's song (TokenSongMark): a
  // search limited to a few songs skips the positions whose mark none of them has without reading their
  // associations (valid while TokensIndexed).
  const uint16_t* SongMarksOf(NativeInt slot) const {
    return FSongMarks.data() + FPositionStart[static_cast<size_t>(slot)];
  }
  // The distinct words as (length, number), shortest first, and the numbers of the words that have a
  // normal form of their own (TokenHasNormalForm): a search compares a word only with the words of about
  // its length and with these (valid while TokensIndexed).
  const std::vector<std::pair<uint32_t, uint32_t>>& WordsByLength() const { return FWordsByLength; }
  const std::vector<uint32_t>& WordsWithNormalForm() const { return FWordsWithNormalForm; }

 private:
  TTokenText InternToken(const UnicodeString& token);
  TStableArray<TKTokenAssociation> FItems;
  std::vector<TTokenText> FTokens;
  std::unordered_map<std::u16string_view, NativeInt> FTokenIndex;
  std::vector<uint32_t> FPositionStart;  // per word, where its positions start in FPositions
  std::vector<uint32_t> FPositions;
  std::vector<uint16_t> FSongMarks;
  std::vector<std::pair<uint32_t, uint32_t>> FWordsByLength;
  std::vector<uint32_t> FWordsWithNormalForm;
  size_t FIndexedCount = static_cast<size_t>(-1);
};

// The 16-bit mark of a song id that a bucket files beside each position of a word.
inline uint16_t TokenSongMark(Int64 songID) {
  return static_cast<uint16_t>((static_cast<uint64_t>(songID) * 0x9E3779B97F4A7C15ull) >> 48);
}

// The hash of the open-addressed word tables of a build and a load: eight bytes at a time, each step a
// multiply and a fold; never 0, which marks an empty slot.
inline uint64_t TokenSlotHash(const char* p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
  }
  if (n) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
  }
  return h | 1;
}

// Shares equal texts across the buckets of one load (any thread). Each shard is an open-addressed table
// of (hash, node) pairs, so a look-up compares hashes in one array and reads a node's bytes only on an
// equal hash; the nodes (the UTF-8 key beside its text) live in the shard's blocks until the pool goes.
class TKTokenList::TTextPool {
 public:
  TTextPool() = default;
  TTextPool(const TTextPool&) = delete;
  TTextPool& operator=(const TTextPool&) = delete;
  ~TTextPool();
  TTokenText Intern(std::string_view utf8) { return Intern(utf8, Hash(utf8)); }
  // The hash a text is filed under, taken once for the fetch ahead and the look-up.
  static size_t Hash(std::string_view utf8);
  TTokenText Intern(std::string_view utf8, size_t hash);
  // The pool's own cell of the text (nil for an empty one), which lives as long as the pool: a loader
  // hands it to many associations without taking a reference for each and adds their count after.
  TTokenText::TCell* InternCell(std::string_view utf8, size_t hash);
  // Starts fetching the table slot a later look-up of the text reads first.
  void Prefetch(size_t hash) const;
  // Starts fetching the text a later look-up compares with, from the slot Prefetch fetched.
  void PrefetchText(size_t hash) const;

 private:
  struct TNode {
    TTokenText Text;
    size_t Length;
    const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
  };
  // Written under the shard's lock; read without it only to fetch ahead (a slot read while it is
  // being filled gives a wasted fetch, never a wrong answer).
  struct TSlot {
    std::atomic<size_t> Hash{0};
    std::atomic<TNode*> Node{nullptr};
  };
  struct TTable {
    size_t Mask = 0;
    std::unique_ptr<TSlot[]> Slots;
  };
  static constexpr size_t kShards = 256;
  struct TShard {
    std::mutex Lock;
    // The shard's tables, the largest last; the smaller ones stay until the pool goes, so that a fetch
    // ahead may still read the table it found.
    std::vector<std::unique_ptr<TTable>> Tables;
    std::atomic<const TTable*> View{nullptr};
    size_t Used = 0;
    std::vector<std::unique_ptr<char[]>> Blocks;
    std::vector<TNode*> Nodes;
    char* Free = nullptr;
    size_t FreeBytes = 0;
    TNode* NewNode(std::string_view utf8);
    void Grow();
  };
  std::array<TShard, kShards> FShards;
};

// One entry of a tree set: its bucket in a holder.
struct TKTreeBase {
  IPtr<IHolder<TKTokenList>> List;
};
using TKTreeSet = std::vector<TKTreeBase>;
constexpr NativeInt TokenBucketCount = 256;

// A tree set of 256 empty buckets.
TKTreeSet CreateTreeSet();
// False for the stop words "the", "a", "i", "it", "an", "and", "&" (compared exactly) and for a word
// that is blank after trimming.
bool WordIsSignificant(UnicodeStringView word);
// The bucket of a token: (c0 XOR (b << 5) XOR (b >> 3)) AND 255 with c0 the first character's code and
// b the low byte of the second's; one character uses c0 alone; "" gives 0.
NativeInt GetTreeIndex(UnicodeStringView token);
// Whether the name comparison of the token search sees the text in another form as well: a leading
// "a " or "the ", or one of the words it shortens ("doctor", "mister", "saint", "street", "drive"),
// ignoring case.
bool TokenHasNormalForm(UnicodeStringView s);
// The form a title word is filed under and a query word is looked up under: its scrubbed form
// (AIStringScrub: marks taken off the letters, letter combinations shortened, only a-z and 0-9 kept),
// or the word itself when that form is empty.
UnicodeString ScrubbedTokenWord(UnicodeStringView word);
// The pieces of the text split at every space, commas removed; empty pieces stay.
IPtr<IHolder<TStringList>> ParseIntoTokens(const UnicodeString& text);
// The words of a text split at every white-space character (runs give empty pieces, which callers skip).
std::vector<UnicodeString> SplitTokenWords(UnicodeStringView text);
// The same pieces as views of the text, into out (cleared first).
void SplitTokenWordViews(UnicodeStringView text, std::vector<UnicodeStringView>& out);
// The checksum of the 256 bucket files of the folder (value := rotl(value, 7) XOR byte over all bytes in
// order) as unsigned decimal; empty as soon as one file is missing.
UnicodeString ComputeTokenChecksum(const UnicodeString& folder);
// The checksum step (value := rotl(value, 7) XOR byte) over the bytes from 0, and the value of a run
// over several files: rotl(value, 7 * length of the next file) XOR that file's checksum.
uint32_t TokenBytesChecksum(std::string_view bytes);
uint32_t CombineTokenChecksum(uint32_t value, uint32_t fileSum, uint64_t fileLength);
// The folder of the token cache: AppDataPath + "tokens/".
UnicodeString TokenFolder();
// A text with every CR and LF removed.
UnicodeString CleanupBS(UnicodeStringView s);

// Copies the set, each association through remap (which may change it and answers how many remaps it
// made); the caller's set is replaced by the copy, and the remaps are counted.
Int64 CloneTreeSetWith(TKTreeSet& set, const std::function<Int64(TTokenAssociation&)>& remap);
// Copies the set, mapping artists and songs: an association whose ArtistID is in oldArtistIDs takes the
// new id and artist text at that position (the first match), one whose SongID is in oldSongIDs the new
// id and full text; each remap counts one. The caller's set is replaced by the copy.
Int64 CloneTreeSetWithRemaps(TKTreeSet& set, const std::vector<Int64>& oldArtistIDs,
                             const std::vector<Int64>& newArtistIDs,
                             const std::vector<UnicodeString>& newArtistTexts,
                             const std::vector<Int64>& oldSongIDs, const std::vector<Int64>& newSongIDs,
                             const std::vector<UnicodeString>& newFullTexts);

// Rows per chunk of a build's row pass: the workers take chunks in turn, and the words of the chunks are
// appended to the buckets in row order, so the buckets come out as one worker would fill them. Tests make
// it small to spread a few rows over many chunks.
extern std::atomic<Int64> GTokenBuildChunkRows;
// The associations a bucket gains before a build writes them to its file while the rows still come in
// (the rest is written once they are done). Tests make it small so that every file is written in pieces.
extern std::atomic<Int64> GTokenBuildFileItems;

// What an index holds: all associations and the buckets holding at least one.
struct TTokenIndexCounts {
  Int64 Associations = 0;
  Int64 Buckets = 0;
};
TTokenIndexCounts CountTokenIndex(const TKTreeSet& set);

}  // namespace zp
