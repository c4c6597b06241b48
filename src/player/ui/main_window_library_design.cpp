// The library side's controls and events: the library list's search box, region and popup menu, the
// cloud refresh button, bars and labels at the bottom of the "Intermission music" tab, the menu items of
// the pushes and exports, and the file items of the setlist's, the online search tree's and the song
// search list's menus.
#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/list_view.h"
#include "gui/controls/tree_view.h"
#include "gui/controls/value_controls.h"
#include "gui/host/popup_menu.h"
#include "player/ui/main_window.h"

namespace zp {

using lcl::NewMenuItem;
using lcl::TMenuItem;

namespace {
template <class T>
T* Placed(TZDControl* parent, const UnicodeString& name, Single left, Single top, Single width,
          Single height) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  c->SetBounds(left, top, width, height);
  return c;
}

// The set captions of both "Se&t" submenus.
const char16_t* const SetCaptions[11] = {u"0 - Don't Play", u"1 - Slow Jam",    u"2 - Deep Cuts",
                                         u"3 - Wind Up",    u"4 - White Girls", u"5 - Dance Hits",
                                         u"6 - RAP Hits",   u"7 - Slow Jam",    u"8 - Primetime Comedy",
                                         u"9 - Prime Time", u"10 -No Category"};

}  // namespace

