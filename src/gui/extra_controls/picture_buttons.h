// Three small buttons of the toolkit: TTouchButton (a push button that declares touch events, which
// this platform never delivers), TColorButton (a touch button with a face, a text and a hover colour)
// and TGraphicButton (a picture that works as a button: it shows one of four state pictures and builds
// the missing ones from its own picture by fixed pixel transforms, flattened over the colour of the
// nearest coloured parent). All live on the GUI thread.
#pragma once

#include <functional>
#include <vector>

#include "gui/controls/buttons.h"
#include "gui/controls/spin_image.h"
#include "gui/host/lcl_conversions.h"

namespace zp {

// ---- touch button ----

struct TTouchInputStub {
  LongInt X = 0, Y = 0;
  LongWord Id = 0;
  LongWord Flags = 0;
};
using TTouchArray = std::vector<TTouchInputStub>;
using TTouchExEvent = std::function<void(TObject* sender, const TTouchArray& touches)>;
using TTouchFingerEvent = std::function<void(TObject* sender, const TTouchInputStub& input)>;

class TTouchButton : public TZDButton {
  ZP_CLASS(TTouchButton, TZDButton)
 public:
  // Sets the caption and repaints.
  virtual void RealSetText(const UnicodeString& text);
  // Entry points of touch input; this platform delivers none, so they accept their arguments only.
  void TouchEx(const TTouchArray&) {}
  void TouchFinger(LongWord, const TTouchInputStub&) {}
  void TouchOneFinger(LongWord, const TTouchInputStub&) {}
  void TouchOneFingerPress(LongWord, const TTouchInputStub&) {}
  void TouchOneFingerRelease(LongWord, const TTouchInputStub&) {}
  void TouchTwoFinger(LongWord, const TTouchArray&) {}

  // Stored and returned, with no other effect.
  bool TouchLongPressContextMenu = false;
  // Declared so that forms can bind them; never fired.
  TTouchExEvent OnTouchEx, OnTouchTwoFinger;
  TTouchFingerEvent OnTouchOneFinger, OnTouchOneFingerPress, OnTouchOneFingerRelease;
};

// ---- colour button ----

// Colours are colour words (red in the low byte) or system colours (clBtnFace ...).
class TColorButton : public TTouchButton {
  ZP_CLASS(TColorButton, TTouchButton)
 public:
  void Init() override;
  // A new colour sets the face colour and the hover colour half way to white, then repaints.
  void SetBackColor(LongWord c);
  void SetForeColor(LongWord c);
  void SetHoverColor(LongWord c);
  LongWord BackColor() const { return FBackColor; }
  LongWord ForeColor() const { return FForeColor; }
  LongWord HoverColor() const { return FHoverColor; }
  // The text colour the button was given (its font colour); the caption is drawn in it unless it is a
  // system colour.
  LongWord FontColor = clBtnText;

 private:
  LongWord FBackColor = 0, FForeColor = 0, FHoverColor = 0;
};

// ---- picture button ----

// A pixel 0xAARRGGBB (blue in the low byte).
using TBGRAPixel = LongWord;
using TBGRAPixelXForm = TBGRAPixel (*)(TBGRAPixel);

TBGRAPixel PixelIdentity(TBGRAPixel p);
// Each colour byte c becomes (c + 255) >> 1; alpha stays.
TBGRAPixel PixelBlendWhite50(TBGRAPixel p);
// Each colour byte becomes 255 - c; alpha stays.
TBGRAPixel PixelInvert(TBGRAPixel p);
TBGRAPixel PixelInvertBlendWhite50(TBGRAPixel p);

// A decoded picture with its alpha.
struct TBGRAImage {
  LongInt Width = 0, Height = 0;
  std::vector<TBGRAPixel> Pixels;
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// True when the picture exists and decodes to a size above 0.
bool HasPicture(TZDPicture* p);
// The picture decoded with its alpha; empty for a missing or empty picture.
TBGRAImage DecodeAlphaPNGToBGRA(TZDPicture* graphic);
// The source flattened over the background colour (its alpha is ignored), every pixel then
// transformed, alpha 255; empty for an empty source.
TBGRAImage BuildStateBitmap(const TBGRAImage& source, TZDColor background, TBGRAPixelXForm transform);
// The graphic's pixels transformed with alpha 255 (over black), stored into target; nothing for a
// missing or empty graphic or a missing target.
void ApplyOpaqueTransform(TZDPicture* graphic, TZDPicture* target, TBGRAPixelXForm transform);
// Stores the image into the picture as an opaque PNG.
void AssignImage(TZDPicture* target, const TBGRAImage& image);

enum TGraphicButtonState : Byte { gbsRegular = 0, gbsOver = 1, gbsDown = 2, gbsDownOver = 3 };

class TGraphicButton : public TZDImage {
  ZP_CLASS(TGraphicButton, TZDImage)
 public:
  void Init() override;
  void Loaded() override;
  void Paint(TZDCanvas* canvas) override;
  void Click() override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void EnabledChanged() override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  void SetDown(bool v);
  bool Down() const { return FDown; }
  // Sets Over and refreshes the shown picture, also when Over does not change.
  void SetOver(bool v);
  bool Over() const { return FOver; }
  TGraphicButtonState GetState() const;
  // Writing the state has no effect.
  void SetState(TGraphicButtonState) {}
  void SetPictureUp(TZDPicture* p) { FUp->Assign(p); }
  void SetPictureDown(TZDPicture* p) { FDownPic->Assign(p); }
  void SetPictureDownOver(TZDPicture* p) { FDownOver->Assign(p); }
  void SetPictureOver(TZDPicture* p) { FOverPic->Assign(p); }
  TZDPicture* PictureUp() const { return FUp.get(); }
  TZDPicture* PictureDown() const { return FDownPic.get(); }
  TZDPicture* PictureDownOver() const { return FDownOver.get(); }
  TZDPicture* PictureOver() const { return FOverPic.get(); }
  // The state picture shown now (nullptr before the states are generated).
  TZDPicture* Shown() const { return FShown; }
  bool Generated() const { return FGenerated; }

  // The colour of the nearest parent that has one (opaque toolkit colour); black when none has.
  TZDColor ResolveBGColor() const;
  void GenerateOverImage() { ApplyOpaqueTransform(GetPicture(), FOverPic.get(), PixelBlendWhite50); }
  void GenerateDownImage() { ApplyOpaqueTransform(GetPicture(), FDownPic.get(), PixelInvert); }
  void GenerateDownOverImage() { ApplyOpaqueTransform(FDownPic.get(), FDownOver.get(), PixelBlendWhite50); }
  void GenerateMissingImages();

  bool StickDown = false;
  bool DoOver = true;
  // The button's click: a plain button reports every click, a latching one (StickDown) the click that
  // latches it. The toolkit's own click event of the base class stays unused.
  TZDNotifyEvent OnClick;

 private:
  void PointerEnter(TZDControl*);
  void PointerLeave(TZDControl*) { SetOver(false); }
  void RefreshState();
  void SetPictureToDraw(TZDPicture* p);
  void GenerateAlphaAwareStates();
  TOwned<TZDPicture> FUp, FDownPic, FDownOver, FOverPic;
  TOwned<TZDPicture> FPngCopy;
  TZDPicture* FShown = nullptr;
  bool FGenerated = false;
  bool FUserAction = false;
  bool FDown = false, FOver = false;
  // The background the states were last generated over; none before the first generation.
  TZDColor FLastBG = 0;
  bool FHaveLastBG = false;
};

}  // namespace zp
