// The karaoke search box's search and the resolution of song-book results to this catalogue's entries.
// Both see only playable entries: a usable song source, and no cloud copy standing in for a song-folder
// song that is usable itself.
#include "library/catalogue/karaoke_search.h"

#include <algorithm>
#include <unordered_map>

#include "audio/media/media_names.h"
#include "data/backend/book_search_results.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_parse.h"
#include "library/catalogue/dj_catalogue.h"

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

bool SameSource(const TKaraokeSearchIndex::TRow& r, const TSongID3Deets& d) {
  return r.ParamFileID == d.paramfileid && r.SourceID == d.SourceID && r.Karaoke == d.karaoke &&
         r.RelativeFileName == d.relative_file_name && r.FileWithAlias == d.fileWithAlias &&
         r.Title == d.title && r.Artist == d.artist;
}

void CopySource(TKaraokeSearchIndex::TRow& r, const TSongID3Deets& d) {
  r.ParamFileID = d.paramfileid;
  r.SourceID = d.SourceID;
  r.Karaoke = d.karaoke;
  r.RelativeFileName = d.relative_file_name;
  r.FileWithAlias = d.fileWithAlias;
  r.Title = d.title;
  r.Artist = d.artist;
}

UnicodeString RowSearchText(const TKaraokeSearchIndex::TRow& r) {
  return KaraokeSearchText(r.RelativeFileName + u" " + KaraokeMediaName(r.FileWithAlias) + u" " + r.Title +
                           u" " + r.Artist);
}

// relative_file_name, or fileWithAlias when the relative name names no media file.
UnicodeString RowFileName(const TKaraokeSearchIndex::TRow& r) {
  return KaraokeMediaName(r.RelativeFileName).empty() ? r.FileWithAlias : r.RelativeFileName;
}

UnicodeString RowDisplay(const TKaraokeSearchIndex::TRow& r, const UnicodeString& fileName) {
  UnicodeString shown = Trim(r.Title);
  if (shown.empty()) shown = KaraokeMediaName(fileName);
  if (!Trim(r.Artist).empty()) shown = r.Artist + u" - " + shown;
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

TSearchSnapshot TakeSnapshot(TzpDJCatalogue* cat) {
  TObjectLockGuard lock(cat);
  return {cat->GetKaraokeDeets(), cat->CloudShadows};
}

// The lower-cased media name of an entry (of its fileWithAlias when the relative name has none).
UnicodeString EntryMediaKey(const TKaraokeSearchIndex::TRow& r) {
  UnicodeString name = KaraokeMediaName(r.RelativeFileName);
  if (name.empty()) name = KaraokeMediaName(r.FileWithAlias);
  return LowerCase(name);
}

// The name without its last extension.
UnicodeString WithoutExt(const UnicodeString& name) {
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? name : name.substr(0, dot);
}

}  // namespace

size_t TKaraokeSearchIndex::Refresh(const TDeetsArray& deets) {
  std::vector<size_t> changed;
  deets.Read([&](const std::vector<TSongID3Deets>& all) {
    const size_t had = std::min(Rows.size(), all.size());
    Rows.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      if (i < had && SameSource(Rows[i], all[i])) continue;
      CopySource(Rows[i], all[i]);
      changed.push_back(i);
    }
    return 0;
  });
  for (size_t i : changed) {
    TRow& r = Rows[i];
    r.SearchText = RowSearchText(r);
    r.AliasText.clear();
    r.AliasTextMade = false;
  }
  return changed.size();
}

