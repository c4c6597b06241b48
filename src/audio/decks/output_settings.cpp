/*
 * Carries the playback offsets and sender tuning between memory and the application settings,
 * derives latency shifts from the output device, and plays announcements over the decks. Each load
 * or save holds the settings through one short-lived local object, which lets them go when the
 * method ends. Methods load the Device pointer once and work on that copy, so a null device means
 * an early return, a zero or skipped keys. Loading replaces unreadable numbers with defaults and
 * clamps or rounds the integer tuning values before they reach the sender.
 */
#include "audio/decks/output_settings.h"

#include <algorithm>

#include "audio/decks/playback_track.h"
#include "audio/io/sound_device.h"
#include "audio/sources/stream_oscillator.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"

namespace zp {

namespace {

// The application settings for the duration of one load or save.
class TAppSettings {
 public:
  TAppSettings() : FParams(NeedAppParams()) {}
  // An exception leaving a destructor would end the program, so a failure here is logged and the
  // save or load that used the object still returns normally.
  ~TAppSettings() {
    try {
      NoNeedAppParams(FParams);
    } catch (const Exception& e) {
      Log(u"DECK: settings not saved: " + e.Message());
    }
  }
  // A copy would hand the same FParams back twice.
  TAppSettings(const TAppSettings&) = delete;
  TAppSettings& operator=(const TAppSettings&) = delete;

  void PutReal(UnicodeStringView key, double v) { FParams->GetItem(key)->SetAsReal(v); }
  // Single-precision values in their shortest form (0.1, not the widened 0.100000001490116).
  void PutSingle(UnicodeStringView key, Single v) { FParams->GetItem(key)->SetValue(SingleToParamText(v)); }
  void PutInteger(UnicodeStringView key, Int64 v) { FParams->GetItem(key)->SetAsInteger(v); }
  void PutBoolean(UnicodeStringView key, bool v) { FParams->GetItem(key)->SetAsBoolean(v); }
  void PutText(UnicodeStringView key, const UnicodeString& v) { FParams->GetItem(key)->SetValue(v); }
  // A missing key reads as empty text, which does not parse, so it gives def just as malformed
  // text does.
  double GetReal(UnicodeStringView key, double def) const {
    double v = 0;
    return TryStrToFloat(Trim(FParams->GetItemEx(key, u"")), v) ? v : def;
  }
  Int64 GetInteger(UnicodeStringView key, Int64 def) const {
    Int64 v = 0;
    return TryStrToInt64(Trim(FParams->GetItemEx(key, u"")), v) ? v : def;
  }

