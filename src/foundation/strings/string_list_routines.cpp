#include "foundation/strings/string_list_routines.h"

#include <unordered_set>

#include "foundation/objects/binary_search.h"
#include "foundation/objects/numbers.h"
#include "foundation/strings/string_clean.h"
#include "foundation/strings/string_positions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

TStringList* NewList() {
  return New<TStringList>();
}

// The classic one-based copy on bytes: a start below 1 counts as 1, the count is cut at the end.
std::string Copy8(const std::string& s, Int64 index, Int64 count) {
  if (index < 1) index = 1;
  const Int64 n = static_cast<Int64>(s.size());
  if (count <= 0 || index > n) return {};
  return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, n - index + 1)));
}

constexpr Int64 kRest = INT64_MAX / 2;

}  // namespace

IPtr<IHolder<TStringList>> NewStringListH() {
  return MakeHolder(NewList());
}

IPtr<IHolder<TStringList>> NewStringListH(TStringList*& sl) {
  auto h = NewStringListH();
  sl = h->o();
  return h;
}

TStringList* CopyStringList(const TStrings* sl) {
  TOwned<TStringList> r(NewList());
  const NativeInt n = sl->GetCount();
  r->SetCapacity(n);
  for (NativeInt i = 0; i < n; ++i) r->Add(sl->GetStrings(i));
  return r.release();
}

IPtr<IHolder<TStringList>> CopyStringListH(const TStrings* sl) {
  return MakeHolder(CopyStringList(sl));
}

std::vector<UnicodeString> StringListToArray(const TStrings* sl) {
  std::vector<UnicodeString> r;
  const NativeInt n = sl->GetCount();
  r.reserve(static_cast<size_t>(n));
  for (NativeInt i = 0; i < n; ++i) r.push_back(sl->GetStrings(i));
  return r;
}

NativeInt GetFieldIndex(const TStrings* slFields, UnicodeStringView sFieldName) {
  NativeInt i = slFields->IndexOf(sFieldName);
  if (i < 0) throw Exception(u"field " + UnicodeString(sFieldName) + u" not found.");
  return i;
}

UnicodeString GetFieldValue(const TStrings* slFields, const TStrings* slRecord,
                            UnicodeStringView sFieldName) {
  return slRecord->GetStrings(GetFieldIndex(slFields, sFieldName));
}

bool StringListHas(const TStrings* sl, UnicodeStringView s, bool bIgnoreCase) {
  const NativeInt n = sl->GetCount();
  for (NativeInt i = 0; i < n; ++i) {
    UnicodeString item = sl->GetStrings(i);
    if (bIgnoreCase ? SameText(item, s) : item == s) return true;
  }
  return false;
}

bool StringListMatchAnyOrder(const TStrings* a, const TStrings* b, bool bIgnoreCase) {
  for (NativeInt i = 0; i < a->GetCount(); ++i)
    if (!StringListHas(b, a->GetStrings(i), bIgnoreCase)) return false;
  for (NativeInt i = 0; i < b->GetCount(); ++i)
    if (!StringListHas(a, b->GetStrings(i), bIgnoreCase)) return false;
  return true;
}

bool StringIsInStringList(UnicodeStringView s, const TStrings* sl) {
  const NativeInt n = sl->GetCount();
  if (!s.empty() && s[0] == u'\n') {
    UnicodeString prefix = Trim(s);
    for (NativeInt i = 0; i < n; ++i)
      if (StartsWithCaseSensitive(sl->GetStrings(i), prefix)) return true;
  }
  for (NativeInt i = 0; i < n; ++i)
    if (ZPos(s, sl->GetStrings(i), 0) >= 0) return true;
  return false;
}

bool StringList_ValuesBlank(const TStrings* sl) {
  for (NativeInt i = 0; i < sl->GetCount(); ++i)
    if (!sl->GetStrings(i).empty()) return false;
  return true;
}

bool RemoveDuplicatesFromStringList(TStrings* sl) {
  // Walking from the end, the first sight of a value is its last occurrence: every earlier one goes.
  std::unordered_set<UnicodeString> seen;
  std::vector<NativeInt> doomed;
  for (NativeInt i = sl->GetCount() - 1; i >= 0; --i)
    if (!seen.insert(sl->GetStrings(i)).second) doomed.push_back(i);
  for (NativeInt i : doomed) sl->Delete(i);  // descending, so indexes stay valid
  return !doomed.empty();
}

