#include "gui/controls/surface.h"

#include <algorithm>
#include <cmath>

#include "gui/render/canvas.h"

namespace zp {

namespace {

LongInt DeviceSize(LongInt override, LongInt logical, Single scale) {
  if (override > 0) return override;
  return std::max<LongInt>(1, LongInt(ZDRound(Single(logical) * scale)));
}

bool Contains(const std::vector<TZDControl*>& list, const TZDControl* c) {
  return std::find(list.begin(), list.end(), c) != list.end();
}

void Remove(std::vector<TZDControl*>& list, const TZDControl* c) {
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

// Copies, in order, the batches of from that can touch r (vertex units): the triangles whose bounds
// meet r and the mesh batches whose clip does. Under a scissor inside r they draw the very pixels
// the whole list draws, without the renderer handling the rest of the window's triangles.
void CopyTouching(const TZDDrawList* from, TZDDrawList* to, const TZDRect& r) {
  to->Clear();
  to->Scale = 1.0f;  // the vertices are scaled already
  for (LongInt i = 0; i < from->BatchCount; ++i) {
    const TZDBatch& b = from->Batches[size_t(i)];
    if (b.Mesh) {
      if (b.Clip.Intersects(r))
        to->AddMesh(b.Mesh, b.Blend, b.MeshFirst, b.MeshCount, b.Xform, b.Clip, b.Tint);
      continue;
    }
    if (b.First < 0 || b.First + b.Count > from->VertexCount) continue;
    for (LongInt t = b.First; t + 3 <= b.First + b.Count; t += 3) {
      const TZDVertex* v = from->Vertices.data() + t;
      const Single minX = std::min({v[0].X, v[1].X, v[2].X}), maxX = std::max({v[0].X, v[1].X, v[2].X});
      const Single minY = std::min({v[0].Y, v[1].Y, v[2].Y}), maxY = std::max({v[0].Y, v[1].Y, v[2].Y});
      // Written so that a coordinate that is not a number keeps the triangle.
      if (maxX < r.Left || minX > r.Right || maxY < r.Top || minY > r.Bottom) continue;
      to->AddTriangle(b.Texture, b.Blend, v[0], v[1], v[2]);
    }
  }
}

// The union of the visible rectangles (absolute) of c and of the shown controls inside it: a child
// that its parent does not clip may reach beyond the parent.
void AddVisibleRects(const TZDControl* c, TZDRect& r, bool& any) {
  if (!c->Visible) return;
  const TZDRect v = c->AbsoluteVisibleRect();
  if (!v.IsEmpty()) {
    r = any ? r.Union(v) : v;
    any = true;
  }
  for (const TZDControl* child : c->Children) AddVisibleRects(child, r, any);
}

}  // namespace

TZDShiftStateMember ZDButtonShift(TZDMouseButton button) {
  static constexpr TZDShiftStateMember map[] = {zssLeft, zssRight, zssMiddle};
  return map[button <= zmbMiddle ? button : zmbLeft];
}

TZDSurface::~TZDSurface() {
  FreeAndNil(Root);
  FreeLists();
}

void TZDSurface::FreeLists() {
  Overlays.clear();
  Animating.clear();
  FreeAndNil(BaseList);
  FreeAndNil(OverlayList);
  FreeAndNil(PartList);
  FreeAndNil(PartOverlayList);
  FreeAndNil(Canvas);
  if (FontCache && FontCache->Atlas) FontCache->Atlas->Bind(nullptr);
  FreeAndNil(FontCache);
  FreeAndNil(Theme);
  FreeAndNil(Renderer);
}

void TZDSurface::BeginDetach() {
  if (Root) {
    // Detached first, so the whole tree leaves the surface's lists before anything is freed.
    Root->InternalSetSurface(nullptr);
    FreeAndNil(Root);
  }
  FreeLists();
  inherited::BeginDetach();
}

void TZDSurface::Init() {
  inherited::Init();
  Enabled = true;
  Theme = New<TZDTheme>();
  FontCache = New<TZDFontCache>();
  Canvas = New<TZDCanvas>();
  BaseList = New<TZDDrawList>();
  OverlayList = New<TZDDrawList>();
  PartList = New<TZDDrawList>();
  PartOverlayList = New<TZDDrawList>();
  Overlays.clear();
  Animating.clear();
  Root = New<TZDControl>();
  Root->SetName(u"Root");
  Root->HitTestVisible = true;
  Root->InternalSetSurface(this);
  Antialias = ZDAntialias;
  Dirty = true;
  CurrentCursor = zcDefault;
  PixelScale = 1.0f;
}

// Size and scale -------------------------------------------------------------------------------------

LongInt TZDSurface::DeviceWidth() const {
  return DeviceSize(DeviceWidthOverride, LogicalWidth, PixelScale);
}

LongInt TZDSurface::DeviceHeight() const {
  return DeviceSize(DeviceHeightOverride, LogicalHeight, PixelScale);
}

void TZDSurface::Resize(LongInt w, LongInt h) {
  if (w == LogicalWidth && h == LogicalHeight && DeviceWidthOverride == 0 && DeviceHeightOverride == 0)
    return;
  DeviceWidthOverride = DeviceHeightOverride = 0;
  LogicalWidth = std::max<LongInt>(w, 1);
  LogicalHeight = std::max<LongInt>(h, 1);
  Root->SetBounds(0, 0, Single(LogicalWidth), Single(LogicalHeight));
  if (Renderer) Renderer->Resize(DeviceWidth(), DeviceHeight());
  Invalidate();
}

void TZDSurface::SetPixelScale(Single scale) {
  if (!(scale > 0) || scale == PixelScale) return;
  PixelScale = scale;
  DeviceWidthOverride = DeviceHeightOverride = 0;
  FontCache->SetPixelScale(scale);
  BaseList->Scale = scale;
  OverlayList->Scale = scale;
  if (Renderer && LogicalWidth > 0 && LogicalHeight > 0) Renderer->Resize(DeviceWidth(), DeviceHeight());
  Root->LayoutChildren();
  Invalidate();
}

void TZDSurface::SetViewport(LongInt deviceWidth, LongInt deviceHeight, Single scale) {
  if (!(scale > 0)) scale = 1.0f;
  deviceWidth = std::max<LongInt>(deviceWidth, 1);
  deviceHeight = std::max<LongInt>(deviceHeight, 1);
  if (scale == PixelScale && deviceWidth == DeviceWidthOverride && deviceHeight == DeviceHeightOverride)
    return;
  DeviceWidthOverride = deviceWidth;
  DeviceHeightOverride = deviceHeight;
  const bool scaleChanged = scale != PixelScale;
  if (scaleChanged) {
    PixelScale = scale;
    FontCache->SetPixelScale(scale);
    BaseList->Scale = scale;
    OverlayList->Scale = scale;
  }
  const Double lw = Double(deviceWidth) / scale;
  const Double lh = Double(deviceHeight) / scale;
  // The 0.001 keeps a quotient that is whole up to rounding noise from gaining a unit.
  LogicalWidth = std::max<LongInt>(1, LongInt(std::ceil(lw - 0.001)));
  LogicalHeight = std::max<LongInt>(1, LongInt(std::ceil(lh - 0.001)));
  const Single oldW = Root->Width, oldH = Root->Height;
  Root->SetBounds(0, 0, Single(lw), Single(lh));
  // Fonts and text sizes changed with the scale even where the root's size did not.
  if (scaleChanged && oldW == Root->Width && oldH == Root->Height) Root->LayoutChildren();
  if (Renderer) Renderer->Resize(deviceWidth, deviceHeight);
  Invalidate();
}

// Resources ------------------------------------------------------------------------------------------

void TZDSurface::SetRenderer(TZDRenderer* renderer) {
  if (renderer == Renderer) return;
  // The atlas lets go of its texture first: the texture belongs to the renderer being replaced.
  FontCache->Atlas->Bind(nullptr);
  FreeAndNil(Renderer);
  Renderer = renderer;
  FontCache->Atlas->Bind(renderer);
  if (renderer && LogicalWidth > 0 && LogicalHeight > 0) renderer->Resize(DeviceWidth(), DeviceHeight());
  Invalidate();
}

void TZDSurface::SetTheme(TZDTheme* theme) {
  if (!theme || theme == Theme) return;
  FreeAndNil(Theme);
  Theme = theme;
  Root->Surface_ThemeChanged();
  Root->LayoutChildren();
  Invalidate();
}

TZDFont* TZDSurface::DefaultFont() {
  return FontCache->Get(Theme->FontFamily, Theme->FontSize, Theme->FontStyle);
}

void TZDSurface::SetAntialias(bool value) {
  if (value == Antialias) return;
  Antialias = value;
  Invalidate();
}

// Frames ---------------------------------------------------------------------------------------------

void TZDSurface::Invalidate() {
  Dirty = true;
  ListsBuilt = false;
  if (OnInvalidate) OnInvalidate(this);
}

void TZDSurface::AddDirtyPart(std::vector<TZDRect>& parts, TZDRect r) {
  // A rectangle that meets others takes them in, until it meets none.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < parts.size(); ++i)
      if (!parts[i].Intersect(r).IsEmpty()) {
        r = r.Union(parts[i]);
        parts.erase(parts.begin() + std::ptrdiff_t(i));
        merged = true;
        break;
      }
  }
  parts.push_back(r);
  if (parts.size() > kMaxDirtyParts) {
    TZDRect all = parts[0];
    for (const TZDRect& p : parts) all = all.Union(p);
    parts = {all};
  }
}

void TZDSurface::InvalidateRect(const TZDRect& r) {
  // A whole frame is due anyway; a part asked for while the lists are made is drawn in the next
  // frame as well.
  if (Dirty || (!ListsBuilt && !Building)) return;
  const TZDRect part = r.Intersect(BoundsRect());
  if (part.IsEmpty()) return;
  DirtyPart = PartDirty ? DirtyPart.Union(part) : part;
  if (!PartDirty) DirtyParts.clear();
  AddDirtyPart(DirtyParts, part);
  PartDirty = true;
  if (OnInvalidate) OnInvalidate(this);
}

void TZDSurface::InvalidateControlPaint(TZDControl* c) {
  if (!c || Dirty || (!ListsBuilt && !Building) || !c->IsShowing()) return;
  TZDRect r;
  bool any = false;
  AddVisibleRects(c, r, any);
  if (!any) return;
  if (!Contains(PartControls, c)) PartControls.push_back(c);
  InvalidateRect(r);
}

void TZDSurface::InvalidateControl(TZDControl* c) {
  if (PaintScope && c && (c == PaintScope || c->IsChildOf(PaintScope)))
    InvalidateControlPaint(PaintScope);
  else
    Invalidate();
}

bool TZDSurface::WatchesPart(const TZDControl* c) const {
  return Contains(PartWatch, c);
}

bool TZDSurface::NeedsRender() {
  if (Dirty || !ListsBuilt || PartDirty) return true;
  for (TZDControl* c : Animating)
    if (c->AnimationRenders()) return true;
  return false;
}

void TZDSurface::Update(Double elapsed) {
  if (Animating.empty()) return;
  // A copy: an Animate may stop, start or destroy animating controls.
  const std::vector<TZDControl*> step = Animating;
  for (TZDControl* c : step)
    if (Contains(Animating, c)) c->Surface_Animate(elapsed);
}

void TZDSurface::BuildLists() {
  BuildLists(BoundsRect());
  ListsWhole = true;
}

void TZDSurface::BuildLists(const TZDRect& clip) {
  ListsWhole = false;
  BaseList->Clear();
  OverlayList->Clear();
  Canvas->Begin(BaseList, FontCache->Atlas, Renderer, clip);
  Canvas->Antialias = Antialias;
  Building = true;
  try {
    Root->Surface_Paint(Canvas, clip);
  } catch (...) {
    Building = false;
    throw;
  }
  Building = false;
  // An overlay of a control drawn in part reaches outside the control: the frame is drawn whole.
  for (const TZDControl* c : PartWatch)
    for (const TZDControl* o : Overlays)
      if (o == c || o->IsChildOf(c)) PartSpoiled = true;
  Canvas->Begin(OverlayList, FontCache->Atlas, Renderer, clip);
  Canvas->Antialias = Antialias;
  // A copy: painting must not change the list, but a faulty overlay must not break the walk.
  const std::vector<TZDControl*> overlays = Overlays;
  for (TZDControl* c : overlays)
    if (IsValidControl(c)) c->Surface_PaintOverlay(Canvas);
  ListsBuilt = true;
}

void TZDSurface::Render() {
  LastFramePartial = false;
  if (!Renderer || !Renderer->IsReady() || LogicalWidth < 1 || LogicalHeight < 1) return;
  // An atlas that ran full is emptied between frames; the lists then record fresh glyphs.
  if (FontCache->ReclaimAtlasIfFull()) Dirty = true;
  Renderer->StatsBegin();
  FontCache->Atlas->Flush();
  // Only a part changed: a renderer that keeps its last frame clears and draws that part alone, from
  // lists recorded for the part. Lists recorded so serve no other frame: a frame without a part of
  // its own records the whole tree again.
  const bool whole = Dirty || !ListsBuilt || (!ListsWhole && !PartDirty);
  bool part = !whole && PartDirty && Renderer->CanDrawPartialFrames();
  TZDRect partRect = DirtyPart;
  std::vector<TZDRect> parts = PartDirty ? DirtyParts : std::vector<TZDRect>{};
  if (parts.empty()) parts = {partRect};
  // Device pixels per logical unit, and how far beyond a part (vertex units: the lists' scale, two
  // pixels for the edges' antialiasing, and how far the device size strays from that scale) a
  // triangle can still touch it.
  const Single sx = Single(DeviceWidth()) / Single(LogicalWidth);
  const Single sy = Single(DeviceHeight()) / Single(LogicalHeight);
  const Single grow = 2 + std::max(std::fabs(Single(DeviceWidth()) - Single(LogicalWidth) * PixelScale),
                                   std::fabs(Single(DeviceHeight()) - Single(LogicalHeight) * PixelScale));
  if (whole || PartDirty) {
    Dirty = false;
    ListsBuilt = false;
    PartDirty = false;
    // The paint walk watches the controls that changed in part: one that draws outside its
    // rectangle gives the partial frame up. Parts asked for meanwhile gather for the next frame.
    PartWatch.swap(PartControls);
    PartControls.clear();
    PartSpoiled = false;
    PartPaintDepth = 0;
    // While a control animates that draws every tick, the ticks between parts draw whole frames from
    // the lists as they stand: those lists stay whole.
    const bool narrow = part && std::none_of(Animating.begin(), Animating.end(),
                                             [](TZDControl* c) { return c->AnimationRenders(); });
    if (narrow) {
      // The controls that lie wholly outside every part are not painted: the walk records only
      // what the parts can show (their rectangle grown by the triangles' reach, in logical units).
      const Single margin = grow / PixelScale + 1;
      TZDRect reach = parts[0];
      for (const TZDRect& r : parts) reach = reach.Union(r);
      BuildLists(ZDRect(reach.Left - margin, reach.Top - margin, reach.Right + margin, reach.Bottom + margin)
                     .Intersect(BoundsRect()));
    } else {
      BuildLists();
    }
    // A whole frame asked for while the lists were made is drawn now (and again next time), from
    // lists of the whole tree; a part asked for meanwhile is drawn now and again next time, unless
    // the lists were recorded for the parts alone (then only next time).
    if (!ListsWhole && (Dirty || PartSpoiled)) {
      part = false;
      PartPaintDepth = 0;
      BuildLists();
    } else if (Dirty || PartSpoiled) {
      part = false;
    } else if (part && PartDirty && ListsWhole) {
      partRect = partRect.Union(DirtyPart);
      for (const TZDRect& r : DirtyParts) AddDirtyPart(parts, r);
    }
    PartWatch.clear();
  }
  FontCache->Atlas->Flush();
  LastFrameParts.clear();
  if (part) {
    ++PartialFrames;
    LastFramePartial = true;
    // Device pixels, grown by one on each side for the edges' antialiasing; the triangles that can
    // reach the scissor are all a part needs.
    for (size_t i = 0; i < parts.size(); ++i) {
      const TZDRect& r = parts[i];
      const TZDRect devicePart = ZDRect(r.Left * sx - 1, r.Top * sy - 1, r.Right * sx + 1, r.Bottom * sy + 1);
      if (i > 0) Renderer->EndFrame();
      Renderer->BeginPartialFrame(Theme->Colors[ztcBackground], devicePart);
      LastFrameParts.push_back(devicePart);
      LastFramePart = i == 0 ? devicePart : LastFramePart.Union(devicePart);
      const TZDRect reach = ZDRect(r.Left * PixelScale - grow, r.Top * PixelScale - grow,
                                   r.Right * PixelScale + grow, r.Bottom * PixelScale + grow);
      CopyTouching(BaseList, PartList, reach);
      Renderer->DrawList(PartList);
      CopyTouching(OverlayList, PartOverlayList, reach);
      Renderer->DrawList(PartOverlayList);
    }
  } else {
    Renderer->BeginFrame(Theme->Colors[ztcBackground]);
    Renderer->DrawList(BaseList);
    Renderer->DrawList(OverlayList);
  }
  Renderer->EndFrame();
  Renderer->StatsEnd();
}

// Overlays and animation -----------------------------------------------------------------------------

void TZDSurface::ShowOverlay(TZDControl* c) {
  if (c && !Contains(Overlays, c)) Overlays.push_back(c);
  Invalidate();
}

void TZDSurface::HideOverlay(TZDControl* c) {
  if (!Contains(Overlays, c)) return;
  Remove(Overlays, c);
  Invalidate();
}

bool TZDSurface::OverlayVisible(const TZDControl* c) const {
  return Contains(Overlays, c);
}

void TZDSurface::CloseAllOverlays() {
  if (Overlays.empty()) return;
  std::vector<TZDControl*> closing;
  closing.swap(Overlays);
  for (TZDControl* c : closing)
    if (IsValidControl(c)) c->Surface_OverlayClosed();
  Invalidate();
}

void TZDSurface::StartAnimation(TZDControl* c) {
  if (c && !Contains(Animating, c)) Animating.push_back(c);
}

void TZDSurface::StopAnimation(TZDControl* c) {
  Remove(Animating, c);
}

// Host services --------------------------------------------------------------------------------------

UnicodeString TZDSurface::ClipboardGet() {
  return OnClipboardGet ? OnClipboardGet(this) : UnicodeString();
}

void TZDSurface::ClipboardSet(const UnicodeString& text) {
  if (OnClipboardSet) OnClipboardSet(this, text);
}

void TZDSurface::SetCursor(TZDCursor cursor) {
  if (cursor == CurrentCursor) return;
  CurrentCursor = cursor;
  if (OnCursor) OnCursor(this, cursor);
}

// Bookkeeping ----------------------------------------------------------------------------------------

bool TZDSurface::ForgetSubtree(TZDControl* c) {
  bool held = Focused == c || CaptureControl == c || HoverControl == c || PressedControl == c ||
              Contains(Overlays, c);
  if (Focused == c) Focused = nullptr;
  if (CaptureControl == c) CaptureControl = nullptr;
  if (HoverControl == c) HoverControl = nullptr;
  if (PressedControl == c) PressedControl = nullptr;
  if (PaintScope == c) PaintScope = nullptr;
  Remove(Overlays, c);
  Remove(Animating, c);
  Remove(PartControls, c);
  Remove(PartWatch, c);
  for (TZDControl* child : c->Children) held = ForgetSubtree(child) || held;
  return held;
}

void TZDSurface::ControlDestroying(TZDControl* c) {
  if (!c) return;
  // A control that held nothing of the surface's state changes only its own pixels as it goes, which
  // a paint scope around it may keep to the scope's part.
  if (ForgetSubtree(c) || !PaintScope)
    Invalidate();
  else
    InvalidateControl(c);
}

TZDPaintScope::TZDPaintScope(TZDControl* c) : FSurface(c ? c->Surface : nullptr) {
  if (!FSurface) return;
  FPrevious = FSurface->PaintScope;
  FSurface->PaintScope = c;
}

TZDPaintScope::~TZDPaintScope() {
  if (FSurface) FSurface->PaintScope = FPrevious;
}

bool TZDSurface::IsValidControl(const TZDControl* c) const {
  return c && IsLiveObject(c) && c->Surface == this;
}

void TZDSurface::ControlDisabled(TZDControl* c) {
  if (!IsValidControl(c)) return;
  // The control's own subtree: a capture, press or hover inside it ends with the control.
  const auto inside = [c](const TZDControl* x) { return x && (x == c || x->IsChildOf(c)); };
  if (inside(CaptureControl)) CaptureControl = nullptr;
  if (inside(PressedControl)) {
    PressedControl->Pressed = false;
    PressedControl = nullptr;
  }
  if (inside(HoverControl)) {
    TZDControl* old = HoverControl;
    HoverControl = nullptr;
    SetCursor(zcDefault);
    old->Surface_MouseLeave();
    if (!IsValidControl(c)) return;
  }
  if (Focused == c) SetFocused(nullptr);
}

}  // namespace zp
