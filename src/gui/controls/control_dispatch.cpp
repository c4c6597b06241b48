// The paint walk and the input dispatch of a control: the order in which its virtual operations and
// its event handlers run. A handler may free the control (a dialog closing itself, a row deleting
// itself), so every step after a handler checks that the control still lives, and handlers run from a
// copy that survives the control.
#include "gui/controls/control.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// Pops the control's canvas origin when the walk leaves, also by an exception.
class TOriginGuard {
 public:
  // The constructor does not push: the caller must have called PushOrigin just before, or the
  // destructor pops an origin that belongs to someone else.
  explicit TOriginGuard(TZDCanvas* canvas) : FCanvas(canvas) {}
  ~TOriginGuard() { FCanvas->PopOrigin(); }
  TOriginGuard(const TOriginGuard&) = delete;
  TOriginGuard& operator=(const TOriginGuard&) = delete;

 private:
  TZDCanvas* FCanvas;
};

// Unlike TOriginGuard, this one does its own push, in absolute coordinates. Guards unwind in
// reverse order, so a clip made after an origin is popped before it.
class TClipGuard {
 public:
  TClipGuard(TZDCanvas* canvas, const TZDRect& absolute) : FCanvas(canvas) {
    canvas->PushClipAbsolute(absolute);
  }
  ~TClipGuard() { FCanvas->PopClip(); }
  TClipGuard(const TClipGuard&) = delete;
  TClipGuard& operator=(const TClipGuard&) = delete;

 private:
  TZDCanvas* FCanvas;
};

// The negated comparisons make a rectangle with a NaN edge count as empty, as well as one with
// zero or negative size; Left 10 and Right 10 is empty.
bool IsEmptyRect(const TZDRect& r) {
  return !(r.Right > r.Left) || !(r.Bottom > r.Top);
}

// Counts the paint walk into and out of a control a partial frame is drawn for.
class TPartDepthGuard {
 public:
  // A null surface turns the guard into a no-op, which lets the caller choose by argument whether
  // to count.
  explicit TPartDepthGuard(TZDSurface* s) : FSurface(s) {
    if (s) ++s->PartPaintDepth;
  }
  ~TPartDepthGuard() {
    if (FSurface) --FSurface->PartPaintDepth;
  }
  TPartDepthGuard(const TPartDepthGuard&) = delete;
  TPartDepthGuard& operator=(const TPartDepthGuard&) = delete;

 private:
  TZDSurface* FSurface;
};

}  // namespace

// Paints back to front: the unbounded step, Paint and OnPaint, the children, the foreground, then
// the unbounded foreground. The clip is in absolute coordinates, while the drawing steps work from
// the pushed origin.
void TZDControl::Surface_Paint(TZDCanvas* canvas, const TZDRect& clip) {
  if (!Visible || !(Width > 0) || !(Height > 0)) return;
  canvas->PushOrigin(Left, Top);
  TOriginGuard origin(canvas);
  // Must follow PushOrigin, because the canvas origin is now this control's own corner in absolute
  // coordinates.
  const TZDRect r = ZDRectXYWH(canvas->OriginX, canvas->OriginY, Width, Height);
  TZDSurface* s = Surface;
  // The guard lives until the function returns, so the painting of all descendants is counted as
  // inside the watched control. The cheap empty test spares the WatchesPart call in ordinary
  // frames.
  TPartDepthGuard depth(s && !s->PartWatch.empty() && s->WatchesPart(this) ? s : nullptr);
  {
    TClipGuard g(canvas, clip);
    PaintUnboundedStep(canvas, &TZDControl::PaintUnbounded);
  }
  // The visible part: a control spanning 100 to 200 across, under a clip of 150 to 400, leaves 150
  // to 200. When nothing is left, the children and both foreground steps are skipped as well.
  const TZDRect v = r.Intersect(clip);
  if (IsEmptyRect(v)) return;
  {
    TClipGuard g(canvas, v);
    Paint(canvas);
    if (OnPaint) {
      const TZDPaintEvent handler = OnPaint;
      handler(this, canvas);
    }
  }
  if (!Children.empty()) {
    // Children are placed relative to the padded corner. This second origin ends with the block,
    // so PaintForeground draws from the control's own corner again.
    canvas->PushOrigin(PaddingLeft, PaddingTop);
    TOriginGuard childOrigin(canvas);
    // Without ClipChildren the children inherit the incoming clip and may draw beyond this
    // control; with it they are held to the visible part of the client area.
    TZDRect childClip = clip;
    if (ClipChildren) {
      const TZDRect cr = ClientRect();
      childClip = v.Intersect(ZDRectXYWH(canvas->OriginX, canvas->OriginY, cr.Width(), cr.Height()));
    }
    for (TZDControl* c : Children) c->Surface_Paint(canvas, childClip);
  }
  {
    TClipGuard g(canvas, v);
    PaintForeground(canvas);
  }
  TClipGuard g(canvas, clip);
  PaintUnboundedStep(canvas, &TZDControl::PaintUnboundedForeground);
}

