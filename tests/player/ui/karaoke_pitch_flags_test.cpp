// The karaoke pitch controls, the song flags and the intermission strip with the announcements: the pitch
// panel's readout and limits, the singer on stage's pitch, the slip row's pitch menu and the slip box; the
// flag button's hint, icons and menu and the flags record; the intermission box's lines, placeholders and
// choice (its entries found again after the setlist was rebuilt), "Speak Singers" and a file's set.
#include "gui/controls/combo_box.h"
#include "gui/controls/models.h"
#include "karaoke_fixture.h"
#include "player/ui/song_flag_icons.h"
#include "player/ui/virtual_list_models.h"

namespace zp::test {
namespace {

// ---- pitch ----

TEST_F(KaraokeTest, ThePitchReadoutShowsSignedSemitonesAndTheButtonsStopAtTwelve) {
  auto* w = Window();
  struct TCase {
    LongInt Pitch;
    const char16_t* Text;
    bool Down, Up;
  } cases[] = {{12, u"+12", true, false}, {-12, u"-12", false, true}, {11, u"+11", true, true},
               {3, u"+3", true, true},    {0, u"0", true, true},      {-5, u"-5", true, true}};
  for (const TCase& c : cases) {
    w->ShowKaraokePitch(c.Pitch);
    EXPECT_EQ(w->lblPitchValue->GetCaption(), c.Text);
    EXPECT_EQ(w->btnPitchDown->Enabled, c.Down) << c.Pitch;
    EXPECT_EQ(w->btnPitchUp->Enabled, c.Up) << c.Pitch;
    EXPECT_EQ(w->CurrentKaraokePitch, c.Pitch);
  }
  EXPECT_EQ(w->lblPitchValue->TextColor, 0xFFFFFF00u);
  EXPECT_EQ(w->btnPitchUp->GetTag(), 1);
  EXPECT_EQ(w->btnPitchDown->GetTag(), -1);
}

TEST_F(KaraokeTest, ThePitchOfTheSingerOnStageIsClampedAndReachesTheDeckAndTheFirstSlip) {
  Fill({MakePerformer(1, u"Ann", 30, {{0, 101, 0}, {0, 102, 0}}),
        MakePerformer(2, u"Bob", 20, {{0, 201, 0}})});
  auto* w = Window();
  w->SetKaraokePitch(20);
  EXPECT_EQ(w->lblPitchValue->GetCaption(), u"+12");
  EXPECT_EQ(Decks_->Ctl->KaraokeTrack()->GetPitchSemitones(), 12);
  ASSERT_TRUE(Settle(w));
  // "-" from there: one semitone down.
  w->PitchButtonClick(w->btnPitchDown);
  EXPECT_EQ(w->CurrentKaraokePitch, 11);
  ASSERT_TRUE(Settle(w));
  auto l = Rot->LockI();
  EXPECT_EQ(Rot->FPerformers[0].Songs[0].PitchSemitones, 11);
  EXPECT_EQ(Rot->FPerformers[0].Songs[1].PitchSemitones, 0);
  EXPECT_EQ(Rot->FPerformers[1].Songs[0].PitchSemitones, 0);
}

TEST_F(KaraokeTest, TheSlipRowsPitchMenuListsPlusTwelveFirstWithTheSlipsPitchChecked) {
  Fill({MakePerformer(1, u"Ann", 30, {{0, 101, 0}, {0, 102, 2}})});
  auto* w = Window();
  w->UpdateState_KJ();
  w->SelectRotationRow(0);
  w->SelectSongRow(1);
  w->songPitchClick(nullptr);
  ASSERT_NE(w->popSongPitch, nullptr);
  const auto& items = w->popSongPitch->Items;
  ASSERT_EQ(items.size(), 25u);
  EXPECT_EQ(items.front().Caption, u"+12");
  EXPECT_EQ(items.back().Caption, u"-12");
  EXPECT_EQ(items[10].Caption, u"+2");
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].Checked, i == 10) << i;
  // Choosing "-2" sets the slip's box and the slip.
  items[14].OnClick(nullptr);
  EXPECT_EQ(w->cbPerformerSongPitch->GetItemIndex(), 10);
  ASSERT_TRUE(Settle(w));
  {
    auto l = Rot->LockI();
    EXPECT_EQ(Rot->FPerformers[0].Songs[1].PitchSemitones, -2);
  }
  // While the box is filled by code nothing changes.
  w->BeginAutomationUpdate();
  w->cbPerformerSongPitch->SetItemIndex(20);
  w->EndAutomationUpdate();
  ASSERT_TRUE(Settle(w));
  auto l = Rot->LockI();
  EXPECT_EQ(Rot->FPerformers[0].Songs[1].PitchSemitones, -2);
}

