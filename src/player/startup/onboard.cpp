/*
 * Runs the set-up window, which walks through up to three steps: the karaoke folder, the filler
 * folder and the show to run. ShowStep lays out the current page from FSteps and FStepIndex, and
 * NextClick stores the folders through FinishFolders before the show page opens or the window
 * closes. On the show page GoClick checks the venue and DoGo starts the show. Slow work runs in
 * the background and reports to a GUI callback; FBusy blocks a second action meanwhile, and serial
 * numbers drop answers that a newer scan or lookup has replaced. The rest of the program is
 * reached through the hooks in gStation.
 */
#include "player/startup/onboard.h"

#include <SDL2/SDL.h>

#include <memory>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/date_calc.h"
#include "gui/lcl/dialogs.h"
#include "player/app/machine_config.h"
#include "gui/lcl/select_directory.h"
#include "player/startup/session.h"
#include "foundation/commands/anon_command.h"

namespace zp {

namespace {

// Any hook in here may be left empty, so each use tests it before calling.
TOnboardStation gStation;
// While this is empty, SelectDirectory falls back to the one in lcl.
TSelectDirectory gPicker;

constexpr TZDColor kLink = ZDRGB(96, 176, 240);
constexpr TZDColor kErrorColour = ZDRGB(255, 112, 96);
constexpr TZDColor kGreyText = 0xFF9A9A9Au;
constexpr TZDColor kDefaultText = 0xFFF2F2F2u;

// "/music" becomes "/music/" and "/music/" stays as it is. An empty path would become "/", so
// callers should pass a real one.
UnicodeString WithSlash(const UnicodeString& p) {
  return !p.empty() && p.back() == u'/' ? p : p + u"/";
}

// The length test keeps the root "/" from turning into an empty path.
UnicodeString WithoutSlash(const UnicodeString& p) {
  return p.size() > 1 && p.back() == u'/' ? p.substr(0, p.size() - 1) : p;
}

// "h:nn AM/PM" of a date-time.
UnicodeString ClockAmPm(TDateTime t) {
  const datecalc::TDateParts p = datecalc::DecodeDateTime(t);
  // Hours 0 and 12 both show as 12: 0:05 gives "12:05 AM", 12:05 gives "12:05 PM" and 13:05 gives
  // "1:05 PM".
  const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  const UnicodeString mm = (p.minute < 10 ? u"0" : u"") + IntToStr(p.minute);
  return IntToStr(h12) + u":" + mm + (p.hour < 12 ? u" AM" : u" PM");
}

TZDLabel* TopLabel(TZDControl* parent, const char16_t* name, LongInt fontSize, Single height, bool bold) {
  auto* l = NewControl<TZDLabel>(parent);
  l->SetName(name);
  l->SetAlign(zalTop);
  l->FontSize = fontSize;
  l->SetHeight(height);
  l->WordWrap = true;
  if (bold) l->FontStyle.Include(zfsBold);
  return l;
}

// A line of text that acts when clicked: a label takes no clicks by itself.
TZDLabel* Link(TZDLabel* l) {
  l->HitTestVisible = true;
  l->TextColor = kLink;
  l->FontStyle.Include(zfsUnderline);
  l->Cursor = zcHand;
  return l;
}

// Used when the station has no SetLibraryFolders hook. A declined folder arrives as an empty path
// with its flag set, because SkipClick clears the path and ChooseClick resets the flag.
void StoreFoldersInSettings(const UnicodeString& karaoke, const UnicodeString& filler, bool noKaraoke,
                            bool noFiller) {
  APPut(u"karaoke_path", karaoke, true);
  APPut(u"media_path", filler, true);
  APPut(u"no_karaoke_files", noKaraoke ? u"1" : u"0", true);
  APPut(u"no_filler_videos", noFiller ? u"1" : u"0");
}

}  // namespace

void SetOnboardStation(TOnboardStation station) {
  gStation = std::move(station);
}

const TOnboardStation& OnboardStation() {
  return gStation;
}

void SetSelectDirectory(TSelectDirectory picker) {
  gPicker = std::move(picker);
}

bool SelectDirectory(const UnicodeString& title, const UnicodeString& start, UnicodeString& chosen) {
  if (gPicker) return gPicker(title, start, chosen);
  return lcl::SelectDirectory(title, start, chosen);
}

UnicodeString Plural(Int64 n, const UnicodeString& one, const UnicodeString& many) {
  if (n == 1) return u"1 " + one;
  UnicodeString digits = IntToStr(n < 0 ? -n : n), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left form whole groups of three. For 1234567 that is
    // before positions 1 and 4, giving "1,234,567". The sign is added at the end so it does not
    // upset the grouping.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += u',';
    grouped += digits[i];
  }
  return (n < 0 ? u"-" : u"") + grouped + u" " + many;
}

