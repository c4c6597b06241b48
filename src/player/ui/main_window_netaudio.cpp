// Network audio tuning and remote queue requests of the main window: the eight tuning boxes of the
// Settings tab, which show the output device's network-audio sender values and apply and save them on
// Enter or when a box with an edit loses the focus; and the light-show service's request (message 1024)
// to add a params file to the setlist or to remove an entry from it.
#include <cstdio>
#include <filesystem>

#include "audio/io/sound_device.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/files/file_compare.h"
#include "foundation/platform/paths.h"
#include "net/lightshow/lightshow_server.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {

TAbstractSoundDevice* OutputDevice() {
  TzpDecks* d = Decks.load();
  return d ? d->Output.Device.load() : nullptr;
}

UnicodeString General6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return UTF8ToString(buf);
}

// A box's text as a number of the value's type; raises EConvertError (with the box's text) otherwise.
Integer IntOf(const TZDEdit* e) {
  return StrToInt(Trim(e->GetText()));
}
Single FloatOf(const TZDEdit* e) {
  return Single(StrToFloat(Trim(e->GetText())));
}

// True when path names a file inside folder (after "." and ".." are resolved); folder ends in "/".
bool InsideFolder(const UnicodeString& folder, const UnicodeString& path) {
  if (folder.empty()) return false;
  const std::string base = (std::filesystem::path(StringToUTF8(folder)) / "").lexically_normal().string();
  const std::string full = std::filesystem::path(StringToUTF8(path)).lexically_normal().string();
  return full.size() > base.size() && full.starts_with(base);
}

}  // namespace

void TfrmZUZIzidaVuvid::BuildNetAudioTuningDesign() {
  if (!panSettingsTuning) return;
  auto* note = NewControl<TZDLabel>(panSettingsTuning);
  note->SetName(u"lblUDPTuningNote");
  note->SetCaption(u"Press Enter, or leave a box, to apply and save.");
  note->SetBounds(12, 40, 300, 22);
  struct TBox {
    TZDEdit** Field;
    const char16_t* Name;
    const char16_t* Caption;
  };
  Single top = 68;
  for (const TBox& b : {TBox{&edUDPBufferSize, u"edUDPBufferSize", u"Buffer size"},
                        TBox{&edUDPTargetLag, u"edUDPTargetLag", u"Target lag"},
                        TBox{&edUDPSmoothingUnlocked, u"edUDPSmoothingUnlocked", u"Smoothing - unlocked"},
                        TBox{&edUDPSmoothingLocked, u"edUDPSmoothingLocked", u"Smoothing - locked"},
                        TBox{&edUDPCoarseAdjust, u"edUDPCoarseAdjust", u"Coarse adjust"},
                        TBox{&edUDPFineAdjust, u"edUDPFineAdjust", u"Fine adjust"},
                        TBox{&edUDPLockMArgin, u"edUDPLockMArgin", u"Lock margin"},
                        TBox{&edUDPUnlockMargin, u"edUDPUnlockMargin", u"Unlock margin"}}) {
    auto* l = NewControl<TZDLabel>(panSettingsTuning);
    l->SetCaption(b.Caption);
    l->SetBounds(12, top + 3, 150, 22);
    TZDEdit* e = *b.Field = NewControl<TZDEdit>(panSettingsTuning);
    e->SetName(b.Name);
    e->SetBounds(170, top, 120, 26);
    e->OnChange = [this](TZDControl*) { edUDPChange(this); };
    e->OnEnterKey = [this](TZDControl*) { edUDPEnterKey(this); };
    top += 32;
  }
}

