// The form's handlers that no control of the layout invokes: another file for the selected slip from the
// old song list (stored in the background, and kept as the song's file in the song book only when the
// host says Yes), the hidden "New Slip for Performer", the active deck's out cue set where it plays, and
// the character map drawn from a glyph sheet.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <tuple>

#include "deck_panels_fixture.h"
#include "graphics/fast_bitmap.h"
#include "graphics/fast_canvas.h"
#include "gui/controls/list_view.h"
#include "karaoke_store_fixture.h"
#include "player/ui/karaoke_search_hooks.h"
#include "player/ui/song_flag_icons.h"

namespace zp::test {
namespace {

// Our own glyph sheet (192 x 192, sixteen by sixteen glyphs of 12 pixels, white on transparent): code 1 is
// a frame, code 65 a full block, code 255 the diagonal from the top left; every other glyph is empty.
const char16_t* const kGlyphSheet =
    u"89504E470D0A1A0A0000000D49484452000000C0000000C0080600000052DC6C07000000EE4944415478DAEDDDB10D00"
    u"200845C1BFFFD268694B6283DE8D40781D09495335055ED2596A01200010000800040002000180004000200098128053"
    u"08000000000000000000000000000000000000000000000000000000AEF0240F01080001080001080001080001080001"
    u"080001080001080001080001800000000000000000000000000000000000000000000000000000000000000000000000"
    u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    u"000000000000000080536DA680084004200210018800440022001180084004F069040B7C541D0E05DF53590000000049"
    u"454E44AE426082";

struct TAssociations {
  TAssociations() {
    KaraokeSearchHooks().AssociateParamFileWithSong = [this](Int64 book, Int64 file, Int64 song) {
      std::lock_guard<std::mutex> g(Lock);
      Calls.emplace_back(book, file, song);
      return true;
    };
  }
  ~TAssociations() { KaraokeSearchHooks().AssociateParamFileWithSong = nullptr; }
  std::vector<std::tuple<Int64, Int64, Int64>> Taken() {
    std::lock_guard<std::mutex> g(Lock);
    return Calls;
  }
  std::mutex Lock;
  std::vector<std::tuple<Int64, Int64, Int64>> Calls;
};

TEST_F(KaraokeStoreTest, AFileFromTheOldSongListGoesToTheSelectedSlipAndOnlyYesKeepsItAsTheSongsFile) {
  ThreeSingers();
  // Bob's slip is a song of the book; Ann's is not.
  Store.MasterLink.Execute("INSERT INTO artist (artistid,name) VALUES (77,'Adele')");
  Store.MasterLink.Execute("INSERT INTO song (songid,artistid,name) VALUES (77,77,'Hello')");
  Store.MasterLink.Execute(
      "UPDATE liveperformersong SET songid=77, slipsong='Hello', slipartist='Adele' WHERE slipid=20");
  TAssociations associations;
  auto* w = Window(Store.Rot);
  Reload(w);
  auto* old = dynamic_cast<TZDListView*>(w->tabSearch->FindByName(u"lvSongSearch"));
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(old->Visible);
  std::vector<UnicodeString> asked;
  UnicodeString answer = u"No";
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& i) {
    asked.push_back(i.Message);
    return answer;
  });
  const auto pick = [&](const UnicodeString& perfid, const UnicodeString& file) {
    w->SelectRotationRow(LongInt(w->vlvRotation->IndexOfColumnValue(u"perfid", perfid)));
    w->SelectSongRow(0);
    old->Items->Clear();
    TZDListItem* row = old->Items->Add();
    row->SetCaption(file);
    old->SetSelected(row);
    w->tabControlMain->SetActivePage(w->tabSettings);
    w->btnChangeCurrentPerformerSongClick(w);
  };
  // A first column that is no params file id changes nothing.
  pick(u"2", u"abc");
  EXPECT_FALSE(w->HasLazyWork());
  EXPECT_EQ(w->tabControlMain->GetActivePage(), w->tabSettings);

  struct TCase {
    const char16_t* PerfID;
    const char16_t* File;
    const char16_t* Answer;
    const char* SlipID;
    std::vector<UnicodeString> Asked;
    std::vector<std::tuple<Int64, Int64, Int64>> Associated;
  };
  const UnicodeString question = u"Permanently Associate this file with Adele - Hello?";
  for (const TCase& c : {
           TCase{u"2", u"905", u"No", "20", {question}, {}},
           TCase{u"2", u"906", u"Yes", "20", {question}, {{StoreBook, 906, 77}}},
           // No song of the book to keep the file for: nothing is asked.
           TCase{u"1", u"907", u"Yes", "10", {}, {{StoreBook, 906, 77}}},
       }) {
    SCOPED_TRACE(StringToUTF8(c.File));
    asked.clear();
    answer = c.Answer;
    pick(c.PerfID, c.File);
    EXPECT_EQ(w->tabControlMain->GetActivePage(), w->tabKaraoke);
    ASSERT_TRUE(Settle(w));
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(associations.Taken(), c.Associated);
    EXPECT_EQ(One(std::string("SELECT paramfileid FROM liveperformersong WHERE slipid=") + c.SlipID),
              StringToUTF8(c.File));
  }
  // The other singers' slips kept their files.
  EXPECT_EQ(One("SELECT paramfileid FROM liveperformersong WHERE slipid=30"), "803");
}