// ---- the window -----------------------------------------------------------------------------------

void TfrmOnboard::DoCreate() {
  // The controls of all the pages are created here once; ShowStep later shows or hides them for
  // the current step.
  inherited::DoCreate();
  SetCaption(u"ZeltoPlayer");
  SetBounds(Left(), Top(), 640, 540);
  if (Window()) SDL_SetWindowResizable(static_cast<SDL_Window*>(Window()), SDL_FALSE);
  TZDControl* root = Root();
  if (!root) return;
  pnlButtons = NewControl<TZDPanel>(root);
  pnlButtons->SetName(u"pnlButtons");
  pnlButtons->BorderVisible = false;
  pnlButtons->SetAlign(zalBottom);
  pnlButtons->SetHeight(76);
  // The buttons' and the body's places are their margins alone (no inner padding).
  pnlButtons->PaddingLeft = pnlButtons->PaddingTop = pnlButtons->PaddingRight = pnlButtons->PaddingBottom = 0;
  btnBack = NewControl<TZDButton>(pnlButtons);
  btnBack->SetName(u"btnBack");
  btnBack->SetAlign(zalLeft);
  btnBack->SetBounds(0, 0, 100, 40);
  btnBack->MarginLeft = 24;
  btnBack->MarginTop = btnBack->MarginBottom = 18;
  btnBack->SetCaption(u"Back");
  lblJustOpen = Link(NewControl<TZDLabel>(pnlButtons));
  lblJustOpen->SetName(u"lblJustOpen");
  lblJustOpen->SetAlign(zalLeft);
  // btnBack starts at 0 and this link at 2000, which places the link to the right of the button
  // among the left-aligned controls.
  lblJustOpen->SetBounds(2000, 0, 200, 40);
  lblJustOpen->MarginLeft = 24;
  lblJustOpen->MarginTop = lblJustOpen->MarginBottom = 18;
  lblJustOpen->FontSize = 15;
  lblJustOpen->SetCaption(u"Just open ZeltoPlayer");
  btnNext = NewControl<TZDButton>(pnlButtons);
  btnNext->SetName(u"btnNext");
  btnNext->SetAlign(zalRight);
  btnNext->SetBounds(0, 0, 170, 50);
  btnNext->MarginTop = 12;
  btnNext->MarginRight = 24;
  btnNext->MarginBottom = 14;
  btnNext->FontStyle.Include(zfsBold);
  btnNext->SetCaption(u"Next");

  pnlBody = NewControl<TZDPanel>(root);
  pnlBody->SetName(u"pnlBody");
  pnlBody->BorderVisible = false;
  pnlBody->SetAlign(zalClient);
  pnlBody->MarginLeft = pnlBody->MarginRight = 32;
  pnlBody->MarginTop = 28;
  pnlBody->PaddingLeft = pnlBody->PaddingTop = pnlBody->PaddingRight = pnlBody->PaddingBottom = 0;
  lblTitle = TopLabel(pnlBody, u"lblTitle", 27, 72, true);
  lblTitle->MarginBottom = 10;
  lblText = TopLabel(pnlBody, u"lblText", 16, 44, false);
  lblText->MarginBottom = 10;
  lblLibrary = TopLabel(pnlBody, u"lblLibrary", 13, 20, false);
  lblLibrary->TextColor = kGreyText;
  lblLibrary->MarginBottom = 10;
  btnChoose = NewControl<TZDButton>(pnlBody);
  btnChoose->SetName(u"btnChoose");
  btnChoose->SetAlign(zalTop);
  btnChoose->SetHeight(52);
  btnChoose->MarginRight = 260;
  btnChoose->MarginTop = 8;
  btnChoose->MarginBottom = 14;
  btnChoose->SetCaption(u"Choose folder...");
  lblPath = TopLabel(pnlBody, u"lblPath", 16, 44, true);
  lblInfo = TopLabel(pnlBody, u"lblInfo", 16, 44, false);
  edSearch = NewControl<TZDEdit>(pnlBody);
  edSearch->SetName(u"edSearch");
  edSearch->SetAlign(zalTop);
  edSearch->SetHeight(30);
  edSearch->MarginBottom = 8;
  edSearch->Placeholder = u"Not listed? Type the venue's name";
  lblSkip = Link(TopLabel(pnlBody, u"lblSkip", 15, 22, false));
  lblSkip->MarginTop = 6;
  lblSwitch = Link(NewControl<TZDLabel>(pnlBody));
  lblSwitch->SetName(u"lblSwitch");
  lblSwitch->SetAlign(zalBottom);
  lblSwitch->SetHeight(22);
  lblSwitch->FontSize = 15;
  lblSwitch->MarginBottom = 10;
  lblStatus = NewControl<TZDLabel>(pnlBody);
  lblStatus->SetName(u"lblStatus");
  lblStatus->SetAlign(zalBottom);
  lblStatus->SetHeight(40);
  lblStatus->FontSize = 15;
  lblStatus->WordWrap = true;
  lblStatus->TextColor = kGreyText;
  lblStatus->MarginTop = 8;
  lblStatus->MarginBottom = 4;
  lbShows = NewControl<TZDListBox>(pnlBody);
  lbShows->SetName(u"lbShows");
  lbShows->SetAlign(zalClient);
  lbShows->SetItemHeight(54);
  lbShows->OnDrawItem = [this](TZDControl*, TZDCanvas* canvas, LongInt index, const TZDRect& r, bool selected,
                               bool) {
    canvas->FillRect(r, selected ? ZDRGB(0x2A, 0x5D, 0x9F) : ZDRGB(0x22, 0x22, 0x22));
    // The rows and FVenues are separate lists and can differ for a moment, for instance when
    // SwitchClick clears FVenues before the rows. A row with no venue gets its background only.
    if (index < 0 || size_t(index) >= FVenues.size()) return;
    const TStationVenue& v = FVenues[size_t(index)];
    if (TZDFont* bold = lbShows->ThemeFont(13, TZDFontStyles{zfsBold}))
      canvas->DrawText(bold, v.VenueName, r.Left + 12, r.Top + 6, selected ? 0xFFFFFFFFu : kDefaultText);
    // The venue's own detail comes first; "Your venue" stands in when there is none and the venue
    // is the user's. With neither, the second line is left out.
    const UnicodeString second = v.Detail.empty() && v.Mine ? UnicodeString(u"Your venue") : v.Detail;
    if (!second.empty())
      if (TZDFont* small = lbShows->ThemeFont(10, {}))
        canvas->DrawText(small, second, r.Left + 12, r.Top + 30, selected ? 0xFFFFFFFFu : kGreyText);
  };
  tmSearch = New<lcl::TTimer>();
  // The timer stays off until SearchChange starts it, and SearchTimer stops it again, so each
  // pause in typing leads to one lookup.
  tmSearch->SetInterval(400);
  tmSearch->SetEnabled(false);
  tmSearch->OnTimer = [this](TObject*) { SearchTimer(); };

  btnBack->OnClick = [this](TZDControl*) { BackClick(); };
  btnNext->OnClick = [this](TZDControl*) { NextClick(); };
  btnChoose->OnClick = [this](TZDControl*) { ChooseClick(); };
  lblJustOpen->OnClick = [this](TZDControl*) { JustOpenClick(); };
  lblSkip->OnClick = [this](TZDControl*) { SkipClick(); };
  lblSwitch->OnClick = [this](TZDControl*) { SwitchClick(); };
  edSearch->OnChange = [this](TZDControl*) { SearchChange(); };
  // A double click obeys the button's state, so it does nothing while Next is disabled, as it is
  // for a user who is not signed in.
  lbShows->OnDblClick = [this](TZDControl*) {
    if (btnNext->Enabled) GoClick();
  };
}

