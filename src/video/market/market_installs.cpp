// Install records and local installs: the install root and record folder, the record file, the list of
// installs, removal, the reuse sources; plus the unit's file helpers (folder descriptors that never follow
// a link, ranged MD5) and its seams.
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/threads/simple_queue.h"
#include "foundation/threads/thread_pool.h"
#include "player/app/machine_config.h"
#include "video/market/market_internal.h"

namespace zp {

namespace fs = std::filesystem;

namespace {

// Guards both GPartSize and GSleep, which may be set and read from different threads.
std::mutex GSeamLock;
Int64 GPartSize = 0;
std::function<void(Int64)> GSleep;

std::string U8(const UnicodeString& s) {
  return StringToUTF8(s);
}

// An empty string also gains the slash and becomes "/".
UnicodeString Slashed(const UnicodeString& s) {
  return !s.empty() && s.back() == u'/' ? s : s + u"/";
}

// Takes off one slash at most, so "/" becomes empty and "a//" becomes "a/".
UnicodeString Unslashed(UnicodeString s) {
  if (!s.empty() && s.back() == u'/') s.pop_back();
  return s;
}

// The path made absolute with "." and ".." resolved as far as the folders exist (links followed).
std::string Canonical(const UnicodeString& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::path(U8(Trim(p))), ec);
  // When the lookup fails, the path is tidied as text only: "a/../b" becomes "b", but links stay
  // unresolved.
  if (ec) c = fs::path(U8(Trim(p))).lexically_normal();
  return c.string();
}

}  // namespace

