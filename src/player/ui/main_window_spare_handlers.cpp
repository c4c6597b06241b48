// Handlers of the form that no control or menu of this layout invokes, each with its whole effect:
// another file for the selected slip taken from the old song list (and, when the host agrees, kept as
// the song's file in the song book), the active deck's out cue set where it plays, and the character map
// of the glyph sheet "Graphics/Font2.png" beside the program.
#include "data/backend/kj_session.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "graphics/fast_bitmap.h"
#include "graphics/fast_canvas.h"
#include "gui/controls/list_view.h"
#include "gui/lcl/dialogs.h"
#include "player/ui/karaoke_search_hooks.h"
#include "player/ui/main_window.h"
#include "show/rotation/rotation.h"

namespace zp {

using lcl::woNeverCancel;

namespace {

// The character map: 32 x 16 squares of 24 pixels, one for each code 0 .. 511 (a glyph sheet holds 256
// glyphs, so the second half repeats the first), each glyph drawn at twice its size.
constexpr LongInt MapColumns = 32, MapRows = 16, MapSquare = 24;

}  // namespace

// ---- another file for the selected slip ---------------------------------------------------------

void TfrmZUZIzidaVuvid::btnChangeCurrentPerformerSongClick(TObject*) {
  TzpRotation* r = Rotation();
  auto* oldList = tabSearch ? dynamic_cast<TZDListView*>(tabSearch->FindByName(u"lvSongSearch")) : nullptr;
  TZDListItem* row = oldList ? oldList->GetSelected() : nullptr;
  const LongInt p = RotationSelectedIndex(), s = SongSelectedIndex();
  Int64 fileID = 0;
  if (!r || !row || p < 0 || s < 0 || !TryStrToInt64(Trim(row->GetCaption()), fileID) || fileID <= 0) return;
  // The slip changes in memory now; the back end gets the copy once, in the background.
  TPerformerSong saved;
  {
    auto l = r->LockI();
    if (r->FPerformers.empty() || p >= LongInt(r->FPerformers.size()) ||
        s >= LongInt(r->FPerformers[size_t(p)].Songs.size()))
      return;
    TPerformerSong& slip = r->FPerformers[size_t(p)].Songs[size_t(s)];
    slip.SetParamFileID(fileID);
    saved = slip;
  }
  if (tabControlMain && tabKaraoke) tabControlMain->SetActivePage(tabKaraoke);
  DelaySaveRotation();
  LazyWork(
      [r, saved](TCommand* c) {
        if (c) c->SetStatus(u"DB_SaveSongSlip");
        r->DB_SaveSongSlip(saved);
      },
      [] {}, {woNeverCancel});
  UpdateState_KJ();
  // Keeping the file as the song's own needs a song of the book and the catalogue's association.
  const Int64 bookID = KJSess.BookID();
  const auto& associate = KaraokeSearchHooks().AssociateParamFileWithSong;
  if (saved.SongID <= 0 || bookID <= 0 || !associate) return;
  if (lcl::MessageDlg(u"Permanently Associate this file with " + saved.Artist + u" - " + saved.Song + u"?",
                      lcl::mtConfirmation, {lcl::mbYes, lcl::mbNo}) != lcl::mrYes)
    return;
  const Int64 songID = saved.SongID;
  LazyWork(
      [associate, bookID, fileID, songID](TCommand* c) {
        if (c) c->SetStatus(u"AssociateParamFileWithSong");
        if (!associate(bookID, fileID, songID))
          Log(u"[SLIP] association skipped: params file " + IntToStr(fileID) + u" names no catalogue entry");
      },
      [] {});
}

// ---- the active deck's out cue ------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnOutMouseDown(TObject*) {
  TzpDecks* d = Decks.load();
  TPlaybackTrack* t = d ? d->ActiveTrack() : nullptr;
  if (!t) return;
  const TTrackState state = t->TrackState.load();
  // A deck without its stream has no time to mark (an out point of 0 would mean "the whole track").
  if (state == tsLoading || state == tsFailedToLoad || !t->PlayState().StreamReady) return;
  struct TExclusive {
    TPlaybackTrack& T;
    explicit TExclusive(TPlaybackTrack& t) : T(t) { T.NeedExclusive(); }
    ~TExclusive() { T.NoNeedExclusive(); }
  } hold(*t);
  t->Cues.Cues[t->ActiveInCue()].Out = t->PlayState().Position;
  t->SaveCues();
}

// ---- the character map --------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnMapClick(TObject*) {
  UnicodeString sheet = CharacterMapFont;
  if (sheet.empty()) {
    sheet = DLLPath();
    if (!sheet.empty() && sheet.back() != u'/') sheet += u'/';
    sheet += u"Graphics/Font2.png";
  }
  IPtr<IHolder<TFastBitmap>> map = TFastBitmap::CreateH();
  TFastBitmap* b = map->o();
  b->Allocate(MapColumns * MapSquare, MapRows * MapSquare);
  TFastCanvas* c = b->Canvas;
  try {
    c->LoadFont(sheet);
  } catch (const std::exception& e) {
    const auto* z = dynamic_cast<const Exception*>(&e);
    Log(u"[MAP] the glyph sheet " + sheet + u" could not be read: " +
        (z ? z->Message() : UTF8ToString(e.what())));
    return;
  }
  for (LongInt k = 0; k < MapColumns * MapRows; ++k) {
    const LongInt x = (k % MapColumns) * MapSquare, y = (k / MapColumns) * MapSquare;
    // Squares alternate between two greys, so each glyph's cell shows.
    c->PenColor = TColor(((k % MapColumns) + (k / MapColumns)) % 2 ? 0x404040 : 0x202020);
    c->Rectangle(x, y, x + MapSquare, y + MapSquare);
    c->DrawChar_2X(WideChar(k), x, y);
  }
  CharacterMap = map;
}

}  // namespace zp
