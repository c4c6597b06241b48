// The karaoke song search of the search page: one text in edSong2 starts the local search over the
// catalogue's karaoke entries (lvSongSearch2) and the online search over the venue's song books, matched
// to local or cloud media (tvOnlineSearch). Both are step work in a lane of their own with
// lpCancelActive: a newer search supersedes an older one through a generation counter, the fetch runs in
// the background and the results are painted in slices of the window's time budget so the GUI thread never
// stalls.
#include "gui/controls/list_view.h"
#include "gui/controls/tree_view.h"
#include "foundation/threads/managed_thread.h"
#include "gui/lcl/list_helpers.h"
#include "player/ui/karaoke_search_hooks.h"
#include "player/ui/main_window.h"
#include "show/station/station_library.h"

#include <memory>

namespace zp {

namespace {

// Upper bound on the rows a local search keeps. The fetch trims before the paint counts, so 350
// hits are painted as 200 rows and the caption also reads "200 library matches".
constexpr size_t MaxLocalResults = 200;

UnicodeString Q(const UnicodeString& text) {
  return u"\"" + text + u"\"";
}

// Lower-cases the text first, so "Vocal" and "VOCALS" both match. It is a plain substring test, so
// "vocalist" matches too.
bool HasVocal(const UnicodeString& text) {
  return LowerCase(text).find(u"vocal") != UnicodeString::npos;
}

// State of one local search, shared through a shared_ptr by its setup, fetch and paint steps. The
// fetch fills Results in the background. The paint reads them on the GUI thread and keeps its
// place between slices here.
struct TLocalSearchJob {
  Int64 Generation = 0;
  // Set by the setup or the fetch when a newer generation is seen, and not cleared again, so the
  // steps that follow give up as well.
  bool Stale = false;
  UnicodeString Text;
  // Index of the next row to paint. It outlives a slice, so the next one resumes there instead of
  // starting over.
  size_t Painted = 0;
  LongInt Slices = 0;
  std::vector<TKaraokeSearchRow> Results;
  UnicodeString P() const { return u"SEARCH-LOCAL[g" + IntToStr(Generation) + u"]: "; }
};

// Online counterpart of the local job. The fetch leaves either Results or an Error text for the
// paint to show.
struct TOnlineSearchJob {
  Int64 Generation = 0;
  bool Stale = false;
  UnicodeString Text;
  size_t Painted = 0;
  LongInt Slices = 0;
  TBookSearchResults Results;
  // A non-empty text means that the fetch threw; the paint then shows it in place of results.
  UnicodeString Error;
  // Tick at which the fetch began. It serves both the two-minute limit on waiting for the search
  // model and the elapsed time in the log.
  Int64 Started = 0;
  UnicodeString Q() const { return u"SEARCH-ONLINE[g" + IntToStr(Generation) + u"]: "; }
};

// The text of a file node: the media name and the marks of the flags other hosts gave the file.
UnicodeString FileNodeText(const TParamFileInfo& f) {
  // Flags are counts, and a mark appears only for a count above zero. Solo and duet are compared
  // with each other instead: misfiled 2, solo 1 and duet 3 give "name !MISFILE (2)! (Duet)", while
  // equal solo and duet counts give neither mark.
  const TLastSongFlags& g = f.Flags;
  UnicodeString s = f.FileName;
  if (g.misfiled > 0) s += u" !MISFILE (" + IntToStr(g.misfiled) + u")!";
  if (g.corrupt > 0) s += u" !CORRUPT (" + IntToStr(g.corrupt) + u")!";
  if (g.preferred > 0) s += u" (Preferred by " + IntToStr(g.preferred) + u")";
  if (g.poormusic > 0) s += u" !Poor Music (" + IntToStr(g.poormusic) + u")!";
  if (g.poorlyrics > 0) s += u" !Poor Lyrics (" + IntToStr(g.poorlyrics) + u")!";
  if (g.solo < g.duet) s += u" (Duet)";
  if (g.duet < g.solo) s += u" (Solo)";
  if (g.toolong > 0) s += u" (Long! (" + IntToStr(g.toolong) + u"))";
  if (g.abridged > 0) s += u" !Abridged! (" + IntToStr(g.abridged) + u")";
  return s;
}

}  // namespace

// ---- the search page ------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::BuildKaraokeSearchDesign() {
  // The timer is wired before the early return below, so the delayed local search has its handler
  // even when there is no tab control to build the page on.
  if (tmSongSearchDelay) tmSongSearchDelay->OnTimer = [this](TObject*) { tmSongSearchDelayTimer(this); };
  // A tabSearch that already exists means the page was built, so a second call adds no second set
  // of controls.
  if (!tabPerformerEdit || tabSearch) return;
  tabSearch = tabPerformerEdit->AddTab(u"Search");
  tabSearch->SetName(u"tabSearch");
  auto place = [](TZDControl* c, const UnicodeString& name, Single l, Single t, Single w, Single h) {
    c->SetName(name);
    c->SetBounds(l, t, w, h);
  };
  edSong2 = NewControl<TZDEdit>(tabSearch);
  place(edSong2, u"edSong2", 4, 4, 420, 30);
  edSong2->Placeholder = u"Search songs";
  edSong2->OnKeyPress = [this](TZDControl*, WideChar& key) { edSong2KeyPress(this, key); };
  edSong2->OnKeyUp = [this](TZDControl*, Word& key, TZDShiftState) { edSong2KeyUp(this, key); };
  cbSongPitch = NewControl<TZDComboBox>(tabSearch);
  place(cbSongPitch, u"cbSongPitch", 430, 4, 80, 30);
  // The item index is the pitch plus 12: -12 sits at 0, 0 at 12 and +12 at 24.
  // GUI_LinkParamFileForQueuedSong subtracts 12 from the index to get the semitones back, so the
  // range and the order here must match that.
  for (LongInt p = -12; p <= 12; ++p) cbSongPitch->GetItems()->Add(p > 0 ? u"+" + IntToStr(p) : IntToStr(p));
  // Selects the entry "0", no pitch change. OnChange is assigned after this, so the initial
  // selection does not reach cbSongPitchChange.
  cbSongPitch->SetItemIndex(12);
  cbSongPitch->OnChange = [this](TZDControl*) { cbSongPitchChange(this); };
  panLocalSearch = NewControl<TZDLabel>(tabSearch);
  place(panLocalSearch, u"panLocalSearch", 4, 38, 300, 22);
  panLocalSearch->SetCaption(u"Library files (local + cloud)");
  lvSongSearch2 = NewControl<TZDListView>(tabSearch);
  place(lvSongSearch2, u"lvSongSearch2", 4, 62, 300, 220);
  struct TColumn {
    const char16_t* Caption;
    Single Width;
  };
  // The first column shows the item's caption and the other three show sub-items 0 to 2. The paint
  // also writes sub-item 3, the params file id, which has no column here.
  for (const TColumn& c : {TColumn{u"Title / media file", 180}, TColumn{u"Source", 70},
                           TColumn{u"Media filename", 160}, TColumn{u"Original path", 200}}) {
    TZDListColumn* col = lvSongSearch2->Columns->Add();
    col->SetCaption(c.Caption);
    col->SetWidth(c.Width);
  }
  lvSongSearch2->OnItemColors = [this](TZDControl*, TZDListItem* item, TZDColor& text, TZDColor&,
                                       TZDFontStyles&) { lvSongSearch2ItemColors(item, text); };
  lvSongSearch2->OnDblClick = [this](TZDControl* c) { SongResultDblClick(c); };
  // Records the list only when it gains focus. Clicking a button moves the focus away but leaves
  // LastResultList alone, and that is how the add and change handlers know which list the pick
  // came from.
  lvSongSearch2->OnFocusChanged = [this](TZDControl* c) {
    if (c->GetFocused()) LastResultList = c;
  };
  panCloudSearch = NewControl<TZDLabel>(tabSearch);
  place(panCloudSearch, u"panCloudSearch", 310, 38, 320, 22);
  panCloudSearch->SetCaption(u"Cloud Matched Files");
  tvOnlineSearch = NewControl<TZDTreeView>(tabSearch);
  place(tvOnlineSearch, u"tvOnlineSearch", 310, 62, 320, 220);
  // Selection and click share one handler, so moving through the tree by keyboard enables the
  // buttons just as a mouse click does.
  tvOnlineSearch->OnSelect = [this](TZDControl*) { tvOnlineSearchClick(this); };
  tvOnlineSearch->OnClick = [this](TZDControl*) { tvOnlineSearchClick(this); };
  tvOnlineSearch->OnDblClick = [this](TZDControl* c) { SongResultDblClick(c); };
  tvOnlineSearch->OnFocusChanged = [this](TZDControl* c) {
    if (c->GetFocused()) LastResultList = c;
  };
  // Takes the form's pointer by reference, so the new button lands in the member itself. The click
  // function is copied into the handler because the parameter is gone once this lambda returns.
  auto button = [&](TZDButton*& b, const UnicodeString& name, const UnicodeString& caption, Single left,
                    Single width, std::function<void()> click) {
    b = NewControl<TZDButton>(tabSearch);
    place(b, name, left, 288, width, 30);
    b->SetCaption(caption);
    b->OnClick = [click](TZDControl*) { click(); };
  };
  button(btnTreeAddSong, u"btnTreeAddSong", u"Add Song To Performer", 4, 200,
         [this] { btnTreeAddSongClick(btnTreeAddSong); });
  button(btnTreeChangeSong, u"btnTreeChangeSong", u"Change Song", 210, 140,
         [this] { btnTreeChooseFileForSongClick(btnTreeChangeSong); });
  button(btnFlagSearch, u"btnFlagSearch", u"Flag Search for Review", 356, 200,
         [this] { btnFlagSearchClick(btnFlagSearch); });
  // These two buttons and edSong are not created on this page; only their handlers are attached,
  // and only if the controls exist.
  if (btnChangeFileOrSong)
    btnChangeFileOrSong->OnClick = [this](TZDControl* c) { btnChangeFileOrSongClick(c); };
  if (btnPickDifferentFile)
    btnPickDifferentFile->OnClick = [this](TZDControl* c) { btnPickDifferentFileClick(c); };
  if (edSong) edSong->OnKeyUp = [this](TZDControl*, Word& key, TZDShiftState) { edSongKeyUp(this, key); };
}

