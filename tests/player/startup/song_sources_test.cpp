// The song sources dialog (offscreen) with a scripted catalogue: the row texts, the buttons and the
// explanation for a selected row, a reload that keeps the selection and the known counts, removing with
// its question, the owner change and its failures, and an add that ends after the dialog was closed.
#include "player/startup/song_sources.h"

#include <gtest/gtest.h>

#include "gui/lcl/dialogs.h"
#include "gui/lcl/lcl_fixture.h"
#include "player/startup/onboard.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Field order must match TSongPlace, since the return is a positional aggregate. The defaults
// describe a present, fixed folder with no owner (0) whose songs are not counted yet (-1).
TSongPlace Place(Int64 id, const UnicodeString& name, const UnicodeString& root, Int64 owner = 0,
                 const UnicodeString& ownerName = u"", bool present = true, bool removable = false,
                 Int64 count = -1) {
  return {id, name, root, owner, ownerName, present, removable, count};
}

class SongSourcesTest : public lcl::test::FormsTest {
 protected:
  void SetUp() override {
    lcl::test::FormsTest::SetUp();
    // The base set-up may skip the test; the hooks are then not installed, while TearDown still
    // runs and clears them harmlessly.
    if (IsSkipped()) return;
    // The tests pick rows by position, so this order matters: row 1 is source 4 (user 7's), row 2
    // is source 5 (no owner, no name), row 3 is source 6 (user 8's, folder absent).
    Places = {Place(0, u"This computer's karaoke folder", u"/songs/karaoke/"),
              Place(4, u"Ann's USB", u"/media/usb/", 7, u"Ann", true, true), Place(5, u"", u"/srv/shared/"),
              Place(6, u"Bo's", u"/srv/bo/", 8, u"Bo", false, false)};
    TSongSourcesHooks h;
    // The hooks read the fixture's fields when called, so a test can change Places, Me or Waiting
    // after set-up and the next call sees it.
    h.SongPlaces = [this] { return Places; };
    h.SongSourcesVersion = [this] { return VersionNow; };
    h.SongSourceScanWaiting = [this](Int64 id) { return id == Waiting; };
    // Counts derive from the id, so a test can tell whose count a row shows: source 4 gives 400,
    // source 9 gives 900.
    h.CountSongPlaces = [](const std::vector<Int64>& ids) {
      TSongPlaceCounts c;
      for (Int64 id : ids) c.Counts.push_back(id * 100);
      c.KaraokeFolderPresent = true;
      return c;
    };
    // The result says whether the change is allowed, makeMine which way it goes. With Me = 7,
    // source 5 (no owner) gives true and makeMine true, source 4 (owner 7) true and false, source
    // 6 (owner 8) false.
    h.SongPlaceOwnerChange = [this](const TSongPlace& p, bool& makeMine) {
      makeMine = p.OwnerUserID <= 0;
      return p.OwnerUserID <= 0 || p.OwnerUserID == Me;
    };
    h.SignedIn = [this] { return Me > 0; };
    h.SignedInAs = [this](Int64 id) { return Me > 0 && id == Me; };
    // The callback is kept, not run: the test decides when the add ends, even after the dialog has
    // gone.
    h.AddSongFolder = [this](const UnicodeString& folder,
                             std::function<void(bool, const UnicodeString&)> done) {
      AddedFolder = folder;
      PendingAdd = std::move(done);
    };
    // Confirms at once and leaves Places alone, so row 2 is still source 5 after a removal.
    h.RemoveSongSourceHere = [this](Int64 id, std::function<void()> removed) {
      Removed.push_back(id);
      removed();
    };
    // Both failures throw before the change is recorded, so Owners holds successful changes alone.
    h.StationSetSourceOwner = [this](Int64 id, bool makeMine) {
      if (!OwnerError.empty()) throw EStation(OwnerError);
      if (OwnerBroken) throw Exception(u"connection reset");
      Owners.emplace_back(id, makeMine);
    };
    SetSongSourcesHooks(h);
  }
  void TearDown() override {
    // The hooks capture the fixture, so they must go before it is destroyed.
    SetSongSourcesHooks({});
    SetSelectDirectory(nullptr);
    lcl::SetMessageDlgResponder(nullptr);
    lcl::test::FormsTest::TearDown();
  }
  TfrmSongSources* Open() {
    ShowSongSources();
    TfrmSongSources* f = GSongSourcesForm();
    // Counts arrive through the message loop, so a test that reads them must wait for the first
    // batch.
    EXPECT_TRUE(lcl::test::PumpUntil([&] { return f->CountsShown() >= 1; }));
    return f;
  }
  void Select(TfrmSongSources* f, LongInt row) {
    f->lbSources->SetItemIndex(row);
    f->SelectionChange(true);
  }
  std::vector<TSongPlace> Places;
  LongInt VersionNow = 1;
  // -1 matches no source id, so nothing is waiting for a scan; Me = 0 means signed out.
  Int64 Waiting = -1, Me = 0;
  UnicodeString AddedFolder, OwnerError;
  bool OwnerBroken = false;
  std::function<void(bool, const UnicodeString&)> PendingAdd;
  std::vector<Int64> Removed;
  std::vector<std::pair<Int64, bool>> Owners;
};

