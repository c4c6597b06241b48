/*
 * Implements a compact hash set of cloud keys, the default answers of a library source, and the
 * removal of a session id from messages. The set keeps the characters of its keys in one shared
 * text, while its slots hold hash, offset and length; lookups probe slot by slot, and erased slots
 * stay in the chain until the table is rebuilt or cleared. The source defaults mostly report that
 * a feature is absent, and two of them pass the work on to FindAsset and ReadChunk.
 */
#include "library/cloud/cloud_source.h"

#include <algorithm>
#include <functional>

#include "foundation/base/sysutils.h"

namespace zp {

// ---- the cloud key set ----

uint64_t TCloudKeySet::Hash(UnicodeStringView key) {
  return std::hash<UnicodeStringView>{}(key);
}

size_t TCloudKeySet::Find(UnicodeStringView key, uint64_t hash) const {
  if (Slots.empty()) return kNone;
  const size_t mask = Slots.size() - 1;
  // The mask works as a modulo because the slot count is a power of two. The loop ends since
  // insert keeps at least half of the slots empty. Erased slots are stepped over, as a key stored
  // later in the chain may lie behind them.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const TSlot& s = Slots[i];
    if (s.Length == kEmpty) return kNone;
    if (s.Length != kErased && s.Hash == hash && UnicodeStringView(Text.data() + s.Offset, s.Length) == key)
      return i;
  }
}

// Rebuilds the table from the stored hashes without reading the keys. Erased slots are dropped, so
// Used again equals the live keys, but their characters stay in Text.
void TCloudKeySet::Grow(size_t slots) {
  std::vector<TSlot> old = std::move(Slots);
  Slots.assign(slots, TSlot{});
  Used = 0;
  const size_t mask = slots - 1;
  for (const TSlot& s : old) {
    if (s.Length == kEmpty || s.Length == kErased) continue;
    size_t i = s.Hash & mask;
    while (Slots[i].Length != kEmpty) i = (i + 1) & mask;
    Slots[i] = s;
    ++Used;
  }
}

bool TCloudKeySet::insert(UnicodeStringView key) {
  const uint64_t hash = Hash(key);
  if (Find(key, hash) != kNone) return false;
  // Used also counts erased slots, since they lengthen the probes as well. With 64 slots the 32nd
  // used slot still fits (64 is not above 64), and the next one doubles the table to 128.
  if ((Used + 1) * 2 > Slots.size()) Grow(std::max<size_t>(64, Slots.size() * 2));
  // Offsets and lengths are stored in 32 bits, and a length must not reach the kErased marker. The
  // check precedes the append, so the stored keys are unchanged when it raises.
  if (Text.size() + key.size() >= kErased) throw ECloudLibrary(u"Too many cloud keys");
  const size_t mask = Slots.size() - 1;
  size_t i = hash & mask;
  while (Slots[i].Length != kEmpty) i = (i + 1) & mask;
  Slots[i] = TSlot{hash, static_cast<uint32_t>(Text.size()), static_cast<uint32_t>(key.size())};
  Text.append(key);
  ++Size;
  ++Used;
  return true;
}

// Used is not lowered, because the slot still takes up room in the chain. Marking it empty instead
// would end Find early for keys that were placed beyond it.
size_t TCloudKeySet::erase(UnicodeStringView key) {
  const size_t i = Find(key, Hash(key));
  if (i == kNone) return 0;
  Slots[i].Length = kErased;  // its text stays until the set is cleared
  --Size;
  return 1;
}

void TCloudKeySet::clear() {
  Slots.clear();
  Text.clear();
  Size = Used = 0;
}

void TCloudKeySet::reserve(size_t keys) {
  // Leaves room for the keys at half load: 100 keys need 202 slots, which rounds up to 256. A
  // table that is already larger is kept.
  size_t slots = 64;
  while (slots < keys * 2 + 2) slots *= 2;
  if (slots > Slots.size()) Grow(slots);
  Text.reserve(keys * 48);  // a key: 32 hexadecimal digits, "|" and a file name
}

void TCloudLibrarySource::PopulateMetadata(TCloudLibraryFiles&) {}

// With a single read at a time, the default ReadChunkOn can ignore its first argument.
LongInt TCloudLibrarySource::ParallelReads() {
  return 1;
}

std::unique_ptr<TStream> TCloudLibrarySource::ReadChunkOn(LongInt, Int64 fileID, Int64 offset, Int64 count) {
  return ReadChunk(fileID, offset, count);
}

// Offers the one result of FindAsset as a list; a FileID of 0 or below means nothing was found and
// gives an empty list.
TCloudLibraryFiles TCloudLibrarySource::Candidates(Int64 WHID, const UnicodeString& name,
                                                   const UnicodeString& hash) {
  TCloudLibraryFile found = FindAsset(WHID, name, hash);
  if (found.FileID <= 0) return {};
  return {found};
}

bool TCloudLibrarySource::CanReadLibrary(Int64) {
  return false;
}

UnicodeString TCloudLibrarySource::LocalFile(const UnicodeString&, const UnicodeString&) {
  return u"";
}

// Raises instead of returning, so a caller cannot take the missing conversion for a finished one.
void TCloudLibrarySource::ConvertMissing(const UnicodeString&, const UnicodeString&, const UnicodeString&) {
  throw ECloudLibrary(u"No local converter is available");
}

bool TCloudLibrarySource::UploadFile(Int64, const UnicodeString&, const UnicodeString&,
                                     const UnicodeString&) {
  return false;
}

Int64 TCloudLibrarySource::UploadOwner(const UnicodeString&) {
  return 0;
}

Int64 TCloudLibrarySource::PersonalLibrary(Int64) {
  return 0;
}

bool TCloudLibrarySource::WritesBeside(const UnicodeString&) {
  return true;
}

Int64 TCloudLibrarySource::SessionID() {
  return 0;
}

// With id 42, "session 42." is redacted, while "142", "420" and "10.42" stay. An id of 0 or below
// means there is no session, and the message is returned unchanged.
UnicodeString RedactCloudSession(UnicodeStringView message, Int64 sessionID) {
  if (sessionID <= 0) return UnicodeString(message);
  const UnicodeString id = IntToStr(sessionID);
  UnicodeString out;
  size_t i = 0;
  const size_t n = message.size();
  auto digit = [&](size_t at) { return at < n && message[at] >= u'0' && message[at] <= u'9'; };
  // Only the id as a whole number: its digits inside another number (an address, a port, a size, a
  // dotted or decimal number) stay; a full stop that ends a sentence does not join a number.
  auto joinsBefore = [&](size_t at) {
    return at > 0 && (digit(at - 1) || (message[at - 1] == u'.' && at > 1 && digit(at - 2)));
  };
  auto joinsAfter = [&](size_t end) {
    return digit(end) || (end < n && message[end] == u'.' && digit(end + 1));
  };
  for (size_t from = 0;;) {
    const size_t at = message.find(id, from);
    if (at == UnicodeStringView::npos) break;
    const size_t end = at + id.size();
    if (joinsBefore(at) || joinsAfter(end)) {
      // Only the search position moves; i still marks the start of the text not yet copied, so the
      // skipped digits are copied with the next piece or the tail.
      from = at + 1;
      continue;
    }
    out.append(message.substr(i, at - i));
    out += u"[redacted-session]";
    i = from = end;
  }
  out.append(message.substr(i));
  return out;
}

}  // namespace zp
