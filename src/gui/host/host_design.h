// Design-time support of a host: while a host is being designed (component state csDesigning) a form
// author selects its elements, moves and resizes them with the mouse and draws a selection rubber
// band. The form designer connects through the four hooks below (unset in the programs). Coordinates
// are client pixels; the designer always works at zoom 1.
#pragma once

#include <functional>
#include <vector>

#include "gui/host/host_control.h"

namespace zp {

enum TZDDesignDrag : Byte { zddNone, zddMove, zddResize, zddRubber };
enum TZDDesignEdge : Byte { zdeLeft, zdeTop, zdeRight, zdeBottom };
using TZDDesignEdges = TZDSet<TZDDesignEdge>;
using TZDControlArray = std::vector<TZDControl*>;

// One element was selected; a selection gesture with its elements and the additive flag; an element
// was moved, resized or changed; asked whether the designer is placing a new component at a point.
extern std::function<void(TZDControl* element)> ZDDesignSelectHook;
extern std::function<void(const TZDControlArray& elements, LongInt count, bool additive)>
    ZDDesignSelectListHook;
extern std::function<void(TZDControl* element)> ZDDesignModifiedHook;
extern std::function<bool(LongInt x, LongInt y)> ZDDesignAddModeHook;

class TZDHostDesigner {
 public:
  explicit TZDHostDesigner(TZDHostControl* host) : FHost(host) {}

  void SetDesignSelection(TZDControl* element);
  void SetDesignSelected(const TZDControlArray& elements);
  void DesignSelectGesture(const TZDControlArray& elements, bool additive);
  void DesignUnselect(TZDControl* element);
  LongInt DesignSelectedCount() const { return LongInt(FSelection.size()); }
  TZDControl* DesignSelected(LongInt index) const;
  bool DesignIsSelected(const TZDControl* element) const;
  // The form-owned element at a client point, or nullptr.
  TZDControl* DesignControlAt(LongInt x, LongInt y) const;
  // The element at the last hit-test point that accepts design children (else the root).
  TZDControl* DesignDropTarget() const;
  bool DesignControlRect(TZDControl* element, TRect& rect) const;
  bool DesignGrabberRect(const TRect& rect, TZDDesignEdges edges, TRect& out) const;
  // The grabber of the one selected element under the point (empty: none).
  TZDDesignEdges DesignGrabberAt(LongInt x, LongInt y) const;
  TZDControlArray DesignRubberControls() const;
  void DesignStartMove(TZDControl* element);
  bool DesignHasOwnedTree() const;
  // Whether the host takes a mouse message at a client point (the designer's hit test).
  bool DesignWantsMouse(LongInt x, LongInt y, TShiftState shift);

  void MouseDown(TMouseButton button, TShiftState shift, LongInt x, LongInt y);
  void MouseMove(TShiftState shift, LongInt x, LongInt y);
  void MouseUp(TMouseButton button, TShiftState shift, LongInt x, LongInt y);

  // Renders the design view with the software renderer: the surface, then the selection outlines
  // (dashed, Accent), the grabbers (Accent with one element selected, else TextDim) and a moving
  // rubber band (dotted, Accent). With another renderer the placeholder is drawn instead, and the
  // answer is false.
  bool PaintDesign();
  // Draws the marks above everything (called by the surface's overlay pass), after the hint text.
  void PaintMarks(TZDCanvas* canvas);
  // While the host holds no element of the form: its name, class and renderer and how to add an
  // element, word-wrapped in TextDim at 9 points inside the client area shrunk by 8 pixels.
  void PaintDesignHint(TZDCanvas* canvas);
  UnicodeString DesignHintText() const;
  // Drawn instead of the elements when the host's renderer is not the software one: the Background
  // colour, a dashed Accent frame 1 pixel inside the edge, and the host's name and class, renderer
  // kind, theme font and "GPU surface renders at run time" in TextDim at 9 points.
  void PaintDesignPlaceholder(TZDCanvas* canvas);
  UnicodeString DesignPlaceholderText() const;

  TZDDesignDrag Drag() const { return FDrag; }
  bool Moved() const { return FMoved; }
  // The cursor the pointer shows over the host (the grabber being dragged or under the pointer).
  TCursor DesignCursor() const { return FCursor; }

 private:
  TComponent* FormRoot() const;
  bool Owned(const TZDControl* c) const;
  TZDControl* Root() const;
  TCursor CursorFor(TZDDesignEdges e) const;

  TZDHostControl* FHost;
  TZDControl* FMarks = nullptr;
  TZDControl* FPlaceholder = nullptr;
  TZDDesignDrag FDrag = zddNone;
  bool FMoved = false;
  TZDDesignEdges FGrabber;
  TZDControlArray FSelection;
  TZDControlArray FMoving;
  std::vector<TZDRect> FStartBounds;
  TZDRect FResizeStart;
  LongInt FDownX = 0, FDownY = 0, FCurX = 0, FCurY = 0;
  TZDControl* FPressed = nullptr;
  bool FAdditive = false;
  TZDControl* FRubberContainer = nullptr;
  LongInt FHitX = 0, FHitY = 0;
  TCursor FCursor = crDefault;
};

}  // namespace zp
