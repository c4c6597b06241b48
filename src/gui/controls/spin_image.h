// Two small controls. TZDSpinEdit edits a number between Min and Max: a child TZDEdit for typing
// (comma or full stop as the decimal point) and two stacked step buttons; the arrow keys, the buttons
// and the wheel step by Step, and the text shows Decimals digits. TZDImage shows a stored picture or a
// texture handed to it, stretched, fitted, filled or centred, with a tint; without either it draws a
// crossed frame.
#pragma once

#include "gui/controls/edit.h"
#include "gui/controls/image_mode.h"
#include "gui/controls/models.h"

namespace zp {

class TZDSpinEdit : public TZDControl {
  ZP_CLASS(TZDSpinEdit, TZDControl)
 public:
  void Loaded() override;
  void PaintForeground(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void Resized() override;
  void Init() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  void SetValue(Double value);
  Double GetValue() const { return FValue; }
  void SetDecimals(LongInt value);
  LongInt GetDecimals() const { return FDecimals; }
  void UpdateEditText();
  void ApplyEditText();
  TZDEdit* Edit() const { return FEdit; }
  Byte HotButton() const { return FHot; }

  Double Min = 0, Max = 100, Step = 1;
  TZDNotifyEvent OnChange;

 private:
  void StepBy(Double delta);
  void EditEnter(TZDControl*) { ApplyEditText(); }
  void EditFocus(TZDControl*);
  void EditKey(TZDControl*, Word& key, TZDShiftState);

  TZDEdit* FEdit = nullptr;
  Double FValue = 0;
  LongInt FDecimals = 0;
  Single FButtonWidth = 18;
  Byte FHot = 0;
};

class TZDImage : public TZDControl {
  ZP_CLASS(TZDImage, TZDControl)
 public:
  ~TZDImage() override;
  void Paint(TZDCanvas* canvas) override;
  void Init() override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;

  TZDPicture* GetPicture() const { return FPicture; }
  void SetPicture(TZDPicture* value) { FPicture->Assign(value); }
  void PictureChanged(TObject*) { Invalidate(); }
  // Holds texture (nullptr allowed) instead of the picture; a held texture is freed first when
  // OwnsTexture is set, unless it is the same one.
  void SetTexture(TZDTexture* texture);
  TZDTexture* GetTexture() const { return FTexture; }
  TZDTexture* CurrentTexture();
  TZDRect ImageRect();

  bool OwnsTexture = false;
  TZDImageMode Mode = zimFit;
  TZDColor Tint = 0xFFFFFFFF;

 private:
  TZDTexture* FTexture = nullptr;
  TZDPicture* FPicture = nullptr;
};

}  // namespace zp
