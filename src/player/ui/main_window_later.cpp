// Steps of the main window that belong to the karaoke and library side. Until that side is in the tree
// they do nothing (no library rows, no "Set" of a file, no comb of its lists); it replaces the bodies
// here.
#include "player/ui/main_window.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/files/file_compare.h"
#include "foundation/platform/paths.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/virtual_list_models.h"
#include "video/visualizer_control.h"

#include <algorithm>

namespace zp {

// ---- the karaoke and library side ----
void TfrmZUZIzidaVuvid::SavePlaylistAfterReorder() {
  SavePlaylist();
}

}  // namespace zp
