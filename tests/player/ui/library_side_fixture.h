// The library side's test fixture: the main window over a generated media folder and its metadata
// folder, with the comb, the status and the scans run by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "audio/decks/deck_controller.h"
#include "data/backend/kj_session.h"
#include "foundation/config/name_value_list.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "gui/controls/list_view.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/tree_nodes.h"
#include "gui/controls/tree_view.h"
#include "gui/host/host_control.h"
#include "gui/host/popup_menu.h"
#include "gui/lcl/input_query.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "library_side_support.h"
#include "main_window_fixture.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/karaoke_search_hooks.h"
#include "player/ui/library_panel.h"
#include "player/ui/library_side_hooks.h"
#include "player/ui/virtual_list_models.h"

namespace zp::test {
namespace fs = std::filesystem;

inline void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline UnicodeString ParamOf(const fs::path& p, const char16_t* key) {
  TOwned<TNameValuePairList> l(New<TNameValuePairList>());
  l->LoadFromFile(PathText(p));
  return l->GetItemEx(key, u"");
}

class LibrarySideTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped()) return;
    Media = MakeTempDir("library");
    Decks_->Ctl->SetMediaPathBase(PathText(Media));
    Meta = fs::path(U8(Decks_->Ctl->MetaPathBase()));
    fs::create_directories(Meta);
    APPut(u"filler_audio", u"-1");
    LibrarySideHooks() = {};
    KaraokeSearchHooks() = {};
    lcl::SetMessageDlgResponder([this](const lcl::TMessageDlgInfo& i) {
      Messages.push_back(i.Message);
      return UnicodeString(u"OK");
    });
  }
  void TearDown() override {
    lcl::SetInputQueryResponder(nullptr);
    MainWindowTest::TearDown();
    DropLibraryTestCatalogue();
    KaraokeSearchHooks() = {};
    KJSess.Clear();
  }
  // A track of the media folder: its media file and its params file (name=value lines).
  fs::path Song(const std::string& name, const std::string& params = "FileName=x\n") {
    WriteText(Media / name, "media");
    WriteText(Meta / (name + ".params"), params);
    return Meta / (name + ".params");
  }
  TfrmZUZIzidaVuvid* Window() {
    auto* w = Make();
    // The tests run the comb's steps and the status themselves (the status's first count change marks
    // every row to be read again).
    w->tmCombqueue->SetEnabled(false);
    w->tmSecond->SetEnabled(false);
    w->Show();
    EXPECT_TRUE(Settle(w));
    return w;
  }
  bool Settle(TfrmZUZIzidaVuvid* w) {
    return Pump([w] {
      w->FatMessageTimer();
      return !w->HasLazyWork() && w->ActiveCommands() == 0;
    });
  }
  // Comb steps until no row waits for its details (a row that fails stays waiting; passes bounds it).
  void Comb(TfrmZUZIzidaVuvid* w, int passes = 4) {
    for (int i = 0; i < passes; ++i) {
      w->CombFiles();
      Settle(w);
    }
  }
  // Comb steps until the row's first cell reads `text`: a rebuild that lands while a batch is away drops
  // the batch (its rows are read again by the next step), so one step is not always enough.
  bool CombUntil(TfrmZUZIzidaVuvid* w, NativeInt row, const UnicodeString& text) {
    return Pump([&] {
      w->FatMessageTimer();
      if (w->HasLazyWork() || w->ActiveCommands() != 0) return false;
      if (row < w->vlvFiles->GetItemCount() && Cell(w->vlvFiles, row, 0) == text) return true;
      w->CombFiles();
      return false;
    });
  }
  // Starts the Library tab's folder import of `party` into the song folder `songs` of book 20 ("Party
  // Book", song source `source`), as the card menu's "Import a folder..." does; the panel, or nullptr.
  static TLibraryPanel* ImportFolderIntoPartyBook(TfrmZUZIzidaVuvid* w, const fs::path& party,
                                                  const fs::path& songs, LongInt source) {
    TLibraryPanel* panel = w->LibraryPanel;
    if (!panel) return nullptr;
    panel->Calls.PickFolder = [party](const UnicodeString&, const UnicodeString&, UnicodeString& folder) {
      folder = PathText(party);
      return true;
    };
    TStationBook book;
    book.BookID = 20;
    book.Name = u"Party Book";
    book.SourceID = source;
    book.Folder = PathText(songs) + u"/";
    book.FolderOnline = true;
    panel->MenuBook = book;
    panel->MenuImportFolder();
    return panel;
  }
  static std::vector<UnicodeString> Captions(TVirtualListView* v) {
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < v->GetItemCount(); ++i) out.push_back(v->GetItem(i)->GetCaption());
    return out;
  }
  static UnicodeString Cell(TVirtualListView* v, NativeInt row, NativeInt sub) {
    return v->GetItem(row)->GetSubItems()->GetStrings(sub);
  }
  static NativeInt RowOf(TVirtualListView* v, const UnicodeString& caption) {
    for (NativeInt i = 0; i < v->GetItemCount(); ++i)
      if (v->GetItem(i)->GetCaption() == caption) return i;
    return -1;
  }
  static std::vector<UnicodeString> LightShowFiles() {
    TObjectLockGuard g(LSD());
    std::vector<UnicodeString> out;
    for (NativeInt i = 0; i < LSD()->Files->GetCount(); ++i) out.push_back(LSD()->Files->GetStrings(i));
    return out;
  }
  fs::path Media, Meta;
  std::vector<UnicodeString> Messages;
};

// ---- the library list ----

}  // namespace zp::test
