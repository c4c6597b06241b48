/*
 * Runs the background job that gets a track's stems and holds the result until the owner takes it.
 * The job looks in a cache folder, then asks a fetch hook, then separates the track, and
 * afterwards decodes, aligns and meters the stems. Request starts it, State, StatusText and
 * Progress follow it, and TakeChannels hands over the finished channels. Cancelling works through
 * Generation: Reset and CancelJob raise it, after which the job's reports are dropped and it
 * leaves at its next check. Those two release the object lock before they wait, because the job
 * needs that lock to finish.
 */
#include "audio/stems/track_stems.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "audio/stems/stem_backends.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/files/folder_operations.h"
#include "foundation/formats/json.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/media_scheduling.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"
#include "foundation/strings/validation.h"

namespace zp {

namespace {

UnicodeString Fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return UTF8ToString(buf);
}

// An empty file counts as absent, so what a broken transfer left behind is fetched or made again.
bool NonEmptyFile(const UnicodeString& path) {
  return FileExistsEx(path) && GetFileSize(path) > 0;
}

void DeleteQuietly(const UnicodeString& path) {
  try {
    if (FileExistsEx(path)) DeleteFile(path);
  } catch (const std::exception&) {
    // A file that cannot go is overwritten or reported by the step that needs it gone.
  }
}

// Waits for a finished or abandoned job command and frees it.
void WaitAndFree(TCommand* c) {
  if (!c) return;
  try {
    c->WaitFor(-1);
  } catch (const std::exception&) {
    // The job reports its own failures.
  }
  // Freed only after the wait, as the running job still uses the command.
  c->Free();
}

// The limits for a gain read from stems.json, about 24 dB down and up.
constexpr double MIN_RESTORE_GAIN = 1.0 / 16.0;
constexpr double MAX_RESTORE_GAIN = 16.0;

}  // namespace

TTrackStems::~TTrackStems() {
  // The job works through a plain pointer to this object, so it has to be waited for before any
  // member goes away. Reset does that, and its empty arguments leave no track behind.
  Reset(u"", u"", nullptr);
  TStemChannels left;
  {
    TObjectLockGuard g(this);
    left = std::move(FChannels);
  }
}

// Stops the old job first and changes the track fields afterwards, so that one job never sees the
// audio file of one track and the deck of another. It blocks until the old job has ended.
void TTrackStems::Reset(const UnicodeString& audioFile, const UnicodeString& cacheRoot,
                        TSoundStreamOscillator* deck) {
  TCommand* old = nullptr;
  {
    TObjectLockGuard g(this);
    ++Generation;
    old = FCommand;
    FCommand = nullptr;
  }
  // The old job sees that it is stale at its next check; its reports are already ignored.
  WaitAndFree(old);
  // Declared outside the locked block, so the old channels are destroyed after the lock has been
  // released.
  TStemChannels dropped;
  {
    TObjectLockGuard g(this);
    dropped = std::move(FChannels);
    FChannels.clear();
    FAudioFile = audioFile;
    FCacheRoot = cacheRoot;
    FDeck = deck;
    FState = stmNone;
    FStatusText.clear();
    FProgress = -1.0f;
  }
}

void TTrackStems::CancelJob() {
  TCommand* old = nullptr;
  {
    TObjectLockGuard g(this);
    ++Generation;
    old = FCommand;
    FCommand = nullptr;
  }
  WaitAndFree(old);
  TObjectLockGuard g(this);
  // Only an unfinished state is cleared. After stmReady the channels remain available, and after
  // stmFailed the message stays readable.
  if (FState == stmQueued || FState == stmGenerating || FState == stmLoading) {
    FState = stmNone;
    FStatusText.clear();
    FProgress = -1.0f;
  }
}

