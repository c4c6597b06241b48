#include "gui/lcl/menus.h"

#include <algorithm>

#include "foundation/base/sysutils.h"
#include "gui/render/canvas.h"

namespace zp::lcl {

UnicodeString ShortCutToText(const TShortCut& s) {
  if (s.Empty()) return {};
  UnicodeString key;
  switch (s.Key) {
    case 187:
    case 107:
      key = u"=";
      break;
    case 189:
    case 109:
      key = u"-";
      break;
    default:
      if ((s.Key >= '0' && s.Key <= '9') || (s.Key >= 'A' && s.Key <= 'Z'))
        key = UnicodeString(1, char16_t(s.Key));
      else if (s.Key >= 112 && s.Key <= 123)
        key = u"F" + IntToStr(s.Key - 111);
      else
        key = u"#" + IntToStr(s.Key);
  }
  UnicodeString out;
  if (s.Ctrl) out += u"Ctrl+";
  if (s.Shift) out += u"Shift+";
  if (s.Alt) out += u"Alt+";
  return out + key;
}

// ---- items ----------------------------------------------------------------------------------------

std::vector<TZDPopupMenuItem> PopupItemsOf(TMenuItem* parent) {
  std::vector<TZDPopupMenuItem> out;
  for (LongInt i = 0; parent && i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible) continue;
    TZDPopupMenuItem e;
    e.Caption = item->IsSeparator() ? item->Caption : item->PlainCaption();
    e.Checked = item->Checked;
    e.Radio = item->RadioItem;
    e.Enabled = item->Enabled;
    e.Items = PopupItemsOf(item);
    if (e.Items.empty())
      e.OnClick = [item](TObject*) {
        if (IsLiveObject(item)) item->Click();
      };
    out.push_back(std::move(e));
  }
  return out;
}

void TMenuItem::BeginDetach() {
  if (FParent) FParent->Remove(this);
  for (TMenuItem* i : std::vector<TMenuItem*>(FItems)) {
    i->FParent = nullptr;
    if (IsLiveObject(i)) i->Free();
  }
  FItems.clear();
  inherited::BeginDetach();
}

void TMenuItem::Add(TMenuItem* item) {
  Insert(Count(), item);
}

void TMenuItem::Insert(LongInt index, TMenuItem* item) {
  if (!item || item == this) return;
  if (item->FParent) item->FParent->Remove(item);
  index = std::clamp(index, 0, Count());
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  item->FParent = nullptr;
}

LongInt TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : LongInt(it - FItems.begin());
}

TMenuItem* TMenuItem::Find(const UnicodeString& caption) const {
  for (TMenuItem* i : FItems)
    if (i->Caption == caption) return i;
  return nullptr;
}

UnicodeString TMenuItem::PlainCaption() const {
  UnicodeString out;
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == u'&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += Caption[i];
  }
  return out;
}

void TMenuItem::Click() {
  for (const TMenuItem* p = this; p; p = p->FParent)
    if (!p->Enabled || !p->Visible) return;
  // A copy: the handler may rebuild the menu and free this item.
  const TNotifyEvent handler = OnClick;
  if (handler) handler(this);
}

TMenuItem* NewMenuItem(TComponent* owner, const UnicodeString& caption, TNotifyEvent onClick) {
  auto* item = NewComponent<TMenuItem>(owner);
  item->Caption = caption;
  item->OnClick = std::move(onClick);
  return item;
}

// ---- menu ----------------------------------------------------------------------------------------

void TMainMenu::Init() {
  inherited::Init();
  FRoot = NewComponent<TMenuItem>(this);
}

void TMainMenu::BeginDetach() {
  if (FBar && IsLiveObject(FBar)) FreeObject(FBar);
  FBar = nullptr;
  inherited::BeginDetach();
}

TMainMenuBar* TMainMenu::ShowIn(TZDControl* root) {
  if (FBar || !root) return FBar;
  FBar = NewControl<TMainMenuBar>(root);
  FBar->Menu = this;
  FBar->SetBounds(0, 0, root->Width, TMainMenuBar::kHeight);
  FBar->SetAlign(zalTop);
  return FBar;
}

namespace {
TMenuItem* FindShortCut(TMenuItem* item, const TShortCut& s) {
  for (LongInt i = 0; i < item->Count(); ++i) {
    TMenuItem* c = item->Items(i);
    if (!c->Visible || !c->Enabled) continue;
    if (!c->ShortCut.Empty() && c->ShortCut == s) return c;
    if (TMenuItem* f = FindShortCut(c, s)) return f;
  }
  return nullptr;
}
}  // namespace

bool TMainMenu::IsShortCut(Word key, bool ctrl, bool shift, bool alt) {
  // The numeric pad's plus and minus count as the main keys.
  if (key == 107) key = 187;
  if (key == 109) key = 189;
  TMenuItem* item = FindShortCut(FRoot, {key, ctrl, shift, alt});
  if (!item) return false;
  item->Click();
  return true;
}

TMenuItem* TMainMenu::ItemByPath(const std::vector<UnicodeString>& path) const {
  TMenuItem* at = FRoot;
  for (const UnicodeString& name : path) {
    TMenuItem* next = nullptr;
    for (LongInt i = 0; i < at->Count() && !next; ++i)
      if (at->Items(i)->PlainCaption() == name) next = at->Items(i);
    if (!next) return nullptr;
    at = next;
  }
  return at == FRoot ? nullptr : at;
}

