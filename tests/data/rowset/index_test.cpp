// Indexes: the order of the permutation, ties, bounds, ranges, and the AVL tree under insertions and
// removals.
#include <algorithm>
#include <random>

#include "data/rowset/btree.h"
#include "rowset_fixture.h"

namespace zp::test {
namespace {

// Lists the stored row behind each position of the current index, so a test compares the
// permutation itself rather than cell values that ties would make ambiguous.
std::vector<Int64> Order(TSERowSet* rs) {
  std::vector<Int64> r;
  for (Int64 p = 0; p < rs->GetRowCount(); ++p) r.push_back(rs->GetIndexedRow(p));
  return r;
}

TEST(RowSetIndex, FieldListWithDescendingFields) {
  auto rs = MakeSet({u"a", u"b"}, {{1, 1}, {2, 1}, {5, 0}});
  rs->Cursor = 2;
  // Sorts by b ascending, then by a descending where b is equal. Row 2 has b = 0 and comes first;
  // rows 1 and 0 share b = 1, so a = 2 goes before a = 1, giving 2, 1, 0. The cursor stood on row
  // 2 and reads 0 afterwards, the position that row now has.
  const Integer idx = rs->BuildIndex(u"x", u"b,-a");
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(rs->GetCurrentIndex(), 0);
  EXPECT_EQ(rs->Cursor, 0);
  EXPECT_EQ(Order(rs.get()), (std::vector<Int64>{2, 1, 0}));
  EXPECT_EQ(Col(rs.get(), 0), "5,2,1");  // reads go through the index
  // Index -1 selects no index, which brings back the stored order.
  rs->SetIndex(-1);
  EXPECT_EQ(Col(rs.get(), 0), "1,2,5");
  EXPECT_EQ(MessageText([&] { rs->BuildIndex(u"y", u"a,zz"); }), "Field zz could not be found when indexing");
}

// The first row of a group of equal keys leads it and the later ones follow in reverse. It takes
// three equal rows to show this: rows 0, 2 and 4 with key 1 come out as 0, 4, 2, while the pair 1,
// 3 looks unchanged.
TEST(RowSetIndex, TiesComeOutFirstThenNewestFirst) {
  auto rs = MakeSet({u"a"}, {{7}, {7}, {7}});
  rs->BuildIndex(u"", u"a");
  EXPECT_EQ(Order(rs.get()), (std::vector<Int64>{0, 2, 1}));
  auto five = MakeSet({u"a", u"t"}, {{1, 0}, {0, 1}, {1, 2}, {0, 3}, {1, 4}});
  five->BuildIndex(u"", u"a");
  EXPECT_EQ(Order(five.get()), (std::vector<Int64>{1, 3, 0, 4, 2}));
}

TEST(RowSetIndex, BoundsAndSeveralIndexes) {
  TSet empty(New<TSERowSet>());
  empty->AddField()->Name = u"a";
  empty->BuildIndex(u"", u"a");
  EXPECT_EQ(MessageText([&] { empty->GetIndexedRow(0); }), "Row index out of bounds 0");
  auto one = MakeSet({u"a"}, {{1}});
  one->BuildIndex(u"", u"a");
  EXPECT_EQ(one->BuildIndex(u"", u"-a"), 1);
  EXPECT_EQ(one->IndexCount(), 2);
  EXPECT_EQ(one->GetIndexedRow(0), 0);
  // A row added after the index was built is refused rather than read out of the permutation.
  one->AddRow(false);
  EXPECT_EQ(MessageText([&] { one->GetValues(0, 1); }), "Row index out of bounds 1");
  EXPECT_EQ(MessageText([&] { one->GetIndexOfIndex(u"x"); }), "unimplemented");
}

TEST(RowSetIndex, BubbleBuilderOrdersLikeTheTree) {
  auto rs = MakeSet({u"a", u"b"}, {{3, u"x"}, {1, u"y"}, {2, u"z"}, {1, u"w"}});
  // The flags pair with the columns: column 0 ascending, column 1 descending. Rows 1 and 3 tie on
  // 1, and y goes before w, hence 1, 3, 2, 0.
  rs->BuildIndex(u"", {0, 1}, {false, true});
  const auto tree = Order(rs.get());
  rs->BuildIndex_Bubble(u"", {0, 1}, {false, true});
  EXPECT_EQ(Order(rs.get()), tree);
  EXPECT_EQ(tree, (std::vector<Int64>{1, 3, 2, 0}));
}

TEST(RowSetIndex, FindRange) {
  auto rs = MakeSet({u"v"}, {{5}, {20}, {Variant::Null()}, {10}, {19}, {25}});
  // The last argument is the position after which the search starts, -1 meaning from the
  // beginning. The lower bound is included and the upper is not: 20 at row 1 is passed over and 10
  // at row 3 is found.
  EXPECT_EQ(rs->FindRange(u"v", Variant(10), Variant(20), -1), 3);
  EXPECT_EQ(rs->FindRange(u"v", Variant(10), Variant(20), 3), 4);
  EXPECT_EQ(rs->FindRange(u"v", Variant(10), Variant(20), 4), -1);
  rs->BuildIndex(u"", u"-v");  // positions follow the index: 25, 20, 19, 10, 5, null
  EXPECT_EQ(rs->FindRange(u"v", Variant(10), Variant(20), -1), 2);
  EXPECT_EQ(MessageText([&] { rs->FindRange(u"zz", Variant(1), Variant(2), -1); }),
            "Rowset does not have field zz");
}

struct TIntItem : TBTreeItem {
  explicit TIntItem(int k) : Key(k) {}
  // The sign tells where the other item lies relative to this one: with Key 3, an item of key 5
  // gives 1 and one of key 2 gives -1.
  NativeInt Compare(const TBTreeItem& other) const override {
    const int o = static_cast<const TIntItem&>(other).Key;
    return o > Key ? 1 : (o < Key ? -1 : 0);
  }
  int Key;
};

// Height of a subtree, failing the test when a node's balance is wrong or its sides differ by more than one.
NativeInt CheckedHeight(const TBTreeItem* n) {
  if (!n) return 0;
  const NativeInt l = CheckedHeight(n->Left), r = CheckedHeight(n->Right);
  EXPECT_LE(std::abs(l - r), 1);
  EXPECT_EQ(n->Balance, r - l);
  return std::max(l, r) + 1;
}

TEST(BTree, RandomRemovalsKeepTheTreeBalancedAndOrdered) {
  std::mt19937 rng(20240115);
  TBTree tree;
  std::vector<TIntItem*> items;
  for (int i = 0; i < 2000; ++i) {
    // With 2000 items over 500 possible keys, at least 1500 share a key with an earlier item, so
    // removal also works on duplicates.
    items.push_back(new TIntItem(static_cast<int>(rng() % 500)));  // many duplicates
    tree.Add(items.back());
  }
  EXPECT_EQ(tree.GetCount(), 2000);
  CheckedHeight(tree.GetRoot());
  std::shuffle(items.begin(), items.end(), rng);
  for (size_t k = 0; k < items.size(); ++k) {
    // The flag alternates so that both forms of removal run. A non-null result belongs to the
    // test, which deletes it. Each pointer in items is used once, as its item may be gone
    // afterwards.
    TBTreeItem* back = tree.Remove(items[k], k % 2 == 0);
    if (back) delete back;
    if (k % 97 == 0) {
      CheckedHeight(tree.GetRoot());
      // Keys start at 0, so -1 is below them all. Equal neighbours are allowed, and comparing seen
      // with the count shows that duplicates are walked too.
      int last = -1;
      NativeInt seen = 0;
      tree.Iterate(TSimpleIterateProcedure([&](TBTreeItem* i) {
        const int key = static_cast<TIntItem*>(i)->Key;
        EXPECT_GE(key, last);
        last = key;
        ++seen;
      }));
      ASSERT_EQ(seen, tree.GetCount());
    }
  }
  EXPECT_TRUE(tree.IsEmpty());
  EXPECT_EQ(tree.GetCount(), 0);
}

TEST(BTree, RemovingAnItemThatIsNotThere) {
  TBTree tree;
  tree.Add(new TIntItem(1));
  tree.Add(new TIntItem(2));
  tree.Add(new TIntItem(3));
  // No item has the key of stranger, whereas twin equals a stored key but is another object.
  // Removal goes by identity, so the two fail with different messages.
  TIntItem stranger(4), twin(2);
  EXPECT_EQ(MessageText([&] { tree.Remove(&stranger, true); }),
            "apparently, whatever you were looking for was not found... key changed?");
  EXPECT_EQ(MessageText([&] { tree.Remove(&twin, true); }), "linked node not found");
  // The tree has 2 at its root and the first item, 1, to the left. Key 9 would belong on the
  // right, so its position no longer matches its key.
  auto* moved = static_cast<TIntItem*>(tree.FirstItem());
  moved->Key = 9;  // its key changed while in the tree, below the root
  EXPECT_EQ(MessageText([&] { tree.Remove(moved, true); }),
            "the item was found,  but not properly placed in the tree");
  EXPECT_EQ(tree.GetCount(), 3);
  TIntItem self(1);
  EXPECT_EQ(MessageText([&] { self.AddDuplicate(&self); }), "Unexpected state");
}

}  // namespace
}  // namespace zp::test