void TfrmZUZIzidaVuvid::BuildLibrarySideDesign() {
  // The library list's search box and region.
  if (edDJSearch) {
    edDJSearch->Placeholder = u"Search intermission library";
    edDJSearch->OnKeyUp = [this](TZDControl*, Word& key, TZDShiftState) { edDJSearchKeyUp(this, key); };
    edDJSearch->OnKeyPress = [this](TZDControl*, WideChar& key) { edDJSearchKeyPress(this, key); };
  }
  if (Panel34) Panel34->OnChange = [this](TZDControl*) { LibraryRegionChange(this); };

  // The library popup, as a menu tree.
  popfiles = NewMenuItem(this, u"popfiles");
  auto add = [this](TMenuItem* parent, const UnicodeString& caption, TNotifyEvent click = {}) {
    TMenuItem* i = NewMenuItem(this, caption, std::move(click));
    parent->Add(i);
    return i;
  };
  add(popfiles, u"Edit Tags", [this](TObject* s) { EditTags1Click(s); });
  TMenuItem* set = add(popfiles, u"Se&t");
  for (LongInt k = 0; k <= 10; ++k) add(set, SetCaptions[k], [this](TObject* s) { N01Click(s); })->Tag = k;
  add(popfiles, u"&Sound Replace");
  add(popfiles, u"&Rename", [this](TObject* s) { Rename1Click(s); });
  add(popfiles, u"Pr&ocess Files In Background");
  TMenuItem* status = add(popfiles, u"&Status");
  add(status, u"BAD", [this](TObject* s) { Bad1Click(s); });
  add(status, u"Basic Show", [this](TObject* s) { BasicShow1Click(s); });
  add(status, u"Full Show", [this](TObject* s) { FullShow1Click(s); });
  add(status, u"Untouched", [this](TObject* s) { Untouched1Click(s); });
  menuUseAlternateAudioExtraction = add(popfiles, u"Use Alternate Audio Extraction Method",
                                        [this](TObject* s) { menuUseAlternateAudioExtractionClick(s); });
  add(popfiles, u"Clean Audio", [this](TObject* s) { CleanAudio1Click(s); });
  add(popfiles, u"S&VN Commit", [this](TObject* s) { SVNCommit1Click(s); });
  UseHighResHueFile1 =
      add(popfiles, u"Use High Res &Hue File", [this](TObject* s) { MenuUseHighResHueFileClick(s); });
  TMenuItem* choose = add(popfiles, u"Choose Video");
  for (const char16_t* ext : {u".flv", u".safe.mpeg", u".mp3", u".mov", u".mp4", u".wmv", u".wav", u".mpeg"})
    add(choose, ext, [this](TObject* s) { mpeg2Click(s); });
  // "Stylize": neither entry does anything.
  TMenuItem* stylize = add(popfiles, u"Stylize");
  add(stylize, u"Prepare");
  add(stylize, u"Recollect");
  add(popfiles, u"&Copy Script");
  add(popfiles, u"&Paste Script");
  add(popfiles, u"Delete Related", [this](TObject*) { DeleteVideoAndRelated(); });
  add(popfiles, u"Add &URL", [this](TObject* s) { AddYT1Click(s); });
  popfilesView = NewComponent<TZDPopupMenu>(this);
  popfilesView->SetName(u"popfilesView");
  // The pop-up shows the tree with its submenus ("Se&t", "&Status", "Choose Video"), its marks read
  // again for the selected file each time it opens; it holds the tree from the start, since a pop-up
  // with no items does not open.
  popfilesView->Items = lcl::PopupItemsOf(popfiles);
  popfilesView->OnPopup = [this, choose](TObject* s) {
    popfilesPopup(s);
    // The toolkit's pop-up draws the items it takes here: the "Choose Video" items get their marks now.
    for (LongInt i = 0; i < choose->Count(); ++i) mpeg2DrawItem(choose->Items(i));
    popfilesView->Items = lcl::PopupItemsOf(popfiles);
  };
  if (flvFiles) flvFiles->SetPopupMenu(popfilesView);

  // The setlist's file items.
  if (popQueue) {
    popQueue->Add(u"-");
    popQueue->Add(u"Edit &Tags", [this](TObject* s) { EditTags1Click(s); });
    popQueue->Add(u"&Declare Error (Files will be rebuilt on next load)",
                  [this](TObject* s) { DeclareErrorFileswillberebuiltonnextload1Click(s); });
    TZDPopupMenuItem& queueSet = popQueue->Add(u"Se&t");
    for (LongInt k = 0; k <= 10; ++k) {
      TMenuItem* i = NewMenuItem(this, SetCaptions[k]);
      i->Tag = k;
      queueSet.Add(SetCaptions[k], [this, i](TObject*) { N0DontPlay1Click(i); });
    }
    popQueue->Add(u"Mark as Unplayed", [this](TObject* s) { MarkasUnplayed1Click(s); });
    popQueue->Add(u"Mark as Played", [this](TObject* s) { MarkasPlayed1Click(s); });
  }
  if (tvOnlineSearch) {
    auto* m = NewComponent<TZDPopupMenu>(this);
    m->SetName(u"popCloudMatch");
    m->Add(u"Bad File Match!", [this](TObject* s) { misfile2Click(s); });
    tvOnlineSearch->SetPopupMenu(m);
  }
  if (lvSongSearch2) {
    auto* m = NewComponent<TZDPopupMenu>(this);
    m->SetName(u"popKaraokeFiles");
    m->Add(u"Export", [this](TObject* s) { Export1Click(s); });
    lvSongSearch2->SetPopupMenu(m);
  }

  // The menus: the music-video push, the playlist export's "&Original" (the item of the playlist
  // side's "Export Playlist Files") and the GUI speed.
  if (mnuFile)
    mnuFile->Add(NewMenuItem(this, u"&Push to Cloud", [this](TObject* s) { mnuPushToCloudClick(s); }));
  if (Original1) Original1->OnClick = [this](TObject* s) { Original1Click(s); };
  if (GuiUpdateSpeed1)
    for (LongInt i = 0; i < GuiUpdateSpeed1->Count(); ++i)
      GuiUpdateSpeed1->Items(i)->OnClick = [this](TObject* s) {
        Fastmayaffectperformanceofotherareas1Click(s);
      };

  // The cloud controls at the bottom of the "Intermission music" tab.
  if (TabSheet1) {
    const Single top = 760;
    btnRefreshCloud = Placed<TZDButton>(TabSheet1, u"btnRefreshCloud", 12, top, 240, 28);
    btnRefreshCloud->SetCaption(u"Refresh cloud libraries");
    btnRefreshCloud->OnClick = [this](TZDControl*) { btnRefreshCloudClick(this); };
    pbCloudAvailability = Placed<TZDProgressBar>(TabSheet1, u"pbCloudAvailability", 12, top + 34, 640, 10);
    pbCloudAvailability->SetVisible(false);
    lblCloudAvailability = Placed<TZDLabel>(TabSheet1, u"lblCloudAvailability", 12, top + 46, 900, 20);
    lblCloudAvailability->SetVisible(false);
    pbCloudRead = Placed<TZDProgressBar>(TabSheet1, u"pbCloudRead", 12, top + 70, 640, 10);
    pbCloudRead->SetVisible(false);
    lblCloudRead = Placed<TZDLabel>(TabSheet1, u"lblCloudRead", 12, top + 82, 900, 20);
    lblCloudRead->SetCaption(u"Cloud refresh: waiting to start");
    lblCloudSync = Placed<TZDLabel>(TabSheet1, u"lblCloudSync", 12, top + 106, 1200, 20);
    lblCloudSync->SetCaption(u"Cloud sync: waiting to start");
    lblCloudSync->OnClick = [this](TZDControl*) { lblCloudSyncClick(this); };
    TabSheet1->OnResize = [this](TZDControl*) { LayoutIntermissionTab(); };
    LayoutIntermissionTab();
  }
  if (btnAddYT) btnAddYT->OnClick = [this](TZDControl*) { btnAddYTClick(this); };
}

