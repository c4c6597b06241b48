// The upload outbox: tickets for local files that should reach a cloud library, processed later by a
// retry walk; a finished upload leaves an ".uploaded" receipt that lets the next backup skip the file
// without reading it.
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/validation.h"
#include "foundation/threads/managed_thread.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_routines.h"

#include <algorithm>
#include <filesystem>

namespace zp {

using namespace cloud;

namespace {

// Turns files into upload tickets and later works those tickets off. QueueUpload compares a file
// with its receipt, first by time and then by MD5, and writes a ticket under Root/outbox when
// neither proves the copy current. RetryUploads walks that folder and hands each ticket to
// ProcessTicket, which uploads the source, writes the receipt and then deletes the ticket. The
// receipt text "verified|part|leaf|checksum" is the contract between both halves: ProcessTicket
// writes it, and QueueUpload and InSyncByReceipt match it literally, so its format must change in
// all of them together. State lives on disk, so waiting tickets survive a restart.
constexpr char16_t kZeroChecksum[] = u"00000000000000000000000000000000";

// Equal times count as "not before", so a receipt written within the same clock tick as its source
// is still fresh: 10 s 500 ns against 10 s 500 ns gives true, against 10 s 501 ns false.
bool NotBefore(const fsys::TFileTime& a, const fsys::TFileTime& b) {
  if (a.Seconds != b.Seconds) return a.Seconds > b.Seconds;
  return a.Nanoseconds >= b.Nanoseconds;
}

bool ModifiedNotBefore(const UnicodeString& a, const UnicodeString& b) {
  fsys::TFileStatus sa, sb;
  return fsys::Stat(CloudOS(a), sa) && fsys::Stat(CloudOS(b), sb) && NotBefore(sa.Modified, sb.Modified);
}

// A missing or unreadable file gives an empty text, which can't equal a "verified|..." line, so
// callers treat it as having no receipt.
UnicodeString ReadTrimmed(const UnicodeString& path) {
  try {
    return Trim(CloudReadText(path));
  } catch (const Exception&) {
    return u"";
  }
}

// The trimmed text of a receipt that is a file modified not before the source. The receipt is read
// through the remembered reads: a backup pass over unchanged files costs per file one status of the
// receipt and one of the source (the first pass opens and reads each receipt). False when the receipt
// is missing, a folder, unreadable or older than the source.
bool ReadFreshReceipt(const UnicodeString& receipt, const UnicodeString& source,
                      const fsys::TFileStatus& known, UnicodeString& text, fsys::TFolderHandles* folders) {
  std::string bytes;
  fsys::TFileStatus rs, ss = known;
  if (!CloudReadRemembered(receipt, bytes, rs, folders)) return false;
  // A status the caller already holds is used as it is; a source is looked up here only when its
  // kind is fkUnknown.
  if (ss.Kind == fsys::fkUnknown && !fsys::StatVia(folders, CloudOS(source), ss)) return false;
  if (!NotBefore(rs.Modified, ss.Modified)) return false;
  // A UTF-8 byte order mark would sit before "verified|" and make the callers' prefix test at
  // position 0 fail, so it is cut off first.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  text = Trim(UTF8ToString(bytes));
  return true;
}

TNVList LoadTicket(const UnicodeString& ticket) {
  TNVList list = NewNVList();
  list->LoadFromString(CloudReadText(ticket), false);
  return list;
}

// Another ticket of the same library part for the same source path, written after this one: the
// source changed and was queued again under its new checksum.
bool NewerTicketFor(const UnicodeString& ticket, const UnicodeString& path) {
  // A ticket lies at outbox/part/checksum/leaf.upload, so two steps up is the part folder. For
  // outbox/7/aaa/song.mp4.upload the loop looks for outbox/7/bbb/song.mp4.upload and the like:
  // same leaf, other checksum.
  const UnicodeString checksumFolder = CloudFolderOf(ticket);
  const UnicodeString partFolder = CloudFolderOf(checksumFolder);
  const UnicodeString leaf = CloudNameOf(ticket);
  bool found = false;
  ListFolder(CloudOS(partFolder), [&](const std::string& name, const fsys::TFileStatus& st) {
    if (found || !st.IsDirectory()) return;
    const UnicodeString other = Join(Join(partFolder, UTF8ToString(name)), leaf);
    if (other == ticket || !CloudFileExists(other) || !ModifiedNotBefore(other, ticket)) return;
    try {
      // The leaf alone is not proof, since files from different folders can share a name; the Path
      // inside the ticket decides. A ticket that can't be read counts as no match.
      found = LoadTicket(other)->GetItemEx(u"Path", u"") == path;
    } catch (const Exception&) {
    }
  });
  return found;
}

// Counts by the same rules as the walk in RetryUploads (subfolders entered, links skipped,
// ".upload" only), so the total shown as progress matches the tickets the walk will meet.
LongInt CountTickets(const std::string& folder) {
  LongInt n = 0;
  ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
    if (st.IsDirectory())
      n += CountTickets(folder + "/" + name);
    else if (!st.IsLink() && ExtOf(UTF8ToString(name)) == u".upload")
      ++n;
  });
  return n;
}

}  // namespace

