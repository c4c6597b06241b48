// Reads of small files remembered by their status (receipts, metadata copies, params files), and that
// memory kept in one file between runs, so that the first backup pass after a start reads one file
// instead of every receipt, copy and params file.
//
// The memory is laid out for passes that read the same files in the same order: every file's path and
// bytes lie one after the other in one arena, appended in the order the files were first read, and a
// table of hashes points into it. Looking a file up touches one slot of the table and then the arena
// where the previous file's bytes ended (a map of separately allocated strings cost several cache misses
// per file, more than the status call it saves).
#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/critical_section.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

// The memory empties itself when it holds this many files (a library of 18,000 songs reads about
// 90,000 receipts, copies and params files in a pass).
constexpr size_t kRememberedFiles = 250000;
// Files larger than this are read every time (the files remembered are a few hundred bytes).
constexpr Int64 kLargestRemembered = 1 << 20;

struct TRemembered {
  QWord Device = 0, Inode = 0;
  Int64 Size = 0, Seconds = 0, Nanoseconds = 0;
  uint64_t Hash = 0;
  size_t Offset = 0;  // of the path in the arena; the bytes follow it
  uint32_t PathLength = 0, ByteLength = 0;
  uint32_t Used = 0;   // the save generation in which it was last read
  uint32_t Ahead = 0;  // the read-ahead round that read it, while that read is not used yet
  bool Live = true;    // false: the file changed in a way that is not remembered
};

struct TSlot {
  uint64_t Hash = 0;
  uint32_t Index = 0;  // entry index + 1; 0: an empty slot
};

