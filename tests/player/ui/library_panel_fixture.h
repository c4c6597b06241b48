// The Library tab's panel on a surface drawn by the software renderer, against a fake station and
// song-source watcher. The panel's background steps are queued by a hand-run work hook, so a test
// decides when each step and its finishing step run (late loads and busy actions shown exactly).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>

#include "data/backend/tarn_station.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/lcl_fixture.h"
#include "gui/lcl/menus.h"
#include "player/ui/library_panel.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::test {

namespace fs = std::filesystem;

inline UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

inline TStationBook Book(Int64 id, const UnicodeString& name, LongInt source,
                         const UnicodeString& folder = u"", bool online = true, Int64 owner = 0) {
  TStationBook b;
  b.BookID = id;
  b.Name = name;
  b.SourceID = source;
  b.Folder = folder;
  b.FolderOnline = online;
  b.OwnerID = owner;
  return b;
}

// The station and the watcher as the panel sees them: records in memory, every change recorded.
struct TFakeLibrary {
  std::vector<TStationBook> Books;
  std::map<LongInt, LongInt> Counts;  // source id -> songs counted here
  LongInt BookReads = 0;
  UnicodeString BooksRefusal, BooksFailure, CountFailure;
  std::map<Int64, UnicodeString> Locked;  // book id -> why the user may not change it
  bool SignedIn = true;
  Int64 Me = 7;
  LongInt SignIns = 0;
  std::map<LongInt, bool> OwnerToMine;  // song sources here, and the direction of an owner change
  std::vector<std::pair<Int64, UnicodeString>> Renamed;
  std::vector<std::pair<Int64, Int64>> Merged;
  std::vector<Int64> Hidden;
  std::vector<std::pair<LongInt, bool>> Owners;
  std::vector<LongInt> RemovedHere;
  std::vector<UnicodeString> AddedFolders, Opened;
  UnicodeString FolderFailure;
  std::vector<std::pair<UnicodeString, UnicodeString>> FolderChanges;
  LongInt Version = 1;
  // The picker's answers, first to last (an empty answer cancels); what each was asked.
  std::deque<UnicodeString> Folders;
  std::deque<std::vector<UnicodeString>> Files;
  std::vector<UnicodeString> FolderTitles, FileTitles, FileFilters;
  std::function<void(const UnicodeString& link, const UnicodeString& file)> Download;
  std::function<UnicodeString(const UnicodeString& link, const UnicodeString& folder, TImportKind kind)>
      Fetch;
  std::vector<UnicodeString> Announced;  // the stored mode at each announce

  void Install(TLibraryTabCalls& c) {
    c.Books = [this] {
      ++BookReads;
      if (!BooksRefusal.empty()) throw EStation(BooksRefusal);
      if (!BooksFailure.empty()) throw Exception(BooksFailure);
      return Books;
    };
    c.CountPlaces = [this](const std::vector<LongInt>& ids, std::vector<LongInt>& counts) {
      if (!CountFailure.empty()) throw Exception(CountFailure);
      for (LongInt id : ids) counts.push_back(Counts.count(id) ? Counts[id] : -1);
    };
    c.CanChange = [this](const TStationBook& b, UnicodeString& why) {
      if (!Locked.count(b.BookID)) return true;
      why = Locked[b.BookID];
      return false;
    };
    c.RenameBook = [this](Int64 id, const UnicodeString& name) {
      if (name.empty()) throw EStation(u"Give the book a name.");
      Renamed.emplace_back(id, name);
    };
    c.MergeBook = [this](Int64 from, Int64 to) { Merged.emplace_back(from, to); };
    c.HideBook = [this](Int64 id) { Hidden.push_back(id); };
    c.SetSourceOwner = [this](LongInt id, bool mine) { Owners.emplace_back(id, mine); };
    c.SignedIn = [this] { return SignedIn; };
    c.SignedInAs = [this](Int64 user) { return SignedIn && user == Me; };
    c.SignInThen = [this](std::function<void()> then) {
      ++SignIns;
      if (then) then();
    };
    c.OwnerChange = [this](LongInt id, bool& toMine) {
      if (!OwnerToMine.count(id)) return false;
      toMine = OwnerToMine[id];
      return SignedIn;
    };
    c.SourceHere = [this](LongInt id) { return OwnerToMine.count(id) > 0; };
    c.RemoveSourceHere = [this](LongInt id, std::function<void()> removed) {
      RemovedHere.push_back(id);
      if (removed) removed();
    };
    c.AddFolder = [this](const UnicodeString& folder, TSongSourceDone done) {
      AddedFolders.push_back(folder);
      done(false, u"That folder is already this computer's karaoke folder.");
    };
    c.SetLibraryFolders = [this](const UnicodeString& karaoke, const UnicodeString& media) {
      if (!FolderFailure.empty()) throw Exception(FolderFailure);
      FolderChanges.emplace_back(karaoke, media);
    };
    c.SourcesVersion = [this] { return Version; };
    c.AddListener = [](const TStationListener&) {};
    c.RemoveListener = [](const TStationListener&) {};
    c.OpenFolder = [this](const UnicodeString& f) { Opened.push_back(f); };
    c.PickFolder = [this](const UnicodeString& title, const UnicodeString&, UnicodeString& folder) {
      FolderTitles.push_back(title);
      if (Folders.empty()) return false;
      folder = Folders.front();
      Folders.pop_front();
      return !folder.empty();
    };
    c.PickFiles = [this](const UnicodeString& title, const UnicodeString& filter, const UnicodeString&) {
      FileTitles.push_back(title);
      FileFilters.push_back(filter);
      std::vector<UnicodeString> files;
      if (!Files.empty()) {
        files = Files.front();
        Files.pop_front();
      }
      return files;
    };
    c.PickFile = [pick = c.PickFiles](const UnicodeString& title, const UnicodeString& filter,
                                      const UnicodeString& start) {
      const std::vector<UnicodeString> files = pick(title, filter, start);
      return files.empty() ? UnicodeString() : files.front();
    };
    c.Download = [this](const UnicodeString& link, const UnicodeString& file) {
      if (!Download) throw Exception(u"no network here");
      Download(link, file);
    };
    c.Fetch = [this](const UnicodeString& link, const UnicodeString& folder, TImportKind kind) {
      return Fetch ? Fetch(link, folder, kind) : UnicodeString();
    };
    c.Announce = [this] {
      Announced.push_back(APGet(u"novideo_mode", u"visual"));
      return true;
    };
  }
};