// ---- song flags ----

TBytes IconBytes(LongInt mask) {
  return FlagPNG(SongFlagIconHex(mask));
}

TEST_F(KaraokeTest, TheFlagButtonsHintAndIconFollowTheFlagsThatAreOn) {
  auto* w = Window();
  ASSERT_NE(w->btnFlagSong, nullptr);
  EXPECT_EQ(w->LastFlagIconMask, 0);
  EXPECT_EQ(w->btnFlagSong->GetGlyph()->Bytes(), IconBytes(0));
  w->UpdateSongFlagButton();
  EXPECT_EQ(w->btnFlagSong->Hint, u"Flag this song");
  w->SongFlagButtons[0]->PerformClick();  // Preferred
  EXPECT_EQ(w->LastFlagIconMask, 1);
  w->SongFlagButtons[4]->PerformClick();  // Unusably Corrupt
  EXPECT_EQ(w->btnFlagSong->Hint, u"Flags: Preferred, Unusably Corrupt");
  EXPECT_EQ(w->LastFlagIconMask, 3);
  EXPECT_EQ(w->btnFlagSong->GetGlyph()->Bytes(), IconBytes(3));
  w->SongFlagButtons[0]->PerformClick();
  w->SongFlagButtons[4]->PerformClick();
  EXPECT_EQ(w->btnFlagSong->Hint, u"Flag this song");
  EXPECT_EQ(w->LastFlagIconMask, 0);
  EXPECT_EQ(w->btnFlagSong->GetGlyph()->Bytes(), IconBytes(0));
  ASSERT_TRUE(Settle(w));
}

TEST_F(KaraokeTest, TheFlagMenuHasTheGoodGroupASeparatorAndTheProblemsAndAClickTwiceWritesZero) {
  auto* w = Window();
  {
    // The submissions wait for the lock: the record seen after each click is what they send.
    auto l = Rot->LockI();
    w->SongFlagButtons[1]->PerformClick();  // Duet
    EXPECT_EQ(Rot->FLastSongFlags.duet, 1);
    w->btnFlagSongClick(w->btnFlagSong);
    std::vector<UnicodeString> captions, checked;
    for (const TZDPopupMenuItem& i : w->popSongFlags->Items) {
      captions.push_back(i.Caption);
      if (i.Checked) checked.push_back(i.Caption);
    }
    EXPECT_EQ(captions, (std::vector<UnicodeString>{u"Preferred", u"Duet", u"Solo", u"-", u"Misfiled",
                                                    u"Unusably Corrupt", u"Poor Lyrics", u"Poor Music",
                                                    u"Too Long", u"Abridged"}));
    EXPECT_EQ(checked, (std::vector<UnicodeString>{u"Duet"}));
    // The good group's picture before the first three, the problem group's before the six others.
    const auto& items = w->popSongFlags->Items;
    const TBytes good = FlagPNG(SongFlagMenuMarkHex(false)), problem = FlagPNG(SongFlagMenuMarkHex(true));
    for (size_t i = 0; i < items.size(); ++i) {
      if (i == 3) {
        EXPECT_FALSE(items[i].Icon);
        continue;
      }
      ASSERT_TRUE(items[i].Icon) << i;
      EXPECT_EQ(items[i].Icon->Bytes(), i < 3 ? good : problem) << i;
    }
    // The menu's item runs its button: Duet again turns it off and the record holds 0.
    w->popSongFlags->Items[1].OnClick(nullptr);
    EXPECT_EQ(w->SongFlagButtons[1]->GetTag(), 0);
    EXPECT_EQ(Rot->FLastSongFlags.duet, 0);
  }
  ASSERT_TRUE(Settle(w));
}

TEST(SongFlagIcons, TheIconsAreOurPNGsAndBadHexGivesNoBytes) {
  for (LongInt mask = 0; mask < 4; ++mask) {
    TOwned<TZDPicture> p(FlagMenuBitmap(SongFlagIconHex(mask)));
    EXPECT_EQ(p->GetWidth(), 48) << mask;
    EXPECT_EQ(p->GetHeight(), 48) << mask;
  }
  for (bool problem : {false, true}) {
    TOwned<TZDPicture> p(FlagMenuBitmap(SongFlagMenuMarkHex(problem)));
    EXPECT_EQ(p->GetWidth(), 16);
  }
  EXPECT_EQ(FlagPNG(u"89504E"), (TBytes{0x89, 0x50, 0x4E}));
  EXPECT_TRUE(FlagPNG(u"8950F").empty());
  EXPECT_TRUE(FlagPNG(u"89ZZ").empty());
}

