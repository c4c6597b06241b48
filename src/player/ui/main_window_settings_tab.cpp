// The Settings tab of the main window: its three columns (sound and processing, show and view, network
// audio tuning and storage) with the sound output list, the output latency applied 600 ms after the
// last edit, network audio and the receiver delay, stem separation, the cloud cache and sync threads,
// the simple view and the advanced controls, the time source; and the technical-difficulties clip of
// the Show tab with its library menu entry. The remaster controls are in main_window_settings_remaster.cpp.
#include <cmath>

#include "audio/io/sound_device.h"
#include "audio/stems/stem_backends.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/file_compare.h"
#include "foundation/platform/paths.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/host/host_control.h"
#include "player/ui/deck_faders.h"
#include "player/ui/main_window.h"
#include "player/ui/row_painters.h"

namespace zp {

namespace {

// The value of the entry "None - network audio only": a control character no device name holds.
const UnicodeString kNetworkOnly = UnicodeString(1, char16_t(1)) + u"none";
// The position in this array is the position in cbStemBackend, and the string is what gets stored
// under "stem_backend". SyncStemRows also depends on the order: 0 shows the Python row and 2 the
// server row. A new backend has to keep these positions or change that method and the bound checks
// with it.
const char16_t* const kStemBackends[] = {u"local", u"gateway", u"custom"};
// The renderer choices in the order of the list.
const TZDRendererChoice kRendererChoices[] = {zrcAuto, zrcSoftware, zrcOpenGL};

// Both steps can give null: there may be no decks yet, or decks without a device. Callers
// therefore test the result before they use it.
TAbstractSoundDevice* OutputDevice() {
  TzpDecks* d = Decks.load();
  return d ? d->Output.Device.load() : nullptr;
}

// The new control gets its parent at creation, so the bounds are relative to that parent. An empty
// name skips SetName, which lets the many caption labels stay unnamed instead of competing for one
// name.
template <class T>
T* Placed(TZDControl* parent, const UnicodeString& name, Single left, Single top, Single width,
          Single height) {
  T* c = NewControl<T>(parent);
  if (!name.empty()) c->SetName(name);
  c->SetBounds(left, top, width, height);
  return c;
}

// The label sits 3 units below the given top so that its text lines up with the 26 high field
// beside it. A row at 16 puts the label at 19 and the field at 16, both from the same number.
TZDLabel* CaptionLabel(TZDControl* parent, const UnicodeString& text, Single top) {
  auto* l = Placed<TZDLabel>(parent, u"", 12, top + 3, 180, 22);
  l->SetCaption(text);
  return l;
}

// Caption and field share one top value, so a row moves as a whole. The limits are written
// straight to the fields here, before any handler is attached and before LoadUDPSettings puts in a
// value.
TZDSpinEdit* Spin(TZDControl* parent, const UnicodeString& name, const UnicodeString& caption, Single top,
                  Double min, Double max, Double step) {
  CaptionLabel(parent, caption, top);
  auto* s = Placed<TZDSpinEdit>(parent, name, 200, top, 120, 26);
  s->Min = min;
  s->Max = max;
  s->Step = step;
  return s;
}

}  // namespace

// Creates the controls and connects their handlers, but loads no current values; LoadUDPSettings
// and SyncTechSetting do that later. Each part is built under a test of its parent, so a window
// without one of the tabs still gets the others.
void TfrmZUZIzidaVuvid::BuildSettingsTabDesign() {
  if (cbActiveDeckOnly) cbActiveDeckOnly->Caption = u"Show only the deck that is playing";
  if (tabSettings) {
    panSettingsAudio = Placed<TZDPanel>(tabSettings, u"panSettingsAudio", 1160, 16, 480, 620);
    panSettingsShow = Placed<TZDPanel>(tabSettings, u"panSettingsShow", 12, 360, 500, 200);
    panSettingsTuning = Placed<TZDPanel>(tabSettings, u"panSettingsTuning", 520, 360, 620, 560);
    TZDPanel* a = panSettingsAudio;
    CaptionLabel(a, u"Speakers", 16);
    cbAudioOutput = Placed<TZDComboBox>(a, u"cbAudioOutput", 200, 16, 270, 26);
    edOutputLatency = Spin(a, u"edOutputLatency", u"Latency (ms)", 50, 93, 1500, 10);
    cbNetworkAudio = Placed<TZDCheckBox>(a, u"cbNetworkAudio", 12, 84, 440, 24);
    cbNetworkAudio->Caption = u"Send audio over the network (UDP)";
    edNetAudioLatency = Spin(a, u"edNetAudioLatency", u"Receiver delay (ms)", 114, 0, 2000, 10);
    CaptionLabel(a, u"Default remaster", 150);
    cbRemaster = Placed<TZDComboBox>(a, u"cbRemaster", 200, 150, 270, 26);
    lblRemasterStatus = Placed<TZDLabel>(a, u"lblRemasterStatus", 12, 182, 460, 44);
    CaptionLabel(a, u"Separate stems on", 232);
    cbStemBackend = Placed<TZDComboBox>(a, u"cbStemBackend", 200, 232, 270, 26);
    // Filled in array order, so that the chosen index can be used directly as an index into
    // kStemBackends when the choice is stored or loaded.
    for (const char16_t* b : kStemBackends) cbStemBackend->GetItems()->Add(StemBackendCaption(b));
    // Caption and edit share a panel of their own so that SyncStemRows can hide the whole row with
    // one call. Positions inside are relative to the panel: the edit at 2 appears at 266 of the
    // column.
    panStemPython = Placed<TZDPanel>(a, u"panStemPython", 0, 264, 480, 32);
    CaptionLabel(panStemPython, u"Python (this computer)", 2);
    edStemPython = Placed<TZDEdit>(panStemPython, u"edStemPython", 200, 2, 270, 26);
    edStemPython->Placeholder = u"python";
    panStemServer = Placed<TZDPanel>(a, u"panStemServer", 0, 298, 480, 32);
    CaptionLabel(panStemServer, u"Custom Demucs server", 2);
    edStemServer = Placed<TZDEdit>(panStemServer, u"edStemServer", 200, 2, 270, 26);
    CaptionLabel(a, u"Draw the windows with", 344);
    cbRenderer = Placed<TZDComboBox>(a, u"cbRenderer", 200, 344, 270, 26);
    // These captions must stay in the order of kRendererChoices, because cbRendererChange turns
    // the index straight into a choice. Index 1, for example, is the software renderer and
    // zrcSoftware.
    for (const char16_t* c : {u"Automatic", u"The software renderer", u"OpenGL"})
      cbRenderer->GetItems()->Add(c);
    cbRenderer->Hint = u"Automatic takes OpenGL, or the software renderer where OpenGL draws on the CPU";
    // The handlers are attached after the lists above have been filled, so adding the entries
    // cannot reach them.
    cbRenderer->OnChange = [this](TZDControl*) { cbRendererChange(this); };
    cbAudioOutput->OnChange = [this](TZDControl*) { cbAudioOutputChange(this); };
    edOutputLatency->OnChange = [this](TZDControl*) { edOutputLatencyChange(this); };
    cbNetworkAudio->OnChange = [this](TZDControl*) { cbNetworkAudioChange(this); };
    edNetAudioLatency->OnChange = [this](TZDControl*) { edNetAudioLatencyChange(this); };
    cbRemaster->OnChange = [this](TZDControl*) { cbRemasterChange(this); };
    cbStemBackend->OnChange = [this](TZDControl*) { cbStemBackendChange(this); };
    edStemPython->OnChange = [this](TZDControl*) { edStemPythonChange(this); };
    edStemServer->OnChange = [this](TZDControl*) { edStemServerChange(this); };

    TZDPanel* t = panSettingsTuning;
    CaptionLabel(t, u"Network audio tuning", 10);
    BuildNetAudioTuningDesign();
    CaptionLabel(t, u"Cloud cache", 340);
    edCacheLimitGB = Spin(t, u"edCacheLimitGB", u"Size limit (GB)", 370, 0, 100000, 5);
    btnTrimCache = Placed<TZDButton>(t, u"btnTrimCache", 330, 370, 100, 26);
    btnTrimCache->SetCaption(u"Trim now");
    // The cache's status shows in lblCacheUsage of the library region, which the catalogue's second
    // step keeps current.
    edCloudSyncThreads = Spin(t, u"edCloudSyncThreads", u"Cloud sync threads", 404, 1, 32, 1);
    edCacheLimitGB->OnChange = [this](TZDControl*) { edCacheLimitGBChange(this); };
    btnTrimCache->OnClick = [this](TZDControl*) { btnTrimCacheClick(this); };
    edCloudSyncThreads->OnChange = [this](TZDControl*) { edCloudSyncThreadsChange(this); };

    // These two check boxes exist before this method runs and are only moved into the column.
    // Either may be null, hence the test here and again where the handlers are attached.
    for (TZDCheckBox* c : {cbActiveDeckOnly, cbAdvancedControls})
      if (c) c->SetParent(panSettingsShow);
    if (cbActiveDeckOnly) cbActiveDeckOnly->OnChange = [this](TZDControl*) { cbActiveDeckOnlyChange(this); };
    if (cbAdvancedControls)
      cbAdvancedControls->OnChange = [this](TZDControl*) { cbAdvancedControlsChange(this); };
  }
  if (rgTimeSource) rgTimeSource->OnChange = [this](TZDControl*) { rgTimeSourceChange(this); };
  if (tabShow) {
    CaptionLabel(tabShow, u"Technical difficulties clip", 160);
    lblTechFile = Placed<TZDLabel>(tabShow, u"lblTechFile", 200, 163, 400, 22);
    lblTechFile->SetCaption(u"(none)");
    btnTechClear = Placed<TZDButton>(tabShow, u"btnTechClear", 610, 160, 80, 26);
    btnTechClear->SetCaption(u"Clear");
    btnTechClear->OnClick = [this](TZDControl*) { btnTechClearClick(this); };
  }
  if (panKaraokeTransport) {
    cbTrackRemaster = Placed<TZDComboBox>(panKaraokeTransport, u"cbTrackRemaster", 1200, 18, 260, 26);
    cbTrackRemaster->Hint = u"Remaster";
  }
  // The library list's menu entry that picks the technical-difficulties clip.
  if (flvFiles) {
    // The cast gives null both when the list has no menu and when it has one of another class; in
    // either case a new menu is put in place. An existing TZDPopupMenu is kept and merely gains
    // the entry, so its other entries survive.
    auto* menu = dynamic_cast<TZDPopupMenu*>(flvFiles->GetPopupMenu());
    if (!menu) {
      menu = NewComponent<TZDPopupMenu>(this);
      menu->SetName(u"popLibraryFiles");
      flvFiles->SetPopupMenu(menu);
    }
    menu->Add(u"Use as technical difficulties clip", [this](TObject*) { TechFromLibraryClick(this); });
  }
}

// ---- loading ---------------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::LoadUDPSettings() {
  LoadUDPTuning();
  // The old value is kept instead of assuming false, because the loaders called below set and
  // restore the same flag. If they reset it to false, the controls filled after them would run
  // their change handlers and write the loaded values back to the settings.
  const bool was = Updating;
  Updating = true;
  try {
    TzpDecks* d = Decks.load();
    TAbstractSoundDevice* dev = OutputDevice();
    // Shows the device's live state. With Updating set, cbNetworkAudioChange returns at once, so
    // ticking the box here does not call SetRemote again.
    if (cbNetworkAudio && dev) cbNetworkAudio->SetChecked(dev->Remote.load());
    FillAudioOutputs();
    if (edOutputLatency && d) edOutputLatency->SetValue(d->Output.GetOutputLatencyMs());
    if (edNetAudioLatency && d) edNetAudioLatency->SetValue(d->Output.NetAudioLatencyMs.load());
    // The hooks are optional callbacks. Without a getter the field simply keeps what it shows.
    const TMainWindowHooks& h = MainWindowHooks();
    if (edCacheLimitGB && h.CloudCacheLimitGB) edCacheLimitGB->SetValue(Double(h.CloudCacheLimitGB()));
    if (edCloudSyncThreads && h.CloudSyncThreads) edCloudSyncThreads->SetValue(h.CloudSyncThreads());
    LoadStemSettings();
    LoadRendererSetting();
  } catch (...) {
    // Without this a failed load would leave Updating set, and from then on the change handlers of
    // the tab would ignore what the user does.
    Updating = was;
    throw;
  }
  Updating = was;
}

