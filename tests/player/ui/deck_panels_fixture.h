// The deck panels' fixture: the main window on the stand-in controller, with decks made ready by
// hand (a tone as the stream, a finished analysis whose records rise frame by frame), so the lanes,
// the cue-edit panel and the transport run against real decks without a load.
#pragma once
#include "audio/analysis/turbulence.h"
#include "main_window_fixture.h"

namespace zp::test {

class DeckPanelsTest : public MainWindowTest {
 public:
  // A finished analysis of count records; record i has level (i % 10) / 10 in every band.
  static TTurbHolder Analysis(NativeInt count) {
    auto* t = New<Tcmd_GenerateTurbulenceData>();
    t->SetRecordCount(count);
    t->AllocateRecords();
    for (NativeInt i = 0; i < count; ++i)
      for (auto& c : t->GetRecord(LongInt(i))->Collections) c.Summaries[0].Level = Single(i % 10) / 10.0f;
    t->SetIsComplete(true);
    return MakeHolder(t);
  }

 protected:
  TzpDecks& Ctl() { return *Decks_->Ctl; }
  TPlaybackTrack& Deck(int i) { return *Ctl().Tracks[size_t(i)]; }
  // The deck holds a tone of seconds as its stream, paused, with a 45-records-a-second analysis.
  void MakeReady(int i, double seconds) {
    TPlaybackTrack& d = Deck(i);
    GiveChain(d, MakeTone(seconds));
    d.ParamsFileName.Set(u"deck" + IntToStr(i) + u".mp4.params");
    d.SetTurb(Analysis(NativeInt(seconds * 45)));
    d.TrackState = tsPaused;
  }
  void Tick(TfrmZUZIzidaVuvid* w) { w->dxScrubber->UpdatePhysics(0); }
};

}  // namespace zp::test
