// The system's own JSON document: one class is node and document. A node holds named members (an
// object), indexed elements (an array) and one scalar value; a document is its root node, which owns
// the whole tree. Nodes are addressed by dotted paths ("items.0.name", "items.[0].name").
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/objects/better_object.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/variant.h"
#include "foundation/platform/critical_section.h"

namespace zp {

ZP_EXCEPTION(EJSONNodeNotFound, Exception);

class TJSON;
class TJSONArena;
struct TJSONParseScratch;

// A node's path from its root (see TJSON::Address). It is worked out from the node's place in the
// tree when read, so that reading or building a document stores no path per node.
class TJSONAddress {
 public:
  explicit TJSONAddress(const TJSON* owner) : FOwner(owner) {}
  TJSONAddress(const TJSONAddress&) = delete;
  TJSONAddress& operator=(const TJSONAddress&) = delete;
  UnicodeString Get() const;
  operator UnicodeString() const { return Get(); }
  bool empty() const { return Get().empty(); }
  friend bool operator==(const TJSONAddress& a, UnicodeStringView b) { return a.Get() == b; }

 private:
  const TJSON* FOwner;
};

// Writes a node as JSON text to either output form (json_text.cpp).
struct TJSONWriter {
  template <class TOut>
  static void Write(const TJSON& node, TOut& out);
};
using TJSONHolder = IPtr<IHolder<TJSON>>;

// Procedures of the walks (closures may be passed).
using TSimpleJSONIterateProc = std::function<void(TJSON* node)>;
using TJSONIterateProcEx = std::function<void(NativeInt index, TJSON* node)>;
using TIterateCalculateNewFieldProc = std::function<void(TJSON* element, TJSON* field)>;
using TFilterProcRef = std::function<void(TJSON* element, bool& keep)>;

struct TFindNodeRes {
  bool Found = false;
  UnicodeString Address;
  TJSON* Node = nullptr;
  void Init() { Found = false; }
};

// Deepest nesting of arrays and objects the reader accepts.
constexpr int JSONMaxDepth = 512;
// Parse-failure dumps: at most this many characters of the failed text go into one dump, and no dump
// is written while the dump folder already holds this many files, so that a peer sending bad JSON
// again and again cannot fill the disk.
constexpr size_t JSONFailureDumpMaxChars = 64 * 1024;
constexpr size_t JSONFailureDumpMaxFiles = 100;

// Nodes are plain objects (not reference-counted, not in the live-object registry): a document has one
// node per value, and the registry's cost per object dominated the reading of large documents. The
// nodes that reading (and copying) creates come from a block store owned by the node that was read
// into, which releases the memory of all of them at once; freeing such a node alone runs its
// destructor and leaves its memory to the store.
class TJSON : public TObject {
  ZP_CLASS(TJSON, TObject)
 public:
  TJSON();
  ~TJSON() override;
  void Free() override;

 private:
  // The fields that writing reads of every node come first, next to each other and to the value, so
  // that writing a large document reads as few cache lines per node as it can.
  struct TMember {
    UnicodeString Name;
    TJSON* Node;
  };
  std::vector<TMember> FMembers;
  std::vector<TJSON*> FElements;

 public:
  // How the node was made: a container that is empty is still written as [] or {}.
  enum TKindHint : Byte { khNone = 0, khObject = 1, khArray = 2 };
  TKindHint KindHint = khNone;
  // Writer option: line feeds between items.
  bool LineBreaks = false;
  bool CreateOnAccess = false;

 private:
  // Where the node sits in its parent: the member or element at FSlot. These small fields sit here,
  // where they fill what would otherwise be padding.
  enum TPlace : Byte { plRoot = 0, plMember = 1, plElement = 2 };
  TPlace FPlace = plRoot;
  bool FInArena = false;
  // This node or one below it may hold an own address.
  bool FOwnAddressBelow = false;
  bool FEnableDebug = false;

 public:
  Variant Value;
  // The node's path from its root: for a member named n of a node at A, A + "." + n (n alone when A is
  // empty); for element i, A + "[" + i + "]"; empty for a root.
  TJSONAddress Address{this};
  TJSON* Parent = nullptr;
  // 0 = never.
  TDateTime ExpiresAt = 0;

  static TJSONHolder CreateFromString(UnicodeStringView text);
  // A deep copy in a holder.
  TJSONHolder ToHolder() const;
  // Frees every element and member; the node's own value is kept.
  void ClearAndFree();