std::vector<TSongSearchCandidate> TzpDJCatalogue::KaraokeFileSearch(const UnicodeString& query) {
  const UnicodeString q = KaraokeSearchText(query);
  auto tokensH = ParseStringH(q, u' ');
  TStringList* tokens = tokensH->o();

  const TSearchSnapshot snap = TakeSnapshot(this);
  TKaraokeSearchIndex& memo = *KaraokeSearchMemo;
  std::lock_guard<std::mutex> memoLock(memo.Lock);
  memo.Refresh(*snap.Deets);
  const std::vector<TKaraokeSearchIndex::TRow>& rows = memo.Rows;

  TSourceUsability usability;
  Int64 notKaraoke = 0, unusable = 0, shadowed = 0;
  std::vector<size_t> hits;
  hits.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const TKaraokeSearchIndex::TRow& r = rows[i];
    if (!r.Karaoke)
      ++notKaraoke;
    else if (!usability.Check(r.SourceID))
      ++unusable;
    else if (ShadowHidden(snap.Shadows, r.ParamFileID, usability))
      ++shadowed;
    else
      hits.push_back(i);
  }

  tokens->CustomSort([](TStringList* list, NativeInt a, NativeInt b) { return CustomTokenSort(list, a, b); });
  for (NativeInt t = 0; t < tokens->GetCount(); ++t) {
    const UnicodeString token = LowerCase(tokens->GetStrings(t));
    if (token.empty()) continue;
    size_t kept = 0;
    for (size_t i : hits)
      if (rows[i].SearchText.find(token) != UnicodeString::npos) hits[kept++] = i;
    hits.resize(kept);
    if (hits.empty()) break;
  }

  std::vector<TSongSearchCandidate> result;
  result.reserve(hits.size());
  for (size_t i : hits) {
    const TKaraokeSearchIndex::TRow& r = rows[i];
    TSongSearchCandidate c;
    c.ParamFileID = r.ParamFileID;
    c.FileName = RowFileName(r);
    c.Display = RowDisplay(r, c.FileName);
    c.SearchText = r.SearchText;
    c.ParamsFile = ParamsIDToFilename(r.ParamFileID, u".params");
    result.push_back(std::move(c));
  }
  if (!result.empty()) return result;

  // Nothing found: say why, and which local entries hold the longest token in their file name.
  const UnicodeString longest = tokens->GetCount() > 0 ? LowerCase(tokens->GetStrings(0)) : UnicodeString();
  Int64 named = 0;
  UnicodeString described;
  if (!longest.empty()) {
    for (TKaraokeSearchIndex::TRow& r : memo.Rows) {
      if (r.ParamFileID >= CLOUD_PARAM_ID_BASE) continue;
      if (!r.AliasTextMade) {
        r.AliasText = KaraokeSearchText(r.FileWithAlias);
        r.AliasTextMade = true;
      }
      if (r.AliasText.find(longest) == UnicodeString::npos) continue;
      if (++named <= 5)
        described += u"\r\n    #" + IntToStr(r.ParamFileID) + u" source " + IntToStr(r.SourceID) +
                     u" karaoke=" + TrueFalse(r.Karaoke) + u" usable=" +
                     TrueFalse(usability.Check(r.SourceID)) + u" " + r.FileWithAlias;
    }
  }
  Log(u"KaraokeFileSearch \"" + q + u"\": 0 results of " + IntToStr(static_cast<Int64>(rows.size())) +
      u" entries (" + IntToStr(notKaraoke) + u" not karaoke, " + IntToStr(unusable) +
      u" from song folders not usable now, " + IntToStr(shadowed) +
      u" cloud copies of songs listed from their folders); " + IntToStr(named) + u" local entries have \"" +
      longest + u"\" in their file name" + described);
  return result;
}

void TzpDJCatalogue::ResolveOnlineSearch(TBookSearchResults& results) {
  std::unordered_map<UnicodeString, Int64> names;
  std::unordered_map<UnicodeString, LongInt> ranks;
  TSourceUsability usability;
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
    const TSearchSnapshot snap = TakeSnapshot(this);
    TKaraokeSearchIndex& memo = *KaraokeSearchMemo;
    std::lock_guard<std::mutex> memoLock(memo.Lock);
    memo.Refresh(*snap.Deets);
    for (const TKaraokeSearchIndex::TRow& r : memo.Rows) {
      if (!usability.Check(r.SourceID) || ShadowHidden(snap.Shadows, r.ParamFileID, usability)) continue;
      const UnicodeString name = EntryMediaKey(r);
      if (name.empty()) continue;
      note(name, r.ParamFileID, r.SourceID);
      note(u"stem:" + WithoutExt(name), r.ParamFileID, r.SourceID);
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
      if (found == names.end() || found->second < 1) continue;
      Log(u"SEARCH-IDENTITY: remote=" + IntToStr(file.ParamFileID) + u" library=" + IntToStr(found->second) +
          u" media=" + file.FileName);
      file.ParamFileID = found->second;
      files.push_back(std::move(file));
    }
    if (files.empty()) continue;
    result.Files = std::move(files);
    kept.push_back(std::move(result));
  }
  results.Entries = std::move(kept);
}

}  // namespace zp
