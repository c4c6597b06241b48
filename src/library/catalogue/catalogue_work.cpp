/*
 * Stateless helpers for prefix tests, file extensions, whole-file reads and setting-driven
 * folders; only the last two functions read the app settings.
 */
#include "library/catalogue/catalogue_work.h"

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/files/folder_operations.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"

namespace zp {

bool StartsTextI(UnicodeStringView text, UnicodeStringView prefix) {
  // An empty prefix matches every text.
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

UnicodeString FileExtOf(UnicodeStringView path) {
  const size_t slash = path.rfind(u'/');
  const size_t dot = path.rfind(u'.');
  // A dot before the last slash belongs to a folder name: "a.b/song" gives "", while "a/x.tar.gz"
  // gives ".gz".
  if (dot == UnicodeStringView::npos || (slash != UnicodeStringView::npos && dot < slash)) return {};
  return UnicodeString(path.substr(dot));
}

UnicodeString ReadFileText(const UnicodeString& file) {
  auto in = NewOwned<TFileStream>(file, fmOpenRead);
  std::string bytes(static_cast<size_t>(in->GetSize()), '\0');
  if (!bytes.empty()) in->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  return DecodeUTF8FileText(bytes);
}

bool StageAlphaFiles() {
  const UnicodeString build = Trim(APGet(kAlphaBuildFolderSetting, u""));
  const UnicodeString source = Trim(APGet(kAlphaSourceFolderSetting, u""));
  // Trimmed first, so a setting of only spaces counts as unset and nothing is deleted.
  if (build.empty() || source.empty()) return false;
  // Emptied before the copy, so files no longer in the source don't linger.
  DeleteFolderContents(Slash(build));
  CopyFolder(Slash(source), Slash(build), u"*");
  return true;
}

UnicodeString PruneReportFile() {
  return APGet(kPruneReportSetting, Slash(AppDataPath()) + u"pruned-karaoke-params.txt");
}

}  // namespace zp