void TTrackStems::Request() {
  TObjectLockGuard guard(this);
  // Repeated calls are harmless while a job is under way or its result stands. After stmFailed or
  // stmNone a call starts a new attempt.
  if (FState == stmQueued || FState == stmGenerating || FState == stmLoading || FState == stmReady) return;
  if (FAudioFile.empty()) return;
  // Taken under the lock together with the state change, so the job belongs to the track that is
  // set at this moment.
  const LongInt g = Generation.load();
  FState = stmQueued;
  FStatusText = u"Stems: starting";
  FProgress = -1.0f;
  if (FCommand) {
    // An earlier job that has finished or failed: it no longer needs the lock.
    TCommand* old = FCommand;
    FCommand = nullptr;
    WaitAndFree(old);
  }
  TTrackStems* self = this;
  // Created unstarted so that FCommand is set before the job runs; Reset and CancelJob can then
  // find it and wait for it.
  TAnonymousFunctionCommand* c = InlineProcUnstarted([self, g] { self->Work(g); });
  FCommand = c;
  c->Start();
}

TStemState TTrackStems::State() {
  TObjectLockGuard g(this);
  return FState;
}

UnicodeString TTrackStems::StatusText() {
  TObjectLockGuard g(this);
  return FStatusText;
}

Single TTrackStems::Progress() {
  TObjectLockGuard g(this);
  return FProgress;
}

TStemChannels TTrackStems::TakeChannels() {
  TObjectLockGuard g(this);
  // Ownership passes to the caller. The state stays stmReady, so a second call returns an empty
  // list and Request does nothing until Reset.
  TStemChannels out = std::move(FChannels);
  FChannels.clear();
  return out;
}

// The folder is named after the MD5 of the file's content, so a renamed or copied track finds the
// same stems. With the root "/c" the result is "/c/stems/", the hash and a slash. The file is
// hashed without the lock, as that can take a while. An empty result means there is no usable
// track or root.
UnicodeString TTrackStems::CacheDir() {
  UnicodeString audio, root;
  {
    TObjectLockGuard g(this);
    audio = FAudioFile;
    root = FCacheRoot;
  }
  if (audio.empty() || root.empty() || !FileExistsEx(audio)) return {};
  if (root.back() != u'/') root += u'/';
  return root + u"stems/" + MD5File(audio) + u"/";
}

void TTrackStems::SetStatus(LongInt g, TStemState state, const UnicodeString& text, Single progress) {
  TObjectLockGuard guard(this);
  // Tested under the same lock under which Reset and CancelJob raise Generation, so a late report
  // from an old job cannot overwrite the new state.
  if (Stale(g)) return;
  FState = state;
  FStatusText = text;
  FProgress = progress;
}

void TTrackStems::SetFetchHook(TStemFetchHook hook) {
  TObjectLockGuard g(this);
  FFetchHook = std::move(hook);
}

void TTrackStems::SetPublishHook(TStemPublishHook hook) {
  TObjectLockGuard g(this);
  FPublishHook = std::move(hook);
}

void TTrackStems::SetTimings(const TStemTimings& t) {
  TObjectLockGuard g(this);
  FTimings = t;
}

UnicodeString TTrackStems::AudioFileLocked() {
  TObjectLockGuard g(this);
  return FAudioFile;
}

// The job works with copies of the hooks, so they are called without the lock and replacing one
// does not disturb a call in progress.
TStemFetchHook TTrackStems::FetchHookCopy() {
  TObjectLockGuard g(this);
  return FFetchHook;
}

TStemPublishHook TTrackStems::PublishHookCopy() {
  TObjectLockGuard g(this);
  return FPublishHook;
}

TStemTimings TTrackStems::TimingsCopy() {
  TObjectLockGuard g(this);
  return FTimings;
}

// The body of the job. A false result from FindOrMake means that the job is stale, which needs no
// report; real failures arrive as exceptions and become the status text. The background mode is
// ended on both paths.
void TTrackStems::Work(LongInt g) {
  const LongWord previous = BeginBackgroundWork();
  try {
    if (FindOrMake(g) && !Stale(g)) {
      LoadChannels(g);
      bool bandSplit = false;
      {
        TObjectLockGuard guard(this);
        bandSplit = FBandSplit;
      }
      if (!Stale(g)) SetStatus(g, stmReady, bandSplit ? UnicodeString(BAND_SPLIT_STATUS) : u"", 1.0f);
    }
  } catch (const std::exception& e) {
    const UnicodeString message = AnonExceptionMessage(e);
    Log(u"[STEMS] " + AudioFileLocked() + u": " + message);
    SetStatus(g, stmFailed, u"Stems failed: " + message, -1.0f);
  }
  EndBackgroundWork(previous);
}