// ---- intermission and announcements ----

class IntermissionTest : public KaraokeTest {
 protected:
  // Setlist entries: caption, time and tags, in order.
  void Setlist(TfrmZUZIzidaVuvid* w, std::vector<std::array<UnicodeString, 3>> entries) {
    w->vlvQueue->Items->Clear();
    for (const auto& e : entries)
      w->vlvQueue->Items->Add()->SetVal(e[0],
                                        {e[1], u"", u"", u"", u"", u"0", e[2], u"/music/" + e[0] + u".mp3"});
  }
  std::vector<UnicodeString> Lines(TfrmZUZIzidaVuvid* w) {
    std::vector<UnicodeString> r;
    for (LongInt i = 0; i < w->cbIntermission->GetItems()->GetCount(); ++i)
      r.push_back(w->cbIntermission->GetItems()->GetItem(i));
    return r;
  }
};

TEST_F(IntermissionTest, TheBoxListsTheSetlistFilteredByTitleOrTagsWithItsPlaceholders) {
  auto* w = Window();
  Setlist(w, {});
  w->RefreshIntermission();
  EXPECT_TRUE(Lines(w).empty());
  EXPECT_EQ(w->cbIntermission->Placeholder, u"Add music on the Intermission music tab");
  EXPECT_TRUE(w->btnLoadDefaultPlaylist->Visible);
  Setlist(
      w,
      {{u"Waterloo", u"2:45", u"disco"}, {u"Hello", u"4:55", u"ballad"}, {u"Jolene", u"2:41", u"country"}});
  Decks_->Ctl->SetQueuePointer(1);
  w->RefreshIntermission();
  EXPECT_EQ(Lines(w),
            (std::vector<UnicodeString>{u"1. Waterloo  [2:45]", u"2. Hello  [4:55]", u"3. Jolene  [2:41]"}));
  EXPECT_EQ(w->cbIntermission->GetItemIndex(), 1);
  EXPECT_EQ(w->lblIntermission->GetCaption(), u"Upcoming intermission music  |  Hello");
  EXPECT_EQ(w->cbIntermission->Placeholder, u"Choose the next intermission track");
  EXPECT_FALSE(w->btnLoadDefaultPlaylist->Visible);
  // The tags match too; the queue pointer's entry hidden by the filter leaves nothing selected.
  w->edIntermissionSearch->SetText(u"  COUNTRY ");
  EXPECT_EQ(Lines(w), (std::vector<UnicodeString>{u"3. Jolene  [2:41]"}));
  EXPECT_EQ(w->cbIntermission->GetItemIndex(), -1);
  w->edIntermissionSearch->SetText(u"polka");
  EXPECT_TRUE(Lines(w).empty());
  EXPECT_EQ(w->cbIntermission->Placeholder, u"No matching tracks in the setlist");
  // While the list is open it is not refilled.
  w->edIntermissionSearch->SetText(u"");
  w->cbIntermission->OpenList();
  ASSERT_TRUE(w->cbIntermission->Dropped());
  Setlist(w, {{u"Abba", u"1:00", u""}});
  w->RefreshIntermission();
  EXPECT_EQ(Lines(w).size(), 3u);
  w->cbIntermission->CloseList();
}

TEST_F(IntermissionTest, AChoiceFindsItsEntryAgainAfterTheSetlistWasRebuilt) {
  auto* w = Window();
  Setlist(w, {{u"Waterloo", u"2:45", u""}, {u"Hello", u"4:55", u""}, {u"Jolene", u"2:41", u""}});
  Decks_->Ctl->SetQueuePointer(1);
  w->RefreshIntermission();
  ASSERT_EQ(w->cbIntermission->GetItemIndex(), 1);
  // The setlist is rebuilt (new items, another order) before the host picks line 3, "Jolene".
  Setlist(w, {{u"Jolene", u"2:41", u""}, {u"Waterloo", u"2:45", u""}, {u"Hello", u"4:55", u""}});
  w->cbIntermission->SetItemIndex(2);
  EXPECT_EQ(Decks_->Ctl->GetQueuePointer(), 0);
  EXPECT_TRUE(Logged(u"[INTERMISSION] next playlist index=0 source=/music/Jolene.mp3"));
  EXPECT_EQ(w->lblIntermission->GetCaption(), u"Upcoming intermission music  |  Jolene");
  // A picked entry that left the setlist refreshes the box instead.
  Setlist(w, {{u"Waterloo", u"2:45", u""}});
  w->cbIntermission->SetItemIndex(2);  // "Hello"
  EXPECT_EQ(Lines(w), (std::vector<UnicodeString>{u"1. Waterloo  [2:45]"}));
}

