// The glass controls: TGraphicWinControl (a control that takes the keyboard focus when clicked and
// then tells its focus notification), TGlassImage (a picture with stretch, proportional, centre and
// transparent modes) and TGlassLabel (a label with alignment, vertical layout, word wrap, accelerator
// characters, a focus control, auto size and ellipsis modes; its text is laid out by GlassDrawText with
// the classic DrawText format flags).
#pragma once

#include <functional>

#include "foundation/objects/small_types.h"
#include "graphics/lcl_picture.h"
#include "gui/controls/control.h"
#include "gui/controls/models.h"
#include "gui/render/canvas.h"

namespace zp {

enum TEllipsisPosition : Byte { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };
enum TProgressStage : Byte { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, Byte percentDone,
                                          bool redrawNow, const TRect& r, const UnicodeString& message)>;

enum TAlignment : Byte { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout : Byte { tlTop, tlCenter, tlBottom };

// The text format flags GlassDrawText understands.
constexpr LongWord DT_CENTER = 0x1;
constexpr LongWord DT_RIGHT = 0x2;
constexpr LongWord DT_WORDBREAK = 0x10;
constexpr LongWord DT_EXPANDTABS = 0x40;
constexpr LongWord DT_CALCRECT = 0x400;
constexpr LongWord DT_NOPREFIX = 0x800;
constexpr LongWord DT_PATH_ELLIPSIS = 0x4000;
constexpr LongWord DT_END_ELLIPSIS = 0x8000;
constexpr LongWord DT_WORD_ELLIPSIS = 0x40000;

// The label's format tables, indexed by alignment, word wrap and ellipsis position.
extern const LongWord GlassAlignments[3];
extern const LongWord GlassWordWraps[2];
extern const LongWord GlassEllipsis[4];

// Lays the text out in r with the font: lines broken at line breaks and, with DT_WORDBREAK, at blanks
// to fit r's width; "&" marks an accelerator unless DT_NOPREFIX ("&&" is one "&"); tabs become spaces
// with DT_EXPANDTABS. With DT_CALCRECT r receives the text's extent and nothing is drawn; otherwise the
// text is drawn on canvas (when given) in color. Returns the text's height.
LongInt GlassDrawText(TZDCanvas* canvas, TZDFont* font, UnicodeStringView text, TZDRect& r, LongWord flags,
                      TZDColor color);
// Fills the rectangle with the colour.
void FillGlassRect(TZDCanvas* canvas, const TZDRect& r, TZDColor color);

class TGraphicWinControl : public TZDControl {
  ZP_CLASS(TGraphicWinControl, TZDControl)
 public:
  void Init() override;
  // Outside the designer the control takes the focus when it can.
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  // Tells the focus notification once the control has the focus.
  void FocusChanged() override;
  TZDNotifyEvent OnFocusNotify;
};

class TGlassImage : public TGraphicWinControl {
  ZP_CLASS(TGlassImage, TGraphicWinControl)
 public:
  ~TGlassImage() override;
  void Init() override;
  void Paint(TZDCanvas* canvas) override;
  // The new size follows the picture (width for no, left or right alignment, height for no, top or
  // bottom); always true.
  bool CanAutoSize(Single& newWidth, Single& newHeight);
  virtual void Progress(TObject* sender, TProgressStage stage, Byte percentDone, bool redrawNow,
                        const TRect& r, const UnicodeString& message);

