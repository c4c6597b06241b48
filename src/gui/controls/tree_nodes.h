// The model behind a tree view: TZDTreeNode objects in a strict parent/child hierarchy under one
// hidden root, and TZDTreeNodes, the collection that owns the root, folds change reports of a batch
// into one, copies trees, stores them with the form ("NodeData") and converts them to and from
// indented text. GUI thread only.
#pragma once

#include <vector>

#include "gui/controls/component.h"
#include "gui/core/colors_geometry.h"
#include "gui/render/fonts.h"

namespace zp {

class TZDTreeNodes;
class TZDTreeView;
class TBinaryObjectWriter;
class TBinaryObjectReader;

enum TZDCheckState : Byte { zcsUnchecked, zcsChecked, zcsMixed };

// Node flag bits (stream and text form).
enum : LongInt {
  ZDNodeExpanded = 1,
  ZDNodeChecked = 2,
  ZDNodeHasChildren = 4,
  ZDNodeColored = 8,
  ZDNodeBold = 16,
  ZDNodeItalic = 32,
  ZDNodeUnderline = 64
};

class TZDTreeNode : public TObject {
  ZP_CLASS(TZDTreeNode, TObject)
 public:
  explicit TZDTreeNode(TZDTreeNodes* owner) : FOwner(owner) {}
  ~TZDTreeNode() override;
  // Reports the removal to the collection, frees the subtree silently and leaves the parent.
  void Free() override;

  void FreeChildrenSilently();
  TZDTreeNode* Add(const UnicodeString& text) { return Insert(GetCount(), text); }
  // The index is clamped to 0..Count.
  TZDTreeNode* Insert(LongInt index, const UnicodeString& text);
  void Delete() { Free(); }
  void DeleteChildren();
  void Changed();

  TZDTreeNodes* GetOwner() const { return FOwner; }
  TZDTreeView* GetTreeView() const;
  // nullptr for a top-level node: the hidden root is never handed out.
  TZDTreeNode* GetParent() const;
  LongInt GetLevel() const;
  LongInt GetIndex() const;
  LongInt GetCount() const { return LongInt(FChildren.size()); }
  // Raises ERangeError for an index outside 0..Count-1.
  TZDTreeNode* GetItem(LongInt index) const;
  bool GetHasChildren() const { return FHasChildren || !FChildren.empty(); }
  void SetHasChildren(bool value);
  void SetTextColor(TZDColor value);
  const UnicodeString& GetText() const { return FText; }
  void SetText(const UnicodeString& value);
  TZDFontStyles GetFontStyle() const { return FFontStyle; }
  void SetFontStyle(TZDFontStyles value);
  bool GetExpanded() const { return FExpanded; }
  void SetExpanded(bool value);
  void Expand(bool recursive);
  void Collapse(bool recursive);
  bool IsVisible() const;
  void MakeVisible();
  bool IsDescendantOf(const TZDTreeNode* node) const;
  LongInt IndexOf(const TZDTreeNode* child) const;
  // The first child whose text equals text, ASCII letters compared without case.
  TZDTreeNode* FindChild(UnicodeStringView text) const;
  TZDTreeNode* FirstChild() const { return FChildren.empty() ? nullptr : FChildren.front(); }
  TZDTreeNode* NextSibling() const;
  TZDTreeNode* PrevSibling() const;
  // Depth-first order; nullptr after the last node.
  TZDTreeNode* GetNext() const;
  UnicodeString Path(UnicodeStringView sep = u"/") const;
  bool GetSelected() const;
  void SetSelected(bool value);
  TZDCheckState GetCheckState() const;
  bool GetChecked() const { return GetCheckState() == zcsChecked; }
  void SetChecked(bool value);
  // The own check flag of the node and its whole subtree, without events.
  void SetCheckedDeep(bool value);
  bool GetOwnChecked() const { return FChecked; }

  TZDColor GetTextColor() const { return FTextColor; }
  const std::vector<TZDTreeNode*>& Children() const { return FChildren; }

  void* Data = nullptr;
  NativeInt Data2 = 0;

  // Caches kept by the tree view.
  LongInt CacheDepth = 0;
  bool CacheLastSibling = false;
  LongInt CacheRow = -1;
  Single CacheTextWidth = -1;