void TfrmZUZIzidaVuvid::edSong2KeyPress(TObject*, WideChar& key) {
  // Swallows the Enter character. The search itself starts from the key-up handler.
  if (key == 13) key = 0;
}

void TfrmZUZIzidaVuvid::edSong2KeyUp(TObject*, Word& key) {
  if (key != 13 || !edSong2) return;
  key = 0;
  CancelLazyWork();
  const UnicodeString text = edSong2->GetText();
  // The prefix is tested on a lower-cased copy, but the text is passed on as typed because the
  // path of a URL can be case-sensitive. Text that does not begin with exactly this prefix, such
  // as one with a leading space, is searched for instead.
  if (LowerCase(text).starts_with(u"https://")) {
    GUI_DoURLDownload(text);
    return;
  }
  // The two searches read the text at different moments: the local one when its delay timer fires,
  // the online one within this call.
  GUI_DoOfflineSearch();
  GUI_DoOnlineSearch();
}

void TfrmZUZIzidaVuvid::edSongKeyUp(TObject*, Word& key) {
  if (key != 13) return;
  key = 0;
  btnAddToRotationClick(this);
}

// ---- the local search ----------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::GUI_DoOfflineSearch() {
  if (!tmSongSearchDelay) return;
  // Switching the timer off and on again restarts its delay, so several requests in quick
  // succession end in one local search.
  tmSongSearchDelay->SetEnabled(false);
  tmSongSearchDelay->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::tmSongSearchDelayTimer(TObject*) {
  const Int64 start = GetTicker();
  // Makes the timer one-shot; GUI_DoOfflineSearch arms it again for the next search.
  if (tmSongSearchDelay) tmSongSearchDelay->SetEnabled(false);
  // The timer falls back to edSong when the search page's own edit is not showing.
  TZDEdit* source = edSong2 && edSong2->IsShowing() ? edSong2 : edSong;
  if (!source) return;
  const UnicodeString text = source->GetText();
  // Fewer than two characters start nothing. The return comes before the generation is raised, so
  // the current list and any search still under way are left as they are.
  if (text.size() < 2) return;
  auto job = std::make_shared<TLocalSearchJob>();
  // Raising the counter is what outdates earlier searches: once it goes from 4 to 5, a job holding
  // 4 no longer matches and its steps stop at their next check.
  job->Generation = ++*LocalSearchGeneration;
  job->Text = text;
  Log(job->P() + u"QUEUE srch=" + Q(text) + u" (lane SearchKaraoke, lpCancelActive)");
  // A sliced step returns true when it is finished and false to be called again with a new budget.
  // Being superseded also returns true, since nothing is left to do.
  lcl::TStepFunc setup = [this, job](Int64 budget) {
    if (job->Generation != LocalSearchGeneration->load()) {
      job->Stale = true;
      Log(job->P() + u"SETUP SKIPPED, superseded by g" + IntToStr(LocalSearchGeneration->load()));
      return true;
    }
    if (panLocalSearch) {
      panLocalSearch->SetBusy(true);
      panLocalSearch->SetCaption(u"Searching: " + job->Text + u".");
    }
    if (!lvSongSearch2) return true;
    const bool done = lcl::ZDListView_ClearRE(lvSongSearch2, budget);
    if (panLocalSearch) panLocalSearch->SetCaption(u"Searching: " + job->Text + u"..");
    return done;
  };
  // The timer runs on the GUI thread: the setup's first slice runs here, and the work goes straight to
  // the fetch when it cleared the list (a step handed to the work waits for a pass of the GUI loop,
  // which draws a frame first). Any older search's steps see the newer generation and paint nothing.
  if (setup(MaxGUITime)) setup = nullptr;
  // The steps run in this order: the sliced setup if it still has work, the background fetch, and
  // the sliced paint. The empty argument between the last two is a step not used here.
  LaneWorkGSRE(
      lcl::lpCancelActive, u"SearchKaraoke", setup,
      [job, generation = LocalSearchGeneration] {
        // The fetch reads the counter through its own captured handle and does not capture the
        // form, so no control is touched from the background thread.
        const Int64 current = generation->load();
        if (job->Stale || job->Generation != current) {
          job->Stale = true;
          Log(job->P() + u"FETCH SKIPPED, superseded by g" + IntToStr(current));
          return;
        }
        Log(job->P() + u"fetch ENTER srch=" + Q(job->Text));
        const Int64 t0 = GetTicker();
        // Without a search hook Results stays empty, and the paint reports 0 library matches.
        if (const auto& search = KaraokeSearchHooks().KaraokeFileSearch) job->Results = search(job->Text);
        if (job->Results.size() > MaxLocalResults) {
          Log(job->P() + u"capping " + IntToStr(Int64(job->Results.size())) + u" results to " +
              IntToStr(Int64(MaxLocalResults)));
          job->Results.resize(MaxLocalResults);
        }
        Log(job->P() + u"fetch DONE srch=" + Q(job->Text) + u" results=" +
            IntToStr(Int64(job->Results.size())) + u" elapsed=" + IntToStr(GetTicker() - t0) + u"ms");
      },
      nullptr,
      [this, job](Int64 budget) {
        const Int64 count = Int64(job->Results.size());
        // Checked at the start of every slice, because a newer search can begin between two slices
        // of the same paint.
        if (job->Stale || job->Generation != LocalSearchGeneration->load()) {
          Log(job->P() + u"STALE PAINT REFUSED at slice " + IntToStr(job->Slices) + u" rows " +
              IntToStr(Int64(job->Painted)) + u"/" + IntToStr(count) + u", superseded by g" +
              IntToStr(LocalSearchGeneration->load()));
          return true;
        }
        const Int64 sliceStart = GetTicker();
        if (++job->Slices == 1) Log(job->P() + u"paint BEGIN, " + IntToStr(count) + u" rows");
        // The trailing dots follow the clock and not the progress: at 7300 ms, 7 % 4 gives three
        // dots, and a second later there are none.
        if (panLocalSearch)
          panLocalSearch->SetCaption(u"Searching: " + job->Text +
                                     UnicodeString(size_t((GetTicker() / 1000) % 4), u'.'));
        if (!lvSongSearch2) return true;
        // Brings the list to the result count, with four sub-items per row, before the loop below
        // addresses rows and sub-items by index.
        lcl::ZDSyncListViewRE(lvSongSearch2, LongInt(count), 4, budget);
        const auto& sourceOf = KaraokeSearchHooks().KaraokeSource;
        lvSongSearch2->BeginUpdate();
        bool sliced = false;
        for (; job->Painted < job->Results.size();) {
          const TKaraokeSearchRow& r = job->Results[job->Painted];
          TZDListItem* item = lvSongSearch2->Items->GetItem(LongInt(job->Painted));
          // A row without a display title falls back to its media file name, so the first column
          // is not left blank for it.
          item->SetCaption(r.Display.empty() ? r.MediaFile : r.Display);
          TZDStrings* sub = item->SubItems();
          sub->SetItem(0, sourceOf ? sourceOf(r.ParamFileID) : UnicodeString());
          sub->SetItem(1, r.MediaFile);
          sub->SetItem(2, r.MediaPath);
          // RowParamFileID reads the id back from this position when the user picks a row. Moving
          // it breaks adding and linking from this list, because the id would then be read as 0 or
          // taken from other text.
          sub->SetItem(3, IntToStr(r.ParamFileID));
          ++job->Painted;
          // The budget is tested after a row is written, so every slice advances by at least one
          // row even if the sync above used up the time. The second condition avoids another slice
          // when the row that ran over was the last one.
          if (GetTicker() - sliceStart > budget && job->Painted < job->Results.size()) {
            sliced = true;
            break;
          }
        }
        lvSongSearch2->EndUpdate();
        // Updating has already ended at this point, so BeginUpdate and EndUpdate stay paired in
        // each slice and the rows painted so far can be shown.
        if (sliced) {
          Log(job->P() + u"paint slice " + IntToStr(job->Slices) + u", rows " +
              IntToStr(Int64(job->Painted)) + u"/" + IntToStr(count));
          return false;
        }
        if (panLocalSearch) {
          panLocalSearch->SetBusy(false);
          panLocalSearch->SetCaption(IntToStr(count) + u" library matches");
        }
        if (tabSearch) tabSearch->SetCaption(u"Search");
        Log(job->P() + u"paint COMPLETE in " + IntToStr(job->Slices) + u" slice(s), " + IntToStr(count) +
            u" rows, srch=" + Q(job->Text));
        return true;
      },
      {lcl::woCanCancel});
  CheckGUIStall(u"tmSongSearchDelay", start);
}

