// The start-up screen's pages: the choice rows, the keys, the station calls in the background, the
// start and closing times offered, and what the screen hands back.
#include <cmath>
#include <memory>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "foundation/system/debug_log.h"
#include "gui/lcl/dialogs.h"
#include "player/startup/session.h"
#include "player/startup/startup_screen.h"
#include "player/startup/startup_times.h"

namespace zp {

namespace {

// Colours are packed as alpha, red, green, blue, so this one is opaque with red 0xFF, green 0x7A
// and blue 0x5C.
constexpr TZDColor kErrorColour = 0xFFFF7A5Cu;
const char16_t* const kNotSignedIn = u"Not signed in. Sign in to play online, or pick Offline.";

// Offline mode while no station is installed.
bool gOfflineFlag = false;

// Reads the installed station afresh on each call, so a newly installed one counts from the next
// call on. Its functions may be empty, which is why callers test one before calling it.
const TStartupStation& S() {
  return StartupStation();
}

// The station's own answer wins over gOfflineFlag. A station should supply Offline and SetOffline
// together: with only one of them, reading and writing would use different places.
bool ScreenOffline() {
  return S().Offline ? S().Offline() : gOfflineFlag;
}

void ScreenSetOffline(bool value) {
  if (S().SetOffline)
    S().SetOffline(value);
  else
    gOfflineFlag = value;
}

bool ScreenSignedIn() {
  return S().SignedIn ? S().SignedIn() : KJSess.LoggedIn();
}

// Does nothing when the station has no SignIn, so callers ask ScreenSignedIn afterwards instead of
// assuming success.
void ScreenSignIn() {
  if (S().SignIn) S().SignIn();
}

UnicodeString UserNick() {
  return S().UserNick ? S().UserNick() : KJSess.UserNick();
}

// Called inside the try blocks of the background work, where the exception ends up as the error
// text shown in the status line.
[[noreturn]] void NoStation() {
  throw Exception(u"There is no station to reach: ZeltoPlayer runs without its back end.");
}

// The start rounded to the nearest quarter hour, as minutes after midnight.
LongInt QuarterMinute(TDateTime t) {
  // The product is taken before the remainder, so late evenings wrap to midnight. 20:07 is minute
  // 1207, which rounds to 80 quarters, or 1200 (20:00); 23:55 is 1435, which rounds to 96
  // quarters, or 1440, and becomes 0.
  return LongInt(std::lround(MinuteOfDayExact(t) / 15.0)) * 15 % 1440;
}

}  // namespace

// The screen's time comparisons go through this clock, so a station that supplies Now moves the
// offered times and the "open now" test together.
TDateTime TfrmStartup::Now() const {
  return S().Now ? S().Now() : LogNow();
}

void TfrmStartup::SetNextEnabled(bool enabled) {
  NextButton->SetEnabled(enabled);
  NextButton->Invalidate();
}

// An empty text hides the line. FStatusError is set only for an error that is really showing;
// ApplyTheme reads it to leave the error colour alone when the theme changes.
void TfrmStartup::SetStatus(const UnicodeString& text, bool isError) {
  FStatusError = isError && !text.empty();
  Status->SetCaption(text);
  Status->TextColor = isError ? kErrorColour : C_CREAM_DIM();
  Status->SetVisible(!text.empty());
}

// For a show or a venue, index is the position in FRegularShows or FVenues, not the row number.
// NextClick uses it to find the entry again.
void TfrmStartup::AddRow(std::vector<TChoiceRow>& rows, const UnicodeString& caption,
                         const UnicodeString& detail, TChoiceKind kind, LongInt index) {
  rows.push_back({caption, detail, kind, index});
}

// FRows and the list's items must stay parallel, because Picked and DrawRow look up FRows by the
// list's index. Change the rows through here rather than touching either one alone.
void TfrmStartup::SetRows(std::vector<TChoiceRow> rows, LongInt preferred) {
  FRows = std::move(rows);
  TZDStrings* items = List->GetItems();
  items->BeginUpdate();
  items->Clear();
  for (const TChoiceRow& r : FRows) items->Add(r.Caption);
  items->EndUpdate();
  // The empty case is tested first because clamp needs an upper bound that is not below the lower
  // one. With three rows, a preferred index of 7 selects row 2 and -1 selects row 0.
  List->SetItemIndex(FRows.empty() ? -1 : std::clamp<LongInt>(preferred, 0, LongInt(FRows.size()) - 1));
  List->Invalidate();
}

// Hands out a copy, so the row stays valid when the next page replaces FRows. On false the
// caller's row is untouched and the status line already says why.
bool TfrmStartup::Picked(TChoiceRow& row) {
  const LongInt i = List->GetItemIndex();
  if (i < 0 || size_t(i) >= FRows.size()) {
    SetStatus(u"Pick one in the list first.", true);
    return false;
  }
  row = FRows[size_t(i)];
  return true;
}

// The page being left is pushed before FPage is overwritten; BackClick pops it. Pass push as false
// when there should be no way back to it.
void TfrmStartup::Go(TStartupPage page, bool push) {
  if (push) FHistory.push_back(FPage);
  FPage = page;
  ShowPage();
}

// Setting ModalResult ends ShowModal, and it also tells a late sign-in callback that the screen is
// done. A window that is not modal has no such loop to end, so it is hidden here.
void TfrmStartup::Finish(TStartupChoice choice) {
  FChoice = choice;
  Log(u"Startup: " + IntToStr(Int64(choice)) + u" (0 closed, 1 offline, 2 playing, 3 library, 4 show)");
  ModalResult = lcl::mrOk;
  if (!Modal()) Hide();
}

// ---- showing a page ------------------------------------------------------------------------------

void TfrmStartup::BuildShowsPage() {
  Title->SetCaption(u"Which show?");
  Subtitle->SetCaption(u"");
  std::vector<TChoiceRow> rows;
  AddRow(rows, u"New pop-up show", u"Just this once. It is not saved", ckPopup);
  const LongInt today = WeekdayOf(Now());
  // Holds a row number, with -1 meaning that no show of today has been found yet.
  LongInt preferred = -1;
  for (size_t i = 0; i < FRegularShows.size(); ++i) {
    const TStationRegularShow& s = FRegularShows[i];
    UnicodeString detail = s.WhenText();
    if (s.GuildShow && !s.GuildName.empty())
      detail = detail.empty() ? s.GuildName : detail + u", " + s.GuildName;
    if (detail.empty()) detail = u"Your regular show";
    // Read before the row is added, so rows.size() is the number the row will get. The pop-up row
    // is row 0, so the show at i = 2 becomes row 3. The first show of today wins; later ones do
    // not replace it.
    if (preferred < 0 && s.Weekday == today) preferred = LongInt(rows.size());
    AddRow(rows, s.VenueName, detail, ckRegular, LongInt(i));
  }
  AddRow(rows, u"New regular show", u"Set it up once and it is saved: next time it is one pick",
         ckNewRegular);
  // Without a show today the selection falls on the pop-up row.
  SetRows(std::move(rows), preferred < 0 ? 0 : preferred);
  SwitchLink->SetCaption(u"Not " + UserNick() + u"? Sign in as someone else");
  SwitchLink->SetVisible(true);
}

// Rebuilds the whole page from the fields and may be called again for the same page. It clears the
// status line, so a message meant to stay must be set after this call or after Go.
void TfrmStartup::ShowPage() {
  // Back is null when MakeControls gave up early, and then there are no controls to fill.
  if (!Back) return;
  WhenPanel->SetVisible(FPage == spWhen);
  List->SetVisible(FPage != spWhen);
  Search->SetVisible(FPage == spWhere);
  SwitchLink->SetVisible(false);
  BackButton->SetVisible(!FHistory.empty());
  SetNextEnabled(!FBusy);
  NextButton->SetCaption(u"Next");
  SetStatus(u"", false);
  switch (FPage) {
    case spMode: {
      Title->SetCaption(u"Welcome to ZeltoPlayer");
      Subtitle->SetCaption(u"How do you want to play today?");
      std::vector<TChoiceRow> rows;
      AddRow(rows, u"Online",
             u"Sign in to " + WebServiceName() + u": your shows, song requests, cloud library and file sync",
             ckOnline);
      AddRow(rows, u"Offline", u"Only what is on this computer. No sign-in, no file sync, no online search",
             ckOffline);
      SetRows(std::move(rows), 0);
      break;
    }
    case spPurpose: {
      const UnicodeString nick = UserNick();
      Title->SetCaption(u"Hi, " + nick + u"!");
      Subtitle->SetCaption(u"What brings you here?");
      std::vector<TChoiceRow> rows;
      AddRow(rows, u"Start my show", u"Open song requests for a show, now or later tonight", ckShow);
      AddRow(rows, u"Just playing around", u"Open ZeltoPlayer, no show", ckPlay);
      AddRow(rows, u"Manage my library and files",
             u"Your karaoke and filler music folders, USB drives and other song folders", ckLibrary);
      SetRows(std::move(rows), 0);
      SwitchLink->SetCaption(u"Not " + nick + u"? Sign in as someone else");
      SwitchLink->SetVisible(true);
      break;
    }
    case spShows:
      BuildShowsPage();
      // The reply sets FShowsLoaded before it calls ShowPage again, so that second pass does not
      // start another load.
      if (!FShowsLoaded) LoadShows();
      break;
    case spWhere:
      Title->SetCaption(u"Where are you?");
      // The empty list asks for the wording about the location alone, since FVenues may still hold
      // the result of an earlier search.
      Subtitle->SetCaption(FLocated ? WhereText({}) : UnicodeString(u"Finding where this computer is..."));
      // FRows is empty when the page is entered from another one, and this also removes that
      // page's items from the list. When the same page is shown again, its rows stay until the new
      // answer arrives.
      if (FRows.empty()) SetRows({}, 0);
      LoadVenues();
      break;
    case spWhen: {
      Title->SetCaption(u"Showtime?");
      const UnicodeString& venue = FVenue.VenueName;
      if (FShowKind == ckRegular)
        Subtitle->SetCaption(u"Your regular show at " + venue + u".");
      else if (FShowKind == ckNewRegular)
        Subtitle->SetCaption(u"Your regular show at " + venue + u". It is saved for next time.");
      else
        Subtitle->SetCaption(u"Pop-up show at " + venue + u".");
      // FFilling makes FillCloseTimes and UpdateSummary return at once, so a change event raised
      // while the controls are half filled does not compute from mixed old and new values.
      FFilling = true;
      OpenMinutes->SetValue(FRegularShow.OpenMinutes);
      CloseBox->GetItems()->Clear();
      CloseBox->SetItemIndex(-1);
      FFilling = false;
      // With no closing time left, FillCloseTimes takes the length from the regular show or the
      // default, not from a show looked at earlier.
      FCloseTimes.clear();
      TDateTime preferred = 0;
      if (FShowKind == ckRegular && S().NextStart) preferred = S().NextStart(FRegularShow);
      // The order matters: the closing times are built from the selected start, and the summary
      // reads both selections.
      FillStartTimes(preferred);
      FillCloseTimes();
      UpdateSummary();
      break;
    }
  }
  // Indexed by FPage, so the order here must follow the values of TStartupPage, and a new page
  // needs an entry.
  static const char16_t* const kickers[5] = {u"WELCOME", u"SIGNED IN", u"YOUR SHOW",
                                             u"YOUR SHOW  \u00B7  WHERE", u"YOUR SHOW  \u00B7  WHEN"};
  Kicker->SetCaption(kickers[FPage]);
  Layout();
  if (FPage != spWhen && List->CanFocus()) List->SetFocus();
  NextButton->Invalidate();
  Back->Invalidate();
}

// ---- keys, Back and Next -------------------------------------------------------------------------

void TfrmStartup::PageKeyDown(Word& key) {
  // Setting key to 0 tells HandleEvent that the key is used up. Enter is consumed even while Next
  // is disabled, whereas Escape on a page without Back passes on to the window.
  if (key == 13) {
    key = 0;
    if (NextButton->Enabled) NextClick();
  } else if (key == 27 && BackButton->Visible) {
    key = 0;
    BackClick();
  }
}

void TfrmStartup::BackClick() {
  // While work is running its reply still expects the page it started from, so Back waits for it.
  if (FBusy || FHistory.empty()) return;
  FPage = FHistory.back();
  FHistory.pop_back();
  // Makes ShowPage start with an empty list, which LoadVenues then fills.
  if (FPage == spWhere) FRows.clear();
  ShowPage();
}

void TfrmStartup::ResetRegularShow() {
  FRegularShow = {};
  // Here -1 means "not set", because 0 is a real value: minute 0 is midnight. FillCloseTimes
  // relies on this when it tests EndMinute >= 0.
  FRegularShow.Weekday = FRegularShow.StartMinute = FRegularShow.EndMinute = -1;
  FRegularShow.OpenMinutes = 15;
}

void TfrmStartup::NextClick() {
  if (FBusy) return;
  SetStatus(u"", false);
  // This page has no list, so it must branch off before Picked, which would complain about a
  // missing selection.
  if (FPage == spWhen) {
    NextWhen();
    return;
  }
  TChoiceRow row;
  if (!Picked(row)) return;
  switch (FPage) {
    case spMode:
      ModeStep(row);
      break;
    case spPurpose:
      if (row.Kind == ckShow)
        Go(spShows);
      else if (row.Kind == ckPlay)
        Finish(scPlaying);
      else if (row.Kind == ckLibrary)
        Finish(scLibrary);
      break;
    case spShows:
      FShowKind = row.Kind;
      // Both are cleared before the new pick is filled in, so the ShowID, times or venue of a show
      // chosen earlier do not end up in this plan.
      ResetRegularShow();
      FVenue = {};
      if (row.Kind == ckRegular && row.Index >= 0 && size_t(row.Index) < FRegularShows.size()) {
        FRegularShow = FRegularShows[size_t(row.Index)];
        FVenue.VenueID = FRegularShow.VenueID;
        FVenue.VenueName = FRegularShow.VenueName;
        FVenue.BookID = FRegularShow.BookID;
        Go(spWhen);
      } else {
        // These rows are shows, not places; clearing them keeps them from being offered on the
        // next page.
        FRows.clear();
        Go(spWhere);
      }
      break;
    case spWhere:
      if (row.Kind == ckVenue && row.Index >= 0 && size_t(row.Index) < FVenues.size()) {
        FVenue = FVenues[size_t(row.Index)];
        // The station picks the book.
        FVenue.BookID = 0;
        Go(spWhen);
      } else if (row.Kind == ckNewPlace) {
        AddNewPlace();
      }
      break;
    case spWhen:
      break;
  }
}

void TfrmStartup::ModeStep(const TChoiceRow& row) {
  if (row.Kind == ckOffline) {
    ScreenSetOffline(true);
    Finish(scOffline);
    return;
  }
  // Online mode is set before the sign-in is tried, and it stays set if the sign-in fails.
  ScreenSetOffline(false);
  if (ScreenSignedIn())
    Go(spPurpose);
  else
    SignInStep();
}

void TfrmStartup::SignInStep() {
  // Keeps Next, Back and the switch link from acting until the callback below clears it.
  FBusy = true;
  SetNextEnabled(false);
  SetStatus(u"Signing in...", false);
  // The callback may come after the screen has gone: it checks the window's token before anything.
  lcl::IFormAlive token = AliveToken();
  auto done = [this, token] {
    // The token must be tested first: ModalResult belongs to the window and may only be read while
    // the window is alive. The second test drops a reply that comes after the screen was closed or
    // finished.
    if (!token->o()->Alive || ModalResult != lcl::mrNone) return;
    FBusy = false;
    SetNextEnabled(true);
    if (ScreenSignedIn())
      Go(spPurpose);
    else
      SetStatus(kNotSignedIn, true);
  };
  // With SignInThen the callback runs whenever the station calls it; otherwise SignIn returns
  // first and the callback follows directly. Both ways end in the same test of ScreenSignedIn.
  if (S().SignInThen) {
    S().SignInThen(done);
  } else {
    ScreenSignIn();
    done();
  }
}

void TfrmStartup::SwitchClick() {
  if (FBusy) return;
  FBusy = true;
  SetStatus(u"", false);
  const bool signedIn = ScreenSignedIn();
  // A copy, so that the work captures neither the window nor a reference to the station.
  const std::function<void()> signOut = S().SignOut;
  LazyWorkWhileOpen(
      [signedIn, signOut] {
        if (!signedIn || !signOut) return;
        try {
          // A failed sign-out is only logged, and the new sign-in goes ahead regardless.
          signOut();
        } catch (const std::exception& e) {
          Log(u"Startup: sign-out: " + AnonExceptionMessage(e));
        }
      },
      [this] {
        FBusy = false;
        ScreenSignIn();
        // The shows belong to the previous user. Clearing the flag as well makes the shows page
        // load them again for the new one.
        FRegularShows.clear();
        FShowsLoaded = false;
        if (ScreenSignedIn()) {
          ShowPage();
        } else {
          // The earlier pages assume a signed-in user, so Back must not lead there. The message
          // comes after Go because ShowPage clears the status line.
          FHistory.clear();
          Go(spMode, false);
          SetStatus(kNotSignedIn, true);
        }
      },
      {lcl::woNeverCancel});
}

// ---- regular shows and venues --------------------------------------------------------------------

void TfrmStartup::LoadShows() {
  SetStatus(u"Looking up your shows...", false);
  struct TResult {
    std::vector<TStationRegularShow> Shows;
    UnicodeString Error;
  };
  // Shared by the two functions below: the work fills it and the reply reads it, so the work never
  // touches the window's fields.
  auto result = std::make_shared<TResult>();
  const auto fetch = S().RegularShows;
  LaneWorkWhileOpen(
      lcl::lpCancelActive, u"StartupShows",
      [result, fetch] {
        try {
          if (fetch) result->Shows = fetch();
        } catch (const std::exception& e) {
          result->Error = AnonExceptionMessage(e);
        }
      },
      [this, result] {
        // Set even after an error; otherwise the ShowPage call below would start the load again,
        // without end. The result is kept even if the user has moved to another page, ready for
        // their return.
        FShowsLoaded = true;
        FRegularShows = result->Shows;
        if (FPage != spShows) return;
        ShowPage();
        if (!result->Error.empty())
          SetStatus(u"Your regular shows could not be loaded: " + result->Error, true);
        else
          SetStatus(u"", false);
      });
}

void TfrmStartup::SearchTimerTick() {
  // Switching itself off makes the timer fire once per pause in typing. The page is tested because
  // the user may have left during the wait.
  SearchTimer->SetEnabled(false);
  if (FPage == spWhere) LoadVenues();
}

void TfrmStartup::LoadVenues() {
  // Numbers the lookups so that only the newest one fills the list. If lookup 3 answers after
  // lookup 4 was started, 3 no longer equals FVenueRequest and its venues are dropped.
  const LongInt request = ++FVenueRequest;
  struct TResult {
    std::vector<TStationVenue> Venues;
    TStationLocation Location;
    UnicodeString Error;
  };
  auto result = std::make_shared<TResult>();
  result->Location = FLocation;
  const UnicodeString search = Trim(Search->GetText());
  // The computer is located until one lookup has come back; later searches reuse FLocation.
  const bool locateFirst = !FLocated;
  SetStatus(u"Looking for places near you...", false);
  const auto locate = S().Locate;
  const auto nearby = S().NearbyVenues;
  LaneWorkWhileOpen(
      lcl::lpCancelActive, u"StartupVenues",
      [result, search, locateFirst, locate, nearby] {
        try {
          // If locating throws, the nearby search is skipped too, and the old location remains in
          // the result.
          if (locateFirst && locate) result->Location = locate();
          if (nearby)
            result->Venues = nearby(search, 40, result->Location.Latitude, result->Location.Longitude);
          if (result->Venues.size() > 40) result->Venues.resize(40);
        } catch (const std::exception& e) {
          result->Error = AnonExceptionMessage(e);
        }
      },
      [this, result, request, search, locateFirst] {
        // Done before the test for outdated replies, because the location is useful even when the
        // venues are not. FLocated is set after a failure as well, so locating is not tried again
        // on this screen.
        if (locateFirst) {
          FLocation = result->Location;
          FLocated = true;
        }
        if (request != FVenueRequest || FPage != spWhere) return;
        ++FVenueResultsShown;
        FVenues = result->Venues;
        BuildVenueRows(search, result->Error);
      });
}

// Here search is the text the lookup was made with, which may differ from what the box holds by
// now.
void TfrmStartup::BuildVenueRows(const UnicodeString& search, const UnicodeString& error) {
  std::vector<TChoiceRow> rows;
  bool exact = false;
  for (size_t i = 0; i < FVenues.size(); ++i) {
    const TStationVenue& v = FVenues[i];
    UnicodeString detail = DistanceText(v.DistanceKm);
    if (v.Mine)
      detail = detail.empty() ? UnicodeString(u"You have a show here") : detail + u". You have a show here";
    AddRow(rows, v.VenueName, detail, ckVenue, LongInt(i));
    // CompareText ignores case, so typing "blue moon" when "Blue Moon" is listed counts as found,
    // and no row for adding it again is offered.
    if (!search.empty() && CompareText(Trim(v.VenueName), search) == 0) exact = true;
  }
  UnicodeString near;
  if (FLocation.Source == lsDevice)
    near = u", right where you are";
  else if (FLocation.Valid && !FLocation.Text().empty())
    near = u" (near " + FLocation.Text() + u")";
  if (search.empty())
    AddRow(rows, u"Somewhere new", u"Type the name of the place above, then pick this", ckNewPlace);
  else if (!exact)
    AddRow(rows, u"Somewhere new: " + search, u"Add it as a new place" + near, ckNewPlace);
  SetRows(std::move(rows), 0);
  Subtitle->SetCaption(WhereText(FVenues));
  if (!error.empty())
    SetStatus(u"The places could not be looked up: " + error, true);
  else
    SetStatus(u"", false);
}

UnicodeString TfrmStartup::WhereText(const std::vector<TStationVenue>& venues) const {
  // Takes the first venue as the nearest, so the wording depends on the order the station returns.
  if (!venues.empty()) return u"Are you at " + venues.front().VenueName + u"? Pick the place, nearest first.";
  switch (FLocation.Source) {
    case lsDevice: {
      UnicodeString s = u"Found by this computer's location";
      // The accuracy is shown in whole metres, so 34.6 becomes "within 35 m"; zero or less leaves
      // it out.
      if (FLocation.AccuracyM > 0) s += u" (within " + IntToStr(std::llround(FLocation.AccuracyM)) + u" m)";
      return s + u". Pick the place, nearest first.";
    }
    case lsAddress:
      if (!FLocation.Text().empty())
        return u"Looks like " + FLocation.Text() +
               u" (from your internet address). Pick the place, nearest first.";
      return u"Pick the place, nearest first.";
    case lsNone:
      break;
  }
  return u"Pick the place, or type its name.";
}

void TfrmStartup::AddNewPlace() {
  // The name is read from the box at this moment, not from the row's caption, and the question
  // below shows what will be added.
  const UnicodeString name = Trim(Search->GetText());
  if (name.empty()) {
    SetStatus(u"Type the name of the place first.", true);
    Search->SetFocus();
    return;
  }
  UnicodeString question = u"Add \"" + name + u"\" as a new place on " + WebServiceName();
  if (FLocation.Valid && !FLocation.Text().empty()) question += u", near " + FLocation.Text();
  question += u"?";
  if (lcl::MessageDlg(u"A new place", question, lcl::mtConfirmation, {lcl::mbYes, lcl::mbNo}) != lcl::mrYes)
    return;
  // Set only after the user has agreed, so answering No leaves the page usable as it was.
  FBusy = true;
  SetNextEnabled(false);
  SetStatus(u"Adding " + name + u"...", false);
  struct TResult {
    TStationVenue Venue;
    UnicodeString Error;
  };
  auto result = std::make_shared<TResult>();
  const auto add = S().AddVenue;
  const Double lat = FLocation.Latitude, lon = FLocation.Longitude;
  LazyWorkWhileOpen(
      [result, add, name, lat, lon] {
        try {
          if (!add) NoStation();
          result->Venue = add(name, lat, lon);
        } catch (const std::exception& e) {
          result->Error = AnonExceptionMessage(e);
        }
      },
      [this, result] {
        // Must come before Go, because ShowPage enables Next according to FBusy.
        FBusy = false;
        SetNextEnabled(true);
        if (!result->Error.empty()) {
          SetStatus(u"Could not add the place: " + result->Error, true);
          return;
        }
        FVenue = result->Venue;
        Go(spWhen);
      },
      {lcl::woNeverCancel});
}

// ---- when ----------------------------------------------------------------------------------------

void TfrmStartup::FillStartTimes(TDateTime preferred) {
  // FStartTimes and the box's items come from the same list and must stay parallel, since the
  // selected index is used to look up the time.
  const TTimeList list = StartTimeList(Now(), preferred);
  FFilling = true;
  TZDStrings* items = StartBox->GetItems();
  items->BeginUpdate();
  items->Clear();
  for (const UnicodeString& s : list.Items) items->Add(s);
  items->EndUpdate();
  FStartTimes = list.Times;
  StartBox->SetItemIndex(list.Selected);
  FFilling = false;
}

void TfrmStartup::FillCloseTimes() {
  if (FFilling) return;
  const LongInt si = StartBox->GetItemIndex();
  if (si < 0 || size_t(si) >= FStartTimes.size()) return;
  const TDateTime start = FStartTimes[size_t(si)];
  // The wanted length comes from the closing time now selected, else from the regular show, else
  // from the default. Moving a show of 20:00 to midnight to a start of 21:00 therefore keeps four
  // hours and asks for 01:00.
  Double wanted = kDefaultShowLength;
  const LongInt ci = CloseBox->GetItemIndex();
  if (ci >= 0 && size_t(ci) < FCloseTimes.size()) {
    // FLastStart is the start for which the present closing times were built, so the difference is
    // the length the user saw.
    wanted = FCloseTimes[size_t(ci)] - FLastStart;
  } else if (FRegularShow.EndMinute >= 0) {
    // A show may run past midnight. An end at minute 60 (01:00) and a start at 1260 (21:00) give
    // -1200, and adding 1440 makes 240 minutes. Equal times count as a full day.
    LongInt minutes = FRegularShow.EndMinute - MinuteOfDay(start);
    if (minutes <= 0) minutes += 1440;
    wanted = minutes / 1440.0;
  }
  const TTimeList list = CloseTimeList(start, wanted, Now());
  FFilling = true;
  TZDStrings* items = CloseBox->GetItems();
  items->BeginUpdate();
  items->Clear();
  for (const UnicodeString& s : list.Items) items->Add(s);
  items->EndUpdate();
  FCloseTimes = list.Times;
  CloseBox->SetItemIndex(list.Selected);
  FFilling = false;
  FLastStart = start;
}

// Without a valid start and close the times are left unset. Callers recognise such a plan by
// Closes == 0 and must test that before using it.
TStationPlan TfrmStartup::Plan() {
  TStationPlan p;
  p.VenueID = FVenue.VenueID;
  p.BookID = FVenue.BookID;
  p.VenueName = FVenue.VenueName;
  p.ShowID = FRegularShow.ShowID;
  const LongInt si = StartBox->GetItemIndex(), ci = CloseBox->GetItemIndex();
  if (si < 0 || size_t(si) >= FStartTimes.size() || ci < 0 || size_t(ci) >= FCloseTimes.size()) return p;
  // The first entry means "now", so the clock is read again instead of using the moment when the
  // list was filled.
  p.Start = si == 0 ? Now() : FStartTimes[size_t(si)];
  // Times are counted in days, hence the division by 1440: opening 15 minutes before 20:00 gives
  // 19:45.
  p.Opens = p.Start - OpenMinutes->GetValue() / 1440.0;
  p.Closes = FCloseTimes[size_t(ci)];
  return p;
}

void TfrmStartup::UpdateSummary() {
  if (FFilling) return;
  const TStationPlan p = Plan();
  if (p.Closes == 0) return;
  // Read after Plan, so a show starting now with 0 minutes of lead still counts as due. With a
  // start at 20:00 and 15 minutes, 19:50 already offers to start and 19:40 to schedule.
  const TDateTime now = Now();
  UnicodeString text;
  if (now >= p.Opens) {
    text =
        u"Song requests open as soon as you start the show, and close at " + TimeOfDayText(p.Closes) + u".";
    NextButton->SetCaption(u"Start the show!");
  } else {
    text = u"Song requests open " + DayPart(p.Opens, now) + u" at " + TimeOfDayText(p.Opens) +
           u" and close at " + TimeOfDayText(p.Closes) +
           u". ZeltoPlayer opens them by itself: leave it running.";
    NextButton->SetCaption(u"Schedule it");
  }
  if (FShowKind == ckNewRegular) {
    // Uses the same rounding as NextWhen, so the text names the time that will be saved: a start
    // at 20:07 is shown as 20:00.
    const TDateTime quarter = std::floor(RoundToMs(p.Start)) + QuarterMinute(p.Start) / 1440.0;
    text += u"\r\n\r\nSaved as your regular show: " + WeekdayPlural(WeekdayOf(p.Start)) + u" at " +
            TimeOfDayText(quarter) + u".";
  }
  Summary->SetCaption(text);
}

void TfrmStartup::NextWhen() {
  const TStationPlan plan = Plan();
  if (plan.Closes == 0) {
    SetStatus(u"Pick when the show starts and closes.", true);
    return;
  }
  // Works on a copy, so FRegularShow is unchanged if starting fails and the user stays on the
  // page.
  TStationRegularShow regular = FRegularShow;
  const auto openMinutes = LongInt(std::lround(OpenMinutes->GetValue()));
  if (FShowKind == ckNewRegular) {
    regular.VenueID = plan.VenueID;
    regular.VenueName = plan.VenueName;
    regular.BookID = plan.BookID;
    regular.Weekday = WeekdayOf(plan.Start);
    // Only the start is rounded to a quarter hour; the end keeps its minute, held within 0 to
    // 1439.
    regular.StartMinute = QuarterMinute(plan.Start);
    regular.EndMinute = MinuteOfDay(plan.Closes) % 1440;
    regular.OpenMinutes = openMinutes;
  } else if (FShowKind == ckRegular && !regular.GuildShow && regular.OpenMinutes != openMinutes) {
    // For an existing show of the user's own, only the lead time is carried over. The start and
    // close picked here apply to this plan and do not alter the saved show.
    regular.OpenMinutes = openMinutes;
  }
  BeginShow(plan, FShowKind, regular);
}

// Works in two stages: if requests are due to open, it first asks who is on at the venue, then it
// saves and begins. FBusy stays set across both stages and the question between them, so each
// early return must clear it.
void TfrmStartup::BeginShow(const TStationPlan& plan, TChoiceKind kind, const TStationRegularShow& regular) {
  FBusy = true;
  SetNextEnabled(false);
  SetStatus(u"Starting your show at " + plan.VenueName + u"...", false);
  struct TResult {
    TStationShow Show;
    bool Opened = false;
    UnicodeString Error;
  };
  auto result = std::make_shared<TResult>();
  // Decided once, before the work starts. A show scheduled for later skips the check for another
  // DJ.
  const bool openNow = Now() >= plan.Opens;
  const auto showAt = S().ShowAt;
  LazyWorkWhileOpen(
      [result, openNow, showAt, plan] {
        try {
          if (openNow && showAt) result->Show = showAt(plan.VenueID);
        } catch (const std::exception& e) {
          result->Error = AnonExceptionMessage(e);
        }
      },
      [this, result, plan, kind, regular] {
        if (!result->Error.empty()) {
          FBusy = false;
          SetNextEnabled(true);
          SetStatus(u"Could not start the show: " + result->Error, true);
          return;
        }
        const TStationShow& show = result->Show;
        if (show.Open && !show.Mine) {
          const UnicodeString question = show.DJName + u" is running a show at " + plan.VenueName +
                                         u" until " + TimeOfDayText(show.Until) +
                                         u".\r\n\r\nTake over the show?";
          if (lcl::MessageDlg(u"Another DJ is on", question, lcl::mtConfirmation, {lcl::mbYes, lcl::mbNo}) !=
              lcl::mrYes) {
            FBusy = false;
            SetNextEnabled(true);
            SetStatus(u"", false);
            return;
          }
        }
        // A guild show is not saved, and neither is a pop-up.
        const bool save = kind == ckNewRegular || (kind == ckRegular && !regular.GuildShow);
        const auto saveShow = S().SaveRegularShow;
        const auto begin = S().BeginShow;
        LazyWorkWhileOpen(
            [result, plan, save, regular, saveShow, begin] {
              try {
                // The captured plan is const here, so the ID is put into a copy. Saving comes
                // first because it returns the ShowID that begin needs.
                TStationPlan p = plan;
                if (save) {
                  if (!saveShow) NoStation();
                  p.ShowID = saveShow(regular);
                }
                if (!begin) NoStation();
                result->Opened = begin(p);
              } catch (const std::exception& e) {
                result->Error = AnonExceptionMessage(e);
              }
            },
            [this, result, plan] {
              FBusy = false;
              if (!result->Error.empty()) {
                SetNextEnabled(true);
                SetStatus(result->Error, true);
                return;
              }
              // Opened is false when the show was accepted but its requests open later, so the
              // user is told to leave the program running.
              if (!result->Opened)
                lcl::ShowMessage(u"Your show at " + plan.VenueName + u" is set.\r\n\r\nSong requests open " +
                                 DayPart(plan.Opens, Now()) + u" at " + TimeOfDayText(plan.Opens) +
                                 u". Leave ZeltoPlayer running: it opens them by itself.");
              Finish(scShow);
            },
            {lcl::woNeverCancel});
      });
}

// ---- entry points --------------------------------------------------------------------------------

namespace {

// Frees the screen when its caller returns, also by an exception.
struct TScreenHolder {
  TfrmStartup* Form;
  ~TScreenHolder() { Form->Free(); }
};

}  // namespace

// The choice is read before the holder's destructor frees the form. Closing the window without
// finishing yields the scClosed set by CreateAt.
TStartupChoice RunStartup() {
  TScreenHolder holder{TfrmStartup::CreateAt(spMode, false)};
  holder.Form->ShowModal();
  return holder.Form->Choice();
}

// Starts directly on the shows page with no history, so there is no Back button at first. It
// returns true only if a show was started or scheduled; offline mode is switched off even when the
// sign-in then fails.
bool RunShowSetup() {
  if (ScreenOffline()) ScreenSetOffline(false);
  if (!ScreenSignedIn()) {
    ScreenSignIn();
    if (!ScreenSignedIn()) return false;
  }
  TScreenHolder holder{TfrmStartup::CreateAt(spShows, true)};
  holder.Form->ShowModal();
  return holder.Form->Choice() == scShow;
}

}  // namespace zp
