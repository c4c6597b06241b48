/*
 * Checks the linked lists by adding, indexing, moving and removing nodes and then comparing order,
 * counts, links and error texts. TLinkedList wraps items in separate links and keeps a cursor for
 * indexed access, so an item can be in two such lists at once. The direct lists store the links in
 * the items themselves, and TDirectlyLinkedLinkableList does so through interface references that
 * also keep the items alive. Nodes of the other tests are owned by TNodes, not by the lists.
 */
#include "foundation/objects/linked_lists.h"

#include <gtest/gtest.h>

#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp {
namespace {

class TNode : public TDebuggableMorph, public IIndirectlyLinkable<TNode> {
  ZP_CLASS(TNode, TDebuggableMorph)
 public:
  int Id = 0;
};

// Runs f and returns the text of the exception it raised. The marker returned when nothing is
// raised makes a missing exception show up as a plain text mismatch.
UnicodeString MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

// Owns n nodes whose Id is their creation index. Tests declare it before their lists, so the lists
// are destroyed first and never outlive the nodes they link.
struct TNodes {
  std::vector<TOwned<TNode>> Items;
  explicit TNodes(int n) {
    for (int i = 0; i < n; ++i) {
      Items.emplace_back(New<TNode>());
      Items.back()->Id = i;
    }
  }
  TNode* operator[](int i) const { return Items[static_cast<size_t>(i)].get(); }
};

TEST(LinkedList, EmptyListIndexing) {
  TLinkedList<TNode> l;
  EXPECT_EQ(l.GetItem(0), nullptr);
  // On an empty list both 0 and -1 give null, while 1 is already an error.
  EXPECT_EQ(l.GetItem(-1), nullptr);
  EXPECT_EQ(MessageOf([&] { l.GetItem(1); }), u"seek past end of linked list");
  TDirectlyLinkedList<TNode>* d = New<TDirectlyLinkedList<TNode>>();
  EXPECT_EQ(d->GetItem(0), nullptr);
  EXPECT_EQ(MessageOf([&] { d->GetItem(1); }), u"seek past end of linked list @1 count=0");
  d->Free();
}

TEST(LinkedList, WalksOneStepPerCallBothWays) {
  TNodes n(6);
  TLinkedList<TNode> l;
  for (int i = 0; i < 6; ++i) l.Add(n[i]);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(l.GetItem(i), n[i]);
    EXPECT_EQ(l.CursorIndex, i);
  }
  // The cursor rests on index 5 after the forward walk, so this loop steps back from there.
  for (int i = 5; i >= 0; --i) EXPECT_EQ(l.GetItem(i), n[i]);
  EXPECT_EQ(MessageOf([&] { l.GetItem(-1); }), u"seek past start of linked list");
  EXPECT_EQ(l.CursorIndex, -1);  // the cursor was dropped; the next call starts from the front
  EXPECT_EQ(l.GetItem(3), n[3]);
  l.Clear();
}

TEST(LinkedList, MembershipAcrossTwoListsAndCursorAfterRemove) {
  TNodes n(4);
  TLinkedList<TNode> a, b;
  a.AddFirst(n[1]);
  a.Add(n[2]);
  a.AddFirst(n[0]);
  a.Add(n[2]);  // already in: nothing happens
  a.Add(n[3]);
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.SlowCount(), 4);
  EXPECT_EQ(a.First->Item, n[0]);
  EXPECT_EQ(a.Last->Prev->Item, n[2]);
  b.Add(n[2]);
  // Puts the cursor on index 2, so the Remove that follows takes away the very item the cursor
  // rests on.
  EXPECT_EQ(a.GetItem(2), n[2]);
  a.Remove(n[2]);
  EXPECT_EQ(a.GetItem(2), n[3]);  // the follower takes the index
  EXPECT_FALSE(a.Has(n[2]));
  EXPECT_TRUE(b.Has(n[2]));
  a.Delete(0);
  EXPECT_EQ(a.GetItem(0), n[1]);
  a.Clear();
  b.Clear();
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.First, nullptr);
  EXPECT_EQ(a.Last, nullptr);
}

TEST(DirectlyLinkedList, AddListReplaceAndDebug) {
  TNodes n(5);
  TOwned<TDirectlyLinkedList<TNode>> a(New<TDirectlyLinkedList<TNode>>());
  TOwned<TDirectlyLinkedList<TNode>> b(New<TDirectlyLinkedList<TNode>>());
  a->Add(n[0]);
  b->Add(n[1]);
  b->Add(n[2]);
  b->AddFirst(n[3]);
  // Moves the nodes over instead of copying them. AddFirst put n[3] in front, so b holds 3, 1, 2
  // and a becomes 0, 3, 1, 2 while b ends up empty. The walks in both directions check the next
  // and the previous links across the seam.
  a->AddList(b.get());
  EXPECT_EQ(b->GetCount(), 0);
  EXPECT_EQ(b->GetFirst(), nullptr);
  ASSERT_EQ(a->GetCount(), 4);
  const std::vector<TNode*> want{n[0], n[3], n[1], n[2]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a->GetItem(i), want[static_cast<size_t>(i)]);
  for (int i = 3; i >= 0; --i) EXPECT_EQ(a->GetItem(i), want[static_cast<size_t>(i)]);
  EXPECT_TRUE(a->Has(n[1]));
  EXPECT_FALSE(a->Has(n[4]));
  a->Remove(n[3]);
  EXPECT_EQ(a->SlowCount(), 3);
  // The debug text takes 18 characters per node, so three nodes give 54.
  EXPECT_EQ(a->GetDebugString().size(), 3u * 18u);

  TOwned<TDirectlyLinkedList<TNode>> one(New<TDirectlyLinkedList<TNode>>());
  // The links live in the node, so n[0] has to leave this list before it can join another one.
  a->Clear();
  one->Add(n[0]);
  // The list holds a single node, so the replacement must become first and last at once, and the
  // node taken out must lose its links.
  one->Replace(n[0], n[4]);
  EXPECT_EQ(one->GetFirst(), n[4]);
  EXPECT_EQ(one->GetLast(), n[4]);
  EXPECT_EQ(n[0]->NextLink, nullptr);
  EXPECT_EQ(one->GetCount(), 1);
  one->Clear();
}

