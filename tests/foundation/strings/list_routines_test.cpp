#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/objects/better_object.h"
#include "foundation/strings/shared_string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

using Items = std::vector<UnicodeString>;

Items ItemsOf(const TStrings* sl) {
  Items r;
  for (NativeInt i = 0; i < sl->GetCount(); ++i) r.push_back(sl->GetStrings(i));
  return r;
}

TOwned<TStringList> ListOf(const Items& items) {
  TOwned<TStringList> sl(New<TStringList>());
  for (const auto& s : items) sl->Add(s);
  return sl;
}

TEST(ListRoutines, CreateCopyConvert) {
  TStringList* raw = nullptr;
  auto h = NewStringListH(raw);
  EXPECT_EQ(h->o(), raw);
  EXPECT_EQ(NewStringListH()->o()->GetCount(), 0);

  auto src = ListOf({u"b", u"a"});
  src->SetSorted(true);
  src->SetObjects(0, src.get());
  TOwned<TStringList> copy(CopyStringList(src.get()));
  EXPECT_EQ(ItemsOf(copy.get()), (Items{u"a", u"b"}));
  EXPECT_FALSE(copy->GetSorted());  // settings are not copied
  EXPECT_EQ(copy->GetObjects(0), nullptr);
  EXPECT_EQ(ItemsOf(CopyStringListH(src.get())->o()), (Items{u"a", u"b"}));
  EXPECT_EQ(StringListToArray(src.get()), (Items{u"a", u"b"}));
}

TEST(ListRoutines, LookupAndComparison) {
  auto fields = ListOf({u"alpha", u"beta", u"poop"});
  auto record = ListOf({u"1", u"2", u"3"});
  const struct {
    const char16_t* name;
    NativeInt idx;
    const char16_t* value;
  } lookups[] = {{u"alpha", 0, u"1"}, {u"Alpha", 0, u"1"}, {u"poop", 2, u"3"}, {u"beta", 1, u"2"}};
  for (const auto& l : lookups) {
    EXPECT_EQ(GetFieldIndex(fields.get(), l.name), l.idx);
    EXPECT_EQ(GetFieldValue(fields.get(), record.get(), l.name), l.value);
  }
  try {
    GetFieldIndex(fields.get(), u"gamma");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"field gamma not found.");
  }
  auto shortRecord = ListOf({u"1"});
  EXPECT_THROW(GetFieldValue(fields.get(), shortRecord.get(), u"beta"), EListError);

  auto apple = ListOf({u"apple"});
  EXPECT_TRUE(StringListHas(apple.get(), u"Apple", true));
  EXPECT_FALSE(StringListHas(apple.get(), u"Apple", false));
  auto empty = ListOf({});
  EXPECT_FALSE(StringListHas(empty.get(), u"", true));
  auto aba = ListOf({u"a", u"b", u"a"}), ba = ListOf({u"b", u"a"}), bc = ListOf({u"b", u"c"});
  EXPECT_TRUE(StringListMatchAnyOrder(aba.get(), ba.get(), false));
  EXPECT_FALSE(StringListMatchAnyOrder(aba.get(), bc.get(), false));
  EXPECT_TRUE(StringListMatchAnyOrder(empty.get(), empty.get(), false));

  auto hello = ListOf({u"hello"});
  EXPECT_TRUE(StringIsInStringList(u"ell", hello.get()));
  EXPECT_TRUE(StringIsInStringList(u"\nhe", hello.get()));
  EXPECT_FALSE(StringIsInStringList(u"\nel", hello.get()));
  EXPECT_FALSE(StringIsInStringList(u"xyz", hello.get()));
  auto blanks = ListOf({u"", u""});
  EXPECT_TRUE(StringList_ValuesBlank(blanks.get()));
  EXPECT_TRUE(StringList_ValuesBlank(empty.get()));
  EXPECT_FALSE(StringList_ValuesBlank(hello.get()));
}

