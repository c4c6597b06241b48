// TBTree: an AVL tree of items ordered by their own Compare, with chains for items that compare equal.
// Row-set indexes are built by adding one Tbti_Row per row and reading the tree back in order.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

class TBTree;
struct TSERow;

class TBTreeItem {
 public:
  virtual ~TBTreeItem() = default;
  // Positive when this item belongs before other, negative when after, 0 when equal.
  virtual NativeInt Compare(const TBTreeItem& other) const = 0;
  virtual void Copy(const TBTreeItem& other);

  // Inserts item into this node's duplicate chain, directly after this node.
  void AddDuplicate(TBTreeItem* item);
  // Clears links, balance and tree.
  void Isolate();
  TBTreeItem* LastChild();
  // Height of the subtree below (and including) this node; reports a balance error on the debug log.
  NativeInt GetHeight() const;
  bool NeedsRebalance() const { return Balance > 1 || Balance <= -2; }
  void SetTree(TBTree* tree) { Tree = tree; }

  // -1: left side one level higher, 0 even, +1 right side higher.
  ShortInt Balance = 0;
  TBTreeItem* Left = nullptr;
  TBTreeItem* Right = nullptr;
  TBTreeItem* PrevDup = nullptr;
  TBTreeItem* NextDup = nullptr;
  TBTree* Tree = nullptr;

 private:
  friend class TBTree;
  NativeInt FHeight = 1;
};

using TIterateProcedure = std::function<void(TBTreeItem*, bool&)>;
using TSimpleIterateProcedure = std::function<void(TBTreeItem*)>;

class TBTree {
 public:
  TBTree() = default;
  TBTree(const TBTree&) = delete;
  TBTree& operator=(const TBTree&) = delete;
  // Frees every item.
  ~TBTree();

  bool Add(TBTreeItem* item);
  // Removes the item; frees it, or with isolate hands it back detached.
  TBTreeItem* Remove(TBTreeItem* item, bool isolate);
  TBTreeItem* RemoveTI(TBTreeItem* item, bool isolate) { return Remove(item, isolate); }
  void Iterate(const TIterateProcedure& proc);
  void Iterate(const TSimpleIterateProcedure& proc);
  TBTreeItem* FirstItem() const;
  TBTreeItem* LastItem() const;
  bool IsEmpty() const { return FRoot == nullptr; }
  NativeInt GetCount() const { return FCount; }
  void AddTree(TBTree* other);
  void ClearBruteForce();
  void DeleteNode(TBTreeItem* item);
  TBTreeItem* GetRoot() const { return FRoot; }

 private:
  TBTreeItem* Insert(TBTreeItem* node, TBTreeItem* item);
  TBTreeItem* Delete(TBTreeItem* node, TBTreeItem* item, bool& removed);
  TBTreeItem* RemoveMax(TBTreeItem* node, TBTreeItem*& max);
  bool Walk(TBTreeItem* node, const TIterateProcedure& proc);
  static NativeInt H(const TBTreeItem* n) { return n ? n->FHeight : 0; }
  static void Update(TBTreeItem* n);
  static TBTreeItem* RotateLeft(TBTreeItem* n);
  static TBTreeItem* RotateRight(TBTreeItem* n);
  static TBTreeItem* Rebalance(TBTreeItem* n);

  TBTreeItem* FRoot = nullptr;
  NativeInt FCount = 0;
};

// A row of a row set as an index item: ordered by the given fields, each ascending or descending.
class Tbti_Row : public TBTreeItem {
 public:
  NativeInt Compare(const TBTreeItem& other) const override;

  const std::vector<NativeInt>* Fields = nullptr;
  const std::vector<bool>* Descending = nullptr;
  const TSERow* Row = nullptr;
  NativeInt RowNumber = 0;
};

}  // namespace zp