// The page order comes from this list, not from the set: asking for the show and the karaoke
// folder still puts the folder first.
TfrmOnboard* TfrmOnboard::CreateFor(TOnboardSteps steps) {
  auto* f = lcl::CreateForm<TfrmOnboard>();
  for (TOnboardStep s : {obKaraokeFolder, obVideoFolder, obPickShow})
    if (steps.Contains(s)) f->FSteps.push_back(s);
  // An empty set still gets one page, so step index 0 has an entry to refer to.
  if (f->FSteps.empty()) f->FSteps.push_back(obKaraokeFolder);
  if (gStation.AddChangeListener) {
    // The listener holds a bare pointer to the form, so BeginDetach has to remove it before the
    // form goes away.
    f->FListener = gStation.AddChangeListener([f] { f->ShowLibrary(); });
    f->FHasListener = true;
  }
  f->SetDarkMode(true);
  f->FStepIndex = 0;
  f->ShowStep();
  // The first page appears at once without folders; this fills in the stored ones later and
  // redraws the page.
  f->CheckFolders();
  return f;
}

void TfrmOnboard::BeginDetach() {
  // The listener and the timer both call into this form, so they go before the inherited teardown.
  // Clearing the flag and the timer pointer lets this run twice without removing anything twice.
  if (FHasListener && gStation.RemoveChangeListener) gStation.RemoveChangeListener(FListener);
  FHasListener = false;
  FreeAndNil(tmSearch);
  inherited::BeginDetach();
}

