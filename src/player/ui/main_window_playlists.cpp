// Playlist files: the setlist stored as plain text, one playlist entry (the absolute path of a track's
// params file) a line. The File menu loads a playlist (appending its entries to the setlist), saves the
// setlist to the current playlist file or to a chosen one, loads the metadata folder's default playlist
// and shuffles the setlist. Saves copy the entries on the GUI thread and write them in the background in
// the lane "SavePlaylist", where a newer save cancels an older one that has not written yet; the file is
// replaced atomically, so a save that fails or is cut off leaves the previous playlist whole.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/files/file_compare.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "gui/lcl/dialogs.h"
#include "player/tool_forms/progress_form.h"
#include "player/ui/main_window.h"

namespace zp {

using lcl::BeginProgress;
using lcl::EndProgress;
using lcl::NewMenuItem;
using lcl::ShowProgress;
using lcl::TMenuItem;

namespace {

const char16_t* const PlaylistExt = u".radizuzudev";

// The file's lines, any of the usual line ends, empty lines left out (through the string list, which
// also reads UTF-16 text).
std::vector<UnicodeString> PlaylistLines(const UnicodeString& file) {
  TStringList* lines = New<TStringList>();
  std::vector<UnicodeString> out;
  try {
    lines->LoadFromFile(file);
    for (NativeInt i = 0; i < lines->GetCount(); ++i) {
      UnicodeString line = lines->Item(i);
      while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n')) line.pop_back();
      if (!line.empty()) out.push_back(std::move(line));
    }
  } catch (...) {
    lines->Free();
    throw;
  }
  lines->Free();
  return out;
}

// The file's bytes as read; false when there is no file of that name (nothing there, or a folder). The
// open and the first read themselves tell whether a file is there: the name is looked up once more only
// when one of them fails, to tell a missing file or a folder (which opens, but does not read) from a
// file that cannot be read, whose error is raised. The size is asked for once the first read has shown
// the name to be a file.
bool PlaylistBytes(const UnicodeString& file, std::string& bytes) {
  TFileStream* opened = nullptr;
  try {
    opened = New<TFileStream>(file, static_cast<Word>(fmOpenRead | fmShareDenyWrite));
  } catch (const EFOpenError&) {
    if (!FileExistsEx(file)) return false;
    throw;
  }
  TOwned<TFileStream> fs(opened);
  char head[16 << 10];
  const Int64 first = fs->Read(head, Int64(sizeof head));
  if (first < 0) {
    if (!FileExistsEx(file)) return false;
    throw EReadError(u"Stream read error");
  }
  const Int64 size = std::max(fs->GetSize(), first);
  bytes.resize(size_t(size));
  std::memcpy(bytes.data(), head, size_t(first));
  if (size > first) fs->ReadBuffer(bytes.data() + first, size - first);
  return true;
}

// The entries of a playlist file's bytes, each made absolute against the metadata folder: one a line,
// any of the usual line ends, empty lines left out. A playlist is UTF-8 text (with or without its
// mark), each line decoded straight into its entry (a line end is never part of a UTF-8 sequence, so
// this reads as decoding the whole text and cutting it does); a file marked as UTF-16 goes through the
// string list. The lines of an ASCII text are widened unit for unit, without the decoder.
struct TPlaylistEntries {
  std::vector<UnicodeString> Entries;
  // The text is exactly its entries, each followed by a line feed: ASCII, no mark, no carriage return,
  // no empty line, every line absolute and the last one ended. Such a file is byte for byte what a save
  // of these entries writes.
  bool TextIsEntries = false;
};

TPlaylistEntries PlaylistEntries(const UnicodeString& file, std::string_view text,
                                 const UnicodeString& meta) {
  TPlaylistEntries r;
  std::vector<UnicodeString>& out = r.Entries;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    out = PlaylistLines(file);
    for (UnicodeString& e : out) e = GetAbsoluteFileName(meta, e);
    return r;
  }
  const bool marked = text.starts_with("\xEF\xBB\xBF");
  if (marked) text.remove_prefix(3);
  // One pass over the whole text for its high bits, eight bytes at a time, so that no line needs its
  // own test.
  std::uint64_t high = 0;
  size_t k = 0;
  for (; k + 8 <= text.size(); k += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + k, 8);
    high |= w;
  }
  for (; k < text.size(); ++k) high |= static_cast<unsigned char>(text[k]);
  const bool ascii = (high & 0x8080808080808080ull) == 0;
  bool exact = !marked && ascii && !text.empty() && text.back() == '\n';
  out.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  const char* const p = text.data();
  auto decoded = [ascii](std::string_view line) {
    if (ascii) return UnicodeString(line.begin(), line.end());
    UnicodeString to;
    AssignUTF8(to, line);
    return to;
  };
  for (size_t at = 0; at < text.size();) {
    // The line ends at the first line feed or carriage return (one memchr for each, not a scan that
    // tests every byte against both).
    const void* lf = std::memchr(p + at, '\n', text.size() - at);
    size_t end = lf ? size_t(static_cast<const char*>(lf) - p) : text.size();
    if (const void* cr = std::memchr(p + at, '\r', end - at)) {
      end = size_t(static_cast<const char*>(cr) - p);
      exact = false;
    }
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      exact = false;
      continue;
    }
    if (line.front() == '/') {
      out.push_back(decoded(line));
    } else {
      exact = false;
      out.push_back(Slash(meta) + decoded(line));
    }
  }
  r.TextIsEntries = exact;
  return r;
}

}  // namespace