TEST_F(SongSourcesTest, RowTexts) {
  Me = 7;
  struct Case {
    TSongPlace P;
    const char16_t *Name, *Where, *Whose, *State, *Songs;
  };
  // Covers the fallbacks: an empty root hides state and count, an empty name becomes "Songs", and
  // an owner without a name becomes "Another DJ's". An absent place reads "Not plugged in" if
  // removable, otherwise "Folder not found".
  const Case cases[] = {
      {Place(0, u"This computer's karaoke folder", u""), u"This computer's karaoke folder",
       u"No folder chosen yet", u"Everyone who uses this computer", u"", u""},
      {Place(4, u"", u"/media/usb/", 7, u"Ann", false, true, 1), u"Songs", u"USB drive /media/usb", u"Yours",
       u"Not plugged in", u"1 song"},
      {Place(5, u"Shared", u"/srv/x/", 8, u"Bo", false, false, 1234), u"Shared", u"/srv/x", u"Bo's",
       u"Folder not found", u"1,234 songs"},
      {Place(6, u"S", u"/srv/y/", 9, u"", true, true), u"S", u"USB drive /srv/y", u"Another DJ's",
       u"Plugged in", u"Counting the songs..."},
      {Place(3, u"Q", u"/q/", 0, u"", true, false, 5), u"Q", u"/q", u"Everyone who uses this computer",
       u"Ready", u"Getting the songs ready..."},
  };
  // Source 3 has a count of 5, yet a waiting scan takes precedence and its row says the songs are
  // being made ready.
  Waiting = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.P.SourceID);
    EXPECT_EQ(PlaceName(c.P), c.Name);
    EXPECT_EQ(WhereText(c.P), c.Where);
    EXPECT_EQ(WhoseText(c.P), c.Whose);
    EXPECT_EQ(StateText(c.P), c.State);
    EXPECT_EQ(SongsText(c.P), c.Songs);
  }
}

TEST_F(SongSourcesTest, SelectionSetsTheButtonsAndExplainsTheRow) {
  Me = 7;
  TfrmSongSources* f = Open();
  ShowSongSources();
  EXPECT_EQ(GSongSourcesForm(), f);  // one dialog
  ASSERT_EQ(f->Places().size(), 4u);
  EXPECT_EQ(f->Places()[1].SongCount, 400);
  Select(f, 0);
  // The scripted owner hook would allow a change here, as source 0 has no owner; the button is
  // hidden all the same.
  EXPECT_FALSE(f->btnOwner->Visible);
  EXPECT_FALSE(f->btnRemove->Enabled);
  EXPECT_EQ(
      f->lblStatus->GetCaption(),
      u"This computer's karaoke folder can't be removed here. To change it, use the Show menu: \"Karaoke "
      u"and filler music folders\".");
  Select(f, 3);  // Bo's, signed in as someone else
  EXPECT_TRUE(f->btnOwner->Visible);
  EXPECT_FALSE(f->btnOwner->Enabled);
  EXPECT_EQ(f->lblStatus->GetCaption(), u"These songs belong to Bo. Only they can let everyone use them.");
  Select(f, 1);  // mine
  EXPECT_EQ(f->btnOwner->GetCaption(), u"Let everyone use these");
  EXPECT_TRUE(f->btnOwner->Enabled);
  EXPECT_FALSE(f->lblStatus->Visible);
  // Signing out turns the refusal for Bo's row into an offer to sign in: the button is enabled
  // although the owner hook still returns false.
  Me = 0;
  Select(f, 3);
  EXPECT_EQ(f->btnOwner->GetCaption(), u"Sign in to let everyone use these");
  EXPECT_TRUE(f->btnOwner->Enabled);
  Select(f, 2);
  EXPECT_EQ(f->btnOwner->GetCaption(), u"Sign in to make these mine");
}