TEST(ListRoutines, ChangingLists) {
  auto fruit = ListOf({u"apples", u"Apples", u"apples", u"Oranges", u"Oranges", u"Grapes"});
  EXPECT_TRUE(RemoveDuplicatesFromStringList(fruit.get()));
  EXPECT_EQ(ItemsOf(fruit.get()), (Items{u"Apples", u"apples", u"Oranges", u"Grapes"}));
  EXPECT_FALSE(RemoveDuplicatesFromStringList(fruit.get()));
  EXPECT_EQ(fruit->GetCount(), 4);

  auto t = ListOf({u" a ", u"b"});
  TrimStringList(t.get());
  EXPECT_EQ(ItemsOf(t.get()), (Items{u"a", u"b"}));
  const Items seven{u"", u"a", u"", u"b", u"c", u"", u""};
  auto t7 = ListOf(seven);
  TrimStringList(t7.get());
  EXPECT_EQ(ItemsOf(t7.get()), seven);
  auto t3 = ListOf({u" ", u"a", u""});
  TrimStringListDeleteEmpty(t3.get());
  EXPECT_EQ(ItemsOf(t3.get()), (Items{u"a"}));

  auto bands = ListOf({u"The Band", u"Band", u"the end"});
  RemovePrefixFromStringList(u"the ", bands.get());
  EXPECT_EQ(ItemsOf(bands.get()), (Items{u"Band"}));
  auto feat = ListOf({u"A FEAT. B", u"feat.feat."});
  StringListReplace(feat.get(), u"Feat.", u"ft.");
  EXPECT_EQ(ItemsOf(feat.get()), (Items{u"A ft. B", u"ft.ft."}));
}

TEST(ListRoutines, AreaEditing) {
  auto a = ListOf({u"abcdef", u"ghij"});
  DeleteStringListArea(a.get(), 3, 0, 2, 1, u"X");
  EXPECT_EQ(ItemsOf(a.get()), (Items{u"abXhij"}));
  // Columns count bytes of the UTF-8 form: "é" takes two.
  auto u = ListOf({u"\u00E9abc"});
  DeleteStringListArea(u.get(), 3, 0, 4, 0, u"");
  EXPECT_EQ(ItemsOf(u.get()), (Items{u"\u00E9bc"}));

  auto r = ListOf({u"a", u"b", u"c"});
  ReplicateStringListArea(r.get(), 0, 0, 2, u"--");
  EXPECT_EQ(ItemsOf(r.get()), (Items{u"a", u"--", u"a", u"--", u"b", u"c"}));
  r = ListOf({u"a", u"b", u"c"});
  ReplicateStringListArea(r.get(), 0, 1, 0, u"");
  EXPECT_EQ(ItemsOf(r.get()), (Items{u"c"}));
  r = ListOf({u"x", u"y"});
  ReplicateStringListArea(r.get(), 1, 1, 2, u"s1\ns2");
  EXPECT_EQ(ItemsOf(r.get()), (Items{u"x", u"y", u"s1", u"y", u"s2"}));
  r = ListOf({u"x"});
  EXPECT_THROW(ReplicateStringListArea(r.get(), 0, 0, 3, u"s1\ns2"), EListError);  // too few separator lines

  auto m = ListOf({u"abc", u"def"});
  MergeStringLists(m.get(), u"X\nY", 0, 2, 1, 2);
  EXPECT_EQ(ItemsOf(m.get()), (Items{u"", u"aX", u"Yef"}));
  m = ListOf({u"abc", u"def", u"ghi"});
  MergeStringLists(m.get(), u"Z", 0, 2, 1, 3);
  EXPECT_EQ(ItemsOf(m.get()), (Items{u"", u"aZf", u"ghi"}));
  m = ListOf({u"abc"});
  MergeStringLists(m.get(), u"", 0, 2, 0, 3);
  EXPECT_EQ(ItemsOf(m.get()), (Items{u""}));
  EXPECT_THROW(MergeStringLists(m.get(), u"x", 0, 1, 4, 1), EListError);
}

