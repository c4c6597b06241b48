// The classic controls the windows are written against (TLabel, TButton, TPanel, TSplitter,
// TProgressBar, TImage, TFrame, TListView, TTreeView, TListBox) as thin adapters over the toolkit's
// controls. Each is the toolkit control itself with the classic names for alignment, anchors, border
// spacing, caption and colour on top, so the list helpers, the form base's splitter handling and the
// toolkit's layout and streaming take them as they are. The toolkit's layout is the align engine:
// docked children take an edge of the space still free in child order, client-aligned children the
// rest, anchored children keep their distances to the parent's edges.
//
// Colours are colour words (red in the low byte); system colours (clBtnFace ..., also given as the
// negative values stored forms carry) resolve through the fixed dark-look table.
#pragma once
#include <vector>

#include "gui/controls/buttons.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/list_box.h"
#include "gui/controls/list_view.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/spin_image.h"
#include "gui/controls/splitter_flow.h"
#include "gui/controls/tree_view.h"
#include "gui/controls/value_controls.h"
#include "gui/host/lcl_conversions.h"

namespace zp::lcl {

// ---- system colours ----
// The colour word of a colour; a system colour (flag 0x80000000, or a negative signed value) comes
// from the fixed table.
inline TColor ColorToRGB(Int64 color) {
  return ZDResolveColor(LongWord(color));
}
// The same as a toolkit colour (0xAARRGGBB) with the given alpha.
inline TZDColor ColorToZD(Int64 color, Byte alpha = 255) {
  return ZDColorFromTColor(LongWord(color), alpha);
}

// ---- alignment, anchors, border spacing ----
enum TAlign : Byte { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind : Byte { akTop, akLeft, akRight, akBottom };
using TAnchors = TZDSet<TAnchorKind>;

// Space kept around a control inside its parent: Around is added to each side.
struct TControlBorderSpacing {
  Single Left = 0, Top = 0, Right = 0, Bottom = 0, Around = 0;
};

// The toolkit's alignment of a classic one (alCustom is placed like alNone) and back.
TZDAlign ToZDAlign(TAlign a);
TAlign FromZDAlign(TZDAlign a);
TZDAnchors ToZDAnchors(TAnchors a);
TAnchors FromZDAnchors(TZDAnchors a);

// The classic layout names on any control (each adapter offers them as members too).
void SetControlAlign(TZDControl* c, TAlign a);
TAlign GetControlAlign(const TZDControl* c);
void SetControlAnchors(TZDControl* c, TAnchors a);
TAnchors GetControlAnchors(const TZDControl* c);
// Sets the margins to side + Around.
void SetControlBorderSpacing(TZDControl* c, const TControlBorderSpacing& s);

// False for no control; a windowed control shows when it is visible and lives on a surface (the
// toolkit's form of an allocated handle); any other control (label, image) when it is visible.
bool Control_IsShowing(const TZDControl* c);

// ---- properties that stored forms may carry and the reader passes over ----
// Forms designed for another toolkit carry properties this one has not got; each registered
// (class, property) pair is read and dropped instead of failing the read. A pair applies to the class
// and its descendants. The classic controls and the web page control consult the list for a property
// they do not read themselves. Registering the same pair twice keeps one entry.
struct TPropertyToSkip {
  const TClass* Class = nullptr;
  UnicodeString PropertyName;
  UnicodeString Note;
};
void RegisterPropertyToSkip(const TClass& cls, const UnicodeString& propertyName, const UnicodeString& note);
bool IsPropertyToSkip(const TClass& cls, UnicodeStringView propertyName);
std::vector<TPropertyToSkip> PropertiesToSkip();

// The members every adapter adds over its toolkit control.
template <class ZD>
class TLCLControl : public ZD {
 public:
  using ZD::SetAlign;
  using ZD::SetAnchors;
  void SetAlign(TAlign a) { SetControlAlign(this, a); }
  TAlign GetAlign() const { return GetControlAlign(this); }
  void SetAnchors(TAnchors a) { SetControlAnchors(this, a); }
  TAnchors GetAnchors() const { return GetControlAnchors(this); }
  void SetBorderSpacing(const TControlBorderSpacing& s) {
    FBorderSpacing = s;
    SetControlBorderSpacing(this, s);
  }
  const TControlBorderSpacing& GetBorderSpacing() const { return FBorderSpacing; }
  // A colour word or system colour; clDefault (0x20000000) goes back to the theme's colour.
  void SetColor(Int64 color) {
    FColorWord = color;
    this->Color = LongWord(color) == 0x20000000u ? 0 : ColorToZD(color);
    this->Invalidate();
  }
  Int64 GetColor() const { return FColorWord; }
  // A property registered to be skipped is read and dropped.
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override {
    if (ZD::ReadOwnProperty(r, name)) return true;
    if (!IsPropertyToSkip(this->ClassType(), name)) return false;
    r.SkipValue();
    return true;
  }

