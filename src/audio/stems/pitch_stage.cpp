#include "audio/stems/pitch_stage.h"

namespace zp {

Tmodosc_SoundTouch::~Tmodosc_SoundTouch() = default;

void Tmodosc_SoundTouch::Init() {
  TSoundModifierOscillator::Init();
}

void Tmodosc_SoundTouch::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) {
  if (Source) Source->oo(mt, sample, time, false);
}

void Tmodosc_SoundTouch::SetPitch(Single semitones) {
  Pitch = semitones;
}

void Tmodosc_SoundTouch::EnsureWorker() {}
void Tmodosc_SoundTouch::PrewarmST() {}
void Tmodosc_SoundTouch::WorkerLoop(TCommand*) {}
void Tmodosc_SoundTouch::CloseST() {}

}  // namespace zp
