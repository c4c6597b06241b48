// The karaoke side's fixture: the main window with a rotation of its own (in memory, on a fixed clock,
// or on a private MariaDB through the stand-in on the schema zelto-songbook-upgrade makes), a speech
// recorder in place of the decks' speech, and a recorder of the message boxes shown.
#pragma once

#include <mutex>

#include "main_window_fixture.h"
#include "player/ui/main_window.h"
#include "show/rotation/rotation.h"
#include "show/rotation/rotation_store_fixture.h"

namespace zp::test {

inline constexpr TDateTime KaraokeNow = 46000.5;
inline constexpr TDateTime OneMinute = 1.0 / 1440;

// A performer record for an in-memory rotation: id, name, minutes waited, and its slips (slip id, params
// file id, pitch, title, artist).
struct TSlipSpec {
  Int64 SlipID = 0;
  Int64 ParamFileID = 0;
  double Pitch = 0;
  UnicodeString Song = u"Song", Artist = u"Artist";
};
inline TPerformer MakePerformer(Int64 id, const UnicodeString& name, double waitedMin,
                                const std::vector<TSlipSpec>& slips = {}) {
  TPerformer p;
  p.Name = name;
  p.PerfID = id;
  p.WaitStart = KaraokeNow - waitedMin * OneMinute;
  for (const TSlipSpec& s : slips) {
    TPerformerSong song;
    song.SlipID = s.SlipID;
    if (s.ParamFileID > 0) song.SetParamFileID(s.ParamFileID);
    song.PitchSemitones = s.Pitch;
    song.Song = s.Song;
    song.Artist = s.Artist;
    song.CustomDisplayName = name;
    p.AddSong(song);
  }
  return p;
}

// A karaoke deck whose load opens a tone in place of the song's media, as the loader leaves a deck.
class TToneKaraokeDeck : public TPlaybackTrack {
 public:
  TToneKaraokeDeck(const UnicodeString& media, const UnicodeString& tone) : TPlaybackTrack(2), Tone(tone) {
    MediaPathBase = media;
    Karaoke = true;
  }
  ~TToneKaraokeDeck() override {
    if (WorkCommand != nullptr) WorkCommand->WaitFor(-1);
  }
  void LoadFromFile(const UnicodeString& file) override {
    ParamsFileName = file;
    GiveChain(*this, Tone);
    GetFade()->SetLevel(0);
    Loaded = true;
  }
  UnicodeString Tone;
};

// The store fixture as a helper object: its set-up and tear-down run from the window test's.
class TRotationOnStandIn : public RotationStore {
 public:
  void Begin() { SetUp(); }
  void End() { TearDown(); }
  void TestBody() override {}
  using RotationStore::Ago;
  using RotationStore::MasterLink;
  using RotationStore::Now;
  using RotationStore::Performer;
  using RotationStore::Rot;
  using RotationStore::Slip;
};

class KaraokeTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped()) return;
    Rot.reset(New<TzpRotation>());
    Rot->Clock = [] { return KaraokeNow; };
    // The karaoke deck loads a tone in place of the songs' media (the loader is not under test).
    TzpDecks* d = Decks_->Ctl;
    d->Tracks[2] = std::make_unique<TToneKaraokeDeck>(d->MediaPath.Get(), MakeTone(30));
    lcl::SetMessageDlgResponder([this](const lcl::TMessageDlgInfo& i) {
      Messages.push_back(i.Message);
      return UnicodeString(u"OK");
    });
  }
  void TearDown() override {
    if (Decks_) Decks_->Ctl->Output.SpeechAudio = nullptr;
    MainWindowTest::TearDown();
    Rot.reset();
    KJSess.Clear();
  }
  // The window shown, on the given rotation (the fixture's own unless another is given).
  TfrmZUZIzidaVuvid* Window(TzpRotation* r = nullptr) {
    auto* w = Make();
    // The window fills the decks' speech hook as it is made; the test's hook records the texts instead.
    Decks_->Ctl->Output.SpeechAudio = [this](const UnicodeString& text) {
      std::lock_guard<std::mutex> g(SpeechLock);
      Spoken.push_back(text);
      return UnicodeString();
    };
    w->RotationOverride = r ? r : Rot.get();
    w->Show();
    // The library list the window reads at its start is built before the test acts, so that what the
    // test's step queues is all the background work there is.
    EXPECT_TRUE(Pump([w] { return !w->HasLazyWork(); })) << "the window's start-up work ends";
    return w;
  }
  void Fill(std::vector<TPerformer> ps, std::vector<TPerformerLink> links = {}) {
    auto l = Rot->LockI();
    Rot->FLinks = std::move(links);
    Rot->ApplyLinks(ps);
    Rot->FPerformers = std::move(ps);
  }
  // Runs the window's background work and its finishing steps until none is left.
  bool Settle(TfrmZUZIzidaVuvid* w) {
    return Pump([w] {
      w->FatMessageTimer();
      return !w->HasLazyWork() && w->ActiveCommands() == 0;
    });
  }
  std::vector<UnicodeString> SpokenTexts() {
    std::lock_guard<std::mutex> g(SpeechLock);
    return Spoken;
  }
  static UnicodeString Cell(TVirtualListView* v, NativeInt row, NativeInt sub) {
    return v->GetItem(row)->GetSubItems()->GetStrings(sub);
  }
  TOwned<TzpRotation> Rot;
  std::mutex SpeechLock;
  std::vector<UnicodeString> Spoken;
  std::vector<UnicodeString> Messages;
};

}  // namespace zp::test
