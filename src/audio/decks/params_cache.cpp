#include "audio/decks/params_cache.h"

#include <algorithm>

#include "audio/decks/hue_render.h"
#include "audio/media/media_names.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/files/directory.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"

namespace zp {

namespace {

UnicodeString ParamsNameOf(const UnicodeString& file) {
  return ChangeFileExt(file, u".params");
}

// "CloudFileID" names a cloud file when it is a non-zero integer.
bool HasCloudFileID(const TNameValuePairList& params) {
  Int64 id = 0;
  return TryStrToInt64(Trim(params.GetItemEx(u"CloudFileID", u"")), id) && id != 0;
}

}  // namespace

TParamsCache::~TParamsCache() {
  try {
    FlushQuickParams();
  } catch (const Exception& e) {
    Log(u"DECK: quick params not saved: " + e.Message());
  }
  while (!HueBuilds.empty()) ProcessFinishedHue(HueBuilds.back());
}

// ---- quick params ----

void TParamsCache::NeedQuickParams(const UnicodeString& file) {
  if (QuickParams && file == QuickParamsFile) return;
  FlushQuickParams();
  QuickParams.reset();
  QuickParamsFile = ParamsNameOf(file);
  QuickParams = QuickLoadNVPL(file);
}

TOwned<TNameValuePairList> TParamsCache::QuickLoadNVPL(const UnicodeString& file) {
  const UnicodeString name = ParamsNameOf(file);
  TOwned<TNameValuePairList> list(New<TNameValuePairList>());
  if (FileExistsEx(name))
    list->LoadFromFile(name);
  else
    list->FileName = name;
  return list;
}

UnicodeString TParamsCache::QuickGetParam(const UnicodeString& file, UnicodeStringView name,
                                          const UnicodeString& def) {
  NeedQuickParams(file);
  return QuickParams->GetItemEx(name, UnicodeStringView(def));
}

void TParamsCache::QuickSetParam(const UnicodeString& file, UnicodeStringView name,
                                 const UnicodeString& value) {
  NeedQuickParams(file);
  QuickParams->AutoAdd = true;
  QuickParams->GetItem(name)->SetValue(value);
}

void TParamsCache::FlushQuickParams() {
  if (QuickParams) QuickParams->SaveToFile();
}

// ---- params stubs ----

void TParamsCache::CreateParamsFiles(const UnicodeString& mediaPath) {
  const bool fillerAudio = APGet(u"filler_audio", true);
  TOwned<TDirectory> dir(New<TDirectory>(mediaPath, u"*"));
  for (const TFileInfoPtr& f : dir->Files) {
    const UnicodeString full = f->GetFullName();
    if (!IsFillerSongFile(full, fillerAudio)) continue;
    const UnicodeString name = ExtractFileName(full);
    const UnicodeString stub = ExtractFilePath(full) + u"vmq_metadata/" + name + u".params";
    if (!FileExistsEx(stub)) SaveStringAsFile(stub, u"Set=10\r\nFileName=" + name + u"\r\n");
  }
}

// ---- hue builds ----

void TParamsCache::QueueHueBuild(const UnicodeString& file, const UnicodeString& mediaPath) {
  UnicodeString stage = u"enter";
  UnicodeString lockName;
  Tcmd_RenderHuestogram_FromDir* cmd = nullptr;
  try {
    if (file.empty() || mediaPath.empty()) return;
    stage = u"before-getabsolutefilename";
    {
      auto params = TNameValuePairList::CreateH(ParamsNameOf(file));
      // Cloud tracks get their hue files from the cloud library.
      if (HasCloudFileID(*params->o())) return;
      if (CloudFileIDFromMetadataPath && CloudFileIDFromMetadataPath(file) > 0) return;
    }
    stage = u"after-getabsolutefilename";
    if (!HueBuilds.empty()) return;
    stage = u"before-trygetlock";
    if (!FLocks.TryGetLock(ExtractFileNamePart(file), true)) return;
    lockName = ExtractFileNamePart(file);
    stage = u"after-trygetlock";
    cmd = New<Tcmd_RenderHuestogram_FromDir>();
    // A track named by its params file is rendered from its video in the metadata folder (the params
    // file's name with ".mp4"), into the hue file the deck reads (".hue" for ".params"): the params
    // file itself is never read as media. A track without that video (a song) has no colour track.
    if (LowerCase(file).ends_with(u".params")) {
      cmd->SetFileName(ChangeFileExt(file, u".mp4"));
      cmd->HueBase = ChangeFileExt(file, u"");
    } else {
      cmd->SetFileName(file);
    }
    // Without an ".mp3" beside, the video's own duration is the length.
    cmd->LengthFromVideo = true;
    stage = u"before-quickgetparam";
    cmd->HighRes = StrToBoolPlatform(QuickGetParam(ParamsNameOf(file), u"UseHighResHueFile", u"false"));
    stage = u"before-add+start";
    HueBuilds.push_back(cmd);
    cmd->Start();
    stage = u"after-add+start";
  } catch (const Exception& e) {
    Log(u"QueueHueBuild AV at stage [" + stage + u"]: " + e.ClassName() + u": " + e.Message() +
        u" [sFile=\"" + file + u"\" MediaPathBase=\"" + mediaPath + u"\"]");
    // A build that never started gives its name back, so the track's loads and saves are not locked out.
    if (cmd != nullptr) {
      HueBuilds.erase(std::remove(HueBuilds.begin(), HueBuilds.end(), cmd), HueBuilds.end());
      cmd->Free();
    }
    if (!lockName.empty()) FLocks.ReleaseLock(lockName, true);
    throw;
  }
}

void TParamsCache::ProcessFinishedHues() {
  for (size_t i = HueBuilds.size(); i-- > 0;) {
    if (i < HueBuilds.size() && HueBuilds[i]->IsComplete()) ProcessFinishedHue(HueBuilds[i]);
  }
}

void TParamsCache::ProcessFinishedHue(Tcmd_RenderHuestogram_FromDir* command) {
  try {
    FLocks.ReleaseLock(ExtractFileNamePart(command->GetFileName()), true);
  } catch (const Exception& e) {
    Log(u"DECK: hue build lock: " + e.Message());
  }
  HueBuilds.erase(std::remove(HueBuilds.begin(), HueBuilds.end(), command), HueBuilds.end());
  try {
    command->Free();
  } catch (const Exception& e) {
    Log(u"DECK: hue build not freed: " + e.Message());
  }
}

}  // namespace zp