// ---- sound output ----------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::tabSettingsShow(TObject*) {
  FillAudioOutputs();
}

// Rebuilds the list from the device each time the tab is shown, so cards plugged in or removed
// since then are picked up. AudioOutputValues is rebuilt along with it and must keep the same
// length and order as the visible items.
void TfrmZUZIzidaVuvid::FillAudioOutputs() {
  TAbstractSoundDevice* dev = OutputDevice();
  if (!dev || !cbAudioOutput) return;
  std::vector<UnicodeString> names;
  try {
    // A failure here is logged and leaves names empty. The list is still built with the default
    // entry, the current device and the network-only entry, so the user can still choose.
    names = dev->OutputDeviceNames();
  } catch (const std::exception& e) {
    Log(u"[AUDIO] the sound cards could not be listed: " + ExceptionMessage(e));
  }
  // With the local output off, the marker stands in for the device name, so that the last entry is
  // selected and not the device the name still refers to.
  const UnicodeString current = dev->LocalOutput.load() ? dev->GetOutputDevice() : kNetworkOnly;
  const bool was = Updating;
  Updating = true;
  TZDStrings* items = cbAudioOutput->GetItems();
  items->Clear();
  AudioOutputValues.clear();
  LongInt chosen = -1;
  // Adds caption and value together, which keeps the two lists in step. The first entry whose
  // value equals the current one becomes the selection; if two cards report the same name, the
  // earlier one is chosen.
  auto add = [&](const UnicodeString& caption, const UnicodeString& value) {
    const LongInt index = items->Add(caption);
    AudioOutputValues.push_back(value);
    if (chosen < 0 && value == current) chosen = index;
    return index;
  };
  UnicodeString defaultName;
  try {
    defaultName = dev->DefaultOutputDeviceName();
  } catch (const std::exception& e) {
    Log(u"[AUDIO] the default sound card could not be read: " + ExceptionMessage(e));
  }
  add(defaultName.empty() ? UnicodeString(u"System default") : u"System default (" + defaultName + u")", u"");
  for (const UnicodeString& n : names) add(n, n);
  // A chosen device must stay visible even if it is not playing. If "USB" is set but missing from
  // names, chosen is still -1 here and an extra entry with the value "USB" is added and selected.
  // Leaving it out would show no selection, as if nothing had been set.
  if (!current.empty() && current != kNetworkOnly) {
    if (chosen < 0) {
      chosen = add(current + u"  (not connected: the default plays)", current);
    } else if (dev->DefaultOutputPlays.load()) {
      // The device is listed but the default plays in its place, so it gets a second entry with
      // the same value. The lambda leaves chosen alone once it is set, so the new index has to be
      // assigned by hand. Picking either entry sends the same name to SetOutputDevice.
      const LongInt again = add(current + u"  (stopped: the default plays - pick it to try again)", current);
      chosen = again;
    }
  }
  add(u"None - network audio only", kNetworkOnly);
  cbAudioOutput->SetItemIndex(chosen);
  Updating = was;
}