bool TfrmOnboard::HandleEvent(const void* sdlEvent) {
  const auto& e = *static_cast<const SDL_Event*>(sdlEvent);
  // This only notes that the close box was used; the inherited handler deals with the event
  // itself.
  if (e.type == SDL_WINDOWEVENT && e.window.windowID == WindowID() && e.window.event == SDL_WINDOWEVENT_CLOSE)
    FClosedByUser = true;
  return inherited::HandleEvent(sdlEvent);
}

void TfrmOnboard::DoShow() {
  inherited::DoShow();
  const TRect wa = WorkAreaAt({Left(), Top()});
  // Centres the window with its actual size: 640 by 540 in a 1920 by 1080 work area gives offsets
  // of 640 and 270. A work area smaller than the window gives 0.
  SetLeftTop(wa.Left + std::max<LongInt>(0, (wa.Width() - Width()) / 2),
             wa.Top + std::max<LongInt>(0, (wa.Height() - Height()) / 2));
  ShowStep();
}

void TfrmOnboard::CloseWith(lcl::TModalResult result) {
  ModalResult = result;
  // ModalResult ends a ShowModal loop. A window shown without one has no loop to end and is hidden
  // instead.
  if (!Modal()) Hide();
}

void TfrmOnboard::SetStatus(const UnicodeString& text, bool isError) {
  lblStatus->SetCaption(text);
  lblStatus->TextColor = isError ? kErrorColour : kGreyText;
  lblStatus->SetVisible(!text.empty());
}

void TfrmOnboard::ShowLibrary() {
  const UnicodeString text = gStation.LibraryText ? gStation.LibraryText() : UnicodeString();
  lblLibrary->SetCaption(text);
  // The library text belongs to the show page. The caption is updated on folder pages too, but
  // stays hidden there.
  lblLibrary->SetVisible(!FolderPage() && !text.empty());
}

void TfrmOnboard::ShowStep() {
  const bool folder = FolderPage();
  for (TZDControl* c : std::initializer_list<TZDControl*>{btnChoose, lblPath, lblInfo, lblSkip})
    c->SetVisible(folder);
  for (TZDControl* c : std::initializer_list<TZDControl*>{edSearch, lbShows, lblSwitch, lblJustOpen})
    c->SetVisible(!folder);
  btnBack->SetVisible(FStepIndex > 0);
  ShowLibrary();
  // Clears the last page's message before the show page is set up, since LoadShows writes its own
  // status text below.
  SetStatus(u"", false);
  // With two folder steps, index 0 reads "Next" and index 1 reads "Done", because 1 + 1 equals the
  // number of steps.
  if (folder) btnNext->SetCaption(size_t(FStepIndex) + 1 == FSteps.size() ? u"Done" : u"Next");
  if (CurStep() == obKaraokeFolder) {
    ShowFolder(true);
  } else if (CurStep() == obVideoFolder) {
    ShowFolder(false);
  } else {
    SaySignedIn();
    btnNext->SetCaption(u"Go!");
    // A list that is already loaded is kept, so going back to a folder page and returning does not
    // look the venues up again.
    if (FVenues.empty()) LoadShows(u"");
    if (Shown() && lbShows->CanFocus()) lbShows->SetFocus();
  }
}

