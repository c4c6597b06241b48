// Walks (in the calling thread and spread over the background processor), filter, sort, join and cache
// of JSON nodes; the formula dictionary.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "foundation/formats/json_formula.h"
#include "foundation/formats/json_iterate.h"
#include "foundation/base/utf.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

TOwned<TJSON> Parse(UnicodeStringView text) {
  return TOwned<TJSON>(StrToJSON(text));
}

TEST(JSONIterate, WalkOrders) {
  auto j = Parse(u"[\"a\",\"b\",\"c\"]");
  UnicodeString seen;
  j->ForEachIndexedReverse([&](TJSON* n) { seen += n->GetAsString(); });
  EXPECT_EQ(seen, u"cba");
  std::vector<NativeInt> indexes;
  j->ForEachIndexed(TJSONIterateProcEx([&](NativeInt i, TJSON*) { indexes.push_back(i); }));
  EXPECT_EQ(indexes, (std::vector<NativeInt>{0, 1, 2}));
  int calls = 0;
  // An array has elements but no named members, so the member walk makes no call.
  j->ForEachMember([&](TJSON*) { ++calls; });
  EXPECT_EQ(calls, 0);

  // One node can hold elements and members at once; the child walk visits the elements first, each
  // group in the order of adding.
  auto mixed = NewOwned<TJSON>();
  mixed->AddIndexed(u"e1");
  mixed->AddIndexed(u"e2");
  mixed->AddMemberPrimitive(u"m1", u"m1");
  mixed->AddMemberPrimitive(u"m2", u"m2");
  seen.clear();
  mixed->ForEachChild([&](TJSON* n) { seen += n->GetAsString() + u" "; });
  EXPECT_EQ(seen, u"e1 e2 m1 m2 ");

  // An exception from the procedure ends the walk and reaches the caller.
  calls = 0;
  // The second call throws, so the count of 2 shows that "c" is never visited.
  EXPECT_THROW(j->ForEachIndexed(TSimpleJSONIterateProc([&](TJSON*) {
    if (++calls == 2) throw ECritical(u"stop");
  })),
               ECritical);
  EXPECT_EQ(calls, 2);
}

TEST(JSONIterate, FilterAndCalculateField) {
  auto j = Parse(u"[\"a\",\"b\"]");
  j->Iterate_Filter([](TJSON* e, bool& keep) { keep = e->GetAsString() != u"a"; });
  EXPECT_EQ(j->GetJSON(), u"[\"b\"]");
  // The surviving element moves from position 1 to 0, and its address has to follow.
  EXPECT_EQ(j->ValsByIndex(0)->Address, u"[0]");
  j->Iterate_Filter([](TJSON*, bool& keep) { keep = false; });
  EXPECT_EQ(j->GetICount(), 0);
  EXPECT_EQ(j->GetJSON(), u"[]");

  auto rows = Parse(u"[{\"p\":2},{\"p\":3,\"sq\":0}]");
  // The field is created where it is missing and reused where it exists: the first row gains "sq",
  // the second has its 0 replaced by 9.
  rows->Iterate_CalculateField(u"sq", [](TJSON* e, TJSON* f) {
    f->Value = Variant(e->GetNode(u"p")->Value.AsInt64() * e->GetNode(u"p")->Value.AsInt64());
  });
  EXPECT_EQ(rows->GetJSON(), u"[{\"p\":2,\"sq\":4},{\"p\":3,\"sq\":9}]");
}

TEST(JSONIterate, SortIsStableBothWays) {
  auto j = Parse(u"[{\"n\":3,\"t\":\"x\"},{\"n\":1},{\"n\":2},{\"n\":3,\"t\":\"y\"}]");
  // Both rows with n = 3 are told apart by "t". x stays before y in either direction, so the
  // descending order is not simply the ascending one reversed.
  j->SortI(u"n", false);
  EXPECT_EQ(j->GetJSON(), u"[{\"n\":1},{\"n\":2},{\"n\":3,\"t\":\"x\"},{\"n\":3,\"t\":\"y\"}]");
  EXPECT_EQ(j->GetNode(u"0.n")->Address, u"[0].n");
  j->SortI(u"n", true);
  EXPECT_EQ(j->GetJSON(), u"[{\"n\":3,\"t\":\"x\"},{\"n\":3,\"t\":\"y\"},{\"n\":2},{\"n\":1}]");
  auto missing = Parse(u"[{\"n\":1},{\"m\":2}]");
  EXPECT_THROW(missing->SortI(u"n", false), EJSONNodeNotFound);
}