// Leaves FStemFiles and FStemDir naming a complete set and returns true, or returns false when the
// job has gone stale. Sources are tried from cheap to costly: cache, fetch hook, separation.
bool TTrackStems::FindOrMake(LongInt g) {
  const UnicodeString dir = CacheDir();
  if (dir.empty()) throw Exception(u"no audio file for this track");
  ForceDirectories(dir);
  std::array<UnicodeString, STEM_COUNT> files;
  for (size_t i = 0; i < STEM_COUNT; ++i) files[i] = dir + UnicodeString(STEM_NAMES[i]) + u".mp3";
  {
    TObjectLockGuard guard(this);
    FStemFiles = files;
    FStemDir = dir;
    FBandSplit = false;
  }
  const TStemFetchHook fetch = FetchHookCopy();
  bool missing = false;
  // Stops at the first stem that cannot be had, since separation makes all four anew and fetching
  // the rest would be wasted.
  for (size_t i = 0; i < STEM_COUNT && !missing; ++i) {
    if (NonEmptyFile(files[i])) continue;
    const UnicodeString name(STEM_NAMES[i]);
    if (!fetch) {
      missing = true;
      break;
    }
    SetStatus(g, stmLoading, u"Stems: checking the cloud", -1.0f);
    try {
      // A true answer from the hook is not enough; the file must be there as well. An exception
      // counts as a miss and leads to separation instead of failing the job.
      if (!fetch(u".stem-" + name + u".mp3", files[i]) || !FileExistsEx(files[i])) missing = true;
    } catch (const std::exception& e) {
      Log(u"[STEMS] cloud lookup " + name + u": " + AnonExceptionMessage(e));
      missing = true;
    }
  }
  if (Stale(g)) return false;
  const UnicodeString scaling = dir + u"stems.json";
  if (!missing) {
    // The scaling file is optional. Without it LoadChannels uses the gain it measures, so a failed
    // lookup is only logged.
    if (!FileExistsEx(scaling) && fetch) {
      try {
        fetch(u".stems.json", scaling);
      } catch (const std::exception& e) {
        Log(u"[STEMS] cloud lookup .stems.json: " + AnonExceptionMessage(e));
      }
    }
    return true;
  }

  // Separate: the work folder first loses what an earlier, abandoned run left in it.
  const UnicodeString work = dir + u"new/";
  if (DirectoryExists(work)) {
    for (auto name : STEM_NAMES) DeleteQuietly(work + UnicodeString(name) + u".mp3");
    DeleteQuietly(work + u"stems.json");
  }
  // An old scaling file describes the stems being replaced; if it stayed and the new run wrote
  // none, its gain would be applied to the wrong audio.
  DeleteQuietly(scaling);
  ForceDirectories(work);
  SetStatus(g, stmGenerating, u"Generating stems", 0.0f);
  const UnicodeString backend = StemBackend();
  if (backend == u"local")
    SeparateLocal(g, work);
  else if (backend == u"custom")
    SeparateRemote(g, Trim(APGet(u"stem_server_url", u"")), work);
  else
    SeparateRemote(g, StemGatewayRoot(), work);
  // The back-ends return quietly when stale, so this comes before the search for files, which
  // would otherwise report an abandoned job as a failed separation.
  if (Stale(g)) return false;
  for (auto name : STEM_NAMES)
    if (!FileExistsEx(work + UnicodeString(name) + u".mp3"))
      throw Exception(u"separation produced no " + UnicodeString(name) + u" stem");
  if (IsBandSplit(work + u"stems.json")) {
    // Frequency bands only stand in for stems: they play from the work folder (which the next run
    // empties), never enter the content cache and are never published.
    Log(u"[STEMS] " + AudioFileLocked() + u": band split, not stems (no separation model)");
    TObjectLockGuard guard(this);
    for (size_t i = 0; i < STEM_COUNT; ++i) FStemFiles[i] = work + UnicodeString(STEM_NAMES[i]) + u".mp3";
    FStemDir = work;
    FBandSplit = true;
    return true;
  }
  const TStemTimings timings = TimingsCopy();
  for (size_t i = 0; i < STEM_COUNT; ++i)
    if (!MoveStem(work + UnicodeString(STEM_NAMES[i]) + u".mp3", files[i], timings.RenameAttempts,
                  timings.RenameRetryMs))
      throw Exception(u"cannot move the " + UnicodeString(STEM_NAMES[i]) + u" stem into " + dir);
  // Not every run writes a scaling file, but one that exists must arrive, because it belongs to
  // the stems just moved.
  if (FileExistsEx(work + u"stems.json") &&
      !MoveStem(work + u"stems.json", scaling, timings.RenameAttempts, timings.RenameRetryMs))
    throw Exception(u"cannot move the stems' scaling into " + dir);
  fsys::RemoveDir(StringToUTF8(work));  // only when empty
  // Each file is offered in its own try block. A failing hook is logged and the others still get
  // their turn, as the local set is already complete.
  if (const TStemPublishHook publish = PublishHookCopy()) {
    if (FileExistsEx(scaling)) {
      try {
        publish(u".stems.json", scaling);
      } catch (const std::exception& e) {
        Log(u"[STEMS] scaling not queued for upload: " + AnonExceptionMessage(e));
      }
    }
    for (size_t i = 0; i < STEM_COUNT; ++i) {
      try {
        publish(u".stem-" + UnicodeString(STEM_NAMES[i]) + u".mp3", files[i]);
      } catch (const std::exception& e) {
        Log(u"[STEMS] not queued for upload: " + AnonExceptionMessage(e));
      }
    }
  }
  return true;
}

