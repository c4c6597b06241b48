// The token index of a service object: built from the live database, saved to its cache files and
// loaded from them while their checksum holds.
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "data/backend/name_helpers.h"
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/command.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"
#include "foundation/system/systemx.h"
#include "foundation/strings/conversions.h"
#include "foundation/threads/managed_thread.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

bool Stopped(const std::atomic<bool>* stop) {
  return (stop && stop->load()) || ApplicationShutdown.load();
}

// What the rows of one artist share: the artist text (the name, a space, its scrubbed form), that text
// trimmed, its number of words, and the numbers of the artist pass's words in the chunk.
struct TArtistRun {
  TTokenText Text;
  UnicodeString Trimmed;
  Int64 Words = 0;
  std::vector<uint32_t> PassWords;
};

// A table of texts to numbers, open addressing over (hash, text, number) slots: a look-up compares
// hashes in one array and reads a text only on an equal hash. The texts are the caller's and stay where
// they are while the table lives; the table is a worker's own (no lock).
class TWordTable {
 public:
  static uint64_t Hash(UnicodeStringView s) {
    return TokenSlotHash(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
  }
  // The number of the text, or -1.
  Int64 Find(UnicodeStringView s, uint64_t h) const {
    if (FSlots.empty()) return -1;
    for (size_t i = h & FMask;; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (!slot.Hash) return -1;
      if (slot.Hash == h && *slot.Text == s) return slot.Value;
    }
  }
  // Files a text not in the table (text must outlive the table).
  void Add(const UnicodeString* text, uint64_t h, uint32_t value) {
    if ((FUsed + 1) * 2 > FSlots.size()) Grow();
    size_t i = h & FMask;
    while (FSlots[i].Hash) i = (i + 1) & FMask;
    FSlots[i] = {h, text, value};
    ++FUsed;
  }

 private:
  struct TSlot {
    uint64_t Hash = 0;
    const UnicodeString* Text = nullptr;
    uint32_t Value = 0;
  };
  void Grow() {
    std::vector<TSlot> old(FSlots.empty() ? 4096 : FSlots.size() * 2);
    old.swap(FSlots);
    FMask = FSlots.size() - 1;
    for (const TSlot& slot : old) {
      if (!slot.Hash) continue;
      size_t i = slot.Hash & FMask;
      while (FSlots[i].Hash) i = (i + 1) & FMask;
      FSlots[i] = slot;
    }
  }
  std::vector<TSlot> FSlots;
  size_t FMask = 0, FUsed = 0;
};

// The words a worker has met, kept for the whole build: each song-pass piece's word, and each word once
// with its bucket, by number. The words and pieces stay where they are while more are added (deques),
// so that the tables and the chunks, which number the words they use in the order they meet them, point
// at them.
struct TWorkerWords {
  TWordTable Pieces, Ids;
  std::deque<UnicodeString> PieceTexts;
  std::deque<UnicodeString> Words;
  std::vector<uint16_t> Buckets;
};

// The cells of one row that the build reads; the names are the row set's own cells, moved out of it (the
// rows are read once), so that they are neither copied nor freed by the thread that lets go of the rows.
struct TBuildRow {
  Variant SongCell, ArtistCell;
  Int64 SongID = 0, ArtistID = 0, Ranking = 0;
  bool SVer = false, AVer = false;
  const UnicodeString& Song() const { return SongCell.StoredText(); }
  const UnicodeString& Artist() const { return ArtistCell.StoredText(); }
};

// The text of a cell moved out of it; a cell of another type (Null) as its text.
Variant TakeText(Variant& cell) {
  Variant v = std::move(cell);
  if (!v.IsText()) v = Variant(v.AsString());
  return v;
}

// A word of a row on its way into its bucket; the word itself is a number in its chunk's table.
struct TPendingHit {
  TTokenText ArtistText, FullText;
  Int64 ArtistWords = 0, FullWords = 0, ArtistID = 0, SongID = 0, Weight = 0;
  uint32_t Word = 0;
  uint16_t Bucket = 0;
  WideChar Kind = 0;
};

// The words of a chunk of rows: its distinct words, and its hits ordered by bucket and, within a
// bucket, by row (Start[b] to Start[b + 1]). Halted when a stop ended the chunk part way.
struct TChunkHits {
  std::vector<const UnicodeString*> Words;  // held by the worker's TWorkerWords
  std::vector<TPendingHit> Hits;
  std::array<uint32_t, TokenBucketCount + 1> Start{};
  bool Halted = false;
};

// A chunk of rows of the build's row pass: its words once made, and whether they are.
struct TChunkSlot {
  std::unique_ptr<TChunkHits> Hits;
  std::atomic<bool> Done{false};
};

// The text as UTF-8, nothing added (no line break, no byte-order mark).
void WriteBareText(const UnicodeString& file, const UnicodeString& text) {
  const std::string bytes = StringToUTF8(text);
  std::FILE* f = std::fopen(StringToUTF8(file).c_str(), "wb");
  if (!f) throw EInOutError(u"cannot write " + file);
  const size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (std::fclose(f) != 0 || n != bytes.size()) throw EInOutError(u"cannot write " + file);
}

// The bucket files of a build, written while the rows still come in: after each chunk, and while its
// next chunk's rows are not in yet, a worker writes out what a bucket has gained since its last write;
// what is left is written once the rows are done. Each file is made as "<bucket>.part" beside the cache and
// takes the place of the bucket's file (the book id and the checksum after them) only once every file is
// complete, so a build that fails part way leaves the cache it found. The bytes are those SaveTokenLists
// writes.
class TBuildFiles {
 public:
  TBuildFiles(UnicodeString folder, const TKTreeSet& set)
      : FFolder(std::move(folder)), FSet(set), FFiles(static_cast<size_t>(TokenBucketCount)) {
    ForceDirectories(FFolder);
  }
  TBuildFiles(const TBuildFiles&) = delete;
  TBuildFiles& operator=(const TBuildFiles&) = delete;
  ~TBuildFiles() {
    for (size_t b = 0; b < FFiles.size(); ++b) {
      if (FFiles[b].File) std::fclose(FFiles[b].File);
      if (FFiles[b].Opened && !FMoved) std::remove(PartName(b).c_str());
    }
  }
  // Writes the new associations of one bucket that has gained GTokenBuildFileItems of them and that no
  // other worker is writing; false when there was none. Never raises: a failed write is reported by
  // Finish.
  bool WriteSome() {
    for (size_t n = 0; n < FFiles.size(); ++n) {
      const size_t b = FNext.fetch_add(1, std::memory_order_relaxed) % FFiles.size();
      TFile& f = FFiles[b];
      std::unique_lock<std::mutex> g(f.Lock, std::try_to_lock);
      if (!g.owns_lock() || f.Failed) continue;
      try {
        if (Write(b, static_cast<size_t>(std::max<Int64>(1, GTokenBuildFileItems.load())))) return true;
      } catch (...) {
        f.Failed = true;
      }
    }
    return false;
  }
  // Writes the rest of every bucket (on all workers), puts the files in place and writes the book id and
  // the checksum last; raises EInOutError when a file could not be written.
  void Finish(Int64 bookID) {
    ForX(0, TokenBucketCount - 1, 1, 1,
         [&](Int64 i) {
           const size_t b = static_cast<size_t>(i);
           TFile& f = FFiles[b];
           std::lock_guard<std::mutex> g(f.Lock);
           if (!f.Failed) {
             try {
               Write(b, 0);
             } catch (...) {
               f.Failed = true;
             }
           }
           if (f.File && std::fclose(f.File) != 0) f.Failed = true;
           f.File = nullptr;
         },
         {fxEndInclusive, fxRaiseExceptions});
    for (size_t b = 0; b < FFiles.size(); ++b)
      if (FFiles[b].Failed)
        throw EInOutError(u"cannot write " + FFolder + I(static_cast<Int64>(b)) + u".txt");
    for (size_t b = 0; b < FFiles.size(); ++b)
      if (std::rename(PartName(b).c_str(),
                      StringToUTF8(FFolder + I(static_cast<Int64>(b)) + u".txt").c_str()))
        throw EInOutError(u"cannot write " + FFolder + I(static_cast<Int64>(b)) + u".txt");
    FMoved = true;
    WriteBareText(FFolder + u"bookid.txt", I(bookID));
    uint32_t v = 0;
    for (const TFile& f : FFiles) v = CombineTokenChecksum(v, f.Sum, f.Length);
    WriteBareText(FFolder + u"checksum.txt", IntToStr(static_cast<Int64>(v)));
  }