 private:
  TControlBorderSpacing FBorderSpacing;
  Int64 FColorWord = 0x20000000;
};

// A caption drawn on its parent; opaque (filled with its colour, clBtnFace by default) once
// Transparent is false, which stops the flashing of a transparent label over a changing parent.
class TLabel : public TLCLControl<TZDLabel> {
  ZP_CLASS(TLabel, TZDLabel)
 public:
  void Paint(TZDCanvas* canvas) override;
  void SetTransparent(bool value);
  bool GetTransparent() const { return FTransparent; }
  // The text colour as a colour word.
  void SetFontColor(Int64 color) {
    TextColor = ColorToZD(color);
    Invalidate();
  }

 private:
  bool FTransparent = true;
};

// A push button; a ModalResult other than 0 (mrOk ...) becomes the modal result of the form that
// shows the button when it is clicked, which ends that form's modal loop.
class TButton : public TLCLControl<TZDButton> {
  ZP_CLASS(TButton, TZDButton)
 public:
  void Click() override;
  LongInt ModalResult = 0;
};

// A container with an optional centred caption (LCL panels show theirs; ShowCaption turns it off).
class TPanel : public TLCLControl<TZDPanel> {
  ZP_CLASS(TPanel, TZDPanel)
 public:
  void Paint(TZDCanvas* canvas) override;
  void SetCaption(const UnicodeString& text);
  const UnicodeString& GetCaption() const { return FCaption; }
  bool ShowCaption = true;
  TZDColor CaptionColor = 0;

 private:
  UnicodeString FCaption;
};

// A frame: a borderless container of its own controls, placed into a panel or form.
class TFrame : public TLCLControl<TZDPanel> {
  ZP_CLASS(TFrame, TZDPanel)
 public:
  void Init() override;
};

class TSplitter : public TLCLControl<TZDSplitter> {
  ZP_CLASS(TSplitter, TZDSplitter)
 public:
  void Init() override;
  // The neighbour a drag resizes, or nullptr.
  TZDControl* ResizeControl() const { return FindTarget(); }
  void SetMinSize(LongInt value) { MinSize = Single(value); }
};

// Whole-number positions between Min and Max; StepIt and StepBy wrap to Min past Max.
class TProgressBar : public TLCLControl<TZDProgressBar> {
  ZP_CLASS(TProgressBar, TZDProgressBar)
 public:
  void SetPosition(LongInt value);
  LongInt GetPosition() const { return LongInt(inherited::GetPosition()); }
  void SetRange(LongInt min, LongInt max);
  void StepIt() { StepBy(Step); }
  void StepBy(LongInt delta);
  LongInt Step = 10;
  bool Smooth = false;
};

// A picture; Stretch/Proportional/Center pick the toolkit's image mode.
// Neither stretched nor centred, the picture is shown centred at its own size (the toolkit has no
// top-left placement); Proportional alone shrinks a large picture to fit.
class TImage : public TLCLControl<TZDImage> {
  ZP_CLASS(TImage, TZDImage)
 public:
  void Init() override;
  void SetStretch(bool value) { FStretch = value, ApplyMode(); }
  void SetProportional(bool value) { FProportional = value, ApplyMode(); }
  void SetCenter(bool value) { FCenter = value, ApplyMode(); }
  bool GetStretch() const { return FStretch; }
  bool GetProportional() const { return FProportional; }
  bool GetCenter() const { return FCenter; }

 private:
  void ApplyMode();
  bool FStretch = false, FProportional = false, FCenter = false;
};

class TListView : public TLCLControl<TZDListView> {
  ZP_CLASS(TListView, TZDListView)
};

class TTreeView : public TLCLControl<TZDTreeView> {
  ZP_CLASS(TTreeView, TZDTreeView)
};

class TListBox : public TLCLControl<TZDListBox> {
  ZP_CLASS(TListBox, TZDListBox)
};

// Registers the classic control classes with the form reader's class registry, so that stored forms
// can name them; registering twice changes nothing.
void RegisterStdControlClasses();

}  // namespace zp::lcl