uint64_t PathHash(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

bool SameStatus(const TRemembered& r, const fsys::TFileStatus& s) {
  return r.Device == s.Device && r.Inode == s.Inode && r.Size == s.Size && r.Seconds == s.Modified.Seconds &&
         r.Nanoseconds == s.Modified.Nanoseconds;
}

// The memory's lock, taken for a few steps at a time (a look-up, or a file's bytes appended) by the
// readers and the workers of a pass in turn, a dozen times a track: a thread that finds it held spins a
// moment before it sleeps (the sleep and its wake-up cost more than the wait, and a thread woken on a busy
// machine then waits for a processor besides).
class TMemoryLock {
 public:
  void lock() { FLock.Lock(); }
  void unlock() { FLock.UnlockHeld(); }

 private:
  TReentrantLock FLock{1000};
};

class TMemory {
 public:
  TMemoryLock Lock;
  uint32_t Generation = 1;
  uint32_t AheadRound = 1;  // the marks of this round are used while ReadingAhead
  bool ReadingAhead = false;

  TRemembered* Find(std::string_view path, uint64_t hash) {
    if (Slots.empty()) return nullptr;
    const size_t mask = Slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const TSlot& s = Slots[i];
      if (s.Index == 0) return nullptr;
      if (s.Hash != hash) continue;
      TRemembered& e = Entries[s.Index - 1];
      if (std::string_view(Arena.data() + e.Offset, e.PathLength) == path) return &e;
    }
  }

  // Find, trying first the few entries after the one this thread found last: a pass reads the files in
  // the order they were remembered, so the answer is usually there and the table is not touched.
  TRemembered* FindNear(std::string_view path, uint64_t hash) {
    thread_local size_t next = 0;
    const size_t end = std::min(next + 16, Entries.size());
    for (size_t i = next; i < end; ++i) {
      TRemembered& e = Entries[i];
      if (e.Hash == hash && std::string_view(Arena.data() + e.Offset, e.PathLength) == path) {
        next = i + 1;
        return &e;
      }
    }
    TRemembered* e = Find(path, hash);
    if (e) next = static_cast<size_t>(e - Entries.data()) + 1;
    return e;
  }

  std::string_view BytesOf(const TRemembered& e) const {
    return std::string_view(Arena.data() + e.Offset + e.PathLength, e.ByteLength);
  }

  TRemembered* Put(std::string_view path, uint64_t hash, const fsys::TFileStatus& st,
                   std::string_view bytes) {
    TRemembered* known = Find(path, hash);
    if (!known && Entries.size() >= kRememberedFiles) Clear();
    TRemembered e;
    e.Device = st.Device;
    e.Inode = st.Inode;
    e.Size = st.Size;
    e.Seconds = st.Modified.Seconds;
    e.Nanoseconds = st.Modified.Nanoseconds;
    e.Hash = hash;
    e.Offset = Arena.size();
    e.PathLength = static_cast<uint32_t>(path.size());
    e.ByteLength = static_cast<uint32_t>(bytes.size());
    e.Used = Generation;
    Arena.append(path);
    Arena.append(bytes);
    Changed = true;
    if (known) {
      Garbage += known->PathLength + known->ByteLength;
      *known = e;
      if (Garbage > (1u << 20) && Garbage > Arena.size() / 2) Compact();
      return known;
    }
    Entries.push_back(e);
    if (Entries.size() * 2 > Slots.size())
      Rehash(std::max<size_t>(1024, Slots.size() * 2));
    else
      Insert(static_cast<uint32_t>(Entries.size()), hash);
    return &Entries.back();
  }

  // Room for files files in all, with about bytes of their paths and bytes, taken at once (nothing
  // when there is room already).
  void Reserve(size_t files, size_t bytes) {
    files = std::min(files, kRememberedFiles);
    if (Entries.capacity() < files) Entries.reserve(files);
    if (Arena.capacity() < bytes) Arena.reserve(bytes);
    size_t slots = std::max<size_t>(1024, Slots.size());
    while (slots < files * 2 + 2) slots *= 2;
    if (slots > Slots.size()) Rehash(slots);
  }

  void Forget(std::string_view path, uint64_t hash) {
    TRemembered* known = Find(path, hash);
    if (!known || !known->Live) return;
    known->Live = false;
    Changed = true;
  }

  void Clear() {
    Entries.clear();
    Slots.clear();
    Arena.clear();
    Garbage = 0;
    Changed = true;
  }

  // ---- the file between runs ----

  // Adds the files of a saved memory that are not known yet; false when the text is no saved memory.
  bool Load(const std::string& text, const std::string& file);
  // The number of live files read since the last save, and those files as a saved memory.
  size_t SaveCount() const;
  std::string Save() const;

  std::string LastFile;  // the file this memory was last loaded from or saved to
  size_t LastCount = 0;  // the number of files it holds
  bool Changed = false;  // a file was added, changed or forgotten since
  std::set<std::string> LoadedFiles;

 private:
  std::vector<TRemembered> Entries;
  std::vector<TSlot> Slots;  // a power of two long, at most half full
  std::string Arena;
  size_t Garbage = 0;  // arena bytes of replaced files

  void Insert(uint32_t index, uint64_t hash) {
    const size_t mask = Slots.size() - 1;
    size_t i = hash & mask;
    while (Slots[i].Index != 0) i = (i + 1) & mask;
    Slots[i] = TSlot{hash, index};
  }

  void Rehash(size_t size) {
    Slots.assign(size, TSlot{});
    for (size_t i = 0; i < Entries.size(); ++i) Insert(static_cast<uint32_t>(i + 1), Entries[i].Hash);
  }

  // Rewrites the arena without the bytes of replaced files, in the order of the entries.
  void Compact() {
    std::string arena;
    arena.reserve(Arena.size() - Garbage);
    for (TRemembered& e : Entries) {
      const size_t offset = arena.size();
      arena.append(Arena, e.Offset, e.PathLength + e.ByteLength);
      e.Offset = offset;
    }
    Arena = std::move(arena);
    Garbage = 0;
  }
};

TMemory& Memory() {
  static TMemory memory;
  return memory;
}

// ---- the saved memory's format ----
// "ZPREMEM1", the file count and the arena's length (64 bits each), then per file its device, inode,
// size, modification seconds and nanoseconds (64 bits each) and its path's and bytes' lengths (32 bits
// each), then the arena (each file's path and bytes), then a checksum of everything before it. Numbers
// are in the machine's byte order: the file is only read where it was written.

constexpr char kMagic[8] = {'Z', 'P', 'R', 'E', 'M', 'E', 'M', '1'};
constexpr size_t kRecord = 5 * 8 + 2 * 4;