// Readers and writers of receipts get the location here, so they agree on it. Where the source may
// not be written beside, the receipt goes under Root/receipts, named by the MD5 of the absolute,
// normalized path; "a/../b.mp3" and "b.mp3" therefore share one receipt.
UnicodeString TCloudLibraryCache::ReceiptPath(const UnicodeString& path) const {
  if (!Source || Source->WritesBeside(path)) return path + u".uploaded";
  const auto abs = std::filesystem::absolute(CloudOS(path)).lexically_normal();
  return Root + u"/receipts/" + MD5Text(LowerCase(UTF8ToString(abs.string()))) + u".uploaded";
}

// Without a key set nothing is known about the cloud's content, so the answer is true and the
// receipt alone decides.
bool TCloudLibraryCache::InCloud(UnicodeStringView hash, UnicodeStringView name) const {
  return !CloudKeys || CloudKeys->count(CloudKey(hash, name)) > 0;
}

// Passes an empty status, so the receipt check looks up the source's time itself.
UnicodeString TCloudLibraryCache::QueueUpload(Int64 WHID, const UnicodeString& path,
                                              const UnicodeString& name, bool recheck) {
  return QueueUpload(WHID, path, name, recheck, fsys::TFileStatus{});
}

// Answers from the receipt without reading the media file: the stored hash must equal the checksum
// the caller expects and still be in the cloud. It queues nothing, so false only means that the
// receipt is no proof.
bool TCloudLibraryCache::InSyncByReceipt(Int64 WHID, const UnicodeString& path, const UnicodeString& name,
                                         const fsys::TFileStatus& sourceStatus, UnicodeStringView checksum) {
  if (WHID < 1) return false;
  const Int64 owner = Source ? Source->UploadOwner(path) : 0;
  if (owner < 0 || (owner > 0 && owner != UserID)) return false;
  const UnicodeString part = owner > 0 ? u"personal-" + IntToStr(owner) : IntToStr(WHID);
  // The part belongs to the match: "verified|7|song.mp4|" says nothing about library 8 or about
  // "personal-42", so a file moved between them is uploaded again.
  const UnicodeString prefix = u"verified|" + part + u"|" + CloudLeaf(name) + u"|";
  UnicodeString stored;
  if (!ReadFreshReceipt(ReceiptPath(path), path, sourceStatus, stored, Folders) ||
      stored.rfind(prefix, 0) != 0)
    return false;
  // The view points into stored, which must stay alive and unchanged while hash is in use.
  const UnicodeStringView hash = UnicodeStringView(stored).substr(prefix.size());
  if (!SameText(hash, checksum) || !InCloud(hash, name)) return false;
  if (UploadProgress) ++UploadProgress->InSync;
  return true;
}