void TfrmZUZIzidaVuvid::LayoutIntermissionTab() {
  // While the window frees its controls, the tab still resizes as its neighbours go.
  if (!TabSheet1 || HasState(csDestroying)) return;
  // The tab's own size decides: the switches, the radio groups and the refresh button keep their
  // column on the left; on the right the cloud bars and texts take a strip along the bottom, and the
  // setlist and the library region share what is left above it, so that nothing lies beyond the tab's
  // edges at any window size.
  const TZDRect client = TabSheet1->ClientRect();
  const Single w = client.Width(), h = client.Height();
  const Single gap = 8, column = 344, strip = 96;
  if (btnRefreshCloud) btnRefreshCloud->SetBounds(12, 278, 240, 28);
  const Single bottom = std::max(gap, h - strip);
  const Single room = std::max<Single>(0, w - column - gap);
  const Single barWidth = std::min<Single>(640, room);
  struct TRow {
    TZDControl* Control;
    Single Top, Width;
  };
  const TRow rows[] = {{pbCloudAvailability, 4, barWidth},
                       {lblCloudAvailability, 16, room},
                       {pbCloudRead, 40, barWidth},
                       {lblCloudRead, 52, room},
                       {lblCloudSync, 72, room}};
  for (const TRow& r : rows)
    if (r.Control) r.Control->SetBounds(column, bottom + r.Top, r.Width, r.Control->Height);
  const Single listHeight = std::max<Single>(0, bottom - 2 * gap);
  const Single queueWidth = std::floor(room * 0.45f),
               libraryWidth = std::max<Single>(0, room - queueWidth - gap);
  if (flvQueue) flvQueue->SetBounds(column, gap, queueWidth, listHeight);
  if (Panel34) {
    Panel34->SetBounds(column + queueWidth + gap, gap, libraryWidth, Panel34->GetExpanded() ? listHeight : 0);
    // Its controls sit below its header, in its padding's inner rectangle of the expanded size.
    const TZDEdges pad = Panel34->GetPadding();
    const Single inner = std::max<Single>(0, libraryWidth - pad.Left - pad.Right - 16);
    const Single innerHeight = std::max<Single>(0, listHeight - pad.Top - pad.Bottom);
    if (edDJSearch) edDJSearch->SetBounds(8, 8, inner, edDJSearch->Height);
    if (lblCacheUsage) lblCacheUsage->SetBounds(8, 40, inner, lblCacheUsage->Height);
    if (flvFiles) flvFiles->SetBounds(8, 68, inner, std::max<Single>(0, innerHeight - 76));
  }
}

}  // namespace zp
