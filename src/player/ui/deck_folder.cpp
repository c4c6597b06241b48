// The fold container and the shared routines of the deck panels.
#include "player/ui/deck_folder.h"

#include <algorithm>
#include <cmath>

#include "audio/decks/deck_controller.h"
#include "foundation/base/log.h"
#include "gui/controls/surface.h"

namespace zp {

// Turns each fold item's Progress into a width or height and a visibility for its control, and
// holds the helpers the deck panels share. SetOpen records the wanted state and either starts the
// animation or settles at once; Animate moves Progress in even steps, and Apply, which does all
// the sizing, bends it through FoldEase: 0.25 becomes 0.0625 * 2.5 = 0.156. Sync has to be called
// regularly, as it is the step that notices a parent of another height.
Single FoldEase(Single x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

void TZDFolder::Init() {
  inherited::Init();
  HitTestVisible = false;
  SetBounds(0, 0, 0, 0);
}

void TZDFolder::Add(TZDControl* control, bool vertical) {
  if (!control) return;
  TZDFoldItem item;
  item.Control = control;
  item.Vertical = vertical;
  // The full size is read once, here, so the control must not be folded or unsized yet; later
  // changes to its size are not picked up.
  item.BaseSize = vertical ? control->Height : control->Width;
  Items.push_back(item);
}

void TZDFolder::SetOpen(TZDControl* control, bool open) {
  if (!control) return;
  bool changed = false;
  for (TZDFoldItem& item : Items)
    if (item.Control == control && item.Open != open) {
      item.Open = open;
      changed = true;
    }
  // Asking for the state already wanted costs nothing, so callers can repeat the request on every
  // heartbeat.
  if (!changed) return;
  if (Surface && IsShowing()) {
    StartAnimation();
    return;
  }
  // The folder is not on show, so the items go straight to their end state instead of waiting for
  // animation steps.
  for (TZDFoldItem& item : Items)
    if (item.Control == control) item.Progress = open ? 1.0f : 0.0f;
  Apply();
}

void TZDFolder::Jump(TZDControl* control, bool open) {
  if (!control) return;
  for (TZDFoldItem& item : Items)
    if (item.Control == control) {
      item.Open = open;
      item.Progress = open ? 1.0f : 0.0f;
    }
  Apply();
}

void TZDFolder::SetFillHeight(bool value) {
  if (FillHeight == value) return;
  FillHeight = value;
  Apply();
}

void TZDFolder::Sync() {
  if (!Parent) return;
  const TZDRect r = Parent->ClientRect();
  if (r.Bottom - r.Top != LastHeight) Apply();
}

void TZDFolder::Animate(Double elapsed) {
  // Elapsed is in milliseconds: a 16 ms frame moves Progress by 16 / 280 = 0.057.
  const auto step = static_cast<Single>(elapsed / FoldMs);
  bool moving = false;
  // Each item moves from wherever it stands, so a fold reversed halfway turns back without a jump.
  for (TZDFoldItem& item : Items) {
    if (item.Open && item.Progress < 1) {
      item.Progress = std::min(1.0f, item.Progress + step);
      moving = moving || item.Progress < 1;
    } else if (!item.Open && item.Progress > 0) {
      item.Progress = std::max(0.0f, item.Progress - step);
      moving = moving || item.Progress > 0;
    }
  }
  // Runs before the animation is stopped, so the final sizes are laid out too.
  Apply();
  if (!moving) StopAnimation();
}

void TZDFolder::Apply() {
  Single avail = 0, sumEase = 0, sumBase = 0;
  const bool fill = FillHeight && Parent;
  if (Parent) {
    const TZDRect r = Parent->ClientRect();
    avail = r.Bottom - r.Top;
    LastHeight = avail;
    for (const TZDFoldItem& item : Items)
      if (item.Vertical && item.Progress > 0) {
        sumEase += FoldEase(item.Progress);
        sumBase += item.BaseSize * FoldEase(item.Progress);
        // Margins take up the parent's height as well, so they come off before the rest is shared.
        avail -= item.Control->MarginTop + item.Control->MarginBottom;
      }
    avail = std::max(avail, 0.0f);
  }
  // Outside fill mode the vertical items keep their full sizes while the parent has room for them;
  // in a shorter parent they share its height in proportion to those sizes, so none is cut off (a
  // parent not laid out yet, of no height, shrinks nothing).
  const Single shrink = avail > 0 && sumBase > avail ? avail / sumBase : 1.0f;
  for (const TZDFoldItem& item : Items) {
    const Single e = FoldEase(item.Progress);
    // In fill mode two open items in 400 get 200 each. The divisor is at least 1, so a lone item
    // at an easing of 0.5 gets 200 and slides instead of filling the parent at once. Outside it,
    // three items of 138 in 310 shrink to 103 each; rounding down keeps the sum, 309, within the
    // parent.
    const Single size = std::round(item.Vertical && fill && sumEase > 0 ? avail * e / std::max(sumEase, 1.0f)
                                   : item.Vertical ? std::floor(item.BaseSize * e * shrink)
                                                   : item.BaseSize * e);
    TZDControl* c = item.Control;
    c->SetVisible(size > 0);
    if (item.Vertical) {
      if (c->Height != size) c->SetHeight(size);
    } else if (c->Width != size) {
      c->SetWidth(size);
    }
  }
}

const TZDFoldItem* TZDFolder::ItemOf(const TZDControl* control) const {
  for (const TZDFoldItem& item : Items)
    if (item.Control == control) return &item;
  return nullptr;
}

bool TZDFolder::Moving() const {
  return std::any_of(Items.begin(), Items.end(),
                     [](const TZDFoldItem& i) { return i.Open ? i.Progress < 1 : i.Progress > 0; });
}

bool ZDDeckInUse(LongInt deck) {
  TzpDecks* d = Decks.load();
  if (!d || deck < 0 || deck > 3) return false;
  if (d->ActiveIndex.load() == deck) return true;
  // The deck a transition is heading for counts before it starts to play.
  if (d->Jukebox.FadeState != fsNormal && d->Jukebox.Pending.Deck == deck) return true;
  const TPlaybackTrack* t = d->Tracks[static_cast<size_t>(deck)].get();
  return t && t->GetIsPlaying();
}

void ZDSetDownSilently(TZDButton* button, bool down) {
  if (!button || button->GetDown() == down) return;
  TZDNotifyEvent saved = std::move(button->OnChange);
  // Cleared explicitly, since moving a handler out does not promise to leave it empty.
  button->OnChange = nullptr;
  try {
    button->SetDown(down);
  } catch (...) {
    button->OnChange = std::move(saved);
    throw;
  }
  button->OnChange = std::move(saved);
}

bool ZDMouseHolds(const TZDControl* control) {
  // Set by the left button's press on the control and cleared by its release.
  return control && control->Pressed;
}

bool ZDUserHolds(const TZDControl* control) {
  return ZDMouseHolds(control) || (control && control->Surface && control->Surface->Focused == control);
}

TZDControl* NeedControl(TZDControl* root, const UnicodeString& name, const TClass& controlClass) {
  TZDControl* c = root ? root->FindByName(name) : nullptr;
  // The class test is what makes the static_cast in the template overload valid.
  if (c && c->InheritsFrom(controlClass)) return c;
  const UnicodeString rootName = root ? root->GetName() : UnicodeString();
  const UnicodeString text =
      u"ZDDecks: " + name + u" (" + controlClass.ClassName() + u") missing from " + rootName;
  Log(text);
  throw Exception(text);
}

}  // namespace zp