class LibraryPanelFixture : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    if (IsSkipped()) return;
    Dir = MakeTempDir("libtab");
    for (const char16_t* key : {u"media_path", u"standin_video", u"karaoke_path"}) APPut(key, u"");
    APPut(u"no_filler_videos", u"False");
    APPut(u"filler_audio", u"True");
    APPut(u"novideo_mode", u"visual");
  }
  void TearDown() override {
    Surface.reset();
    FormsTest::TearDown();
  }
  // The panel on a 1200 x 800 surface; its background steps wait in Queue until run.
  void Make() {
    Surface = std::make_unique<TGuiSurfaceFixture>(1200, 800);
    Panel = NewControl<TLibraryPanel>(Surface->Root());
    Fake.Install(Panel->Calls);
    if (RealPickers) {
      // Setup puts the program's open dialogs in their place.
      Panel->Calls.PickFiles = nullptr;
      Panel->Calls.PickFile = nullptr;
    }
    // Setup puts the program's video-page downloader (yt-dlp) in place.
    if (RealFetch) Panel->Calls.Fetch = nullptr;
    // Setup puts the program's file-manager call (xdg-open through the process layer) in place.
    if (RealOpener) Panel->Calls.OpenFolder = nullptr;
    Panel->RunWork = [this](std::function<void()> work, std::function<void()> finish) {
      Queue.emplace_back(std::move(work), std::move(finish));
    };
    Panel->Setup(
        nullptr, [this] { ++Restarts; }, [this] { ++Syncs; }, [this] { ++Pushes; },
        [this](LongInt id) { Scans.push_back(id); });
    Panel->SetBounds(0, 0, 1200, 800);
  }
  // Runs queued steps, each with its finishing step, first to last (new ones included).
  void RunAll() {
    while (!Queue.empty()) RunOne(0);
  }
  void RunOne(size_t index) {
    auto [work, finish] = std::move(Queue[index]);
    Queue.erase(Queue.begin() + LongInt(index));
    work();
    finish();
  }
  void Open() {
    Make();
    Panel->Shown();
    RunAll();
  }
  UnicodeString Status() const { return Panel->StatusLine->GetCaption(); }
  bool StatusIsError() const { return Panel->StatusLine->TextColor == 0xFFFF7A5Cu; }
  // The item of the panel's menu reached by plain captions (nullptr when none).
  lcl::TMenuItem* Item(std::initializer_list<UnicodeString> path) const {
    lcl::TMenuItem* at = Panel->Menu;
    for (const UnicodeString& caption : path) {
      lcl::TMenuItem* next = nullptr;
      for (LongInt i = 0; at && i < at->Count(); ++i)
        if (at->Items(i)->PlainCaption() == caption) next = at->Items(i);
      at = next;
    }
    return at;
  }
  std::vector<UnicodeString> Captions(lcl::TMenuItem* parent) const {
    std::vector<UnicodeString> out;
    for (LongInt i = 0; parent && i < parent->Count(); ++i) out.push_back(parent->Items(i)->Caption);
    return out;
  }
  // Opens the menu of book row and clicks the item at path.
  void Choose(LongInt row, std::initializer_list<UnicodeString> path) {
    Panel->BookMenu(row);
    lcl::TMenuItem* item = Item(path);
    ASSERT_NE(item, nullptr) << StringToUTF8(*path.begin());
    item->Click();
  }

  fs::path Dir;
  TFakeLibrary Fake;
  std::unique_ptr<TGuiSurfaceFixture> Surface;
  TLibraryPanel* Panel = nullptr;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> Queue;
  LongInt Restarts = 0, Syncs = 0, Pushes = 0;
  bool RealPickers = false;
  bool RealFetch = false;
  bool RealOpener = false;
  std::vector<LongInt> Scans;
};

}  // namespace zp::test