// Returns the ticket's path, or an empty string when nothing was queued: no valid library, a file
// that is not this user's to upload, or a copy already in sync. The checks run from cheap to
// costly, and the MD5 is taken only when the fresh receipt does not settle it. With recheck both
// receipt tests are skipped and a ticket is written in any case.
UnicodeString TCloudLibraryCache::QueueUpload(Int64 WHID, const UnicodeString& path,
                                              const UnicodeString& name, bool recheck,
                                              const fsys::TFileStatus& sourceStatus) {
  if (WHID < 1) return u"";
  const Int64 owner = Source ? Source->UploadOwner(path) : 0;
  if (owner < 0 || (owner > 0 && owner != UserID)) return u"";
  const UnicodeString part = owner > 0 ? u"personal-" + IntToStr(owner) : IntToStr(WHID);
  const UnicodeString receipt = ReceiptPath(path);
  const UnicodeString leaf = CloudLeaf(name);
  const UnicodeString prefix = u"verified|" + part + u"|" + leaf + u"|";
  UnicodeString stored;
  if (!recheck && ReadFreshReceipt(receipt, path, sourceStatus, stored, Folders)) {
    if (stored.rfind(prefix, 0) == 0 && InCloud(stored.substr(prefix.size()), name)) {
      if (UploadProgress) ++UploadProgress->InSync;
      return u"";
    }
  }
  SetCurrent(u"checking " + leaf);
  const UnicodeString checksum = MD5File(path);
  if (checksum.empty()) throw ECloudLibrary(u"Cannot checksum backup file: " + path);
  // Reached also when the receipt is older than the source. A file that was touched but kept its
  // content has the same checksum, so it counts as in sync and is not sent again.
  if (!recheck && CloudFileExists(receipt) && ReadTrimmed(receipt) == prefix + checksum) {
    if (InCloud(checksum, name)) {
      if (UploadProgress) ++UploadProgress->InSync;
      return u"";
    }
    CloudLog(u"[CLOUD] verified copy missing from the cloud; uploading again name=" + name);
  }
  // The checksum in the path makes queueing the same content twice land on the same ticket, while
  // changed content gets a ticket of its own, which NewerTicketFor later finds.
  const UnicodeString ticket = Root + u"/outbox/" + part + u"/" + checksum + u"/" + leaf + u".upload";
  // A personal file is stored with Library=0 and its owner; ProcessTicket asks for the owner's
  // library at upload time.
  UnicodeString text = u"Library=" + IntToStr(owner > 0 ? 0 : WHID) + u"\n";
  if (owner > 0) text += u"Owner=" + IntToStr(owner) + u"\n";
  text +=
      u"Path=" + path + u"\nName=" + leaf + u"\nChecksum=" + checksum + u"\nStamp=" + FileStamp(path) + u"\n";
  CloudAtomicText(ticket, text);
  TrackUpload(ticket, path, true);
  CloudLog(u"[CLOUD] upload queued library=" + part + u" name=" + name + u" source=" + path);
  return ticket;
}