void TfrmOnboard::ShowFolder(bool karaoke) {
  const UnicodeString& folder = karaoke ? FKaraokeFolder : FFillerFolder;
  if (karaoke) {
    lblTitle->SetCaption(folder.empty() ? u"Where are your karaoke files?" : u"Your karaoke files");
    lblText->SetCaption(
        folder.empty() ? u"Choose the folder on this computer that has your karaoke songs in it."
                       : u"Your karaoke songs play from this folder. To use a different one, choose Change.");
    lblSkip->SetCaption(u"I don't have karaoke files on this computer");
  } else {
    lblTitle->SetCaption(folder.empty() ? u"Where is your filler music?" : u"Your filler music");
    lblText->SetCaption(folder.empty()
                            ? u"These play between singers: music videos, or just audio (mp3, m4a, "
                              u"flac...) -- a song needs no video. Choose the folder that has them."
                            : u"These play between singers, from this folder: music videos, or just "
                              u"audio. To use a different one, choose Change.");
    lblSkip->SetCaption(u"I don't play filler music from this computer");
  }
  btnChoose->SetCaption(folder.empty() ? u"Choose folder..." : u"Change...");
  if (!folder.empty()) {
    lblPath->SetCaption(WithoutSlash(folder));
    // Next needs a chosen folder. The skip link is the way on without one: it calls NextClick
    // directly, so the disabled button does not stop it.
    btnNext->SetEnabled(true);
    ScanFolder(folder, karaoke);
  } else {
    lblPath->SetCaption(u"No folder chosen yet.");
    lblInfo->SetCaption(u"");
    btnNext->SetEnabled(false);
  }
  if (Shown() && btnChoose->CanFocus()) btnChoose->SetFocus();
}

void TfrmOnboard::ChooseClick() {
  const bool karaoke = CurStep() == obKaraokeFolder;
  UnicodeString chosen;
  // Cancelling the picker leaves the folder and the declined flag as they were.
  if (!SelectDirectory(karaoke ? u"Where are your karaoke files?"
                               : u"Where is your filler music? (music videos, or just audio)",
                       karaoke ? FKaraokeFolder : FFillerFolder, chosen))
    return;
  if (karaoke) {
    FKaraokeFolder = WithSlash(chosen);
    FKaraokeDeclined = false;
  } else {
    FFillerFolder = WithSlash(chosen);
    FFillerDeclined = false;
  }
  ShowFolder(karaoke);
  if (Shown() && btnNext->CanFocus()) btnNext->SetFocus();
}

void TfrmOnboard::CheckFolders() {
  struct TFound {
    UnicodeString Karaoke, Filler;
  };
  // The stored paths are read here on the GUI side, tested in the background and handed back in
  // the same shared object. A path that fails the test is blanked, which the callback takes as
  // nothing found.
  auto found = std::make_shared<TFound>();
  found->Karaoke = APGet(u"karaoke_path", u"");
  found->Filler = APGet(u"media_path", u"");
  LazyWorkWhileOpen(
      [found] {
        if (!FolderIsSetup(found->Karaoke)) found->Karaoke.clear();
        if (!FolderIsSetup(found->Filler)) found->Filler.clear();
      },
      [this, found] {
        bool filled = false;
        // The user may have chosen or skipped a folder while the test ran. Either answer wins over
        // the stored path.
        if (!found->Karaoke.empty() && FKaraokeFolder.empty() && !FKaraokeDeclined) {
          FKaraokeFolder = WithSlash(Trim(found->Karaoke));
          filled = true;
        }
        if (!found->Filler.empty() && FFillerFolder.empty() && !FFillerDeclined) {
          FFillerFolder = WithSlash(Trim(found->Filler));
          filled = true;
        }
        // Only a folder page has something new to show; on the show page the folders are kept
        // without a redraw.
        if (filled && FolderPage()) ShowStep();
      });
}

