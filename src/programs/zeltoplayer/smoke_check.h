// The smoke test: a self test driven by a 5000 ms timer. With a media file it probes the file in the
// background, prints its length, loads it into deck 0 without playing it and prints the deck's length;
// then it checks that the main window is visible and that the audio output runs and has called back
// without errors, prints that and closes the main window. Each check that fails raises; the exception
// reaches the program's exception logger, which prints the FAIL line and ends the loop. A run that has
// not passed within the smoke time limit (application setting "smoke_time_limit_s", 120 s) fails with
// "Smoke check: timed out".
#pragma once
#include <functional>

#include "audio/decks/track_info.h"
#include "gui/lcl/application.h"

namespace zp {

constexpr Int64 SmokeTickMs = 5000;
constexpr Int64 DefaultSmokeTimeLimitS = 120;

// The smoke limit from its setting (1 s at least).
Int64 SmokeTimeLimitMs();

// The params file of a media file given by its absolute path, as the library lays them out: the
// metadata folder beside the file ("<folder>/vmq_metadata/<name>.params").
UnicodeString SmokeParamsFile(const UnicodeString& mediaFile);

// The smoke test's probe of a media file that may have no track files yet: with the deck's built audio
// present it probes as every track is probed; without it, the in-to-out length is the media file's own
// length (nothing is written).
class TSmokeProbe : public Tcmd_GetTrackInfo {
  ZP_CLASS(TSmokeProbe, Tcmd_GetTrackInfo)
 public:
  UnicodeString MediaFile;

 protected:
  void DoExecute() override;
};

class TSmokeCheck {
 public:
  // file empty: no load phase. mainVisible tells whether the main window shows.
  TSmokeCheck(const UnicodeString& file, std::function<bool()> mainVisible, std::function<void()> closeMain);
  ~TSmokeCheck();
  TSmokeCheck(const TSmokeCheck&) = delete;
  TSmokeCheck& operator=(const TSmokeCheck&) = delete;
  // The timer's handler: one step of the test.
  void Finish(TObject* sender);
  lcl::TTimer* Timer() const { return FTimer; }
  bool TrackStarted() const { return FTrackStarted; }

 private:
  void FreeInfo();
  void FinalPhase(lcl::TTimer* timer);
  TSmokeProbe* FInfo = nullptr;
  UnicodeString FFile;
  bool FTrackStarted = false;
  Int64 FStart = 0, FLimitMs = 0;
  lcl::TTimer* FTimer = nullptr;
  std::function<bool()> FMainVisible;
  std::function<void()> FCloseMain;
};

}  // namespace zp