// The step comes as a member pointer so that both unbounded passes share the same check for
// drawing during a partial frame.
void TZDControl::PaintUnboundedStep(TZDCanvas* canvas, void (TZDControl::*step)(TZDCanvas*)) {
  TZDSurface* s = Surface;
  TZDDrawList* list = canvas->List;
  if (!s || s->PartPaintDepth == 0 || !list) {
    (this->*step)(canvas);
    return;
  }
  // Inside a control drawn in part, anything drawn here may lie outside the part.
  const LongInt vertices = list->VertexCount, batches = list->BatchCount;
  (this->*step)(canvas);
  // Growth in either count proves that something was drawn, for example 400 vertices before and
  // 406 after. The flag is only ever set here, so one offending control marks the whole frame.
  if (list->VertexCount != vertices || list->BatchCount != batches) s->PartSpoiled = true;
}

void TZDControl::Surface_PaintOverlay(TZDCanvas* canvas) {
  // An overlay is not reached through the parents' pushed origins, so the full absolute offset is
  // pushed in one go.
  const TZDPoint o = AbsoluteOrigin();
  canvas->PushOrigin(o.X, o.Y);
  TOriginGuard origin(canvas);
  PaintOverlay(canvas);
}

void TZDControl::Surface_MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  // Set before the virtual call, so MouseDown and the handler already see the control as pressed.
  if (button == zmbLeft) Pressed = true;
  MouseDown(button, x, y, shift);
  if (!IsLiveObject(this)) return;
  if (OnMouseDown) {
    const TZDMouseEvent handler = OnMouseDown;
    handler(this, button, x, y, shift);
    if (!IsLiveObject(this)) return;
  }
  Invalidate();
}

void TZDControl::Surface_MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  // Remembered before Pressed is cleared: MouseUp and OnMouseUp see the released state, yet the
  // click decision below still needs the old one.
  const bool armed = Pressed && button == zmbLeft;
  if (button == zmbLeft) Pressed = false;
  MouseUp(button, x, y, shift);
  if (!IsLiveObject(this)) return;
  if (OnMouseUp) {
    const TZDMouseEvent handler = OnMouseUp;
    handler(this, button, x, y, shift);
    if (!IsLiveObject(this)) return;
  }
  // Tested after the handlers, so one that disables the control cancels the click. Pressing inside
  // and releasing outside gives no click either.
  if (armed && ContainsPoint(x, y) && IsEnabledEffective()) {
    // A release carrying zssDouble runs the double click in place of the click, not in addition to
    // it.
    const bool live = shift.Contains(zssDouble) ? RunClickHook(&TZDControl::DblClick, OnDblClick)
                                                : RunClickHook(&TZDControl::Click, OnClick);
    if (!live) return;
  }
  Invalidate();
}

void TZDControl::Surface_MouseMove(Single x, Single y, TZDShiftState shift) {
  MouseMove(x, y, shift);
  // The life check must come first, since reading OnMouseMove already touches the object.
  if (!IsLiveObject(this) || !OnMouseMove) return;
  const TZDMouseMoveEvent handler = OnMouseMove;
  handler(this, x, y, shift);
}

void TZDControl::Surface_MouseEnter() {
  MouseEnter();
  if (!IsLiveObject(this) || !OnMouseEnter) return;
  const TZDNotifyEvent handler = OnMouseEnter;
  handler(this);
}

void TZDControl::Surface_MouseLeave() {
  MouseLeave();
  if (!IsLiveObject(this) || !OnMouseLeave) return;
  const TZDNotifyEvent handler = OnMouseLeave;
  handler(this);
}