namespace mkt {

// "a/b/c" gives "a/b"; a name with no slash gives an empty string, which OpenFolderBelow takes as
// the root itself.
std::string ParentOf(const std::string& rel) {
  const size_t s = rel.rfind('/');
  return s == std::string::npos ? std::string() : rel.substr(0, s);
}

std::string BaseOf(const std::string& rel) {
  const size_t s = rel.rfind('/');
  return s == std::string::npos ? rel : rel.substr(s + 1);
}

// Walks rel one part at a time, opening each folder relative to the descriptor of the one before.
// Because every step refuses links, no part of rel can lead out of root, even if a folder is
// swapped for a link during the walk. Failure gives a TFd that is not Ok; an empty rel gives a
// duplicate of root.
TFd OpenFolderBelow(int root, const std::string& rel, bool create) {
  TFd cur(fsys::Duplicate(root));
  if (!cur.Ok() || rel.empty()) return cur;
  size_t start = 0;
  while (start <= rel.size()) {
    const size_t slash = rel.find('/', start);
    const std::string part =
        rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Refuses "..", and also "/a", "a//b" and "a/": the loop runs while start <= size, so a
    // trailing slash yields one last empty part that ends here.
    if (part.empty() || part == "." || part == "..") return TFd();
    TFd next(fsys::OpenAt(cur.Get(), part.c_str(), fsys::ofRead | fsys::ofDirectory | fsys::ofNoFollow));
    if (!next.Ok() && errno == ENOENT && create) {
      // EEXIST is accepted because another thread or process may have made the folder since the
      // failed open. The second open then decides whether it really is a folder and not a link.
      if (!fsys::MakeDirAt(cur.Get(), part.c_str()) && errno != EEXIST) return TFd();
      next = TFd(fsys::OpenAt(cur.Get(), part.c_str(), fsys::ofRead | fsys::ofDirectory | fsys::ofNoFollow));
    }
    if (!next.Ok()) return TFd();
    cur = std::move(next);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return cur;
}

// createFolders concerns only the parents; whether the file itself is created depends on flags,
// and 0644 matters only then. The last part is opened without following links too.
TFd OpenFileBelow(int root, const std::string& rel, LongWord flags, bool createFolders) {
  TFd folder = OpenFolderBelow(root, ParentOf(rel), createFolders);
  if (!folder.Ok()) return TFd();
  return TFd(fsys::OpenAt(folder.Get(), BaseOf(rel).c_str(), flags | fsys::ofNoFollow, 0644));
}

// Judges by text alone, without touching the disk. For rel "bin/app", target "../lib/x" is walked
// as "bin/../lib/x" with depths 1, 0, 1, 2 and passes; "../../x" reaches -1 and is refused.
bool LinkStaysInside(const UnicodeString& rel, const UnicodeString& target) {
  if (target.empty() || target.front() == u'/' || target.find(u'\0') != UnicodeString::npos ||
      target.find(u'\\') != UnicodeString::npos)
    return false;
  // Depth below the release folder: the link's own folder, then each part of the target.
  int depth = 0;
  const std::string parent = ParentOf(U8(rel));
  std::string path = parent.empty() ? U8(target) : parent + "/" + U8(target);
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // Tested at each step and not just at the end: "../a" from the top folder would finish at
      // depth 0 but has already left the release folder.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// One token belongs to each queued piece and is held by the piece's function. However many copies
// of that function exist, the count drops once, when the last of them goes.
struct TBehindQueue::TToken {
  explicit TToken(TBehindQueue* owner) : Owner(owner) {}
  // Counts a handed-over piece as done when its queue item goes, run or dropped.
  ~TToken() {
    // The count is changed and the waiters woken under the lock, so a Drain in the destructor
    // cannot see zero and let FChanged be destroyed while it is still being notified.
    std::lock_guard<std::mutex> g(Owner->FLock);
    // Ran is still false if the item was dropped without being started. FLost is not reset
    // afterwards, so one dropped piece spoils the whole result.
    if (!Ran) Owner->FLost = true;
    --Owner->FQueued;
    Owner->FChanged.notify_all();
  }
  TBehindQueue* Owner;
  bool Ran = false;
};

// With most at 0, or without a thread pool, no thread is taken and FQueue stays null. Add needs
// the queue, so callers test Threaded() first and do the work in place if there is none.
TBehindQueue::TBehindQueue(const char16_t* name, int most) : FMost(std::max(most, 1)) {
  if (most > 0 && TPM()) FQueue = TPM()->NeedThread<TSimpleQueue>(nullptr);
  if (FQueue) {
    FQueue->SetName(name);
    FQueue->Start();
  }
}

// The pieces point back to this object and to the caller's buffers, so everything handed over must
// be gone before the thread is stopped, waited for and given back.
TBehindQueue::~TBehindQueue() {
  Drain();
  if (!FQueue) return;
  if (!FQueue->IsShutDown()) FQueue->Stop(false);
  FQueue->WaitForFinish();
  if (TPM()) TPM()->NoNeedThread(FQueue);
}

// Blocks the caller while FMost pieces are outstanding, which bounds the memory they hold. With
// FMost 2, a third Add waits until one of the first two is done or dropped.
void TBehindQueue::Add(std::function<void()> work) {
  {
    std::unique_lock<std::mutex> g(FLock);
    FChanged.wait(g, [&] { return FQueued < FMost; });
    ++FQueued;
  }
  // Made only after FQueued was raised, so each decrement in the token's destructor has its
  // matching increment.
  auto token = std::make_shared<TToken>(this);
  FQueue->QueueAnonymous(true, [token, work = std::move(work)] {
    token->Ran = true;
    work();
  });
}

// A piece being worked on still counts, since its token lives until the queue item is gone.
void TBehindQueue::Drain() {
  std::unique_lock<std::mutex> g(FLock);
  FChanged.wait(g, [&] { return FQueued == 0; });
}

bool TBehindQueue::Lost() {
  std::lock_guard<std::mutex> g(FLock);
  return FLost;
}

THashBehind::THashBehind(int most) : FQueue(u"Market checksum", most) {
  EVP_DigestInit_ex(FCtx.get(), EVP_md5(), nullptr);
}

// The data is not copied: keeper holds its memory until the piece is hashed, and with a null
// keeper the caller must do so. MD5 depends on order, so pieces must be added in file order.
void THashBehind::Add(std::shared_ptr<void> keeper, const void* data, Int64 len) {
  if (!FQueue.Threaded()) {
    EVP_DigestUpdate(FCtx.get(), data, static_cast<size_t>(len));
    return;
  }
  FQueue.Add([this, keeper = std::move(keeper), data, len] {
    EVP_DigestUpdate(FCtx.get(), data, static_cast<size_t>(len));
  });
}

// Drains first because the queue thread may still be updating FCtx. An empty result means a piece
// was dropped and the digest would be wrong. The digest is finished here, so no Add may follow.
UnicodeString THashBehind::Hex() {
  FQueue.Drain();
  return FQueue.Lost() ? UnicodeString() : MD5Hex(FCtx.get());
}

namespace {

// Writes all len bytes at at; false when the file takes no more.
bool WriteAll(int fd, const void* data, Int64 len, Int64 at) {
  const char* bytes = static_cast<const char*>(data);
  for (Int64 w = 0; w < len;) {
    // A write may take less than asked: if 60 of 100 bytes go, the next round writes the other 40
    // at at + 60. A result of 0 counts as failure, or the loop would never end.
    const Int64 k = fsys::WriteAt(fd, bytes + w, len - w, at + w);
    if (k < 1) return false;
    w += k;
  }
  return true;
}

}  // namespace

TWriteBehind::TWriteBehind(int fd, int most) : FFd(fd), FQueue(u"Market writer", most) {}

// Each piece carries its own file offset. After the first failed write the later pieces are
// skipped, as the file is already incomplete. As with hashing, keeper must hold the data until it
// is written.
void TWriteBehind::Add(std::shared_ptr<void> keeper, const void* data, Int64 len, Int64 at) {
  if (!FQueue.Threaded()) {
    if (!FFailed && !WriteAll(FFd, data, len, at)) FFailed = true;
    return;
  }
  FQueue.Add([this, keeper = std::move(keeper), data, len, at] {
    if (!FFailed && !WriteAll(FFd, data, len, at)) FFailed = true;
  });
}

// Can be asked midway to stop early, but true then says nothing about pieces still waiting; only
// Finish answers for all of them.
bool TWriteBehind::Ok() {
  return !FFailed && !FQueue.Lost();
}

bool TWriteBehind::Finish() {
  FQueue.Drain();
  return Ok();
}

// Hashes size bytes from offset. done is added to, not reset, so several calls can share one
// progress total. Throws EMarket if the data ends early or a piece was lost; a size of 0 reads
// nothing and gives the MD5 of no data.
UnicodeString MD5Fd(int fd, const UnicodeString& path, Int64 offset, Int64 size,
                    const TMktProgressProc& progress, const TMktCancelFunc& cancel, const UnicodeString& text,
                    Int64& done, Int64 total) {
  const Int64 piece = std::min<Int64>(kMktBuffer, std::max<Int64>(size, 1));
  // A ring of pieces: one is read while the ones before it are hashed behind (at most ring - 1 wait
  // there, so the piece read into is never one still to be hashed). The ring outlives the hash, whose
  // end waits for what it still holds.
  constexpr int kRing = 3;
  // Data that fits one piece gets a single buffer, which makes the hash's limit 0, so it is hashed
  // in place without a thread.
  std::vector<std::vector<unsigned char>> ring(size > piece ? kRing : 1,
                                               std::vector<unsigned char>(static_cast<size_t>(piece)));
  THashBehind hash(static_cast<int>(ring.size()) - 1);
  Int64 remaining = size, at = offset;
  for (size_t k = 0; remaining > 0; ++k) {
    CheckCancel(cancel);
    // With three buffers the limit is 2: adding piece 2 waits until piece 0 is hashed, so piece 3
    // can reuse buffer 0.
    std::vector<unsigned char>& buffer = ring[k % ring.size()];
    const Int64 want = std::min<Int64>(piece, remaining);
    // A short read is fine, as the position moves on by what was read. Nothing read while bytes
    // remain means the file is shorter than expected.
    const Int64 got = fsys::ReadAt(fd, buffer.data(), want, at);
    if (got < 1) throw EMarket(u"Could not read " + path);
    hash.Add(nullptr, buffer.data(), got);
    remaining -= got;
    at += got;
    done += got;
    Report(progress, text, done, total);
  }
  const UnicodeString hex = hash.Hex();
  if (hex.empty()) throw EMarket(u"Could not check " + path);
  return hex;
}

// Finishes the context, so it can be called once per digest. Each byte gives two lowercase digits,
// high half first: 0x3f becomes "3f", and an MD5 of 16 bytes becomes 32 characters.
UnicodeString MD5Hex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  static const char16_t* hex = u"0123456789abcdef";
  UnicodeString out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Clears the caller's own holder, so the next try has to get a new client. An error from
// Disconnect is ignored because the connection is being given up anyway.
void DropClient(IFileServiceClientHolder& client) {
  if (!client) return;
  client->o()->AddTransportError();
  try {
    client->o()->Disconnect();
  } catch (const std::exception&) {
  }
  client = nullptr;
}

// Must be called from inside a catch block, since the bare throw passes on the exception being
// handled. Returns only if another try should follow, after the wait; otherwise it throws.
void TransferTryFailed(const std::exception& e, const UnicodeString& what, const UnicodeString& name,
                       int attempt, IFileServiceClientHolder& client) {
  const UnicodeString message = ExceptionMessage(e);
  // A stop by the user is no transfer error: it goes on unchanged, without a log line, a retry or
  // the loss of the client.
  if (dynamic_cast<const EMarket*>(&e) && message == u"Stopped") throw;
  Log(u"Market: " + what + u" of " + name + u" failed (try " + Num(attempt) + u"): " + message);
  DropClient(client);
  if (attempt >= kMktTries) throw EMarket(u"Could not " + what + u" " + name + u": " + message);
  // The wait grows with each try: 2 seconds after the first, 4 after the second.
  RetrySleep(attempt * 2000);
}

// The hook is copied under the lock and called outside it, so a long sleep does not block the
// other seam functions.
void RetrySleep(Int64 ms) {
  std::function<void(Int64)> s;
  {
    std::lock_guard g(GSeamLock);
    s = GSleep;
  }
  if (s)
    s(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace mkt

using namespace mkt;

// Zero or less brings back the default kMktPartSize.
void MktSetPartSize(Int64 bytes) {
  std::lock_guard g(GSeamLock);
  GPartSize = bytes;
}

Int64 MktPartSize() {
  std::lock_guard g(GSeamLock);
  return GPartSize > 0 ? GPartSize : kMktPartSize;
}

// An empty function brings back the real sleep.
void MktSetRetrySleep(std::function<void(Int64)> sleep) {
  std::lock_guard g(GSeamLock);
  GSleep = std::move(sleep);
}

UnicodeString TMktInstalled::LaunchFile() const {
  return Slashed(folder) + launch;
}

// The result ends in a slash, which RecordDir relies on when it appends to it. A setting that is
// empty or only blanks selects the "Visualizers" folder.
UnicodeString MktInstallRoot() {
  UnicodeString root = Trim(APGet(kMktInstallRootSetting, u""));
  if (root.empty()) root = Slashed(MachineSettingsDir()) + u"Visualizers";
  return Slashed(root);
}

UnicodeString RecordDir() {
  return MktInstallRoot() + u"installed/";
}

UnicodeString LocalPath(const UnicodeString& root, const UnicodeString& rel) {
  return Slashed(root) + rel;
}

// -1 means the status could not be read, which keeps a missing file apart from an empty one.
Int64 LocalSize(const UnicodeString& path) {
  fsys::TFileStatus st;
  if (!fsys::Stat(U8(path), st)) return -1;
  return st.Size;
}

// Time of last change as a single number of nanoseconds: 5 s and 20 ns give 5000000020. -1 if the
// status cannot be read.
Int64 LocalStamp(const UnicodeString& path) {
  fsys::TFileStatus st;
  if (!fsys::Stat(U8(path), st)) return -1;
  return st.Modified.Seconds * 1000000000 + st.Modified.Nanoseconds;
}

// Sets install.RecordFile as well as writing it. The file is named after the release id, so
// writing the same release again replaces its record.
void WriteRecord(TMktInstalled& install, const std::vector<TRecFile>& files) {
  ForceDirectories(RecordDir());
  install.RecordFile = RecordDir() + Num(install.releaseid) + u".txt";
  std::string text;
  // Values are written without escaping: a line break ends a value, and a tab ends a field of an F
  // line.
  auto line = [&](const UnicodeString& s) { text += U8(s) + "\n"; };
  line(u"releaseid=" + Num(install.releaseid));
  line(u"slug=" + install.slug);
  line(u"name=" + install.name);
  line(u"platform=" + install.platform);
  line(u"version=" + install.version);
  line(u"channel=" + install.channel);
  line(u"launch=" + install.launch);
  line(u"folder=" + install.folder);
  line(u"origin=" + install.origin);
  for (const TRecFile& f : files)
    line(u"F\t" + f.Rel + u"\t" + Num(f.size) + u"\t" + Num(f.Stamp) + u"\t" + f.Checksums);
  const std::string target = U8(install.RecordFile), temp = target + ".new";
  {
    // The block closes the file before the rename. The flush comes before the test because a full
    // disk may show only once the buffered text is really written.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw EMarket(u"Could not write " + install.RecordFile + u".new");
  }
  // rename replaces the old record at once: there is no moment without a record.
  fsys::Rename(temp, target);
}

// Both outputs are cleared first and may be partly filled when the result is false. Unknown keys
// and lines without "=" are skipped; a release id above 0 and a folder are required.
bool ReadRecord(const UnicodeString& path, TMktInstalled& install, std::vector<TRecFile>& files) {
  install = TMktInstalled();
  files.clear();
  std::ifstream in(U8(path), std::ios::binary);
  if (!in) return false;
  install.RecordFile = path;
  std::string raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const UnicodeString l = UTF8ToString(raw);
    // File lines are recognised before the search for "=", because a file name may contain that
    // character.
    if (l.size() > 2 && l[0] == u'F' && l[1] == u'\t') {
      std::vector<UnicodeString> f;
      size_t start = 2;
      for (;;) {
        const size_t tab = l.find(u'\t', start);
        f.push_back(l.substr(start, tab == UnicodeString::npos ? UnicodeString::npos : tab - start));
        if (tab == UnicodeString::npos) break;
        start = tab + 1;
      }
      // Fields go by position, as WriteRecord puts them: path, size, stamp, checksums. A line with
      // fewer than four is dropped; an unreadable size becomes -1 and an unreadable stamp 0.
      if (f.size() >= 4) files.push_back({f[0], StrToInt64Def(f[1], -1), StrToInt64Def(f[2], 0), f[3]});
      continue;
    }
    // Splits at the first "=" only, so "name=a=b" keeps the value "a=b".
    const size_t eq = l.find(u'=');
    if (eq == UnicodeString::npos) continue;
    const UnicodeString key = l.substr(0, eq), value = l.substr(eq + 1);
    if (key == u"releaseid")
      install.releaseid = StrToInt64Def(value, 0);
    else if (key == u"slug")
      install.slug = value;
    else if (key == u"name")
      install.name = value;
    else if (key == u"platform")
      install.platform = value;
    else if (key == u"version")
      install.version = value;
    else if (key == u"channel")
      install.channel = value;
    else if (key == u"launch")
      install.launch = value;
    else if (key == u"folder")
      install.folder = value;
    else if (key == u"origin")
      install.origin = value;
  }
  return install.releaseid > 0 && !install.folder.empty();
}

namespace {

// A missing record folder gives an empty list. The ending test also passes over a leftover
// "12.txt.new" from an unfinished WriteRecord.
std::vector<UnicodeString> RecordNames() {
  std::vector<UnicodeString> out;
  std::error_code ec;
  for (fs::directory_iterator it(U8(RecordDir()), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) out.push_back(UTF8ToString(n));
  }
  return out;
}

}  // namespace

// Reads the records afresh on each call. An install whose launch file is gone is left out, but its
// record stays on disk.
std::vector<TMktInstalled> MktInstalls() {
  std::vector<TMktInstalled> out;
  for (const UnicodeString& n : RecordNames()) {
    TMktInstalled i;
    std::vector<TRecFile> files;
    // A launch file or a bundle folder (links followed).
    fsys::TFileStatus st;
    if (ReadRecord(RecordDir() + n, i, files) && fsys::Stat(U8(i.LaunchFile()), st)) out.push_back(i);
  }
  return out;
}

// install is left unchanged when nothing matches.
bool MktInstallOf(Int64 releaseid, TMktInstalled& install) {
  for (const TMktInstalled& i : MktInstalls())
    if (i.releaseid == releaseid) {
      install = i;
      return true;
    }
  return false;
}

// Compares text only, ignoring outer blanks and one trailing slash; links and ".." are not
// resolved.
bool SamePath(const UnicodeString& a, const UnicodeString& b) {
  return Unslashed(Trim(a)) == Unslashed(Trim(b));
}

// Several releases may share a launch path; the highest release id wins. The found test keeps
// whatever the caller passed in install out of the comparison.
bool MktInstallForPath(const UnicodeString& path, TMktInstalled& install) {
  bool found = false;
  for (const TMktInstalled& i : MktInstalls())
    if (SamePath(i.LaunchFile(), path) && (!found || i.releaseid > install.releaseid)) {
      install = i;
      found = true;
    }
  return found;
}

// Files are deleted only for origin "download" and only below the install root. In other cases
// just the record goes and the files stay.
void MktRemoveInstall(const TMktInstalled& install) {
  if (install.origin == u"download" && !install.folder.empty()) {
    // Both sides canonical (links and ".." resolved), compared part by part: "/root/x/../../etc" or a
    // folder named "/rootx" never counts as inside "/root".
    const fs::path root(Canonical(MktInstallRoot())), folder(Canonical(install.folder));
    auto r = root.begin(), f = folder.begin();
    bool inside = true;
    for (; r != root.end(); ++r, ++f) {
      if (r->empty()) continue;
      if (f == folder.end() || *r != *f) {
        inside = false;
        break;
      }
    }
    // Parts must be left over in folder after the root's: with root "/data/v", "/data/v/x" is
    // deleted but "/data/v" itself is not.
    if (inside && f != folder.end()) {
      Log(u"Market: removing " + install.folder);
      DeleteTree(install.folder);
    }
  }
  // The record goes last, so a removal cut short still leaves the install on record to be removed
  // again.
  if (!install.RecordFile.empty()) fsys::Unlink(U8(install.RecordFile));
}

void DeleteTree(const UnicodeString& folder) {
  std::error_code ec;
  const fs::path p(U8(folder));
  // The names are collected first, so that deleting does not disturb the directory listing in
  // progress.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const fs::path& e : entries) {
    // The status is that of the entry itself, so a link to a folder is unlinked and the folder it
    // points to is not entered.
    fsys::TFileStatus st;
    if (!fsys::LinkStat(e.string(), st)) continue;
    if (st.IsLink())
      fsys::Unlink(e.string());
    else if (st.IsDirectory())
      DeleteTree(UTF8ToString(e.string()));
    else
      fsys::Unlink(e.string());
  }
  // Last, because a folder has to be empty before it can be removed.
  fsys::RemoveDir(p.string());
}

// Lists recorded files keyed by size and checksums, such as "12|abc". Sizes and stamps come from
// the record and the disk is not looked at, so a listed file may have changed or gone. Unlike
// MktInstalls, installs without their launch file are included.
std::vector<TReuse> ReuseSources() {
  std::vector<TReuse> out;
  for (const UnicodeString& n : RecordNames()) {
    TMktInstalled i;
    std::vector<TRecFile> files;
    if (!ReadRecord(RecordDir() + n, i, files)) continue;
    for (const TRecFile& f : files)
      if (!f.Checksums.empty())
        out.push_back({Num(f.size) + u"|" + f.Checksums, LocalPath(i.folder, f.Rel), f.size, f.Stamp});
  }
  return out;
}

}  // namespace zp
