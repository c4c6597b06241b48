#include "audio/decks/media_package.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

UnicodeString WithoutLastExt(const UnicodeString& file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? file : file.substr(0, file.size() - (name.size() - dot));
}

// A name as a folder listing keys it: hashes of the name and of its stem (the name up to its last dot),
// with ASCII letters in lower case, so that a folder on a file system that finds names without regard to
// case still answers for a name written in another case (never 0, which marks an empty slot).
struct TNameKey {
  uint64_t Stem = 0, Name = 0;
};

TNameKey FoldedKey(std::string_view name) {
  const size_t dot = name.rfind('.');
  uint64_t h = 0xcbf29ce484222325ull, stem = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == dot) stem = h;
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  if (dot == std::string_view::npos) stem = h;
  auto mix = [](uint64_t v) {
    v ^= v >> 29;
    return v ? v : 1;
  };
  return {mix(stem), mix(h)};
}

bool SameFolderStatus(const fsys::TFileStatus& a, const fsys::TFileStatus& b) {
  return a.SameFile(b) && a.Modified.Seconds == b.Modified.Seconds &&
         a.Modified.Nanoseconds == b.Modified.Nanoseconds;
}

}  // namespace

// The hashes of a folder's names in an open table (a power of two long, at most half full), each placed
// from its stem's slot: the names of one song (its .cdg, .mp3 and the companions looked for) lie in one
// stretch of the table, so the look-ups of a package touch one place of it. Two names with one hash only
// cost a look at the file.
struct TMediaFolderNames::TListing {
  fsys::TFileStatus Status;  // the folder's, taken before it was listed
  std::vector<uint64_t> Slots;

  void Fill(const std::vector<TNameKey>& keys) {
    size_t size = 16;
    while (size < keys.size() * 2) size *= 2;
    Slots.assign(size, 0);
    for (const TNameKey& k : keys) {
      size_t i = k.Stem & (size - 1);
      while (Slots[i] != 0 && Slots[i] != k.Name) i = (i + 1) & (size - 1);
      Slots[i] = k.Name;
    }
  }
  bool Holds(const TNameKey& k) const {
    for (size_t i = k.Stem & (Slots.size() - 1);; i = (i + 1) & (Slots.size() - 1)) {
      if (Slots[i] == k.Name) return true;
      if (Slots[i] == 0) return false;
    }
  }
};

Int64 TMediaFolderNames::Listings() const {
  std::lock_guard g(FLock);
  return FListings;
}

std::shared_ptr<const TMediaFolderNames::TListing> TMediaFolderNames::Current(const std::string& folder,
                                                                              fsys::TFileStatus& seen) {
  seen = fsys::TFileStatus{};
  std::shared_ptr<const TListing> listing;
  {
    std::lock_guard g(FLock);
    TFolder& f = FFolders[folder];
    if (++f.Visits < 2) return nullptr;  // a folder visited once is not listed
    listing = f.Listing;
  }
  fsys::TFileStatus st;
  if (!fsys::Stat(folder, st) || !st.IsDirectory()) return nullptr;
  seen = st;
  if (listing && SameFolderStatus(listing->Status, st)) return listing;
  // Never listed, or changed since: listed (again) once it has been left alone for two seconds.
  if (st.Modified.Seconds > static_cast<Int64>(std::time(nullptr)) - 2) return nullptr;
  {
    // One thread lists a folder; the others look at its files themselves meanwhile.
    std::lock_guard g(FLock);
    TFolder& f = FFolders[folder];
    if (f.Listing != listing || f.Busy) return nullptr;
    f.Busy = true;
  }
  auto fresh = std::make_shared<TListing>();
  fresh->Status = st;
  bool complete = false;
  {
    fsys::TDirectoryReader reader(folder);
    if (reader.IsOpen()) {
      std::vector<TNameKey> keys;
      fsys::TDirectoryEntry e;
      for (;;) {
        errno = 0;
        if (!reader.Next(e)) break;
        keys.push_back(FoldedKey(e.Name));
      }
      complete = errno == 0;  // a listing cut short would call files missing that are there
      if (complete) fresh->Fill(keys);
    }
  }
  std::lock_guard g(FLock);
  TFolder& f = FFolders[folder];
  f.Busy = false;
  if (!complete) return nullptr;
  f.Listing = fresh;
  ++FListings;
  return fresh;
}