// The order of the steps matters: decoding gives the streams, alignment sets each source's lag and
// gain, metering uses both, and the finished channels are published last.
void TTrackStems::LoadChannels(LongInt g) {
  SetStatus(g, stmLoading, u"Loading stems", -1.0f);
  TSoundStreamOscillator* deck = nullptr;
  UnicodeString audio;
  std::array<UnicodeString, STEM_COUNT> files;
  UnicodeString dir;
  {
    TObjectLockGuard guard(this);
    // A plain pointer, used through the whole load and kept by the channels. Whoever owns the deck
    // has to keep it alive until the job has ended and the channels are gone.
    deck = FDeck;
    audio = FAudioFile;
    files = FStemFiles;
    dir = FStemDir;
  }
  if (!deck) throw Exception(u"the deck has no audio");
  const UnicodeString fileName = ExtractFileName(audio);
  // Channels not handed to the job by the end are freed with this list, also on an exception.
  TStemChannels channels;
  const Int64 t0 = GetTicker();
  // The five decodes (four stems and the track itself) run side by side: each is one ffmpeg run, and
  // together they are most of the wait before the stems play.
  std::array<TOwned<TStemSource>, STEM_COUNT> sources;
  std::unique_ptr<TSoundStream> reference;
  // An exception cannot leave the thread it was thrown on, so each task stores its own in a
  // separate slot, which also needs no lock.
  std::array<std::exception_ptr, STEM_COUNT + 1> errors;
  {
    std::vector<IPtr<IHolder<TAnonymousCommand<bool>>>> decodes;
    for (size_t i = 0; i < STEM_COUNT; ++i)
      decodes.push_back(InlineProcH([&, i] {
        try {
          sources[i].reset(TStemSource::CreateFor(deck, files[i]));
        } catch (...) {
          errors[i] = std::current_exception();
        }
      }));
    // Caught here so that the wait below is always reached. Leaving early would destroy the arrays
    // while the decode tasks still write to them through references.
    try {
      reference = std::make_unique<TSoundStream>(audio, static_cast<Word>(64));
    } catch (...) {
      errors[STEM_COUNT] = std::current_exception();
    }
    for (auto& d : decodes) d->GetHolding()->WaitFor(-1);
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  // Built in STEM_NAMES order, which the channel list keeps. Each source passes from its array
  // slot to its channel.
  for (size_t i = 0; i < STEM_COUNT; ++i)
    channels.emplace_back(TStemChannel::Create(UnicodeString(STEM_NAMES[i]), sources[i].release()));
  const Int64 t1 = GetTicker();
  if (Stale(g)) return;

  SetStatus(g, stmLoading, u"Aligning stems", -1.0f);
  double lag = 0, gain = 1, match = 0;
  {
    std::vector<TSoundStream*> streams;
    for (auto& c : channels) streams.push_back(c->Source->Stream.get());
    // The first stem's ratio is used for all four, so the stems of a set are expected to share one
    // sample rate.
    MeasureStemAlignment(reference.get(), streams, lag, gain, match, channels[0]->Source->Ratio);
    // The decoded track is needed only for the measurement, so its memory is given back before
    // metering.
    reference.reset();
  }
  Log(u"[STEMS] " + fileName + u": lag " + Fixed(lag, 1) + u" samples, gain " + Fixed(gain, 4) + u", match " +
      Fixed(match, 4));
  // Below half correlation the best lag may be a chance peak, so the stems play without a shift
  // and at unchanged level.
  if (match < 0.5) {
    lag = 0;
    gain = 1;
  }
  gain = std::clamp(gain, 0.25, 4.0);
  // A gain stored with the stems replaces the measured one, even after a poor match; the lag still
  // comes from the measurement. 0 means that no gain is stored.
  const double r = dir.empty() ? 0.0 : ReadRestoreGain(dir + u"stems.json");
  if (r > 0) {
    Log(u"[STEMS] " + fileName + u": server restore gain " + Fixed(r, 6) + u" (measured " + Fixed(gain, 4) +
        u")");
    gain = r;
  }
  // Has to come before the envelopes are built, as BuildEnvelope reads both values.
  for (auto& c : channels) {
    c->Source->Offset = lag;
    c->Source->Gain = static_cast<Single>(gain);
  }
  const Int64 t2 = GetTicker();

  SetStatus(g, stmLoading, u"Metering stems", -1.0f);
  if (Stale(g)) return;
  // Each envelope reads only its own stem, so the four are built side by side.
  {
    std::array<std::exception_ptr, STEM_COUNT> meterErrors;
    std::vector<IPtr<IHolder<TAnonymousCommand<bool>>>> meters;
    meters.reserve(STEM_COUNT);
    for (size_t i = 0; i < STEM_COUNT; ++i)
      meters.push_back(InlineProcH([&, i] {
        try {
          channels[i]->BuildEnvelope();
        } catch (...) {
          meterErrors[i] = std::current_exception();
        }
      }));
    // All tasks are waited for before an error is rethrown, because they refer to local variables
    // of this function.
    for (auto& m : meters) m->GetHolding()->WaitFor(-1);
    for (const std::exception_ptr& e : meterErrors)
      if (e) std::rethrow_exception(e);
  }
  Log(u"[STEMS] " + fileName + u" loaded: decode " + IntToStr(t1 - t0) + u" ms, align " + IntToStr(t2 - t1) +
      u" ms, meters " + IntToStr(GetTicker() - t2) + u" ms");
  if (Stale(g)) return;
  TObjectLockGuard guard(this);
  // Checked again now that the lock is held: CancelJob may have raised the generation since the
  // last check, and the channels of a cancelled job must not be left for TakeChannels.
  if (Stale(g)) return;
  FChannels = std::move(channels);
}

// Renames if it can and copies as a last resort, for instance when the two paths lie on different
// file systems. With attempts at 0 it goes straight to the copy, and with 3 attempts 100 ms apart
// it copies after about 300 ms.
bool MoveStem(const UnicodeString& source, const UnicodeString& destination, LongInt attempts,
              LongInt retryMs) {
  const std::string src8 = StringToUTF8(source), dst8 = StringToUTF8(destination);
  for (LongInt attempt = 0; attempt < attempts; ++attempt) {
    DeleteQuietly(destination);
    if (fsys::Rename(src8, dst8)) return true;
    if (attempt == 0) {
      // Read before anything else runs, because the file checks and the logging below may change
      // errno.
      const int error = errno;
      Log(u"[STEMS] rename " + source + u" -> " + destination + u": " + UTF8ToString(std::strerror(error)) +
          u" exists=" + (FileExistsEx(source) ? u"yes" : u"no") + u"/" +
          (FileExistsEx(destination) ? u"yes" : u"no"));
    }
    Sleep(retryMs);
  }
  try {
    CopyFile(source, destination);
  } catch (const std::exception& e) {
    Log(u"[STEMS] copy " + source + u": " + AnonExceptionMessage(e));
  }
  // The copy counts only when both sizes agree, and the source is deleted only then, so a cut-off
  // copy does not cost the stem.
  const bool ok = FileExistsEx(destination) && GetFileSize(destination) == GetFileSize(source);
  if (ok) DeleteQuietly(source);
  return ok;
}

// A missing, unreadable or differently marked file gives false, and the stems are then treated as
// real ones that may be cached and published.
bool IsBandSplit(const UnicodeString& path) {
  if (!FileExistsEx(path)) return false;
  try {
    TJSONHolder doc = StrToJSONH(LoadStringFromFile(path));
    const TJSON* root = doc ? doc->GetHolding() : nullptr;
    const TJSON* node = root ? root->FindMember(u"separation") : nullptr;
    return node && node->GetAsString() == u"band split";
  } catch (const std::exception& e) {
    Log(u"[STEMS] " + path + u": " + AnonExceptionMessage(e));
    return false;
  }
}

// Gives the factor that brings the stems back to the track's level, or 0 when the file holds none.
// Failures are logged and also give 0, so a damaged file does not stop the load.
double ReadRestoreGain(const UnicodeString& path) {
  if (!FileExistsEx(path)) return 0;
  try {
    TJSONHolder doc = StrToJSONH(LoadStringFromFile(path));
    TJSON* root = doc ? doc->GetHolding() : nullptr;
    if (!root) return 0;
    TJSON* node = root->FindMember(u"result");
    // A document with a "result" object is read from there, and one without it from its top level.
    if (!node) node = root;
    auto num = [node](UnicodeStringView name) -> double {
      const TJSON* m = node->FindMember(name);
      if (!m) return 0;
      const TVarType t = m->Value.VarType();
      // Numbers and booleans convert directly, and a numeric string is parsed. A member that is
      // absent or is not a number counts as 0, the same as no value.
      if (m->Value.IsNumeric() || t == varBoolean) return m->Value.AsDouble();
      double v = 0;
      return TryStrToFloat(Trim(m->GetAsString()), v) ? v : 0;
    };
    double r = num(u"restore_gain");
    // restore_gain takes precedence. Otherwise the gain is the inverse of scale_factor: stems
    // scaled by 0.5 are played at 2.
    if (r <= 0) {
      const double s = num(u"scale_factor");
      if (s > 0) r = 1.0 / s;
    }
    // The negated test also rejects NaN, and the second one rejects the infinity that a minute
    // scale_factor can produce. std::clamp would let NaN through.
    if (!(r > 0) || !std::isfinite(r)) return 0;
    // The gain comes from outside (a server's answer or a file): a stem level far outside any real
    // restore would blast the venue's system.
    const double limited = std::clamp(r, MIN_RESTORE_GAIN, MAX_RESTORE_GAIN);
    // A gain of 40 is limited to 16 and one of 0.01 is raised to 0.0625. The log line keeps the
    // value that was read.
    if (limited != r)
      Log(u"[STEMS] " + path + u": restore gain " + Fixed(r, 6) + u" out of range, limited to " +
          Fixed(limited, 6));
    return limited;
  } catch (const std::exception& e) {
    Log(u"[STEMS] " + path + u": " + AnonExceptionMessage(e));
    return 0;
  }
}

}  // namespace zp