// True means the ticket needs no more work: uploaded, dropped or already gone. False leaves it in
// the outbox for a later walk. Reading the ticket happens outside the try block, so a malformed
// one throws to the caller.
bool TCloudLibraryCache::ProcessTicket(const UnicodeString& ticket) {
  if (!CloudFileExists(ticket)) return true;
  // Serializes workers on one ticket. The test before it avoids waiting for nothing; the one after
  // it is needed because the previous holder may have deleted the ticket meanwhile.
  TNamedHold hold(u"cloud-ticket:" + ticket);
  if (!CloudFileExists(ticket)) return true;  // finished by another worker meanwhile
  TNVList list = LoadTicket(ticket);
  const UnicodeString path = list->GetItemEx(u"Path", u"");
  const UnicodeString name = list->GetItemEx(u"Name", u"");
  Int64 library = list->GetItemEx(u"Library", Int64(0));
  UnicodeString checksum = list->GetItemEx(u"Checksum", u"");
  Int64 owner = list->GetItemEx(u"Owner", Int64(0));
  if (Source) {
    const Int64 current = Source->UploadOwner(path);
    // Ownership may have changed since queueing, so a nonzero answer from the source replaces the
    // ticket's Owner; zero leaves the stored one standing.
    if (current != 0) owner = current;
  }
  if (owner < 0) return false;
  if (owner > 0 && owner != UserID) {
    CloudDeleteFile(ticket);
    TrackUpload(ticket, path, false);
    CloudLog(u"[CLOUD] upload dropped, another DJ's personal song: " + path);
    return true;
  }
  UnicodeString part;
  if (owner > 0) {
    library = Source ? Source->PersonalLibrary(owner) : 0;
    // The personal library is not known yet, so the ticket is kept rather than dropped.
    if (library < 1) return false;
    part = u"personal-" + IntToStr(owner);
  } else {
    part = IntToStr(library);
  }
  auto drop = [&](const UnicodeString& why) {
    CloudDeleteFile(ticket);
    TrackUpload(ticket, path, false);
    CloudLog(u"[CLOUD] upload dropped, " + why + u": " + path);
    return true;
  };
  try {
    SetCurrent(name);
    const UnicodeString stamp = list->GetItemEx(u"Stamp", u"");
    const bool exists = CloudFileExists(path);
    // A ticket without a usable checksum gets one from the file as it is now.
    if ((checksum.empty() || checksum == kZeroChecksum) && exists) checksum = LowerCase(MD5File(path));
    // A ticket whose source is gone can never finish; one whose source changed while a newer ticket
    // of the same file waits is superseded. Either would stay forever and keep its group in the cache.
    if (!exists) return drop(u"the source is gone");
    // A matching stamp spares hashing the file. When the stamp differs, the checksum is compared,
    // so a file with a new time but old content still goes up under this ticket.
    bool unchanged = !checksum.empty() && !stamp.empty() && FileStamp(path) == stamp;
    if (!unchanged) {
      const UnicodeString current = MD5File(path);
      unchanged = !checksum.empty() && SameText(current, checksum);
      if (!unchanged) {
        // Superseded: the changed file waits in a newer ticket, or its new content already went up.
        if (NewerTicketFor(ticket, path) ||
            ReadTrimmed(ReceiptPath(path)) == u"verified|" + part + u"|" + name + u"|" + current)
          return drop(u"a newer copy is queued or uploaded");
        throw ECloudLibrary(u"Backup source changed or disappeared");
      }
    }
    // Cleared before the call so that the value read afterwards belongs to this upload and not to
    // an earlier one; it separates files really sent from those merely verified.
    if (Source) Source->Transferred = false;
    if (!Source || !Source->UploadFile(library, path, name, checksum))
      throw ECloudLibrary(u"Cloud upload did not complete");
    // The receipt comes before the deletion. If the process ends between the two, the ticket is
    // simply tried again; in the other order the finished upload would leave no trace.
    CloudAtomicText(ReceiptPath(path), u"verified|" + part + u"|" + name + u"|" + checksum);
    CloudDeleteFile(ticket);
    TrackUpload(ticket, path, false);
    if (UploadProgress) {
      ++UploadProgress->Verified;
      if (Source->Transferred) {
        ++UploadProgress->Uploaded;
        UploadProgress->BytesUploaded += std::max<Int64>(0, CloudFileSize(path));
      }
    }
    CloudLog(u"[CLOUD] upload complete library=" + IntToStr(library) + u" name=" + name);
    return true;
  } catch (const std::exception& e) {
    const UnicodeString message = Redacted(ExceptionMessage(e));
    // The reason is saved in the ticket itself, after redaction, and the ticket stays. A failure
    // to save it is logged and not thrown, so the upload still ends as pending.
    SetNV(list.get(), u"LastError", message);
    try {
      CloudAtomicText(ticket, list->ToString());
    } catch (const std::exception& saveError) {
      CloudLog(u"[CLOUD] cannot save upload ticket " + ticket + u": " + ExceptionMessage(saveError));
    }
    if (UploadProgress) ++UploadProgress->Retry;
    CloudLog(u"[CLOUD] upload pending name=" + name + u" reason=" + message);
    return false;
  }
}

void TCloudLibraryCache::RetryUploads() {
  // One walk per cache root at a time; ProcessTicket takes its own hold for each ticket inside
  // this one.
  TNamedHold hold(u"cloud-cache-uploads:" + Root);
  const std::string outbox = CloudOS(Root + u"/outbox");
  if (UploadProgress) UploadProgress->Tickets = CountTickets(outbox);
  // A std::function because the lambda has to call itself for subfolders.
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    bool stop = false;
    ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
      if (stop) return;
      const std::string path = folder + "/" + name;
      if (st.IsDirectory()) {
        walk(path);
        return;
      }
      if (st.IsLink() || ExtOf(UTF8ToString(name)) != u".upload") return;
      // The stop flag belongs to one folder level. Outer levels go on listing, but every ticket
      // they reach passes this test first, so no new upload starts during shutdown.
      if (ApplicationShutdown) {
        stop = true;
        return;
      }
      const UnicodeString ticket = UTF8ToString(path);
      try {
        ProcessTicket(ticket);
      } catch (const std::exception& e) {
        // One unreadable ticket never stops the walk: the others still get their retry.
        CloudLog(u"[CLOUD] unreadable upload ticket " + ticket + u": " + Redacted(ExceptionMessage(e)));
      }
    });
  };
  walk(outbox);
}

}  // namespace zp
