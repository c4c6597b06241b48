// The Visualizers tab's panel: its children and layout, page switching, the status line and palette,
// the store list with its cover pictures, and the loading of the detail page.
#include "player/ui/vis_market_panel.h"

#include <algorithm>
#include <memory>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/buttons.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/memo.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/scroll_group_box.h"
#include "gui/controls/theme.h"
#include "gui/controls/value_controls.h"
#include "gui/lcl/application.h"
#include "gui/lcl/form_app_base.h"
#include "player/startup/startup_screen.h"
#include "player/ui/mkt_gallery.h"
#include "show/station/station.h"

namespace zp {

// The two arrays run in parallel. The channel combo boxes are filled from CHANNEL_NAMES in this
// order, so item 1 is beta in both; reordering one array alone would pair names with the wrong
// channels.
const char16_t* const CHANNELS[3] = {u"stable", u"beta", u"alpha"};
const char16_t* const CHANNEL_NAMES[3] = {u"Stable", u"Beta", u"Alpha"};

// One table for the whole program, built on the first call and handed out by reference. The
// background steps below read it on worker threads without a lock, so it has to be filled before
// the first load starts.
TVisMarketCalls& VisMarketCalls() {
  static TVisMarketCalls calls;
  return calls;
}

namespace {

constexpr TZDColor kErrorColour = 0xFFFF7A5Cu;

// Without leading and trailing blanks and control characters.
UnicodeString Trimmed(const UnicodeString& s) {
  return Trim(s);
}

}  // namespace

TVisualizerMarketPanel::~TVisualizerMarketPanel() {
  // The timer's handler captures this and reaches the runner, so the timer is freed here, while
  // the panel's members still exist.
  FreeAndNil(JobTimer);
}

// Without a parent the label goes on the panel itself. Labels wrap and start at the top, which
// suits running text; one that sits beside a button or combo box sets VAlign to centre afterwards.
TZDLabel* TVisualizerMarketPanel::NewLabel(LongInt fontSize, bool bold, TZDControl* parent) {
  auto* l = NewControl<TZDLabel>(parent ? parent : this);
  l->SetCaption(u"");
  l->FontSize = fontSize;
  if (bold) l->FontStyle.Include(zfsBold);
  l->WordWrap = true;
  l->VAlign = zvaTop;
  return l;
}

TZDButton* TVisualizerMarketPanel::NewButton(const UnicodeString& caption, TZDNotifyEvent onClick,
                                             TZDControl* parent) {
  auto* b = NewControl<TZDButton>(parent ? parent : this);
  b->SetCaption(caption);
  b->OnClick = std::move(onClick);
  return b;
}

// Runs work in the background, then finish on the GUI thread. RunWork takes precedence over the
// form when it is set; with neither, both steps are dropped and finish is not called.
void TVisualizerMarketPanel::Work(std::function<void()> work, std::function<void()> finish) {
  if (RunWork) {
    RunWork(std::move(work), std::move(finish));
    return;
  }
  if (OwnerForm) OwnerForm->LazyWorkWhileOpen(std::move(work), std::move(finish));
}

// Builds the children, connects the job runner to them, starts the timer and lays out the first
// page. The other methods test VisList, DetailBox or their own labels for null because they can be
// called before this has run. A replacement RunWork has to be set beforehand, since the runner
// takes its copy here.
void TVisualizerMarketPanel::Setup(lcl::TfrmVUR2Oduz* form, TMktPathFunc getPath, TMktBoolFunc isRunning,
                                   TMktUseEvent onUse) {
  OwnerForm = form;
  GetPath = std::move(getPath);
  IsRunning = std::move(isRunning);
  OnUse = std::move(onUse);

  VisList = NewControl<TZDListBox>(this);
  VisList->SetItemHeight(92);
  VisList->OnDrawItem = [this](TZDControl* sender, TZDCanvas* canvas, LongInt index, const TZDRect& r,
                               bool selected,
                               bool hover) { DrawVis(sender, canvas, index, r, selected, hover); };
  VisList->OnSelect = [this](TZDControl*) { VisChange(); };
  DetailBox = NewControl<TZDScrollBox>(this);
  // Controls given content as parent scroll with the detail page; those given the panel itself,
  // such as the status line and Stop, stay in place.
  TZDControl* content = DetailBox->Content();
  TitleLabel = NewLabel(26, true, content);
  Gallery = NewControl<TMktGallery>(content);
  NewsHeading = NewLabel(14, true, content);
  NotesLabel = NewLabel(13, false, content);
  DescLabel = NewLabel(14, false, content);
  InfoLabel = NewLabel(13, false, content);
  UseButton = NewControl<TGoldButton>(content);
  UseButton->SetPrimary(true);
  UseButton->PaletteColours = true;
  UseButton->SetCaption(u"Use this visualizer");
  UseButton->OnClick = [this](TZDControl*) { UseClick(); };
  UseHint = NewLabel(12, false, content);
  VersionHeading = NewLabel(12, true, content);
  VersionHeading->SetCaption(u"VERSION");
  VersionCombo = NewControl<TZDComboBox>(content);
  VersionCombo->DropDownCount = 10;
  VersionCombo->OnChange = [this](TZDControl*) { VersionChange(); };
  FollowHeading = NewLabel(12, true, content);
  FollowHeading->SetCaption(u"UPDATES FROM");
  FollowCombo = NewControl<TZDComboBox>(content);
  for (const char16_t* name : CHANNEL_NAMES) FollowCombo->GetItems()->Add(name);
  const TVisMarketCalls& calls = VisMarketCalls();
  // Chosen before the change event is attached, so nothing fires.
  FollowCombo->SetItemIndex(ChannelIndex(calls.FollowedChannel ? calls.FollowedChannel() : UnicodeString()));
  FollowCombo->Hint =
      u"The channel this computer takes visualizer updates from. Beta also takes Stable; Alpha takes all";
  FollowCombo->OnChange = [this](TZDControl*) { FollowChange(); };
  RemoveButton = NewButton(
      u"Remove from this computer", [this](TZDControl*) { RemoveClick(); }, content);
  PublisherHeading = NewLabel(12, true, content);
  PublisherHeading->SetCaption(u"YOU PUBLISH THIS");
  AddShotsButton = NewButton(
      u"Add screenshots...", [this](TZDControl*) { AddShotsClick(); }, content);
  DelShotButton = NewButton(
      u"Remove this screenshot", [this](TZDControl*) { DelShotClick(); }, content);
  UpdateButton = NewButton(
      u"Publish an update...", [this](TZDControl*) { UpdateClick(); }, content);
  EditDescButton = NewButton(
      u"Edit description", [this](TZDControl*) { EditDescClick(); }, content);
  CancelDescButton = NewButton(
      u"Cancel", [this](TZDControl*) { CancelDescClick(); }, content);
  // Resized gives the memo the same rectangle as DescLabel, so it starts hidden to leave the
  // description readable.
  DescMemo = NewControl<TZDMemo>(content);
  DescMemo->SetWordWrap(true);
  DescMemo->SetVisible(false);
  RelChannelLabel = NewLabel(12, false, content);
  RelChannelLabel->SetCaption(u"This version's channel");
  RelChannelLabel->VAlign = zvaCenter;
  RelChannelCombo = NewControl<TZDComboBox>(content);
  for (const char16_t* name : CHANNEL_NAMES) RelChannelCombo->GetItems()->Add(name);
  RelChannelCombo->OnChange = [this](TZDControl*) { RelChannelChange(); };

  PublishButton = NewButton(
      u"Publish a visualizer...", [this](TZDControl*) { PublishClick(); }, this);
  RefreshButton = NewButton(
      u"Refresh", [this](TZDControl*) { RefreshClick(); }, this);
  StopButton = NewButton(
      u"Stop", [this](TZDControl*) { StopClick(); }, this);
  Progress = NewControl<TZDProgressBar>(this);
  Progress->Min = 0;
  // Matches the scale of the positions that WorkTimer computes, 0 to 1000; the two have to change
  // together.
  Progress->Max = 1000;
  StatusLine = NewLabel(13, false, this);
  StatusLine->VAlign = zvaCenter;

  PublishPage = NewControl<TZDControl>(this);
  TZDControl* page = PublishPage;
  PubTitle = NewLabel(24, true, page);
  PubPathLabel = NewLabel(13, true, page);
  // This computer's packaged build is a ".zvis" folder; the other platforms' forms are named too.
  const UnicodeString platform = calls.ThisPlatform ? calls.ThisPlatform() : UnicodeString(u"linux");
  // Any platform other than mac and win64 gets the folder wording, including the linux fallback
  // used when ThisPlatform is not set.
  PubPathLabel->SetCaption(u"The visualizer (" +
                           UnicodeString(platform == u"mac"     ? u"the .app"
                                         : platform == u"win64" ? u"the .exe"
                                                                : u"the .zvis folder") +
                           u")");
  PubPathEdit = NewControl<TZDEdit>(page);
  BrowseButton = NewButton(
      u"Browse...", [this](TZDControl*) { BrowseClick(); }, page);
  PubNameLabel = NewLabel(13, true, page);
  PubNameLabel->SetCaption(u"Name");
  PubNameEdit = NewControl<TZDEdit>(page);
  PubNameEdit->Placeholder = u"Neon Tunnel";
  PubSlugLabel = NewLabel(13, true, page);
  PubSlugLabel->SetCaption(u"Short id");
  PubSlugEdit = NewControl<TZDEdit>(page);
  PubSlugEdit->Placeholder = u"neon-tunnel";
  PubVersionLabel = NewLabel(13, true, page);
  PubVersionLabel->SetCaption(u"Version");
  PubVersionEdit = NewControl<TZDEdit>(page);
  PubChannelLabel = NewLabel(13, true, page);
  PubChannelLabel->SetCaption(u"Channel");
  PubChannelCombo = NewControl<TZDComboBox>(page);
  for (const char16_t* name : CHANNEL_NAMES) PubChannelCombo->GetItems()->Add(name);
  // Item 0 is stable, so a release goes there unless the user picks another channel.
  PubChannelCombo->SetItemIndex(0);
  PubDescLabel = NewLabel(13, true, page);
  PubDescLabel->SetCaption(u"What it is");
  PubDescMemo = NewControl<TZDMemo>(page);
  PubDescMemo->SetWordWrap(true);
  PubNotesLabel = NewLabel(13, true, page);
  PubNotesLabel->SetCaption(u"What's new in this version");
  PubNotesMemo = NewControl<TZDMemo>(page);
  PubNotesMemo->SetWordWrap(true);
  PubNote = NewLabel(12, false, page);
  BackButton = NewButton(
      u"Back", [this](TZDControl*) { BackClick(); }, page);
  DoPublishButton = NewButton(
      u"Publish", [this](TZDControl*) { DoPublishClick(); }, page);

  // The job shows on this panel and runs as the form's background work.
  TMktJobView& v = Runner.View;
  v.SetStatus = [this](const UnicodeString& text, bool error) { SetStatus(text, error); };
  v.SetProgressPosition = [this](LongInt position) { Progress->SetPosition(Single(position)); };
  v.InvalidateProgress = [this] { Progress->Invalidate(); };
  v.SetUseCaption = [this](const UnicodeString& caption) { UseButton->SetCaption(caption); };
  v.ShowPage = [this] { ShowPage(); };
  v.UpdateButtons = [this] { UpdateButtons(); };
  // The table is looked up at each call rather than captured, so a SizeText filled in later is
  // still used. Until then the plain number is shown.
  v.SizeText = [](Int64 bytes) {
    const TVisMarketCalls& c = VisMarketCalls();
    return c.SizeText ? c.SizeText(bytes) : IntToStr(bytes);
  };
  // With neither RunWork nor a form, the runner's RunWork stays empty and StartJob ends each job
  // at once with its error text.
  if (RunWork)
    v.RunWork = RunWork;
  else if (form)
    Runner.SetWorkForm(form);

  // Created after the view callbacks are in place, since a tick uses them. It keeps running
  // without a job too, because WorkTimer then refreshes the buttons.
  JobTimer = New<lcl::TTimer>();
  JobTimer->SetInterval(250);
  JobTimer->OnTimer = [this](TObject*) { WorkTimer(); };
  JobTimer->SetEnabled(true);

  Gallery->SetCount(0, u"");
  PaletteChanged();
  // Visibility is settled before the layout: Resized places the right column according to whether
  // EditDescButton is visible.
  ShowPage();
  Resized();
}

void TVisualizerMarketPanel::StartJob(const UnicodeString& caption, TMktJobKind kind, TMktWork work,
                                      TMktDone done) {
  Runner.StartJob(caption, kind, std::move(work), std::move(done));
}

// Loaded is set when a load starts, not when it succeeds. Coming back to the tab therefore does
// not ask again, even after a failure; RefreshClick does.
void TVisualizerMarketPanel::Shown() {
  if (!Loaded) LoadList(u"");
}

void TVisualizerMarketPanel::FreeCovers() {
  // Taken by reference so that the entries in the vector itself become null. The vector keeps its
  // length; the callers resize or clear it.
  for (TZDTexture*& t : Covers) FreeAndNil(t);
}

void TVisualizerMarketPanel::DropTextures() {
  if (Gallery) Gallery->DropTextures();
  FreeCovers();
  Covers.clear();
}

// Palette is a copy, so a change to the global palette shows only after this call. DrawVis also
// reads the copy, for the backing of the covers.
void TVisualizerMarketPanel::PaletteChanged() {
  Palette = gZeltoPalette;
  for (TZDLabel* l : {TitleLabel, NewsHeading, PubTitle})
    if (l) l->TextColor = Palette.Text;
  for (TZDLabel* l : {InfoLabel, UseHint})
    if (l) l->TextColor = Palette.TextDim;
  if (PublisherHeading) PublisherHeading->TextColor = Palette.Accent;
  Invalidate();
}

void TVisualizerMarketPanel::SetStatus(const UnicodeString& text, bool isError) {
  if (!StatusLine) return;
  StatusLine->SetCaption(text);
  StatusLine->TextColor = isError ? kErrorColour : 0;
  StatusLine->Invalidate();
}

// Trimmed so that stray blanks around the path do not stop it from matching an install's
// LaunchFile.
UnicodeString TVisualizerMarketPanel::CurrentPath() {
  return GetPath ? Trimmed(GetPath()) : UnicodeString();
}

bool TVisualizerMarketPanel::VisRunning() {
  return IsRunning ? IsRunning() : false;
}

// Row numbers in VisList are indexes into Visualizers, which LoadList keeps in step. The record is
// reset first, so a false result leaves an empty record and not the caller's earlier one.
bool TVisualizerMarketPanel::SelVis(vistab::TMktVisualizer& vis) {
  vis = {};
  const LongInt i = VisList ? VisList->GetItemIndex() : -1;
  if (i < 0 || size_t(i) >= Visualizers.size()) return false;
  vis = Visualizers[size_t(i)];
  return true;
}

bool TVisualizerMarketPanel::Mine() {
  vistab::TMktVisualizer vis;
  // The test for an id above 0 matters because publisher_userid defaults to 0: a session id of 0
  // would otherwise match a record without a publisher.
  return SelVis(vis) && KJSess.UserID() > 0 && KJSess.UserID() == vis.publisher_userid;
}

bool TVisualizerMarketPanel::InstalledSlug(const UnicodeString& slug, bool& inUse) {
  inUse = false;
  bool found = false;
  const UnicodeString path = CurrentPath();
  // The loop does not stop at the first match, because a slug can have more than one install. If
  // two are listed and only the second is at the current path, the result is still found and in
  // use.
  for (const vistab::TMktInstalled& inst : Installs) {
    if (!SameText(inst.slug, slug)) continue;
    found = true;
    if (SameText(inst.LaunchFile, path)) inUse = true;
  }
  return found;
}

void TVisualizerMarketPanel::ShowPage() {
  if (!VisList || !DetailBox) return;
  // The detail controls need a visualizer to describe, so an empty store shows the list and an
  // empty detail box.
  const bool list = !Publishing, detail = list && !Visualizers.empty();
  VisList->SetVisible(list);
  DetailBox->SetVisible(list);
  for (TZDControl* c : std::initializer_list<TZDControl*>{
           TitleLabel, Gallery, NewsHeading, NotesLabel, DescLabel, InfoLabel, UseButton, UseHint,
           VersionHeading, VersionCombo, FollowHeading, FollowCombo})
    c->SetVisible(detail);
  // While a job runs, these two give way to Stop and the progress bar, so no second publish or
  // reload is started from here. Back and Publish on the other page are disabled instead of
  // hidden.
  PublishButton->SetVisible(list && !Busy());
  RefreshButton->SetVisible(list && !Busy());
  PublishPage->SetVisible(Publishing);
  BackButton->SetEnabled(!Busy());
  DoPublishButton->SetEnabled(!Busy());
  StopButton->SetVisible(Busy());
  Progress->SetVisible(Busy());
  UpdateButtons();
  Invalidate();
}

void TVisualizerMarketPanel::Resized() {
  inherited::Resized();
  if (!VisList || !DetailBox) return;
  const Single W = Width, H = Height;
  // The bottom 58 units hold the progress bar, buttons and status line. With a height of 700, b is
  // 642 and c is 628, so the list, which starts at 14, ends exactly at b.
  const Single b = H - 58, c = b - 14;
  TZDTheme* theme = GetTheme();
  const Single s = theme ? theme->ScrollBarSize : 0;
  // The content is at least 616 wide, even if the box is narrower. The right column takes 340 plus
  // a margin of 14, so at 616 it starts at 262 and leaves the gallery its minimum of 240.
  const Single f = std::max<Single>(616, W - 336 - s);
  const Single g = f - 354;
  const Single h = std::max<Single>(240, g - 22);
  // The height follows a 16:9 picture plus 86: a width of 288 gives 162 + 86 = 248. The cap puts
  // NewsHeading at c - 66 at the lowest, so it and the start of the notes show without scrolling.
  const Single galleryHeight = std::min<Single>(h * 9 / 16 + 86, c - 134);
  VisList->SetBounds(14, 14, 300, c);
  DetailBox->SetBounds(336, 0, W - 336, b);
  TitleLabel->SetBounds(0, 10, h, 40);
  Gallery->SetBounds(0, 56, h, galleryHeight);
  const Single n = 68 + galleryHeight;
  NewsHeading->SetBounds(0, n, h, 20);
  DescLabel->SetBounds(g, 56, 340, 96);
  DescMemo->SetBounds(g, 56, 340, 96);
  EditDescButton->SetBounds(g, 156, 150, 28);
  CancelDescButton->SetBounds(g + 158, 156, 100, 28);
  // The Edit button ends at 184, so the column continues at 194 when it is visible and moves up to
  // 156 when it is not. Everything below is placed relative to t.
  const Single t = EditDescButton->Visible ? 194 : 156;
  InfoLabel->SetBounds(g, t, 340, 92);
  UseButton->SetBounds(g, t + 98, 340, 56);
  UseHint->SetBounds(g, t + 158, 340, 34);
  VersionHeading->SetBounds(g, t + 198, 340, 16);
  VersionCombo->SetBounds(g, t + 216, 340, 32);
  const Single u = t + 256;
  FollowHeading->SetBounds(g, u, 340, 16);
  FollowCombo->SetBounds(g, u + 18, 340, 32);
  RemoveButton->SetBounds(g, u + 58, 340, 32);
  const Single v = u + 106;
  PublisherHeading->SetBounds(g, v, 340, 16);
  AddShotsButton->SetBounds(g, v + 20, 166, 32);
  DelShotButton->SetBounds(g + 174, v + 20, 166, 32);
  RelChannelLabel->SetBounds(g, v + 60, 160, 32);
  RelChannelCombo->SetBounds(g + 164, v + 60, 176, 32);
  UpdateButton->SetBounds(g, v + 100, 340, 32);
  // The content ends 14 below UpdateButton or at the box's lower edge, whichever is lower. With t
  // at 156, v is 518 and the column needs 664; a box of 642 then scrolls by 22.
  const Single A = std::max<Single>(v + 146, b);
  NotesLabel->SetBounds(0, n + 22, h, std::max<Single>(20, A - n - 26));
  DetailBox->SetContentSize(f, A);
  Progress->SetBounds(14, b + 4, W - 28, 6);
  PublishButton->SetBounds(14, b + 16, 190, 34);
  RefreshButton->SetBounds(212, b + 16, 100, 34);
  // Fills the gap between Refresh, which ends at 312, and Stop: its right edge is W - 144, 10
  // short of the Stop button.
  StatusLine->SetBounds(326, b + 14, std::max<Single>(100, W - 470), 38);
  StopButton->SetBounds(W - 134, b + 16, 120, 34);
  PublishPage->SetBounds(14, 14, W - 28, c);
  LayoutPublishPage();
  // Records which of the two column positions this layout used, so that a later change in the
  // button's visibility can be told from it.
  EditShownAtLayout = EditDescButton->Visible;
}

// Fetches installs and visualizers in the background, then rebuilds the list in the finishing step
// and starts loading the detail page and the covers. The selection goes to selectSlug, else to the
// install at the current path, else to the first row.
void TVisualizerMarketPanel::LoadList(const UnicodeString& selectSlug) {
  Loaded = true;
  SetStatus(u"Looking up the visualizers...", false);
  // Each load takes its own number. If load 1 is still out when Refresh starts load 2, the
  // finishing step of load 1 finds 2 here and drops its answer.
  const LongInt generation = ++ListGeneration;
  const UnicodeString path = CurrentPath();
  struct TResult {
    std::vector<vistab::TMktInstalled> installs;
    std::vector<vistab::TMktVisualizer> visualizers;
    UnicodeString error;
  };
  // Shared by both steps. The background step captures only this and not the panel, so it touches
  // no control and no member from the worker thread.
  auto result = std::make_shared<TResult>();
  Work(
      [result] {
        const TVisMarketCalls& calls = VisMarketCalls();
        try {
          // Tested up front so that the user reads this message rather than the standard library's
          // text for calling an empty function.
          if (!calls.Installs || !calls.Visualizers) throw Exception(u"The marketplace is not set up");
          result->installs = calls.Installs();
          result->visualizers = calls.Visualizers();
        } catch (const std::exception& e) {
          result->error = ExceptionMessage(e);
        }
      },
      [this, result, selectSlug, path, generation] {
        // A later load started meanwhile: its answer wins.
        if (generation != ListGeneration) return;
        // The old textures go first: assigning nulls to Covers below would lose the only pointers
        // to them.
        FreeCovers();
        Visualizers = std::move(result->visualizers);
        Covers.assign(Visualizers.size(), nullptr);
        Installs = std::move(result->installs);
        UnicodeString slug = selectSlug;
        if (slug.empty())
          for (const vistab::TMktInstalled& inst : Installs)
            if (SameText(inst.LaunchFile, path)) slug = inst.slug;
        TZDStrings* items = VisList->GetItems();
        items->BeginUpdate();
        items->Clear();
        for (const vistab::TMktVisualizer& vis : Visualizers) items->Add(vis.name);
        items->EndUpdate();
        // The first row is the fallback when the slug is no longer listed; an empty list selects
        // nothing.
        LongInt selected = Visualizers.empty() ? -1 : 0;
        for (size_t i = 0; i < Visualizers.size(); ++i)
          if (SameText(Visualizers[i].slug, slug)) {
            selected = LongInt(i);
            break;
          }
        VisList->SetItemIndex(selected);
        VisList->Invalidate();
        // The error is tested before the empty list, because a failed lookup leaves the list empty
        // as well and would otherwise be reported as an empty store.
        if (!result->error.empty())
          SetStatus(u"The marketplace could not be reached: " + result->error, true);
        else if (Visualizers.empty())
          SetStatus(u"Nothing has been published yet. Publish a visualizer to be the first.", false);
        else
          SetStatus(u"", false);
        // From here on the new list and its selection are in place, which LoadPage needs for
        // SelVis and LoadCovers for its copy of Visualizers.
        ShowPage();
        LoadPage();
        LoadCovers();
      });
}

void TVisualizerMarketPanel::LoadCovers() {
  // The worker reads a copy, since LoadList may replace the panel's own vector while the covers
  // are being fetched.
  auto visualizers = std::make_shared<std::vector<vistab::TMktVisualizer>>(Visualizers);
  auto pixels = std::make_shared<std::vector<TMktPixels>>(Visualizers.size());
  Work(
      [visualizers, pixels] {
        const TVisMarketCalls& calls = VisMarketCalls();
        for (size_t i = 0; i < visualizers->size(); ++i) {
          const vistab::TMktVisualizer& vis = (*visualizers)[i];
          // Caught inside the loop, so a visualizer whose picture fails loses its own cover and
          // the rest still load.
          try {
            if (!calls.Media || !calls.MediaFile) throw Exception(u"The marketplace is not set up");
            const std::vector<vistab::TMktMedia> media = calls.Media(vis.visid);
            // The first screenshot serves as the cover. A visualizer without any keeps its empty
            // entry and is skipped in the finishing step.
            if (!media.empty()) (*pixels)[i] = MktDecodePicture(calls.MediaFile(media[0]), 360);
          } catch (const std::exception& e) {
            Log(u"Visualizers tab: cover of " + vis.slug + u": " + ExceptionMessage(e));
          }
        }
      },
      [this, visualizers, pixels] {
        if (Visualizers.size() != visualizers->size()) return;
        for (size_t i = 0; i < pixels->size(); ++i) {
          const TMktPixels& p = (*pixels)[i];
          // The list may have been reloaded with the same length, so each row is matched by visid
          // as well. If ids 5 and 9 have become 9 and 5, both rows are skipped rather than given
          // each other's cover.
          if (p.W <= 0 || Visualizers[i].visid != (*visualizers)[i].visid) continue;
          // Another load may have filled this row already; its texture is freed before the pointer
          // is replaced.
          FreeAndNil(Covers[i]);
          Covers[i] = MakeTexture(VisList, p);
        }
        VisList->Invalidate();
      });
}

void TVisualizerMarketPanel::DrawVis(TZDControl*, TZDCanvas* canvas, LongInt index, const TZDRect& rect,
                                     bool selected, bool hover) {
  if (index < 0 || size_t(index) >= Visualizers.size()) return;
  TZDTheme* theme = VisList->GetTheme();
  if (!theme) return;
  const vistab::TMktVisualizer& vis = Visualizers[size_t(index)];
  const TZDRect card = ZDRect(rect.Left + 3, rect.Top + 4, rect.Right - 3, rect.Bottom - 4);
  canvas->FillRoundRect(card, 6, theme->Colors[selected ? ztcSelection : hover ? ztcFaceHover : ztcFace]);
  const Single cardHeight = card.Bottom - card.Top;
  // The picture box is 16:9, worked out from the height. A row of 92 gives a card of 84 and a box
  // 72 high, so it is 72 * 16 / 9 = 128 wide.
  const TZDRect box =
      ZDRect(card.Left + 6, card.Top + 6, card.Left + 6 + (cardHeight - 12) * 16 / 9, card.Bottom - 6);
  canvas->FillRect(box, ZDColorLerp(Palette.Background, 0xFF000000u, 0.55f));
  // A cover may not have arrived yet or may have failed to load; the name's first letter is drawn
  // in its place.
  TZDTexture* cover = size_t(index) < Covers.size() ? Covers[size_t(index)] : nullptr;
  if (cover) {
    canvas->DrawTexture(cover, box, CoverUV(box, cover->Width, cover->Height), 0xFFFFFFFFu);
  } else if (!vis.name.empty()) {
    if (TZDFont* font = VisList->ThemeFont(20, TZDFontStyles{zfsBold}))
      canvas->DrawText(font, vis.name.substr(0, 1), box, theme->Colors[ztcTextDim], zhaCenter, zvaCenter,
                       {ztfSingleLine});
  }
  if (selected) canvas->FrameRoundRect(card, 6, theme->Colors[ztcAccent], 1.5f);
  const Single x = box.Right + 12;
  const TZDTextFlags line{ztfSingleLine, ztfEllipsis};
  if (TZDFont* font = VisList->ThemeFont(16, TZDFontStyles{zfsBold}))
    canvas->DrawText(font, vis.name, ZDRect(x, card.Top + 8, card.Right - 8, card.Top + 32),
                     theme->Colors[ztcText], zhaLeft, zvaCenter, line);
  if (TZDFont* font = VisList->ThemeFont(12, {}))
    canvas->DrawText(font, u"by " + vis.publisher, ZDRect(x, card.Top + 32, card.Right - 8, card.Top + 52),
                     theme->Colors[ztcTextDim], zhaLeft, zvaCenter, line);
  bool inUse = false;
  // Worked out at each paint from the current path, so the mark needs no state of its own and is
  // right after a repaint.
  if (InstalledSlug(vis.slug, inUse))
    if (TZDFont* font = VisList->ThemeFont(11, TZDFontStyles{zfsBold}))
      canvas->DrawText(font, inUse ? u"IN USE" : u"INSTALLED",
                       ZDRect(x, card.Bottom - 26, card.Right - 8, card.Bottom - 8), theme->Colors[ztcAccent],
                       zhaLeft, zvaCenter, {ztfSingleLine});
}

void TVisualizerMarketPanel::VisChange() {
  // Back to the top, so that the new page does not open at the offset where the previous one was
  // left.
  DetailBox->ScrollTo(0, 0);
  LoadPage();
}

void TVisualizerMarketPanel::RefreshClick() {
  vistab::TMktVisualizer vis;
  // The slug is passed on instead of the row number, because the row may be a different one after
  // the reload.
  LoadList(SelVis(vis) ? vis.slug : UnicodeString());
}

// Shows what the list already knows about the selected visualizer at once and fetches releases and
// screenshots in the background. The old releases and media are cleared first, so nothing on the
// page still refers to the previous selection.
void TVisualizerMarketPanel::LoadPage() {
  EditingDesc = false;
  Releases.clear();
  Media.clear();
  VersionCombo->GetItems()->Clear();
  vistab::TMktVisualizer vis;
  if (!SelVis(vis)) {
    Gallery->SetCount(0, u"");
    UpdateButtons();
    return;
  }
  TitleLabel->SetCaption(vis.name);
  DescLabel->SetCaption(vis.description);
  NewsHeading->SetCaption(u"");
  NotesLabel->SetCaption(u"");
  Gallery->SetCount(0, u"Loading...");
  // The same number goes on to LoadPictures, so one new page load outdates both this answer and
  // the pictures still being fetched for it.
  const LongInt generation = ++PageGeneration;
  struct TResult {
    std::vector<vistab::TMktRelease> releases;
    LongInt unfinished = 0;
    std::vector<vistab::TMktMedia> media;
    UnicodeString error;
  };
  auto result = std::make_shared<TResult>();
  const Int64 visid = vis.visid;
  Work(
      [result, visid] {
        const TVisMarketCalls& calls = VisMarketCalls();
        try {
          if (!calls.Releases || !calls.UnfinishedReleases || !calls.Media || !calls.ThisPlatform)
            throw Exception(u"The marketplace is not set up");
          const UnicodeString platform = calls.ThisPlatform();
          result->releases = calls.Releases(visid, platform);
          // Asked only when there is no release to show; otherwise the count stays 0 and the extra
          // call is saved.
          if (result->releases.empty()) result->unfinished = calls.UnfinishedReleases(visid, platform);
          result->media = calls.Media(visid);
        } catch (const std::exception& e) {
          // Whatever was fetched before the exception is kept: if Media fails, the releases are
          // still shown along with the error.
          result->error = ExceptionMessage(e);
        }
      },
      [this, result, generation] {
        if (generation != PageGeneration) return;
        Releases = std::move(result->releases);
        Media = std::move(result->media);
        Unfinished = result->unfinished;
        FillVersions();
        const LongInt n = LongInt(Media.size());
        // The count is set before any picture is requested, because SetPicture addresses the
        // pictures by index.
        Gallery->SetCount(n, n > 0 ? u"Loading..." : u"No screenshots yet");
        if (!result->error.empty()) SetStatus(u"Its page could not be loaded: " + result->error, true);
        UpdateButtons();
        if (n > 0) LoadPictures(Media, generation);
      });
}

void TVisualizerMarketPanel::LoadPictures(const std::vector<vistab::TMktMedia>& media, LongInt generation) {
  // Each picture is its own piece of background work, so it can appear as soon as it is decoded.
  // The index travels with it, and the order of arrival does not matter.
  for (size_t i = 0; i < media.size(); ++i) LoadPicture(media[i], LongInt(i), generation);
}

void TVisualizerMarketPanel::LoadPicture(const vistab::TMktMedia& media, LongInt index, LongInt generation) {
  auto pixels = std::make_shared<TMktPixels>();
  Work(
      [pixels, media] {
        const TVisMarketCalls& calls = VisMarketCalls();
        try {
          if (!calls.MediaFile) throw Exception(u"The marketplace is not set up");
          *pixels = MktDecodePicture(calls.MediaFile(media), 1920);
        } catch (const std::exception& e) {
          Log(u"Visualizers tab: screenshot " + IntToStr(media.mediaid) + u": " + ExceptionMessage(e));
        }
      },
      [this, pixels, index, generation] {
        // A picture for a page that has since been left is dropped here; without the test it would
        // land in the same position of another visualizer's gallery.
        if (generation == PageGeneration && pixels->W > 0) Gallery->SetPicture(index, *pixels);
      });
}

// Returns true if the user is signed in or signs in now. The panel's own SignedIn and SignIn
// callbacks are used where set, the station's functions otherwise. The reason in why ends the
// status sentence, so it has to read on from the brand name, as in "to publish".
bool TVisualizerMarketPanel::EnsureSignedIn(const UnicodeString& why) {
  const bool signedIn = SignedIn ? SignedIn() : StationSignedIn();
  if (signedIn) return true;
  if (SignIn ? SignIn() : StationSignIn()) return true;
  SetStatus(u"Sign in to " + ZeltoBrandName + u" " + why, true);
  return false;
}

}  // namespace zp