 private:
  struct TFile {
    std::mutex Lock;
    std::FILE* File = nullptr;
    bool Opened = false, Failed = false;
    size_t Written = 0;  // associations written
    uint32_t Sum = 0;    // the checksum of the bytes written, and their count
    uint64_t Length = 0;
    std::string Buffer;
  };
  std::string PartName(size_t b) const { return StringToUTF8(FFolder + I(static_cast<Int64>(b)) + u".part"); }
  // Under the file's lock: the bucket's associations past those written, when at least minItems.
  bool Write(size_t b, size_t minItems) {
    TFile& f = FFiles[b];
    TKTokenList* list = FSet[b].List->o();
    size_t count = 0;
    {
      TObjectLockGuard g(list);
      count = static_cast<size_t>(list->Count());
    }
    if (count < f.Written + std::max<size_t>(minItems, 1) && (minItems > 0 || f.Opened)) return false;
    if (!f.File) {
      f.File = std::fopen(PartName(b).c_str(), "wb");
      if (!f.File) throw EInOutError(u"cannot write " + UTF8ToString(PartName(b)));
      f.Opened = true;
    }
    if (count <= f.Written) return true;
    f.Buffer.clear();
    f.Written = list->EncodeItems(f.Written, count, f.Buffer);
    f.Sum = CombineTokenChecksum(f.Sum, TokenBytesChecksum(f.Buffer), f.Buffer.size());
    f.Length += f.Buffer.size();
    if (std::fwrite(f.Buffer.data(), 1, f.Buffer.size(), f.File) != f.Buffer.size())
      throw EInOutError(u"cannot write " + UTF8ToString(PartName(b)));
    if (minItems == 0) std::string().swap(f.Buffer);
    return true;
  }
  UnicodeString FFolder;
  const TKTreeSet& FSet;
  std::vector<TFile> FFiles;
  std::atomic<size_t> FNext{0};
  bool FMoved = false;
};

}  // namespace