void TfrmZUZIzidaVuvid::cbAudioOutputChange(TObject*) {
  TzpDecks* d = Decks.load();
  TAbstractSoundDevice* dev = OutputDevice();
  if (Updating || !d || !dev || !cbAudioOutput) return;
  const LongInt i = cbAudioOutput->GetItemIndex();
  if (i < 0 || i >= LongInt(AudioOutputValues.size())) return;
  // The value comes from the parallel list and not from the caption, since captions carry
  // additions such as "(not connected: the default plays)" that are no part of a device name.
  const UnicodeString value = AudioOutputValues[size_t(i)];
  if (value != kNetworkOnly) {
    // Choosing a device also ends an earlier network-only choice. Without this line the device
    // would be set while the local output stayed off.
    dev->LocalOutput = true;
    dev->SetOutputDevice(value);
    Log(u"[SETTINGS] sound output: " + cbAudioOutput->GetItems()->GetItem(i));
  } else {
    // The stream keeps running (it paces the decks); its buffers are silent on this computer.
    dev->LocalOutput = false;
    Log(u"[SETTINGS] this computer's speakers off (network audio only)");
  }
  d->Output.SaveNetworkAudioSettings();
}

// ---- latency and network audio ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::edOutputLatencyChange(TObject*) {
  // Edits do not change the output directly; they restart a timer. Typing 1, 15, 150 in quick
  // succession leads to one change to 150, instead of three in a row with the first two never
  // wanted.
  if (Updating || !Decks.load()) return;
  if (!LatencyTimer) {
    LatencyTimer = NewComponent<lcl::TTimer>(this);
    LatencyTimer->SetInterval(600);
    LatencyTimer->SetEnabled(false);
    LatencyTimer->OnTimer = [this](TObject* s) { LatencyTimerTimer(s); };
  }
  // Switching off and on again restarts the 600 ms from the beginning. Setting it to enabled alone
  // would leave a running interval as it is, and the value could be applied in the middle of
  // typing.
  LatencyTimer->SetEnabled(false);
  LatencyTimer->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::LatencyTimerTimer(TObject*) {
  // Stops the timer first, so one series of edits is applied once and not every 600 ms.
  if (LatencyTimer) LatencyTimer->SetEnabled(false);
  TzpDecks* d = Decks.load();
  TAbstractSoundDevice* dev = OutputDevice();
  if (!d || !edOutputLatency) return;
  d->Output.SetOutputLatencyMs(LongInt(std::lround(edOutputLatency->GetValue())));
  d->Output.SaveNetworkAudioSettings();
  // Logs the latency read back from the output, not the number in the field, so the log shows what
  // is in effect after the setter. A missing device is tolerated here and logs 0 samples.
  Log(u"[SETTINGS] output latency " + IntToStr(d->Output.GetOutputLatencyMs()) + u" ms (" +
      IntToStr(Int64(dev ? dev->GetBufferSize() : 0)) + u" samples)");
}

