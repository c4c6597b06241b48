#include "audio/decks/media_package.h"

#include <algorithm>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

UnicodeString WithoutLastExt(const UnicodeString& file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos ? file : file.substr(0, file.size() - (name.size() - dot));
}

}  // namespace

bool IsAbsolutePath(UnicodeStringView path) {
  if (path.size() > 1 && (path[1] == u':' || (path[0] == u'\\' && path[1] == u'\\'))) return true;
  return !path.empty() && path[0] == u'/';
}

void TMediaPackage::AddFileIfExists(const UnicodeString& file) {
  // Only a file that is there (anything but a folder): IsFile would also take a name whose folder is
  // missing.
  fsys::TFileStatus st;
  if (file.empty() || !fsys::Stat(StringToUTF8(file), st) || st.IsDirectory()) return;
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

TMediaPackage TMediaPackage::FromParamsList(const UnicodeString& paramsFile, const TNameValuePairList& list) {
  TMediaPackage p;
  p.ParamsFile = paramsFile;
  p.FParamsRead = true;
  Log(u"TMediaPackage.FromParamsFile: " + paramsFile);
  try {
    p.Discover(list);
  } catch (const Exception& e) {
    Log(u"TMediaPackage: Exception reading params: " + e.Message());
  }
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
    dj = FileExistsEx(stem + u".mp4") || FileExistsEx(stem + u".mp3") || FileExistsEx(inParent);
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
