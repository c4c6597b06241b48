// Free functions over string lists: creation and copies with holder ownership, conversion to and
// from arrays, field lookup in a header list, membership and set comparison, de-duplication,
// trimming, bulk replacement and deletion, and area editing that treats a list as the lines of a
// document.
//
// Area coordinates: a line is a zero-based index; a column is a one-based byte position in the
// line's UTF-8 form (the form the lines are stored in by the document files these routines edit).
#pragma once

#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/strings/string_list.h"

namespace zp {

IPtr<IHolder<TStringList>> NewStringListH();
// The same; sl also points to the new list (the holder still owns it).
IPtr<IHolder<TStringList>> NewStringListH(TStringList*& sl);
// A new list with the strings of sl in order (no objects, no settings).
TStringList* CopyStringList(const TStrings* sl);
IPtr<IHolder<TStringList>> CopyStringListH(const TStrings* sl);
std::vector<UnicodeString> StringListToArray(const TStrings* sl);

// slFields.IndexOf(name) (the list's own comparison); a missing name raises Exception
// "field <name> not found.".
NativeInt GetFieldIndex(const TStrings* slFields, UnicodeStringView sFieldName);
UnicodeString GetFieldValue(const TStrings* slFields, const TStrings* slRecord, UnicodeStringView sFieldName);
// Some item equals s (A-Z folded when bIgnoreCase).
bool StringListHas(const TStrings* sl, UnicodeStringView s, bool bIgnoreCase);
// Every item of a is in b and every item of b in a (repeats not counted).
bool StringListMatchAnyOrder(const TStrings* a, const TStrings* b, bool bIgnoreCase);
// s beginning with LF: some item begins with the trimmed s. Otherwise, or when no item does: s
// occurs inside some item.
bool StringIsInStringList(UnicodeStringView s, const TStrings* sl);
bool StringList_ValuesBlank(const TStrings* sl);

// Removes exact duplicates so that each value keeps its last occurrence; true when any went.
bool RemoveDuplicatesFromStringList(TStrings* sl);
void TrimStringList(TStrings* sl);
void TrimStringListDeleteEmpty(TStrings* sl);
// Deletes the items that begin with sPrefix (A-Z folded).
void RemovePrefixFromStringList(UnicodeStringView sPrefix, TStrings* sl);
// Replaces every occurrence of sOld (A-Z folded) by sNew in every item.
void StringListReplace(TStrings* sl, UnicodeStringView sOld, UnicodeStringView sNew);

// Deletes from (startLine, startColumn) up to, not including, (endLine, endColumn) and puts sInsert
// there.
void DeleteStringListArea(TStrings* sl, Int64 startColumn, Int64 startLine, Int64 endColumn, Int64 endLine,
                          UnicodeStringView sInsert);
// Repeats the lines firstLine..lastLine count times in place, each copy followed by a separator
// line when sSeparator is set (its k-th line for copy k when it has several); count 0 deletes them.
void ReplicateStringListArea(TStrings* sl, Int64 firstLine, Int64 lastLine, Int64 count,
                             UnicodeStringView sSeparator);
// Replaces the area from (startLine, startColumn) to (endLine, endColumn) by the lines of sText;
// the start line is left empty before them.
void MergeStringLists(TStrings* sl, UnicodeStringView sText, Int64 startLine, Int64 startColumn,
                      Int64 endLine, Int64 endColumn);

// Index of an item equal to text in a list sorted ascending by the same comparison, or -1.
Int64 BinarySearchStringList(const TStrings* list, UnicodeStringView text, bool ignoreCase);

// From the last string to the first: an attached object is detached from the list and freed; then the
// list is emptied.
void FreeStringListContents(TStrings* list);

}  // namespace zp
