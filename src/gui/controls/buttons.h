// The clickable controls: TZDButton (push or toggle button with a caption, a glyph picture, a busy
// animation and a hazard plate), TZDCheckBox and TZDRadioButton (checked radio buttons of one parent
// with the same group number exclude each other). All take the focus and show the hand cursor.
#pragma once

#include "gui/controls/control.h"
#include "gui/controls/models.h"

namespace zp {

class TZDButton : public TZDControl {
  ZP_CLASS(TZDButton, TZDControl)
 public:
  ~TZDButton() override;
  void Paint(TZDCanvas* canvas) override;
  void Click() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void SurfaceChanged() override;
  void Animate(Double elapsed) override;
  void Init() override;
  bool DialogChar(WideChar ch) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;
  virtual TZDColor FaceColor();

  void SetCaption(const UnicodeString& text);
  const UnicodeString& GetCaption() const { return FCaption; }
  void SetDown(bool value);
  bool GetDown() const { return FDown; }
  // Copies the picture's bytes into the button's own glyph.
  void SetGlyph(TZDPicture* picture) { FGlyph->Assign(picture); }
  TZDPicture* GetGlyph() const { return FGlyph; }
  void GlyphChanged(TObject*) { Invalidate(); }
  void SetBusy(bool value);
  bool GetBusy() const { return FBusy; }
  void SetHazard(bool value);
  bool GetHazard() const { return FHazard; }
  Double BusyClock() const { return FBusyMs; }
  // The vortex or glyph square of the last paint (empty when neither was drawn).
  TZDRect LastIconRect() const { return FLastIcon; }

  bool WordWrap = false;
  bool Toggle = false;
  bool Default = false;
  TZDColor DownColor = 0;
  TZDFontStyles FontStyle;
  TZDNotifyEvent OnChange;

 private:
  UnicodeString FCaption;
  TZDPicture* FGlyph = nullptr;
  bool FDown = false;
  bool FBusy = false;
  bool FHazard = false;
  Double FBusyMs = 0;
  TZDRect FLastIcon;
};

// The check box and the radio button share the caption, the checked state and the keyboard handling.
class TZDCheckControl : public TZDControl {
  ZP_CLASS(TZDCheckControl, TZDControl)
 public:
  void KeyDown(Word& key, TZDShiftState shift) override;
  void Init() override;
  bool DialogChar(WideChar ch) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;
  virtual void SetChecked(bool value);
  bool GetChecked() const { return FChecked; }

  UnicodeString Caption;
  TZDNotifyEvent OnChange;

 protected:
  void PaintCaption(TZDCanvas* canvas);
  void FireChange();
  bool FChecked = false;
};

class TZDCheckBox : public TZDCheckControl {
  ZP_CLASS(TZDCheckBox, TZDCheckControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  void Click() override;
};

class TZDRadioButton : public TZDCheckControl {
  ZP_CLASS(TZDRadioButton, TZDCheckControl)
 public:
  void Paint(TZDCanvas* canvas) override;
  // A click checks; it never unchecks.
  void Click() override { SetChecked(true); }
  void SetChecked(bool value) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  LongInt GroupIndex = 0;
};

}  // namespace zp
