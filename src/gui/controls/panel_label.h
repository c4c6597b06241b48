// The plain container (TZDPanel: a rounded, optionally outlined rectangle in the theme's panel
// colours) and the text element (TZDLabel: an aligned caption with optional wrapping, automatic
// sizing, an accelerator that focuses another control and a busy animation beside the caption).
#pragma once

#include "gui/controls/control.h"

namespace zp {

class TZDPanel : public TZDControl {
  ZP_CLASS(TZDPanel, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void Init() override;
  bool AcceptsDesignChildren() override { return true; }
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  bool BorderVisible = true;
  // Negative: the theme's radius.
  Single Radius = -1;
  // 0: the theme's panel border colour.
  TZDColor BorderColor = 0;
};

class TZDLabel : public TZDControl {
  ZP_CLASS(TZDLabel, TZDControl)
 public:
  void Notification(TComponent* component, TOperation operation) override;
  void Paint(TZDCanvas* canvas) override;
  void SurfaceChanged() override;
  TZDFont* GetFont() override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool DialogChar(WideChar ch) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  bool IsReferenceProperty(UnicodeStringView name) const override {
    return name == u"FocusControl" || inherited::IsReferenceProperty(name);
  }
  bool SetReference(UnicodeStringView name, TComponent* target) override;

  void SetCaption(const UnicodeString& text);
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetAutoSize(bool value);
  bool GetAutoSize() const { return FAutoSize; }
  void SetShowAccelChar(bool value);
  bool GetShowAccelChar() const { return FShowAccelChar; }
  void SetFocusControl(TZDControl* control);
  TZDControl* GetFocusControl() const { return FFocusControl; }
  void SetBusy(bool value);
  bool GetBusy() const { return FBusy; }
  Double BusyClock() const { return FBusyMs; }
  TZDTextFlags TextFlags(bool wrap) const;
  void AdjustSize();
  void PaintBusy(TZDCanvas* canvas, const TZDRect& rect);
  // Where the last busy paint put the icon and the caption (local units; empty before one).
  TZDRect LastBusyIcon() const { return FLastIcon; }
  TZDRect LastBusyText() const { return FLastText; }

  TZDHAlign HAlign = zhaLeft;
  TZDVAlign VAlign = zvaCenter;
  bool WordWrap = false;
  TZDColor TextColor = 0;
  LongInt FontSize = 0;
  TZDFontStyles FontStyle;

 private:
  UnicodeString FCaption;
  bool FAutoSize = false;
  bool FShowAccelChar = true;
  TZDControl* FFocusControl = nullptr;
  bool FBusy = false;
  Double FBusyMs = 0;
  TZDRect FLastIcon, FLastText;
};

// The names stored for the alignments ("zhaLeft" ..., "zvaTop" ...).
extern const char16_t* const ZDHAlignNames[3];
extern const char16_t* const ZDVAlignNames[3];
// Reads and writes a font style set as its member names.
void ZDWriteFontStyles(TBinaryObjectWriter& w, const char16_t* name, TZDFontStyles styles);
TZDFontStyles ZDReadFontStyles(TBinaryObjectReader& r);

}  // namespace zp