void TfrmOnboard::ScanFolder(const UnicodeString& folder, bool karaoke) {
  // Each scan takes the next number, and its callback compares that with the latest one.
  const LongInt serial = ++FScanSerial;
  lblInfo->TextColor = kGreyText;
  lblInfo->SetCaption(u"Looking in this folder...");
  struct TCount {
    Int64 Count = 0;
    bool Capped = false;
  };
  auto result = std::make_shared<TCount>();
  LaneWorkWhileOpen(
      lcl::lpCancelActive, u"OnboardFolder",
      [folder, karaoke, result] {
        result->Count = CountMediaFiles(folder, karaoke, 100000, 4000, result->Capped);
      },
      [this, serial, karaoke, result] {
        // If scan 1 finishes after scan 2 has started, it holds 1 while FScanSerial is 2, and its
        // count is dropped instead of being shown for the wrong folder.
        if (serial != FScanSerial) return;
        ++FScansShown;
        const UnicodeString word = karaoke ? u"karaoke songs" : u"songs";
        if (result->Count == 0) {
          lblInfo->TextColor = kGreyText;
          lblInfo->SetCaption(
              karaoke ? u"This folder is empty for now. That's fine: put your karaoke songs in it "
                        u"whenever you're ready."
                      : u"This folder is empty for now. That's fine: put your filler music "
                        u"(videos or audio) in it whenever you're ready.");
          return;
        }
        lblInfo->TextColor = kDefaultText;
        // A capped count is a lower limit, so the text says "more than": a capped 100000 reads
        // "Found more than 100,000 karaoke songs in it." The plural word is passed for both forms.
        if (result->Capped)
          lblInfo->SetCaption(u"Found more than " + Plural(result->Count, word, word) + u" in it.");
        else if (karaoke)
          lblInfo->SetCaption(u"Found " + Plural(result->Count, u"karaoke song", u"karaoke songs") +
                              u" in it.");
        else
          lblInfo->SetCaption(u"Found " + Plural(result->Count, u"song", u"songs") +
                              u" (music videos and audio) in it.");
      });
}

void TfrmOnboard::SkipClick() {
  if (CurStep() == obKaraokeFolder) {
    // Flag and path change together: the flag records the refusal and keeps CheckFolders from
    // filling the stored folder back in.
    FKaraokeDeclined = true;
    FKaraokeFolder.clear();
  } else if (CurStep() == obVideoFolder) {
    FFillerDeclined = true;
    FFillerFolder.clear();
  }
  NextClick();
}

void TfrmOnboard::NextClick() {
  if (FBusy) return;
  if (CurStep() == obPickShow) {
    GoClick();
    return;
  }
  // With all three steps, index 0 simply moves on to the filler page, index 1 stores the folders
  // first because the show page is next, and index 2 has already gone to GoClick above.
  if (size_t(FStepIndex) + 1 < FSteps.size()) {
    if (FSteps[size_t(FStepIndex) + 1] == obPickShow) {
      // The step advances inside the callback, so a failed store keeps the user on the folder page
      // with the error showing.
      FinishFolders([this] {
        ++FStepIndex;
        ShowStep();
      });
    } else {
      ++FStepIndex;
      ShowStep();
    }
    return;
  }
  FinishFolders([this] {
    // FDone is set only after the folders are stored, since RunOnboarding reports it as success.
    FDone = true;
    CloseWith(lcl::mrOk);
  });
}

void TfrmOnboard::BackClick() {
  // Going back keeps the chosen folders. Passing the last folder page again stores them again.
  if (FBusy || FStepIndex <= 0) return;
  --FStepIndex;
  ShowStep();
}

void TfrmOnboard::FinishFolders(std::function<void()> then) {
  Log(u"Onboard: karaoke folder " + FKaraokeFolder + (FKaraokeDeclined ? u" (none)" : u"") +
      u", filler videos " + FFillerFolder + (FFillerDeclined ? u" (none)" : u""));
  FBusy = true;
  btnNext->SetEnabled(false);
  auto error = std::make_shared<UnicodeString>();
  // The worker captures these locals and the hook by value, so it does not touch the form's fields
  // from another thread.
  const UnicodeString karaoke = FKaraokeFolder, filler = FFillerFolder;
  const bool noKaraoke = FKaraokeDeclined, noFiller = FFillerDeclined;
  // Background steps use the station hooks as they were when the step was queued.
  const auto store = gStation.SetLibraryFolders;
  LazyWorkWhileOpen(
      [=] {
        try {
          if (store)
            store(karaoke, filler, noKaraoke, noFiller);
          else
            StoreFoldersInSettings(karaoke, filler, noKaraoke, noFiller);
        } catch (const std::exception& e) {
          *error = AnonExceptionMessage(e);
          // An empty string means success to the callback, so an exception without a text needs
          // some words to count as a failure.
          if (error->empty()) *error = u"unknown error";
        }
      },
      [this, error, then] {
        FBusy = false;
        // Next is enabled before the follow-up runs, because that may open the show page, where
        // SaySignedIn disables it again for a user who is not signed in.
        btnNext->SetEnabled(true);
        // A storing failure is shown and the window stays open: nothing is reported as done.
        if (!error->empty()) {
          Log(u"Onboard: storing the folders failed: " + *error);
          SetStatus(u"Could not save the folders: " + *error, true);
          return;
        }
        if (then) then();
      },
      {lcl::woNeverCancel});
}

