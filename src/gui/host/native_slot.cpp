/*
 * Keeps native controls lined up with the elements that reserve their place. Each slot joins one
 * global list in Init and leaves it in BeginDetach; SyncNativeSlots walks that list for one host
 * and has each of its slots reparent, size and show its control. The control and the nested host
 * are plain pointers, cleared through free notification when either is freed.
 */
#include "foundation/base/sysutils.h"
#include "gui/host/native_slot.h"

#include <algorithm>

#include "foundation/objects/orderly_init.h"
#include "gui/controls/form_io.h"

namespace zp {

namespace {

std::vector<TZDNativeSlot*> gSlots;

}  // namespace

void TZDNativeSlot::Init() {
  inherited::Init();
  BorderVisible = false;
  gSlots.push_back(this);
}

void TZDNativeSlot::BeginDetach() {
  // Set first: SyncNative returns at once for a destroying slot, so nothing below can build a host
  // or attach a control again.
  SetState(csDestroying, true);
  std::erase(gSlots, this);
  SetControl(nullptr);
  if (FOwnHost) FOwnHost->RemoveFreeNotification(this);
  FOwnHost = nullptr;
  inherited::BeginDetach();
}

void TZDNativeSlot::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FControl) FControl = nullptr;
  if (component == FOwnHost) FOwnHost = nullptr;
}

void TZDNativeSlot::WriteOwnProperties(TBinaryObjectWriter& w) {
  inherited::WriteOwnProperties(w);
  if (OwnSurface) {
    w.WritePropName(u"OwnSurface");
    w.WriteBoolean(true);
  }
}

bool TZDNativeSlot::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"OwnSurface") return inherited::ReadOwnProperty(r, name);
  OwnSurface = r.ReadBoolean();
  return true;
}

void RegisterHostClasses() {
  RegisterClasses({&TZDNativeSlot::StaticClass(), &TZDHostControl::StaticClass()});
}

void RegisterUnit_ZDHost() {
  Init().RegisterProcs(u"ZDHost", &RegisterHostClasses, nullptr, u"");
}

void TZDNativeSlot::SetControl(TZDNativeControl* control) {
  if (control == FControl) return;
  // The nested host keeps its notification when another control replaces it, because FOwnHost
  // still points at it; BeginDetach drops that one.
  if (FControl && FControl != FOwnHost) FControl->RemoveFreeNotification(this);
  FControl = control;
  if (control) {
    control->FreeNotification(this);
    // Hidden until SyncNative has placed it, or it would show at its old bounds.
    control->SetVisible(false);
  }
  Invalidate();
}

void TZDNativeSlot::MakeOwnHost() {
  TZDHostControl* outer = ZDHostOf(this);
  // The nested host belongs to the slot's owner; a slot without one gives it to the outer host.
  TComponent* owner = GetOwner() ? GetOwner() : outer;
  auto* host = NewComponent<TZDHostControl>(owner);
  FOwnHost = host;
  host->FreeNotification(this);
  if (outer) host->GetTheme()->Assign(outer->GetTheme());
  while (GetChildCount() > 0) GetChild(0)->SetParent(host->GetSurface()->Root);
  SetControl(host);
}

void TZDNativeSlot::SyncNative() {
  if (HasState(csDestroying)) return;
  TZDHostControl* host = ZDHostOf(this);
  if (!host || host->HasState(csDesigning) || host->HasState(csDestroying)) return;
  if (OwnSurface && !FOwnHost && !FControl) {
    MakeOwnHost();
    if (FOwnHost) FOwnHost->GetTheme()->Assign(host->GetTheme());
  }
  if (FOwnHost) {
    FOwnHost->SetZoom(host->GetZoom());
    if (FOwnHost->GetFrameInterval() != host->GetFrameInterval())
      FOwnHost->SetFrameInterval(host->GetFrameInterval());
  }
  if (!FControl || FControl->HasState(csDestroying)) return;
  if (FControl->GetParent() != host) FControl->SetParent(host);
  const bool show = IsShowing() && Width > 0 && Height > 0;
  if (show) {
    const TZDRect r = AbsoluteRect();
    const Double zoom = host->EffectiveZoom();
    const LongInt left = LongInt(Round(r.Left * zoom));
    const LongInt top = LongInt(Round(r.Top * zoom));
    // Edges are rounded, not sizes, so neighbouring slots meet without a gap. At zoom 1.1, a slot
    // from 4 to 7 gives 4 and 8, width 4 (3.3 alone would round to 3), and a slot starting at 7
    // begins at 8.
    const LongInt width = LongInt(Round(r.Right * zoom)) - left;
    const LongInt height = LongInt(Round(r.Bottom * zoom)) - top;
    if (left != FControl->Left() || top != FControl->Top() || width != FControl->Width() ||
        height != FControl->Height())
      FControl->SetBounds(left, top, width, height);
  }
  // Comes after the bounds, so a control that appears is already in place.
  if (FControl->Visible() != show) FControl->SetVisible(show);
}

void SyncNativeSlots(TZDHostControl* host) {
  // SyncNative can make hosts and so change gSlots; the walk uses a copy and looks each pointer up
  // in the live list before touching it.
  const std::vector<TZDNativeSlot*> slots = gSlots;
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    TZDNativeSlot* s = *it;
    if (std::find(gSlots.begin(), gSlots.end(), s) == gSlots.end()) continue;
    if (ZDHostOf(s) == host) s->SyncNative();
  }
}

}  // namespace zp