TEST(SharedStringList, DrainStealAndConcurrentAdds) {
  auto* sl = New<TSharedStringList>();
  for (auto s : {u"one", u"two", u"three"}) sl->Add(s);
  EXPECT_EQ(sl->IndexOf(u"TWO"), 1);
  sl->Remove(u"TWO");
  sl->Add(u"two");
  auto d = sl->Drain();
  EXPECT_EQ(ItemsOf(d->o()), (Items{u"one", u"three", u"two"}));
  EXPECT_EQ(sl->GetCount(), 0);
  EXPECT_EQ(sl->Drain()->o()->GetCount(), 0);
  EXPECT_THROW(sl->GetItem(0), EListError);

  sl->SetSorted(true);
  sl->SetDuplicates(dupError);
  sl->Add(u"b");
  sl->Add(u"a");
  EXPECT_THROW(sl->Add(u"A"), EListError);
  EXPECT_EQ(sl->GetText(), u"a\nb\n");
  TOwned<TStringList> stolen(sl->StealStringList());
  EXPECT_EQ(ItemsOf(stolen.get()), (Items{u"a", u"b"}));
  EXPECT_EQ(sl->GetCount(), 0);
  EXPECT_FALSE(sl->GetSorted());
  EXPECT_EQ(sl->GetDuplicates(), dupIgnore);

  // Adds from several threads all arrive.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([sl, t] {
      for (int i = 0; i < 250; ++i) sl->Add(UTF8ToString(std::to_string(t * 1000 + i)));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(sl->GetCount(), 1000);

  auto file = test::MakeTempDir("ssl") / "list.txt";
  sl->SaveToFile(UTF8ToString(file.string()));
  sl->Clear();
  sl->LoadFromFile(UTF8ToString(file.string()));
  EXPECT_EQ(sl->GetCount(), 1000);
  sl->Free();
}

class TTracked : public TBetterObject {
  ZP_CLASS(TTracked, TBetterObject)
 public:
  explicit TTracked(std::vector<int>* freed = nullptr, int id = 0) : FFreed(freed), FId(id) {}
  ~TTracked() override {
    if (FFreed) FFreed->push_back(FId);
  }

 private:
  std::vector<int>* FFreed;
  int FId;
};

TEST(StringObjectList, DuplicatesAndOwnership) {
  std::vector<int> freed;
  auto* x = New<TTracked>(&freed, 1);
  auto* y = New<TTracked>(&freed, 2);
  {
    TOwned<TStringObjectList<TTracked>> l(New<TStringObjectList<TTracked>>());
    l->OwnsObjects = true;
    l->Add(u"a", x);
    l->Add(u"a", y);  // dupIgnore: the key takes the new object, the old one is not freed
    EXPECT_EQ(l->Count(), 1);
    EXPECT_EQ(l->GetItem(u"a"), y);
    EXPECT_TRUE(freed.empty());
    l->Add(u"A", New<TTracked>(&freed, 3));  // keys differing in case are different keys
    l->Add(u"b", New<TTracked>(&freed, 4));
    EXPECT_EQ(l->Count(), 3);
    EXPECT_EQ(l->GetKey(1), u"A");
    l->Remove(y);
    EXPECT_EQ(freed, (std::vector<int>{2}));
    l->Clear();
    EXPECT_EQ(freed, (std::vector<int>{2, 4, 3}));  // the last entry first
    l->Add(u"c", New<TTracked>(&freed, 5));
  }
  EXPECT_EQ(freed, (std::vector<int>{2, 4, 3, 5}));  // freed with the list
  x->Free();

  TOwned<TStringObjectList<TTracked>> l(New<TStringObjectList<TTracked>>());
  auto* p = New<TTracked>();
  auto* q = New<TTracked>();
  l->SetDuplicates(dupAccept);
  l->Add(u"a", p);
  l->Add(u"a", q);
  EXPECT_EQ(l->Count(), 2);
  EXPECT_EQ(l->GetItem(u"a"), p);
  EXPECT_EQ(l->IndexOfObject(q), 1);
  l->SetDuplicates(dupError);
  try {
    l->Add(u"a", p);
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"TStringObjectList already has item with key a");
  }
  EXPECT_EQ(l->Count(), 2);
  try {
    l->GetItem(u"zz");
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"no object named zz was found in TStringObjectList ");
  }
  l->SetItem(u"missing", q);  // nothing happens
  EXPECT_EQ(l->Count(), 2);
  EXPECT_THROW(l->Delete(7), EListError);
  l->Clear();  // does not own: nothing freed
  p->Free();
  q->Free();
}

}  // namespace
}  // namespace zp
