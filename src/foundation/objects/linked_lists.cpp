/*
 * Keeps a doubly linked list whose links live in the items themselves, reached through ILinkable.
 * The list holds the two ends, a count and a cursor that remembers an index together with its node
 * for access by position. Changes that can shift positions reset the cursor, while those that keep
 * them leave it in place. Items may hold counted references to their neighbours, so taking one out
 * also clears its own links.
 */
#include "foundation/objects/linked_lists.h"

namespace zp {

UnicodeString LinkDebugName(const TObject* o) {
  return o->ClassName() + u"@" + IntToStr(static_cast<Int64>(reinterpret_cast<std::uintptr_t>(o)));
}

// Shows the direct neighbours only, for example A@100<--B@200-->C@300, with addresses in decimal.
UnicodeString TDebuggableMorph::GetDebug() const {
  UnicodeString s;
  if (PrevLink) s += LinkDebugName(PrevLink) + u"<--";
  s += LinkDebugName(this);
  if (NextLink) s += u"-->" + LinkDebugName(NextLink);
  return s;
}

TDirectlyLinkedLinkableList::~TDirectlyLinkedLinkableList() {
  // An exception leaving a destructor would end the program, so a failed release is reported
  // instead.
  try {
    Clear();
  } catch (...) {
    ReportReleaseFailure("TDirectlyLinkedLinkableList");
  }
}

void TDirectlyLinkedLinkableList::ClearCache() {
  CursorIndex = -1;
  CursorNode = nullptr;
}

void TDirectlyLinkedLinkableList::MoveCacheTo(NativeInt index) {
  detail::MoveCursorTo(
      index, Count, First, Last, CursorIndex, CursorNode,
      [](const IPtr<ILinkable>& n, bool forward) { return forward ? n->GetNextLink() : n->GetPrevLink(); },
      [this](bool, NativeInt at) {
        // The cursor is dropped before the throw, so that a later access does not start from a
        // half-finished move.
        ClearCache();
        throw ECritical(u"seek past end of linked list @" + IntToStr(at) + u" count=" + IntToStr(Count));
      });
}

IPtr<ILinkable> TDirectlyLinkedLinkableList::GetItem(NativeInt index) {
  MoveCacheTo(index);
  return CursorNode;
}

void TDirectlyLinkedLinkableList::Add(const IPtr<ILinkable>& item) {
  if (!item) throw ECritical(u"cannot add a nil interface to " + ClassName());
  if (First) {
    Last->SetNextLink(item);
    item->SetPrevLink(Last);
    Last = item;
    // The item may still carry a link from an earlier list; left in place, it would lead a walk
    // past Last.
    item->SetNextLink(nullptr);
  } else {
    First = Last = item;
    item->SetNextLink(nullptr);
    item->SetPrevLink(nullptr);
  }
  ++Count;
  ClearCache();
}

void TDirectlyLinkedLinkableList::AddFirst(const IPtr<ILinkable>& item) {
  if (!item) throw ECritical(u"cannot add a nil interface to " + ClassName());
  if (Last) {
    First->SetPrevLink(item);
    item->SetNextLink(First);
    First = item;
  } else {
    First = Last = item;
    item->SetNextLink(nullptr);
  }
  item->SetPrevLink(nullptr);
  ++Count;
  // Every index has grown by one: the node cached as 2 is now item 3.
  ClearCache();
}

void TDirectlyLinkedLinkableList::AddList(TDirectlyLinkedLinkableList* other) {
  if (!other->First) return;
  if (Count > 0 && !Last) throw ECritical(u"catastrophe claiming count>0 but \"last\" was nil");
  if (Last) {
    Last->SetNextLink(other->First);
    other->First->SetPrevLink(Last);
  } else {
    First = other->First;
  }
  Last = other->Last;
  Count += other->Count;
  // Forgets without unlinking, because the items now belong to this list; Clear would cut the
  // chain just joined. This list's cursor stays valid, as items were added only behind it.
  other->ForgetAll();
}

void TDirectlyLinkedLinkableList::Remove(const IPtr<ILinkable>& itemRef) {
  if (!itemRef) throw ECritical(u"you are trying to remove a nil interface");
  const IPtr<ILinkable> item = itemRef;  // keeps the item alive while it is unlinked
  // A sole item is both Last and First and is handled here: its previous link is empty, so First
  // is emptied too.
  if (item == Last) {
    Last = item->GetPrevLink();
    if (Last)
      Last->SetNextLink(nullptr);
    else
      First = nullptr;
  } else if (item == First) {
    First = item->GetNextLink();
    if (First)
      First->SetPrevLink(nullptr);
    else
      Last = nullptr;
  } else {
    IPtr<ILinkable> prev = item->GetPrevLink(), next = item->GetNextLink();
    if (prev) prev->SetNextLink(next);
    if (next) next->SetPrevLink(prev);
  }
  item->SetNextLink(nullptr);
  item->SetPrevLink(nullptr);
  ClearCache();
  if (Count > 0) --Count;
}

// Remove gets CursorNode by reference and resets it through ClearCache, so it depends on the copy
// it makes first.
void TDirectlyLinkedLinkableList::Delete(NativeInt index) {
  MoveCacheTo(index);
  Remove(CursorNode);  // a cursor on no item raises the nil-interface error
}

void TDirectlyLinkedLinkableList::Replace(const IPtr<ILinkable>& oldItem, const IPtr<ILinkable>& newItem) {
  // Holds the old item until its links are cleared at the end; the list's own references to it are
  // replaced before that.
  const IPtr<ILinkable> keepOld = oldItem;
  IPtr<ILinkable> prev = oldItem->GetPrevLink(), next = oldItem->GetNextLink();
  newItem->SetNextLink(next);
  newItem->SetPrevLink(prev);
  if (prev) prev->SetNextLink(newItem);
  if (next) next->SetPrevLink(newItem);
  if (First == oldItem) First = newItem;
  if (Last == oldItem) Last = newItem;
  // The position is unchanged, so the cursor keeps its index and only swaps the node.
  if (CursorNode == oldItem) CursorNode = newItem;
  keepOld->SetNextLink(nullptr);
  keepOld->SetPrevLink(nullptr);
}

// Compares interface pointers, not contents, and moves the cursor as it goes.
bool TDirectlyLinkedLinkableList::Has(const IPtr<ILinkable>& item) {
  for (NativeInt i = 0; i < Count; ++i)
    if (GetItem(i) == item) return true;
  return false;
}

void TDirectlyLinkedLinkableList::ForgetAll() {
  First = nullptr;
  Last = nullptr;
  Count = 0;
  ClearCache();
}

void TDirectlyLinkedLinkableList::Clear() {
  IPtr<ILinkable> p = First;
  // The list is already empty when items are released, so code run by a release does not meet a
  // half-cleared list.
  ForgetAll();
  while (p) {
    // Read before the links are cleared, or the rest of the chain would be lost. Clearing both
    // links breaks the cycle of neighbours that hold each other, which would otherwise keep them
    // alive.
    IPtr<ILinkable> next = p->GetNextLink();
    p->SetNextLink(nullptr);
    p->SetPrevLink(nullptr);
    p = next;
  }
}

// Follows the links without using Count or the cursor, so the result can be checked against Count.
NativeInt TDirectlyLinkedLinkableList::SlowCount() const {
  NativeInt n = 0;
  for (IPtr<ILinkable> p = First; p; p = p->GetNextLink()) ++n;
  return n;
}

}  // namespace zp