 private:
  friend class TZDTreeNodes;
  friend LongInt ZDNodeFlags(const TZDTreeNode* node);
  friend void ZDApplyNodeFlags(TZDTreeNode* node, LongInt flags);
  TZDTreeNodes* FOwner;
  TZDTreeNode* FParent = nullptr;
  std::vector<TZDTreeNode*> FChildren;
  UnicodeString FText;
  bool FExpanded = false;
  bool FChecked = false;
  bool FHasChildren = false;
  TZDColor FTextColor = 0;
  TZDFontStyles FFontStyle;
};

LongInt ZDNodeFlags(const TZDTreeNode* node);
// Stores bits 0..2 and the style bits directly: no events, no change report.
void ZDApplyNodeFlags(TZDTreeNode* node, LongInt flags);

// Holds a node pointer that becomes nullptr when the node (or an ancestor) is freed while the
// watch lives: event code checks it after running a handler that may delete nodes.
class TZDNodeWatch {
 public:
  TZDNodeWatch(TZDTreeNodes* nodes, TZDTreeNode* node);
  ~TZDNodeWatch();
  TZDNodeWatch(const TZDNodeWatch&) = delete;
  TZDNodeWatch& operator=(const TZDNodeWatch&) = delete;
  TZDTreeNode* Get() const { return FNode; }
  explicit operator bool() const { return FNode != nullptr; }

 private:
  friend class TZDTreeNodes;
  TZDTreeNodes* FNodes;
  TZDTreeNode* FNode;
};

class TZDTreeNodes : public TPersistent {
  ZP_CLASS(TZDTreeNodes, TPersistent)
 public:
  TZDTreeNodes() = default;
  explicit TZDTreeNodes(TZDTreeView* view) : FTreeView(view) {}
  void Init() override;
  void BeginDetach() override;
  void Assign(TPersistent* source) override;

  void Changed();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void NodeDestroying(TZDTreeNode* node);
  TZDTreeNode* Add(const UnicodeString& text) { return AddChild(nullptr, text); }
  TZDTreeNode* AddChild(TZDTreeNode* parent, const UnicodeString& text);
  void Clear();
  LongInt GetCount() const { return FRoot->GetCount(); }
  TZDTreeNode* GetItem(LongInt index) const { return FRoot->GetItem(index); }
  TZDTreeNode* GetFirstNode() const { return FRoot->FirstChild(); }
  LongInt TotalCount() const;
  TZDTreeNode* FindPath(UnicodeStringView path, UnicodeStringView sep = u"/") const;
  void CopyNode(const TZDTreeNode* source, TZDTreeNode* parent);
  UnicodeString GetText() const;
  void SetText(UnicodeStringView value);

  // The stored property "NodeData", written only when there is a top-level node.
  void WriteProperties(TBinaryObjectWriter& w) const;
  void WriteNodeData(TBinaryObjectWriter& w) const;
  void ReadNodeData(TBinaryObjectReader& r);
  // True when name is the collection's property (read).
  bool ReadProperty(TBinaryObjectReader& r, UnicodeStringView name);

  TZDTreeNode* Root() const { return FRoot; }
  TZDTreeView* TreeView() const { return FTreeView; }
  void UnbindView() { FTreeView = nullptr; }
  LongInt UpdateCount() const { return FUpdateCount; }

 private:
  friend class TZDNodeWatch;
  friend class TZDTreeNode;
  void ForgetWatched(const TZDTreeNode* dying, bool all);
  // Adds a node under the entry of level in the parent table (levels are clamped).
  TZDTreeNode* AddAtLevel(std::vector<TZDTreeNode*>& parents, LongInt level, const UnicodeString& text);
  TZDTreeView* FTreeView = nullptr;
  TZDTreeNode* FRoot = nullptr;
  LongInt FUpdateCount = 0;
  bool FPending = false;
  std::vector<TZDNodeWatch*> FWatches;
};

// Calls f(node, level) for every node below parent in depth-first order (parents before children,
// level 0 for parent's children), without recursion and in time linear in the nodes visited. f must
// not add or remove nodes.
template <class F>
void ZDForEachNode(TZDTreeNode* parent, F&& f) {
  std::vector<std::pair<TZDTreeNode*, size_t>> stack{{parent, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->Children().size()) {
      stack.pop_back();
      continue;
    }
    TZDTreeNode* c = node->Children()[next++];
    f(c, LongInt(stack.size()) - 1);
    if (!c->Children().empty()) stack.emplace_back(c, 0);
  }
}

// ASCII letters without case, every other character exactly; lengths first.
bool ZDSameTextAscii(UnicodeStringView a, UnicodeStringView b);

}  // namespace zp
