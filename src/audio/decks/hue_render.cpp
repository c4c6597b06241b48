#include "audio/decks/hue_render.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "audio/media/ffmpeg_jobs.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/media_files.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "graphics/fast_bitmap.h"
#include "graphics/huestogram.h"

namespace zp {

namespace {

bool IsSoundOnlyName(const UnicodeString& file) {
  const UnicodeString name = ExtractFileName(file);
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeString::npos) return false;
  const UnicodeString ext = LowerCase(name.substr(dot));
  return ext == u".mp3" || ext == u".wav";
}

std::vector<UnicodeString> PicturesSorted(const UnicodeString& folder) {
  std::vector<UnicodeString> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(StringToUTF8(folder), ec)) {
    if (e.is_regular_file(ec) && e.path().extension() == ".jpg")
      out.push_back(UTF8ToString(e.path().string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

UnicodeString Tcmd_RenderHuestogram_FromDir::GetDirectory() const {
  if (!FramesRoot.empty()) return Slash(FramesRoot) + ExtractFileName(FFileName) + u".dir/";
  return FFileName + u".dir/";
}

UnicodeString Tcmd_RenderHuestogram_FromDir::HueFileName() const {
  return (HueBase.empty() ? FFileName : HueBase) + u".hue";
}

void Tcmd_RenderHuestogram_FromDir::InitExpense() {
  // The command mostly waits for ffmpeg, which holds its own turn.
  SetCPUExpense(0);
}

void Tcmd_RenderHuestogram_FromDir::DoExecute() {
  if (FFileName.empty() || IsSoundOnlyName(FFileName) || !FileExistsEx(FFileName)) return;
  const UnicodeString folder = GetDirectory();
  SetStatus(ExtractFileName(FFileName));
  struct TFolderCleanup {
    UnicodeString Folder;
    ~TFolderCleanup() { RemoveFolderNoFollow(Folder); }
  } cleanup{folder};
  ForceDirectories(folder);
  ExtractVideoFrames(FFileName, folder, HighRes ? 400 : 72, HighRes ? 225 : 48);
  const std::vector<UnicodeString> pictures = PicturesSorted(folder);
  SetStepCount(static_cast<Int64>(pictures.size()));
  TOwned<TMemoryStream> records(New<TMemoryStream>());
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (IsCancelled()) return;
    TOwned<TFastBitmap> picture(New<TFastBitmap>());
    picture->LoadFromFile_JPG(pictures[i]);
    TOwned<THuestogram> h(New<THuestogram>());
    h->FromFastBitmap(picture.get());
    h->CalcPrimes();
    h->SaveToStream(records.get());
    SetStep(static_cast<Int64>(i + 1));
    SetStatus(ExtractFileName(FFileName) + u" " + IntToStr(static_cast<Int64>(i + 1)) + u"/" +
              IntToStr(static_cast<Int64>(pictures.size())));
  }
  WriteFileAtomic(HueFileName(), std::string_view(reinterpret_cast<const char*>(records->GetMemory()),
                                                  static_cast<size_t>(records->GetSize())));
}

void RenderHueTrack(const UnicodeString& framesFolder, const UnicodeString& video,
                    const UnicodeString& base) {
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd(New<Tcmd_RenderHuestogram_FromDir>());
  cmd->SetFileName(video);
  cmd->FramesRoot = framesFolder;
  cmd->HueBase = base;
  cmd->Start();
  cmd->WaitFor();
}

}  // namespace zp