void TzpVospaBase::NeedTokenLists(const std::atomic<bool>* stop, bool force, Int64 bookID, bool rebuild,
                                  const TForXProgress& progress) {
  if (!TokenLists.empty() && !rebuild) return;
  if (rebuild || !LoadTokenLists(stop, progress)) BuildTokenList(stop, force, bookID);
  const TTokenIndexCounts c = CountTokenIndex(TokenLists);
  Log(u"token index: book " + I(SearchBookID.load()) + u", TokenLists set " +
      (TokenLists.empty() ? u"false" : u"true") + u", " + I(c.Associations) + u" associations, " +
      I(c.Buckets) + u"/256 buckets");
}

bool TzpVospaBase::LoadTokenLists(const std::atomic<bool>* stop, const TForXProgress& progress) {
  try {
    const UnicodeString folder = TokenFolder();
    ForceDirectories(folder);
    const UnicodeString checksumFile = folder + u"checksum.txt";
    if (!FileExistsEx(checksumFile)) {
      Log(u"Token cache: no checksum.txt found, will rebuild");
      return false;
    }
    const UnicodeString stored = Trim(LoadFileAsString(checksumFile));
    // Every file is read once: its checksum is taken from the bytes it is loaded from, and the loaded
    // set is kept only when the checksum of all of them matches the stored one.
    const Int64 started = GetTicker();
    TKTreeSet set = CreateTreeSet();
    TKTokenList::TTextPool texts;
    std::vector<TKTokenList::TTokenFileSum> sums(static_cast<size_t>(TokenBucketCount));
    std::atomic<bool> all{true};
    // Read buffers handed from file to file, so that each is allocated and touched once per worker.
    std::mutex buffersLock;
    std::vector<std::unique_ptr<std::string>> buffers;
    // The largest files first: a worker that takes a large file last keeps the others waiting.
    std::vector<Int64> sizes(static_cast<size_t>(TokenBucketCount)), order(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      sizes[i] = GetFileSize(folder + I(static_cast<Int64>(i)) + u".txt");
      order[i] = static_cast<Int64>(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](Int64 x, Int64 y) {
      return sizes[static_cast<size_t>(x)] > sizes[static_cast<size_t>(y)];
    });
    ForX(
        0, TokenBucketCount, 1, 1,
        [&](Int64 k) {
          const Int64 i = order[static_cast<size_t>(k)];
          if (!all.load()) return;
          std::unique_ptr<std::string> buffer;
          {
            std::lock_guard<std::mutex> g(buffersLock);
            if (!buffers.empty()) {
              buffer = std::move(buffers.back());
              buffers.pop_back();
            }
          }
          if (!buffer) buffer = std::make_unique<std::string>();
          if (!set[static_cast<size_t>(i)].List->o()->LoadTokenList(
                  stop, folder + I(i) + u".txt", &texts, &sums[static_cast<size_t>(i)], buffer.get()))
            all = false;
          std::lock_guard<std::mutex> g(buffersLock);
          buffers.push_back(std::move(buffer));
        },
        {fxRaiseExceptions}, progress);
    buffers.clear();
    UnicodeString computed;
    if (all.load()) {
      uint32_t v = 0;
      for (const auto& s : sums) v = CombineTokenChecksum(v, s.Sum, s.Length);
      computed = IntToStr(static_cast<Int64>(v));
    }
    if (computed.empty() || computed != stored) {
      Log(u"Token cache: checksum INVALID (stored=" + stored + u" computed=" + computed + u"), will rebuild");
      return false;
    }
    Log(u"Token cache: checksum valid (" + computed + u"), loading from files");
    const UnicodeString bookFile = folder + u"bookid.txt";
    SearchBookID = FileExistsEx(bookFile) ? StrToInt64Def(Trim(LoadFileAsString(bookFile)), 0) : 0;
    TokenLists = std::move(set);
    Log(u"token list loaded from files in " + Commaize(GetTimeSince(started)));
    return true;
  } catch (const std::exception& e) {
    Log(u"Token cache: loading failed: " + UTF8ToString(e.what()));
    return false;
  }
}

