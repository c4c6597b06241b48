#include "gui/lcl/std_controls.h"

#include <algorithm>
#include <mutex>

#include "gui/controls/form_io.h"
#include "gui/lcl/forms.h"
#include "gui/render/canvas.h"

namespace zp::lcl {

TZDAlign ToZDAlign(TAlign a) {
  switch (a) {
    case alTop:
      return zalTop;
    case alBottom:
      return zalBottom;
    case alLeft:
      return zalLeft;
    case alRight:
      return zalRight;
    case alClient:
      return zalClient;
    default:
      return zalNone;
  }
}

TAlign FromZDAlign(TZDAlign a) {
  switch (a) {
    case zalTop:
      return alTop;
    case zalBottom:
      return alBottom;
    case zalLeft:
      return alLeft;
    case zalRight:
      return alRight;
    case zalClient:
      return alClient;
    default:
      return alNone;
  }
}

TZDAnchors ToZDAnchors(TAnchors a) {
  TZDAnchors r;
  if (a.Contains(akLeft)) r.Include(zaLeft);
  if (a.Contains(akTop)) r.Include(zaTop);
  if (a.Contains(akRight)) r.Include(zaRight);
  if (a.Contains(akBottom)) r.Include(zaBottom);
  return r;
}

TAnchors FromZDAnchors(TZDAnchors a) {
  TAnchors r;
  if (a.Contains(zaLeft)) r.Include(akLeft);
  if (a.Contains(zaTop)) r.Include(akTop);
  if (a.Contains(zaRight)) r.Include(akRight);
  if (a.Contains(zaBottom)) r.Include(akBottom);
  return r;
}

void SetControlAlign(TZDControl* c, TAlign a) {
  if (c) c->SetAlign(ToZDAlign(a));
}

TAlign GetControlAlign(const TZDControl* c) {
  return c ? FromZDAlign(c->Align) : alNone;
}

void SetControlAnchors(TZDControl* c, TAnchors a) {
  if (!c) return;
  c->SetAnchors(ToZDAnchors(a));
  if (c->Parent) c->Parent->RequestLayout();
}

TAnchors GetControlAnchors(const TZDControl* c) {
  return c ? FromZDAnchors(c->Anchors) : TAnchors{};
}

void SetControlBorderSpacing(TZDControl* c, const TControlBorderSpacing& s) {
  if (c) c->SetMargins({s.Left + s.Around, s.Top + s.Around, s.Right + s.Around, s.Bottom + s.Around});
}

bool Control_IsShowing(const TZDControl* c) {
  if (!c) return false;
  // Labels and pictures are drawn on their parent and have no handle of their own.
  if (dynamic_cast<const TZDLabel*>(c) || dynamic_cast<const TZDImage*>(c)) return c->Visible;
  return c->Visible && c->Surface != nullptr;
}

// ---- TLabel ----

void TLabel::SetTransparent(bool value) {
  if (FTransparent == value) return;
  FTransparent = value;
  Invalidate();
}

void TLabel::Paint(TZDCanvas* canvas) {
  if (canvas && !FTransparent) canvas->FillRect(LocalRect(), Color != 0 ? Color : ColorToZD(clBtnFace));
  inherited::Paint(canvas);
}

// ---- TButton ----

void TButton::Click() {
  inherited::Click();
  if (ModalResult == 0) return;
  const TZDControl* top = this;
  while (top->Parent) top = top->Parent;
  for (TForm* f : Application().Forms())
    if (f->Root() == top) {
      f->ModalResult = TModalResult(ModalResult);
      return;
    }
}

// ---- TPanel, TFrame ----

void TPanel::SetCaption(const UnicodeString& text) {
  if (FCaption == text) return;
  FCaption = text;
  Invalidate();
}

void TPanel::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  if (!canvas || !ShowCaption || FCaption.empty()) return;
  TZDTheme* theme = GetTheme();
  const TZDColor color = CaptionColor != 0 ? CaptionColor : (theme ? theme->Colors[ztcText] : 0xFFFFFFFFu);
  canvas->DrawText(GetFont(), FCaption, LocalRect(), color, zhaCenter, zvaCenter, TZDTextFlags{});
}

void TFrame::Init() {
  inherited::Init();
  BorderVisible = false;
}

// ---- TSplitter ----

void TSplitter::Init() {
  inherited::Init();
  // The classic splitter starts docked to the left edge, 5 units wide.
  SetAlign(zalLeft);
  SetWidth(5);
}

// ---- TProgressBar ----

void TProgressBar::SetPosition(LongInt value) {
  inherited::SetPosition(Single(std::clamp(value, LongInt(Min), std::max(LongInt(Min), LongInt(Max)))));
}

void TProgressBar::SetRange(LongInt min, LongInt max) {
  Min = Single(min);
  Max = Single(std::max(min, max));
  SetPosition(GetPosition());
}

void TProgressBar::StepBy(LongInt delta) {
  LongInt p = GetPosition() + delta;
  if (p > LongInt(Max)) p = LongInt(Min) + (p - LongInt(Max)) - 1;
  SetPosition(p);
}

// ---- TImage ----

void TImage::Init() {
  inherited::Init();
  ApplyMode();
}

void TImage::ApplyMode() {
  if (FStretch)
    Mode = FProportional ? zimFit : zimStretch;
  else
    Mode = FProportional ? zimFit : zimCenter;
  Invalidate();
}

namespace {
std::mutex gSkipLock;
std::vector<TPropertyToSkip>& SkipList() {
  static std::vector<TPropertyToSkip> list;
  return list;
}
}  // namespace

void RegisterPropertyToSkip(const TClass& cls, const UnicodeString& propertyName, const UnicodeString& note) {
  std::lock_guard<std::mutex> hold(gSkipLock);
  for (const TPropertyToSkip& e : SkipList())
    if (e.Class == &cls && e.PropertyName == propertyName) return;
  SkipList().push_back({&cls, propertyName, note});
}

bool IsPropertyToSkip(const TClass& cls, UnicodeStringView propertyName) {
  std::lock_guard<std::mutex> hold(gSkipLock);
  for (const TPropertyToSkip& e : SkipList())
    if (e.PropertyName == propertyName && cls.InheritsFrom(*e.Class)) return true;
  return false;
}

std::vector<TPropertyToSkip> PropertiesToSkip() {
  std::lock_guard<std::mutex> hold(gSkipLock);
  return SkipList();
}

void RegisterStdControlClasses() {
  RegisterClasses({&TLabel::StaticClass(), &TButton::StaticClass(), &TPanel::StaticClass(),
                   &TFrame::StaticClass(), &TSplitter::StaticClass(), &TProgressBar::StaticClass(),
                   &TImage::StaticClass(), &TListView::StaticClass(), &TTreeView::StaticClass(),
                   &TListBox::StaticClass()});
}

}  // namespace zp::lcl
