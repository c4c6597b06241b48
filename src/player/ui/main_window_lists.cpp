// The main window's four lists: the song library (flvFiles), the DJ song queue (flvQueue), the singer
// rotation (flvRotation) and the selected singer's songs (flvNextPerformerSongs), each with the row
// template whose labels its row painter fills by name; the four list models and the binders that show
// them (construction steps 5 to 8), their release at destruction, and the queue list's reorder and
// pointer refresh.
#include "foundation/base/log.h"
#include "player/ui/main_window.h"
#include "player/ui/row_painters.h"

namespace zp {

namespace {

template <class T>
T* Part(TComponent* owner, TZDControl* parent, const UnicodeString& name, Single left, Single top,
        Single width, Single height) {
  T* c = NewComponent<T>(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

TZDLabel* RowLabel(TComponent* owner, TZDControl* parent, const UnicodeString& name, Single left, Single top,
                   Single width, Single height, LongInt fontSize = 0) {
  auto* l = Part<TZDLabel>(owner, parent, name, left, top, width, height);
  l->FontSize = fontSize;
  return l;
}

// A label drawn in the symbol family (the grip, the fairness face).
TZDLabel* SymbolLabel(TComponent* owner, TZDControl* parent, const UnicodeString& name, Single left,
                      Single top, Single width, Single height, LongInt fontSize) {
  auto* l = RowLabel(owner, parent, name, left, top, width, height, fontSize);
  l->HAlign = zhaCenter;
  l->Style->SetFontFamily(u"Segoe UI Symbol");
  return l;
}

TZDControl* RightButton(TComponent* owner, TZDControl* parent, const UnicodeString& name,
                        const UnicodeString& caption, Single left, Single top) {
  auto* b = Part<TZDButton>(owner, parent, name, left, top, 30, 30);
  b->SetCaption(caption);
  b->SetAnchors({zaTop, zaRight});
  return b;
}

TZDPanel* RowTemplate(TComponent* owner, TZDFrameListView* list, const UnicodeString& name) {
  auto* p = Part<TZDPanel>(owner, list, name, 1, 1, list->Width - 14, list->GetRowHeight() - 1);
  p->BorderVisible = false;
  p->Radius = 0;
  // The labels are placed from the row's own corner: a panel's inner padding would clip their lower line.
  p->SetPadding({0, 0, 0, 0});
  return p;
}

TZDFrameListView* List(TComponent* owner, TZDControl* parent, const UnicodeString& name, Single left,
                       Single top, Single width, Single height, Single rowHeight) {
  auto* l = Part<TZDFrameListView>(owner, parent, name, left, top, width, height);
  l->SetRowHeight(rowHeight);
  return l;
}

TVirtualListView* WithColumns(TVirtualListView* v, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) v->Columns->Add()->SetVal(n, 100, 0);
  return v;
}

}  // namespace

void TfrmZUZIzidaVuvid::BuildListsDesign() {
  // The library region: the song library list under its search box.
  if (Panel34) {
    flvFiles = List(this, Panel34, u"flvFiles", 8, 96, 584, 296, 54);
    TZDPanel* t = RowTemplate(this, flvFiles, u"rowLibrary");
    RowLabel(this, t, u"libSong", 12, 4, 440, 24, 15);
    RowLabel(this, t, u"libStatus", 12, 28, 240, 20, 12);
    RowLabel(this, t, u"libSet", 260, 28, 60, 20, 12);
    RowLabel(this, t, u"libTags", 324, 28, 240, 20, 12);
  }
  // Music: the setlist.
  if (TabSheet1) {
    flvQueue = List(this, TabSheet1, u"flvQueue", 360, 16, 640, 560, 40);
    TZDPanel* t = RowTemplate(this, flvQueue, u"rowQueue");
    SymbolLabel(this, t, u"queDrag", 4, 4, 24, 30, 16);
    RowLabel(this, t, u"queTitle", 34, 2, 420, 20, 14);
    RowLabel(this, t, u"queTime", 34, 20, 80, 17, 11);
    RowLabel(this, t, u"queSet", 118, 20, 60, 17, 11);
    RowLabel(this, t, u"queTags", 182, 20, 300, 17, 11);
    Part<TZDProgressBar>(this, t, u"queProgress", 182, 24, 120, 10)->SetVisible(false);
    RowLabel(this, t, u"queDownload", 308, 20, 200, 17, 11)->SetVisible(false);
  }
  if (Panel13) {
    // The singer rotation: a grip, the fairness face, the position and name, the detail lines and the
    // row's three buttons at its right edge.
    flvRotation = List(this, Panel13, u"flvRotation", 1296, 16, 520, 600, 52);
    TZDPanel* r = RowTemplate(this, flvRotation, u"rowPerformer");
    const Single w = r->Width;
    SymbolLabel(this, r, u"perfGrip", 2, 7, 18, 30, 16);
    SymbolLabel(this, r, u"perfFair", 20, 7, 26, 30, 20);
    RowLabel(this, r, u"perfPos", 48, 8, 32, 36, 16);
    Part<TZDPanel>(this, r, u"perfSep1", 83, 8, 1, 36);
    RowLabel(this, r, u"perfName", 46, 8, w - 152, 28, 15);
    RowLabel(this, r, u"perfMembers", 46, 27, w - 152, 17, 11)->SetVisible(false);
    RowLabel(this, r, u"perfSong", 86, 32, 150, 18, 11);
    Part<TZDPanel>(this, r, u"perfSep2", 240, 34, 1, 14);
    RowLabel(this, r, u"perfWaiting", 246, 32, 60, 18, 11);
    Part<TZDPanel>(this, r, u"perfSep3", 308, 34, 1, 14);
    RowLabel(this, r, u"perfVip", 314, 32, 40, 18, 11);
    RowLabel(this, r, u"perfSongs", 356, 32, 50, 18, 11);
    RowLabel(this, r, u"perfOnStage", w - 180, 8, 72, 20, 11);
    RightButton(this, r, u"btnPerfNewSlip", u"+", w - 104, 7);
    RightButton(this, r, u"btnPerfDelete", u"\u2715", w - 70, 7);
    RightButton(this, r, u"btnPerfMore", u"...", w - 36, 7);
    // The selected singer's slips.
    flvNextPerformerSongs = List(this, Panel13, u"flvNextPerformerSongs", 16, 620, 640, 300, 48);
    TZDPanel* s = RowTemplate(this, flvNextPerformerSongs, u"rowPerformerSong");
    RowLabel(this, s, u"songIdx", 8, 4, 28, 40, 15);
    RowLabel(this, s, u"songTitle", 40, 2, 300, 22, 14);
    RowLabel(this, s, u"songArtist", 344, 2, 200, 22, 12);
    // The second line hangs from its top, under the title.
    RowLabel(this, s, u"songFile", 40, 24, 560, 22, 11)->VAlign = zvaTop;
    RowLabel(this, s, u"songPitch", 548, 2, 70, 22, 11);
  }
}

void TfrmZUZIzidaVuvid::CreateListModels() {
  // 5: the setlist, linked to the deck controller's queue positions.
  vlvQueue = New<TDJSongQueueModel>();
  if (TzpDecks* d = Decks.load()) vlvQueue->QueueState = &d->QueueState;
  WithColumns(vlvQueue, {u"Queue", u"Time", u"Tot Time", u"Seconds", u"Tot Sec", u"Set", u"Played", u"Tags"});
  if (flvQueue) {
    bindQueue = TZDVirtualListBinder::Create(flvQueue, BindQueueRow);
    bindQueue->SetModel(vlvQueue);
    bindQueue->ReorderHandleWidth = 32;
    bindQueue->SetAllowReorder(true);
    bindQueue->OnReorder = [this](TObject* s, TVirtualListItem* item, TVirtualListItem* before) {
      QueueReordered(s, item, before);
    };
    bindQueue->MultiSelect = vlvQueue->MultiSelect;
    bindQueue->SyncFromVirtual();
  }
  // 6: the song library, several rows at once.
  vlvFiles = New<TVirtualListView>();
  vlvFiles->SetMultiSelect(true);
  WithColumns(vlvFiles, {u"Songs", u"Status", u"ScriptSize", u"Normalize", u"Gain dB", u"Set", u"More",
                         u"Metadata", u"Tags"});
  if (flvFiles) {
    bindFiles = TZDVirtualListBinder::Create(flvFiles, BindLibraryRow);
    bindFiles->SetModel(vlvFiles);
    bindFiles->MultiSelect = vlvFiles->MultiSelect;
    flvFiles->OnDblClick = [this](TZDControl* s) { LibraryFileDblClick(s); };
    bindFiles->SyncFromVirtual();
  }
  // 7: the selected singer's slips.
  vlvNextPerformerSongs =
      WithColumns(New<TVirtualListView>(),
                  {u"#", u"Song", u"Artist", u"Pitch", u"FileName", u"songid", u"paramfileid", u"slipid"});
  if (flvNextPerformerSongs) {
    bindNextPerformerSongs = TZDVirtualListBinder::Create(flvNextPerformerSongs, BindPerformerSongRow);
    bindNextPerformerSongs->SetModel(vlvNextPerformerSongs);
    bindNextPerformerSongs->OnSelectItem = [this](TObject* s) { flvNextPerformerSongsSelectItem(s); };
    flvNextPerformerSongs->OnDblClick = [this](TZDControl* s) { PerformerSongDblClick(s); };
    bindNextPerformerSongs->ReorderHandleWidth = 0;
    bindNextPerformerSongs->SetAllowReorder(true);
    bindNextPerformerSongs->OnReorder = [this](TObject* s, TVirtualListItem* item, TVirtualListItem* before) {
      PerformerSongsReordered(s, item, before);
    };
    bindNextPerformerSongs->SyncFromVirtual();
  }
  // 8: the singer rotation. Its cells are addressed by position (row_painters.h names them); "perfid" is
  // also looked up by name.
  vlvRotation = WithColumns(
      New<TVirtualListView>(),
      {u"#",      u"Performer", u"Est Stage Time", u"Waiting",  u"VIP Level", u"Adjusted Wait Time",
       u"Song",   u"Artist",    u"UserID",         u"FileName", u"Pending",   u"SongID",
       u"Songs",  u"Penalties", u"perfid",         u"OnStage",  u"NeedsFile", u"Fair",
       u"Linked", u"Kind"});
  if (flvRotation) {
    bindRotation = TZDVirtualListBinder::Create(flvRotation, BindPerformerRow);
    bindRotation->SetModel(vlvRotation);
    bindRotation->OnSelectItem = [this](TObject* s) { flvRotationSelectItem(s); };
    bindRotation->SyncFromVirtual();
  }
}

void TfrmZUZIzidaVuvid::FreeListModels() {
  // The binders let go of the models before the models go.
  for (TZDVirtualListBinder* b : {bindFiles, bindQueue, bindNextPerformerSongs, bindRotation})
    if (b) b->SetModel(nullptr);
  FreeAndNil(vlvQueue);
  FreeAndNil(vlvFiles);
  FreeAndNil(vlvNextPerformerSongs);
  FreeAndNil(vlvRotation);
}

void TfrmZUZIzidaVuvid::RefreshQueuePointerState() {
  if (vlvQueue && vlvQueue->RefreshPlaybackState()) VLVSyncPlaylist();
}

void TfrmZUZIzidaVuvid::VLVSyncPlaylist() {
  RefreshIntermissionDisplay();
  if (bindQueue) bindQueue->SyncFromVirtual();
}

}  // namespace zp
