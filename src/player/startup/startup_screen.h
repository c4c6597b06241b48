// The start-up screen: the modal window that asks how this run of the player is used (online or
// offline; a show, just playing, or the library) and walks a show through which show, where and when,
// then begins it on the back end or stores it as the pending show. Its art strip is welcome_art.h; its
// times and texts are startup_times.h. The station is reached through hooks the program installs; with
// none installed the screen runs offline-only: nobody is signed in and no venue or show is found.
#pragma once
#include <functional>
#include <vector>

#include "gui/audio_widgets/accel_buttons.h"
#include "gui/controls/combo_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/spin_image.h"
#include "gui/lcl/form_app_base.h"
#include "gui/render/glow_layer.h"
#include "player/startup/station_records.h"
#include "player/startup/welcome_art.h"

namespace zp {

enum TStartupChoice : Byte { scClosed = 0, scOffline = 1, scPlaying = 2, scLibrary = 3, scShow = 4 };
enum TStartupPage : Byte { spMode = 0, spPurpose = 1, spShows = 2, spWhere = 3, spWhen = 4 };
enum TChoiceKind : Byte {
  ckOffline = 0,
  ckOnline,
  ckShow,
  ckPlay,
  ckLibrary,
  ckPopup,
  ckRegular,
  ckNewRegular,
  ckVenue,
  ckNewPlace
};

// One row of the choice list.
struct TChoiceRow {
  UnicodeString Caption, Detail;
  TChoiceKind Kind = ckOffline;
  // Index into the regular shows or venues the row stands for; -1 none.
  LongInt Index = -1;
};

// What the start-up screen asks of the station. Every member may be empty; the screen then behaves as
// with no back end: online mode is only a flag, nobody signs in, no shows or venues are found, and
// adding a place or beginning a show fails with a message saying there is no station. The work
// bodies run these on worker threads; Now, Offline, SetOffline, SignedIn, SignIn, SignInThen and
// UserNick run on the GUI thread.
struct TStartupStation {
  std::function<TDateTime()> Now;
  std::function<bool()> Offline;
  std::function<void(bool)> SetOffline;
  std::function<bool()> SignedIn;
  // The modal sign-in box.
  std::function<void()> SignIn;
  // A saved sign-in restored, else the sign-in box; then done() on the GUI thread.
  std::function<void(std::function<void()> done)> SignInThen;
  std::function<void()> SignOut;
  std::function<UnicodeString()> UserNick;
  std::function<std::vector<TStationRegularShow>()> RegularShows;
  std::function<TDateTime(const TStationRegularShow&)> NextStart;
  std::function<TStationLocation()> Locate;
  std::function<std::vector<TStationVenue>(const UnicodeString& search, LongInt limit, Double latitude,
                                           Double longitude)>
      NearbyVenues;
  std::function<TStationVenue(const UnicodeString& name, Double latitude, Double longitude)> AddVenue;
  std::function<TStationShow(Int64 venueID)> ShowAt;
  std::function<Int64(const TStationRegularShow&)> SaveRegularShow;
  // True when the show was opened now, false when it was stored as the pending show.
  std::function<bool(const TStationPlan&)> BeginShow;
};
void SetStartupStation(TStartupStation station);
const TStartupStation& StartupStation();

// The web service's display name (application setting "web_service_name", default the product's web
// address).
UnicodeString WebServiceName();

// The background: a warm vertical gradient under three slowly drifting glows.
class TWelcomeBack : public TZDControl {
  ZP_CLASS(TWelcomeBack, TZDControl)
 public:
  void Init() override;
  void BeginDetach() override;
  // Animates from the moment it is on a surface.
  void SurfaceChanged() override;
  void Animate(Double elapsed) override;
  void Paint(TZDCanvas* canvas) override;
  Double Time = 0;
  // The width of the opaque art strip over its left edge: nothing of the background shows there, so
  // it is not drawn.
  Single CoveredLeft = 0;
  // The three drifting glows, each drawn once into a picture of its own and added from there.
  TZDGlowLayer Glows[3];
};

// A glow button that takes its colours from the palette in force before each paint.
class TGoldButton : public TZDGlowButton {
  ZP_CLASS(TGoldButton, TZDGlowButton)
 public:
  void Init() override;
  void Paint(TZDCanvas* canvas) override;
  bool PaletteColours = false;
};

class TfrmStartup : public lcl::TfrmVUR2Oduz {
  ZP_CLASS(TfrmStartup, lcl::TfrmVUR2Oduz)
 public:
  static TfrmStartup* CreateAt(TStartupPage startPage, bool showSetup);
  void BeginDetach() override;
  bool HandleEvent(const void* sdlEvent) override;

