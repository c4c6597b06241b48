// Mirrored metadata files of cloud library entries, single imports and the page-by-page library sync
// that skips unchanged entries through the library's versions file.
#include <map>
#include <set>
#include <unordered_map>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/strings/validation.h"
#include "foundation/threads/managed_thread.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_progress.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

using namespace cloud;

namespace {

// Keys that WriteMetadata strips from the incoming text, so that values set elsewhere never reach
// the mirrored file.
constexpr const char16_t* kLocalKeys[] = {u"CloudAudioFile", u"CloudVideoFile",  u"CloudHueFile",
                                          u"CloudTurbFile",  u"CloudScriptFile", u"CloudPrepared",
                                          u"PlaybackCached", u"SourceID"};

// A leading dot is not taken for an extension, so ".name" stays whole and a title made from it is
// not empty.
UnicodeString WithoutExt(const UnicodeString& leaf) {
  const size_t dot = leaf.rfind(u'.');
  return dot == UnicodeString::npos || dot == 0 ? leaf : leaf.substr(0, dot);
}

// Each CR or LF ends a line and empty pieces are dropped, so CRLF text and a trailing line break
// add no empty entries.
std::vector<UnicodeString> SplitLines(const UnicodeString& text) {
  std::vector<UnicodeString> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == UnicodeString::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Which metadata files a folder of the cache holds, listed once per sync: a sync of an unchanged
// library then asks the disk for each folder of 1000 entries once instead of for each entry. A name
// whose type the listing does not tell is asked for one by one.
class TMetadataFolders {
 public:
  // Answers from the listing made at the first question about a folder. A file written there later
  // in the same sync is not seen, and its entry would count as missing.
  bool FileExists(const UnicodeString& path) {
    const size_t slash = path.rfind(u'/');
    if (slash == UnicodeString::npos) return CloudFileExists(path);
    const UnicodeString folder = path.substr(0, slash);
    auto it = FFolders.find(folder);
    if (it == FFolders.end()) it = FFolders.emplace(folder, List(folder)).first;
    const std::string name = StringToUTF8(path.substr(slash + 1));
    if (it->second.Files.count(name)) return true;
    return it->second.Unknown.count(name) && CloudFileExists(path);
  }

 private:
  struct TFolder {
    std::set<std::string> Files, Unknown;
  };
  // A folder that cannot be opened gives an empty listing, so all its entries count as missing and
  // are imported.
  static TFolder List(const UnicodeString& folder) {
    TFolder out;
    fsys::TDirectoryReader reader(CloudOS(folder));
    fsys::TDirectoryEntry e;
    while (reader.IsOpen() && reader.Next(e)) {
      if (e.Kind == fsys::fkRegular)
        out.Files.insert(e.Name);
      else if (e.Kind == fsys::fkUnknown || e.Kind == fsys::fkLink)
        out.Unknown.insert(e.Name);
    }
    return out;
  }
  std::unordered_map<UnicodeString, TFolder> FFolders;
};

// Writes text to path unless the file holds it already (an unchanged library rewrites nothing).
void WriteUnlessSame(const UnicodeString& path, const UnicodeString& text) {
  // The comparison only saves a write: when the old file cannot be read, the text is written
  // anyway.
  try {
    if (CloudFileExists(path) && CloudReadText(path) == text) return;
  } catch (const Exception&) {
  }
  CloudAtomicText(path, text);
}

}  // namespace

// Text that came with the entry spares the CacheAsset call. Text without any "=" holds no
// name=value pair and is refused, so the callers treat it as a failed import.
UnicodeString TCloudLibraryCache::GetMetadataText(const TCloudLibraryFile& entry) {
  UnicodeString text = entry.ParamsText;
  if (text.empty()) text = CloudReadText(CacheAsset(entry));
  if (text.empty() || text.find(u'=') == UnicodeString::npos)
    throw ECloudLibrary(u"Empty or invalid cloud metadata: " + entry.Name);
  return text;
}

// The identity keys are set after loading, so they replace any of the same name in the text.
// SyncLibrary later compares them with the listing to tell whether the file is current. With empty
// text the result is a placeholder holding little more than these keys.
void TCloudLibraryCache::WriteMetadata(const TCloudLibraryFile& entry, const UnicodeString& text,
                                       bool pending) {
  TNVList list = NewNVList();
  list->LoadFromString(text, false);
  SetNV(list.get(), u"CloudFileID", IntToStr(entry.FileID));
  SetNV(list.get(), u"CloudWHID", IntToStr(entry.WHID));
  SetNV(list.get(), u"CloudUserID", IntToStr(UserID));
  SetNV(list.get(), u"CloudOriginalName", entry.Name);
  SetNV(list.get(), u"CloudMetadataChecksum", entry.Checksum);
  SetNV(list.get(), u"CloudMetadataVersion", entry.Version);
  SetNV(list.get(), u"CloudMetadataSize", IntToStr(entry.Size));
  SetNV(list.get(), u"CloudMetadataPending", pending ? u"True" : u"False");
  for (const char16_t* key : kLocalKeys) list->Remove(key);
  SetNV(list.get(), u"paramfileid", IntToStr(CLOUD_PARAM_ID_BASE + entry.FileID));
  // Gives an untitled entry, placeholders included, a title: "Song.mp3" becomes "Song".
  if (list->GetItemEx(u"Title", u"").empty()) SetNV(list.get(), u"Title", WithoutExt(CloudLeaf(entry.Name)));
  CloudAtomicText(MetadataPath(entry.FileID), list->ToString());
}

// A failed fetch still leaves a file at the returned path, marked pending. An error while writing
// that placeholder is passed on to the caller.
UnicodeString TCloudLibraryCache::ImportMetadata(const TCloudLibraryFile& entry) {
  if (entry.WHID <= 0) throw ECloudLibrary(u"Invalid metadata library");
  try {
    WriteMetadata(entry, GetMetadataText(entry), false);
  } catch (const std::exception& e) {
    CloudLog(u"[CLOUD] metadata import deferred file=" + IntToStr(entry.FileID) + u" reason=" +
             Redacted(ExceptionMessage(e)));
    WriteMetadata(entry, u"", true);
  }
  return MetadataPath(entry.FileID);
}

// Handles each page in two passes: the first decides which entries are unchanged, the second
// writes the rest, after one PopulateMetadata call for all of them. The count returned covers
// every listed entry, skipped and failed ones too.
LongInt TCloudLibraryCache::SyncLibrary(Int64 WHID, bool force) {
  const UnicodeString versionsPath = Root + u"/library-" + IntToStr(WHID) + u".versions";
  const UnicodeString indexPath = Root + u"/library-" + IntToStr(WHID) + u".index";
  Int64 lastSave = GetTicker();
  // Maps a file id to its signature plus one digit: "0" for complete metadata, "1" for a pending
  // placeholder.
  std::map<UnicodeString, UnicodeString> versions;
  UnicodeString savedVersions;  // the versions file's text as read or last written
  if (CloudFileExists(versionsPath)) {
    savedVersions = CloudReadText(versionsPath);
    for (const UnicodeString& line : SplitLines(savedVersions)) {
      const size_t eq = line.find(u'=');
      if (eq == UnicodeString::npos) continue;
      const UnicodeString name = Trim(line.substr(0, eq));
      if (!name.empty()) versions[name] = Trim(line.substr(eq + 1));
    }
  }
  // The map is ordered, so equal contents give equal text and an unchanged library causes no
  // write.
  auto saveVersions = [&] {
    UnicodeString text;
    for (const auto& [id, value] : versions) text += id + u"=" + value + u"\n";
    if (text != savedVersions) CloudAtomicText(versionsPath, text);
    savedVersions = std::move(text);
    lastSave = GetTicker();
  };
  auto checkpoint = [&] {
    if (GetTicker() - lastSave > 9999) saveVersions();
  };
  // Any change of user, library, name, checksum, version or size gives another signature and so a
  // new import. The checksum is lowered first because its letter case carries no meaning.
  auto signature = [&](const TCloudLibraryFile& e) {
    return MD5Text(IntToStr(UserID) + u"\t" + IntToStr(WHID) + u"\t" + e.Name + u"\t" +
                   LowerCase(e.Checksum) + u"\t" + e.Version + u"\t" + IntToStr(e.Size));
  };
  TCloudReadProgress* progress = Source ? Source->Progress : nullptr;
  LongInt count = 0;
  UnicodeString cursor;
  UnicodeString index;
  TMetadataFolders folders;
  try {
    for (;;) {
      if (ApplicationShutdown)
        throw ECloudLibrary(u"Cloud metadata sync stopped, the application is closing");
      TCloudLibraryFiles page = Source->MetadataPage(WHID, cursor);
      if (page.empty()) break;
      struct TItem {
        UnicodeString Signature;
        UnicodeString Path;
        bool Skip = false;
        bool Pending = false;
        size_t Collected = 0;
      };
      std::vector<TItem> items(page.size());
      TCloudLibraryFiles collected;
      for (size_t i = 0; i < page.size(); ++i) {
        const TCloudLibraryFile& e = page[i];
        TItem& it = items[i];
        if (e.WHID != WHID) throw ECloudLibrary(u"Cloud metadata crossed library boundary");
        // The last name is the key of the next page. If a page ended at "b" and the next began
        // with "b" again, the loop might never end, so this raises instead.
        if (e.Name == cursor) throw ECloudLibrary(u"Cloud metadata cursor did not advance");
        cursor = e.Name;
        it.Path = MetadataPath(e.FileID);
        // Entries that are skipped or fail later are indexed too, so the index describes the whole
        // library.
        index += it.Path + u"\n";
        ++count;
        it.Signature = signature(e);
        // A matching signature is not enough: when the mirrored file has been deleted, the entry
        // is imported again.
        if (!force && folders.FileExists(it.Path)) {
          const auto v = versions.find(IntToStr(e.FileID));
          if (v != versions.end() && (v->second == it.Signature + u"0" || v->second == it.Signature + u"1")) {
            it.Skip = true;
            it.Pending = v->second.back() == u'1';
          } else {
            // Without a matching versions line the file's own keys decide. A lost versions file is
            // thus rebuilt without importing everything again.
            TNVList file = NewNVList();
            file->LoadFromString(CloudReadText(it.Path), false);
            it.Skip = file->GetItemEx(u"CloudWHID", Int64(0)) == WHID &&
                      file->GetItemEx(u"CloudUserID", Int64(-1)) == UserID &&
                      file->GetItemEx(u"CloudOriginalName", u"") == e.Name &&
                      SameText(file->GetItemEx(u"CloudMetadataChecksum", u""), e.Checksum) &&
                      file->GetItemEx(u"CloudMetadataVersion", u"") == e.Version &&
                      file->GetItemEx(u"CloudMetadataSize", Int64(-1)) == e.Size;
            it.Pending = file->GetItemEx(u"CloudMetadataPending", false);
          }
          // A placeholder is normally left alone while its entry is unchanged, but one whose
          // stored error was transient gets another try.
          if (it.Skip && it.Pending) {
            TNVList file = NewNVList();
            file->LoadFromString(CloudReadText(it.Path), false);
            if (IsTransientCloudError(file->GetItemEx(u"CloudMetadataError", u""))) it.Skip = false;
          }
        }
        if (!it.Skip) {
          // Remembers the place in the shorter list: when the first of three entries is skipped,
          // the other two map to 0 and 1.
          it.Collected = collected.size();
          collected.push_back(e);
        }
      }
      if (!collected.empty()) Source->PopulateMetadata(collected);
      for (size_t i = 0; i < page.size(); ++i) {
        const TItem& it = items[i];
        const UnicodeString id = IntToStr(page[i].FileID);
        if (progress) progress->SetCurrent(page[i].Name);
        if (it.Skip) {
          if (it.Pending) ++MetadataPending;
          // Stored again because the skip may have come from the file's keys, with no valid line
          // in the map yet.
          versions[id] = it.Signature + (it.Pending ? u"1" : u"0");
          if (progress) progress->Advance(true, it.Pending, 1);
          continue;
        }
        // Uses the entry as PopulateMetadata left it, or the page's own entry if the list has
        // become shorter.
        const TCloudLibraryFile e = it.Collected < collected.size() ? collected[it.Collected] : page[i];
        // Must come before GetMetadataText, which may ask CacheAsset for this same file.
        if (force && e.Checksum.empty())
          CloudDeleteFile(Root + u"/media/" + IntToStr(e.WHID) + u"/" + IntToStr(e.FileID) + u"/" +
                          CloudLeaf(e.Name) + u".receipt");
        bool failed = false;
        try {
          WriteMetadata(e, GetMetadataText(e), false);
          ++MetadataWritten;
          // Set only after the write succeeded; recorded earlier, a failed entry would be skipped
          // by the next sync.
          versions[id] = it.Signature + u"0";
        } catch (const std::exception& ex) {
          failed = true;
          ++MetadataPending;
          const UnicodeString message = Redacted(ExceptionMessage(ex));
          CloudLog(u"[CLOUD] metadata unavailable library=" + IntToStr(WHID) + u" file=" + id + u" name=" +
                   e.Name + u" reason=" + message);
          // An existing file is kept when its update fails, but loses its versions line, so the
          // next sync compares its keys afresh. Only a missing file is replaced by a placeholder,
          // which stores the error for the later retry decision.
          versions.erase(id);
          if (!CloudFileExists(it.Path)) {
            WriteMetadata(e, u"CloudMetadataError=" + message, true);
            versions[id] = it.Signature + u"1";
          }
        }
        if (progress) progress->Advance(false, failed, 1);
        checkpoint();
      }
      // Skipped entries bypass the checkpoint inside the loop, so pages made up only of them are
      // covered here.
      checkpoint();
    }
    // Written only once all pages are read, so an interrupted sync leaves the previous index in
    // place.
    WriteUnlessSame(indexPath, index);
  } catch (...) {
    // Keeps the record of the entries finished so far, so the next sync can skip them instead of
    // starting over.
    saveVersions();
    throw;
  }
  saveVersions();
  return count;
}

// Gives the paths in the order of the last sync that ran to its end; a library without an index
// gives an empty list.
std::vector<UnicodeString> TCloudLibraryCache::MetadataFiles(Int64 WHID) const {
  const UnicodeString indexPath = Root + u"/library-" + IntToStr(WHID) + u".index";
  if (!CloudFileExists(indexPath)) return {};
  return SplitLines(CloudReadText(indexPath));
}

}  // namespace zp