TEST_F(SongSourcesTest, AReloadKeepsTheSelectionAndTheKnownCounts) {
  TfrmSongSources* f = Open();
  Select(f, 2);
  // The registry changes: a new source in front of the selected one; counts stay until recounted.
  Places.insert(Places.begin() + 1, Place(9, u"New", u"/new/"));
  // Returns -2 for a source that is not listed, to keep it apart from -1, listed but not counted.
  auto count = [](const TfrmSongSources* g, Int64 id) {
    for (const TSongPlace& p : g->Places())
      if (p.SourceID == id) return p.SongCount;
    return Int64(-2);
  };
  const LongInt shown = f->CountsShown();
  // The new version number is what makes the next timer call reload the list.
  ++VersionNow;
  f->RefreshTimer();
  TSongPlace sel;
  ASSERT_TRUE(f->SelectedRow(sel));
  // Source 5 moved from row 2 to row 3, so the selection has to follow the id rather than the row.
  EXPECT_EQ(sel.SourceID, 5);
  EXPECT_EQ(count(f, 5), 500);
  // Checked before messages are pumped: the new source has no count yet, while source 5 keeps its
  // 500.
  EXPECT_EQ(count(f, 9), -1);
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return f->CountsShown() > shown; }));
  EXPECT_EQ(count(f, 9), 900);
  // Nothing changed: no reload.
  f->RefreshTimer();
  // Gives a reload started by mistake the chance to finish, so that the count below would reveal
  // it.
  lcl::Application().ProcessMessages();
  EXPECT_EQ(f->CountsShown(), shown + 1);
}

TEST_F(SongSourcesTest, RemoveAsksFirstAndOwnerChangesReportTheirOutcome) {
  Me = 7;
  TfrmSongSources* f = Open();
  std::vector<lcl::TMessageDlgInfo> asked;
  UnicodeString answer = u"No";
  // The responder holds answer by reference, so the same one says No first and Yes later.
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& i) {
    asked.push_back(i);
    return answer;
  });
  Select(f, 1);
  f->RemoveClick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Message,
            u"Stop using \"Ann's USB\" on this computer?\n\nNothing is deleted. The songs stay on the USB "
            u"drive. To "
            u"use them here again, choose \"Add a folder or USB drive...\".");
  EXPECT_TRUE(Removed.empty());
  answer = u"Yes";
  f->RemoveClick();
  // A single entry also shows that the refused question removed nothing.
  EXPECT_EQ(Removed, (std::vector<Int64>{4}));
  EXPECT_EQ(f->lblStatus->GetCaption(),
            u"\"Ann's USB\" is no longer used on this computer. Nothing was deleted.");
  struct Case {
    UnicodeString StationError;
    bool Broken;
    const char16_t* Status;
  };
  // A station error is shown word for word; another exception gets the general text, and its own
  // "connection reset" stays hidden.
  const Case cases[] = {
      {u"", false, u"These songs are yours now. Only you can use them, when you are signed in."},
      {u"Those songs already belong to Bo.", false, u"Those songs already belong to Bo."},
      {u"", true,
       u"That could not be saved right now. Check that this computer is on the internet, then try again."}};
  for (const Case& c : cases) {
    OwnerError = c.StationError;
    OwnerBroken = c.Broken;
    Select(f, 2);  // everyone's: becomes mine
    f->OwnerClick();
    // The change is still running when the click returns, so its status can be read only after
    // pumping until Busy ends.
    EXPECT_TRUE(f->Busy());
    ASSERT_TRUE(lcl::test::PumpUntil([&] { return !f->Busy(); }));
    EXPECT_EQ(f->lblStatus->GetCaption(), c.Status);
  }
  // Of the three rounds, the first alone reached the recording line.
  EXPECT_EQ(Owners, (std::vector<std::pair<Int64, bool>>{{5, true}}));
}

TEST_F(SongSourcesTest, AnAddThatEndsAfterTheDialogClosedTouchesNothing) {
  TfrmSongSources* f = Open();
  SetSelectDirectory([](const UnicodeString& title, const UnicodeString&, UnicodeString& chosen) {
    EXPECT_EQ(title, u"Where are the songs?");
    chosen = u"/media/new";
    return true;
  });
  f->AddClick();
  // The chosen folder reaches the hook with a trailing slash, while the status shows it without
  // one.
  EXPECT_EQ(AddedFolder, u"/media/new/");
  EXPECT_TRUE(f->Busy());
  EXPECT_FALSE(f->btnAdd->Enabled);
  EXPECT_EQ(f->lblStatus->GetCaption(), u"Looking at the songs in /media/new...");
  f->Close();
  // Close does not guarantee that the form is gone on return; the late callback must wait until it
  // is, or the test would prove nothing.
  ASSERT_TRUE(lcl::test::PumpUntil([] { return GSongSourcesForm() == nullptr; }));
  PendingAdd(true, u"");  // the closed dialog is not touched (ASan would see it)
  // A failed add on an open dialog shows the reason.
  TfrmSongSources* g = Open();
  g->AddClick();
  // The callback runs directly in the test, so Busy and the status can be checked without pumping.
  PendingAdd(false, u"That folder is already used.");
  EXPECT_FALSE(g->Busy());
  EXPECT_EQ(g->lblStatus->GetCaption(), u"That folder is already used.");
  // A failed add leaves the dialog usable: this click stores a fresh callback, which then
  // succeeds.
  g->AddClick();
  PendingAdd(true, u"");
  EXPECT_EQ(g->lblStatus->GetCaption(),
            u"Added. ZeltoPlayer is getting the songs ready: they show up in a minute or two.");
}

}  // namespace
}  // namespace zp::test