// ---- loading and editing -----------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::LoadUDPTuning() {
  TzpDecks* d = Decks.load();
  if (d) d->Output.LoadUDPSettings();
  for (TZDEdit* e : UDPTuningBoxes())
    if (e) e->OnFocusChanged = [this](TZDControl* s) { edUDPFocusChanged(s); };
  TAbstractSoundDevice* dev = OutputDevice();
  if (!dev || !edUDPBufferSize) return;
  const TNetAudioSender& n = dev->NetAudio();
  const bool was = Updating;
  Updating = true;
  edUDPBufferSize->SetText(IntToStr(n.UdpBufferSize));
  edUDPTargetLag->SetText(IntToStr(n.TargetLag));
  edUDPSmoothingUnlocked->SetText(IntToStr(n.SmoothingUnlocked));
  edUDPSmoothingLocked->SetText(IntToStr(n.SmoothingLocked));
  edUDPCoarseAdjust->SetText(General6(n.CoarseAdjust));
  edUDPFineAdjust->SetText(General6(n.FineAdjust));
  edUDPLockMArgin->SetText(IntToStr(n.LockMargin));
  edUDPUnlockMargin->SetText(IntToStr(n.UnlockMargin));
  Updating = was;
}

void TfrmZUZIzidaVuvid::edUDPChange(TObject*) {
  if (Updating) return;
  UDPTuningDirty = true;
}

void TfrmZUZIzidaVuvid::edUDPFocusChanged(TObject* sender) {
  auto* box = dynamic_cast<TZDControl*>(sender);
  if (UDPTuningDirty && box && !box->GetFocused()) edUDPEnterKey(sender);
}

void TfrmZUZIzidaVuvid::edUDPEnterKey(TObject*) {
  UDPTuningDirty = false;
  try {
    SaveUDPSettings();
    Log(u"[SETTINGS] network audio tuning applied and saved");
  } catch (const EConvertError& e) {
    Log(u"[SETTINGS] network audio tuning not saved, not a number: " + ExceptionMessage(e));
  }
}

void TfrmZUZIzidaVuvid::SaveUDPSettings() {
  TzpDecks* d = Decks.load();
  TAbstractSoundDevice* dev = OutputDevice();
  if (!d || !dev || !edUDPBufferSize) return;
  TNetAudioSender& n = dev->NetAudio();
  // Each value goes into the device as soon as its box converts; the first box that holds no number
  // stops the sequence before anything is saved.
  n.SmoothingUnlocked = SmallInt(IntOf(edUDPSmoothingUnlocked));
  n.SmoothingLocked = SmallInt(IntOf(edUDPSmoothingLocked));
  n.FineAdjust = FloatOf(edUDPFineAdjust);
  n.CoarseAdjust = FloatOf(edUDPCoarseAdjust);
  n.UdpBufferSize = IntOf(edUDPBufferSize);
  n.TargetLag = IntOf(edUDPTargetLag);
  n.LockMargin = SmallInt(IntOf(edUDPLockMArgin));
  n.UnlockMargin = SmallInt(IntOf(edUDPUnlockMargin));
  d->Output.SaveUDPSettings();
}

// ---- remote queue requests ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::Remote_MSG(lcl::TLMessage&) {
  TLightshowServerSharedData* s = LSD();
  TObjectLockGuard g(s);
  try {
    const UnicodeString text = s->Message;
    if (!text.empty()) {
      if (s->Unqueue) {
        UnqueueShit(StrToInt(Trim(text)));
      } else {
        // A peer names a params file of this computer's metadata folder; a name that leads out of it
        // (an absolute path elsewhere, "..") is refused.
        TzpDecks* d = Decks.load();
        const UnicodeString meta = d ? d->MetaPathBase() : UnicodeString();
        const UnicodeString path = GetAbsoluteFileName(meta, text);
        if (InsideFolder(meta, path))
          QueueShit(path, true);
        else
          Log(u"[QUEUE] remote request refused, not inside the metadata folder: " + text);
      }
      tmCombqueue->SetEnabled(true);
    }
  } catch (const std::exception& e) {
    // A remove request whose text is no number: reported, and the request is still taken off.
    Log(u"[QUEUE] remote request not handled: " + ExceptionText(e));
  }
  s->Pending = false;
}

}  // namespace zp