void TfrmZUZIzidaVuvid::BuildPlaylistDesign() {
  if (!mnuFile) return;
  auto item = [this](const char16_t* caption, void (TfrmZUZIzidaVuvid::*handler)(TObject*)) {
    return NewMenuItem(this, caption, [this, handler](TObject* s) { (this->*handler)(s); });
  };
  LoadQueue1 = item(u"&Load Playlist", &TfrmZUZIzidaVuvid::LoadQueue1Click);
  mnuFile->Insert(0, LoadQueue1);
  if (SavePlaylist1) SavePlaylist1->OnClick = [this](TObject* s) { SavePlaylist1Click(s); };
  SaveQueue1 = item(u"Save Playlist &As", &TfrmZUZIzidaVuvid::SaveQueue1Click);
  LoadDefaultPlaylist1 = item(u"Load &Default Playlist", &TfrmZUZIzidaVuvid::LoadDefaultPlaylist1Click);
  ShufflePlaylist1 = item(u"&Shuffle Playlist", &TfrmZUZIzidaVuvid::ShufflePlaylist1Click);
  RemoveDuplicates1 = item(u"&Remove Duplicates", &TfrmZUZIzidaVuvid::RemoveDuplicates1Click);
  for (TMenuItem* i : {SaveQueue1, LoadDefaultPlaylist1, ShufflePlaylist1, RemoveDuplicates1})
    mnuFile->Add(i);
  ExportPlaylistFiles1 = NewMenuItem(this, u"Export Playlist Files");
  // "&Original" belongs to the karaoke and library side, which gives it its handler.
  Original1 = NewMenuItem(this, u"&Original");
  ranscodedSafe1 = item(u"&Transcoded Safe", &TfrmZUZIzidaVuvid::ranscodedSafe1Click);
  ExportPlaylistFiles1->Add(Original1);
  ExportPlaylistFiles1->Add(ranscodedSafe1);
  mnuFile->Add(ExportPlaylistFiles1);

  dlgSavePlaylist = NewComponent<lcl::TSaveDialog>(this);
  dlgSavePlaylist->DefaultExt = PlaylistExt;
  dlgSavePlaylist->Filter = u"ZAD Playlist|*.radizuzudev";
  dlgopenPlaylist = NewComponent<lcl::TOpenDialog>(this);
  dlgopenPlaylist->DefaultExt = PlaylistExt;
  dlgopenPlaylist->Filter = u"*.radizuzudev|*.radizuzudev";

  // The intermission panel's button (the karaoke side shows it while the setlist is empty).
  if (Panel13) {
    btnLoadDefaultPlaylist = NewControl<TZDButton>(Panel13);
    btnLoadDefaultPlaylist->SetName(u"btnLoadDefaultPlaylist");
    btnLoadDefaultPlaylist->SetCaption(u"Default playlist");
    btnLoadDefaultPlaylist->Hint = u"Load the default intermission playlist (File > Load Default Playlist)";
    btnLoadDefaultPlaylist->SetBounds(360, 580, 160, 30);
    btnLoadDefaultPlaylist->OnClick = [this](TZDControl*) { btnLoadDefaultPlaylistClick(this); };
  }
}