  // ---- reading by position
  NativeInt GetICount() const { return static_cast<NativeInt>(FElements.size()); }
  NativeInt GetNCount() const { return static_cast<NativeInt>(FMembers.size()); }
  UnicodeString GetnNamesByIndex(NativeInt idx) const;
  TJSON* GetnValuesByIndex(NativeInt idx) const;
  TJSON* ValsByIndex(Int64 i) const;
  TJSON* ValsByString(UnicodeStringView name) const;
  TJSON* ValsByVariant(const Variant& v);
  void SetValsByVariant(const Variant& v, TJSON* node);
  // The member stored under name, or nullptr.
  TJSON* FindMember(UnicodeStringView name) const;
  // Element slot i (nullptr for a slot that growth left empty).
  TJSON* ElementAt(NativeInt i) const { return FElements[static_cast<size_t>(i)]; }
  UnicodeString GetAsString() const;
  void SetAsString(UnicodeStringView s);

  // ---- paths
  TJSON* GetNode(UnicodeStringView path);
  bool HasNode(UnicodeStringView path) const;
  TJSON* GetOrCreateNode(UnicodeStringView path);
  void FindNodeEx(UnicodeStringView path, TFindNodeRes& res);
  NativeInt IndexOfSubValue(UnicodeStringView key, UnicodeStringView value) const;
  TJSON* FindSubKey(UnicodeStringView key, UnicodeStringView value) const;
  TJSON* LookupBySubObjectField(UnicodeStringView path, const Variant& value, bool ignoreCase);
  bool TryGetValue(UnicodeStringView path, UnicodeString& s);
  Double ValueOrDefault(UnicodeStringView dotAddr, Double def);
  UnicodeString ValueOrDefault(UnicodeStringView dotAddr, UnicodeStringView def);
  Variant ValueOrNull(UnicodeStringView dotAddr);
  // Gives this node the address and re-addresses its whole subtree from it by the rules above.
  void ReadAddr(UnicodeStringView address);

  // ---- building
  TJSON* AddMember(UnicodeStringView name);
  void AddMemberJSON(UnicodeStringView name, UnicodeStringView text);
  void AddMemberPrimitive(UnicodeStringView name, UnicodeStringView s);
  void AddMemberPrimitive(UnicodeStringView name, const char16_t* s) {
    AddMemberPrimitive(name, UnicodeStringView(s));
  }
  void AddMemberPrimitive(UnicodeStringView name, Double d);
  void AddMemberPrimitiveVariant(UnicodeStringView name, const Variant& v);
  TJSON* AddIndexed();
  NativeInt AddIndexed(UnicodeStringView s);
  NativeInt AddIndexed(const TJSON* n);
  void DeleteI(NativeInt i);
  void AppendFieldsFrom(const TJSON* src);
  void MergeFieldsFrom(const TJSON* src) { AppendFieldsFrom(src); }
  // Swaps two elements and re-addresses both (used by the sort).
  void SwapElements(NativeInt a, NativeInt b);

  // ---- walks and element-wise operations (json_iterate.cpp), in the calling thread
  void ForEachIndexed(const TSimpleJSONIterateProc& proc);
  void ForEachIndexed(const TJSONIterateProcEx& proc);
  void ForEachIndexedReverse(const TSimpleJSONIterateProc& proc);
  void ForEachMember(const TSimpleJSONIterateProc& proc);
  void ForEachChild(const TSimpleJSONIterateProc& proc);
  void Iterate_CalculateField(UnicodeStringView path, const TIterateCalculateNewFieldProc& proc);
  void Iterate_Filter(const TFilterProcRef& proc);
  void SortI(UnicodeStringView path, bool descending);
  // ---- walks spread over the global background processor (json_iterate.cpp): one command per
  // element or member, run in parallel and in no fixed order; they return when every command has
  // finished. A procedure that raised does not stop the others; once all have finished, the first
  // failure in element order is raised as ECommandException.
  void ForEachIndexedMT(const TSimpleJSONIterateProc& proc, Single cpuExpense);
  void ForEachIndexedMT(const TJSONIterateProcEx& proc, Single cpuExpense);
  void ForEachMemberMT(const TSimpleJSONIterateProc& proc);

  // ---- locking and expiry
  void Lock();
  void Unlock();
  bool IsExpired() const;
  bool GetEnableDebug() const { return FEnableDebug; }
  void SetEnableDebug(bool b) { FEnableDebug = b; }