void TzpVospaBase::SaveTokenLists() {
  Log(u"[INDEX] Saving token cache; single worker=False");
  const UnicodeString folder = TokenFolder();
  ForceDirectories(folder);
  TKTreeSet set = TokenLists;
  // The files are written on all workers; the checksum is taken from the bytes each file was written
  // from, combined in file order, and written last.
  std::vector<TKTokenList::TTokenFileSum> sums(static_cast<size_t>(TokenBucketCount));
  ForX(0, TokenBucketCount, 1, 1,
       [&](Int64 i) {
         const UnicodeString file = folder + I(i) + u".txt";
         if (static_cast<size_t>(i) < set.size() && set[static_cast<size_t>(i)].List)
           set[static_cast<size_t>(i)].List->o()->SaveTokenList(file, &sums[static_cast<size_t>(i)]);
         else
           WriteBareText(file, u"");
       },
       {fxRaiseExceptions});
  WriteBareText(folder + u"bookid.txt", I(SearchBookID.load()));
  uint32_t v = 0;
  for (const auto& s : sums) v = CombineTokenChecksum(v, s.Sum, s.Length);
  WriteBareText(folder + u"checksum.txt", IntToStr(static_cast<Int64>(v)));
}

UnicodeString ScrubbedTokenWord(UnicodeStringView word) {
  UnicodeString scrubbed = AIStringScrub(word);
  return scrubbed.empty() ? UnicodeString(word) : scrubbed;
}

