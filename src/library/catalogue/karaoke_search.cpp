// The karaoke search box's search and the resolution of song-book results to this catalogue's entries.
// Both see only playable entries: a usable song source, and no cloud copy standing in for a song-folder
// song that is usable itself.
#include "library/catalogue/karaoke_search.h"

#include <algorithm>
#include <unordered_map>

#include "audio/media/media_names.h"
#include "data/backend/book_search_results.h"
#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_clean.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_parse.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

UnicodeString TSongSearchCandidate::MediaFile() const {
  return KaraokeMediaName(FileName);
}

LongInt CustomTokenSort(TStringList* list, NativeInt index1, NativeInt index2) {
  const size_t a = list->GetStrings(index1).size();
  const size_t b = list->GetStrings(index2).size();
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

namespace {

using TFields = TKaraokeSearchIndex::TFields;

// These are the fields the derived texts are made from. A field added to TFields must be compared
// here too, or Refresh would keep texts made from its old value.
bool SameFields(const TFields& f, const TSongID3Deets& d) {
  return f.RelativeFileName == d.relative_file_name && f.FileWithAlias == d.fileWithAlias &&
         f.Title == d.title && f.Artist == d.artist;
}

UnicodeString SearchTextOf(const TFields& f) {
  return KaraokeSearchText(f.RelativeFileName + u" " + KaraokeMediaName(f.FileWithAlias) + u" " + f.Title +
                           u" " + f.Artist);
}

// relative_file_name, or fileWithAlias when the relative name names no media file.
UnicodeString FileNameOf(const TFields& f) {
  return KaraokeMediaName(f.RelativeFileName).empty() ? f.FileWithAlias : f.RelativeFileName;
}

// Title "Song" and artist "Band" give "Band - Song"; with a blank title and media name "x.cdg" the
// result is "Band - x.cdg". The title is trimmed, while the artist is trimmed only for the blank
// test.
UnicodeString DisplayOf(const TFields& f, const UnicodeString& fileName) {
  UnicodeString shown = Trim(f.Title);
  if (shown.empty()) shown = KaraokeMediaName(fileName);
  if (!Trim(f.Artist).empty()) shown = f.Artist + u" - " + shown;
  return shown;
}

UnicodeString TrueFalse(bool b) {
  return b ? u"True" : u"False";
}

// The references a search or a resolution works on, taken together under the object lock.
struct TSearchSnapshot {
  TDeetsArrayPtr Deets;
  TCloudShadows Shadows;
};

// The object lock makes the array and the shadows belong to the same moment. It is released on
// return, before the callers take the memo's lock, so these two locks are never nested here.
TSearchSnapshot TakeSnapshot(TzpDJCatalogue* cat) {
  TObjectLockGuard lock(cat);
  return {cat->GetKaraokeDeets(), cat->CloudShadows};
}

// The lower-cased media name of an entry (of its fileWithAlias when the relative name has none).
UnicodeString EntryMediaKey(const TFields& f) {
  UnicodeString name = KaraokeMediaName(f.RelativeFileName);
  if (name.empty()) name = KaraokeMediaName(f.FileWithAlias);
  return LowerCase(name);
}

// The name without its last extension.
UnicodeString WithoutExt(const UnicodeString& name) {
  // Only the last dot counts: "song.live.mp4" becomes "song.live", and a name without a dot stays
  // whole.
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? name : name.substr(0, dot);
}

}  // namespace

// The user id is fixed here as well, so results read after another user signs in still name the
// cloud folder of the user who searched.
TSearchParamsNamer::TSearchParamsNamer()
    : FLocalFolder(KaraokeParamsFolder()),
      FCloudRoot(CloudCacheBase() + u"user-" + IntToStr(KJSess.UserID())) {}

UnicodeString TSearchParamsNamer::Name(Int64 id) const {
  if (id >= CLOUD_PARAM_ID_BASE) return CloudMetadataPath(FCloudRoot, id - CLOUD_PARAM_ID_BASE);
  // A local id with a foreign cloud copy is named by the full rule (it depends on whether its own file
  // exists).
  if (CloudCopyOfForeignID(id) > 0) return ParamsIDToFilename(id, u".params");
  // Files are grouped by thousands through integer division: id 12345 gives 12345 / 1000 = 12 and
  // so the folder 12000.
  return Slash(FLocalFolder + IntToStr((id / 1000) * 1000)) + PadString(IntToStr(id), u"0", 20) + u".params";
}

// FShown holds its own reference to each record, so a result still reads correctly after the memo
// has replaced that entry's record.
TSongSearchCandidate TSongSearchResults::operator[](size_t k) const {
  TSongSearchCandidate c;
  c.ParamFileID = FIDs[k];
  const TKaraokeSearchShown& shown = *FShown[k];
  c.SearchText = shown.SearchText;
  c.FileName = shown.FileName;
  c.Display = shown.Display;
  c.ParamsFile = FNamer->Name(FIDs[k]);
  return c;
}

// All columns share one row index and must have the same length, so a new column has to be resized
// here too. Added rows have a null Shown until Refresh fills them.
void TKaraokeSearchIndex::Resize(size_t n) {
  IDs.resize(n);
  Sources.resize(n);
  Karaoke.resize(n);
  Fields.resize(n);
  Shown.resize(n);
  SearchTexts.resize(n);
  AliasTexts.resize(n);
  AliasMade.resize(n);
}

size_t TKaraokeSearchIndex::Refresh(const TDeetsArrayPtr& deets) {
  // The weak pointer yields null once the old array is gone, so a new array at the same address is
  // not mistaken for it.
  const bool same = FArray.lock() == deets;
  const size_t n = deets->Size();  // an array never changes its size
  // Taken before Resize. Rows from here on have nothing derived yet, and an entry whose four
  // fields are all empty would equal a fresh row; without this bound its Shown would stay null.
  const size_t had = std::min(Size(), n);
  Resize(n);
  std::vector<size_t> changed;
  FSeen = deets->ReadWrittenSince(same ? FSeen : 0, [&](size_t i, const TSongID3Deets& d) {
    if (i >= n) return;
    // Id, source and karaoke flag are copied before the comparison, because they can change while
    // the texts stay valid.
    IDs[i] = d.paramfileid;
    Sources[i] = d.SourceID;
    Karaoke[i] = d.karaoke ? 1 : 0;
    if (i < had && SameFields(Fields[i], d)) return;
    Fields[i] = {d.fileWithAlias, d.relative_file_name, d.title, d.artist};
    changed.push_back(i);
  });
  FArray = deets;
  // The records first, then the search texts one after the other, so that the texts the scans read lie
  // close together.
  std::vector<std::shared_ptr<TKaraokeSearchShown>> made(changed.size());
  for (auto& shown : made) shown = std::make_shared<TKaraokeSearchShown>();
  for (size_t k = 0; k < changed.size(); ++k) made[k]->SearchText = SearchTextOf(Fields[changed[k]]);
  for (size_t k = 0; k < changed.size(); ++k) {
    const size_t i = changed[k];
    made[k]->FileName = FileNameOf(Fields[i]);
    made[k]->Display = DisplayOf(Fields[i], made[k]->FileName);
    // The view points into the shared record. Moving the pointer on the next line leaves the
    // record where it is, so the view stays valid for as long as Shown holds that record.
    SearchTexts[i] = made[k]->SearchText;
    Shown[i] = std::move(made[k]);
    // The alias text was made from the old fields, so it is dropped and made again when a search
    // without results needs it.
    AliasTexts[i].clear();
    AliasMade[i] = 0;
  }
  return changed.size();
}

TSongSearchResults TzpDJCatalogue::KaraokeFileSearch(const UnicodeString& query) {
  // The query passes through the same function as the entries' texts, so both sides are compared
  // in the same form.
  const UnicodeString q = KaraokeSearchText(query);
  auto tokensH = ParseStringH(q, u' ');
  TStringList* tokens = tokensH->o();

  const TSearchSnapshot snap = TakeSnapshot(this);
  TKaraokeSearchIndex& memo = *KaraokeSearchMemo;
  // Held until the function returns, because hits are row numbers and a Refresh by another search
  // could change the rows behind them.
  std::lock_guard<std::mutex> memoLock(memo.Lock);
  memo.Refresh(snap.Deets);
  const size_t count = memo.Size();

  TSourceUsability usability;
  Int64 notKaraoke = 0, unusable = 0, shadowed = 0;
  std::vector<size_t> hits;
  hits.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // An entry is counted under the first test it fails, so the three counters and the hits add up
    // to count.
    if (!memo.Karaoke[i])
      ++notKaraoke;
    else if (!usability.Check(memo.Sources[i]))
      ++unusable;
    else if (ShadowHidden(snap.Shadows, memo.IDs[i], usability))
      ++shadowed;
    else
      hits.push_back(i);
  }

  // With the longest token first, index 0 is also the token that the report on an empty result
  // looks for.
  tokens->CustomSort([](TStringList* list, NativeInt a, NativeInt b) { return CustomTokenSort(list, a, b); });
  // Every token must occur, since each pass narrows the hits of the one before. A query without a
  // non-empty token filters nothing and returns all entries left by the first scan.
  for (NativeInt t = 0; t < tokens->GetCount(); ++t) {
    const UnicodeString token = LowerCase(tokens->GetStrings(t));
    if (token.empty()) continue;
    // Compacts in place and keeps the order: hits 2, 5, 9 with the token in 2 and 9 become 2, 9.
    // The write position never passes the read position, so no unread hit is overwritten.
    size_t kept = 0;
    for (size_t i : hits)
      if (memo.SearchTexts[i].find(token) != UnicodeStringView::npos) hits[kept++] = i;
    hits.resize(kept);
    if (hits.empty()) break;
  }

  TSongSearchResults result;
  result.FNamer = std::make_shared<const TSearchParamsNamer>();
  result.FIDs.reserve(hits.size());
  result.FShown.reserve(hits.size());
  for (size_t i : hits) {
    result.FIDs.push_back(memo.IDs[i]);
    result.FShown.push_back(memo.Shown[i]);
  }
  if (!result.empty()) return result;

  // Nothing found: say why, and which local entries hold the longest token in their file name.
  const UnicodeString longest = tokens->GetCount() > 0 ? LowerCase(tokens->GetStrings(0)) : UnicodeString();
  Int64 named = 0;
  UnicodeString described;
  if (!longest.empty()) {
    // Looks through all rows, not just the playable ones, so that the log can show a matching song
    // that was left out for its source or karaoke flag.
    for (size_t i = 0; i < count; ++i) {
      if (memo.IDs[i] >= CLOUD_PARAM_ID_BASE) continue;
      if (!memo.AliasMade[i]) {
        memo.AliasTexts[i] = KaraokeSearchText(memo.Fields[i].FileWithAlias);
        memo.AliasMade[i] = 1;
      }
      if (memo.AliasTexts[i].find(longest) == UnicodeString::npos) continue;
      // Every match is counted, but only the first five are described, which keeps the log entry
      // short.
      if (++named <= 5)
        described += u"\r\n    #" + IntToStr(memo.IDs[i]) + u" source " + IntToStr(memo.Sources[i]) +
                     u" karaoke=" + TrueFalse(memo.Karaoke[i] != 0) + u" usable=" +
                     TrueFalse(usability.Check(memo.Sources[i])) + u" " + memo.Fields[i].FileWithAlias;
    }
  }
  zp::Log(u"KaraokeFileSearch \"" + q + u"\": 0 results of " + IntToStr(static_cast<Int64>(count)) +
          u" entries (" + IntToStr(notKaraoke) + u" not karaoke, " + IntToStr(unusable) +
          u" from song folders not usable now, " + IntToStr(shadowed) +
          u" cloud copies of songs listed from their folders); " + IntToStr(named) +
          u" local entries have \"" + longest + u"\" in their file name" + described);
  return result;
}