void TfrmZUZIzidaVuvid::lvSongSearch2ItemColors(TZDListItem* item, TZDColor& text) {
  if (!item) return;
  // Looks at the title, the source and the media file name, but not at the path in sub-item 2. The
  // count checks allow for a row whose sub-items are not filled yet. Without a match the caller's
  // colour stays unchanged.
  TZDStrings* sub = item->SubItems();
  if (HasVocal(item->GetCaption()) || (sub->GetCount() > 0 && HasVocal(sub->GetItem(0))) ||
      (sub->GetCount() > 1 && HasVocal(sub->GetItem(1))))
    text = 0xFFAA4400;
}

// ---- the online search ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::GUI_DoOnlineSearch() {
  // The tree stays disabled while the search runs; the paint enables it again for results and for
  // an error alike.
  if (tvOnlineSearch) tvOnlineSearch->SetEnabled(false);
  // btnFlagSearchClick disables this button and changes its caption after use, so a new search
  // makes it available again.
  if (btnFlagSearch) {
    btnFlagSearch->SetEnabled(true);
    btnFlagSearch->SetCaption(u"Flag Search for Review");
  }
  auto job = std::make_shared<TOnlineSearchJob>();
  job->Text = edSong2 ? edSong2->GetText() : UnicodeString();
  // Raised before the test for empty text, so searching for nothing also outdates an online search
  // that is still running.
  job->Generation = ++*OnlineSearchGeneration;
  if (job->Text.empty()) {
    Log(job->Q() + u"empty srch -> queueing tree clear on lane SearchOnline");
    LaneWorkGSRE(
        lcl::lpCancelActive, u"SearchOnline",
        [this, job](Int64 budget) {
          if (job->Generation != OnlineSearchGeneration->load()) {
            Log(job->Q() + u"clear SKIPPED, superseded by g" + IntToStr(OnlineSearchGeneration->load()));
            return true;
          }
          if (panCloudSearch) panCloudSearch->SetBusy(false);
          // A missing tree counts as cleared; otherwise the step would be repeated without end.
          const bool done = !tvOnlineSearch || lcl::ZDTreeView_ClearRE(tvOnlineSearch, budget);
          if (done) Log(job->Q() + u"tree cleared");
          return done;
        },
        nullptr, nullptr, nullptr, {lcl::woCanCancel});
    return;
  }
  // Used only in the log lines here. The search itself takes its books from
  // StationSearchBookIDs().
  const Int64 bookID = KJSess.BookID();
  Log(job->Q() + u"QUEUE srch=" + Q(job->Text) + u" bookid=" + IntToStr(bookID) +
      u" (lane SearchOnline, lpCancelActive)");
  // As for the local search, the setup runs here on the GUI thread, so the search itself starts at once.
  Log(job->Q() + u"setup, clearing tree");
  if (panCloudSearch) {
    panCloudSearch->SetCaption(u"Loading Search...");
    panCloudSearch->SetCaption(u"Searching: " + job->Text + u"...");
    panCloudSearch->SetBusy(true);
  }
  // Removes the old nodes before the paint replaces OnlineResults. Their Data pointers refer to
  // records in that object and would dangle if the nodes outlived it.
  if (tvOnlineSearch) tvOnlineSearch->Items->Clear();
  LaneWorkGSRE(
      lcl::lpCancelActive, u"SearchOnline", nullptr,
      [job, bookID, generation = OnlineSearchGeneration] {
        auto current = [generation] { return generation->load(); };
        if (job->Stale || job->Generation != current()) {
          job->Stale = true;
          Log(job->Q() + u"FETCH SKIPPED, superseded by g" + IntToStr(current()));
          return;
        }
        Log(u"GUI_DoOnlineSearch.proc ENTER: srch=" + Q(job->Text) + u" bookid=" + IntToStr(bookID) +
            u" library=" + IntToStr(KJSess.LibraryID()) + u" gen=g" + IntToStr(job->Generation));
        SetCommandStatus(u"SearchKJ");
        job->Started = GetTicker();
        try {
          const TStationHooks hooks = StationHooks();
          // Without the song books' search there is no model to wait for.
          if (!hooks.SearchIsReady || !hooks.SearchKJ)
            throw Exception(u"Online index is not ready yet; please retry");
          // The search model may still be building: wait for it, at most two minutes.
          TCommand* command = ThreadCommand();
          // Polls every 100 ms. A newer search, a cancelled command or application shutdown ends
          // the wait quietly: the job becomes stale and the paint refuses it without showing an
          // error.
          while (!hooks.SearchIsReady()) {
            if (job->Generation != current() || (command && command->IsCancelled()) || ApplicationShutdown) {
              job->Stale = true;
              return;
            }
            // The limit counts from Started, in milliseconds. The exception is caught below and
            // becomes the message shown to the user.
            if (GetTicker() - job->Started > 120000)
              throw Exception(u"Online index is not ready yet; please retry");
            Sleep(100);
          }
          // The hook is copied into the callback, which returns an empty string when no hook is
          // set.
          const auto& md5 = KaraokeSearchHooks().ParamsMD5;
          job->Results = hooks.SearchKJ(StationSearchBookIDs(), job->Text,
                                        [md5](Int64 id) { return md5 ? md5(id) : UnicodeString(); });
          // Works on the results in place and still in the background, so the paint sees them only
          // after this step.
          if (const auto& resolve = KaraokeSearchHooks().ResolveOnlineSearch) resolve(job->Results);
        } catch (const std::exception& e) {
          // Errors stop here and are kept as text, because the label that shows them belongs to
          // the GUI thread.
          job->Error = ExceptionMessage(e);
          Log(u"SEARCH-ONLINE failed: " + job->Error);
        }
        Log(u"GUI_DoOnlineSearch.proc DONE: srch=" + Q(job->Text) + u" results=" +
            IntToStr(Int64(job->Results.Entries.size())) + u" gen=g" + IntToStr(job->Generation) +
            u" elapsed=" + IntToStr(GetTicker() - job->Started) + u"ms");
      },
      nullptr,
      [this, job](Int64 budget) {
        const Int64 count = Int64(job->Results.Entries.size());
        if (job->Stale || job->Generation != OnlineSearchGeneration->load()) {
          Log(job->Q() + u"STALE PAINT REFUSED at slice " + IntToStr(job->Slices) + u" rows " +
              IntToStr(Int64(job->Painted)) + u"/" + IntToStr(count) + u", superseded by g" +
              IntToStr(OnlineSearchGeneration->load()));
          return true;
        }
        // A failed search has no rows to paint. OnlineResults keeps its earlier content, which no
        // node uses since the tree was cleared when this search began.
        if (!job->Error.empty()) {
          if (tvOnlineSearch) tvOnlineSearch->SetEnabled(true);
          if (panCloudSearch) {
            panCloudSearch->SetBusy(false);
            panCloudSearch->SetCaption(u"Search failed: " + job->Error);
          }
          return true;
        }
        const Int64 sliceStart = GetTicker();
        if (++job->Slices == 1) Log(job->Q() + u"paint BEGIN, " + IntToStr(count) + u" artists");
        // The tree's file nodes point into OnlineResults: it takes the job's results (the same
        // records for every slice) and keeps them until the next search paints.
        if (job->Slices == 1) OnlineResults = job->Results;
        if (!tvOnlineSearch) return true;
        tvOnlineSearch->SetEnabled(true);
        SubState_UpdateTreeButtons();
        // Makes one top-level node per result entry; the files of an entry become its children
        // further down.
        lcl::ZDSyncTreeNode(tvOnlineSearch, nullptr, LongInt(count), budget);
        tvOnlineSearch->Items->BeginUpdate();
        bool sliced = false;
        for (; job->Painted < OnlineResults.Entries.size();) {
          const size_t i = job->Painted;
          // Must be a reference into OnlineResults, not into the job or a copy: the addresses of
          // its files are stored in the nodes and are used after the job has been released.
          TBookSearchResult& r = OnlineResults.Entries[i];
          TZDTreeNode* song = tvOnlineSearch->Items->GetItem(LongInt(i));
          song->SetText(r.Artist + u" - " + r.Song);
          // A song node carries no file. The add and change handlers require both Data and a
          // parent, so picking a song heading adds or links nothing.
          song->Data = nullptr;
          if (r.Song.empty())
            Log(job->Q() + u"WARNING empty song name at row " + IntToStr(Int64(i)) + u" srch=" +
                Q(job->Text));
          lcl::ZDSyncTreeNode(tvOnlineSearch, song, LongInt(r.Files.size()), budget);
          for (size_t k = 0; k < r.Files.size(); ++k) {
            TZDTreeNode* file = song->GetItem(LongInt(k));
            file->SetText(FileNodeText(r.Files[k]));
            // Valid only while OnlineResults and its Files vectors are neither reassigned nor
            // resized. Any code that changes them has to clear the tree first.
            file->Data = &r.Files[k];
            OnlineResultStyle(file);
          }
          ++job->Painted;
          // The time is checked between entries, not between files, so an entry with many files is
          // finished within one slice even if it runs over the budget.
          if (GetTicker() - sliceStart > budget && job->Painted < OnlineResults.Entries.size()) {
            sliced = true;
            break;
          }
        }
        tvOnlineSearch->Items->EndUpdate();
        if (sliced) {
          Log(job->Q() + u"paint slice " + IntToStr(job->Slices) + u", rows " +
              IntToStr(Int64(job->Painted)) + u"/" + IntToStr(count));
          return false;
        }
        // Scrolls back to the top once, after the last slice, so the earlier slices do not pull
        // the view away from where the user has scrolled.
        if (tvOnlineSearch->VBar()) tvOnlineSearch->VBar()->SetPosition(0);
        if (tvOnlineSearch->HBar()) tvOnlineSearch->HBar()->SetPosition(0);
        if (panCloudSearch) {
          panCloudSearch->SetBusy(false);
          // Counts song entries, not files: two songs with three files each are reported as 2.
          panCloudSearch->SetCaption(IntToStr(count) + u" online matches in your libraries");
        }
        Log(job->Q() + u"paint COMPLETE in " + IntToStr(job->Slices) + u" slice(s), " + IntToStr(count) +
            u" artists, srch=" + Q(job->Text));
        return true;
      },
      {lcl::woCanCancel});
}