void TrimStringList(TStrings* sl) {
  for (NativeInt i = 0; i < sl->GetCount(); ++i) {
    UnicodeString s = sl->GetStrings(i), t = Trim(s);
    if (t != s) sl->SetStrings(i, t);
  }
}

void TrimStringListDeleteEmpty(TStrings* sl) {
  for (NativeInt i = sl->GetCount() - 1; i >= 0; --i) {
    UnicodeString s = sl->GetStrings(i), t = Trim(s);
    if (t.empty())
      sl->Delete(i);
    else if (t != s)
      sl->SetStrings(i, t);
  }
}

void RemovePrefixFromStringList(UnicodeStringView sPrefix, TStrings* sl) {
  for (NativeInt i = sl->GetCount() - 1; i >= 0; --i)
    if (StartsWithNoCase(sl->GetStrings(i), sPrefix)) sl->Delete(i);
}

void StringListReplace(TStrings* sl, UnicodeStringView sOld, UnicodeStringView sNew) {
  for (NativeInt i = 0; i < sl->GetCount(); ++i) {
    UnicodeString s = sl->GetStrings(i), t = detail::ReplaceAllText(s, sOld, sNew, true);
    if (t != s) sl->SetStrings(i, t);
  }
}

void DeleteStringListArea(TStrings* sl, Int64 startColumn, Int64 startLine, Int64 endColumn, Int64 endLine,
                          UnicodeStringView sInsert) {
  std::string first = U8(sl->GetStrings(startLine));
  std::string last = U8(sl->GetStrings(endLine));
  std::string line = Copy8(first, 1, startColumn - 1) + U8(sInsert) + Copy8(last, endColumn, kRest);
  sl->SetStrings(startLine, UTF8ToString(line));
  if (endLine != startLine) ReplicateStringListArea(sl, startLine + 1, endLine, 0, u"");
}

void ReplicateStringListArea(TStrings* sl, Int64 firstLine, Int64 lastLine, Int64 count,
                             UnicodeStringView sSeparator) {
  if (count == 0) {
    for (Int64 i = lastLine; i >= firstLine; --i) sl->Delete(i);
    return;
  }
  TOwned<TStringList> sepLines(NewList());
  sepLines->SetText(sSeparator);
  TOwned<TStringList> tmp(NewList());
  for (Int64 k = 1; k <= count; ++k) {
    for (Int64 i = firstLine; i <= lastLine; ++i) tmp->Add(sl->GetStrings(i));
    if (!sSeparator.empty())
      tmp->Add(sepLines->GetCount() == 1 ? UnicodeString(sSeparator) : sepLines->Item(k - 1));
  }
  for (Int64 i = lastLine + 1; i < sl->GetCount(); ++i) tmp->Add(sl->GetStrings(i));
  for (NativeInt k = 0; k < tmp->GetCount(); ++k) {
    Int64 idx = firstLine + k;
    if (idx < sl->GetCount())
      sl->SetStrings(idx, tmp->Item(k));
    else
      sl->Add(tmp->Item(k));
  }
}

void MergeStringLists(TStrings* sl, UnicodeStringView sText, Int64 startLine, Int64 startColumn,
                      Int64 endLine, Int64 endColumn) {
  TOwned<TStringList> lines(NewList());
  lines->SetText(sText);
  std::string head = Copy8(U8(sl->GetStrings(startLine)), 1, startColumn - 1);
  std::string lastLine = U8(sl->GetStrings(endLine));
  std::string tail = Copy8(lastLine, endColumn, kRest);
  DeleteStringListArea(sl, 0, startLine, static_cast<Int64>(lastLine.size()) + 1, endLine, u"");
  const NativeInt n = lines->GetCount();
  for (NativeInt i = n - 1; i >= 0; --i) {
    std::string line = U8(lines->Item(i));
    if (i == 0) line = head + line;
    if (i == n - 1) line += tail;
    sl->Insert(startLine + 1, UTF8ToString(line));
  }
}

Int64 BinarySearchStringList(const TStrings* list, UnicodeStringView text, bool ignoreCase) {
  return BinarySearchStringList(
      list->GetCount(), [&](Int64 i) { return list->GetStrings(static_cast<NativeInt>(i)); }, text,
      ignoreCase);
}

void FreeStringListContents(TStrings* list) {
  for (NativeInt i = list->GetCount() - 1; i >= 0; --i) {
    if (TObject* o = list->GetObjects(i)) {
      list->SetObjects(i, nullptr);
      FreeObject(o);
    }
  }
  list->Clear();
}

}  // namespace zp