void TfrmOnboard::SaySignedIn() {
  // Without a SignedIn hook the user counts as signed out: the page asks for a sign-in and Next
  // stays disabled.
  const bool in = gStation.SignedIn && gStation.SignedIn();
  if (in) {
    const UnicodeString nick = KJSess.UserNick();
    lblTitle->SetCaption(u"Hi, " + nick + u"!");
    lblText->SetCaption(u"Which show are you running?");
    lblSwitch->SetCaption(u"Not " + nick + u"? Sign in as someone else");
  } else {
    lblTitle->SetCaption(u"Which show are you running?");
    lblText->SetCaption(u"Sign in first, so the show is yours.");
    lblSwitch->SetCaption(u"Sign in");
  }
  btnNext->SetEnabled(in);
  ShowLibrary();
}

void TfrmOnboard::LoadShows(const UnicodeString& search) {
  const LongInt serial = ++FShowsSerial;
  SetStatus(u"Looking up your shows...", false);
  struct TAnswer {
    std::vector<TStationVenue> Venues;
    bool Own = false;
    UnicodeString Error;
  };
  auto answer = std::make_shared<TAnswer>();
  const auto venues = gStation.VenuesToPick;
  LaneWorkWhileOpen(
      lcl::lpCancelActive, u"OnboardShows",
      [search, answer, venues] {
        try {
          if (venues) answer->Venues = venues(search, answer->Own);
        } catch (const std::exception& e) {
          // After an exception the venue list stays empty, so the callback clears the old rows and
          // shows the error.
          answer->Error = AnonExceptionMessage(e);
        }
      },
      [this, serial, search, answer] {
        // A slow answer to an earlier search is dropped once a newer lookup has started, so it
        // cannot overwrite the newer list.
        if (serial != FShowsSerial) return;
        ++FVenueLoadsShown;
        // Rows are added in the order of FVenues, and drawing and GoClick both use the row number
        // as an index into it. The two must be changed together.
        FVenues = answer->Venues;
        TZDStrings* items = lbShows->GetItems();
        items->BeginUpdate();
        items->Clear();
        for (const TStationVenue& v : FVenues) items->Add(v.VenueName);
        items->EndUpdate();
        const Int64 current = gStation.VenueID ? gStation.VenueID() : 0;
        // Starts at the first row and moves to the station's current venue if it is listed: with
        // IDs 7, 9 and 12 and a current 9, row 1 is selected. An empty list gives -1, which
        // GoClick refuses.
        LongInt pick = FVenues.empty() ? -1 : 0;
        for (size_t i = 0; i < FVenues.size(); ++i)
          if (FVenues[i].VenueID == current) pick = LongInt(i);
        lbShows->SetItemIndex(pick);
        // The error is tested first because a failed lookup also leaves the list empty and would
        // otherwise read as "No venues found".
        if (!answer->Error.empty())
          SetStatus(u"Could not look up the shows: " + answer->Error, true);
        else if (FVenues.empty())
          SetStatus(u"No venues found. Try another name.", true);
        else if (search.empty() && !answer->Own)
          SetStatus(u"Pick the venue you are playing at.", false);
        else
          SetStatus(u"", false);
      });
}

void TfrmOnboard::SearchChange() {
  // Switching off and on restarts the 400 ms wait. Typing "bar" with 100 ms between keys starts
  // one lookup, 400 ms after the "r".
  tmSearch->SetEnabled(false);
  tmSearch->SetEnabled(true);
}

void TfrmOnboard::SearchTimer() {
  tmSearch->SetEnabled(false);
  LoadShows(Trim(edSearch->GetText()));
}