TEST(DirectlyLinkedListShared, DebugContentsDeleteWarningAndUnlinking) {
  test::TLogCapture log;
  TNodes n(2);
  TOwned<TDirectlyLinkedList_Shared<TNode>> l(New<TDirectlyLinkedList_Shared<TNode>>());
  l->Add(n[0]);
  // The only node is both ends of the list and carries both the (F) and the (L) mark.
  EXPECT_EQ(l->DebugContents(), u" count:1 slowcount:1[(F)(L)" + LinkDebugName(n[0]) + u"]");
  l->Add(n[1]);
  EXPECT_EQ(n[1]->GetDebug(), LinkDebugName(n[0]) + u"<--" + LinkDebugName(n[1]));
  l->Remove(n[0]);
  EXPECT_EQ(n[0]->NextLink, nullptr);
  EXPECT_EQ(n[1]->PrevLink, nullptr);
  l->Delete(0);
  EXPECT_EQ(l->GetCount(), 0);
  // The list is already empty here: the call must log a warning and leave the count at 0 rather
  // than raise or go negative.
  l->Delete(0);
  EXPECT_TRUE(
      log.Contains(u"Warning, found nil object in TDirectlyLinkedList_Shared when trying to delete."));
  EXPECT_EQ(l->GetCount(), 0);

  TOwned<TDirectlyLinkedList_Shared<TNode>> other(New<TDirectlyLinkedList_Shared<TNode>>());
  other->Add(n[0]);
  other->Add(n[1]);
  l->AddList(other.get());
  EXPECT_EQ(l->GetCount(), 2);
  EXPECT_EQ(other->GetCount(), 0);
  l->Clear();
}

// A linkable item that counts its forward-link reads.
class TLink : public TBetterObject, public ILinkable {
  ZP_CLASS(TLink, TBetterObject)
 public:
  // Hands the object's lifetime to its interface references, so the raw pointers kept by the test
  // do not own it.
  TLink() { FreeByInterface(); }
  IPtr<ILinkable> GetNextLink() override {
    ++NextReads;
    return FNext;
  }
  IPtr<ILinkable> GetPrevLink() override { return FPrev; }
  void SetNextLink(IPtr<ILinkable> l) override { FNext = std::move(l); }
  void SetPrevLink(IPtr<ILinkable> l) override { FPrev = std::move(l); }
  int NextReads = 0;

 private:
  // Both directions hold counted references, so neighbours keep each other alive. Clear has to cut
  // these links, or the items would never be freed.
  IPtr<ILinkable> FNext, FPrev;
};

TEST(DirectlyLinkedLinkableList, StepsOnceAndClearBreaksTheChain) {
  std::vector<TLink*> raw;
  TOwned<TDirectlyLinkedLinkableList> l(New<TDirectlyLinkedLinkableList>());
  for (int i = 0; i < 5; ++i) {
    raw.push_back(New<TLink>());
    l->Add(IPtr<ILinkable>(raw.back()));
  }
  // Building the list may read links too, so the counters restart here and the sum below covers
  // the indexed walk alone.
  for (TLink* r : raw) r->NextReads = 0;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(l->GetItem(i).Get(), static_cast<ILinkable*>(raw[static_cast<size_t>(i)]));
  int reads = 0;
  for (TLink* r : raw) reads += r->NextReads;
  EXPECT_EQ(reads, 3);  // indexes 1..3 step once each; 0 and the last jump to the ends
  EXPECT_EQ(MessageOf([&] { l->Add(nullptr); }),
            u"cannot add a nil interface to TDirectlyLinkedLinkableList");
  EXPECT_EQ(MessageOf([&] { l->Remove(nullptr); }), u"you are trying to remove a nil interface");
  EXPECT_EQ(l->GetDebugString(), u"GetDebugString() is Not supported for interface");
  l->Remove(IPtr<ILinkable>(raw[2]));  // freed: only the list's links held it
  EXPECT_FALSE(IsLiveObject(raw[2]));
  EXPECT_EQ(l->SlowCount(), 4);
  l->Clear();
  for (TLink* r : raw) EXPECT_FALSE(IsLiveObject(r));
}

}  // namespace
}  // namespace zp