void TfrmZUZIzidaVuvid::cbNetworkAudioChange(TObject*) {
  TzpDecks* d = Decks.load();
  TAbstractSoundDevice* dev = OutputDevice();
  if (Updating || !d || !dev || !cbNetworkAudio) return;
  dev->SetRemote(cbNetworkAudio->GetChecked());
  d->Output.SaveNetworkAudioSettings();
}

void TfrmZUZIzidaVuvid::edNetAudioLatencyChange(TObject*) {
  // Unlike the output latency, this value goes to the output and is saved on each change, without
  // the timer.
  TzpDecks* d = Decks.load();
  if (Updating || !d || !edNetAudioLatency) return;
  d->Output.NetAudioLatencyMs = Single(edNetAudioLatency->GetValue());
  d->Output.SaveNetworkAudioSettings();
}

// ---- renderer ------------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::LoadRendererSetting() {
  if (!cbRenderer) return;
  const bool was = Updating;
  Updating = true;
  // If the active choice is not in the table, the selection stays as it was. The upper bound 3
  // must follow the table's length, as must the check in cbRendererChange.
  for (LongInt i = 0; i < 3; ++i)
    if (kRendererChoices[i] == ZDRendererChoice) cbRenderer->SetItemIndex(i);
  Updating = was;
}