bool TMediaFolderNames::TVisit::MayExist(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return true;
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const std::string_view name = std::string_view(path).substr(slash + 1);
  const TListing* listing = nullptr;
  auto known =
      std::find_if(FFolders.begin(), FFolders.end(), [&](const auto& f) { return f.first == folder; });
  if (known != FFolders.end()) {
    listing = known->second.get();
  } else {
    fsys::TFileStatus seen;
    FFolders.emplace_back(folder, FNames.Current(folder, seen));
    listing = FFolders.back().second.get();
    // The folder's files are reached through a descriptor of the folder just seen at this path; one
    // not looked at here is not vouched for in this round of the handles, and its files go by path.
    if (FHandles && seen.IsDirectory()) FHandles->Expect(folder, seen);
  }
  // A name with other than ASCII characters may be written another way on the disk (its case or its
  // composition, which some file systems find regardless): it is looked at itself.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return true;
  return !listing || listing->Holds(FoldedKey(name));
}

bool IsAbsolutePath(UnicodeStringView path) {
  if (path.size() > 1 && (path[1] == u':' || (path[0] == u'\\' && path[1] == u'\\'))) return true;
  return !path.empty() && path[0] == u'/';
}

void TMediaPackage::AddFileIfExists(const UnicodeString& file) {
  // Only a file that is there (anything but a folder): IsFile would also take a name whose folder is
  // missing.
  if (file.empty()) return;
  const std::string os = StringToUTF8(file);
  if (FVisit && !FVisit->MayExist(os)) return;
  fsys::TFileStatus st;
  if (!fsys::StatVia(FHandles, os, st) || st.IsDirectory()) return;
  if (std::any_of(Files.begin(), Files.end(), [&](const UnicodeString& f) { return SameText(f, file); }))
    return;
  Files.push_back(file);
  Statuses.push_back(st);
  Log(u"TMediaPackage: Found file: " + file);
}

void TMediaPackage::AddCompanionAudio(const UnicodeString& baseName) {
  for (const char16_t* ext : {u".mp3", u".wma", u".wav", u".ogg"}) AddFileIfExists(baseName + ext);
}

void TMediaPackage::AddArchiveZip(const UnicodeString& archiveMetadataFile) {
  if (!FileExistsEx(archiveMetadataFile)) return;
  auto h = NVPFil(archiveMetadataFile);
  const TNameValuePairList& list = *h->o();
  UnicodeString zip = list.GetItemEx(u"FullFileName", u"");
  const UnicodeString base = list.GetItemEx(u"BaseDir", u"");
  const UnicodeString relative = list.GetItemEx(u"RelativeFileName", u"");
  if ((zip.empty() || !FileExistsEx(zip)) && !base.empty() && !relative.empty()) zip = Slash(base) + relative;
  AddFileIfExists(zip);
}

TMediaPackage TMediaPackage::FromParamsFile(const UnicodeString& paramsFile) {
  TMediaPackage p;
  p.ParamsFile = paramsFile;
  Log(u"TMediaPackage.FromParamsFile: " + paramsFile);
  if (!FileExistsEx(paramsFile)) {
    Log(u"TMediaPackage: File not found: " + paramsFile);
    return p;
  }
  try {
    auto h = NVPFil(paramsFile);
    p.Discover(*h->o());
  } catch (const Exception& e) {
    Log(u"TMediaPackage: Exception reading params: " + e.Message());
  }
  Log(u"TMediaPackage: Discovered " + IntToStr(static_cast<Int64>(p.Files.size())) + u" files");
  return p;
}

bool TMediaPackage::Exists(const UnicodeString& file) {
  return (!FVisit || FVisit->MayExist(StringToUTF8(file))) && FileExistsEx(file);
}

TMediaPackage TMediaPackage::FromParamsList(const UnicodeString& paramsFile, const TNameValuePairList& list) {
  return FromParamsList(paramsFile, list, nullptr);
}

TMediaPackage TMediaPackage::FromParamsList(const UnicodeString& paramsFile, const TNameValuePairList& list,
                                            TMediaFolderNames* names) {
  return FromParamsList(paramsFile, list, names, nullptr);
}