UnicodeString TfrmZUZIzidaVuvid::DefaultPlaylistFile() const {
  TzpDecks* d = Decks.load();
  return (d ? d->MetaPathBase() : UnicodeString()) + u"default.radizuzudev";
}

void TfrmZUZIzidaVuvid::LoadPlaylist(const UnicodeString& file) {
  CurrentPlaylistFile = file;
  // Whether the file holds what this window last wrote: no save is under way when it is read, and none
  // starts before the load's own (see below).
  const bool noSaveUnderWay = CountLaneLive(u"SavePlaylist") == 0;
  const Int64 savesBefore = PlaylistSavesStarted;
  std::string bytes;
  if (!PlaylistBytes(file, bytes)) {
    lcl::ShowMessage(u"Playlist file not found: " + file);
    return;
  }
  TzpDecks* d = Decks.load();
  TPlaylistEntries read = PlaylistEntries(file, bytes, d ? d->MetaPathBase() : UnicodeString());
  std::vector<UnicodeString>& entries = read.Entries;
  // Entries loaded into a setlist that already has items would make the last entry's save rewrite
  // the loaded file with the merged setlist: that save is left out.
  LoadingIntoFilledSetlist = vlvQueue && vlvQueue->GetItemCount() > 0;
  const NativeInt n = NativeInt(entries.size());
  size_t text = SetlistDetailsWanted.PathText.size();
  for (const UnicodeString& e : entries) text += e.size();
  SetlistDetailsWanted.PathText.reserve(text);
  SetlistDetailsWanted.Reserve(entries.size());
  // The entries go in runs of a tenth, the bar moving once a run: a long playlist does not redraw it
  // for every line. The load runs on the GUI thread without a pass of the GUI loop, so no bar position
  // is drawn before it ends: more runs would only cost it their updates (each one also gives the window
  // the focus again).
  const NativeInt step = std::max<NativeInt>(1, n / 10);
  BeginProgress();
  try {
    for (NativeInt i = 0; i < n; i += step) {
      ShowProgress(LongInt(i), LongInt(n));
      AddSetlistEntries(std::span(entries).subspan(size_t(i), size_t(std::min(step, n - i))));
    }
  } catch (...) {
    LoadingIntoFilledSetlist = false;
    EndProgress();
    throw;
  }
  EndProgress();
  // What an add with its refresh does after the last entry (the play states, the re-bind, the save),
  // with the re-bind that follows a load done once. The intermission list, which every re-bind
  // rebuilds from the whole setlist, is rebuilt once the new rows have their titles: the details
  // read's fill re-binds for them. The save comes last, as it does after an add: its background write
  // starts once the GUI thread's part of the load is over.
  if (n > 0 && vlvQueue) vlvQueue->RefreshPlaybackState();
  if (n > 0 && SetlistDetailsPending()) {
    SyncQueueCopy();
    if (bindQueue) bindQueue->SyncFromVirtual();
    IntermissionAfterDetails = true;
  } else {
    SyncQueue();
  }
  if (n > 0 && !LoadingIntoFilledSetlist && vlvQueue && !CurrentPlaylistFile.empty()) {
    // The save would write the setlist's entries over the loaded file. When those are byte for byte
    // the file as read (a playlist this window wrote, loaded into an empty setlist) and no save of
    // this window has been under way since before the read, the file already holds them and is left
    // as it is. The setlist was empty and now holds the entries in their order, so a text the read
    // found to be exactly its entries needs no comparison with the rows.
    const bool same = (read.TextIsEntries && vlvQueue->GetItemCount() == n) || PlaylistTextIs(bytes);
    if (!(noSaveUnderWay && savesBefore == PlaylistSavesStarted && CurrentPlaylistFile == file && same))
      SavePlaylist(CurrentPlaylistFile);
  }
  LoadingIntoFilledSetlist = false;
  tmCombqueue->SetEnabled(true);
}

