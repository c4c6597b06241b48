// Playlist files: the setlist stored as plain text, one playlist entry (the absolute path of a track's
// params file) a line. The File menu loads a playlist (appending its entries to the setlist), saves the
// setlist to the current playlist file or to a chosen one, loads the metadata folder's default playlist
// and shuffles the setlist. Saves copy the entries on the GUI thread and write them in the background in
// the lane "SavePlaylist", where a newer save cancels an older one that has not written yet; the file is
// replaced atomically, so a save that fails or is cut off leaves the previous playlist whole.
#include <algorithm>
#include <random>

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

// The file's entries, each made absolute against the metadata folder: one a line, any of the usual
// line ends, empty lines left out. A playlist is UTF-8 text (with or without its mark), decoded line
// by line straight into its entry; a file marked as UTF-16 goes through the string list.
std::vector<UnicodeString> PlaylistEntries(const UnicodeString& file, const UnicodeString& meta) {
  std::string bytes;
  {
    TOwned<TFileStream> fs(New<TFileStream>(file, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
    bytes.resize(size_t(std::max<Int64>(fs->GetSize(), 0)));
    if (!bytes.empty()) fs->ReadBuffer(bytes.data(), Int64(bytes.size()));
  }
  std::string_view text(bytes);
  std::vector<UnicodeString> out;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    out = PlaylistLines(file);
    for (UnicodeString& e : out) e = GetAbsoluteFileName(meta, e);
    return out;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Decoded as one text, as the string list does, then cut at the line ends.
  const UnicodeString decoded = UTF8ToString(text);
  const UnicodeStringView all(decoded);
  out.reserve(size_t(std::count(all.begin(), all.end(), u'\n')) + 1);
  for (size_t at = 0; at < all.size();) {
    size_t end = at;
    while (end < all.size() && all[end] != u'\n' && all[end] != u'\r') ++end;
    const UnicodeStringView line = all.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line.front() == u'/')
      out.emplace_back(line);
    else
      out.push_back(Slash(meta) + UnicodeString(line));
  }
  return out;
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
  if (!FileExistsEx(file)) {
    lcl::ShowMessage(u"Playlist file not found: " + file);
    return;
  }
  TzpDecks* d = Decks.load();
  std::vector<UnicodeString> entries = PlaylistEntries(file, d ? d->MetaPathBase() : UnicodeString());
  // Entries loaded into a setlist that already has items would make the last entry's save rewrite
  // the loaded file with the merged setlist: that save is left out.
  LoadingIntoFilledSetlist = vlvQueue && vlvQueue->GetItemCount() > 0;
  const NativeInt n = NativeInt(entries.size());
  size_t text = SetlistDetailsWanted.PathText.size();
  for (const UnicodeString& e : entries) text += e.size();
  SetlistDetailsWanted.Items.reserve(SetlistDetailsWanted.Items.size() + size_t(n));
  SetlistDetailsWanted.PathEnds.reserve(SetlistDetailsWanted.PathEnds.size() + size_t(n));
  SetlistDetailsWanted.PathText.reserve(text);
  // The bar moves in steps of a hundredth: a long playlist does not redraw it for every line.
  const NativeInt step = std::max<NativeInt>(1, n / 100);
  BeginProgress();
  try {
    for (NativeInt i = 0; i < n; ++i) {
      if (i % step == 0) ShowProgress(LongInt(i), LongInt(n));
      QueueShit(std::move(entries[size_t(i)]), true);
    }
  } catch (...) {
    LoadingIntoFilledSetlist = false;
    EndProgress();
    throw;
  }
  EndProgress();
  // What an add with its refresh does after the last entry (the play states, the re-bind, the save),
  // with the re-bind that follows a load done once: every re-bind rebuilds the intermission list of
  // the whole setlist. The save comes last, as it does after an add: its background write starts
  // once the GUI thread's part of the load is over.
  if (n > 0 && vlvQueue) vlvQueue->RefreshPlaybackState();
  SyncQueue();
  if (n > 0) SavePlaylist();
  LoadingIntoFilledSetlist = false;
  tmCombqueue->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::SavePlaylist(const UnicodeString& file) {
  if (!vlvQueue) return;
  // The entries are copied here, so later changes of the setlist never reach a save already started.
  // Each entry goes to UTF-8 straight into the file's text, without a copy of its own.
  auto entries = std::make_shared<std::string>();
  const NativeInt n = vlvQueue->GetItemCount();
  entries->reserve(size_t(n) * 96);
  for (NativeInt i = 0; i < n; ++i) {
    const TVirtualListItem* item = vlvQueue->GetItem(i);
    const TStringList* sub = item->GetSubItems();
    const bool hasEntry = sub->GetCount() > QUEUE_SUB_ENTRY && !sub->Item(QUEUE_SUB_ENTRY).empty();
    AppendUTF8(*entries, hasEntry ? sub->Item(QUEUE_SUB_ENTRY) : item->GetCaption());
    *entries += '\n';
  }
  LaneWork(
      lcl::lpCancelActive, u"SavePlaylist", nullptr,
      [file, entries](TCommand* cmd) {
        if (cmd && cmd->IsCancelled()) return;
        WriteFileAtomic(file, *entries);
      },
      nullptr, lcl::TWorkOptions{lcl::woCanCancel});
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
