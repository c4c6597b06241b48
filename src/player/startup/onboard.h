// Onboarding: the first-run window that asks for what this computer still lacks before the main window
// opens (the karaoke folder, the filler-music folder, the show to run), one page per due step. Folder
// choices are tested and counted in the background and stored when the last folder page is left; a
// storing failure is shown and the window stays open. The station is reached through hooks that the
// program installs.
#pragma once
#include <functional>
#include <vector>

#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/list_box.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/form_app_base.h"
#include "player/startup/station_records.h"
#include "show/station/station_onboard.h"

namespace zp {

// The steps (TOnboardStep, TOnboardSteps) are the station's (show/station/station_onboard.h).

// What onboarding asks of the station. Members may be empty: without SetLibraryFolders the folders go
// straight into the application settings; without the show members the show page finds no venues.
struct TOnboardStation {
  // Registers a change listener (GUI thread) and returns its handle for RemoveChangeListener.
  std::function<Int64(std::function<void()>)> AddChangeListener;
  std::function<void(Int64)> RemoveChangeListener;
  // Stores "karaoke_path", "media_path", "no_karaoke_files" and "no_filler_videos"; may raise.
  std::function<void(const UnicodeString& karaoke, const UnicodeString& filler, bool noKaraoke,
                     bool noFiller)>
      SetLibraryFolders;
  std::function<bool()> SignedIn;
  std::function<UnicodeString()> LibraryText;
  std::function<std::vector<TStationVenue>(const UnicodeString& search, bool& ownList)> VenuesToPick;
  std::function<Int64()> VenueID;
  std::function<TStationShow(Int64 venueID)> ShowAt;
  std::function<void(Int64 venueID, Int64 bookID, Double hours, const UnicodeString& venueName)> Go;
  std::function<void()> SignOut;
  // The sign-in dialog (GUI thread).
  std::function<void()> SignIn;
  // The onboarding steps this computer still needs (main thread; waits a bounded time).
  std::function<TOnboardSteps()> StepsNeeded;
};
void SetOnboardStation(TOnboardStation station);
const TOnboardStation& OnboardStation();

// The folder picker: true with the chosen folder, false when cancelled. Without one installed, the
// form layer's folder picker is shown; tests answer it through its responder.
using TSelectDirectory =
    std::function<bool(const UnicodeString& title, const UnicodeString& start, UnicodeString& chosen)>;
void SetSelectDirectory(TSelectDirectory picker);
bool SelectDirectory(const UnicodeString& title, const UnicodeString& start, UnicodeString& chosen);

// "1 " + one, or n grouped in thousands ("1,234") + " " + many.
UnicodeString Plural(Int64 n, const UnicodeString& one, const UnicodeString& many);

class TfrmOnboard : public lcl::TfrmVUR2Oduz {
  ZP_CLASS(TfrmOnboard, lcl::TfrmVUR2Oduz)
 public:
  static TfrmOnboard* CreateFor(TOnboardSteps steps);
  void BeginDetach() override;
  bool HandleEvent(const void* sdlEvent) override;

  void ShowStep();
  void ChooseClick();
  void SkipClick();
  void NextClick();
  void BackClick();
  void GoClick();
  void SwitchClick();
  void JustOpenClick();
  void SearchChange();
  void SearchTimer();
  void LoadShows(const UnicodeString& search);
  void SetStatus(const UnicodeString& text, bool isError);

  TOnboardStep CurStep() const { return FSteps[size_t(FStepIndex)]; }
  bool Done() const { return FDone; }
  bool Busy() const { return FBusy; }
  bool ClosedByUser() const { return FClosedByUser; }
  LongInt StepIndex() const { return FStepIndex; }
  const UnicodeString& KaraokeFolder() const { return FKaraokeFolder; }
  const UnicodeString& FillerFolder() const { return FFillerFolder; }
  // The scan serial of the newest folder scan, and how many scan results were shown.
  LongInt ScansShown() const { return FScansShown; }
  LongInt VenueLoadsShown() const { return FVenueLoadsShown; }
  const std::vector<TStationVenue>& Venues() const { return FVenues; }

  TZDPanel *pnlButtons = nullptr, *pnlBody = nullptr;
  TZDButton *btnBack = nullptr, *btnNext = nullptr, *btnChoose = nullptr;
  TZDLabel *lblJustOpen = nullptr, *lblTitle = nullptr, *lblText = nullptr, *lblLibrary = nullptr,
           *lblPath = nullptr, *lblInfo = nullptr, *lblSkip = nullptr, *lblStatus = nullptr,
           *lblSwitch = nullptr;
  TZDEdit* edSearch = nullptr;
  TZDListBox* lbShows = nullptr;
  lcl::TTimer* tmSearch = nullptr;

 protected:
  void DoCreate() override;
  void DoShow() override;

 private:
  void CheckFolders();
  void ShowFolder(bool karaoke);
  void ScanFolder(const UnicodeString& folder, bool karaoke);
  void FinishFolders(std::function<void()> then);
  void SaySignedIn();
  void ShowLibrary();
  void DoGo(const TStationVenue& venue);
  void CloseWith(lcl::TModalResult result);
  bool FolderPage() const { return CurStep() != obPickShow; }

  std::vector<TOnboardStep> FSteps;
  LongInt FStepIndex = 0;
  bool FDone = false, FBusy = false, FClosedByUser = false;
  LongInt FShowsSerial = 0;
  UnicodeString FKaraokeFolder, FFillerFolder;
  bool FKaraokeDeclined = false, FFillerDeclined = false;
  LongInt FScanSerial = 0, FScansShown = 0, FVenueLoadsShown = 0;
  std::vector<TStationVenue> FVenues;
  Int64 FListener = 0;
  bool FHasListener = false;
};

// Shows the due steps one after the other; true when the last one was completed. closed is true only
// when the close box closed the window before it was done. An empty set shows nothing.
bool RunOnboarding(TOnboardSteps steps, bool& closed);

}  // namespace zp
