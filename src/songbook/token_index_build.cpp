// The token index of a service object: built from the live database, saved to its cache files and
// loaded from them while their checksum holds.
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "data/backend/name_helpers.h"
#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/command.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"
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

// The scrubbed forms of the names and words of one build.
class TScrubCache {
 public:
  TScrubCache() { FMap.reserve(65536); }
  UnicodeString Get(const UnicodeString& s) {
    {
      std::lock_guard<std::mutex> g(FLock);
      auto it = FMap.find(s);
      if (it != FMap.end()) return it->second;
    }
    UnicodeString r = AIStringScrub(s);
    std::lock_guard<std::mutex> g(FLock);
    FMap.emplace(s, r);
    return r;
  }

 private:
  std::mutex FLock;
  std::unordered_map<UnicodeString, UnicodeString> FMap;
};

// The text as UTF-8, nothing added (no line break, no byte-order mark).
void WriteBareText(const UnicodeString& file, const UnicodeString& text) {
  const std::string bytes = StringToUTF8(text);
  std::FILE* f = std::fopen(StringToUTF8(file).c_str(), "wb");
  if (!f) throw EInOutError(u"cannot write " + file);
  const size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (std::fclose(f) != 0 || n != bytes.size()) throw EInOutError(u"cannot write " + file);
}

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
    ForX(
        0, TokenBucketCount, 1, 1,
        [&](Int64 i) {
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
  Log(u"[INDEX] Saving token cache; single worker=True");
  const UnicodeString folder = TokenFolder();
  ForceDirectories(folder);
  TKTreeSet set = TokenLists;
  ForX(0, TokenBucketCount, 1, 1,
       [&](Int64 i) {
         const UnicodeString file = folder + I(i) + u".txt";
         if (static_cast<size_t>(i) < set.size() && set[static_cast<size_t>(i)].List)
           set[static_cast<size_t>(i)].List->o()->SaveTokenList(file);
         else
           WriteBareText(file, u"");
       },
       {fxLimit1Thread, fxRaiseExceptions});
  WriteBareText(folder + u"bookid.txt", I(SearchBookID.load()));
  WriteBareText(folder + u"checksum.txt", ComputeTokenChecksum(folder));
}

void TzpVospaBase::BuildTokenList(const std::atomic<bool>* stop, bool /*force*/, Int64 bookID) {
  SearchBookID = bookID;
  Log(u"building token list: querying database");
  const Int64 started = GetTicker();
  TokenLists = CreateTreeSet();
  TKTreeSet set = TokenLists;
  UnicodeString sql =
      u"select s.verified as sver, a.verified as aver, s.name as song, s.name as finsong, s.songid as "
      u"songid, "
      u"s.artistid as artistid, a.name as artist, a.name as finartist, f.ranking as ranking, ";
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
  sql += u" order by finartist, song";
  IPtr<IHolder<TSERowSet>> rows = NeedRWH(nrSearch, 0)->o()->ReadQueryH(sql);
  TSERowSet* rs = rows->o();
  Log(u"building token list from records.");
  TScrubCache cache;
  const TCommandCancelHandler cancel = GetCommandCancelHandler();
  const Integer fSver = rs->IndexOfField(u"sver"), fAver = rs->IndexOfField(u"aver"),
                fSong = rs->IndexOfField(u"finsong"), fSongID = rs->IndexOfField(u"songid"),
                fArtistID = rs->IndexOfField(u"artistid"), fArtist = rs->IndexOfField(u"finartist"),
                fRanking = rs->IndexOfField(u"ranking");
  std::atomic<bool> halted{false};
  auto halt = [&] {
    if (Stopped(stop) || cancel.IsCancelled()) halted = true;
    return halted.load();
  };
  rs->IterateMT(1, 1 << 30,
                [&](Int64 y) {
                  if (halted.load() || halt()) return;
                  const UnicodeString song = rs->GetValues(fSong, y).AsString();
                  const UnicodeString artist = rs->GetValues(fArtist, y).AsString();
                  const bool sver = rs->GetValues(fSver, y).AsInt64() != 0;
                  const bool aver = rs->GetValues(fAver, y).AsInt64() != 0;
                  const Int64 songID = rs->GetValues(fSongID, y).AsInt64();
                  const Int64 artistID = rs->GetValues(fArtistID, y).AsInt64();
                  const Int64 ranking = rs->GetValues(fRanking, y).AsInt64();
                  const UnicodeString scrArtist = cache.Get(artist);
                  const UnicodeString songText = song + u" " + cache.Get(song);
                  const UnicodeString artistText = artist + u" " + scrArtist;
                  const TTokenText sharedArtist(artistText);
                  const TTokenText sharedFull(Trim(artistText) + u" " + songText);
                  if (y % 8192 == 0) Log(u"Building token list rec: " + I(y));
                  // Song pass: every word of the artist and song texts.
                  const Int64 songWeight = 1 + (sver ? 10 : 0) + (aver ? 10 : 0);
                  for (UnicodeString& piece : SplitTokenWords(LowerCase(sharedFull.Str()))) {
                    if (halt()) return;
                    if (!WordIsSignificant(piece)) continue;
                    UnicodeString scrubbed = cache.Get(piece);
                    if (!scrubbed.empty()) piece = std::move(scrubbed);
                    set[static_cast<size_t>(GetTreeIndex(piece))].List->o()->HitToken(
                        piece, u's', artistID, songID, sharedArtist, sharedFull, songWeight);
                  }
                  // Artist pass: the credited artist's own words.
                  const Int64 artistWeight = 1 + (aver ? 1 : 0);
                  for (const UnicodeString& piece :
                       SplitTokenWords(LowerCase(LimitToAnumeric(artist) + u" " + scrArtist))) {
                    if (!WordIsSignificant(piece)) continue;
                    TKTokenList* list = set[static_cast<size_t>(GetTreeIndex(piece))].List->o();
                    if (ranking == -1)
                      list->HitToken(piece, u'a', artistID, songID, sharedArtist, TTokenText(), artistWeight);
                    else
                      list->HitToken(piece, u'f', artistID, songID, sharedArtist, sharedFull, artistWeight);
                  }
                },
                {fxLimit1Thread, fxRaiseExceptions});
  ForX(0, TokenBucketCount - 1, 1, 1, [&](Int64 i) { set[static_cast<size_t>(i)].List->o()->IndexTokens(); },
       {fxEndInclusive, fxRaiseExceptions});
  Log(u"token list built in " + Commaize(GetTimeSince(started)));
  SaveTokenLists();
}

}  // namespace zp
