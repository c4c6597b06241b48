// A deck's stem job: finds the four stems of the loaded track in the stem cache or the cloud library,
// separates the track when one is missing, then loads, aligns and meters the stems in the background
// and hands the channels to the deck. A generation number abandons a job when the deck switches track.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>

#include "audio/stems/stem_mix.h"
#include "foundation/commands/command.h"
#include "foundation/objects/shared_object.h"

namespace zp {

enum TStemState : Byte {
  stmNone = 0,
  stmQueued = 1,
  stmGenerating = 2,
  stmLoading = 3,
  stmReady = 4,
  stmFailed = 5
};

// Places the track's cloud sidecar with the suffix at the destination; true when it did.
using TStemFetchHook = std::function<bool(const UnicodeString& suffix, const UnicodeString& destination)>;
// Queues the file for upload as the track's cloud sidecar with the suffix.
using TStemPublishHook = std::function<void(const UnicodeString& suffix, const UnicodeString& path)>;

// Waits of the job; tests shorten them.
struct TStemTimings {
  LongInt PollMs = 1500;
  LongInt ExportRetryMs = 1500;
  LongInt ExportAttempts = 401;
  Int64 RemoteDeadlineMs = 2 * 3600 * 1000;
  LongInt HttpTimeoutMs = 600000;
  LongInt RenameAttempts = 20;
  LongInt RenameRetryMs = 250;
  Int64 LocalRunLimitMs = 7200000;
};

class TTrackStems : public TSharedObject {
  ZP_CLASS(TTrackStems, TSharedObject)
 public:
  ~TTrackStems() override;

  // Switches to another track, abandoning and waiting for any running job; empty arguments leave it idle.
  void Reset(const UnicodeString& audioFile, const UnicodeString& cacheRoot, TSoundStreamOscillator* deck);
  // Abandons the running job and waits for it to end, leaving track and state as they are (the deck
  // calls it before taking its sampling lock, so the Reset that follows never waits inside it).
  void CancelJob();
  // Starts the job unless it is queued, running or ready.
  void Request();

  TStemState State();
  UnicodeString StatusText();
  Single Progress();
  // Hands the loaded channels over; the caller owns them.
  TStemChannels TakeChannels();
  UnicodeString CacheDir();
  bool Stale(LongInt g) const { return Generation.load() != g; }
  LongInt GetGeneration() const { return Generation.load(); }
  void SetStatus(LongInt g, TStemState state, const UnicodeString& text, Single progress);

  void SetFetchHook(TStemFetchHook hook);
  void SetPublishHook(TStemPublishHook hook);
  void SetTimings(const TStemTimings& t);

  // The job's steps, on the job's thread.
  void Work(LongInt g);
  bool FindOrMake(LongInt g);
  void LoadChannels(LongInt g);
  // The separation back-ends: leave the four MP3 stems (and maybe "stems.json") in out.
  void SeparateRemote(LongInt g, const UnicodeString& base, const UnicodeString& out);
  void SeparateLocal(LongInt g, const UnicodeString& out);

 private:
  UnicodeString AudioFileLocked();
  TStemFetchHook FetchHookCopy();
  TStemPublishHook PublishHookCopy();
  TStemTimings TimingsCopy();

  std::atomic<LongInt> Generation{0};
  TStemState FState = stmNone;
  UnicodeString FStatusText;
  Single FProgress = 0.0f;
  TCommand* FCommand = nullptr;
  TStemChannels FChannels;
  std::array<UnicodeString, STEM_COUNT> FStemFiles;
  // The job's cache folder: found once per job (it hashes the whole track) and used by every step.
  UnicodeString FStemDir;
  // The job's stems are a band split (no separation model): played from the work folder, never cached
  // or published.
  bool FBandSplit = false;
  UnicodeString FAudioFile;
  UnicodeString FCacheRoot;
  TSoundStreamOscillator* FDeck = nullptr;
  TStemFetchHook FFetchHook;
  TStemPublishHook FPublishHook;
  TStemTimings FTimings;
};

// Moves a finished stem into the cache: renames with retries, else copies; true when the destination
// ends up with the source's size.
bool MoveStem(const UnicodeString& source, const UnicodeString& destination, LongInt attempts = 20,
              LongInt retryMs = 250);
// The restore gain a "stems.json" holds (0 when none), limited to 1/16 .. 16.
double ReadRestoreGain(const UnicodeString& path);
// Whether a "stems.json" marks its stems as a band split ("separation": "band split"): four frequency
// bands that stand in for stems when no separation model is installed.
bool IsBandSplit(const UnicodeString& path);
// The status text of a job whose stems are a band split.
inline constexpr std::u16string_view BAND_SPLIT_STATUS = u"Band split, not stems (no separation model)";

}  // namespace zp
