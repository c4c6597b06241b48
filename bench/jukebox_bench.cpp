// The jukebox's heartbeat step with four decks (a music video playing, the next one preloaded and
// paused, the karaoke deck and the technical-difficulties clip paused), against the 64 ms GUI heartbeat
// it runs in (goal: at most 1 %, 640 us). The main window's item function answers a fixed name, so its
// own cost is left out. Beside it, the reference: the four deck state machines stepped alone, the part
// of the step the jukebox cannot avoid.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "audio/decks/deck_controller.h"
#include "audio/decks/jukebox.h"
#include "audio/effects/fade_gain.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "support/bench_audio.h"
#include "support/bench_units.h"

namespace zp {
namespace {

// A controller whose decks hold a chain of a stream oscillator and a fade stage on a 60 s tone, loaded
// with the file they want, deck 0 playing at 10 s.
struct TBenchDecks {
  bench::TBenchBackend Backend;
  TzpDecks* Ctl = nullptr;
  TBenchDecks() {
    Ctl = New<TzpDecks>(static_cast<IAudioBackend*>(&Backend));
    // The decks keep their params beside a media folder of the bench's own, never the user's.
    const auto media = std::filesystem::temp_directory_path() / "zelto_jukebox_bench_media";
    std::filesystem::create_directories(media);
    const UnicodeString mediaPath = UTF8ToString(media.string()) + u"/";
    Ctl->MediaPath = mediaPath;
    Decks = Ctl;
    const UnicodeString tone = UTF8ToString(bench::MakeTrack());
    const UnicodeString names[4] = {u"a.mp4.params", u"b.mp4.params", u"k.kar.params", u"tech.mp4.params"};
    Ctl->TechDifficultiesFile = names[3];
    Ctl->Alternate = true;
    Ctl->ActiveIndex = 0;
    Ctl->InactiveIndex = 1;
    for (size_t i = 0; i < 4; ++i) {
      TPlaybackTrack& d = *Ctl->Tracks[i];
      d.MediaPathBase = mediaPath;
      auto osc = NewChainH<TDeckStreamOscillator>();
      osc->GiveStream(new TSoundStream(tone, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
      auto fade = NewChainH<Tmodosc_Fade>();
      osc->AddModifier(fade.get(), false);
      {
        std::lock_guard<std::mutex> g(d.ChainLock);
        d.StreamOscillator = osc;
        d.Fade = fade;
      }
      d.SetPrepared(true);
      d.WantedFile = names[i];
      d.ParamsFileName = names[i];
      d.TrackState = tsPaused;
    }
    TPlaybackTrack& active = *Ctl->Tracks[0];
    active.GetOsc()->SetPositionInSeconds(10);
    active.GetOsc()->Start();
    active.TrackState = tsPlaying;
    Ctl->getNextItemForJukeBox = [](bool) { return UnicodeString(u"b.mp4.params"); };
    Ctl->getNextItemForJukeBoxKaraoke = [](bool) { return UnicodeString(); };
  }
  ~TBenchDecks() {
    Decks = nullptr;
    Ctl->Free();
  }
};

void BM_ProcessJukebox(benchmark::State& state) {
  TBenchDecks b;
  for (auto _ : state) b.Ctl->ProcessJukebox();
  if (b.Ctl->Jukebox.FadeState != fsNormal || b.Ctl->Tracks[0]->TrackState.load() != tsPlaying)
    state.SkipWithError("the jukebox left its steady state");
}
BENCHMARK(BM_ProcessJukebox)->Unit(benchmark::kMicrosecond);

void BM_FourDeckStateMachinesReference(benchmark::State& state) {
  TBenchDecks b;
  for (auto _ : state)
    for (size_t i = 0; i < 4; ++i)
      while (b.Ctl->Tracks[i]->HandleStateEngine()) {
      }
}
BENCHMARK(BM_FourDeckStateMachinesReference)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
