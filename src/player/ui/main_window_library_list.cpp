// The main window's song library list (vlvFiles): built in the background from the media folder's
// params files and the cloud video library's metadata files, applied on the GUI thread, and its row
// details read afterwards in small background batches (the comb).
#include "player/ui/main_window.h"

#include "player/ui/virtual_list_models.h"

namespace zp {

void TfrmZUZIzidaVuvid::GetFiles() {
  GetFilesAfter(nullptr, true);
}
void TfrmZUZIzidaVuvid::GetFilesAfter(std::function<void()>, bool) {}
void TfrmZUZIzidaVuvid::BuildParamsFileList(const UnicodeString&, TFileInfoList&, std::vector<UnicodeString>&) {}
void TfrmZUZIzidaVuvid::ApplyParamsFileList(TVirtualListView*, TFileInfoList&, const std::vector<UnicodeString>&,
                                            TFileInfoList&) {}
TfrmZUZIzidaVuvid::TTrackRowData TfrmZUZIzidaVuvid::ReadTrackRow(const UnicodeString&) {
  return {};
}
void TfrmZUZIzidaVuvid::ApplyTrackRow(TVirtualListItem*, const TTrackRowData&) {}
bool TfrmZUZIzidaVuvid::SyncTrackListSubItems(TVirtualListItem*) {
  return false;
}
UnicodeString TfrmZUZIzidaVuvid::LibraryRowParamsFile(const TVirtualListItem*) {
  return {};
}
UnicodeString TfrmZUZIzidaVuvid::GetSelectedFileNameFromDJCatalogue() {
  return {};
}
UnicodeString TfrmZUZIzidaVuvid::LibraryRowFile(NativeInt) {
  return {};
}
void TfrmZUZIzidaVuvid::FilterVJFiles(const UnicodeString&) {}
void TfrmZUZIzidaVuvid::VLVSyncFiles() {}
void TfrmZUZIzidaVuvid::LibraryRegionChange(TObject*) {}
void TfrmZUZIzidaVuvid::edDJSearchKeyUp(TObject*, Word&) {}
void TfrmZUZIzidaVuvid::edDJSearchKeyPress(TObject*, WideChar&) {}
void TfrmZUZIzidaVuvid::LibraryFileDblClick(TObject*) {}
void TfrmZUZIzidaVuvid::CombKaraoke() {}
void TfrmZUZIzidaVuvid::CombFiles() {}

}  // namespace zp