void TfrmZUZIzidaVuvid::OnlineResultStyle(TZDTreeNode* node) {
  if (!node) return;
  // Colour and font are reset first because the sync can reuse a node that still has the style of
  // an earlier result.
  node->SetTextColor(0);
  node->SetFontStyle({});
  if (!node->Data || !node->GetParent()) return;
  const TParamFileInfo& f = *static_cast<const TParamFileInfo*>(node->Data);
  const TLastSongFlags& g = f.Flags;
  // Zero means that no special colour applies. The first matching flag wins, so a file with
  // misfiled 1 and preferred 4 turns red and does not become bold.
  TZDColor c = 0;
  if (g.misfiled > 0)
    c = 0xFFFF0000;
  else if (g.corrupt > 0)
    c = 0xFFFF00FF;
  else if (g.preferred > 0) {
    c = 0xFF00FF00;
    node->SetFontStyle({zfsBold});
  } else if (g.toolong > 0)
    c = 0xFF4080FF;
  else if (g.abridged > 0)
    c = 0xFFFF8000;
  else if (g.poormusic > 0)
    c = 0xFFFF0000;
  else if (g.poorlyrics > 0)
    c = 0xFF800000;
  // Runs after the flags and replaces their colour but not the font, so a preferred file with
  // "vocal" in its name stays bold in this colour.
  if (HasVocal(f.FileName)) c = 0xFFAA4400;
  if (c) node->SetTextColor(c);
}

