#include "gui/controls/tree_nodes.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/models.h"
#include "gui/controls/tree_view.h"

namespace zp {

namespace {

WideChar AsciiLower(WideChar c) {
  return (c >= u'A' && c <= u'Z') ? WideChar(c + 32) : c;
}

UnicodeString AsciiLowerText(UnicodeStringView s) {
  UnicodeString out(s);
  for (WideChar& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace

bool ZDSameTextAscii(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

LongInt ZDNodeFlags(const TZDTreeNode* node) {
  LongInt f = 0;
  if (node->FExpanded) f |= ZDNodeExpanded;
  if (node->FChecked) f |= ZDNodeChecked;
  if (node->FHasChildren) f |= ZDNodeHasChildren;
  if (node->FTextColor != 0) f |= ZDNodeColored;
  if (node->FFontStyle.Contains(zfsBold)) f |= ZDNodeBold;
  if (node->FFontStyle.Contains(zfsItalic)) f |= ZDNodeItalic;
  if (node->FFontStyle.Contains(zfsUnderline)) f |= ZDNodeUnderline;
  return f;
}

void ZDApplyNodeFlags(TZDTreeNode* node, LongInt flags) {
  node->FExpanded = (flags & ZDNodeExpanded) != 0;
  node->FChecked = (flags & ZDNodeChecked) != 0;
  node->FHasChildren = (flags & ZDNodeHasChildren) != 0;
  TZDFontStyles s;
  if (flags & ZDNodeBold) s.Include(zfsBold);
  if (flags & ZDNodeItalic) s.Include(zfsItalic);
  if (flags & ZDNodeUnderline) s.Include(zfsUnderline);
  if (!(s == node->FFontStyle)) node->CacheTextWidth = -1;
  node->FFontStyle = s;
}

// ---- node ----

TZDTreeNode::~TZDTreeNode() {
  // Whatever is left (a node freed without Free) goes silently.
  FreeChildrenSilently();
}

void TZDTreeNode::Free() {
  if (FOwner) {
    // The report runs handlers (OnSelect) that may free the parent or the whole tree view, and this
    // node with it: then there is nothing left to do.
    const bool hasParent = FParent != nullptr;
    TZDNodeWatch parent(FOwner, FParent);
    FOwner->NodeDestroying(this);
    if (hasParent && !parent) return;
  }
  FreeChildrenSilently();
  if (FParent) {
    auto& list = FParent->FChildren;
    if (auto it = std::find(list.begin(), list.end(), this); it != list.end()) list.erase(it);
    FParent = nullptr;
  }
  TZDTreeNodes* owner = FOwner;
  delete this;
  // The rows stay dirty until the node is unlinked (a handler may have read them meanwhile).
  if (owner && owner->TreeView()) owner->TreeView()->StructureChanged();
}

void TZDTreeNode::FreeChildrenSilently() {
  // Without recursion: a stored tree may nest as deep as it likes.
  std::vector<TZDTreeNode*> doomed;
  for (size_t i = FChildren.size(); i-- > 0;) doomed.push_back(FChildren[i]);
  FChildren.clear();
  FChildren.shrink_to_fit();
  while (!doomed.empty()) {
    TZDTreeNode* c = doomed.back();
    doomed.pop_back();
    for (size_t i = c->FChildren.size(); i-- > 0;) doomed.push_back(c->FChildren[i]);
    c->FChildren.clear();
    c->FOwner = nullptr;
    c->FParent = nullptr;
    delete c;
  }
}

TZDTreeNode* TZDTreeNode::Insert(LongInt index, const UnicodeString& text) {
  auto* n = New<TZDTreeNode>(FOwner);
  n->FParent = this;
  n->FText = text;
  index = std::clamp(index, 0, GetCount());
  FChildren.insert(FChildren.begin() + index, n);
  Changed();
  return n;
}

void TZDTreeNode::DeleteChildren() {
  while (!FChildren.empty()) FChildren.back()->Free();
}

void TZDTreeNode::Changed() {
  if (FOwner) FOwner->Changed();
}

TZDTreeView* TZDTreeNode::GetTreeView() const {
  return FOwner ? FOwner->TreeView() : nullptr;
}

TZDTreeNode* TZDTreeNode::GetParent() const {
  if (!FParent || !FParent->FParent) return nullptr;
  return FParent;
}

LongInt TZDTreeNode::GetLevel() const {
  LongInt n = 0;
  for (const TZDTreeNode* p = FParent; p; p = p->FParent) ++n;
  return n - 1;
}

LongInt TZDTreeNode::GetIndex() const {
  return FParent ? FParent->IndexOf(this) : -1;
}

TZDTreeNode* TZDTreeNode::GetItem(LongInt index) const {
  if (index < 0 || index >= GetCount())
    throw ERangeError(u"Tree node index out of range (" + IntToStr(index) + u")");
  return FChildren[size_t(index)];
}

void TZDTreeNode::SetHasChildren(bool value) {
  if (FHasChildren == value) return;
  FHasChildren = value;
  Changed();
}

void TZDTreeNode::SetTextColor(TZDColor value) {
  if (FTextColor == value) return;
  FTextColor = value;
  Changed();
}

void TZDTreeNode::SetText(const UnicodeString& value) {
  if (FText == value) return;
  FText = value;
  CacheTextWidth = -1;
  Changed();
}

void TZDTreeNode::SetFontStyle(TZDFontStyles value) {
  if (FFontStyle == value) return;
  FFontStyle = value;
  CacheTextWidth = -1;
  Changed();
}

void TZDTreeNode::SetExpanded(bool value) {
  if (FExpanded == value) return;
  TZDTreeView* view = GetTreeView();
  if (view && GetHasChildren()) {
    TZDNodeWatch self(FOwner, this);
    if (value) {
      const bool allow = view->DoExpanding(this);
      if (!self || !IsLiveObject(view)) return;
      if (!allow) return;
      if (FChildren.empty()) {
        // A lazily filled branch that got no children loses its button.
        FHasChildren = false;
        Changed();
        return;
      }
    } else {
      const bool allow = view->DoCollapsing(this);
      if (!self || !IsLiveObject(view) || !allow) return;
    }
    if (FExpanded == value) return;
    FExpanded = value;
    Changed();
    if (GetHasChildren()) view->DoExpandedChanged(this);
    return;
  }
  FExpanded = value;
  Changed();
}

void TZDTreeNode::Expand(bool recursive) {
  TZDNodeWatch self(FOwner, this);
  SetExpanded(true);
  if (!self || !recursive) return;
  const std::vector<TZDTreeNode*> children = FChildren;
  for (TZDTreeNode* c : children) {
    if (!self) return;
    TZDNodeWatch child(FOwner, c);
    if (std::find(FChildren.begin(), FChildren.end(), c) == FChildren.end()) continue;
    c->Expand(true);
  }
}

void TZDTreeNode::Collapse(bool recursive) {
  TZDNodeWatch self(FOwner, this);
  if (recursive) {
    const std::vector<TZDTreeNode*> children = FChildren;
    for (TZDTreeNode* c : children) {
      if (!self) return;
      if (std::find(FChildren.begin(), FChildren.end(), c) == FChildren.end()) continue;
      c->Collapse(true);
    }
  }
  if (self) SetExpanded(false);
}

bool TZDTreeNode::IsVisible() const {
  for (const TZDTreeNode* p = FParent; p && p->FParent; p = p->FParent)
    if (!p->FExpanded) return false;
  return true;
}

void TZDTreeNode::MakeVisible() {
  TZDNodeWatch self(FOwner, this);
  std::vector<TZDTreeNode*> chain;
  for (TZDTreeNode* p = FParent; p && p->FParent; p = p->FParent) chain.push_back(p);
  for (TZDTreeNode* p : chain) {
    TZDNodeWatch w(FOwner, p);
    if (!self || !w) return;
    p->SetExpanded(true);
  }
  if (!self) return;
  if (TZDTreeView* view = GetTreeView()) view->EnsureVisible(this);
}

bool TZDTreeNode::IsDescendantOf(const TZDTreeNode* node) const {
  if (!node) return false;
  for (const TZDTreeNode* p = FParent; p; p = p->FParent)
    if (p == node) return true;
  return false;
}

LongInt TZDTreeNode::IndexOf(const TZDTreeNode* child) const {
  const auto it = std::find(FChildren.begin(), FChildren.end(), child);
  return it == FChildren.end() ? -1 : LongInt(it - FChildren.begin());
}

TZDTreeNode* TZDTreeNode::FindChild(UnicodeStringView text) const {
  for (TZDTreeNode* c : FChildren)
    if (ZDSameTextAscii(c->FText, text)) return c;
  return nullptr;
}

TZDTreeNode* TZDTreeNode::NextSibling() const {
  if (!FParent) return nullptr;
  const LongInt i = FParent->IndexOf(this);
  return (i >= 0 && i + 1 < FParent->GetCount()) ? FParent->FChildren[size_t(i + 1)] : nullptr;
}

TZDTreeNode* TZDTreeNode::PrevSibling() const {
  if (!FParent) return nullptr;
  const LongInt i = FParent->IndexOf(this);
  return i > 0 ? FParent->FChildren[size_t(i - 1)] : nullptr;
}

TZDTreeNode* TZDTreeNode::GetNext() const {
  if (!FChildren.empty()) return FChildren.front();
  for (const TZDTreeNode* n = this; n; n = n->FParent)
    if (TZDTreeNode* s = n->NextSibling()) return s;
  return nullptr;
}

UnicodeString TZDTreeNode::Path(UnicodeStringView sep) const {
  UnicodeString out = FText;
  for (const TZDTreeNode* p = GetParent(); p; p = p->GetParent()) out = p->FText + UnicodeString(sep) + out;
  return out;
}

bool TZDTreeNode::GetSelected() const {
  TZDTreeView* v = GetTreeView();
  return v && v->Selected == this;
}

void TZDTreeNode::SetSelected(bool value) {
  TZDTreeView* v = GetTreeView();
  if (!v) return;
  if (value)
    v->SetSelected(this);
  else if (v->Selected == this)
    v->SetSelected(nullptr);
}

TZDCheckState TZDTreeNode::GetCheckState() const {
  TZDTreeView* v = GetTreeView();
  if (FChildren.empty() || !v || !v->CheckCascade) return FChecked ? zcsChecked : zcsUnchecked;
  // Depth first without recursion; a frame is a parent whose children are being summed up.
  struct TFrame {
    const TZDTreeNode* Node;
    size_t Next;
    bool SomeChecked, SomeUnchecked;
  };
  std::vector<TFrame> stack{{this, 0, false, false}};
  TZDCheckState result = zcsUnchecked;
  bool haveResult = false;
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (haveResult) {
      haveResult = false;
      if (result == zcsMixed) {
        stack.pop_back();
        haveResult = true;
        continue;
      }
      (result == zcsChecked ? f.SomeChecked : f.SomeUnchecked) = true;
      if (f.SomeChecked && f.SomeUnchecked) {
        result = zcsMixed;
        stack.pop_back();
        haveResult = true;
        continue;
      }
    }
    if (f.Next == f.Node->FChildren.size()) {
      result = f.SomeChecked ? zcsChecked : zcsUnchecked;
      stack.pop_back();
      haveResult = true;
      continue;
    }
    const TZDTreeNode* c = f.Node->FChildren[f.Next++];
    if (c->FChildren.empty()) {
      result = c->FChecked ? zcsChecked : zcsUnchecked;
      haveResult = true;
    } else {
      stack.push_back({c, 0, false, false});
    }
  }
  return result;
}

void TZDTreeNode::SetChecked(bool value) {
  const TZDCheckState now = GetCheckState();
  if (now != zcsMixed && (now == zcsChecked) == value) return;
  TZDTreeView* v = GetTreeView();
  if (v && v->CheckCascade)
    SetCheckedDeep(value);
  else
    FChecked = value;
  if (v) v->DoCheck(this);
}

void TZDTreeNode::SetCheckedDeep(bool value) {
  FChecked = value;
  ZDForEachNode(this, [value](TZDTreeNode* n, LongInt) { n->FChecked = value; });
}

// ---- watch ----

TZDNodeWatch::TZDNodeWatch(TZDTreeNodes* nodes, TZDTreeNode* node)
    : FNodes(node ? nodes : nullptr), FNode(node) {
  if (FNodes) FNodes->FWatches.push_back(this);
}

TZDNodeWatch::~TZDNodeWatch() {
  if (!FNodes) return;
  auto& w = FNodes->FWatches;
  if (auto it = std::find(w.begin(), w.end(), this); it != w.end()) w.erase(it);
}

// ---- collection ----

void TZDTreeNodes::Init() {
  inherited::Init();
  FRoot = New<TZDTreeNode>(this);
  FRoot->FExpanded = true;
}

void TZDTreeNodes::BeginDetach() {
  FTreeView = nullptr;
  ForgetWatched(nullptr, true);
  for (TZDNodeWatch* w : FWatches) w->FNodes = nullptr;
  FWatches.clear();
  if (FRoot) {
    FRoot->FOwner = nullptr;
    TZDTreeNode* r = FRoot;
    FRoot = nullptr;
    r->Free();
  }
  inherited::BeginDetach();
}

void TZDTreeNodes::ForgetWatched(const TZDTreeNode* dying, bool all) {
  for (TZDNodeWatch* w : FWatches)
    if (w->FNode && (all || w->FNode == dying || w->FNode->IsDescendantOf(dying))) w->FNode = nullptr;
}

void TZDTreeNodes::Changed() {
  if (FUpdateCount > 0) {
    FPending = true;
    return;
  }
  if (FTreeView) FTreeView->StructureChanged();
}

void TZDTreeNodes::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0 && FPending) {
    FPending = false;
    Changed();
  }
}

void TZDTreeNodes::NodeDestroying(TZDTreeNode* node) {
  if (FTreeView) {
    FTreeView->NodeDestroying(node);
    // Its OnSelect may have freed the tree view, and this collection with it.
    if (!IsLiveObject(this)) return;
  }
  ForgetWatched(node, false);
  Changed();
}

TZDTreeNode* TZDTreeNodes::AddChild(TZDTreeNode* parent, const UnicodeString& text) {
  return (parent ? parent : FRoot)->Add(text);
}

void TZDTreeNodes::Clear() {
  if (FRoot->FChildren.empty()) return;
  ForgetWatched(nullptr, true);
  FRoot->FreeChildrenSilently();
  if (FTreeView) {
    FTreeView->NodesCleared();
    if (!IsLiveObject(this)) return;
  }
  Changed();
}

LongInt TZDTreeNodes::TotalCount() const {
  LongInt n = 0;
  ZDForEachNode(FRoot, [&n](TZDTreeNode*, LongInt) { ++n; });
  return n;
}

TZDTreeNode* TZDTreeNodes::FindPath(UnicodeStringView path, UnicodeStringView sep) const {
  if (path.empty()) return nullptr;
  TZDTreeNode* node = FRoot;
  UnicodeStringView rest = path;
  while (!rest.empty()) {
    const size_t p = sep.empty() ? UnicodeStringView::npos : rest.find(sep);
    const UnicodeStringView part = p == UnicodeStringView::npos ? rest : rest.substr(0, p);
    rest = p == UnicodeStringView::npos ? UnicodeStringView() : rest.substr(p + sep.size());
    node = node->FindChild(part);
    if (!node) return nullptr;
  }
  return node;
}

void TZDTreeNodes::CopyNode(const TZDTreeNode* source, TZDTreeNode* parent) {
  // Pairs of (source, parent of its copy), without recursion.
  std::vector<std::pair<const TZDTreeNode*, TZDTreeNode*>> work{{source, parent ? parent : FRoot}};
  while (!work.empty()) {
    const auto [src, under] = work.back();
    work.pop_back();
    TZDTreeNode* copy = under->Add(src->FText);
    copy->FExpanded = src->FExpanded;
    copy->FChecked = src->FChecked;
    copy->FHasChildren = src->FHasChildren;
    copy->Data = src->Data;
    copy->Data2 = src->Data2;
    copy->FTextColor = src->FTextColor;
    copy->FFontStyle = src->FFontStyle;
    for (size_t i = src->FChildren.size(); i-- > 0;) work.emplace_back(src->FChildren[i], copy);
  }
}

void TZDTreeNodes::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TZDTreeNodes*>(source);
  if (!other) {
    inherited::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (const TZDTreeNode* n : other->FRoot->FChildren) CopyNode(n, FRoot);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TZDTreeNode* TZDTreeNodes::AddAtLevel(std::vector<TZDTreeNode*>& parents, LongInt level,
                                      const UnicodeString& text) {
  level = std::clamp(level, 0, LongInt(parents.size()) - 1);
  TZDTreeNode* n = parents[size_t(level)]->Add(text);
  parents.resize(size_t(level) + 1);
  parents.push_back(n);
  return n;
}

UnicodeString TZDTreeNodes::GetText() const {
  UnicodeString out;
  bool first = true;
  ZDForEachNode(FRoot, [&](TZDTreeNode* n, LongInt level) {
    if (!first) out += u"\r\n";
    first = false;
    out.append(size_t(level), u'\t');
    out += n->FText;
  });
  return out;
}

void TZDTreeNodes::SetText(UnicodeStringView value) {
  BeginUpdate();
  try {
    // Surviving paths keep their state: expanded, check, style and colour.
    std::unordered_map<UnicodeString, Int64> remembered;
    ZDForEachNode(FRoot, [&](TZDTreeNode* n, LongInt) {
      remembered.emplace(AsciiLowerText(n->Path(u"\x01")),
                         (Int64(n->FTextColor) << 8) | Int64(ZDNodeFlags(n) & ~ZDNodeHasChildren));
    });
    Clear();
    TOwned<TZDStrings> lines = NewOwned<TZDStrings>();
    lines->SetText(value);
    std::vector<TZDTreeNode*> parents{FRoot};
    for (LongInt i = 0; i < lines->GetCount(); ++i) {
      const UnicodeString& line = lines->GetItem(i);
      LongInt level = 0;
      size_t p = 0;
      while (p < line.size()) {
        if (line[p] == u'\t') {
          ++level;
          ++p;
        } else if (line[p] == u' ' && p + 1 < line.size() && line[p + 1] == u' ') {
          ++level;
          p += 2;
        } else {
          break;
        }
      }
      size_t b = p, e = line.size();
      while (b < e && line[b] <= u' ') ++b;
      while (e > b && line[e - 1] <= u' ') --e;
      if (b == e) continue;
      AddAtLevel(parents, level, line.substr(b, e - b));
    }
    ZDForEachNode(FRoot, [&](TZDTreeNode* n, LongInt) {
      const auto it = remembered.find(AsciiLowerText(n->Path(u"\x01")));
      if (it != remembered.end()) {
        ZDApplyNodeFlags(n, LongInt(it->second & 255));
        n->FTextColor = TZDColor(QWord(it->second) >> 8);
      } else {
        n->FExpanded = !n->FChildren.empty();
      }
    });
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TZDTreeNodes::WriteProperties(TBinaryObjectWriter& w) const {
  if (FRoot->FChildren.empty()) return;
  w.WritePropName(u"NodeData");
  WriteNodeData(w);
}

void TZDTreeNodes::WriteNodeData(TBinaryObjectWriter& w) const {
  w.BeginList();
  ZDForEachNode(FRoot, [&w](TZDTreeNode* n, LongInt level) {
    w.WriteInteger(level);
    w.WriteString(n->FText);
    const LongInt flags = ZDNodeFlags(n);
    w.WriteInteger(flags);
    if (flags & ZDNodeColored) w.WriteInteger(Int64(QWord(n->FTextColor)));
  });
  w.WriteListEnd();
}

void TZDTreeNodes::ReadNodeData(TBinaryObjectReader& r) {
  BeginUpdate();
  try {
    Clear();
    r.ReadListBegin();
    std::vector<TZDTreeNode*> parents{FRoot};
    while (!r.EndOfList()) {
      const Int64 level = r.ReadInteger();
      const UnicodeString text = r.ReadString();
      const LongInt flags = LongInt(r.ReadInteger());
      TZDColor color = 0;
      if (flags & ZDNodeColored) color = TZDColor(QWord(r.ReadInteger()) & 0xFFFFFFFFu);
      const LongInt lv = LongInt(std::clamp<Int64>(level, 0, Int64(parents.size()) - 1));
      TZDTreeNode* n = AddAtLevel(parents, lv, text);
      ZDApplyNodeFlags(n, flags);
      n->FTextColor = color;
    }
    r.ReadListEnd();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TZDTreeNodes::ReadProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"NodeData") return false;
  ReadNodeData(r);
  return true;
}

}  // namespace zp