// Here the handler goes first and can keep the wheel from the control. If it frees the control
// without setting handled, the answer is false and MouseWheel is not run.
bool TZDControl::Surface_MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) {
  bool handled = false;
  if (OnMouseWheel) {
    const TZDMouseWheelEvent handler = OnMouseWheel;
    handler(this, delta, x, y, shift, handled);
    if (handled || !IsLiveObject(this)) return handled;
  }
  return MouseWheel(delta, x, y, shift);
}

// A handler swallows the key by setting it to 0. The parameter is a reference, so the caller sees
// that as well.
void TZDControl::Surface_KeyDown(Word& key, TZDShiftState shift) {
  if (OnKeyDown) {
    const TZDKeyEvent handler = OnKeyDown;
    handler(this, key, shift);
    if (!IsLiveObject(this)) return;
  }
  if (key != 0) KeyDown(key, shift);
}

void TZDControl::Surface_KeyUp(Word& key, TZDShiftState shift) {
  if (OnKeyUp) {
    const TZDKeyEvent handler = OnKeyUp;
    handler(this, key, shift);
    if (!IsLiveObject(this)) return;
  }
  if (key != 0) KeyUp(key, shift);
}

void TZDControl::Surface_KeyPress(WideChar& ch) {
  if (OnKeyPress) {
    const TZDKeyPressEvent handler = OnKeyPress;
    handler(this, ch);
    if (!IsLiveObject(this)) return;
  }
  if (ch != 0) KeyPress(ch);
}

void TZDControl::Surface_FocusChanged() {
  FocusChanged();
  if (!IsLiveObject(this) || !OnFocusChanged) return;
  const TZDNotifyEvent handler = OnFocusChanged;
  handler(this);
}

}  // namespace zp

namespace zp {

namespace {

// Each name here needs a matching branch in EventSlot, and the other way round.
const char16_t* const kBaseEvents[] = {u"OnClick",     u"OnDblClick",    u"OnMouseDown",  u"OnMouseUp",
                                       u"OnMouseMove", u"OnMouseEnter",  u"OnMouseLeave", u"OnMouseWheel",
                                       u"OnKeyDown",   u"OnKeyUp",       u"OnKeyPress",   u"OnResize",
                                       u"OnPaint",     u"OnFocusChanged"};

}  // namespace

// Appends without clearing, so a derived class can call this first and then add its own names, as
// TZDEdit does.
void TZDControl::EventNames(std::vector<const char16_t*>& names) {
  for (const char16_t* n : kBaseEvents) names.push_back(n);
}

// Names are compared exactly, including case. For an unknown name the slot is left untouched and
// the answer is false.
bool TZDControl::EventSlot(UnicodeStringView n, TZDEventSlot& slot) {
  if (n == u"OnClick")
    slot = ZDEventSlot(OnClick);
  else if (n == u"OnDblClick")
    slot = ZDEventSlot(OnDblClick);
  else if (n == u"OnMouseDown")
    slot = ZDEventSlot(OnMouseDown);
  else if (n == u"OnMouseUp")
    slot = ZDEventSlot(OnMouseUp);
  else if (n == u"OnMouseMove")
    slot = ZDEventSlot(OnMouseMove);
  else if (n == u"OnMouseEnter")
    slot = ZDEventSlot(OnMouseEnter);
  else if (n == u"OnMouseLeave")
    slot = ZDEventSlot(OnMouseLeave);
  else if (n == u"OnMouseWheel")
    slot = ZDEventSlot(OnMouseWheel);
  else if (n == u"OnKeyDown")
    slot = ZDEventSlot(OnKeyDown);
  else if (n == u"OnKeyUp")
    slot = ZDEventSlot(OnKeyUp);
  else if (n == u"OnKeyPress")
    slot = ZDEventSlot(OnKeyPress);
  else if (n == u"OnResize")
    slot = ZDEventSlot(OnResize);
  else if (n == u"OnPaint")
    slot = ZDEventSlot(OnPaint);
  else if (n == u"OnFocusChanged")
    slot = ZDEventSlot(OnFocusChanged);
  else
    return false;
  return true;
}

bool TZDControl::SetReference(UnicodeStringView name, TComponent* target) {
  if (name != u"PopupMenu") return false;
  SetPopupMenu(target);
  return true;
}

}  // namespace zp