// ---- reset ---------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SubState_ResetSearch() {
  // Clearing the text starts no search by itself, since searches begin from the Enter key. The two
  // clears below use the same lanes as the searches and run in slices, so the lists may still hold
  // rows when this method returns.
  if (edSong2) edSong2->SetText(u"");
  Log(u"SEARCH-RESET: queueing clears (lanes SearchKaraoke + SearchOnline, lpCancelActive)");
  LaneWorkGSRE(lcl::lpCancelActive, u"SearchKaraoke",
               [this](Int64 budget) {
                 SetCommandStatus(u"ListView_ClearRE");
                 const bool done = !lvSongSearch2 || lcl::ZDListView_ClearRE(lvSongSearch2, budget);
                 if (done) Log(u"SEARCH-RESET: lvSongSearch2 cleared");
                 return done;
               },
               nullptr, nullptr, nullptr, {lcl::woCanCancel});
  LaneWorkGSRE(lcl::lpCancelActive, u"SearchOnline",
               [this](Int64 budget) {
                 SetCommandStatus(u"TreeView_ClearRE");
                 const bool done = !tvOnlineSearch || lcl::ZDTreeView_ClearRE(tvOnlineSearch, budget);
                 if (done) Log(u"SEARCH-RESET: tvOnlineSearch cleared");
                 return done;
               },
               nullptr, nullptr, nullptr, {lcl::woCanCancel});
}

void TfrmZUZIzidaVuvid::SubState_UpdateTreeButtons() {
  // The buttons are enabled whatever is selected; their click handlers check the selection
  // themselves. It also affects double-clicks, because SongResultDblClick uses the change button
  // if it is visible and enabled, and otherwise tries the add button.
  if (btnTreeAddSong) btnTreeAddSong->SetEnabled(true);
  if (btnTreeChangeSong) btnTreeChangeSong->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::tvOnlineSearchClick(TObject*) {
  SubState_UpdateTreeButtons();
  if (tvOnlineSearch) tvOnlineSearch->InvalidatePaint();
}

}  // namespace zp
