/*
 * Checks the generic list and its object-pointer variant against plain vectors: contents are
 * copied out with Items and compared whole, so order, duplicates and length are tested together.
 * Comparisons reach the list in two ways, as a callable passed to a sort or through the virtual
 * Compare that Replace and BetterRemove rely on. The object tests then use IsLiveObject to see
 * which ways of emptying a list also free its items.
 */
#include "foundation/objects/better_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "foundation/objects/better_object.h"
#include "support/gtest_printers.h"

namespace zp {
namespace {

// Tag holds the insertion position, so pairs with equal keys stay distinguishable and a change in
// their order shows.
struct TPair {
  int Key = 0, Tag = 0;
  friend bool operator==(const TPair&, const TPair&) = default;
};

std::vector<int> Items(const TBetterList<int>& l) {
  return std::vector<int>(l.begin(), l.end());
}

TEST(BetterList, SortAnonEdgeShapes) {
  struct TCase {
    const char* name;
    std::vector<int> in;
  } cases[] = {{"empty", {}},
               {"one", {7}},
               {"all equal", {4, 4, 4, 4, 4}},
               {"reversed", {5, 4, 3, 2, 1}},
               {"duplicates", {3, 1, 3, 2, 1, 3}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBetterList<int> l;
    for (int v : c.in) l.Add(v);
    int calls = 0;
    // The result is true for every shape here, even the empty list, so unlike SortAnon_Bubble it
    // doesn't tell whether anything moved.
    EXPECT_TRUE(l.SortAnon([&](const int& a, const int& b) -> NativeInt {
      ++calls;
      return a - b;
    }));
    std::vector<int> want = c.in;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Items(l), want);
    if (c.in.empty()) {
      EXPECT_EQ(calls, 0);
    }
  }
}

TEST(BetterList, SortAnonMatchesStdSortOnRandomData) {
  // The fixed seed gives the same values on every run; with 500 draws from 0 to 49, duplicates are
  // certain.
  std::mt19937 gen(42);
  for (int n : {2, 3, 17, 500}) {
    TBetterList<int> l;
    std::vector<int> want;
    for (int i = 0; i < n; ++i) {
      const int v = static_cast<int>(gen() % 50);
      l.Add(v);
      want.push_back(v);
    }
    l.SortAnon([](const int& a, const int& b) -> NativeInt { return b - a; });  // descending
    std::sort(want.begin(), want.end(), std::greater<int>());
    EXPECT_EQ(Items(l), want) << n;
  }
}

TEST(BetterList, BubbleSortIsStableAndReportsExchanges) {
  TBetterList<TPair> l;
  for (TPair p : {TPair{2, 0}, TPair{1, 1}, TPair{2, 2}, TPair{1, 3}}) l.Add(p);
  auto byKey = [](const TPair& a, const TPair& b) -> NativeInt { return a.Key - b.Key; };
  EXPECT_TRUE(l.SortAnon_Bubble(byKey));
  std::vector<int> tags;
  for (const TPair& p : l) tags.push_back(p.Tag);
  // Keys 2, 1, 2, 1 sort to 1, 1, 2, 2; within each key the tags keep their insertion order,
  // giving 1, 3 and then 0, 2.
  EXPECT_EQ(tags, (std::vector<int>{1, 3, 0, 2}));
  EXPECT_FALSE(l.SortAnon_Bubble(byKey));

  // Equal keys must not count as exchanges, or a stable sort would report work here.
  TBetterList<TPair> same;
  for (int i = 0; i < 4; ++i) same.Add(TPair{9, i});
  EXPECT_FALSE(same.SortAnon_Bubble(byKey));
}

TEST(BetterList, VirtualComparisonDrivesReplaceAndBetterRemove) {
  TBetterList<int> plain;
  plain.Add(1);
  EXPECT_THROW(plain.Replace(1, 2), ENotImplemented);
  EXPECT_THROW(plain.BetterRemove(1), ENotImplemented);
  // The failed calls must leave the contents untouched.
  EXPECT_EQ(Items(plain), std::vector<int>{1});

  // Compares by value modulo 10.
  struct TModList : TBetterList<int> {
    NativeInt Compare(const int& a, const int& b) override { return a % 10 - b % 10; }
  } m;
  for (int v : {1, 11, 2, 21}) m.Add(v);
  // 31 % 10 is 1, which matches 1, 11 and 21, so all three become 5 and only 2 stays. Likewise 15
  // below matches every 5.
  m.Replace(31, 5);
  EXPECT_EQ(Items(m), (std::vector<int>{5, 5, 2, 5}));
  m.BetterRemove(15);
  EXPECT_EQ(Items(m), std::vector<int>{2});
}

TEST(BetterList, BoundsAndIteration) {
  TBetterList<int> l;
  EXPECT_THROW(l.GetLastItem(), EArgumentOutOfRangeException);
  for (int v : {3, 1, 2}) l.Add(v);
  EXPECT_THROW(l.GetItem(3), EArgumentOutOfRangeException);
  EXPECT_THROW(l.Insert(4, 0), EArgumentOutOfRangeException);
  EXPECT_EQ(l.GetLastItem(), 2);
  // Turning the flag on does not reorder items already present.
  l.SetKeepSorted(true);
  EXPECT_EQ(Items(l), (std::vector<int>{3, 1, 2}));

  int visited = 0;
  l.Iterate([&](const int&, bool& stop) {
    ++visited;
    stop = true;
  });
  EXPECT_EQ(visited, 1);
  int sum = 0;
  l.Iterate([&](const int& v) { sum += v; });
  EXPECT_EQ(sum, 6);

  TBetterList<int> other;
  other.AddList(l);
  other.AddList(other);  // the count is read once: the list doubles
  EXPECT_EQ(Items(other), (std::vector<int>{3, 1, 2, 3, 1, 2}));
  EXPECT_TRUE(other.Has(2));
  EXPECT_FALSE(other.Has(9));
}

class TItem : public TBetterObject {
  ZP_CLASS(TItem, TBetterObject)
 public:
  int Value = 0;
};

TEST(BetterObjectList, IdentityComparisonAndOwnership) {
  TBetterObjectList<TItem*> l;
  TItem* a = New<TItem>();
  TItem* twin = New<TItem>();
  for (int i = 0; i < 3; ++i) l.Add(a);
  // Both objects hold Value 0, yet twin isn't found: pointers are compared, not contents.
  EXPECT_FALSE(l.Has(twin));
  // One call removes all three entries for the same pointer.
  l.BetterRemove(a);
  EXPECT_EQ(l.GetCount(), 0);

  l.Add(a);
  l.Add(twin);
  l.Clear();  // not owning: items stay alive
  EXPECT_TRUE(IsLiveObject(a));
  EXPECT_TRUE(IsLiveObject(twin));

  l.Add(a);
  l.Add(twin);
  // Frees the items although OwnsObjects was never set on this list.
  l.ClearAndFree();
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_FALSE(IsLiveObject(a));
  EXPECT_FALSE(IsLiveObject(twin));

  TItem* kept = New<TItem>();
  {
    TBetterObjectList<TItem*> owning;
    owning.OwnsObjects = true;
    owning.Add(kept);
  }  // freeing the list never frees the items
  EXPECT_TRUE(IsLiveObject(kept));
  TBetterObjectList<TItem*> owning;
  owning.OwnsObjects = true;
  owning.Add(kept);
  // With OwnsObjects set, Clear itself frees the items, unlike destruction of the list above.
  owning.Clear();
  EXPECT_FALSE(IsLiveObject(kept));
}

}  // namespace
}  // namespace zp