std::string TfrmZUZIzidaVuvid::PlaylistText() const {
  // Each entry goes to UTF-8 straight into the file's text, without a copy of its own.
  std::string text;
  if (!vlvQueue) return text;
  const NativeInt n = vlvQueue->GetItemCount();
  text.reserve(size_t(n) * 96);
  for (NativeInt i = 0; i < n; ++i) {
    const TVirtualListItem* item = vlvQueue->GetItem(i);
    const TStringList* sub = item->GetSubItems();
    const bool hasEntry = sub->GetCount() > QUEUE_SUB_ENTRY && !sub->Item(QUEUE_SUB_ENTRY).empty();
    AppendUTF8(text, hasEntry ? sub->Item(QUEUE_SUB_ENTRY) : item->GetCaption());
    text += '\n';
  }
  return text;
}

bool TfrmZUZIzidaVuvid::PlaylistTextIs(std::string_view text) const {
  if (!vlvQueue) return text.empty();
  // Entry by entry against the text, as PlaylistText would write it, without building that text. An
  // ASCII entry is its bytes: compared unit against byte in one pass without early exit (which the
  // compiler vectorizes); any other entry is encoded and compared.
  std::string encoded;
  size_t at = 0;
  for (NativeInt i = 0; i < vlvQueue->GetItemCount(); ++i) {
    const TVirtualListItem* item = vlvQueue->GetItem(i);
    const TStringList* sub = item->GetSubItems();
    const bool hasEntry = sub->GetCount() > QUEUE_SUB_ENTRY && !sub->Item(QUEUE_SUB_ENTRY).empty();
    const UnicodeStringView entry = hasEntry ? sub->Item(QUEUE_SUB_ENTRY) : item->GetCaption();
    const size_t n = entry.size();
    if (text.size() - at < n + 1) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
    unsigned high = 0, diff = 0;
    for (size_t k = 0; k < n; ++k) {
      high |= entry[k];
      diff |= unsigned(entry[k]) ^ bytes[k];
    }
    if (high < 0x80) {
      if (diff != 0) return false;
      at += n;
    } else {
      encoded.clear();
      AppendUTF8(encoded, entry);
      if (text.compare(at, encoded.size(), encoded) != 0) return false;
      at += encoded.size();
    }
    if (at >= text.size() || text[at] != '\n') return false;
    ++at;
  }
  return at == text.size();
}

// The playlist saves of a window: the last one asked for, and how far the writes have come. One write
// runs at a time; a write that ends while a newer save is wanted writes that one as well, so the last
// save asked for is always written, also when its own background write was cancelled before it ran.
struct TPlaylistWrites {
  std::mutex Lock;
  Int64 Wanted = 0, Written = 0;
  bool Writing = false;
  UnicodeString File;
  std::shared_ptr<const std::string> Text;

  void Want(const UnicodeString& file, std::shared_ptr<const std::string> text) {
    std::lock_guard g(Lock);
    ++Wanted;
    File = file;
    Text = std::move(text);
  }
  // Writes the last save wanted unless it is written; returns at once while another write runs (that
  // one writes it when it ends). A failed write raises and is not tried again.
  void WriteLast() {
    std::unique_lock g(Lock);
    if (Writing) return;
    while (Written < Wanted) {
      const Int64 at = Wanted;
      const UnicodeString file = File;
      const std::shared_ptr<const std::string> text = Text;
      Writing = true;
      g.unlock();
      try {
        WriteFileAtomic(file, *text);
      } catch (...) {
        g.lock();
        Written = std::max(Written, at);
        Writing = false;
        throw;
      }
      g.lock();
      Written = std::max(Written, at);
      Writing = false;
    }
  }
};

