// The Visualizers tab (unit "VisualizerMarketTab"): the store of visualizer programs. The store page
// lists the marketplace's visualizers with their covers on the left and, beside it, the selected
// one's detail page (title, picture gallery, description, release facts, the Use button, versions,
// the followed channel and the publisher's tools); the publish page replaces both while it is open.
// A bottom bar holds the progress bar, "Publish a visualizer...", "Refresh", the status line and
// "Stop". Reading the store and decoding pictures run as the window's background work, and the long
// operations as the tab's one job, so the GUI thread never waits on the marketplace.
#pragma once

#include <functional>
#include <vector>

#include "gui/controls/control.h"
#include "gui/controls/zelto_brand.h"
#include "player/ui/mkt_picture.h"
#include "player/ui/vis_market_calls.h"
#include "player/ui/vis_market_job.h"

namespace zp {

class TZDListBox;
class TZDScrollBox;
class TZDLabel;
class TZDComboBox;
class TZDButton;
class TZDMemo;
class TZDEdit;
class TZDProgressBar;
class TMktGallery;
class TGoldButton;

namespace lcl {
class TfrmVUR2Oduz;
class TTimer;
}  // namespace lcl

using TMktUseEvent = std::function<void(const UnicodeString& path)>;
using TMktPathFunc = std::function<UnicodeString()>;
using TMktBoolFunc = std::function<bool()>;

// The channel words stored in the marketplace, and their display names (same order).
extern const char16_t* const CHANNELS[3];
extern const char16_t* const CHANNEL_NAMES[3];

class TVisualizerMarketPanel : public TZDControl {
  ZP_CLASS(TVisualizerMarketPanel, TZDControl)
 public:
  ~TVisualizerMarketPanel() override;
  void Resized() override;

  // ---- panel and store list ----
  void Setup(lcl::TfrmVUR2Oduz* form, TMktPathFunc getPath, TMktBoolFunc isRunning, TMktUseEvent onUse);
  void Shown();
  void DropTextures();
  void PaletteChanged();
  void SetStatus(const UnicodeString& text, bool isError);
  bool Busy() const { return Runner.Busy(); }
  void ShowPage();
  UnicodeString CurrentPath();
  bool VisRunning();
  bool SelVis(vistab::TMktVisualizer& vis);
  bool Mine();
  bool InstalledSlug(const UnicodeString& slug, bool& inUse);
  void LoadList(const UnicodeString& selectSlug);
  void LoadCovers();
  void LoadPage();
  void LoadPictures(const std::vector<vistab::TMktMedia>& media, LongInt generation);
  void LoadPicture(const vistab::TMktMedia& media, LongInt index, LongInt generation);
  void DrawVis(TZDControl* sender, TZDCanvas* canvas, LongInt index, const TZDRect& rect, bool selected,
               bool hover);
  void VisChange();
  void RefreshClick();
  TZDLabel* NewLabel(LongInt fontSize, bool bold, TZDControl* parent);
  TZDButton* NewButton(const UnicodeString& caption, TZDNotifyEvent onClick, TZDControl* parent);

  // ---- the job ----
  void StartJob(const UnicodeString& caption, TMktJobKind kind, TMktWork work, TMktDone done);
  void WorkTimer() { Runner.WorkTimer(); }
  void StopClick() { Runner.StopClick(); }

  // ---- versions, channels, install and use ----
  static UnicodeString ChannelName(const UnicodeString& c);
  static LongInt ChannelIndex(const UnicodeString& c);
  bool SelRel(vistab::TMktRelease& rel);
  bool InstallOf(Int64 releaseId, vistab::TMktInstalled& inst);
  void FillVersions();
  void UpdateButtons();
  void VersionChange();
  void FollowChange();
  void RelChannelChange();
  void UseClick();
  void RemoveClick();

  // ---- publishing and store page editing ----
  void PublishClick() { OpenPublish(false); }
  void UpdateClick() { OpenPublish(true); }
  void OpenPublish(bool update);
  void FillPublish();
  void BrowseClick();
  void BackClick();
  void DoPublishClick();
  void AddShotsClick();
  void DelShotClick();
  void EditDescClick();
  void CancelDescClick();
  void LayoutPublishPage();