template <typename T>
void PutNumber(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
T GetNumber(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Four interleaved multiply-rotate lanes over the 8-byte words (fast enough for a file of tens of
// megabytes), then the tail.
uint64_t Checksum(std::string_view s) {
  constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
  uint64_t h[4] = {1, 2, 3, 4};
  size_t i = 0;
  for (; i + 32 <= s.size(); i += 32)
    for (int l = 0; l < 4; ++l) {
      const uint64_t w = GetNumber<uint64_t>(s.data() + i + 8 * l);
      h[l] = ((h[l] ^ w) * k);
      h[l] = (h[l] << 29) | (h[l] >> 35);
    }
  uint64_t r = s.size();
  for (; i < s.size(); ++i) r = (r ^ static_cast<unsigned char>(s[i])) * k;
  for (uint64_t v : h) r = ((r ^ v) * k) ^ (r >> 31);
  return r;
}

bool TMemory::Load(const std::string& text, const std::string& file) {
  constexpr size_t head = sizeof kMagic + 16;
  if (text.size() < head + 8 || std::memcmp(text.data(), kMagic, sizeof kMagic) != 0) return false;
  const uint64_t count = GetNumber<uint64_t>(text.data() + 8);
  const uint64_t arenaLength = GetNumber<uint64_t>(text.data() + 16);
  if (count > kRememberedFiles || arenaLength > text.size() ||
      text.size() != head + count * kRecord + arenaLength + 8)
    return false;
  const std::string_view body(text.data(), text.size() - 8);
  if (Checksum(body) != GetNumber<uint64_t>(text.data() + body.size())) return false;
  const char* records = text.data() + head;
  const char* arena = records + count * kRecord;
  uint64_t offset = 0;
  for (uint64_t n = 0; n < count; ++n) {
    const char* r = records + n * kRecord;
    const uint32_t byteLength = GetNumber<uint32_t>(r + 44);
    if (GetNumber<Int64>(r + 16) != static_cast<Int64>(byteLength)) return false;
    offset += uint64_t{GetNumber<uint32_t>(r + 40)} + byteLength;
  }
  if (offset != arenaLength) return false;
  const bool wasEmpty = Entries.empty();
  // Room for all of them at once (no growth of the table file by file).
  Entries.reserve(Entries.size() + count);
  Arena.reserve(Arena.size() + arenaLength);
  size_t slots = std::max<size_t>(1024, Slots.size());
  while (slots < (Entries.size() + count) * 2 + 2) slots *= 2;
  if (slots > Slots.size()) Rehash(slots);
  offset = 0;
  for (uint64_t n = 0; n < count; ++n) {
    const char* r = records + n * kRecord;
    const uint32_t pathLength = GetNumber<uint32_t>(r + 40), byteLength = GetNumber<uint32_t>(r + 44);
    const std::string_view path(arena + offset, pathLength);
    const std::string_view bytes(arena + offset + pathLength, byteLength);
    offset += pathLength + byteLength;
    const uint64_t hash = PathHash(path);
    if (wasEmpty) {
      // Nothing to look up (a saved memory names each file once): the entry and its slot are added
      // straight away, the arena taking the saved one's text as it is.
      TRemembered e;
      e.Device = GetNumber<QWord>(r);
      e.Inode = GetNumber<QWord>(r + 8);
      e.Size = GetNumber<Int64>(r + 16);
      e.Seconds = GetNumber<Int64>(r + 24);
      e.Nanoseconds = GetNumber<Int64>(r + 32);
      e.Hash = hash;
      e.Offset = Arena.size() + (offset - pathLength - byteLength);
      e.PathLength = pathLength;
      e.ByteLength = byteLength;
      e.Used = 0;  // not read in this run yet
      Entries.push_back(e);
      Insert(static_cast<uint32_t>(Entries.size()), hash);
      continue;
    }
    if (Find(path, hash)) continue;  // read in this run already: what this run read holds
    fsys::TFileStatus st;
    st.Device = GetNumber<QWord>(r);
    st.Inode = GetNumber<QWord>(r + 8);
    st.Size = GetNumber<Int64>(r + 16);
    st.Modified.Seconds = GetNumber<Int64>(r + 24);
    st.Modified.Nanoseconds = GetNumber<Int64>(r + 32);
    Put(path, hash, st, bytes)->Used = 0;  // not read in this run yet
  }
  if (wasEmpty) Arena.append(arena, arenaLength);
  // A memory that held nothing before is now the saved one; files added to files read already are a
  // change to save.
  Changed = !wasEmpty;
  if (wasEmpty) {
    LastFile = file;
    LastCount = static_cast<size_t>(count);
  }
  return true;
}

size_t TMemory::SaveCount() const {
  size_t count = 0;
  for (const TRemembered& e : Entries)
    if (e.Live && e.Used == Generation) ++count;
  return count;
}

std::string TMemory::Save() const {
  size_t count = 0, arenaLength = 0;
  for (const TRemembered& e : Entries)
    if (e.Live && e.Used == Generation) {
      ++count;
      arenaLength += e.PathLength + e.ByteLength;
    }
  std::string out;
  out.reserve(24 + count * kRecord + arenaLength + 8);
  out.append(kMagic, sizeof kMagic);
  PutNumber<uint64_t>(out, count);
  PutNumber<uint64_t>(out, arenaLength);
  for (const TRemembered& e : Entries)
    if (e.Live && e.Used == Generation) {
      PutNumber<QWord>(out, e.Device);
      PutNumber<QWord>(out, e.Inode);
      PutNumber<Int64>(out, e.Size);
      PutNumber<Int64>(out, e.Seconds);
      PutNumber<Int64>(out, e.Nanoseconds);
      PutNumber<uint32_t>(out, e.PathLength);
      PutNumber<uint32_t>(out, e.ByteLength);
    }
  for (const TRemembered& e : Entries)
    if (e.Live && e.Used == Generation) out.append(Arena, e.Offset, e.PathLength + e.ByteLength);
  PutNumber<uint64_t>(out, Checksum(out));
  return out;
}

}  // namespace

namespace {

// Reads the file and remembers it (marked as read ahead when ahead); false when it cannot be read.
bool ReadAndRemember(const std::string& os, uint64_t hash, std::string& bytes, fsys::TFileStatus& status,
                     bool ahead, fsys::TFolderHandles* folders);

}  // namespace

bool CloudReadRemembered(UnicodeStringView path, std::string& bytes, fsys::TFileStatus& status,
                         fsys::TFolderHandles* folders) {
  const std::string os = CloudOS(path);
  const uint64_t hash = PathHash(os);
  TMemory& memory = Memory();
  TRemembered seen;
  bool known = false;
  {
    std::lock_guard g(memory.Lock);
    if (TRemembered* e = memory.FindNear(os, hash); e && e->Live) {
      seen = *e;
      known = true;
      const std::string_view b = memory.BytesOf(*e);
      bytes.assign(b.data(), b.size());
      e->Used = memory.Generation;  // a changed file is put again or forgotten below
      if (memory.ReadingAhead && e->Ahead == memory.AheadRound) {
        // Read ahead in this round and not used yet: its status then is the answer.
        e->Ahead = 0;
        status = fsys::TFileStatus{};
        status.Kind = fsys::fkRegular;
        status.Device = e->Device;
        status.Inode = e->Inode;
        status.Size = e->Size;
        status.Modified.Seconds = e->Seconds;
        status.Modified.Nanoseconds = e->Nanoseconds;
        return true;
      }
    }
  }
  if (known) {
    if (!fsys::StatVia(folders, os, status) || status.IsDirectory()) {
      std::lock_guard g(memory.Lock);
      memory.Forget(os, hash);
      return false;
    }
    if (SameStatus(seen, status)) return true;
  }
  return ReadAndRemember(os, hash, bytes, status, false, folders);
}

namespace {

bool ReadAndRemember(const std::string& os, uint64_t hash, std::string& bytes, fsys::TFileStatus& status,
                     bool ahead, fsys::TFolderHandles* folders) {
  TMemory& memory = Memory();
  // The files read here are receipts, copies and params files: their access times tell nothing, and the
  // first read of each would write its inode.
  const int fd = fsys::OpenVia(folders, os, fsys::ofRead | fsys::ofNoAccessTime);
  if (fd < 0) return false;
  bool ok = fsys::HandleStat(fd, status) && !status.IsDirectory();
  if (ok) {
    // The status tells the size: a file read to it needs no further read to see its end (a file that
    // grows meanwhile is read to its end).
    const size_t size = static_cast<size_t>(std::max<Int64>(status.Size, 0));
    bytes.resize(size + 1);
    size_t got = 0;
    for (;;) {
      if (got == bytes.size()) bytes.resize(bytes.size() * 2);
      const Int64 n = fsys::Read(fd, bytes.data() + got, static_cast<Int64>(bytes.size() - got));
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (size > 0 && got == size) break;
    }
    bytes.resize(got);
  }
  fsys::Close(fd);
  if (!ok) return false;
  // Only a file modified at least two seconds before it was read is remembered: one rewritten within
  // a coarse file time would otherwise keep its old bytes.
  const Int64 now = static_cast<Int64>(std::time(nullptr));
  std::lock_guard g(memory.Lock);
  if (static_cast<Int64>(bytes.size()) == status.Size && status.Size <= kLargestRemembered &&
      status.Modified.Seconds <= now - 2) {
    TRemembered* e = memory.Put(os, hash, status, bytes);
    e->Ahead = ahead && memory.ReadingAhead ? memory.AheadRound : 0;
  } else {
    memory.Forget(os, hash);
  }
  return true;
}

}  // namespace

void CloudBeginReadAhead() {
  TMemory& memory = Memory();
  std::lock_guard g(memory.Lock);
  if (++memory.AheadRound == 0) memory.AheadRound = 1;  // 0 marks nothing
  memory.ReadingAhead = true;
}

void CloudEndReadAhead() {
  TMemory& memory = Memory();
  std::lock_guard g(memory.Lock);
  if (++memory.AheadRound == 0) memory.AheadRound = 1;  // the marks left are of an earlier round now
  memory.ReadingAhead = false;
}

bool CloudReadAhead(UnicodeStringView path, fsys::TFolderHandles* folders) {
  const std::string os = CloudOS(path);
  const uint64_t hash = PathHash(os);
  TMemory& memory = Memory();
  {
    std::lock_guard g(memory.Lock);
    if (!memory.ReadingAhead) return false;
    if (const TRemembered* e = memory.Find(os, hash); e && e->Live) return false;  // one status will do
  }
  std::string bytes;
  fsys::TFileStatus status;
  return ReadAndRemember(os, hash, bytes, status, true, folders);
}

bool CloudRemembers(UnicodeStringView path) {
  const std::string os = CloudOS(path);
  TMemory& memory = Memory();
  std::lock_guard g(memory.Lock);
  const TRemembered* e = memory.Find(os, PathHash(os));
  return e && e->Live;
}

void CloudExpectRememberedReads(size_t files) {
  // A receipt, copy or params file takes about 250 bytes of path and text.
  constexpr size_t kBytesPerFile = 256;
  TMemory& memory = Memory();
  std::lock_guard g(memory.Lock);
  memory.Reserve(files, std::min(files, kRememberedFiles) * kBytesPerFile);
}

void CloudLoadRememberedReads(UnicodeStringView file) {
  const std::string os = CloudOS(file);
  TMemory& memory = Memory();
  {
    std::lock_guard g(memory.Lock);
    if (!memory.LoadedFiles.insert(os).second) return;
  }
  // One read of the whole file (its status tells the size); none saved yet, or an unreadable one: the
  // files are read as they come.
  std::string text;
  const int fd = fsys::Open(os, fsys::ofRead);
  if (fd < 0) return;
  fsys::TFileStatus st;
  bool ok = fsys::HandleStat(fd, st) && !st.IsDirectory() && st.Size > 0;
  if (ok) {
    text.resize(static_cast<size_t>(st.Size));
    size_t got = 0;
    while (ok && got < text.size()) {
      const Int64 n = fsys::Read(fd, text.data() + got, static_cast<Int64>(text.size() - got));
      if (n <= 0) ok = false;
      got += static_cast<size_t>(std::max<Int64>(n, 0));
    }
  }
  fsys::Close(fd);
  if (!ok) return;
  std::lock_guard g(memory.Lock);
  memory.Load(text, os);  // a damaged or foreign file is left as if there were none
}

bool CloudSaveRememberedReads(UnicodeStringView file) {
  const std::string os = CloudOS(file);
  TMemory& memory = Memory();
  std::string text;
  {
    std::lock_guard g(memory.Lock);
    const size_t count = memory.SaveCount();
    const bool same = !memory.Changed && memory.LastFile == os && memory.LastCount == count;
    if (!same) text = memory.Save();
    ++memory.Generation;
    if (same) return false;
    memory.Changed = false;
    memory.LastFile = os;
    memory.LastCount = count;
  }
  try {
    // Without waiting for the disk: the file only spares the next start its reads, and one torn or lost
    // by a crash is refused by its length and checksum (the files are then read as they come); a sync
    // here would wait, inside the pass, for whatever else the machine wrote meanwhile.
    WriteFileAtomicUnsynced(file, text);
  } catch (const Exception&) {
    std::lock_guard g(memory.Lock);
    memory.Changed = true;  // tried again after the next pass
    throw;
  }
  return true;
}

void CloudForgetRememberedReads() {
  TMemory& memory = Memory();
  std::lock_guard g(memory.Lock);
  memory.Clear();
  memory.Changed = false;
  memory.LastFile.clear();
  memory.LastCount = 0;
  memory.LoadedFiles.clear();
}

}  // namespace zp