void TfrmZUZIzidaVuvid::cbRendererChange(TObject*) {
  if (Updating || !cbRenderer) return;
  const LongInt i = cbRenderer->GetItemIndex();
  if (i < 0 || i > 2) return;
  // The choice is stored before it is applied, so it is already kept for later if applying it
  // throws.
  APPut(u"renderer", ZDRendererChoiceName(kRendererChoices[i]));
  Log(u"Renderer: " + UnicodeString(ZDRendererChoiceName(kRendererChoices[i])) + u", chosen in Settings");
  ZDSetRendererChoice(kRendererChoices[i]);
}

// ---- stems
// -------------------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::LoadStemSettings() {
  if (!cbStemBackend) return;
  const bool was = Updating;
  Updating = true;
  const UnicodeString backend = StemBackend();
  // A stored backend that matches none of the three leaves the selection alone; SyncStemRows then
  // works from whatever index the list has.
  for (LongInt i = 0; i < 3; ++i)
    if (backend == kStemBackends[i]) cbStemBackend->SetItemIndex(i);
  if (edStemPython) edStemPython->SetText(APGet(u"stem_python", u""));
  if (edStemServer) edStemServer->SetText(APGet(u"stem_server_url", u""));
  Updating = was;
  // Needed because setting the index under Updating makes cbStemBackendChange return early, so the
  // rows would otherwise still match the previous selection.
  SyncStemRows();
}