std::atomic<Int64> GTokenBuildChunkRows{4096};
std::atomic<Int64> GTokenBuildFileItems{4096};

void TzpVospaBase::BuildTokenList(const std::atomic<bool>* stop, bool /*force*/, Int64 bookID) {
  SearchBookID = bookID;
  Log(u"building token list: querying database");
  const Int64 started = GetTicker();
  TokenLists = CreateTreeSet();
  TKTreeSet set = TokenLists;
  // Each name once (finsong, finartist): the rows carry a million names, and a second copy of each,
  // which the build never reads, only doubled what the server sends and the client stores.
  UnicodeString sql =
      u"select s.verified as sver, a.verified as aver, s.name as finsong, s.songid as songid, "
      u"s.artistid as artistid, a.name as finartist, f.ranking as ranking, ";
  if (bookID != 0)
    sql +=
        u"b.bookid as bookid from song s join feat f on f.songid=s.songid join artist a on "
        u"a.artistid=f.artistid join booksong b on b.songid=s.songid where a.verified=1 and s.verified=1 "
        u"and b.bookid=" +
        gvs(Variant(bookID));
  else
    sql +=
        u"0 as bookid from song s join feat f on f.songid=s.songid join artist a on a.artistid=f.artistid "
        u"where a.verified=1 and s.verified=1";
  sql += u" order by finartist, finsong";
  IPtr<IHolder<TSERowSet>> rows = NeedRWH(nrSearch, 0)->o()->ReadQueryH(sql);
  TSERowSet* rs = rows->o();
  // The rows are taken as they arrive, a chunk at a time: the fields are known with the read's first
  // answer, and a read that failed raises here as it did when the build waited for all of its rows.
  rs->WaitForRowCount(1);
  Log(u"building token list from records.");
  TBuildFiles files(TokenFolder(), set);
  // Names and words are scrubbed as they come (an artist's name once per run of its rows, a word once per
  // chunk): the scrub is cheaper than a table shared by the workers, its locks and letting it go.
  const TCommandCancelHandler cancel = GetCommandCancelHandler();
  const Integer fSver = rs->IndexOfField(u"sver"), fAver = rs->IndexOfField(u"aver"),
                fSong = rs->IndexOfField(u"finsong"), fSongID = rs->IndexOfField(u"songid"),
                fArtistID = rs->IndexOfField(u"artistid"), fArtist = rs->IndexOfField(u"finartist"),
                fRanking = rs->IndexOfField(u"ranking");
  for (const Integer f : {fSver, fAver, fSong, fSongID, fArtistID, fArtist, fRanking})
    if (f < 0) throw ECritical(u"the token index read gave no column " + I(f) + u" of the ones it needs");
  std::atomic<bool> halted{false};
  auto halt = [&] {
    if (Stopped(stop) || cancel.IsCancelled()) halted = true;
    return halted.load();
  };
  // One row's words; false when a stop ended them part way. word gives a word's number in the chunk;
  // scrubbedWord the number of a song-pass piece's scrubbed form (the piece itself when that is empty);
  // artistWords the numbers of the artist pass's words, the same for every row of one artist.
  const auto rowWords = [&](const TBuildRow& r, const TArtistRun& run, Int64 y, auto&& scrubbedWord,
                            UnicodeString& lower, std::vector<UnicodeStringView>& pieces,
                            std::vector<TPendingHit>& out) {
    // The artist text trimmed, the song's name and its scrubbed form, made in one piece.
    const UnicodeString scrSong = AIStringScrub(r.Song());
    UnicodeString fullText;
    fullText.reserve(run.Trimmed.size() + r.Song().size() + scrSong.size() + 2);
    fullText.append(run.Trimmed).append(1, u' ').append(r.Song()).append(1, u' ').append(scrSong);
    const TTokenText& sharedArtist = run.Text;
    const TTokenText sharedFull(std::move(fullText));
    const Int64 artistCount = run.Words, fullWords = TokenWordCount(sharedFull.Str());
    const std::vector<uint32_t>& artistWords = run.PassWords;
    if (y % 8192 == 0) Log(u"Building token list rec: " + I(y));
    const auto add = [&](uint32_t w, WideChar kind, bool full, Int64 weight) {
      TPendingHit& h = out.emplace_back();
      h.Word = w;
      h.Kind = kind;
      h.ArtistID = r.ArtistID;
      h.SongID = r.SongID;
      h.ArtistText = sharedArtist;
      h.ArtistWords = artistCount;
      if (full) {
        h.FullText = sharedFull;
        h.FullWords = fullWords;
      }
      h.Weight = weight;
    };
    // Song pass: every word of the artist and song texts.
    const Int64 songWeight = 1 + (r.SVer ? 10 : 0) + (r.AVer ? 10 : 0);
    lower.assign(sharedFull.Str());
    for (WideChar& c : lower)
      if (c >= u'A' && c <= u'Z') c = static_cast<WideChar>(c + 32);
    SplitTokenWordViews(lower, pieces);
    for (const UnicodeStringView piece : pieces) {
      if (halt()) return false;
      if (!WordIsSignificant(piece)) continue;
      add(scrubbedWord(piece), u's', true, songWeight);
    }
    // Artist pass: the credited artist's own words.
    const Int64 artistWeight = 1 + (r.AVer ? 1 : 0);
    for (const uint32_t w : artistWords) {
      if (r.Ranking == -1)
        add(w, u'a', false, artistWeight);
      else
        add(w, u'f', true, artistWeight);
    }
    return true;
  };
  // The artist pass's significant words of an artist's name, numbered by word.
  const auto artistPass = [](const UnicodeString& artist, const UnicodeString& scrArtist, auto&& word,
                             std::vector<uint32_t>& out) {
    out.clear();
    for (UnicodeString& piece : SplitTokenWords(LowerCase(LimitToAnumeric(artist) + u" " + scrArtist)))
      if (WordIsSignificant(piece)) out.push_back(word(std::move(piece)));
  };
  // The row pass runs on all workers while the rows arrive, a chunk of rows at a time: each worker takes
  // the next chunk and waits until its rows are in (or the read has ended). A chunk's words go to the
  // buckets once every chunk before it has gone, by whichever worker finds the next chunk ready; a chunk
  // a stop ended is the last to go.
  const Int64 chunkRows = std::max<Int64>(1, GTokenBuildChunkRows.load());
  // The chunks taken so far (a deque: a slot stays where it is while more are added) and whether a
  // worker found the rows ended; guarded by slotsLock.
  std::mutex slotsLock;
  std::deque<TChunkSlot> slots;
  bool rowsEnded = false;
  const auto slotAt = [&](Int64 k) -> TChunkSlot* {
    std::lock_guard<std::mutex> g(slotsLock);
    return k < static_cast<Int64>(slots.size()) ? &slots[static_cast<size_t>(k)] : nullptr;
  };
  std::mutex mergeLock;
  Int64 nextMerge = 0;
  bool mergeEnded = false;
  const auto mergeReady = [&] {  // under mergeLock
    TChunkSlot* slot = nullptr;
    while (!mergeEnded && (slot = slotAt(nextMerge)) && slot->Done.load(std::memory_order_acquire)) {
      ++nextMerge;
      const std::unique_ptr<TChunkHits> c = std::move(slot->Hits);
      // Each of the chunk's words is looked up in its bucket once.
      std::vector<TTokenText> texts(c->Words.size());
      for (size_t b = 0; b < static_cast<size_t>(TokenBucketCount); ++b) {
        if (c->Start[b] == c->Start[b + 1]) continue;
        TKTokenList* list = set[b].List->o();
        TObjectLockGuard g(list);
        for (uint32_t i = c->Start[b]; i < c->Start[b + 1]; ++i) {
          TPendingHit& h = c->Hits[i];
          TTokenText& token = texts[h.Word];
          if (token.empty()) token = list->WordText(*c->Words[h.Word]);
          list->AppendWordHit(token, h.Kind, h.ArtistID, h.SongID, std::move(h.ArtistText), h.ArtistWords,
                              std::move(h.FullText), h.FullWords, h.Weight);
        }
      }
      mergeEnded = c->Halted;
    }
  };
  // The rows of a chunk that are in: to when all are, less when the read ended before them, -1 when a
  // stop came first. The wait looks at the stop flags ten times a second.
  // While they are not, the worker writes out what the buckets have gained (see TBuildFiles).
  const auto rowsUpTo = [&](Int64 to) {
    Int64 in = rs->WaitForRowCount(to, 0);
    while (in < to && rs->GetProgressiveFilling()) {
      if (halt()) return Int64(-1);
      in = rs->WaitForRowCount(to, files.WriteSome() ? 0 : 100);
    }
    return in < to ? rs->WaitForRowCount(to) : in;
  };
  const auto chunkPass = [&](Int64 k, TChunkSlot& slot, TWorkerWords& known) {
    auto out = std::make_unique<TChunkHits>();
    const Int64 from = k * chunkRows;
    const Int64 in = halted.load() ? -1 : rowsUpTo(from + chunkRows);
    const Int64 to = std::min(in, from + chunkRows);
    if (in < 0) out->Halted = true;
    if (to <= from) {
      if (!out->Halted) {
        std::lock_guard<std::mutex> g(slotsLock);
        rowsEnded = true;
      }
      slot.Hits = std::move(out);
      slot.Done.store(true, std::memory_order_release);
      return;
    }
    // The cells are moved out of the rows under one hold of the row set's lock, not one per cell.
    std::vector<TBuildRow> cells(static_cast<size_t>(to - from));
    {
      TObjectLockGuard g(rs);
      for (Int64 y = from; y < to; ++y) {
        TSERowVals& v = rs->GetRowStruct(y)->Values;
        TBuildRow& r = cells[static_cast<size_t>(y - from)];
        r.SongCell = TakeText(v[static_cast<size_t>(fSong)]);
        r.ArtistCell = TakeText(v[static_cast<size_t>(fArtist)]);
        r.SVer = v[static_cast<size_t>(fSver)].AsInt64() != 0;
        r.AVer = v[static_cast<size_t>(fAver)].AsInt64() != 0;
        r.SongID = v[static_cast<size_t>(fSongID)].AsInt64();
        r.ArtistID = v[static_cast<size_t>(fArtistID)].AsInt64();
        r.Ranking = v[static_cast<size_t>(fRanking)].AsInt64();
        TSERowVals().swap(v);  // the row's cells are freed here, on this worker, not with the row set
      }
    }
    std::vector<TPendingHit> hits;
    hits.reserve(cells.size() * 16);
    // The chunk's words, numbered as they come, each with its bucket (numberOf: a known word's number
    // in the chunk plus one, 0 while the chunk has not met it). A song-pass piece is scrubbed the first
    // time its worker meets it.
    std::vector<uint16_t> buckets;
    std::vector<uint32_t> numberOf;
    std::vector<UnicodeStringView> pieces;
    const auto inChunk = [&](uint32_t id) {
      if (id >= numberOf.size()) numberOf.resize(known.Words.size(), 0);
      uint32_t& n = numberOf[id];
      if (!n) {
        out->Words.push_back(&known.Words[id]);
        buckets.push_back(known.Buckets[id]);
        n = static_cast<uint32_t>(out->Words.size());
      }
      return n - 1;
    };
    const auto knownWord = [&](UnicodeStringView w) {
      const uint64_t h = TWordTable::Hash(w);
      const Int64 found = known.Ids.Find(w, h);
      if (found >= 0) return static_cast<uint32_t>(found);
      const uint32_t id = static_cast<uint32_t>(known.Words.size());
      const UnicodeString& text = known.Words.emplace_back(w);
      known.Buckets.push_back(static_cast<uint16_t>(GetTreeIndex(text)));
      known.Ids.Add(&text, h, id);
      return id;
    };
    const auto word = [&](UnicodeString&& w) { return inChunk(knownWord(w)); };
    const auto scrubbedWord = [&](UnicodeStringView view) {
      const uint64_t h = TWordTable::Hash(view);
      const Int64 found = known.Pieces.Find(view, h);
      if (found >= 0) return inChunk(static_cast<uint32_t>(found));
      const UnicodeString& piece = known.PieceTexts.emplace_back(view);
      const uint32_t id = knownWord(ScrubbedTokenWord(piece));
      known.Pieces.Add(&piece, h, id);
      return inChunk(id);
    };
    // Rows come ordered by artist: an artist's scrubbed name and artist-pass words are taken again for
    // its next rows (a word's number stays what its first row gave it).
    const UnicodeString* lastArtist = nullptr;
    TArtistRun run;
    UnicodeString lower;
    for (Int64 y = from; y < to; ++y) {
      const TBuildRow& r = cells[static_cast<size_t>(y - from)];
      if (!lastArtist || *lastArtist != r.Artist()) {
        const UnicodeString scrArtist = AIStringScrub(r.Artist());
        lastArtist = &r.Artist();
        const UnicodeString artistText = r.Artist() + u" " + scrArtist;
        run.Trimmed = Trim(artistText);
        run.Words = TokenWordCount(artistText);
        run.Text = TTokenText(artistText);
        artistPass(r.Artist(), scrArtist, word, run.PassWords);
      }
      if (halted.load() || !rowWords(r, run, y, scrubbedWord, lower, pieces, hits)) {
        out->Halted = true;
        break;
      }
    }
    // A stable counting sort by bucket: each bucket's hits keep their row order.
    for (TPendingHit& h : hits) {
      h.Bucket = buckets[h.Word];
      ++out->Start[h.Bucket + 1u];
    }
    for (size_t b = 1; b < out->Start.size(); ++b) out->Start[b] += out->Start[b - 1];
    std::array<uint32_t, TokenBucketCount> at;
    std::copy(out->Start.begin(), out->Start.end() - 1, at.begin());
    out->Hits.resize(hits.size());
    for (TPendingHit& h : hits) out->Hits[at[h.Bucket]++] = std::move(h);
    slot.Hits = std::move(out);
    slot.Done.store(true, std::memory_order_release);
  };
  std::vector<TWorkerWords> workerWords(static_cast<size_t>(GetEnabledCPUCount()));
  try {
    ForX(0, GetEnabledCPUCount() - 1, 1, 1,
         [&](Int64 w) {
           for (;;) {
             TChunkSlot* slot = nullptr;
             Int64 k = 0;
             {
               std::lock_guard<std::mutex> g(slotsLock);
               if (rowsEnded || halted.load()) return;
               k = static_cast<Int64>(slots.size());
               slot = &slots.emplace_back();
             }
             chunkPass(k, *slot, workerWords[static_cast<size_t>(w)]);
             // A worker that finds the merge busy goes on with its next chunk: the merging one, or the
             // merge after the loop, takes this chunk's words.
             {
               std::unique_lock<std::mutex> g(mergeLock, std::try_to_lock);
               if (g.owns_lock()) mergeReady();
             }
             // And writes out what one bucket has gained, so that little is left to write at the end.
             files.WriteSome();
           }
         },
         {fxEndInclusive, fxRaiseExceptions});
  } catch (...) {
    // A read that failed part way leaves no index made of the rows that came before the failure.
    TokenLists = CreateTreeSet();
    throw;
  }
  {
    std::lock_guard<std::mutex> g(mergeLock);
    mergeReady();
  }
  ForX(0, TokenBucketCount - 1, 1, 1, [&](Int64 i) { set[static_cast<size_t>(i)].List->o()->IndexTokens(); },
       {fxEndInclusive, fxRaiseExceptions});
  // The rows are let go before the files are written.
  rows = nullptr;
  Log(u"token list built in " + Commaize(GetTimeSince(started)));
  Log(u"[INDEX] Saving token cache; written while the rows came in");
  files.Finish(SearchBookID.load());
}

}  // namespace zp
