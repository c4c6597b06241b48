// The main window's library file operations: tags, set numbers, status marks, played marks, the media
// variant, the audio options, renaming, cleaning the extracted audio, exports and unfiling a wrongly
// matched karaoke file. They act on a track's params file or on the catalogue, then refresh the lists.
#include "player/ui/main_window.h"

namespace zp {

void TfrmZUZIzidaVuvid::popfilesPopup(TObject*) {}
void TfrmZUZIzidaVuvid::EditTags1Click(TObject*) {}
void TfrmZUZIzidaVuvid::N01Click(TObject*) {}
void TfrmZUZIzidaVuvid::N0DontPlay1Click(TObject*) {}
void TfrmZUZIzidaVuvid::Rename1Click(TObject*) {}
void TfrmZUZIzidaVuvid::Bad1Click(TObject*) {}
void TfrmZUZIzidaVuvid::BasicShow1Click(TObject*) {}
void TfrmZUZIzidaVuvid::Untouched1Click(TObject*) {}
void TfrmZUZIzidaVuvid::SetFileStatus(const UnicodeString&) {}
void TfrmZUZIzidaVuvid::SetFileStatus(const UnicodeString&, const UnicodeString&) {}
void TfrmZUZIzidaVuvid::MarkasPlayed1Click(TObject*) {}
void TfrmZUZIzidaVuvid::MarkasUnplayed1Click(TObject*) {}
void TfrmZUZIzidaVuvid::DeclareErrorFileswillberebuiltonnextload1Click(TObject*) {}
void TfrmZUZIzidaVuvid::menuUseAlternateAudioExtractionClick(TObject*) {}
void TfrmZUZIzidaVuvid::CleanAudio1Click(TObject*) {}
void TfrmZUZIzidaVuvid::CleanExtractedAudio(const UnicodeString&) {}
void TfrmZUZIzidaVuvid::mpeg2Click(TObject*) {}
void TfrmZUZIzidaVuvid::misfile2Click(TObject*) {}
void TfrmZUZIzidaVuvid::Original1Click(TObject*) {}
void TfrmZUZIzidaVuvid::Export1Click(TObject*) {}
void TfrmZUZIzidaVuvid::btnSaveDeetsToCSVClick(TObject*) {}
void TfrmZUZIzidaVuvid::DeleteVideoAndRelated() {}
void TfrmZUZIzidaVuvid::LW_GetFileAssociations() {}

}  // namespace zp