// Index 0 shows the Python row and 2 the server row. Index 1, the gateway, needs neither, and -1
// for no selection or no list hides both.
void TfrmZUZIzidaVuvid::SyncStemRows() {
  const LongInt i = cbStemBackend ? cbStemBackend->GetItemIndex() : -1;
  if (panStemPython) panStemPython->SetVisible(i == 0);
  if (panStemServer) panStemServer->SetVisible(i == 2);
}

void TfrmZUZIzidaVuvid::cbStemBackendChange(TObject*) {
  if (Updating || !cbStemBackend) return;
  const LongInt i = cbStemBackend->GetItemIndex();
  if (i < 0 || i > 2) return;
  APPut(u"stem_backend", kStemBackends[i]);
  SyncStemRows();
}

// Stores a trimmed copy on each change and leaves the field as typed, so a space at the end does
// not vanish while the user is still writing.
void TfrmZUZIzidaVuvid::edStemPythonChange(TObject*) {
  if (!Updating && edStemPython) APPut(u"stem_python", Trim(edStemPython->GetText()));
}

void TfrmZUZIzidaVuvid::edStemServerChange(TObject*) {
  if (!Updating && edStemServer) APPut(u"stem_server_url", Trim(edStemServer->GetText()));
}

// ---- cloud cache and sync ------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::edCacheLimitGBChange(TObject*) {
  if (Updating || !edCacheLimitGB || !MainWindowHooks().SetCloudCacheLimitGB) return;
  // The field holds a floating-point number and is rounded to whole gigabytes: 12.6 is passed on
  // as 13.
  MainWindowHooks().SetCloudCacheLimitGB(std::llround(edCacheLimitGB->GetValue()));
}

void TfrmZUZIzidaVuvid::btnTrimCacheClick(TObject*) {
  const TMainWindowHooks& h = MainWindowHooks();
  if (h.TrimCloudCache) h.TrimCloudCache();
  // The label is refreshed right after the trim call, and also when there is no trim hook, so the
  // button at least brings the status up to date.
  if (lblCacheUsage && h.CloudCacheStatus) lblCacheUsage->SetCaption(h.CloudCacheStatus());
}

void TfrmZUZIzidaVuvid::edCloudSyncThreadsChange(TObject*) {
  const TMainWindowHooks& h = MainWindowHooks();
  if (Updating || !edCloudSyncThreads || !h.SetCloudSyncThreads) return;
  h.SetCloudSyncThreads(LongInt(std::lround(edCloudSyncThreads->GetValue())));
}

// ---- views and the time source ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::ApplyActiveDeckOnly() {
  // A missing check box counts as off. The method changes the views and stores nothing;
  // cbActiveDeckOnlyChange adds the saving.
  const bool on = cbActiveDeckOnly && cbActiveDeckOnly->GetChecked();
  if (dxScrubber) dxScrubber->ActiveDeckOnly = on;
  if (dxFaders) dxFaders->ActiveDeckOnly = on;
  if (ZDCollapsiblePanel1) ZDCollapsiblePanel1->SetExpanded(!on);
}