TEST_F(KaraokeTest, TheHiddenNewSlipForPerformerOpensTheNewSlipPageForTheSelectedSinger) {
  Fill({MakePerformer(1, u"Ann", 30, {{11, 0}}), MakePerformer(2, u"Bob", 20, {{21, 0}})});
  auto* w = Window();
  w->UpdateState_KJ();
  TZDButton* b = w->btnNewSlipForSelectedPerformer;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Parent, w->btnNoShow->Parent);
  EXPECT_FALSE(b->IsShowing());
  EXPECT_EQ(b->GetCaption(), u"New Slip for Performer");
  w->SelectRotationRow(1);
  b->OnClick(b);
  EXPECT_EQ(w->tabPerformerEdit->GetActivePage(), w->tabNewSlip);
  EXPECT_EQ(w->edPerformerName->GetText(), u"Bob");
}

TEST_F(DeckPanelsTest, OutMarksTheActiveDecksActiveOutCueWhereItPlaysAndNeedsAStream) {
  auto* w = Make();
  // Deck 0 has no stream: nothing to mark.
  Ctl().ActiveIndex = 0;
  Deck(0).Cues.Cues[0].Out = 7;
  w->btnOutMouseDown(w);
  EXPECT_EQ(Deck(0).Cues.Cues[0].Out, 7);

  MakeReady(1, 4);
  Ctl().ActiveIndex = 1;
  Deck(1).PreferredOutCue = 2;
  for (auto& pair : Deck(1).Cues.Cues) pair.Out = 3.75;
  Deck(1).SetPlaybackPositionInSeconds(2.5);
  const double at = Deck(1).PlayState().Position;
  w->btnOutMouseDown(w);
  EXPECT_NEAR(Deck(1).Cues.Cues[2].Out, at, 1e-9);
  for (int other : {0, 1, 3}) EXPECT_EQ(Deck(1).Cues.Cues[other].Out, 3.75) << other;
}

TEST_F(MainWindowTest, TheCharacterMapDrawsEveryCodeOfTheGlyphSheetInItsOwnSquareAndABadSheetDrawsNothing) {
  auto* w = Make();
  const std::filesystem::path dir = MakeTempDir("charmap");
  const auto write = [&](const char* name, const TBytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return UTF8ToString((dir / name).string());
  };
  for (const UnicodeString& bad :
       {UTF8ToString((dir / "none.png").string()), write("text.png", TBytes{'n', 'o', ' ', 'p', 'n', 'g'})}) {
    w->CharacterMapFont = bad;
    w->btnMapClick(w);
    EXPECT_FALSE(w->CharacterMap) << StringToUTF8(bad);
    EXPECT_EQ(LinesWith(u"[MAP] the glyph sheet " + bad + u" could not be read").size(), 1u);
  }
  w->CharacterMapFont = write("Font2.png", FlagPNG(kGlyphSheet));
  w->btnMapClick(w);
  ASSERT_TRUE(w->CharacterMap);
  TFastBitmap* map = w->CharacterMap->o();
  ASSERT_EQ(map->Width, 768);
  ASSERT_EQ(map->Height, 384);
  constexpr LongWord White = 0xFFFFFF, Dark = 0x202020, Light = 0x404040;
  struct TCase {
    LongInt Code, X, Y;
    LongWord Colour;
  };
  // Square k sits at column k mod 32, row k div 32; each glyph pixel covers 2 x 2 of its square.
  for (const TCase& c : {TCase{65, 0, 0, White}, TCase{65, 23, 23, White}, TCase{65 + 256, 12, 12, White},
                         TCase{1, 0, 0, White}, TCase{1, 1, 22, White}, TCase{1, 12, 12, Light},
                         TCase{255, 5, 4, White}, TCase{255, 10, 2, Dark}, TCase{66, 12, 12, Dark},
                         TCase{0, 12, 12, Dark}, TCase{511, 22, 23, White}}) {
    const LongInt x = (c.Code % 32) * 24 + c.X, y = (c.Code / 32) * 24 + c.Y;
    EXPECT_EQ(LongWord(map->Canvas->GetPixels(x, y)) & 0xFFFFFF, c.Colour)
        << "code " << c.Code << " at " << c.X << "," << c.Y;
  }
}

}  // namespace
}  // namespace zp::test