  TZDPicture* Picture() const { return FPicture.get(); }
  void SetPicture(TZDPicture* p) { FPicture->Assign(p); }
  // The picture whose image is painted (not owned; the image's own picture by default). The
  // rectangle always comes from the own picture.
  void SetPictureToDraw(TZDPicture* p);
  TZDPicture* PictureToDraw() const { return FPictureToDraw; }
  void SetCenter(bool v);
  void SetProportional(bool v);
  void SetStretch(bool v);
  void SetTransparent(bool v);
  bool Center() const { return FCenter; }
  bool Proportional() const { return FProportional; }
  bool Stretch() const { return FStretch; }
  bool Transparent() const { return FTransparent; }
  TZDRect DestRect();
  void PictureChanged();
  // Whether the control covers what lies behind it (an opaque picture over the whole control).
  bool Opaque() const { return FOpaque; }
  bool Drawing() const { return FDrawing; }
  // The canvas of the picture's bitmap. An empty picture first takes a bitmap of the control's size
  // (24 bits a pixel, black); a picture that holds a PNG picture raises EInvalidOperation. What is
  // drawn on the canvas is painted (the canvas tells its changes). The bitmap, and with it the canvas,
  // goes when the picture takes another picture or is cleared.
  TCanvas* GetCanvas();
  // The picture's bitmap, nullptr until GetCanvas made one.
  TBitmap* Bitmap() const { return FBitmap.get(); }

  bool AutoSize = false;
  bool IncrementalDisplay = false;
  TProgressEvent OnProgress;

 private:
  // The size of the picture: its bitmap's while it holds one.
  LongInt PictureWidth();
  LongInt PictureHeight();
  void FreeBitmap();
  // The bitmap's texture for this renderer, uploaded again after the bitmap changed.
  TZDTexture* BitmapTexture(TZDRenderer* renderer);

  TOwned<TZDPicture> FPicture;
  TOwned<TBitmap> FBitmap;
  TZDTexture* FBitmapTexture = nullptr;
  LongInt FBitmapTextureSerial = 0;
  bool FBitmapChanged = false;
  TZDPicture* FPictureToDraw = nullptr;
  bool FCenter = false, FProportional = false, FStretch = false, FTransparent = false;
  bool FOpaque = false, FDrawing = false;
};

class TCustomGlassLabel : public TZDControl {
  ZP_CLASS(TCustomGlassLabel, TZDControl)
 public:
  void Init() override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void Paint(TZDCanvas* canvas) override;
  bool DialogChar(WideChar ch) override;

  virtual void AdjustBounds();
  // Lays out (and with a canvas and without DT_CALCRECT draws) the label's text in r; returns the
  // text's height. LastText is the text it laid out (with its ellipsis).
  virtual LongInt DoDrawText(TZDCanvas* canvas, TZDRect& r, LongWord flags);
  virtual UnicodeString GetLabelText() { return FCaption; }

  void SetCaption(const UnicodeString& text);
  const UnicodeString& Caption() const { return FCaption; }
  void SetAlignment(TAlignment v);
  void SetLayout(TTextLayout v);
  void SetShowAccelChar(bool v);
  void SetWordWrap(bool v);
  void SetEllipsisPosition(TEllipsisPosition v);
  void SetAutoSize(bool v);
  void SetTransparent(bool v);
  void SetFocusControl(TZDControl* c);
  TAlignment Alignment() const { return FAlignment; }
  TTextLayout Layout() const { return FLayout; }
  bool ShowAccelChar() const { return FShowAccelChar; }
  bool WordWrap() const { return FWordWrap; }
  TEllipsisPosition EllipsisPosition() const { return FEllipsis; }
  bool AutoSize() const { return FAutoSize; }
  bool Transparent() const { return FTransparent; }
  bool TransparentSet() const { return FTransparentSet; }
  TZDControl* FocusControl() const { return FFocusControl; }
  // The font the text is laid out with: LabelFont when set, else the theme's font.
  TZDFont* TextFont();

  TZDFont* LabelFont = nullptr;
  // Right-to-left reading flips the effective alignment of auto size.
  bool RightToLeft = false;
  TZDColor TextColor = 0xFF000000u;
  UnicodeString LastText;

 private:
  UnicodeString FCaption;
  TZDControl* FFocusControl = nullptr;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  TTextLayout FLayout = tlTop;
  bool FWordWrap = false;
  bool FShowAccelChar = true;
  bool FTransparent = true;
  bool FTransparentSet = false;
  TEllipsisPosition FEllipsis = epNone;
};

class TGlassLabel : public TCustomGlassLabel {
  ZP_CLASS(TGlassLabel, TCustomGlassLabel)
};

}  // namespace zp
