#include "audio/stems/track_stems.h"

namespace zp {

TTrackStems::~TTrackStems() = default;

void TTrackStems::Reset(const UnicodeString& audioFile, const UnicodeString& cacheRoot,
                        TSoundStreamOscillator* deck) {
  ++Generation;
  TObjectLockGuard g(this);
  FAudioFile = audioFile;
  FCacheRoot = cacheRoot;
  FDeck = deck;
  FState = stmNone;
  FStatusText.clear();
  FProgress = -1;
}

void TTrackStems::CancelJob() {}
void TTrackStems::Request() {}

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
  return std::move(FChannels);
}

UnicodeString TTrackStems::CacheDir() {
  return {};
}

void TTrackStems::SetStatus(LongInt, TStemState, const UnicodeString&, Single) {}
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
void TTrackStems::Work(LongInt) {}
bool TTrackStems::FindOrMake(LongInt) {
  return false;
}
void TTrackStems::LoadChannels(LongInt) {}
void TTrackStems::SeparateRemote(LongInt, const UnicodeString&, const UnicodeString&) {}
void TTrackStems::SeparateLocal(LongInt, const UnicodeString&) {}

bool MoveStem(const UnicodeString&, const UnicodeString&, LongInt, LongInt) {
  return false;
}

double ReadRestoreGain(const UnicodeString&) {
  return 0;
}

}  // namespace zp