 private:
  TAppParams* FParams;
};

// Clamps before narrowing, so a stored 40000 becomes 32767 instead of wrapping to a negative
// number.
SmallInt ToSmallInt(Int64 v) {
  return static_cast<SmallInt>(std::clamp<Int64>(v, -32768, 32767));
}

// Rounds first, then clamps: 3000000000 gives 2147483647.
LongInt ToLongInt(double v) {
  return static_cast<LongInt>(std::clamp<double>(static_cast<double>(Round(v)), -2147483648.0, 2147483647.0));
}

}  // namespace

void TOutputSettings::SaveSyncData() {
  TAppSettings s;
  s.PutSingle(u"AudioSync", AudioSync.load());
  s.PutSingle(u"VideoSync", VideoSync.load());
  s.PutSingle(u"ZADSync", ZADSync.load());
  s.PutSingle(u"NetAudioLatencyMs", NetAudioLatencyMs.load());
}

void TOutputSettings::SaveNetworkAudioSettings() {
  TAppSettings s;
  // Without a device its four keys keep their stored values, and only the latency below is
  // written.
  if (TAbstractSoundDevice* d = Device.load()) {
    s.PutBoolean(u"remote_audio", d->Remote.load());
    s.PutBoolean(u"local_audio_output", d->LocalOutput.load());
    s.PutText(u"audio_output_device", d->GetOutputDevice());
    s.PutReal(u"SST_BufferSize", static_cast<double>(d->GetBufferSize()));
  }
  s.PutSingle(u"NetAudioLatencyMs", NetAudioLatencyMs.load());
}

void TOutputSettings::SaveUDPSettings() {
  TAbstractSoundDevice* d = Device.load();
  if (d == nullptr) return;
  TNetAudioSender& n = d->NetAudio();
  TAppSettings s;
  s.PutReal(u"UDPBufferSize", n.UdpBufferSize);
  s.PutReal(u"UDPTargetLAg", n.TargetLag);
  s.PutInteger(u"UDPSMoothingUnlocked", n.SmoothingUnlocked);
  s.PutInteger(u"UDPSmothingLocked", n.SmoothingLocked);
  s.PutSingle(u"UDPFineAdjust", n.FineAdjust);
  s.PutSingle(u"UDPCoarseAdjust", n.CoarseAdjust);
  s.PutReal(u"UDPLockMargin", n.LockMargin);
  s.PutReal(u"UDPUnlockMArgin", n.UnlockMargin);
  s.PutReal(u"SST_BufferSize", static_cast<double>(d->GetBufferSize()));
}

void TOutputSettings::LoadUDPSettings() {
  TAbstractSoundDevice* d = Device.load();
  if (d == nullptr) return;
  TNetAudioSender& n = d->NetAudio();
  TAppSettings s;
  n.UdpBufferSize = ToLongInt(s.GetReal(u"UDPBufferSize", 4096));
  // The buffer size goes through the device's setter, unlike the sender's plain fields around it.
  d->SetBufferSize(static_cast<NativeInt>(s.GetInteger(u"SST_BufferSize", 16384)));
  n.TargetLag = ToLongInt(s.GetReal(u"UDPTargetLag", 20));
  n.SmoothingUnlocked = ToSmallInt(s.GetInteger(u"UDPSMoothingUnlocked", 50));
  n.SmoothingLocked = ToSmallInt(s.GetInteger(u"UDPSmothingLocked", 399));
  n.FineAdjust = static_cast<Single>(s.GetReal(u"UDPFineADjust", 0.00005));
  n.CoarseAdjust = static_cast<Single>(s.GetReal(u"UDPCoarseADjust", 0.00005));
  n.LockMargin = ToSmallInt(s.GetInteger(u"UDPLockMargin", 10));
  n.UnlockMargin = ToSmallInt(s.GetInteger(u"UDPUnlockMargin", 40));
}

LongInt TOutputSettings::GetOutputLatencyMs() const {
  TAbstractSoundDevice* d = Device.load();
  if (d == nullptr) return 0;
  // The default buffer of 16384 gives 371.5, reported as 372 ms.
  return static_cast<LongInt>(Round(static_cast<double>(d->GetBufferSize()) * 1000.0 / LatencySampleRate));
}

void TOutputSettings::SetOutputLatencyMs(LongInt ms) {
  TAbstractSoundDevice* d = Device.load();
  if (d == nullptr) return;
  // A request for 50 ms is raised to 93, which sets 4101 samples; GetOutputLatencyMs turns those
  // back into 93.
  ms = std::clamp(ms, MinOutputLatencyMs, MaxOutputLatencyMs);
  d->SetBufferSize(static_cast<NativeInt>(Round(static_cast<double>(ms) * LatencySampleRate / 1000.0)));
}

double TOutputSettings::NetAudioCompensation() const {
  TAbstractSoundDevice* d = Device.load();
  if (d == nullptr || !d->Remote.load()) return 0;
  const double reported = d->ReportedRemoteLatencyMs();
  // A reported latency of 250 ms gives -0.25 s. Zero or less counts as no report, and the
  // configured value is used.
  if (reported > 0) return -reported / 1000.0;
  return -static_cast<double>(NetAudioLatencyMs.load()) / 1000.0;
}

double TOutputSettings::OutputBufferCompensation() const {
  TAbstractSoundDevice* d = Device.load();
  // Remote output is left to NetAudioCompensation, so for one state of Remote at most one of the
  // two shifts applies.
  if (d == nullptr || d->SampleRate.load() < 1 || d->Remote.load()) return 0;
  return -d->DeckPositionLeadSeconds();
}

void TOutputSettings::SpeakForMe(const UnicodeString& text) {
  TAbstractSoundDevice* d = Device.load();
  const UnicodeString file = SpeechAudio ? SpeechAudio(text) : UnicodeString();
  if (d == nullptr || file.empty()) return;
  TOwned<TSoundStreamOscillator> speech(New<TSoundStreamOscillator>());
  speech->SetFileName(file);
  d->AddOscillator(speech.get());
  speech->Volume = SpeechVolume.load();
  speech->Start();
  // Declared after speech, so it is destroyed first on every exit: the oscillator leaves the
  // device before it is freed. Errors from Duck are caught so that the removal still happens.
  struct TRestore {
    TOutputSettings& Self;
    TAbstractSoundDevice* Device;
    TSoundStreamOscillator* Speech;
    bool Ducked = false;
    ~TRestore() {
      try {
        if (Ducked && Self.Duck) Self.Duck(false);
      } catch (const Exception& e) {
        Log(u"DECK: deck not restored after an announcement: " + e.Message());
      }
      Device->RemoveOscillator(Speech);
    }
  } restore{*this, d, speech.get()};
  if (Duck) Duck(true);
  restore.Ducked = true;
  // A 3.5 s announcement may take 8500 ms, counted from just after ducking.
  const Int64 limit =
      static_cast<Int64>(static_cast<double>(speech->LengthInSeconds()) * 1000.0) + SpeechGraceMs;
  const Int64 start = GetTicker();
  // Even a very short announcement keeps the deck ducked for at least this half second.
  Sleep(500);
  while (!speech->EndReached()) {
    if (GetTicker() - start > limit) {
      Log(u"DECK: announcement given up after " + IntToStr(limit) + u" ms");
      break;
    }
    Sleep(50);
  }
}

}  // namespace zp