TEST_F(IntermissionTest, ARefreshRewritesChangedLinesAndTellsTheCopiesOfAnEntryApart) {
  auto* w = Window();
  Setlist(w, {{u"Waterloo", u"2:45", u""}, {u"Hello", u"4:55", u""}, {u"Jolene", u"2:41", u""}});
  w->RefreshIntermission();
  // A changed caption and time show at the next refresh, and lines past a shorter setlist go.
  w->vlvQueue->GetItem(1)->SetCaption(u"Hello (live)");
  w->vlvQueue->GetItem(1)->GetSubItems()->SetStrings(QUEUE_SUB_TIME, u"5:10");
  w->RefreshIntermission();
  EXPECT_EQ(Lines(w), (std::vector<UnicodeString>{u"1. Waterloo  [2:45]", u"2. Hello (live)  [5:10]",
                                                  u"3. Jolene  [2:41]"}));
  w->vlvQueue->Items->Delete(0);
  w->RefreshIntermission();
  EXPECT_EQ(Lines(w), (std::vector<UnicodeString>{u"1. Hello (live)  [5:10]", u"2. Jolene  [2:41]"}));
  // Two copies of one entry: the host picks the second, and after a rebuild that moved the copies
  // the pointer goes to the second copy again.
  Setlist(w, {{u"Hello", u"4:55", u""}, {u"Waterloo", u"2:45", u""}, {u"Hello", u"4:55", u""}});
  w->RefreshIntermission();
  Setlist(w, {{u"Waterloo", u"2:45", u""},
              {u"Hello", u"4:55", u""},
              {u"Jolene", u"2:41", u""},
              {u"Hello", u"4:55", u""}});
  w->cbIntermission->SetItemIndex(2);
  EXPECT_EQ(Decks_->Ctl->GetQueuePointer(), 3);
}

TEST_F(IntermissionTest, SpeakSingersNamesTheNextSingersAndTheAnnouncementFollowsTheMemo) {
  auto* w = Window();
  w->Button7Click(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(SpokenTexts().empty());
  Fill({MakePerformer(1, u"Ann", 30)});
  w->Button7Click(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(SpokenTexts(), (std::vector<UnicodeString>{u""}));
  Fill({MakePerformer(1, u"Ann", 30), MakePerformer(2, u"Bob", 20), MakePerformer(3, u"Cy", 10)});
  w->Button7Click(w);
  ASSERT_TRUE(Settle(w));
  ASSERT_EQ(SpokenTexts().size(), 2u);
  EXPECT_EQ(SpokenTexts()[1], u"Okay folks! Listen up! Up next we have Ann followed by Bob");
  // The announcement: the memo's text while the box is checked, the memo's change applies either way.
  w->memAnnounce->SetText(u"Last call at the bar");
  EXPECT_EQ(Decks_->Ctl->AnnounceText.Get(), u"Last call at the bar");
  w->cbAnnounce->SetChecked(true);
  w->cbAnnounce->SetChecked(false);
  EXPECT_EQ(Decks_->Ctl->AnnounceText.Get(), u"");
  w->cbAnnounce->SetChecked(true);
  EXPECT_EQ(Decks_->Ctl->AnnounceText.Get(), u"Last call at the bar");
}

TEST_F(IntermissionTest, TheSetOfALibraryFileMatchesItsCaptionInAnyCase) {
  auto* w = Window();
  w->vlvFiles->Items->Add()->SetVal(u"Other.mp3", {u"", u"", u"", u"", u"1", u"", u"meta/o.mp3"});
  w->vlvFiles->Items->Add()->SetVal(u"Song.MP3", {u"", u"", u"", u"", u"3", u"", u"meta/s.mp3"});
  EXPECT_EQ(w->GUIGetSetOfFile(u"song.mp3"), u"3");
  EXPECT_EQ(w->GUIGetSetOfFile(u"meta/o.mp3"), u"1");
  EXPECT_EQ(w->GUIGetSetOfFile(u"META/O.MP3"), u"");
  EXPECT_EQ(w->GUIGetSetOfFile(u"none.mp3"), u"");
}

}  // namespace
}  // namespace zp::test
