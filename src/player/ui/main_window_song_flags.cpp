// Song flags: while a singer is on stage the host flags the song file that plays, good marks (preferred, a
// duet, a solo) and problems (misfiled, unusably corrupt, poor lyrics, poor music, too long, abridged).
// One button on the ON STAGE strip pops up the menu of the nine flags; behind it stand nine hidden toggle
// buttons whose Tag is the flag's state. Each click is sent to the back end at once through the rotation,
// in serialized background work.
#include "gui/controls/models.h"
#include "player/ui/main_window.h"
#include "player/ui/song_flag_icons.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

struct TFlagRow {
  const char16_t* Name;
  const char16_t* Caption;
  Int64 TLastSongFlags::*Field;
};
// The order decides the menu, the icon groups and the flag text; 0 to 2 are the good group.
const TFlagRow kFlags[9] = {
    {u"btnFlagPreferred", u"Preferred", &TLastSongFlags::preferred},
    {u"btnFlagDuet", u"Duet", &TLastSongFlags::duet},
    {u"btnFlagSolo", u"Solo", &TLastSongFlags::solo},
    {u"btnFlagMisfiled", u"Misfiled", &TLastSongFlags::misfiled},
    {u"btnFlagCorrupt", u"Unusably Corrupt", &TLastSongFlags::corrupt},
    {u"btnFlagPoorLyrics", u"Poor Lyrics", &TLastSongFlags::poorlyrics},
    {u"btnFlagPoorMusic", u"Poor Music", &TLastSongFlags::poormusic},
    {u"btnFlagLong", u"Too Long", &TLastSongFlags::toolong},
    {u"btnFlagAbridged", u"Abridged", &TLastSongFlags::abridged},
};
constexpr size_t kGoodCount = 3;

LongInt HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

std::vector<Byte> FlagPNG(const char16_t* hex) {
  std::vector<Byte> bytes;
  if (!hex) return bytes;
  const std::u16string_view h(hex);
  if (h.size() % 2) return bytes;
  bytes.reserve(h.size() / 2);
  for (size_t i = 0; i < h.size(); i += 2) {
    const LongInt a = HexDigit(h[i]), b = HexDigit(h[i + 1]);
    if (a < 0 || b < 0) return {};
    bytes.push_back(Byte(a * 16 + b));
  }
  return bytes;
}

TZDPicture* FlagMenuBitmap(const char16_t* hex) {
  auto* p = New<TZDPicture>();
  p->SetBytes(FlagPNG(hex));
  return p;
}

void TfrmZUZIzidaVuvid::BuildSongFlagsDesign() {
  if (panOnStage && !btnFlagSong) {
    btnFlagSong = NewControl<TZDButton>(panOnStage);
    btnFlagSong->SetName(u"btnFlagSong");
    btnFlagSong->SetBounds(panOnStage->Width - 56, 8, 48, 48);
    btnFlagSong->SetAnchors({zaTop, zaRight});
    btnFlagSong->Hint = u"Flag this song";
    // The layout's picture is icon 0, so LastFlagIconMask (0) and the button agree from the start.
    TOwned<TZDPicture> icon(FlagMenuBitmap(SongFlagIconHex(0)));
    btnFlagSong->SetGlyph(icon.get());
    btnFlagSong->OnClick = [this](TZDControl* c) { btnFlagSongClick(c); };
  }
  if (!tabAnnouncements || SongFlagButtons[0]) return;
  auto* hidden = NewControl<TZDPanel>(tabAnnouncements);
  hidden->SetName(u"panSongFlagButtons");
  hidden->SetVisible(false);
  for (size_t i = 0; i < 9; ++i) {
    auto* b = NewControl<TZDButton>(hidden);
    b->SetName(kFlags[i].Name);
    b->SetCaption(kFlags[i].Caption);
    b->OnClick = [this](TZDControl* c) { SongFlagClick(c); };
    SongFlagButtons[i] = b;
  }
}

void TfrmZUZIzidaVuvid::SongFlagClick(TObject* sender) {
  auto* button = dynamic_cast<TZDButton*>(sender);
  if (!button) return;
  size_t row = 0;
  while (row < 9 && SongFlagButtons[row] != button) ++row;
  if (row == 9) return;
  button->SetTag(button->GetTag() ^ 1);
  if (TzpRotation* r = Rotation()) {
    {
      // A submission copies and clears the record under the same lock.
      auto lock = r->LockI();
      r->FLastSongFlags.*(kFlags[row].Field) = button->GetTag();
    }
    LazyWork(
        [r](TCommand* c) {
          if (c) c->SetStatus(u"SubmitThisSongFlags");
          r->SubmitThisSongFlags();
        },
        nullptr, {lcl::woSerialize});
  }
  UpdateState_KJ();
}

void TfrmZUZIzidaVuvid::btnFlagSongClick(TObject* sender) {
  if (!popSongFlags) popSongFlags = NewComponent<TZDPopupMenu>(this);
  popSongFlags->Close();
  popSongFlags->Items.clear();
  // The two group pictures, shared by the items of their group.
  const std::shared_ptr<TZDPicture> good(FlagMenuBitmap(SongFlagMenuMarkHex(false)), TFreeDeleter());
  const std::shared_ptr<TZDPicture> problem(FlagMenuBitmap(SongFlagMenuMarkHex(true)), TFreeDeleter());
  for (size_t i = 0; i < 9; ++i) {
    TZDButton* b = SongFlagButtons[i];
    if (!b) continue;
    if (i == kGoodCount) popSongFlags->Add(u"-");
    TZDPopupMenuItem& item =
        popSongFlags->Add(b->GetCaption(), [this, i](TObject*) { SongFlagMenuClick(LongInt(i)); });
    item.Checked = b->GetTag() != 0;
    item.Icon = i < kGoodCount ? good : problem;
  }
  auto* at = dynamic_cast<TZDControl*>(sender);
  if (!at) at = btnFlagSong;
  if (!at) return;
  popSongFlags->SetPopupComponent(at);
  const TZDRect rect = at->AbsoluteRect();
  popSongFlags->Popup(LongInt(rect.Left), LongInt(rect.Bottom));
}

void TfrmZUZIzidaVuvid::SongFlagMenuClick(LongInt index) {
  if (index < 0 || index >= 9) return;
  TZDButton* b = SongFlagButtons[size_t(index)];
  if (b && b->OnClick) b->OnClick(b);
}

void TfrmZUZIzidaVuvid::UpdateSongFlagButton() {
  LongInt mask = 0;
  UnicodeString names;
  for (size_t i = 0; i < 9; ++i) {
    TZDButton* b = SongFlagButtons[i];
    if (!b || b->GetTag() == 0) continue;
    mask |= i < kGoodCount ? 1 : 2;
    if (!names.empty()) names += u", ";
    names += b->GetCaption();
  }
  if (btnFlagSong) btnFlagSong->Hint = names.empty() ? UnicodeString(u"Flag this song") : u"Flags: " + names;
  if (mask != LastFlagIconMask) UpdateSongFlagButtonIcon(mask);
}

void TfrmZUZIzidaVuvid::UpdateSongFlagButtonIcon(LongInt mask) {
  LastFlagIconMask = mask;
  if (!btnFlagSong) return;
  TOwned<TZDPicture> icon(FlagMenuBitmap(SongFlagIconHex(mask)));
  btnFlagSong->SetGlyph(icon.get());
  btnFlagSong->Invalidate();
}

}  // namespace zp
