// The main window's library actions that add or rescan songs: downloads by link into the karaoke or
// music folder, the karaoke scan, the song-source rescans and the book reset; the Library tab's hooks
// (shown, restart, sync, push, scan), the GUI update speed, the background-work list and the
// version-control hooks, which do nothing in this build.
#include "data/backend/tarn_station.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/threads/managed_thread.h"
#include "gui/controls/list_view.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/dialogs.h"
#include "gui/lcl/input_query.h"
#include "gui/lcl/list_helpers.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "player/ui/karaoke_search_hooks.h"
#include "player/ui/library_side_hooks.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"

namespace zp {

namespace {
// Only links of the web's two schemes are taken: anything else (an option such as "--exec=…" among
// them) never reaches the downloader.
bool IsWebLink(const UnicodeString& link) {
  const UnicodeString l = LowerCase(Trim(link));
  return l.rfind(u"http://", 0) == 0 || l.rfind(u"https://", 0) == 0;
}

UnicodeString WithoutPlaylist(const UnicodeString& link) {
  const size_t list = link.find(u"&list=");
  return list == UnicodeString::npos ? link : link.substr(0, list);
}
}  // namespace

// ---- downloads ----

void TfrmZUZIzidaVuvid::GUI_DoURLDownload(const UnicodeString& url) {
  const UnicodeString link = WithoutPlaylist(url);
  if (!IsWebLink(link) || LowerCase(link).find(u"watch?") == UnicodeString::npos) {
    lcl::ShowMessage(u"not a valid URL");
    return;
  }
  struct TJob {
    UnicodeString Link;
    bool Failed = false;
    UnicodeString Error;
    std::vector<TKaraokeSearchRow> Results;
    size_t Painted = 0;
  };
  auto job = std::make_shared<TJob>();
  job->Link = link;
  LaneWorkGSRE(
      lcl::lpStack, u"DownloadURL",
      [this, job](Int64 budget) {
        if (panLocalSearch) {
          panLocalSearch->SetBusy(true);
          panLocalSearch->SetCaption(u"Downloading: " + job->Link + u".");
        }
        if (!lvSongSearch2) return true;
        const bool done = lcl::ZDListView_ClearRE(lvSongSearch2, budget);
        if (panLocalSearch) panLocalSearch->SetCaption(u"Downloading: " + job->Link + u"..");
        return done;
      },
      [job] {
        try {
          TLibrarySideHooks& h = LibrarySideHooks();
          if (!h.AddYT) throw Exception(u"no song catalogue");
          const UnicodeString file = h.AddYT(job->Link, true);
          if (const auto& search = KaraokeSearchHooks().KaraokeFileSearch)
            job->Results = search(ExtractFileNamePart(file));
        } catch (const std::exception& e) {
          job->Failed = true;
          job->Error = ExceptionMessage(e);
          if (job->Error.empty()) job->Error = ExceptionText(e);
          Log(u"GUI_DoURLDownload: download FAILED for " + job->Link + u": " + job->Error);
        }
      },
      nullptr,
      [this, job](Int64 budget) {
        if (job->Failed) {
          if (panLocalSearch) {
            panLocalSearch->SetBusy(false);
            panLocalSearch->SetCaption(u"Download failed: " + job->Error);
          }
          if (tabSearch) tabSearch->SetCaption(u"Search");
          return true;
        }
        const Int64 start = GetTicker();
        const Int64 count = Int64(job->Results.size());
        if (panLocalSearch)
          panLocalSearch->SetCaption(u"Searching: " + job->Link +
                                     UnicodeString(size_t((GetTicker() / 1000) % 4), u'.'));
        if (lvSongSearch2) {
          lcl::ZDSyncListViewRE(lvSongSearch2, LongInt(count), 4, budget);
          const auto& sourceOf = KaraokeSearchHooks().KaraokeSource;
          for (; job->Painted < job->Results.size();) {
            const TKaraokeSearchRow& r = job->Results[job->Painted];
            TZDListItem* item = lvSongSearch2->Items->GetItem(LongInt(job->Painted));
            item->SetCaption(r.Display.empty() ? r.MediaFile : r.Display);
            TZDStrings* sub = item->SubItems();
            sub->SetItem(0, sourceOf ? sourceOf(r.ParamFileID) : UnicodeString());
            sub->SetItem(1, r.MediaFile);
            sub->SetItem(2, r.MediaPath);
            sub->SetItem(3, IntToStr(r.ParamFileID));
            ++job->Painted;
            if (GetTicker() - start > budget && job->Painted < job->Results.size()) return false;
          }
        }
        if (panLocalSearch) {
          panLocalSearch->SetBusy(false);
          panLocalSearch->SetCaption(IntToStr(count) + u" library matches");
        }
        if (tabSearch) tabSearch->SetCaption(u"Search");
        // The push of the new file starts here, on the GUI thread (not from the worker).
        LWPushToCloud(true);
        return true;
      },
      {lcl::woCanCancel});
}

void TfrmZUZIzidaVuvid::AskLinkAndAddYT(bool fromButton, std::function<void()> finish) {
  UnicodeString link;
  if (!lcl::InputQueryU(u"url", u"url", link)) return;
  if (!IsWebLink(link)) {
    lcl::ShowMessage(u"not a valid URL");
    return;
  }
  LaneWork(lcl::lpStack, u"AddYT", nullptr,
           [link, fromButton](TCommand*) {
             if (LibrarySideHooks().AddYT) LibrarySideHooks().AddYT(link, fromButton);
           },
           std::move(finish), {lcl::woCanCancel});
}

void TfrmZUZIzidaVuvid::AddYT1Click(TObject*) {
  AskLinkAndAddYT(false, [this] {
    if (vlvFiles && vlvFiles->Columns->GetCount() > 0) vlvFiles->Columns->GetItem(0)->Name = u"Songs";
    GetFiles();
  });
}

void TfrmZUZIzidaVuvid::btnAddYTClick(TObject*) {
  AskLinkAndAddYT(true, [this] {
    if (btnAddYT) {
      btnAddYT->SetCaption(u"Add YT");
      btnAddYT->SetEnabled(true);
    }
  });
}

// ---- scans and the book reset ----

namespace {
// Scans every online song source; a source with new files is backed up again.
void ScanOnlineSources() {
  for (const TSongSource& s : SongSources()) {
    if (!s.online) continue;
    try {
      if (ScanSongSourceNow(s.id) > 0) SongSourceBackupRearm(s.id);
    } catch (const std::exception& e) {
      Log(u"Scan: \"" + s.name + u"\" was not scanned: " + ExceptionMessage(e));
    }
  }
}
}  // namespace

void TfrmZUZIzidaVuvid::btnScanKaraokeClick(TObject*) {
  if (tabKaraoke) tabKaraoke->SetCaption(u"KJ...Scanning");
  TLibrarySideHooks& h = LibrarySideHooks();
  if (h.UnloadKaraoke) h.UnloadKaraoke();
  if (h.PrepareToLoadKaraoke) h.PrepareToLoadKaraoke();
  HardWork(
      [] {
        TLibrarySideHooks& k = LibrarySideHooks();
        if (k.CreateKaraokeParamsFiles) k.CreateKaraokeParamsFiles();
        ScanOnlineSources();
      },
      [this] {
        BeginLoadingKaraoke();
        PushPending = true;
      },
      nullptr, {lcl::woSerialize});
}

void TfrmZUZIzidaVuvid::ScanSongSources(const std::vector<LongInt>& ids) {
  if (ids.empty() || CloseRequested || ApplicationShutdown) return;
  auto total = std::make_shared<Int64>(0);
  LazyWork(
      [ids, total] {
        for (LongInt id : ids) {
          try {
            const LongInt n = ScanSongSourceNow(id);
            *total += n;
            if (n > 0) SongSourceBackupRearm(id);
            Log(u"SongSources: source " + IntToStr(Int64(id)) + u" scanned, " + IntToStr(Int64(n)) +
                u" new files");
          } catch (const std::exception& e) {
            Log(u"SongSources: scanning source " + IntToStr(Int64(id)) + u" failed: " + ExceptionMessage(e));
          }
        }
      },
      [this, total] {
        if (CloseRequested || ApplicationShutdown) return;
        if (*total > 0) {
          if (tabKaraoke) tabKaraoke->SetCaption(u"KJ...Scanning");
          if (LibrarySideHooks().UnloadKaraoke) LibrarySideHooks().UnloadKaraoke();
          BeginLoadingKaraoke();
        }
        PushPending = true;
      },
      {lcl::woSerialize});
}

void TfrmZUZIzidaVuvid::btnResetBookDataClick(TObject*) {
  if (tabKaraoke) tabKaraoke->SetCaption(u"KJ...Resetting");
  TLibrarySideHooks& h = LibrarySideHooks();
  if (h.UnloadKaraoke) h.UnloadKaraoke();
  if (h.PrepareToLoadKaraoke) h.PrepareToLoadKaraoke();
  HardWork(
      [] {
        if (TzpTarn* t = Tarn.load()) t->ResetBookData();
        TLibrarySideHooks& k = LibrarySideHooks();
        if (k.WipeKaraokeParamsFiles) k.WipeKaraokeParamsFiles();
        if (k.CreateKaraokeParamsFiles) k.CreateKaraokeParamsFiles();
      },
      [this] { BeginLoadingKaraoke(); }, nullptr, {lcl::woSerialize});
}

// The one-second timer's library steps: the push after a scan once the catalogue is usable, and the
// queued song-source rescans while the catalogue is ready and nothing heavy runs.
void TfrmZUZIzidaVuvid::LibrarySecond() {
  if (CloseRequested || ApplicationShutdown) return;
  TLibrarySideHooks& h = LibrarySideHooks();
  const LongInt state = h.LoadState ? h.LoadState() : 0;
  if (PushPending && state > LibraryLoadIndexing) {
    PushPending = false;
    LWPushToCloud(false);
  }
  if (SongSourceScansWaiting() && state == LibraryLoadReady && !CloudRefreshRunning && !Busy())
    ScanSongSources(TakeSongSourceScans());
}

// ---- the Library tab's hooks ----

void TfrmZUZIzidaVuvid::TabLibraryShow(TObject*) {
  if (LibraryPanelShown) LibraryPanelShown();
}

void TfrmZUZIzidaVuvid::ShowLibraryTab() {
  LibraryTabAsked = true;
  if (!LibraryPage || !tabControlMain) return;
  tabControlMain->SetActivePage(LibraryPage);
  if (LibraryPanelShown) LibraryPanelShown();
}

void TfrmZUZIzidaVuvid::LibraryRestart() {
  if (SetRelaunchRequested) SetRelaunchRequested(true);
  Close();
  // The close was refused: the program keeps running, without a pending relaunch.
  if (!lcl::Application().Terminated() && SetRelaunchRequested) SetRelaunchRequested(false);
}

void TfrmZUZIzidaVuvid::LibrarySyncNow() {
  btnRefreshCloudClick(nullptr);
}

void TfrmZUZIzidaVuvid::LibraryPushNow() {
  LWPushToCloud(true);
}

void TfrmZUZIzidaVuvid::LibraryScan(LongInt sourceID) {
  if (sourceID == -2)
    GetFiles();
  else if (sourceID <= 0)
    btnScanKaraokeClick(nullptr);
  else
    QueueSongSourceScan(sourceID);
}

// ---- GUI speed, the work list, version control ----

void TfrmZUZIzidaVuvid::Fastmayaffectperformanceofotherareas1Click(TObject* sender) {
  const auto* mi = dynamic_cast<lcl::TMenuItem*>(sender);
  if (!mi) return;
  const LongInt ms = LongInt(mi->Tag);
  ApplyGUISpeed(ms);
  APPut(u"gui_update_ms", IntToStr(Int64(ms)));
}

void TfrmZUZIzidaVuvid::RefreshWorkObserver() {
  if (!lvLazywork) return;
  const std::vector<lcl::TWorkInfo> work = GetWorkInfo();
  lcl::ZDSyncListView(lvLazywork, LongInt(work.size()), 2);
  for (size_t i = 0; i < work.size(); ++i) {
    TZDListItem* item = lvLazywork->Items->GetItem(LongInt(i));
    item->SetCaption(work[i].Lane);
    item->SubItems()->SetItem(0, work[i].Status);
    item->SubItems()->SetItem(1, work[i].Name);
  }
}

void TfrmZUZIzidaVuvid::SVNCommit1Click(TObject*) {
  BeginSvnCommit();
}
void TfrmZUZIzidaVuvid::BeginSvnCommit() {}
void TfrmZUZIzidaVuvid::BeginSvnUpdate() {}
TriBool TfrmZUZIzidaVuvid::TryEndSvnCommand() {
  return tbNull;
}

}  // namespace zp
