#include "data/rowset/btree.h"

#include <algorithm>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"

namespace zp {

void TBTreeItem::Copy(const TBTreeItem& /*other*/) {
  throw ECritical(u"copy is not pointer perfect");
}

void TBTreeItem::AddDuplicate(TBTreeItem* item) {
  if (item == this) throw ECritical(u"Unexpected state");
  item->NextDup = NextDup;
  if (NextDup) NextDup->PrevDup = item;
  NextDup = item;
  item->PrevDup = this;
  item->Left = item->Right = nullptr;
  item->Balance = 0;
  item->FHeight = 1;
}

void TBTreeItem::Isolate() {
  Left = Right = PrevDup = NextDup = nullptr;
  Balance = 0;
  FHeight = 1;
  Tree = nullptr;
}

TBTreeItem* TBTreeItem::LastChild() {
  TBTreeItem* n = this;
  while (n->Right) n = n->Right;
  return n;
}

NativeInt TBTreeItem::GetHeight() const {
  const NativeInt l = Left ? Left->GetHeight() : 0;
  const NativeInt r = Right ? Right->GetHeight() : 0;
  if (l - r > 1 || r - l > 1) Log(u"tree balance error");
  return std::max(l, r) + 1;
}

TBTree::~TBTree() {
  ClearBruteForce();
}

void TBTree::Update(TBTreeItem* n) {
  const NativeInt l = H(n->Left), r = H(n->Right);
  n->FHeight = std::max(l, r) + 1;
  n->Balance = static_cast<ShortInt>(r - l);
}

TBTreeItem* TBTree::RotateLeft(TBTreeItem* n) {
  TBTreeItem* r = n->Right;
  n->Right = r->Left;
  r->Left = n;
  Update(n);
  Update(r);
  return r;
}

TBTreeItem* TBTree::RotateRight(TBTreeItem* n) {
  TBTreeItem* l = n->Left;
  n->Left = l->Right;
  l->Right = n;
  Update(n);
  Update(l);
  return l;
}

TBTreeItem* TBTree::Rebalance(TBTreeItem* n) {
  Update(n);
  if (n->Balance > 1) {
    if (!n->Right) throw ECritical(u"p2 is nil!");
    if (n->Right->Balance < 0) n->Right = RotateRight(n->Right);
    return RotateLeft(n);
  }
  if (n->Balance < -1) {
    if (!n->Left) throw ECritical(u"p2 is nil!");
    if (n->Left->Balance > 0) n->Left = RotateLeft(n->Left);
    return RotateRight(n);
  }
  return n;
}

TBTreeItem* TBTree::Insert(TBTreeItem* node, TBTreeItem* item) {
  if (!node) return item;
  const NativeInt c = item->Compare(*node);
  if (c >= 1) {
    node->Left = Insert(node->Left, item);
  } else if (c < 0) {
    node->Right = Insert(node->Right, item);
  } else {
    node->AddDuplicate(item);
    return node;
  }
  return Rebalance(node);
}

bool TBTree::Add(TBTreeItem* item) {
  item->Isolate();
  item->SetTree(this);
  FRoot = Insert(FRoot, item);
  ++FCount;
  return true;
}

TBTreeItem* TBTree::RemoveMax(TBTreeItem* node, TBTreeItem*& max) {
  if (!node->Right) {
    max = node;
    return node->Left;
  }
  node->Right = RemoveMax(node->Right, max);
  return Rebalance(node);
}

TBTreeItem* TBTree::Delete(TBTreeItem* node, TBTreeItem* item, bool& removed) {
  if (!node) return nullptr;
  const NativeInt c = item->Compare(*node);
  if (c >= 1) {
    node->Left = Delete(node->Left, item, removed);
  } else if (c < 0) {
    node->Right = Delete(node->Right, item, removed);
  } else if (node != item) {
    TBTreeItem* d = node->NextDup;
    while (d && d != item) d = d->NextDup;
    if (!d) throw ECritical(u"linked node not found");
    d->PrevDup->NextDup = d->NextDup;
    if (d->NextDup) d->NextDup->PrevDup = d->PrevDup;
    removed = true;
    return node;
  } else if (node->NextDup) {
    // The next chain member takes the head's place, children and balance.
    TBTreeItem* s = node->NextDup;
    s->PrevDup = nullptr;
    s->Left = node->Left;
    s->Right = node->Right;
    s->Balance = node->Balance;
    s->FHeight = node->FHeight;
    removed = true;
    return s;
  } else {
    removed = true;
    if (!node->Left) return node->Right;
    if (!node->Right) return node->Left;
    TBTreeItem* max = nullptr;
    TBTreeItem* left = RemoveMax(node->Left, max);
    max->Left = left;
    max->Right = node->Right;
    node = max;
  }
  return Rebalance(node);
}

TBTreeItem* TBTree::Remove(TBTreeItem* item, bool isolate) {
  bool removed = false;
  FRoot = Delete(FRoot, item, removed);
  if (!removed) {
    bool seen = false;
    Iterate(TSimpleIterateProcedure([&](TBTreeItem* i) { seen = seen || i == item; }));
    if (!seen) throw ECritical(u"apparently, whatever you were looking for was not found... key changed?");
    throw ECritical(u"the item was found,  but not properly placed in the tree");
  }
  --FCount;
  item->Isolate();
  if (isolate) return item;
  delete item;
  return nullptr;
}

bool TBTree::Walk(TBTreeItem* node, const TIterateProcedure& proc) {
  if (!node) return false;
  if (Walk(node->Left, proc)) return true;
  for (TBTreeItem* d = node; d; d = d->NextDup) {
    bool stop = false;
    proc(d, stop);
    if (stop) return true;
  }
  return Walk(node->Right, proc);
}

void TBTree::Iterate(const TIterateProcedure& proc) {
  Walk(FRoot, proc);
}

void TBTree::Iterate(const TSimpleIterateProcedure& proc) {
  Walk(FRoot, [&](TBTreeItem* i, bool&) { proc(i); });
}

TBTreeItem* TBTree::FirstItem() const {
  TBTreeItem* n = FRoot;
  while (n && n->Left) n = n->Left;
  return n;
}

TBTreeItem* TBTree::LastItem() const {
  return FRoot ? FRoot->LastChild() : nullptr;
}

void TBTree::AddTree(TBTree* other) {
  while (TBTreeItem* i = other->GetRoot()) Add(other->Remove(i, true));
}

void TBTree::DeleteNode(TBTreeItem* item) {
  if (!item) return;
  DeleteNode(item->Left);
  DeleteNode(item->Right);
  for (TBTreeItem* d = item->NextDup; d;) {
    TBTreeItem* next = d->NextDup;
    delete d;
    d = next;
  }
  delete item;
}

void TBTree::ClearBruteForce() {
  DeleteNode(FRoot);
  FRoot = nullptr;
  FCount = 0;
}

NativeInt Tbti_Row::Compare(const TBTreeItem& other) const {
  const auto& o = static_cast<const Tbti_Row&>(other);
  static const Variant kEmpty;
  for (size_t k = 0; k < Fields->size(); ++k) {
    const auto x = static_cast<size_t>((*Fields)[k]);
    const Variant& mine = x < Row->Values.size() ? Row->Values[x] : kEmpty;
    const Variant& theirs = x < o.Row->Values.size() ? o.Row->Values[x] : kEmpty;
    NativeInt c = 0;
    if (theirs < mine)
      c = -1;
    else if (theirs > mine)
      c = 1;
    if (c != 0) return (*Descending)[k] ? -c : c;
  }
  return 0;
}

}  // namespace zp