void TfrmZUZIzidaVuvid::SavePlaylist(const UnicodeString& file) {
  if (!vlvQueue) return;
  // The entries are copied here, so later changes of the setlist never reach a save already started.
  auto text = std::make_shared<const std::string>(PlaylistText());
  ++PlaylistSavesStarted;
  if (!PlaylistWrites) PlaylistWrites = std::make_shared<TPlaylistWrites>();
  PlaylistWrites->Want(file, std::move(text));
  LaneWork(
      lcl::lpCancelActive, u"SavePlaylist", nullptr,
      [writes = PlaylistWrites](TCommand* cmd) {
        if (cmd && cmd->IsCancelled()) return;
        writes->WriteLast();
      },
      nullptr, lcl::TWorkOptions{lcl::woCanCancel});
}

void TfrmZUZIzidaVuvid::WriteLastPlaylistSave() {
  if (!PlaylistWrites) return;
  try {
    PlaylistWrites->WriteLast();
  } catch (const std::exception& e) {
    Log(u"Playlist: the last save was not written: " + ExceptionMessage(e));
  }
}

void TfrmZUZIzidaVuvid::SavePlaylist() {
  if (LoadingIntoFilledSetlist) return;
  if (!CurrentPlaylistFile.empty()) SavePlaylist(CurrentPlaylistFile);
}

void TfrmZUZIzidaVuvid::SavePlaylist1Click(TObject*) {
  SavePlaylist();
}

void TfrmZUZIzidaVuvid::SaveQueue1Click(TObject*) {
  if (!dlgSavePlaylist || !dlgSavePlaylist->Execute()) return;
  SavePlaylist(dlgSavePlaylist->FileName);
  CurrentPlaylistFile = dlgSavePlaylist->FileName;
  UpdateMenuState();
}

void TfrmZUZIzidaVuvid::LoadQueue1Click(TObject*) {
  if (dlgopenPlaylist && dlgopenPlaylist->Execute()) {
    LoadPlaylist(dlgopenPlaylist->FileName);
    CurrentPlaylistFile = dlgopenPlaylist->FileName;
    UpdateMenuState();
    APPut(u"LastPlaylist", CurrentPlaylistFile);
  }
  tmCombqueue->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::LoadDefaultPlaylist1Click(TObject*) {
  LoadPlaylist(DefaultPlaylistFile());
  UpdateMenuState();
}

void TfrmZUZIzidaVuvid::btnLoadDefaultPlaylistClick(TObject* sender) {
  LoadDefaultPlaylist1Click(sender);
  RefreshIntermissionDisplay();
}

void TfrmZUZIzidaVuvid::ShufflePlaylist1Click(TObject*) {
  if (!vlvQueue || vlvQueue->GetItemCount() == 0) return;
  std::mt19937 random{std::random_device{}()};
  TPlaybackQueueState* state = vlvQueue->QueueState;
  TVirtualListItems* items = vlvQueue->Items;
  for (int round = 0; round < 10001; ++round) {
    const NativeInt count = items->GetCount();
    const NativeInt k =
        count < 2 ? 0 : NativeInt(std::uniform_int_distribution<NativeInt>(0, count - 2)(random));
    if (k == count - 1) continue;  // one item: it is already at the end
    TVirtualListItem* from = items->GetItem(k);
    const TStringList* sub = from->GetSubItems();
    std::vector<UnicodeString> values;
    for (NativeInt i = 0; i < sub->GetCount(); ++i) values.push_back(sub->Item(i));
    items->Add()->SetVal(from->GetCaption(), values);
    items->Delete(k);
    // The playing and next positions move with their items: item k went to the end.
    if (state) {
      auto follow = [&](auto& pos) {
        if (pos == k)
          pos = static_cast<std::remove_reference_t<decltype(pos)>>(count - 1);
        else if (pos > k && pos < count)
          --pos;
      };
      follow(state->NextIndex);
      follow(state->PlayingIndex);
    }
  }
  SyncQueue();
  SavePlaylist();
}

}  // namespace zp