TEST(JSONIterate, UnionOfTwoArrays) {
  auto left = Parse(u"[{\"id\":1,\"a\":\"x\"},{\"id\":2,\"a\":\"y\"}]");
  auto right = Parse(u"[{\"key\":\"2\",\"b\":\"z\"}]");
  // Only rows with a partner on the other side remain, so id 1 drops out. The number 2 matches the
  // text "2", and the joined row lists the left members before the right ones.
  TJSONHolder u = JSONUnionOf(left.get(), right.get(), u"id", u"key");
  EXPECT_EQ(u->o()->GetJSON(), u"[{\"id\":2,\"a\":\"y\",\"key\":\"2\",\"b\":\"z\"}]");
  auto noKey = Parse(u"[{\"x\":1}]");
  EXPECT_THROW(JSONUnionOf(noKey.get(), right.get(), u"id", u"key"), ECritical);
}

// The three spread walks behind one signature: visit(index or -1, node).
struct TSpreadWalk {
  const char* Name;
  bool Members;
  std::function<void(TJSON*, const std::function<void(NativeInt, TJSON*)>&)> Run;
};

// The flag tells the tests which kind of node to build: a member walk needs an object, the indexed
// walks an array. Walks that supply no position pass -1.
const TSpreadWalk kSpreadWalks[] = {
    {"indexed", false,
     [](TJSON* j, const std::function<void(NativeInt, TJSON*)>& visit) {
       j->ForEachIndexedMT(TSimpleJSONIterateProc([&](TJSON* n) { visit(-1, n); }), 0.25f);
     }},
    {"indexed with index", false,
     [](TJSON* j, const std::function<void(NativeInt, TJSON*)>& visit) {
       j->ForEachIndexedMT(TJSONIterateProcEx([&](NativeInt i, TJSON* n) { visit(i, n); }), 0.25f);
     }},
    {"members", true,
     [](TJSON* j, const std::function<void(NativeInt, TJSON*)>& visit) {
       j->ForEachMemberMT([&](TJSON* n) { visit(-1, n); });
     }},
};

// An array [0, 1, …] or an object {"m0":0, "m1":1, …}: every node's value is its position.
TOwned<TJSON> Numbered(bool members, int n) {
  // Members hold doubles and elements 64-bit integers; the tests read both through AsInt64.
  auto j = NewOwned<TJSON>();
  for (int i = 0; i < n; ++i) {
    if (members)
      j->AddMemberPrimitive(u"m" + IntToStr(i), static_cast<Double>(i));
    else
      j->AddIndexed()->Value = Variant(static_cast<Int64>(i));
  }
  return j;
}

TEST(JSONIterate, SpreadWalksVisitEveryNodeOnceWithItsIndex) {
  for (const TSpreadWalk& w : kSpreadWalks) {
    for (int n : {0, 1, 150}) {
      auto j = Numbered(w.Members, n);
      // Counters are atomic because visits may run on several threads. They are indexed by the
      // node's value, so a node visited twice or left out shows up at its own place. They are read
      // right after Run, which therefore must not return before the last visit has ended.
      std::vector<std::atomic<int>> visits(static_cast<size_t>(n));
      std::atomic<int> wrongIndex{0};
      w.Run(j.get(), [&](NativeInt i, TJSON* node) {
        const Int64 v = node->Value.AsInt64();
        ++visits[static_cast<size_t>(v)];
        if (i >= 0 && i != v) ++wrongIndex;
      });
      for (int k = 0; k < n; ++k)
        EXPECT_EQ(visits[static_cast<size_t>(k)], 1) << w.Name << " n=" << n << " k=" << k;
      EXPECT_EQ(wrongIndex, 0) << w.Name << " n=" << n;
    }
  }
}

