#include "programs/zeltoplayer/smoke_check.h"

#include <cstdio>

#include "audio/decks/deck_controller.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/sources/sound_stream.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"

namespace zp {

namespace {

std::string Fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void Out(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

Int64 SmokeTimeLimitMs() {
  const Int64 s = APGet(u"smoke_time_limit_s", DefaultSmokeTimeLimitS);
  return std::max<Int64>(s, 1) * 1000;
}

UnicodeString SmokeParamsFile(const UnicodeString& mediaFile) {
  const size_t slash = mediaFile.rfind(u'/');
  const size_t nameAt = slash == UnicodeString::npos ? 0 : slash + 1;
  return mediaFile.substr(0, nameAt) + u"vmq_metadata/" + mediaFile.substr(nameAt) + u".params";
}

void TSmokeProbe::DoExecute() {
  // The deck's built audio: the params file's name with ".mp3" for its last extension.
  const size_t dot = FileName.rfind(u'.');
  const UnicodeString built = (dot == UnicodeString::npos ? FileName : FileName.substr(0, dot)) + u".mp3";
  if (FileExistsEx(built)) {
    Tcmd_GetTrackInfo::DoExecute();
    return;
  }
  Log(u"Smoke check: probing " + MediaFile + u" (no track files yet)");
  TSoundStream stream(MediaFile, static_cast<Word>(fmOpenRead | fmShareDenyWrite));
  InTime = 0;
  OutTime = stream.LengthInSeconds();
  Success = true;
}

TSmokeCheck::TSmokeCheck(const UnicodeString& file, std::function<bool()> mainVisible,
                         std::function<void()> closeMain)
    : FFile(file),
      FStart(GetTicker()),
      FLimitMs(SmokeTimeLimitMs()),
      FMainVisible(std::move(mainVisible)),
      FCloseMain(std::move(closeMain)) {
  if (!FFile.empty()) {
    if (TzpDecks* d = Decks.load()) d->JukeboxHold = true;
    FInfo = New<TSmokeProbe>();
    FInfo->MediaFile = FFile;
    FInfo->SetFileName(SmokeParamsFile(FFile));
    FInfo->Start();
  }
  FTimer = New<lcl::TTimer>();
  FTimer->SetInterval(LongInt(SmokeTickMs));
  FTimer->OnTimer = [this](TObject* sender) { Finish(sender); };
  FTimer->SetEnabled(true);
}

TSmokeCheck::~TSmokeCheck() {
  if (FTimer) FTimer->Free();
  FreeInfo();
}

void TSmokeCheck::FreeInfo() {
  if (!FInfo) return;
  if (!FInfo->IsComplete()) {
    // A probe that never ended (the smoke time limit stopped the test) is not waited for here: the
    // shutdown runs under the exit watchdog, which bounds it.
    Log(u"Smoke check: the probe of " + FFile + u" is still running; it is left to the shutdown");
    FInfo = nullptr;
    return;
  }
  FInfo->Free();
  FInfo = nullptr;
}

void TSmokeCheck::Finish(TObject* sender) {
  auto* timer = dynamic_cast<lcl::TTimer*>(sender);
  if (!timer) timer = FTimer;
  if (FInfo) {
    // The load phase is the one that can wait without end (a probe or a deck that never finishes).
    if (GetTicker() - FStart >= FLimitMs) {
      timer->SetEnabled(false);
      throw ECritical(u"Smoke check: timed out after " + IntToStr(FLimitMs / 1000) + u" s");
    }
    if (!FInfo->IsComplete()) return;
    try {
      FInfo->RaiseErrors();
    } catch (const std::exception& e) {
      throw ECritical(u"Playlist check: " + ExceptionMessage(e));
    }
    if (FInfo->GetIntoOutLength() <= 0) throw ECritical(u"Playlist check: no playable duration");
    TzpDecks* d = Decks.load();
    if (!d) throw ECritical(u"Smoke check: audio output is not active");
    TPlaybackTrack& deck = *d->Tracks[0];
    if (!FTrackStarted) {
      Out("PASS: playlist metadata, duration=" + Fixed2(FInfo->GetIntoOutLength()));
      deck.BeginLoad(FInfo->FileName, false);
      FTrackStarted = true;
      // The state machine takes the wanted file now, so that the load runs until the next tick.
      while (deck.HandleStateEngine()) {
      }
      return;
    }
    while (deck.HandleStateEngine()) {
    }
    if (deck.TrackState.load() == tsFailedToLoad || deck.LoadFailed.load())
      throw ECritical(u"Playlist check: " + deck.LoadErrorText.Get());
    if (!deck.Loaded.load()) return;
    if (deck.LengthInSeconds() <= 0) {
      // Without an open output the deck cannot time its track: that is the fault to report, whichever
      // of the two checks a busy machine reaches first.
      if (!d->Device || !d->Device->StreamOpen.load())
        throw ECritical(u"Smoke check: audio output is not active");
      throw ECritical(u"Playlist check: deck has no audio");
    }
    Out("PASS: playlist track loaded, duration=" + Fixed2(deck.LengthInSeconds()));
    FreeInfo();
  }
  FinalPhase(timer);
}

void TSmokeCheck::FinalPhase(lcl::TTimer* timer) {
  timer->SetEnabled(false);
  if (!FMainVisible || !FMainVisible()) throw ECritical(u"Smoke check: main form is not visible");
  TzpDecks* d = Decks.load();
  if (!d || !d->Device || !d->Device->StreamOpen.load())
    throw ECritical(u"Smoke check: audio output is not active");
  const Int64 callbacks = d->Device->Callbacks.load();
  const Int64 errors = d->Device->CallbackFailures.load();
  if (callbacks == 0 || errors != 0) throw ECritical(u"Smoke check: audio callbacks failed");
  Out("PASS: main form visible, audio callbacks=" + std::to_string(callbacks) +
      ", callback errors=" + std::to_string(errors));
  if (FCloseMain) FCloseMain();
}

}  // namespace zp
