// The JSON node model: ownership, addresses, paths, lookups and building.
#include "foundation/formats/json.h"
#include "foundation/formats/json_blocks.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

#include "foundation/objects/small_types.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/system_info.h"

namespace zp {

namespace {

// Member count from which a node keeps a hash map from name to position. Below it a lookup scans
// FMembers; adding the 12th member builds the map for all 12 at once.
constexpr size_t kIndexFrom = 12;

// A component made only of digits and minus signs, with at least one digit.
bool IsIndexComponent(UnicodeStringView s) {
  // The digit flag makes a lone "-" a name, while "-5" and "1-2" count as index components.
  // IndexOf then answers -1 for those two, so a path holding them is refused instead of being
  // looked up as a member name.
  bool digit = false;
  for (char16_t c : s) {
    if (c >= u'0' && c <= u'9')
      digit = true;
    else if (c != u'-')
      return false;
  }
  return digit;
}

// The index a component names, or -1 when it names none (negative or malformed).
Int64 IndexOf(UnicodeStringView s) {
  Int64 v = 0;
  if (s.empty()) return -1;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    // Tested before the multiplication so that v * 10 + 9 cannot overflow. The largest index that
    // gets through is 9223372036854775799; one more digit after that gives -1.
    if (v > (INT64_MAX - 9) / 10) return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

// Splits at the first separator only: "a.b.c" gives "a" and "b.c". Without a separator the whole
// text goes left and right is empty. Both results are views into the caller's text, so that text
// must outlive them.
void SplitAt(UnicodeStringView s, char16_t sep, UnicodeStringView& left, UnicodeStringView& right,
             bool& found) {
  const size_t p = s.find(sep);
  found = p != UnicodeStringView::npos;
  if (!found) {
    left = s;
    right = {};
  } else {
    left = s.substr(0, p);
    right = s.substr(p + 1);
  }
}

// Decides whether a Variant key selects an array element or a member. A kind that is not listed, a
// double for instance, is turned into text and used as a member name.
bool IsIntegerKind(const Variant& v) {
  switch (v.VarType()) {
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

// Local time as a day count whose fraction is the time of day: with t = 43200, no offset and no
// microseconds the result is 25569.5.
TDateTime NowLocal() {
  Int64 t = 0, usec = 0;
  GetTimeOfDay(t, usec);
  const double secs = static_cast<double>(t + LocalUTCOffset(t)) + static_cast<double>(usec) / 1e6;
  return secs / 86400.0 + 25569.0;
}

}  // namespace

std::mutex& TJSONBlockPool::Mutex() {
  // Never destroyed: documents may still give blocks back while the program ends.
  static auto* m = new std::mutex;
  return *m;
}

// The blocks waiting for reuse. Callers hold Mutex() for as long as they use the returned
// reference. Like the mutex, the vector is never destroyed.
std::vector<char*>& TJSONBlockPool::Kept() {
  static auto* v = new std::vector<char*>;
  return *v;
}

char* TJSONBlockPool::Take() {
  {
    std::lock_guard<std::mutex> lock(Mutex());
    auto& kept = Kept();
    if (!kept.empty()) {
      char* b = kept.back();
      kept.pop_back();
      return b;
    }
  }
  // Allocated after the lock is released, so other threads do not wait for the allocator. A reused
  // block still holds its old bytes; the arena constructs objects over them.
  return static_cast<char*>(::operator new(kBlockSize));
}

// Takes over all the blocks: the pool keeps them up to kPoolMaxBytes in total, and the rest are
// freed outside the lock. The vector is empty afterwards.
void TJSONBlockPool::Give(std::vector<char*>& blocks) {
  {
    std::lock_guard<std::mutex> lock(Mutex());
    auto& kept = Kept();
    while (!blocks.empty() && kept.size() < kPoolMaxBytes / kBlockSize) {
      // Pushed before it is popped: if push_back throws, the block is still listed in blocks and
      // is not lost.
      kept.push_back(blocks.back());
      blocks.pop_back();
    }
  }
  for (char* b : blocks) ::operator delete(b);
  blocks.clear();
}

// Blocks of memory handed out front to back and released together: the nodes of a document that was
// read are created in a few large blocks instead of one allocation each, and go in one step. A small
// document starts with a small block; larger ones continue in full-size blocks from the pool.
class TJSONArena {
 public:
  TJSONArena() = default;
  TJSONArena(const TJSONArena&) = delete;
  TJSONArena& operator=(const TJSONArena&) = delete;
  ~TJSONArena() { Release(); }

  // Rounds the size up to a multiple of kAlign, so FNext stays aligned for the next object: with
  // kAlign 16, a request for 100 bytes takes 112. Both pointers start as null, which makes the
  // first call go to Grow.
  void* Allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<size_t>(FEnd - FNext) < size) Grow(size);
    void* p = FNext;
    FNext += size;
    return p;
  }
  // Every block goes; only once no object made in them is alive.
  void Release() {
    for (char* b : FOwnBlocks) ::operator delete(b);
    FOwnBlocks.clear();
    if (!FPoolBlocks.empty()) TJSONBlockPool::Give(FPoolBlocks);
    FNext = FEnd = nullptr;
    // A reused arena starts with a small block again.
    FNextSize = kFirstBlock;
  }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kFirstBlock = 2048;

  // Starts a new block and gives up what is left of the current one. Own blocks double from 2048
  // bytes until the next size reaches kBlockSize, after which blocks come from the pool. A request
  // larger than kBlockSize gets an own block of its exact size, because pool blocks all have one
  // size.
  void Grow(size_t size) {
    char* b;
    size_t n;
    if (FNextSize >= TJSONBlockPool::kBlockSize && size <= TJSONBlockPool::kBlockSize) {
      n = TJSONBlockPool::kBlockSize;
      // Room in the list is made before the block is obtained, so the push_back that follows
      // cannot throw and leave the block without an owner.
      FPoolBlocks.reserve(FPoolBlocks.size() + 1);
      b = TJSONBlockPool::Take();
      FPoolBlocks.push_back(b);
    } else {
      n = std::max(size, FNextSize);
      FOwnBlocks.reserve(FOwnBlocks.size() + 1);
      b = static_cast<char*>(::operator new(n));
      FOwnBlocks.push_back(b);
      FNextSize = std::min(FNextSize * 2, TJSONBlockPool::kBlockSize);
    }
    FNext = b;
    FEnd = b + n;
  }

  std::vector<char*> FOwnBlocks;
  std::vector<char*> FPoolBlocks;
  char* FNext = nullptr;
  char* FEnd = nullptr;
  size_t FNextSize = kFirstBlock;
};

// Data that few nodes need, kept behind the single pointer FRare so that ordinary nodes stay
// small. MemberIndex maps a name to its position in FMembers, Arena holds nodes created below this
// one, and OwnAddress is an address set by ReadAddr that differs from the computed one.
struct TJSON::TRare {
  std::unique_ptr<std::unordered_map<UnicodeString, size_t>> MemberIndex;
  std::unique_ptr<TCLXCriticalSection> NodeLock;
  std::once_flag NodeLockOnce;
  std::unique_ptr<TJSONArena> Arena;
  std::unique_ptr<UnicodeString> OwnAddress;
};

TJSON::TJSON() = default;

TJSON::~TJSON() {
  // Must come before the TRare is deleted: the children may live in its arena, and their
  // destructors have to run while that memory exists.
  ClearAndFree();
  if (TRare* r = Rare()) {
    if (r->NodeLock && r->NodeLock->LockObject) DCS(*r->NodeLock);
    delete r;
  }
}

TJSON::TRare& TJSON::MakeRare() {
  TRare* r = Rare();
  if (r) return *r;
  // Lock may be the first to ask, from several threads at once.
  auto* made = new TRare;
  // Only one thread's TRare is installed. On failure the exchange loads the winner into r, so the
  // loser deletes its own and every caller gets the same object.
  if (FRare.compare_exchange_strong(r, made, std::memory_order_acq_rel, std::memory_order_acquire))
    return *made;
  delete made;
  return *r;
}

std::unordered_map<UnicodeString, size_t>* TJSON::MemberIndex() const {
  const TRare* r = Rare();
  return r ? r->MemberIndex.get() : nullptr;
}

void TJSON::Free() {
  if (!FInArena) {
    delete this;
    return;
  }
  // The memory belongs to the store of the node that was read into.
  this->~TJSON();
}

TJSONArena& TJSON::OwnArena() {
  TRare& r = MakeRare();
  if (!r.Arena) r.Arena = std::make_unique<TJSONArena>();
  return *r.Arena;
}

// Creates a node inside the arena with its Parent set but without a place in FMembers or
// FElements. The caller has to put it there, since ClearAndFree reaches children only through
// those lists. FInArena is what makes Free leave the memory alone.
TJSON* TJSON::NewStoredChild(TJSONArena& arena) {
  TJSON* c = new (arena.Allocate(sizeof(TJSON))) TJSON();
  c->FInArena = true;
  c->Parent = this;
  c->Init();
  return c;
}

TJSONHolder TJSON::CreateFromString(UnicodeStringView text) {
  return StrToJSONH(text);
}

// The caller owns the result. While the text is being read the node is held by TOwned, so an
// exception from FromString does not leak it.
TJSON* StrToJSON(UnicodeStringView text) {
  TOwned<TJSON> j = NewOwned<TJSON>();
  j->FromString(text);
  return j.release();
}

TJSONHolder StrToJSONH(UnicodeStringView text) {
  TJSONHolder h = MakeHolder(New<TJSON>());
  h->o()->FromString(text);
  return h;
}

TJSON* StrToJSON(std::string_view utf8) {
  TOwned<TJSON> j = NewOwned<TJSON>();
  j->FromUTF8(utf8);
  return j.release();
}

TJSONHolder StrToJSONH(std::string_view utf8) {
  TJSONHolder h = MakeHolder(New<TJSON>());
  h->o()->FromUTF8(utf8);
  return h;
}

TJSON* JSONToDictionary(UnicodeStringView text) {
  return StrToJSON(text);
}

TJSON* CreateJSONValue(const Variant& v) {
  TJSON* j = New<TJSON>();
  j->Value = v;
  return j;
}

// Adds copies of src's children to this node; it does not clear the node first, and a member of
// the same name is replaced. The whole subtree goes into the one arena passed in, which must
// belong to this node or to one above it. CreateOnAccess and ExpiresAt are not carried over.
void TJSON::CopyFrom(const TJSON* src, TJSONArena& arena) {
  Value = src->Value;
  KindHint = src->KindHint;
  for (const TMember& m : src->FMembers) {
    TJSON* c = NewStoredChild(arena);
    // The child enters the tree before its own content is copied, so if the copying throws, the
    // part already made is still reachable and is freed with the tree.
    PutMember(UnicodeStringView(m.Name), c);
    c->CopyFrom(m.Node, arena);
  }
  FElements.reserve(FElements.size() + src->FElements.size());
  for (TJSON* e : src->FElements) {
    if (!e) {
      // Empty slots are copied as empty slots, so the elements after them keep their indexes.
      FElements.push_back(nullptr);
      continue;
    }
    TJSON* c = NewStoredChild(arena);
    FElements.push_back(c);
    Attach(c, plElement, FElements.size() - 1);
    c->CopyFrom(e, arena);
  }
}

TJSONHolder TJSON::ToHolder() const {
  // A structural copy: every value keeps its kind and its exact text.
  TJSONHolder h = MakeHolder(New<TJSON>());
  h->o()->CopyFrom(this, h->o()->OwnArena());
  return h;
}

// Frees the children and leaves Value and KindHint as they are. The lists are swapped out first,
// so the node already looks empty while its children are destroyed. The index goes too, because
// its positions refer to the old list.
void TJSON::ClearAndFree() {
  std::vector<TMember> members;
  members.swap(FMembers);
  std::vector<TJSON*> elements;
  elements.swap(FElements);
  TRare* rare = Rare();
  if (rare) rare->MemberIndex.reset();
  for (TJSON* e : elements)
    if (e) e->Free();
  for (TMember& m : members) m.Node->Free();
  // Every node made in this node's store sat below it, so none of them is alive any more.
  if (rare && rare->Arena) rare->Arena->Release();
}

// ---- members ------------------------------------------------------------------------------------

NativeInt TJSON::IndexOfMember(UnicodeStringView name) const {
  // Once the map exists it alone answers, so every change to FMembers must keep it in step.
  if (const auto* index = MemberIndex()) {
    auto it = index->find(UnicodeString(name));
    return it == index->end() ? -1 : static_cast<NativeInt>(it->second);
  }
  for (size_t i = 0; i < FMembers.size(); ++i)
    if (FMembers[i].Name == name) return static_cast<NativeInt>(i);
  return -1;
}

// Puts node in the place of the member with this name and frees the old node; returns false,
// taking nothing, when there is none. The position does not change, so the map needs no update.
// Pointers to the old node are invalid afterwards.
bool TJSON::ReplaceMember(UnicodeStringView name, TJSON* node) {
  const NativeInt at = IndexOfMember(name);
  if (at < 0) return false;
  TJSON* old = FMembers[static_cast<size_t>(at)].Node;
  FMembers[static_cast<size_t>(at)].Node = node;
  Attach(node, plMember, static_cast<size_t>(at));
  // Putting the same node back under its name must not free it.
  if (old != node) old->Free();
  return true;
}

void TJSON::PutMember(UnicodeStringView name, TJSON* node) {
  KindHint = khObject;
  // Tried with the view first, so a UnicodeString is built only when the member is really new.
  if (ReplaceMember(name, node)) return;
  PutMember(UnicodeString(name), node);
}

void TJSON::PutMember(UnicodeString&& name, TJSON* node) {
  KindHint = khObject;
  if (!FMembers.empty() && ReplaceMember(name, node)) return;
  FMembers.push_back({std::move(name), node});
  Attach(node, plMember, FMembers.size() - 1);
  if (auto* index = MemberIndex()) {
    index->emplace(FMembers.back().Name, FMembers.size() - 1);
  } else if (FMembers.size() >= kIndexFrom) {
    auto& made = MakeRare().MemberIndex;
    made = std::make_unique<std::unordered_map<UnicodeString, size_t>>();
    for (size_t i = 0; i < FMembers.size(); ++i) made->emplace(FMembers[i].Name, i);
  }
}

// Takes over the nodes in [first, last) and moves their names out without looking for duplicates,
// so the caller must pass names that are new. Should a name occur twice, a lookup finds the first
// one with or without the map, since emplace does not overwrite.
void TJSON::AppendNewMembers(TMember* first, TMember* last) {
  KindHint = khObject;
  FMembers.reserve(FMembers.size() + static_cast<size_t>(last - first));
  auto* index = MemberIndex();
  for (; first != last; ++first) {
    FMembers.push_back({std::move(first->Name), first->Node});
    Attach(first->Node, plMember, FMembers.size() - 1);
    if (index) index->emplace(FMembers.back().Name, FMembers.size() - 1);
  }
  if (!index && FMembers.size() >= kIndexFrom) {
    auto& made = MakeRare().MemberIndex;
    made = std::make_unique<std::unordered_map<UnicodeString, size_t>>();
    made->reserve(FMembers.size());
    for (size_t i = 0; i < FMembers.size(); ++i) made->emplace(FMembers[i].Name, i);
  }
}

TJSON* TJSON::FindMember(UnicodeStringView name) const {
  const NativeInt i = IndexOfMember(name);
  return i < 0 ? nullptr : FMembers[static_cast<size_t>(i)].Node;
}

// Makes a heap node that inherits CreateOnAccess, so paths followed below it create nodes in the
// same way. It still has to be placed with PutMember or Attach.
TJSON* TJSON::NewChild() {
  TJSON* c = New<TJSON>();
  c->Parent = this;
  c->CreateOnAccess = CreateOnAccess;
  return c;
}

// ---- addresses -----------------------------------------------------------------------------------

void TJSON::Attach(TJSON* child, TPlace place, size_t slot) {
  child->Parent = this;
  child->FPlace = place;
  // A position that does not fit below kFarSlot is stored as kFarSlot, which tells ComputeAddress
  // to search for it.
  child->FSlot = slot < kFarSlot ? static_cast<Cardinal>(slot) : kFarSlot;
  // An address set by ReadAddr holds only for the place the node had then, so placing the node
  // again, even one slot further, drops it for the whole subtree.
  if (child->FOwnAddressBelow) child->DropOwnAddresses();
}

void TJSON::DropOwnAddresses() {
  // A marked node has only marked ancestors, so an unmarked one has no own address anywhere below
  // it and its subtree can be skipped.
  if (!FOwnAddressBelow) return;
  FOwnAddressBelow = false;
  if (TRare* r = Rare()) r->OwnAddress.reset();
  for (TJSON* e : FElements)
    if (e) e->DropOwnAddresses();
  for (TMember& m : FMembers) m.Node->DropOwnAddresses();
}

// Builds the address from the root down through the parents: an empty root, then "items",
// "items[2]" and "items[2].id". An own address found on the way ends the climb, and the nodes
// below it continue from that text.
UnicodeString TJSON::ComputeAddress() const {
  if (const TRare* r = Rare(); r && r->OwnAddress) return *r->OwnAddress;
  if (!Parent || FPlace == plRoot) return UnicodeString();
  UnicodeString a = Parent->ComputeAddress();
  if (FPlace == plMember) {
    // The slot is kept up to date by every operation that moves members; the search is a safeguard.
    size_t slot = FSlot;
    const auto& members = Parent->FMembers;
    if (slot >= members.size() || members[slot].Node != this)
      for (slot = 0; slot < members.size() && members[slot].Node != this; ++slot) {
      }
    const UnicodeString& name = slot < members.size() ? members[slot].Name : UnicodeString();
    if (a.empty()) return name;
    a += u'.';
    a += name;
    return a;
  }
  size_t slot = FSlot;
  if (FSlot == kFarSlot) {
    const auto& elements = Parent->FElements;
    // The search starts at kFarSlot because an element at a lower position has its exact slot
    // stored.
    for (slot = kFarSlot; slot < elements.size() && elements[slot] != this; ++slot) {
    }
  }
  a += u'[';
  a += IntToStr(static_cast<Int64>(slot));
  a += u']';
  return a;
}

UnicodeString TJSONAddress::Get() const {
  return FOwner->ComputeAddress();
}

// Stores an address only when it differs from the computed one, so most nodes need no TRare for
// it. Older own addresses are dropped first; otherwise the comparison would be made against the
// previous override.
void TJSON::ReadAddr(UnicodeStringView address) {
  DropOwnAddresses();
  if (ComputeAddress() == address) return;
  MakeRare().OwnAddress = std::make_unique<UnicodeString>(address);
  // Marks this node and its ancestors, stopping at the first one already marked, because
  // everything above that is marked as well.
  for (TJSON* n = this; n && !n->FOwnAddressBelow; n = n->Parent) n->FOwnAddressBelow = true;
}

void TJSON::RaiseMissingMember(UnicodeStringView name) const {
  throw ECritical(u"no object named " + UnicodeString(name) + u" was found in " + ClassName() + u" " +
                  DebugString());
}

UnicodeString TJSON::GetnNamesByIndex(NativeInt idx) const {
  if (idx < 0 || idx >= GetNCount()) throw EListError(u"List index out of bounds (" + IntToStr(idx) + u")");
  return FMembers[static_cast<size_t>(idx)].Name;
}

TJSON* TJSON::GetnValuesByIndex(NativeInt idx) const {
  if (idx < 0 || idx >= GetNCount()) throw EListError(u"List index out of bounds (" + IntToStr(idx) + u")");
  return FMembers[static_cast<size_t>(idx)].Node;
}

// Raises on an index out of range, but returns null for an empty slot inside the range, so callers
// have to check.
TJSON* TJSON::ValsByIndex(Int64 i) const {
  if (i < 0 || i >= GetICount())
    throw ECritical(u"Trying to chase index " + IntToStr(i) + u" in JSON array of " + IntToStr(GetICount()) +
                    u" elements.");
  return FElements[static_cast<size_t>(i)];
}

TJSON* TJSON::ValsByString(UnicodeStringView name) const {
  TJSON* m = FindMember(name);
  if (!m) RaiseMissingMember(name);
  return m;
}

TJSON* TJSON::ValsByVariant(const Variant& v) {
  // In this mode the key's text is followed as a path and missing nodes are made: the integer 3
  // becomes "3" and selects element 3, growing the array if needed. Without it, a text key is one
  // member name taken whole, dots included.
  if (CreateOnAccess) return GetOrCreateNode(VarToStr(v));
  if (IsIntegerKind(v)) return ValsByIndex(v.AsInt64());
  return ValsByString(VarToStr(v));
}

// With an integer key the node itself is placed in the array, which then owns it; null leaves the
// slot empty. With any other key only the node's Value is copied to the target, and the node is
// not attached.
void TJSON::SetValsByVariant(const Variant& v, TJSON* node) {
  if (IsIntegerKind(v)) {
    const Int64 i = v.AsInt64();
    if (i < 0)
      throw ECritical(u"Trying to chase index " + IntToStr(i) + u" in JSON array of " +
                      IntToStr(GetICount()) + u" elements.");
    KindHint = khArray;
    // Slots between the old end and i are filled with null: setting index 5 in an empty array
    // leaves 0 to 4 empty.
    if (i >= GetICount()) FElements.resize(static_cast<size_t>(i) + 1, nullptr);
    TJSON*& slot = FElements[static_cast<size_t>(i)];
    // The node displaced from the slot belongs to this tree and is freed, not lost.
    if (slot && slot != node) slot->Free();
    slot = node;
    if (node) Attach(node, plElement, static_cast<size_t>(i));
    return;
  }
  TJSON* target = GetOrCreateNode(VarToStr(v));
  target->Value = node ? node->Value : Variant();
}

UnicodeString TJSON::GetAsString() const {
  // Null and empty values both read as an empty text, so a caller cannot tell them from a stored
  // "".
  if (Value.IsNull() || Value.IsEmpty()) return u"";
  return VarToStr(Value);
}

void TJSON::SetAsString(UnicodeStringView s) {
  Value = StringToTypedVariant(s);
}

// ---- paths ---------------------------------------------------------------------------------------

TJSON* TJSON::GetNode(UnicodeStringView path) {
  if (path.empty()) return this;
  try {
    // The recursion runs in GetNodeStep, not here, so the error names the full path asked for and
    // not just the part left at the failing step. Whatever the step raised is replaced by
    // EJSONNodeNotFound.
    return GetNodeStep(path);
  } catch (const std::exception&) {
    UnicodeStringView shown = path;
    if (!shown.empty() && shown[0] == u'.') shown.remove_prefix(1);
    throw EJSONNodeNotFound(UnicodeString(shown) + u" was not found");
  }
}

TJSON* TJSON::GetNodeStep(UnicodeStringView path) {
  if (path.empty()) return this;
  UnicodeStringView before, rest;
  bool dot;
  SplitAt(path, u'.', before, rest, dot);
  // After a bracketed index the remainder starts with a dot: "[2].id" leaves ".id". One such dot
  // is skipped here.
  if (dot && before.empty()) {
    path.remove_prefix(1);
    if (path.empty()) return this;
    SplitAt(path, u'.', before, rest, dot);
  }
  const size_t bracket = path.find(u'[');
  const size_t firstDot = path.find(u'.');
  TJSON* next;
  if (bracket != UnicodeStringView::npos && (firstDot == UnicodeStringView::npos || bracket < firstDot)) {
    const UnicodeStringView inside = path.substr(bracket + 1);
    const size_t close = inside.find(u']');
    if (close == UnicodeStringView::npos) throw ECritical(u"Expecting ']' in JSON path");
    const Int64 idx = IndexOf(inside.substr(0, close));
    if (idx < 0) throw ECritical(u"Invalid index in JSON path");
    next = ValsByVariant(Variant(idx));
    rest = inside.substr(close + 1);
  } else if (IsIndexComponent(before)) {
    const Int64 idx = IndexOf(before);
    if (idx < 0) throw ECritical(u"Invalid index in JSON path");
    // An integer Variant makes ValsByVariant pick an element, so in "items.2.id" the 2 is a
    // position. A member whose name is all digits is therefore not found through a path.
    next = ValsByVariant(Variant(idx));
  } else {
    next = ValsByVariant(Variant(before));
  }
  if (!next) throw ECritical(u"Empty JSON array slot");
  return next->GetNodeStep(rest);
}

// Walks the path without creating or raising anything, even when CreateOnAccess is set. That is
// why the lookups below ask it before they call GetNode. An empty path is the node itself; an
// empty array slot counts as missing.
bool TJSON::HasNode(UnicodeStringView path) const {
  if (path.empty()) return true;
  UnicodeStringView first, rest;
  bool dot;
  SplitAt(path, u'.', first, rest, dot);
  if (IsIndexComponent(first)) {
    const Int64 idx = IndexOf(first);
    if (idx < 0 || idx >= GetICount()) return false;
    const TJSON* e = FElements[static_cast<size_t>(idx)];
    return e && e->HasNode(rest);
  }
  const TJSON* m = FindMember(first);
  return m && m->HasNode(rest);
}

// Follows the path and creates what is missing, one component per call. Nodes made before a later
// component turns out to be invalid stay in the tree: "a.-1" adds "a" and then raises.
TJSON* TJSON::GetOrCreateNode(UnicodeStringView path) {
  if (!path.empty() && path[0] == u'.') path.remove_prefix(1);
  if (path.empty()) return this;
  const size_t bracket = path.find(u'[');
  const size_t firstDot = path.find(u'.');
  UnicodeStringView rest;
  Int64 idx = -1;
  UnicodeStringView name;
  bool element = false;
  if (bracket != UnicodeStringView::npos && (firstDot == UnicodeStringView::npos || bracket < firstDot)) {
    const UnicodeStringView inside = path.substr(bracket + 1);
    const size_t close = inside.find(u']');
    if (close == UnicodeStringView::npos) throw ECritical(u"Expecting ']' in JSON path");
    idx = IndexOf(inside.substr(0, close));
    if (idx < 0) throw ECritical(u"Invalid index in JSON path: " + UnicodeString(inside.substr(0, close)));
    rest = inside.substr(close + 1);
    element = true;
  } else {
    bool dot;
    SplitAt(path, u'.', name, rest, dot);
    if (IsIndexComponent(name)) {
      idx = IndexOf(name);
      if (idx < 0) throw ECritical(u"Invalid index in JSON path: " + UnicodeString(name));
      element = true;
    }
  }
  TJSON* next;
  if (element) {
    KindHint = khArray;
    if (idx >= GetICount()) FElements.resize(static_cast<size_t>(idx) + 1, nullptr);
    TJSON*& slot = FElements[static_cast<size_t>(idx)];
    if (!slot) {
      slot = NewChild();
      Attach(slot, plElement, static_cast<size_t>(idx));
    }
    next = slot;
  } else {
    next = FindMember(name);
    if (!next) {
      next = NewChild();
      PutMember(name, next);
    }
  }
  return next->GetOrCreateNode(rest);
}

// Tries the path from this node, then from each direct member, then from each element, and takes
// the first that has it. Deeper levels are not searched.
void TJSON::FindNodeEx(UnicodeStringView path, TFindNodeRes& res) {
  res.Init();
  auto take = [&](TJSON* n) {
    res.Found = true;
    res.Node = n->GetNode(path);
    res.Address = res.Node->Address.Get();
  };
  if (HasNode(path)) return take(this);
  for (TMember& m : FMembers)
    if (m.Node->HasNode(path)) return take(m.Node);
  for (TJSON* e : FElements)
    if (e && e->HasNode(path)) return take(e);
}

NativeInt TJSON::IndexOfSubValue(UnicodeStringView key, UnicodeStringView value) const {
  for (size_t i = 0; i < FElements.size(); ++i) {
    const TJSON* e = FElements[i];
    if (!e) continue;
    // ValsByString raises when an element has no such key, so all elements up to the match must
    // have it. The comparison ignores case.
    if (SameText(e->ValsByString(key)->GetAsString(), value)) return static_cast<NativeInt>(i);
  }
  return -1;
}

TJSON* TJSON::FindSubKey(UnicodeStringView key, UnicodeStringView value) const {
  const NativeInt i = IndexOfSubValue(key, value);
  return i < 0 ? nullptr : FElements[static_cast<size_t>(i)];
}

TJSON* TJSON::LookupBySubObjectField(UnicodeStringView path, const Variant& value, bool ignoreCase) {
  const UnicodeString want = value.IsNull() ? UnicodeString() : VarToStr(value);
  for (TJSON* e : FElements) {
    // Unlike IndexOfSubValue, this passes over elements that lack the path. A null value searches
    // for empty text and so also matches elements whose field is null.
    if (!e || !e->HasNode(path)) continue;
    const UnicodeString got = e->GetNode(path)->GetAsString();
    if (ignoreCase ? SameText(got, want) : got == want) return e;
  }
  return nullptr;
}

bool TJSON::TryGetValue(UnicodeStringView path, UnicodeString& s) {
  if (!HasNode(path)) {
    // Cleared so that the caller does not go on with an older text. A node that exists but holds
    // null gives true and an empty text.
    s.clear();
    return false;
  }
  s = GetNode(path)->GetAsString();
  return true;
}

Double TJSON::ValueOrDefault(UnicodeStringView dotAddr, Double def) {
  // The default stands in only for a missing node; an existing one is converted whatever it holds.
  if (!HasNode(dotAddr)) return def;
  return GetNode(dotAddr)->Value.AsDouble();
}

UnicodeString TJSON::ValueOrDefault(UnicodeStringView dotAddr, UnicodeStringView def) {
  if (!HasNode(dotAddr)) return UnicodeString(def);
  return GetNode(dotAddr)->GetAsString();
}

Variant TJSON::ValueOrNull(UnicodeStringView dotAddr) {
  if (!HasNode(dotAddr)) return Variant::Null();
  return GetNode(dotAddr)->Value;
}

// ---- building ------------------------------------------------------------------------------------

TJSON* TJSON::AddMember(UnicodeStringView name) {
  TJSON* c = NewChild();
  PutMember(name, c);
  return c;
}

void TJSON::AddMemberJSON(UnicodeStringView name, UnicodeStringView text) {
  AddMember(name)->FromString(text);
}

void TJSON::AddMemberPrimitive(UnicodeStringView name, UnicodeStringView s) {
  TJSON* c = AddMember(name);
  // Stored as text without the typing SetAsString applies: "12" stays a string.
  c->Value = Variant(UnicodeString(s));
  if (FindMember(name) != c) throw ECritical(u"Unexpected JSON state");
}

void TJSON::AddMemberPrimitive(UnicodeStringView name, Double d) {
  // The double itself, not a rounded text of it.
  AddMember(name)->Value = Variant(d);
}

void TJSON::AddMemberPrimitiveVariant(UnicodeStringView name, const Variant& v) {
  TJSON* c = AddMember(name);
  const TVarType t = v.VarType();
  // The order of the tests matters: booleans are taken before the ordinal test, so true does not
  // become 1, and dates before the numeric one, so they are stored as text and not as a day count.
  if (t == varEmpty || t == varNull || t == varBoolean || v.IsText())
    c->Value = v;
  else if (t == varDate)
    c->Value = Variant(VarToStr(v));
  else if (v.IsOrdinal())
    c->Value = Variant(v.AsInt64());
  else if (v.IsNumeric())
    c->Value = Variant(v.AsDouble());
  else
    c->Value = Variant(VarToStr(v));
}

TJSON* TJSON::AddIndexed() {
  KindHint = khArray;
  TJSON* c = NewChild();
  FElements.push_back(c);
  Attach(c, plElement, FElements.size() - 1);
  return c;
}

NativeInt TJSON::AddIndexed(UnicodeStringView s) {
  TJSON* c = AddIndexed();
  c->Value = Variant(UnicodeString(s));
  return GetICount() - 1;
}

NativeInt TJSON::AddIndexed(const TJSON* n) {
  TJSON* c = AddIndexed();
  // The copy's descendants live in the new element's own arena, so deleting that element releases
  // them together. n is only read and stays with its owner.
  c->CopyFrom(n, c->OwnArena());
  return GetICount() - 1;
}

void TJSON::DeleteI(NativeInt i) {
  if (i < 0 || i >= GetICount()) return;
  TJSON* gone = FElements[static_cast<size_t>(i)];
  FElements.erase(FElements.begin() + i);
  if (gone) gone->Free();
  // Every later element moved down by one, so its stored slot is renewed: after deleting index 1
  // of three, the element from slot 2 gets slot 1. Without this its address would show the old
  // index.
  for (size_t k = static_cast<size_t>(i); k < FElements.size(); ++k)
    if (FElements[k]) Attach(FElements[k], plElement, k);
}

// Both indexes must be in range, as they are not checked here. Either slot may be empty.
void TJSON::SwapElements(NativeInt a, NativeInt b) {
  std::swap(FElements[static_cast<size_t>(a)], FElements[static_cast<size_t>(b)]);
  if (FElements[static_cast<size_t>(a)])
    Attach(FElements[static_cast<size_t>(a)], plElement, static_cast<size_t>(a));
  if (FElements[static_cast<size_t>(b)])
    Attach(FElements[static_cast<size_t>(b)], plElement, static_cast<size_t>(b));
}

void TJSON::AppendFieldsFrom(const TJSON* src) {
  // Copies only each member's own Value; children of a nested object or array are not taken along.
  // Members with the same name here are replaced.
  for (const TMember& m : src->FMembers) AddMemberPrimitiveVariant(m.Name, m.Node->Value);
}

// ---- locking -------------------------------------------------------------------------------------

void TJSON::Lock() {
  TRare& r = MakeRare();
  // The lock is made on first use. Threads arriving together wait in call_once until it has been
  // initialised, so none enters a lock that is half set up.
  std::call_once(r.NodeLockOnce, [&r] {
    r.NodeLock = std::make_unique<TCLXCriticalSection>();
    ICS(*r.NodeLock, u"JSON node");
  });
  ECS(*r.NodeLock);
}

void TJSON::Unlock() {
  // Relies on an earlier Lock on this node, which created both the TRare and the lock.
  LCS(*Rare()->NodeLock);
}

bool TJSON::IsExpired() const {
  // Zero means no expiry. ExpiresAt is compared with local time, so it has to be set in local time
  // too.
  return ExpiresAt != 0 && NowLocal() > ExpiresAt;
}

}  // namespace zp