  // Window and controls.
  void MakeControls();
  void Layout();
  TZDLabel* NewLabel(TZDControl* parent, LongInt size, bool bold, TZDColor colour);
  void ThemeChange();
  void ApplyTheme();
  void DrawRow(TZDControl* sender, TZDCanvas* canvas, LongInt index, const TZDRect& rect, bool selected,
               bool hot);

  // Pages.
  void ShowPage();
  void Go(TStartupPage page, bool push = true);
  void Finish(TStartupChoice choice);
  void SetStatus(const UnicodeString& text, bool isError);
  static void AddRow(std::vector<TChoiceRow>& rows, const UnicodeString& caption, const UnicodeString& detail,
                     TChoiceKind kind, LongInt index = -1);
  void SetRows(std::vector<TChoiceRow> rows, LongInt preferred);
  bool Picked(TChoiceRow& row);
  // Enter and Escape; the key is set to 0 when the page used it.
  void PageKeyDown(Word& key);
  void BackClick();
  void NextClick();
  void SwitchClick();
  void SearchTimerTick();
  void LoadShows();
  void LoadVenues();
  void FillStartTimes(TDateTime preferred);
  void FillCloseTimes();
  TStationPlan Plan();
  void UpdateSummary();
  UnicodeString WhereText(const std::vector<TStationVenue>& venues) const;

  TStartupPage Page() const { return FPage; }
  TStartupChoice Choice() const { return FChoice; }
  bool Busy() const { return FBusy; }
  const std::vector<TStartupPage>& History() const { return FHistory; }
  const std::vector<TChoiceRow>& Rows() const { return FRows; }
  const std::vector<TDateTime>& StartTimes() const { return FStartTimes; }
  const std::vector<TDateTime>& CloseTimes() const { return FCloseTimes; }
  bool StatusIsError() const { return FStatusError; }
  LongInt VenueRequest() const { return FVenueRequest; }
  // Venue searches whose result was shown.
  LongInt VenueResultsShown() const { return FVenueResultsShown; }
  // The window colour (set before the first theme change, then the palette's background).
  TZDColor WindowColour() const;

  TWelcomeBack* Back = nullptr;
  TWelcomeArt* Art = nullptr;
  TZDLabel *Kicker = nullptr, *Title = nullptr, *Subtitle = nullptr;
  TZDEdit* Search = nullptr;
  TZDListBox* List = nullptr;
  TZDControl* WhenPanel = nullptr;
  TZDLabel *StartsLabel = nullptr, *OpenLabel = nullptr, *MinutesLabel = nullptr, *ClosesLabel = nullptr,
           *Summary = nullptr;
  TZDComboBox *StartBox = nullptr, *CloseBox = nullptr;
  TZDSpinEdit* OpenMinutes = nullptr;
  TZDLabel *Status = nullptr, *SwitchLink = nullptr;
  TGoldButton *BackButton = nullptr, *NextButton = nullptr;
  TZDLabel* ThemeLabel = nullptr;
  TZDComboBox* ThemeBox = nullptr;
  lcl::TTimer* SearchTimer = nullptr;

 protected:
  void DoShow() override;

 private:
  TDateTime Now() const;
  void ModeStep(const TChoiceRow& row);
  void SignInStep();
  void AddNewPlace();
  void NextWhen();
  void BeginShow(const TStationPlan& plan, TChoiceKind kind, const TStationRegularShow& regular);
  void BuildShowsPage();
  void BuildVenueRows(const UnicodeString& search, const UnicodeString& error);
  void SetNextEnabled(bool enabled);
  void ResetRegularShow();

  TStartupPage FPage = spMode;
  std::vector<TStartupPage> FHistory;
  std::vector<TChoiceRow> FRows;
  bool FBusy = false;
  TStartupChoice FChoice = scClosed;
  bool FShowSetup = false;
  std::vector<TStationRegularShow> FRegularShows;
  bool FShowsLoaded = false;
  std::vector<TStationVenue> FVenues;
  TStationLocation FLocation;
  bool FLocated = false;
  LongInt FVenueRequest = 0, FVenueResultsShown = 0;
  TChoiceKind FShowKind = ckPopup;
  TStationRegularShow FRegularShow;
  TStationVenue FVenue;
  std::vector<TDateTime> FStartTimes, FCloseTimes;
  TDateTime FLastStart = 0;
  bool FStatusError = false;
  // The time boxes are being filled in code: their change handlers wait.
  bool FFilling = false;
};

// The start-up screen from its first page; what the user chose.
TStartupChoice RunStartup();
// The show pages for a user who is online (leaving offline mode and signing in first); true when a
// show was begun or scheduled.
bool RunShowSetup();

}  // namespace zp