void TzpDJCatalogue::ResolveOnlineSearch(TBookSearchResults& results) {
  std::unordered_map<UnicodeString, Int64> names;
  std::unordered_map<UnicodeString, LongInt> ranks;
  TSourceUsability usability;
  // The source id serves as rank and the lowest wins. If id 10 comes from source 3 and id 20 from
  // source 1, the key goes to 20; id 30 from source 1 then makes it 0. Further ids of that rank
  // leave it 0, and only a lower source claims it again.
  auto note = [&](const UnicodeString& key, Int64 id, LongInt source) {
    const auto rank = ranks.find(key);
    if (rank == ranks.end()) {
      names[key] = id;
      ranks[key] = source;
    } else if (source < rank->second) {
      names[key] = id;
      rank->second = source;
    } else if (source == rank->second && names[key] != id) {
      names[key] = 0;  // two entries claim the name at the same rank
    }
  };
  {
    // The block ends the memo's lock once the names are collected; matching the results works on
    // local maps alone.
    const TSearchSnapshot snap = TakeSnapshot(this);
    TKaraokeSearchIndex& memo = *KaraokeSearchMemo;
    std::lock_guard<std::mutex> memoLock(memo.Lock);
    memo.Refresh(snap.Deets);
    for (size_t i = 0; i < memo.Size(); ++i) {
      const Int64 id = memo.IDs[i];
      const LongInt source = memo.Sources[i];
      if (!usability.Check(source) || ShadowHidden(snap.Shadows, id, usability)) continue;
      const UnicodeString name = EntryMediaKey(memo.Fields[i]);
      if (name.empty()) continue;
      note(name, id, source);
      // The prefix keeps stems apart from full names in the same map. "song.mp4" is noted as
      // "song.mp4" and "stem:song", so a remote "song.cdg" can still find it.
      note(u"stem:" + WithoutExt(name), id, source);
    }
  }

  std::vector<TBookSearchResult> kept;
  for (TBookSearchResult& result : results.Entries) {
    std::vector<TParamFileInfo> files;
    for (TParamFileInfo& file : result.Files) {
      const UnicodeString fname = LowerCase(KaraokeMediaName(file.FileName));
      if (fname.empty()) continue;
      auto found = names.find(fname);
      if (found == names.end()) found = names.find(u"stem:" + WithoutExt(fname));
      // A full name claimed by two entries has the value 0 and is dropped here, without trying its
      // stem, rather than resolved to an arbitrary one.
      if (found == names.end() || found->second < 1) continue;
      zp::Log(u"SEARCH-IDENTITY: remote=" + IntToStr(file.ParamFileID) + u" library=" +
              IntToStr(found->second) + u" media=" + file.FileName);
      // From here on the file carries this catalogue's id in place of the remote one, which is why
      // the log line comes first.
      file.ParamFileID = found->second;
      files.push_back(std::move(file));
    }
    // A result none of whose files is in this catalogue is left out; the others keep their order.
    if (files.empty()) continue;
    result.Files = std::move(files);
    kept.push_back(std::move(result));
  }
  results.Entries = std::move(kept);
}

}  // namespace zp
