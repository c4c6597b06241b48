// The remaster controls of the main window: the Settings tab's default reference with its status line
// (each deck's remaster state, the mix-out level and the network listeners), and the deck panel's
// per-track box, rebuilt only when the active track, its preference or the default changes.
#include <cmath>

#include "audio/io/sound_device_portaudio.h"
#include "audio/mastering/reference_profiles.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {

// The mix-out level in dB of a linear peak, "-inf" for silence.
UnicodeString PeakDB(double peak) {
  return peak > 0.000001 ? IntToStr(Int64(std::lround(20 * std::log10(peak)))) : UnicodeString(u"-inf");
}

TPlaybackTrack* DeckTrack(TzpDecks* d, Int64 i) {
  return d && i >= 0 && i <= 3 ? d->Tracks[size_t(i)].get() : nullptr;
}

}  // namespace

UnicodeString TfrmZUZIzidaVuvid::RemasterStatusLine(TzpDecks& d, double peak, NativeInt listeners) {
  static const char16_t* const names[] = {u"Video 1", u"Video 2", u"Karaoke", u"Tech"};
  UnicodeString text;
  for (Int64 i = 0; i <= 3; ++i) {
    TPlaybackTrack* t = DeckTrack(&d, i);
    const UnicodeString s = t ? t->RemasterStatus() : UnicodeString();
    if (s.empty()) continue;
    if (!text.empty()) text += u";   ";
    text += UnicodeString(names[i]) + u": " + s;
  }
  if (text.empty()) text = u"No tracks loaded";
  return text + u";   Mix out " + PeakDB(peak) + u" dB to " + IntToStr(Int64(listeners)) +
         u" network listener(s)";
}

void TfrmZUZIzidaVuvid::SyncRemasterSetting() {
  TzpDecks* d = Decks.load();
  if (!cbRemaster || !d) return;
  const bool was = Updating;
  Updating = true;
  TZDStrings* items = cbRemaster->GetItems();
  items->Clear();
  items->Add(u"Off");
  const UnicodeString current = d->GetRemasterReference();
  LongInt chosen = 0;
  for (const UnicodeString& n : mastering::RemasterReferenceNames()) {
    const LongInt i = items->Add(n);
    if (chosen == 0 && SameText(n, current)) chosen = i;
  }
  cbRemaster->SetItemIndex(chosen);
  Updating = was;
  SyncRemasterStatus();
}

void TfrmZUZIzidaVuvid::cbRemasterChange(TObject*) {
  TzpDecks* d = Decks.load();
  if (Updating || !d || !cbRemaster) return;
  const LongInt i = cbRemaster->GetItemIndex();
  d->SetRemasterReference(i <= 0 ? UnicodeString() : cbRemaster->GetItems()->GetItem(i));
  SyncRemasterStatus();
}

void TfrmZUZIzidaVuvid::SyncRemasterStatus() {
  TzpDecks* d = Decks.load();
  if (!lblRemasterStatus || !d || !tabSettings || !tabSettings->IsShowing()) return;
  double peak = 0;
  NativeInt listeners = 0;
  if (TSoundDevice_PortAudio* dev = d->Device) {
    peak = dev->LastBufferPeak.exchange(0);
    listeners = dev->NetAudio().ListenerCount();
  }
  const UnicodeString text = RemasterStatusLine(*d, peak, listeners);
  if (lblRemasterStatus->GetCaption() != text) lblRemasterStatus->SetCaption(text);
}

void TfrmZUZIzidaVuvid::SyncTrackRemaster() {
  if (!cbTrackRemaster) return;
  TzpDecks* d = Decks.load();
  const Int64 active = d ? d->ActiveIndex.load() : -1;
  TPlaybackTrack* t = DeckTrack(d, active);
  if (t && !t->Loaded.load()) t = nullptr;
  const UnicodeString reference = d ? d->GetRemasterReference() : UnicodeString();
  const UnicodeString preference = t ? t->GetRemasterPreference() : UnicodeString();
  const UnicodeString key =
      t ? IntToStr(active) + u"|" + t->ParamsFileName.Get() + u"|" + preference + u"|" + reference
        : UnicodeString(u"none");
  if (key == TrackRemasterKey) return;
  TrackRemasterKey = key;
  TrackRemasterDeck = t ? LongInt(active) : -1;
  cbTrackRemaster->OnChange = nullptr;
  try {
    TZDStrings* items = cbTrackRemaster->GetItems();
    items->Clear();
    if (t) {
      items->Add(u"Default (" + (reference.empty() ? UnicodeString(u"Off") : reference) + u")");
      items->Add(u"Off");
      LongInt chosen = 0;
      if (SameText(preference, u"off")) chosen = 1;
      for (const UnicodeString& n : mastering::RemasterReferenceNames()) {
        const LongInt i = items->Add(n);
        if (chosen == 0 && !preference.empty() && SameText(n, preference)) chosen = i;
      }
      cbTrackRemaster->SetItemIndex(chosen);
      cbTrackRemaster->SetEnabled(true);
    } else {
      items->Add(u"(no track playing)");
      cbTrackRemaster->SetItemIndex(0);
      cbTrackRemaster->SetEnabled(false);
    }
  } catch (const std::exception& e) {
    Log(u"[REMASTER] the track's remaster list could not be built: " + ExceptionMessage(e));
  }
  cbTrackRemaster->OnChange = [this](TZDControl*) { cbTrackRemasterChange(this); };
}

void TfrmZUZIzidaVuvid::cbTrackRemasterChange(TObject*) {
  TzpDecks* d = Decks.load();
  TPlaybackTrack* t = DeckTrack(d, TrackRemasterDeck);
  if (!t || !cbTrackRemaster) return;
  const LongInt i = cbTrackRemaster->GetItemIndex();
  if (i < 0) return;
  t->SetRemasterPreference(i == 0   ? UnicodeString()
                           : i == 1 ? UnicodeString(u"off")
                                    : cbTrackRemaster->GetItems()->GetItem(i));
  TrackRemasterKey.clear();
  SyncTrackRemaster();
  SyncRemasterStatus();
}

}  // namespace zp