void TfrmZUZIzidaVuvid::cbActiveDeckOnlyChange(TObject*) {
  // While saved state is being restored, this handler neither applies nor stores anything, so a
  // half-restored window cannot overwrite the saved value.
  if (Updating || RestoringState || !cbActiveDeckOnly) return;
  ApplyActiveDeckOnly();
  UPPut(StateKey(u"cbActiveDeckOnly"), cbActiveDeckOnly->GetChecked());
}

void TfrmZUZIzidaVuvid::ApplyAdvancedControls() {
  const bool on = cbAdvancedControls && cbAdvancedControls->GetChecked();
  // The flag is set before RebindRows so that the rows are bound again with the new value already
  // in place. The height changes with it, from 46 to 98 for the detailed rows.
  GPerformerDetails = on;
  if (flvRotation) {
    flvRotation->SetRowHeight(on ? 98 : 46);
    flvRotation->RebindRows();
  }
}

void TfrmZUZIzidaVuvid::cbAdvancedControlsChange(TObject*) {
  if (Updating || RestoringState || !cbAdvancedControls) return;
  ApplyAdvancedControls();
  UPPut(StateKey(u"cbAdvancedControls"), cbAdvancedControls->GetChecked());
}

void TfrmZUZIzidaVuvid::rgTimeSourceChange(TObject*) {
  if (Updating || RestoringState) return;
  DelaySaveState();
}

// ---- the technical-difficulties clip ---------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SyncTechSetting() {
  TzpDecks* d = Decks.load();
  if (!lblTechFile || !d) return;
  const UnicodeString file = d->TechDifficultiesFile.Get();
  if (file.empty()) {
    lblTechFile->SetCaption(u"(none) - Stop karaoke goes silent");
    return;
  }
  UnicodeString text = ChangeFileExt(ExtractFileName(file), u"");
  try {
    if (FileExistsEx(file)) {
      TOwned<TNameValuePairList> nv(New<TNameValuePairList>());
      nv->LoadFromFile(file);
      // Only a list that holds CloudFileID supplies its own title; any other file keeps the name
      // taken from its path.
      if (nv->Has(u"CloudFileID")) {
        // The inner look-up is the default of the outer one: Title first, then CloudOriginalName,
        // then the file name already in text. A title "Pause" with the artist "House Band" ends as
        // "House Band - Pause".
        text = nv->GetItemEx(u"Title", nv->GetItemEx(u"CloudOriginalName", text));
        const UnicodeString artist = nv->GetItemEx(u"Artist", u"");
        if (!artist.empty()) text = artist + u" - " + text;
      }
    }
  } catch (const std::exception& e) {
    Log(u"[TECH] clip file not read: " + ExceptionMessage(e));
  }
  lblTechFile->SetCaption(text);
}

void TfrmZUZIzidaVuvid::TechFromLibraryClick(TObject*) {
  TzpDecks* d = Decks.load();
  if (!d || !vlvFiles) return;
  const NativeInt row = vlvFiles->SelectedIndex();
  if (row < 0) return;
  const UnicodeString file = LibraryRowFile(row);
  if (file.empty()) return;
  // Library rows may hold a path relative to the decks' base folder. The absolute path is what is
  // stored and logged, so the clip does not depend on the library's rows afterwards.
  const UnicodeString path = GetAbsoluteFileName(d->MetaPathBase(), file);
  SetTechDifficultiesFile(*d, path);
  Log(u"[TECH] clip set: " + path);
  SyncTechSetting();
}

void TfrmZUZIzidaVuvid::btnTechClearClick(TObject*) {
  // An empty path removes the clip, and SyncTechSetting then shows the "(none)" text. Without
  // decks both steps do nothing.
  if (TzpDecks* d = Decks.load()) SetTechDifficultiesFile(*d, u"");
  SyncTechSetting();
}

}  // namespace zp