TMediaPackage TMediaPackage::FromParamsList(const UnicodeString& paramsFile, const TNameValuePairList& list,
                                            TMediaFolderNames* names, fsys::TFolderHandles* folders) {
  TMediaPackage p;
  p.ParamsFile = paramsFile;
  p.FParamsRead = true;
  std::optional<TMediaFolderNames::TVisit> visit;
  // Folder descriptors are used only with the names, whose visit vouches for each folder it looked at.
  if (names) {
    p.FVisit = &visit.emplace(*names, folders);
    p.FHandles = folders;
  }
  Log(u"TMediaPackage.FromParamsFile: " + paramsFile);
  try {
    p.Discover(list);
  } catch (const Exception& e) {
    Log(u"TMediaPackage: Exception reading params: " + e.Message());
  }
  p.FVisit = nullptr;
  p.FHandles = nullptr;
  Log(u"TMediaPackage: Discovered " + IntToStr(static_cast<Int64>(p.Files.size())) + u" files");
  return p;
}

void TMediaPackage::Discover(const TNameValuePairList& list) {
  const bool karaoke = !list.GetItemEx(u"BaseDir", u"").empty() || !list.GetItemEx(u"ArcFile", u"").empty();
  if (karaoke) {
    // A karaoke item is one whatever a music item's look would find: that look is not taken.
    DiscoverKaraokeFiles(list);
    return;
  }
  bool dj = !list.GetItemEx(u"FileName", u"").empty();
  if (!dj) {
    const UnicodeString stem = WithoutLastExt(ParamsFile);
    const UnicodeString inParent =
        ExtractFilePath(UnSlash(ExtractFilePath(ParamsFile))) + ExtractFileName(stem);
    dj = Exists(stem + u".mp4") || Exists(stem + u".mp3") || Exists(inParent);
  }
  if (dj) {
    DiscoverDJFiles(list);
  } else {
    Log(u"TMediaPackage: Unknown file type - no BaseDir or FileName");
    AddParamsFile();
  }
}

// The params file itself: it was read, so it exists (the list was loaded from it).
void TMediaPackage::AddParamsFile() {
  if (!FParamsRead) {
    AddFileIfExists(ParamsFile);
    return;
  }
  if (ParamsFile.empty() || std::any_of(Files.begin(), Files.end(),
                                        [&](const UnicodeString& f) { return SameText(f, ParamsFile); }))
    return;
  Files.push_back(ParamsFile);
  Statuses.emplace_back();
  Log(u"TMediaPackage: Found file: " + ParamsFile);
}

void TMediaPackage::DiscoverDJFiles(const TNameValuePairList& list) {
  const UnicodeString n = ExtractFileName(WithoutLastExt(ParamsFile));
  if (n.empty()) return;
  IsDJ = true;
  Log(u"TMediaPackage: DJ mode - FileName=" + n);
  const UnicodeString paramsDir = Slash(ExtractFilePath(ParamsFile));
  const UnicodeString mediaDir = Slash(ExtractFilePath(UnSlash(paramsDir)));
  Log(u"TMediaPackage: paramsDir=" + paramsDir);
  Log(u"TMediaPackage: mediaDir=" + mediaDir);
  AddParamsFile();
  AddFileIfExists(list.GetItemEx(u"FileName", u""));
  AddFileIfExists(mediaDir + n);
  for (const char16_t* ext : {u".mp3", u".mp4", u".hue", u".turb", u".txt"})
    AddFileIfExists(paramsDir + n + ext);
}

void TMediaPackage::DiscoverKaraokeFiles(const TNameValuePairList& list) {
  const UnicodeString b = list.GetItemEx(u"BaseDir", u"");
  const UnicodeString r = list.GetItemEx(u"RelativeFileName", u"");
  UnicodeString a = list.GetItemEx(u"ArcFile", u"");
  const bool named = !b.empty() && !r.empty();
  if (!named && a.empty()) return;
  IsKaraoke = true;
  Log(u"TMediaPackage: Karaoke mode - BaseDir=" + b + u" RelativeFileName=" + r + u" ArcFile=" + a);
  AddParamsFile();
  if (named) {
    const UnicodeString m = Slash(b) + r;
    AddFileIfExists(m);
    if (SameText(m.substr(WithoutLastExt(m).size()), u".cdg")) AddCompanionAudio(WithoutLastExt(m));
  }
  if (!a.empty()) {
    if (!IsAbsolutePath(a)) a = (b.empty() ? Slash(ExtractFilePath(ParamsFile)) : Slash(b)) + a;
    AddFileIfExists(a);
    AddArchiveZip(a);
  }
}

}  // namespace zp
