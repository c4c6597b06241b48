/*
 * Shifts pitch on a worker, so that o itself makes no library calls. While shifting, o queues
 * source frames in InputRing and plays shifted ones from OutputRing; WorkerLoop carries them from
 * one to the other through the library. Ring counters grow without wrapping: the slot is the
 * counter modulo RING_SIZE, and write minus read is the fill. Instance must be set up before the
 * worker starts and destroyed only after it has ended.
 */
#include "audio/stems/pitch_stage.h"

#include <cstdlib>
#include <vector>

#include "foundation/base/tick_count.h"

namespace zp {

Tmodosc_SoundTouch::~Tmodosc_SoundTouch() {
  // The worker uses the instance: it ends before the instance goes.
  Stopping = true;
  if (Worker) {
    if (TAnonymousCommand<bool>* c = Worker->GetHolding()) {
      c->Cancel();
      try {
        c->WaitFor(-1);
      } catch (const std::exception&) {
        // A failed worker has ended too.
      }
    }
    Worker = nullptr;
  }
  CloseST();
}

void Tmodosc_SoundTouch::Init() {
  TSoundModifierOscillator::Init();
  Instance = nullptr;
  Pitch = 0.0f;
  InputRing.fill({});
  OutputRing.fill({});
  InputWrite = 0;
  InputRead = 0;
  InputHandled = 0;
  OutputWrite = 0;
  OutputRead = 0;
  Stopping = false;
  Running = false;
  PendingPitch = 0.0f;
  PitchChanged = false;
  ResetRequested = false;
  LastTime = -1;
  QueuedSinceReset = PlayedSinceReset = 0;
  Latency = 0;
}

void Tmodosc_SoundTouch::SetPitch(Single semitones) {
  if (static_cast<double>(semitones) == static_cast<double>(Pitch.load())) return;
  // Stored before EnsureWorker, which reads Pitch to set up a new instance.
  Pitch = semitones;
  if (semitones != 0.0f && !Running) EnsureWorker();
  // The value goes before the flag, so a worker that sees PitchChanged reads this shift or a newer
  // one.
  PendingPitch.store(semitones, std::memory_order_release);
  PitchChanged.store(true, std::memory_order_release);
}

void Tmodosc_SoundTouch::EnsureWorker() {
  if (Running) return;
  if (!SoundTouchLoaded()) return;
  Api = SoundTouchApi();
  if (!Api.Complete()) return;
  Instance = Api.createInstance();
  if (!Instance) return;
  Api.setSampleRate(Instance, 44100);
  Api.setChannels(Instance, 2);
  const Single p = Pitch.load();
  if (p != 0.0f) Api.setPitchSemiTones(Instance, p);
  PrewarmST();
  Running = true;
  Worker = InlineProcH(TCommandClosure([this](TCommand* c) { WorkerLoop(c); }), true);
}

void Tmodosc_SoundTouch::PrewarmST() {
  if (!Instance) return;
  try {
    float silence[128] = {};
    float out[128];
    Api.putSamples(Instance, silence, 64);
    while (Api.receiveSamples(Instance, out, 64) > 0) {
    }
    // Drops what the silence left inside the library, so that it does not come out ahead of real
    // audio.
    Api.clear(Instance);
  } catch (...) {
    // Priming is only a warm-up.
  }
}

void Tmodosc_SoundTouch::WorkerLoop(TCommand* command) {
  WorkerActive = true;
  std::vector<float> in(2 * WORKER_FRAMES), out(2 * WORKER_FRAMES);
  while (!Stopping.load() && !(command && command->IsCancelled())) {
    if (PitchChanged.exchange(false, std::memory_order_acq_rel)) {
      const Single p = PendingPitch.load(std::memory_order_acquire);
      if (Instance) Api.setPitchSemiTones(Instance, p);
      // Makes the block below clear the library in this same pass, so no input buffered at the old
      // pitch remains in it.
      ResetRequested = true;
    }
    if (ResetRequested.exchange(false, std::memory_order_acq_rel)) {
      if (Instance) Api.clear(Instance);
      // Frames queued up to this point are skipped and count as handled; frames that arrive later
      // are read as usual.
      const Int64 dropped = InputWrite.load(std::memory_order_acquire);
      InputRead.store(dropped, std::memory_order_release);
      InputHandled.store(dropped, std::memory_order_release);
      ++ResetsDone;
    }
    const Int64 r = InputRead.load(std::memory_order_relaxed);
    const Int64 n = std::min<Int64>(InputWrite.load(std::memory_order_acquire) - r, WORKER_FRAMES);
    for (Int64 i = 0; i < n; ++i) {
      const TStereoSoundSample& s = InputRing[static_cast<size_t>((r + i) % RING_SIZE)];
      in[static_cast<size_t>(2 * i)] = s.Left;
      in[static_cast<size_t>(2 * i + 1)] = s.Right;
    }
    // Released only after the copy: from here on the audio thread may overwrite these slots.
    InputRead.store(r + n, std::memory_order_release);
    if (n == 0) {
      Sleep(1);
      continue;
    }
    if (!Instance) {
      InputHandled.store(r + n, std::memory_order_release);
      continue;
    }
    Api.putSamples(Instance, in.data(), static_cast<unsigned int>(n));
    // The library may return more or fewer frames than it was given, so it is read until it has
    // none. With a full output ring this still empties it, discarding the frames.
    for (;;) {
      const unsigned int got = Api.receiveSamples(Instance, out.data(), WORKER_FRAMES);
      if (got == 0) break;
      for (unsigned int i = 0; i < got; ++i) {
        const Int64 w = OutputWrite.load(std::memory_order_relaxed);
        if (w - OutputRead.load(std::memory_order_acquire) >= RING_SIZE) break;  // full: drop the rest
        OutputRing[static_cast<size_t>(w % RING_SIZE)] = {out[2 * i], out[2 * i + 1]};
        OutputWrite.store(w + 1, std::memory_order_release);
      }
    }
    InputHandled.store(r + n, std::memory_order_release);
  }
  WorkerActive = false;
}

void Tmodosc_SoundTouch::CloseST() {
  if (Instance && Api.destroyInstance) Api.destroyInstance(Instance);
  Instance = nullptr;
}

void Tmodosc_SoundTouch::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) {
  TStereoSoundSample local;
  // Pulled before any decision, so the source also gets messages other than mtGetSample and there
  // is an unshifted frame to fall back on.
  if (Source) Source->oo(mt, local, time, true);
  if (mt != mtGetSample || Pitch.load(std::memory_order_relaxed) == 0.0f ||
      !Running.load(std::memory_order_acquire)) {
    sample = local;
    Latency.store(0, std::memory_order_relaxed);
    return;
  }
  // A repeated time or a step of one frame either way counts as continuous. LastTime stands still
  // during pass-through, so coming back from pitch 0 normally shows up as a gap.
  if (LastTime >= 0 && std::llabs(time - LastTime) > 1) {
    // A seek, jump or gap: the worker starts the library afresh.
    ResetRequested.store(true, std::memory_order_release);
    QueuedSinceReset = PlayedSinceReset = 0;
  }
  LastTime = time;
  const Int64 w = InputWrite.load(std::memory_order_relaxed);
  // With a full input ring the frame is neither queued nor counted.
  if (w - InputRead.load(std::memory_order_acquire) < RING_SIZE) {
    InputRing[static_cast<size_t>(w % RING_SIZE)] = local;
    InputWrite.store(w + 1, std::memory_order_release);
    ++QueuedSinceReset;
  }
  const Int64 r = OutputRead.load(std::memory_order_relaxed);
  if (OutputWrite.load(std::memory_order_acquire) > r) {
    sample = OutputRing[static_cast<size_t>(r % RING_SIZE)];
    OutputRead.store(r + 1, std::memory_order_release);
    ++PlayedSinceReset;
    // For example, 3000 frames queued and 1000 played give a latency of 2000. The lower limit
    // covers frames played while a full input ring keeps new ones out of the count.
    Latency.store(static_cast<LongInt>(std::max<Int64>(0, QueuedSinceReset - PlayedSinceReset)),
                  std::memory_order_relaxed);
  } else {
    sample = local;
    Latency.store(0, std::memory_order_relaxed);
  }
}

}  // namespace zp