  // ---- text (json_text.cpp)
  void FromString(UnicodeStringView text);
  // The same from UTF-8 text (malformed sequences read as U+FFFD, as UTF8ToString gives them), read
  // as it stands rather than converted to UTF-16 first.
  void FromUTF8(std::string_view text);
  void SetJSONInput(UnicodeStringView text) { FromString(text); }
  void Parse(UnicodeStringView s, NativeInt& i);
  void ParseObject(UnicodeStringView s, NativeInt& i);
  void ParseArray(UnicodeStringView s, NativeInt& i);
  void ParseConstant(UnicodeStringView s, NativeInt& i);
  UnicodeString GetJSON() const;
  void WriteJSON(UnicodeString& out) const;
  std::string ToString() const;
  UnicodeString DebugString() const;
  static void LogJSONParseFailure(UnicodeStringView message, UnicodeStringView json);

 private:
  // FSlot holds this for a slot past its range; the slot is then searched.
  static constexpr Cardinal kFarSlot = 0xFFFFFFFFu;
  Cardinal FSlot = 0;

  friend struct TJSONWriter;
  friend class TJSONAddress;
  friend struct TJSONParseScratch;
  // What few nodes need, made on first use (json.cpp): the index of member names (once an object
  // grows past a few members), the node's lock, the store of the nodes read into it (see the class
  // comment) and an address given by ReadAddr that differs from the one the node's place gives.
  // Kept apart so that the many nodes of a large document stay small.
  struct TRare;
  std::atomic<TRare*> FRare{nullptr};
  TRare* Rare() const { return FRare.load(std::memory_order_acquire); }
  TRare& MakeRare();
  std::unordered_map<UnicodeString, size_t>* MemberIndex() const;

  NativeInt IndexOfMember(UnicodeStringView name) const;
  // Adds or replaces (in place) the member under name; takes ownership of node.
  void PutMember(UnicodeStringView name, TJSON* node);
  void PutMember(UnicodeString&& name, TJSON* node);
  // Puts node in place of the member called name and frees the old node; false when there is none.
  bool ReplaceMember(UnicodeStringView name, TJSON* node);
  // Appends members known to have distinct names that are not present yet.
  void AppendNewMembers(TMember* first, TMember* last);
  TJSON* NewChild();
  TJSON* NewStoredChild(TJSONArena& arena);
  TJSONArena& OwnArena();
  // The node now sits at place/slot of this node (its parent): any own address below it goes.
  void Attach(TJSON* child, TPlace place, size_t slot);
  void DropOwnAddresses();
  UnicodeString ComputeAddress() const;
  TJSON* GetNodeStep(UnicodeStringView path);
  // The reader, for UTF-16 text (char16_t) and for UTF-8 text (char8_t) alike (json_text.cpp).
  template <class C>
  void ParseValueD(std::basic_string_view<C> s, NativeInt& i, int depth, TJSONParseScratch& scratch);
  template <class C>
  void ParseObjectD(std::basic_string_view<C> s, NativeInt& i, int depth, TJSONParseScratch& scratch);
  template <class C>
  void ParseArrayD(std::basic_string_view<C> s, NativeInt& i, int depth, TJSONParseScratch& scratch);
  template <class C>
  void ParseConstantD(std::basic_string_view<C> s, NativeInt& i, TJSONParseScratch& scratch);
  void CopyFrom(const TJSON* src, TJSONArena& arena);
  [[noreturn]] void RaiseMissingMember(UnicodeStringView name) const;
};

TJSON* StrToJSON(UnicodeStringView text);
TJSONHolder StrToJSONH(UnicodeStringView text);
// The same from UTF-8 text (see TJSON::FromUTF8).
TJSON* StrToJSON(std::string_view utf8);
TJSONHolder StrToJSONH(std::string_view utf8);
TJSON* JSONToDictionary(UnicodeStringView text);
TJSON* CreateJSONValue(const Variant& v);

// A scalar value as JSON text (always valid JSON).
UnicodeString JSONValueString(const Variant& v);
// Every double quote preceded by a backslash; nothing else changes.
UnicodeString JSONEsc(UnicodeStringView s);
UnicodeString JSONArrayToCCode(const TJSON* n);
UnicodeString DemonstrateErrorPosition(UnicodeStringView s, NativeInt iPosition);

}  // namespace zp
