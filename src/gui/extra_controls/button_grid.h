// TButtonGridButton: a colour-faced button of a button grid whose caption, colours and two scripts (a
// main script and a momentary-release script) live in two files beside each other, "name.params"
// (name=value lines: "Caption", "BackgroundColor", "ForegroundColor") and "name.script" (the script,
// the marker line "--momentary_release_script--", the release script). Both are read in the background
// and saved back; the button only keeps the scripts. TFrameHostPanel: a panel that takes a frame (any
// control) as its only content and makes it fill the panel.
#pragma once

#include "foundation/commands/string_commands.h"
#include "foundation/config/name_value_list.h"
#include "foundation/strings/string_list.h"
#include "gui/controls/panel_label.h"
#include "gui/extra_controls/picture_buttons.h"

namespace zp {

// The line between the main and the momentary-release script in a ".script" file.
inline constexpr char16_t BUTTON_RELEASE_MARKER[] = u"--momentary_release_script--";

class TButtonGridButton : public TColorButton {
  ZP_CLASS(TButtonGridButton, TColorButton)
 public:
  void Init() override;
  void BeginDetach() override;

  void LoadFromFile(const UnicodeString& fileName);
  // Keeps the file name and starts reading both files on the background command processor.
  void BeginLoadFromFile(const UnicodeString& fileName);
  // Waits for both reads, raises a failed read's error (the button keeps its caption and colours),
  // splits the script file at the first marker line and takes the settings.
  void EndLoadFromFile();
  // A non-empty file name replaces the kept one.
  void SaveToFile(const UnicodeString& fileName);
  void Clear() {}
  UnicodeString ScriptFile() const;
  UnicodeString ParamsFile() const;
  // Caption and colours from the settings (defaults: no caption, the button-face colour, black text).
  void SyncToButton();
  // The caption and colours into the settings.
  void SyncFromButton();
  void SetRequestedBackgroundColor(LongWord c);
  LongWord RequestedBackgroundColor() const { return FRequestedBG; }

  const UnicodeString& FileName() const { return FFileName; }
  TStringList* Script() const { return FScript.get(); }
  TStringList* ReleaseScript() const { return FReleaseScript.get(); }
  TNameValuePairList* Params() const { return FParams.get(); }

 private:
  void FreeLoads();
  UnicodeString FFileName;
  TOwned<TStringList> FScript, FReleaseScript;
  TOwned<TNameValuePairList> FParams;
  TStringLoadCommand* FScriptLoad = nullptr;
  TStringLoadCommand* FParamsLoad = nullptr;
  LongWord FRequestedBG = clBtnFace;
};

class TFrameHostPanel : public TZDPanel {
  ZP_CLASS(TFrameHostPanel, TZDPanel)
 public:
  // Draws nothing: neither bevel nor caption.
  void Paint(TZDCanvas*) override {}
  // Parents the frame at its own size, client-aligned; the panel's align, anchors and bounds are as
  // they were before the call, also when a step failed.
  void TakeFrame(TZDControl* frame);
  // Places the frame over the whole panel, anchored on all sides and client-aligned.
  void TakeFrame2(TZDControl* frame);
};

}  // namespace zp
