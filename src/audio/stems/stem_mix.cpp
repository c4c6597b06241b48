#include "audio/stems/stem_mix.h"

namespace zp {

TStemSource::~TStemSource() = default;

TStemSource* TStemSource::CreateFor(TSoundStreamOscillator* deck, const UnicodeString& fileName) {
  TOwned<TStemSource> s(New<TStemSource>());
  s->Deck = deck;
  s->Stream = std::make_unique<TSoundStream>(fileName, static_cast<Word>(32));
  return s.release();
}

NativeInt TStemSource::MasterStreamSampleRate() {
  return 44100;
}

void TStemSource::o(ToscMessageType, TStereoSoundSample& sample, Int64) {
  sample.Init();
}

bool TStemSource::IsIdle() {
  return true;
}

TStemChannel::TStemChannel() {
  ++LiveStemChannels;
}

TStemChannel::~TStemChannel() {
  --LiveStemChannels;
}

TStemChannel* TStemChannel::Create(const UnicodeString& name, TStemSource* source) {
  TStemChannel* c = New<TStemChannel>();
  c->Name = name;
  c->Source = source;
  return c;
}

void TStemChannel::BuildEnvelope() {}

Single TStemChannel::PeakBetween(double, double) const {
  return 0.0f;
}

bool TStemChannel::EQFlat() const {
  return true;
}

void Tmodosc_StemMix::Init() {
  TSoundModifierOscillator::Init();
  Engaged = false;
  Mix = 0.0f;
}

void Tmodosc_StemMix::o(ToscMessageType mt, TStereoSoundSample& sample, Int64 time) {
  if (Source) Source->oo(mt, sample, time, false);
}

void Tmodosc_StemMix::SetChannels(const TStemChannelRefs& channels) {
  Channels = channels;
  if (Channels.empty()) Mix = 0.0f;
}

void MeasureStemAlignment(TSoundStream*, const std::vector<TSoundStream*>&, double& lag, double& gain,
                          double& match, double) {
  lag = 0;
  gain = 1;
  match = 0;
}

}  // namespace zp