TEST(JSONIterate, SpreadWalkRaisesAFailureOnceEveryNodeHasRun) {
  test::TLogCapture log;
  for (const TSpreadWalk& w : kSpreadWalks) {
    auto j = Numbered(w.Members, 12);
    std::atomic<int> visits{0};
    const UnicodeString message = test::MessageOf([&] {
      w.Run(j.get(), [&](NativeInt, TJSON* node) {
        ++visits;
        const Int64 v = node->Value.AsInt64();
        // Two nodes fail, and the reported one must be 3 whichever thread fails first. The other
        // ten nodes still run, so the count reaches 12, and the failure of node 8 is found only in
        // the log.
        if (v == 3 || v == 8) throw EConvertError(u"bad node " + IntToStr(v));
      });
    });
    EXPECT_EQ(message, u"ECommandException: Tcmd_JSONIterate encountered an exception: bad node 3") << w.Name;
    EXPECT_EQ(visits, 12) << w.Name;
  }
  EXPECT_TRUE(log.Contains(u"bad node 8"));
}

// Read by the suite's background threads too while the hook is installed.
std::atomic<Int64> GFakeNow{1000};

TEST(JSONIterate, Cache) {
  std::atomic<Int64>& now = GFakeNow;
  SetTickerHook([] { return GFakeNow.load(); });
  TOwned<TJSONCache> cache = NewOwned<TJSONCache>();
  TJSONHolder h1 = StrToJSONH(u"[1]"), h2 = StrToJSONH(u"[2]");
  cache->Add(u"k", h1);
  // Adding under an existing key replaces the entry, so the count below is 2 and "k" yields the
  // second document. Keys are case-sensitive: "K" is not found.
  cache->Add(u"k", h2);
  cache->Add(u"other", h1);
  EXPECT_EQ(cache->Count(), 2);
  EXPECT_EQ(cache->Find(u"k").JSON->o(), h2->o());
  EXPECT_EQ(cache->IndexOf(u"K"), -1);
  TJSONCacheRec none = cache->Find(u"absent");
  EXPECT_FALSE(none.JSON);
  EXPECT_EQ(none.Ticks, 0);
  // Moves the clock from 1000 to 1001, so the entries are one tick old when a limit of 0 is
  // applied.
  now += 1;
  cache->Expire(Int64(0));
  EXPECT_EQ(cache->Count(), 0);
  // Removes the fake clock; otherwise later tests in the process would see time standing still.
  SetTickerHook(nullptr);
}

TEST(FlexiMath, EntriesPathsAndQuickSave) {
  TOwned<TFlexiMath> fm(JStrToFM(u"{\"a\":{\"x\":1},\"b\":[1,2]}"));
  EXPECT_EQ(fm->Count(), 2);
  EXPECT_EQ(fm->GetNode(u"a.x")->Value.AsInt64(), 1);
  EXPECT_EQ(fm->GetNode(u"a.x")->Value.VarType(), varInt64);
  EXPECT_EQ(fm->GetNode(u"b.1")->Value.AsInt64(), 2);
  EXPECT_FALSE(fm->HasNode(u"c.x"));
  EXPECT_TRUE(fm->HasNode(u"b.0"));
  try {
    fm->GetNode(u"c");
    FAIL();
  } catch (const EJSONNodeNotFound& e) {
    EXPECT_EQ(e.Message(), u"c was not found.");
  }
  // The saved form starts with FM and holds one entry per line, each ended by CR LF. Text without
  // that mark, like the object read further down, is taken as JSON.
  const UnicodeString saved = fm->ToQuickSave();
  EXPECT_EQ(saved, u"FM\"a\": {\"x\":1}\r\n\"b\": [1,2]\r\n");
  TOwned<TFlexiMath> back(StrToFM(saved));
  EXPECT_EQ(back->ToQuickSave(), saved);
  EXPECT_EQ(back->ToJSON(), u"{\"a\": {\"x\":1},\"b\": [1,2]}");
  TOwned<TFlexiMath> fromJson(StrToFM(u"{\"z\":5}"));
  EXPECT_EQ(fromJson->GetNode(u"z")->Value.AsInt64(), 5);
  // A name that is already present is refused, both in Add and while reading saved text, whereas
  // the JSON cache replaces the entry.
  EXPECT_THROW(fm->Add(u"a", StrToJSONH(u"1")), EListError);
  EXPECT_THROW(StrToFM(u"FM\"a\": 1\r\n\"a\": 2\r\n"), EListError);
  auto h = StrToFMH(saved);
  EXPECT_EQ(h->o()->Count(), 2);
}