  lcl::TfrmVUR2Oduz* OwnerForm = nullptr;
  TMktUseEvent OnUse;
  TMktPathFunc GetPath;
  TMktBoolFunc IsRunning;

  TZDListBox* VisList = nullptr;
  TZDScrollBox* DetailBox = nullptr;
  TZDLabel *TitleLabel = nullptr, *DescLabel = nullptr, *InfoLabel = nullptr, *UseHint = nullptr;
  TZDLabel *VersionHeading = nullptr, *FollowHeading = nullptr, *NewsHeading = nullptr, *NotesLabel = nullptr;
  TZDLabel *PublisherHeading = nullptr, *RelChannelLabel = nullptr, *StatusLine = nullptr;
  TMktGallery* Gallery = nullptr;
  TGoldButton* UseButton = nullptr;
  TZDComboBox *VersionCombo = nullptr, *FollowCombo = nullptr, *RelChannelCombo = nullptr;
  TZDButton* RemoveButton = nullptr;
  TZDButton *AddShotsButton = nullptr, *DelShotButton = nullptr, *UpdateButton = nullptr;
  TZDButton *PublishButton = nullptr, *RefreshButton = nullptr, *StopButton = nullptr;
  TZDButton *EditDescButton = nullptr, *CancelDescButton = nullptr;
  TZDMemo* DescMemo = nullptr;
  bool EditingDesc = false;
  bool EditShownAtLayout = false;
  TZDProgressBar* Progress = nullptr;
  TZDControl* PublishPage = nullptr;
  TZDLabel *PubTitle = nullptr, *PubPathLabel = nullptr, *PubNameLabel = nullptr, *PubSlugLabel = nullptr;
  TZDLabel *PubVersionLabel = nullptr, *PubChannelLabel = nullptr, *PubDescLabel = nullptr;
  TZDLabel *PubNotesLabel = nullptr, *PubNote = nullptr;
  TZDEdit *PubPathEdit = nullptr, *PubNameEdit = nullptr, *PubSlugEdit = nullptr, *PubVersionEdit = nullptr;
  TZDComboBox* PubChannelCombo = nullptr;
  TZDMemo *PubDescMemo = nullptr, *PubNotesMemo = nullptr;
  TZDButton *BrowseButton = nullptr, *DoPublishButton = nullptr, *BackButton = nullptr;
  lcl::TTimer* JobTimer = nullptr;
  bool Publishing = false;
  std::vector<vistab::TMktVisualizer> Visualizers;
  std::vector<TZDTexture*> Covers;
  std::vector<vistab::TMktRelease> Releases;
  std::vector<vistab::TMktMedia> Media;
  std::vector<vistab::TMktInstalled> Installs;
  bool Loaded = false;
  bool Filling = false;
  LongInt PageGeneration = 0;
  LongInt Unfinished = 0;
  // Numbers the list loads like PageGeneration: a load that finishes after a later one started is
  // dropped, so a slow older answer never replaces a newer list.
  LongInt ListGeneration = 0;
  TZeltoPalette Palette;
  // The tab's one job at a time; its view is this panel.
  TMktJobRunner Runner;

  // ---- hooks (tests) ----
  // Runs a background step and then a finishing step on the GUI thread (the owner form's while-open
  // lazy work unless set).
  std::function<void(std::function<void()> work, std::function<void()> finish)> RunWork;
  // Today's date as "yyyy.mm.dd" (the local clock unless set).
  std::function<UnicodeString()> TodayText;
  // Whether the station is signed in, and the sign-in dialog (the station's unless set).
  std::function<bool()> SignedIn;
  std::function<bool()> SignIn;
  // The screenshot files to add, chosen under that title (the toolkit's open dialog unless set).
  std::function<std::vector<UnicodeString>(const UnicodeString& title)> PickScreenshots;

 private:
  void Work(std::function<void()> work, std::function<void()> finish);
  void FreeCovers();
  bool EnsureSignedIn(const UnicodeString& why);
};

}  // namespace zp