// ---- bar -----------------------------------------------------------------------------------------

void TMainMenuBar::Init() {
  inherited::Init();
  FDropDown = NewComponent<TZDPopupMenu>(this);
}

void TMainMenuBar::BeginDetach() {
  if (FDropDown) FDropDown->Close();
  if (Menu && Menu->Bar() == this) Menu = nullptr;
  inherited::BeginDetach();
}

TZDRect TMainMenuBar::CellRect(LongInt index) const {
  Single x = 0;
  TZDFont* font = const_cast<TMainMenuBar*>(this)->GetFont();
  TMenuItem* items = Menu ? Menu->Items() : nullptr;
  for (LongInt i = 0; items && i < items->Count(); ++i) {
    const TMenuItem* it = items->Items(i);
    if (!it->Visible) {
      if (i == index) return ZDRect(x, 0, x, Height);
      continue;
    }
    const Single w =
        (font ? font->TextWidth(it->PlainCaption()) : 8 * Single(it->Caption.size())) + 2 * kCellPadding;
    if (i == index) return ZDRect(x, 0, x + w, Height);
    x += w;
  }
  return ZDRect(x, 0, x, Height);
}

LongInt TMainMenuBar::ItemAt(Single x) const {
  TMenuItem* items = Menu ? Menu->Items() : nullptr;
  for (LongInt i = 0; items && i < items->Count(); ++i) {
    if (!items->Items(i)->Visible) continue;
    const TZDRect r = CellRect(i);
    if (x >= r.Left && x < r.Right) return i;
  }
  return -1;
}

void TMainMenuBar::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  canvas->FillRect(ZDRect(0, 0, Width, Height), t->Colors[ztcPanel]);
  canvas->Line(0, Height - 0.5f, Width, Height - 0.5f, t->Colors[ztcBorder], 1);
  TZDFont* font = GetFont();
  TMenuItem* items = Menu ? Menu->Items() : nullptr;
  if (!font || !items) return;
  for (LongInt i = 0; i < items->Count(); ++i) {
    const TMenuItem* it = items->Items(i);
    if (!it->Visible) continue;
    const TZDRect r = CellRect(i);
    const bool open = FDropDown && FDropDown->Showing() && FDropDownItem == it;
    if (open) canvas->FillRoundRect(r, 3, t->Colors[ztcAccent]);
    const TZDColor c = !it->Enabled ? t->Colors[ztcTextDim]
                       : open       ? t->Colors[ztcAccentText]
                                    : t->Colors[ztcText];
    canvas->DrawText(font, it->PlainCaption(), r, c, zhaCenter, zvaCenter, {ztfSingleLine});
  }
}

void TMainMenuBar::MouseDown(TZDMouseButton button, Single x, Single, TZDShiftState) {
  if (button != zmbLeft) return;
  OpenItem(ItemAt(x));
}

UnicodeString TMainMenuBar::DropDownCaption(const TMenuItem* item) {
  if (item->IsSeparator()) return u"-";
  UnicodeString s = item->PlainCaption();
  if (!item->ShortCut.Empty()) s += u"    " + ShortCutToText(item->ShortCut);
  if (item->Count() > 0) s += u"  >";
  return s;
}

void TMainMenuBar::OpenItem(LongInt index) {
  TMenuItem* items = Menu ? Menu->Items() : nullptr;
  if (!items || index < 0 || index >= items->Count()) return;
  TMenuItem* it = items->Items(index);
  if (!it->Visible || !it->Enabled) return;
  if (it->Count() == 0) {
    it->Click();
    return;
  }
  const TZDRect cell = CellRect(index);
  const TZDRect abs = AbsoluteRect();
  OpenSubmenu(it, {abs.Left + cell.Left, abs.Top + cell.Bottom});
}

void TMainMenuBar::OpenSubmenu(TMenuItem* item, TZDPoint at) {
  TZDHostControl* host = ZDHostOf(this);
  if (!host || !item || !FDropDown) return;
  FDropDown->Close();
  FDropDown->Items.clear();
  FDropDownItem = item;
  for (LongInt i = 0; i < item->Count(); ++i) {
    TMenuItem* c = item->Items(i);
    if (!c->Visible) continue;
    TZDPopupMenuItem& p = FDropDown->Add(DropDownCaption(c));
    p.Enabled = c->Enabled || c->IsSeparator();
    p.Checked = c->Checked;
    p.Radio = c->RadioItem;
    if (c->IsSeparator()) continue;
    if (c->Count() > 0) {
      // A submenu opens beside the drop-down, at the row's height.
      const LongInt row = LongInt(FDropDown->Items.size()) - 1;
      p.OnClick = [this, c, row, at](TObject*) {
        Single y = at.Y + TZDPopupMenuView::kPadding;
        for (LongInt k = 0; k < row; ++k)
          y += FDropDown->Items[size_t(k)].IsSeparator() ? TZDPopupMenuView::kSeparatorHeight
                                                         : TZDPopupMenuView::kRowHeight;
        OpenSubmenu(c, {at.X + 160, y});
      };
    } else {
      p.OnClick = [c](TObject*) { c->Click(); };
    }
  }
  FDropDown->SetPopupComponent(host);
  const TPoint client = host->SurfaceToClient(at);
  const TPoint screen = host->ClientToScreen(client);
  FDropDown->Popup(screen.X, screen.Y);
  Invalidate();
}

}  // namespace zp::lcl