void TfrmOnboard::GoClick() {
  if (FBusy) return;
  const LongInt i = lbShows->GetItemIndex();
  if (i < 0 || size_t(i) >= FVenues.size()) {
    SetStatus(u"Pick your show in the list first.", true);
    return;
  }
  // A copy, because a search can replace FVenues while the check is still running.
  const TStationVenue venue = FVenues[size_t(i)];
  FBusy = true;
  btnNext->SetEnabled(false);
  SetStatus(u"Starting your show at " + venue.VenueName + u"...", false);
  struct TCheck {
    TStationShow Show;
    UnicodeString Error;
  };
  auto check = std::make_shared<TCheck>();
  const auto showAt = gStation.ShowAt;
  LazyWorkWhileOpen(
      [venue, check, showAt] {
        try {
          if (showAt) check->Show = showAt(venue.VenueID);
        } catch (const std::exception& e) {
          check->Error = AnonExceptionMessage(e);
        }
      },
      [this, venue, check] {
        if (!check->Error.empty()) {
          FBusy = false;
          btnNext->SetEnabled(true);
          SetStatus(u"Could not start the show: " + check->Error, true);
          return;
        }
        const TStationShow& s = check->Show;
        // Only an open show run by someone else needs a question; otherwise the start goes ahead
        // at once.
        if (s.Open && !s.Mine) {
          const UnicodeString text = s.DJName + u" is running a show at " + venue.VenueName + u" until " +
                                     ClockAmPm(s.Until) + u".\n\nTake over the show?";
          // Any answer but Yes counts as no, including closing the message, and the page becomes
          // usable again.
          if (lcl::MessageDlg(u"Another DJ is on", text, lcl::mtConfirmation, {lcl::mbYes, lcl::mbNo}) !=
              lcl::mrYes) {
            FBusy = false;
            btnNext->SetEnabled(true);
            SetStatus(u"", false);
            return;
          }
        }
        // FBusy stays set and Next stays disabled from here on; DoGo's callback takes over
        // releasing them.
        DoGo(venue);
      });
}

void TfrmOnboard::DoGo(const TStationVenue& venue) {
  auto error = std::make_shared<UnicodeString>();
  const auto go = gStation.Go;
  LazyWorkWhileOpen(
      [venue, error, go] {
        try {
          // With no Go hook nothing is called and no error is set, so the callback treats the step
          // as done.
          if (go) go(venue.VenueID, venue.BookID, 4.5, venue.VenueName);
        } catch (const std::exception& e) {
          *error = AnonExceptionMessage(e);
          if (error->empty()) *error = u"unknown error";
        }
      },
      [this, error] {
        FBusy = false;
        if (!error->empty()) {
          // Next comes back only after a failure, so the user can try again; on success the window
          // closes.
          btnNext->SetEnabled(true);
          SetStatus(*error, true);
          return;
        }
        FDone = true;
        CloseWith(lcl::mrOk);
      },
      {lcl::woNeverCancel});
}

void TfrmOnboard::SwitchClick() {
  if (FBusy) return;
  FBusy = true;
  SetStatus(u"", false);
  const bool signedIn = gStation.SignedIn && gStation.SignedIn();
  const auto signOut = gStation.SignOut;
  LazyWorkWhileOpen(
      [signedIn, signOut] {
        try {
          if (signedIn && signOut) signOut();
        } catch (const std::exception& e) {
          // A failed sign-out is logged and does not stop the new sign-in.
          Log(u"Onboard: sign-out: " + AnonExceptionMessage(e));
        }
      },
      [this] {
        FBusy = false;
        // Sign-in starts here, after the background sign-out has ended, so the two do not overlap.
        if (gStation.SignIn) gStation.SignIn();
        SaySignedIn();
        // The list may belong to the previous user, so the venues, rows and search text are
        // dropped before a fresh lookup.
        FVenues.clear();
        lbShows->GetItems()->Clear();
        edSearch->SetText(u"");
        LoadShows(u"");
      },
      {lcl::woNeverCancel});
}

void TfrmOnboard::JustOpenClick() {
  if (FBusy) return;
  // Leaves FDone and FClosedByUser alone, so RunOnboarding returns false with closed false and its
  // caller can tell this from the close box.
  CloseWith(lcl::mrCancel);
}

bool RunOnboarding(TOnboardSteps steps, bool& closed) {
  closed = false;
  if (steps.IsEmpty()) return false;
  TfrmOnboard* f = TfrmOnboard::CreateFor(steps);
  f->ShowModal();
  const bool done = f->Done();
  // Closed is reported only when the close box ended the window before the steps were done. Both
  // values are read before the form is freed.
  closed = f->ClosedByUser() && !done;
  f->Free();
  return done;
}

}  // namespace zp
