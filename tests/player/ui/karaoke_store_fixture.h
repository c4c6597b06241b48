// The karaoke side's fixture on the stand-in back end: the main window on a rotation kept in the live
// tables of a private MariaDB (the show tables of the fixture schema), a session of the store's venue and
// book, and helpers that seed singers, reload the rotation through the window's background work and read
// the tables back.
#pragma once

#include "gui/lcl/input_query.h"
#include "karaoke_fixture.h"
#include "player/ui/row_painters.h"

namespace zp::test {

// Answers the one-line questions in turn (Cancel once they run out) and records what was asked, as
// "caption|prompt|value".
struct TInputAnswers {
  TInputAnswers(std::initializer_list<lcl::TInputQueryAnswer> answers) : Answers(answers) {
    lcl::SetInputQueryResponder([this](const lcl::TInputQueryInfo& i) {
      Asked.push_back(i.Caption + u"|" + i.Prompt + u"|" + i.Value);
      if (Answers.empty()) return lcl::TInputQueryAnswer{u"Cancel", u""};
      lcl::TInputQueryAnswer a = Answers.front();
      Answers.erase(Answers.begin());
      return a;
    });
  }
  TInputAnswers(const TInputAnswers&) = delete;
  TInputAnswers& operator=(const TInputAnswers&) = delete;
  ~TInputAnswers() { lcl::SetInputQueryResponder(nullptr); }
  std::vector<lcl::TInputQueryAnswer> Answers;
  std::vector<UnicodeString> Asked;
};

class KaraokeStoreTest : public KaraokeTest {
 protected:
  void SetUp() override {
    KaraokeTest::SetUp();
    if (IsSkipped()) return;
    Store.Begin();
    KJSess.SetVenueID(StoreVenue);
    KJSess.SetBookID(StoreBook);
  }
  void TearDown() override {
    MainWindowHooks() = {};
    // The window goes first, then the rotation and its connections (the readers of the row sets it
    // received go with them), then the rest of the window fixture.
    for (lcl::TForm* f : std::vector<lcl::TForm*>(lcl::Application().Forms())) f->Free();
    lcl::Application().ProcessMessages();
    Store.End();
    KaraokeTest::TearDown();
  }
  // Three singers in the live tables, waiting 30, 20 and 10 minutes, each with one slip of a file.
  void ThreeSingers() {
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (Int64 i = 1; i <= 3; ++i) {
      const std::string name = names[i - 1];
      Store.Performer(i, "'" + name + "'", double(40 - 10 * i));
      Store.Slip(10 * i, i, "'Song " + std::to_string(i) + "'");
      Store.MasterLink.Execute("UPDATE liveperformersong SET paramfileid=" + std::to_string(800 + i) +
                               ", customdisplayname='" + name + "' WHERE slipid=" + std::to_string(10 * i));
    }
    SkipSeededIDs();
  }
  // Moves the back end's performer and slip id sequences past the ids the tests seed (below 100), so
  // that a performer or slip the window adds gets an id of its own.
  void SkipSeededIDs() {
    TDBHolder db = Store.Rot->NeedRWH(nrLiveShow, 0);
    for (const char16_t* sequence : {u"liveperfid", u"slipid"}) db->o()->GetNextID(sequence, 100);
  }
  // Reloads the rotation through the window's background work (as every action ends) and refreshes.
  void Reload(TfrmZUZIzidaVuvid* w) {
    w->LazyWork([this] { Store.Rot->DB_LoadRotation(KJSess); }, [w] { w->UpdateState_KJ(); });
    ASSERT_TRUE(Settle(w));
  }
  std::vector<UnicodeString> RowNames(TfrmZUZIzidaVuvid* w) {
    std::vector<UnicodeString> names;
    for (NativeInt i = 0; i < w->vlvRotation->GetItemCount(); ++i)
      names.push_back(Cell(w->vlvRotation, i, ROT_PERFORMER));
    return names;
  }
  bool KaraokeDeckHolds(const UnicodeString& file) {
    TPlaybackTrack* k = Decks_->Ctl->KaraokeTrack();
    return Pump([&] {
      Decks_->Ctl->ProcessJukebox();
      return k->ParamsFileName.Get() == file && k->TrackState.load() == tsPaused;
    });
  }
  // The first cell of a query's first row ("NULL" for a null, "" for no row).
  std::string One(const std::string& sql) {
    const auto rows = Store.MasterLink.Query(sql).Rows;
    if (rows.empty() || rows[0].empty()) return "";
    return rows[0][0] ? *rows[0][0] : "NULL";
  }
  UnicodeString FileOf(Int64 paramFileID) {
    TPerformerSong s;
    s.SetParamFileID(paramFileID);
    return s.ParamsFile;
  }
  TRotationOnStandIn Store;
};

}  // namespace zp::test