TEST(FlexiMath, ScalarFunctions) {
  auto n = [](const char16_t* t) { return Parse(t); };
  auto v7 = n(u"7"), v2 = n(u"2"), v3 = n(u"3"), s1 = n(u"\"ab\""), s2 = n(u"\"cd\"");
  // Dividing two integers gives a double, 3.5, while subtraction and multiplication keep integers.
  EXPECT_EQ(JSONDiv(v7.get(), v2.get())->o()->Value.AsDouble(), 3.5);
  EXPECT_EQ(JSONSub(v7.get(), v2.get())->o()->Value.AsInt64(), 5);
  EXPECT_EQ(JSONMul(v7.get(), v2.get())->o()->Value.AsInt64(), 14);
  EXPECT_EQ(JSONAdd(s1.get(), s2.get())->o()->Value.AsString(), u"abcd");
  EXPECT_FALSE(JSONNE(v2.get(), v2.get())->o()->Value.AsBoolean());
  EXPECT_EQ(JSONMin(v3.get(), v3.get())->o()->Value.AsInt64(), 3);
  EXPECT_EQ(JSONMax(v2.get(), v7.get())->o()->Value.AsInt64(), 7);
  EXPECT_TRUE(JSONLT(v2.get(), v7.get())->o()->Value.AsBoolean());
  EXPECT_TRUE(JSONGTE(v7.get(), v7.get())->o()->Value.AsBoolean());
  EXPECT_FALSE(JSONGT(v2.get(), v7.get())->o()->Value.AsBoolean());
  auto arr = Parse(u"[{\"f\":1},{\"f\":2}]");
  EXPECT_EQ(JSONToArray(arr.get(), u"f")->o()->GetJSON(), u"[1,2]");
  // An empty field name selects the whole elements instead of one field of each.
  EXPECT_EQ(JSONToArray(arr.get(), u"")->o()->GetJSON(), u"[{\"f\":1},{\"f\":2}]");
}

TEST(FlexiMath, CalcOperatorsAndTimestamps) {
  TOwned<TFlexiMath> fm(JStrToFM(u"{\"a\":{\"x\":-4.5},\"b\":{\"y\":2},\"rows\":{\"r\":[]}}"));
  struct TCase {
    const char16_t* Script;
    const char16_t* Error;
  } cases[] = {{u"", u"Blank Script"},
               {u"x", u"A valid script must have at least 2 characters"},
               {u"1+1", u"A Script must start with ="}};
  for (const TCase& c : cases) {
    // Cleared for each case, so a message left by the previous script cannot satisfy the check.
    fm->ErrorText = u"";
    EXPECT_FALSE(fm->Calc(c.Script));
    EXPECT_EQ(fm->ErrorText, c.Error);
  }
  fm->ErrorText = u"kept";
  EXPECT_FALSE(fm->Calc(u"=a+b"));
  EXPECT_EQ(fm->ErrorText, u"kept");

  TOwned<TJSONOp_Abs> abs = NewOwned<TJSONOp_Abs>();
  // A and B are paths looked up in FM, not values, so FM must be set before Calculate; without it
  // the operation raises an error naming its class.
  abs->A = u"a.x";
  try {
    abs->Calculate();
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"set fm in TJSONOp_Abs before calling calculate.");
  }
  abs->FM = fm.get();
  abs->Calculate();
  EXPECT_EQ(abs->Value.AsDouble(), 4.5);
  TOwned<TJSONOp_Add> add = NewOwned<TJSONOp_Add>();
  add->FM = fm.get();
  add->A = u"a.x";
  add->B = u"b.y";
  add->Calculate();
  EXPECT_EQ(add->Value.AsDouble(), -2.5);

  // The [] in the path marks the array to go through. An empty array gives 0, while a path without
  // the mark is an error.
  EXPECT_EQ(fm->CalcArrayTimestampRate(0, 10, u"rows.r.[].t"), 0.0);
  EXPECT_THROW(fm->CalcArrayTimestampRate(0, 10, u"rows.r.t"), ECritical);
  TOwned<TFlexiMath> trades(
      JStrToFM(u"{\"rows\":[{\"t\":\"2020-01-01T00:00:00\",\"Quantity\":1,\"Price\":5},"
               u"{\"t\":\"2020-01-02t12:00:00\",\"Quantity\":2,\"Price\":6}]}"));
  // The rows lie only 36 hours apart, so the figure expected here is not the span between them.
  // The second timestamp has a lower-case t, which must be read like the capital one.
  const Double days = trades->CalcArrayTimestampRate(0, 10, u"rows.[].t");
  EXPECT_GT(days, 365.0 * 5);
}

}  // namespace
}  // namespace zp
