#include "player/ui/row_painters.h"

#include <cmath>

#include "foundation/base/sysutils.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"
#include "gui/controls/zelto_brand.h"
#include "player/ui/song_queue_model.h"
#include "player/ui/status_strips.h"

namespace zp {

bool GPerformerDetails = false;

TQueueDownloadProgress& QueueDownloadProgress() {
  static TQueueDownloadProgress hook;
  return hook;
}

TZDColor ROW_FACE() {
  return gZeltoPalette.Face;
}
TZDColor ROW_FACE_ODD() {
  return gZeltoPalette.FaceAlt;
}
TZDColor ROW_HOVER() {
  return gZeltoPalette.FaceHover;
}
TZDColor ROW_SELECT() {
  return gZeltoPalette.Selection;
}
TZDColor ROW_LINE() {
  return gZeltoPalette.Border;
}
TZDColor ROW_TEXT() {
  return gZeltoPalette.Text;
}
TZDColor ROW_MUTED() {
  return gZeltoPalette.TextDim;
}
TZDColor ROW_ACCENT() {
  return gZeltoPalette.Accent;
}

namespace {

constexpr TZDFontStyles kNone{};
constexpr TZDFontStyles kBold{zfsBold};
constexpr TZDFontStyles kItalic{zfsItalic};

bool StartsWith(UnicodeStringView s, UnicodeStringView prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Moves a control only when its bounds differ.
void Place(TZDControl* c, Single left, Single top, Single width, Single height) {
  if (c && (c->Left != left || c->Top != top || c->Width != width || c->Height != height))
    c->SetBounds(left, top, width, height);
}

TZDControl* Find(TZDControl* row, UnicodeStringView name) {
  return row ? row->FindByName(name) : nullptr;
}

bool LabelVisible(TZDControl* row, UnicodeStringView name) {
  TZDControl* c = Find(row, name);
  return c && c->Visible;
}

// Tenths with ties away from zero, written with "." whatever the locale says.
UnicodeString OneDecimal(double v) {
  const Int64 tenths = Int64(std::llround(v * 10));
  const Int64 whole = tenths / 10, frac = tenths % 10;
  return (tenths < 0 && whole == 0 ? u"-" : u"") + IntToStr(whole) + u"." + IntToStr(frac < 0 ? -frac : frac);
}

}  // namespace

TZDColor Blend(TZDColor a, TZDColor b, double t) {
  t = double(float(t));
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  auto channel = [&](int shift) {
    const double x = double((a >> shift) & 0xFF), y = double((b >> shift) & 0xFF);
    return TZDColor(Round(x * (1 - t) + y * t) & 0xFF) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

UnicodeString SubItemOr(const TVirtualListItem* item, NativeInt k) {
  if (!item || !item->GetSubItems() || k < 0 || k >= item->GetSubItems()->GetCount()) return {};
  return item->GetSubItems()->Item(k);
}

namespace {

void SetLabel(TZDControl* control, const UnicodeString& text, TZDColor color, TZDFontStyles style,
              bool visible) {
  auto* label = dynamic_cast<TZDLabel*>(control);
  if (!label) return;
  if (label->GetCaption() != text) label->SetCaption(text);
  label->TextColor = color;
  label->FontStyle = style;
  if (label->Visible != visible) label->SetVisible(visible);
}

}  // namespace

void SetLbl(TZDControl* row, UnicodeStringView name, const UnicodeString& text, TZDColor color,
            TZDFontStyles style, bool visible) {
  SetLabel(Find(row, name), text, color, style, visible);
}

TZDColor RowTextColor(TZDControl* row) {
  return row && row->IsEnabledEffective() ? ROW_TEXT() : ROW_MUTED();
}

void SetRowBack(TZDControl* row, TZDColor color) {
  if (!row) return;
  if (color == 0) color = ROW_FACE();
  if (auto* deck = dynamic_cast<TDeckListRow*>(row))
    deck->FaceColor = color;
  else if (row->GetChildCount() > 0)
    row->GetChild(0)->Color = color;
}

TZDColor SetColorForCode(UnicodeStringView set) {
  static constexpr struct {
    const char16_t* Code;
    TZDColor Color;
  } kCodes[] = {{u"0", 0xFF808080}, {u"1", 0xFF008000}, {u"2", 0xFFC0C0C0}, {u"3", 0xFF800080},
                {u"4", 0xFFFF0000}, {u"5", 0xFF00FFFF}, {u"6", 0xFF0000FF}, {u"7", 0xFFFF0000},
                {u"8", 0xFFFF00FF}, {u"9", 0xFFFFFF00}, {u"10", 0xFF00FF00}};
  for (const auto& c : kCodes)
    if (set == c.Code) return c.Color;
  return 0;
}

TZDColor PerformerFontColor(const TVirtualListItem* item) {
  TZDColor color = ROW_MUTED();
  if (StrToFloatDef(SubItemOr(item, ROT_PENALTIES), 0) > 0) color = 0xFFFFA7AE;
  // Sub-item 10 sits under the column "SongID" but holds the count of slips without a song file.
  const UnicodeString unlinked = SubItemOr(item, ROT_SONGID);
  if (!unlinked.empty() && unlinked != u"0") color = 0xFFFFD885;
  return color;
}

UnicodeString FairnessFace(UnicodeStringView fair, TZDColor& color) {
  color = 0;
  if (fair.empty()) return {};
  const Int64 n = StrToInt64Def(fair, 0);
  if (n >= 4) {
    color = 0xFFFF5A5A;
    return u"\u2639";
  }
  if (n >= 2) {
    color = 0xFFFFD84D;
    return u"\u263A";
  }
  if (n >= -1) {
    color = 0xFF5CD65C;
    return u"\u263A";
  }
  color = 0xFF6CB8FF;
  return u"\u263B";
}

UnicodeString DownloadSpeedText(double bytesPerSecond) {
  if (bytesPerSecond >= 1048576) return u"downloading, " + OneDecimal(bytesPerSecond / 1048576) + u" MB/s";
  if (bytesPerSecond > 0) return u"downloading, " + IntToStr(Round(bytesPerSecond / 1024)) + u" KB/s";
  return u"downloading";
}

// ---- the four painters -------------------------------------------------------------------------------

void BindLibraryRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder*) {
  const UnicodeString status = SubItemOr(item, LIB_STATUS);
  TZDColor statusColor = ROW_MUTED();
  if (StartsWith(status, u"local/cloud"))
    statusColor = 0xFF85E3B5;
  else if (StartsWith(status, u"local (syncing)"))
    statusColor = 0xFF8CC8FF;
  else if (StartsWith(status, u"cloud"))
    statusColor = 0xFFFFD080;
  SetLbl(row, u"libSong", item ? item->Caption : UnicodeString(), RowTextColor(row), kBold, true);
  SetLbl(row, u"libStatus", status, statusColor, kNone, true);
  SetLbl(row, u"libSet", u"Set " + SubItemOr(item, LIB_SET), ROW_MUTED(), kNone, true);
  SetLbl(row, u"libTags", SubItemOr(item, LIB_TAGS), ROW_MUTED(), kNone, true);
}

// The controls of a setlist row, in the order BindQueueRow fills them.
constexpr UnicodeStringView kQueueRowNames[] = {u"queDrag",     u"queTitle",    u"queTime", u"queSet",
                                                u"queProgress", u"queDownload", u"queTags"};
enum : size_t { kQueDrag, kQueTitle, kQueTime, kQueSet, kQueProgress, kQueDownload, kQueTags };

void BindQueueRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder* binder) {
  TPlaybackQueueItemState state = qisWaiting;
  if (binder)
    if (auto* queue = dynamic_cast<TDJSongQueueModel*>(binder->Model))
      state = queue->StateOf(item, row ? NativeInt(row->Index) : -1);
  const bool enabled = row && row->IsEnabledEffective();
  TZDColor text = RowTextColor(row);
  TZDFontStyles style = kNone;
  const UnicodeString set = SubItemOr(item, QUEUE_SUB_SET);
  if (enabled) {
    if (SubItemOr(item, QUEUE_SUB_PLAYED) == u"1") {
      text = ROW_MUTED();
      style = kItalic;
    } else if (set == u"9" || set == u"10") {
      style = kBold;
    }
  }
  TZDColor back = 0;
  if (enabled && state == qisNext) back = gZeltoPalette.FaceMarkSoft;
  if (enabled && state == qisPlaying) back = gZeltoPalette.FaceMarkStrong;
  SetRowBack(row, back);
  UnicodeString title = item ? item->Caption : UnicodeString();
  if (state == qisPlaying) title = u"\u25B6 " + title;
  if (state == qisNext) title = u"\u2192 " + title;
  TZDFontStyles titleStyle = style;
  titleStyle.Include(zfsBold);

  bool downloading = false;
  double fraction = 0, speed = 0;
  UnicodeString status;
  if (const TQueueDownloadProgress& progress = QueueDownloadProgress())
    downloading = progress(SubItemOr(item, QUEUE_SUB_ENTRY), fraction, status, speed);
  if (downloading && status.empty()) status = DownloadSpeedText(speed);

  // A list's rows are its own TDeckListRows, which keep their controls found; any other row is
  // searched by name.
  std::vector<TZDControl*> found;
  auto* deck = dynamic_cast<TDeckListRow*>(row);
  if (!deck)
    for (UnicodeStringView name : kQueueRowNames) found.push_back(Find(row, name));
  const std::vector<TZDControl*>& c = deck ? deck->NamedControls(kQueueRowNames) : found;
  SetLabel(c[kQueDrag], u"\u283F", text, kNone, true);
  SetLabel(c[kQueTitle], title, text, titleStyle, true);
  SetLabel(c[kQueTime], SubItemOr(item, QUEUE_SUB_TIME), text, style, true);
  SetLabel(c[kQueSet], u"Set " + set, Blend(SetColorForCode(set), ROW_TEXT(), 0.65), style, true);
  if (auto* bar = dynamic_cast<TZDProgressBar*>(c[kQueProgress])) {
    if (downloading) bar->SetPosition(Single(fraction * 100));
    if (bar->Visible != downloading) bar->SetVisible(downloading);
  }
  SetLabel(c[kQueDownload], status, ROW_MUTED(), kNone, downloading);
  SetLabel(c[kQueTags], SubItemOr(item, QUEUE_SUB_TAGS), text, style, !downloading);
}

void BindPerformerRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder*) {
  const bool enabled = row && row->IsEnabledEffective();
  const TZDColor singer = enabled ? PerformerFontColor(item) : RowTextColor(row);
  const bool needsFile = SubItemOr(item, ROT_NEEDSFILE) == u"1";
  const LongInt index = row ? row->Index : -1;
  if (needsFile && index < 3 && GNeedsFileBlink) SetRowBack(row, ROW_NO_FILE_FACE);
  const bool details = GPerformerDetails;
  const bool onStage = SubItemOr(item, ROT_ONSTAGE) == u"True";
  const UnicodeString linked = SubItemOr(item, ROT_LINKED);

  TZDColor faceColor = 0;
  const UnicodeString face = FairnessFace(SubItemOr(item, ROT_FAIR), faceColor);
  UnicodeString song = SubItemOr(item, ROT_SONG);
  if (needsFile) song = Trim(song).empty() ? UnicodeString(u"NO FILE") : u"NO FILE: " + song;

  SetLbl(row, u"perfPos", item ? item->Caption : UnicodeString(), singer, kBold, details);
  SetLbl(row, u"perfName", SubItemOr(item, ROT_PERFORMER),
         onStage && !details ? ROW_ON_STAGE : RowTextColor(row), kBold, true);
  SetLbl(row, u"perfFair", face, faceColor, kNone, !face.empty());
  SetLbl(row, u"perfGrip", u"\u283F", ROW_MUTED(), kNone, true);
  SetLbl(row, u"perfMembers", linked, ROW_MUTED(), kNone, !linked.empty());
  SetLbl(row, u"perfSong", song, needsFile ? ROW_NO_FILE_TEXT : singer, needsFile ? kBold : kNone, details);
  SetLbl(row, u"perfWaiting", SubItemOr(item, ROT_WAITING), singer, kNone, details);
  SetLbl(row, u"perfVip", u"VIP " + SubItemOr(item, ROT_VIP), singer, kNone, details);
  SetLbl(row, u"perfSongs", SubItemOr(item, ROT_SONGS) + u" songs", singer, kNone, details);
  SetLbl(row, u"perfOnStage", u"ON STAGE", ROW_ON_STAGE, kBold, onStage && details);
  for (const char16_t* sep : {u"perfSep1", u"perfSep2", u"perfSep3"})
    if (TZDControl* c = Find(row, sep))
      if (c->Visible != details) c->SetVisible(details);

  // Layout: the detail lines push the name to the right and the buttons up.
  const Single nameLeft = details ? 86 : 46;
  const Single nameTop = details ? 4 : (linked.empty() ? 8 : 1);
  const Single nameHeight = details ? 28 : (linked.empty() ? 28 : 26);
  const Single buttonTop = details ? 3 : 7;
  if (TZDControl* c = Find(row, u"perfPos")) Place(c, 48, c->Top, c->Width, c->Height);
  if (TZDControl* c = Find(row, u"perfSep1")) Place(c, 83, c->Top, c->Width, c->Height);
  Place(Find(row, u"perfGrip"), 2, buttonTop, 18, 30);
  Place(Find(row, u"perfFair"), 20, buttonTop, 26, 30);
  for (const char16_t* name : {u"btnPerfNewSlip", u"btnPerfDelete", u"btnPerfMore"})
    if (TZDControl* c = Find(row, name)) Place(c, c->Left, buttonTop, c->Width, c->Height);
  if (TZDControl* slip = Find(row, u"btnPerfNewSlip")) {
    Place(Find(row, u"perfName"), nameLeft, nameTop, slip->Left - 6 - nameLeft, nameHeight);
    if (TZDControl* members = Find(row, u"perfMembers")) {
      Single right = slip->Left - 6;
      if (details && LabelVisible(row, u"perfOnStage")) right = Find(row, u"perfOnStage")->Left - 4;
      members->SetBounds(nameLeft, details ? 31 : 27, right - nameLeft, details ? 18 : 17);
    }
  }
}

void BindPerformerSongRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder*) {
  Int64 paramFileID = 0;
  const bool hasFile = TryStrToInt64(SubItemOr(item, PSONG_PARAMFILEID), paramFileID) && paramFileID > 0;
  const TZDColor text = RowTextColor(row);
  SetLbl(row, u"songIdx", item ? item->Caption : UnicodeString(), text, kBold, true);
  SetLbl(row, u"songTitle", SubItemOr(item, PSONG_SONG), text, kBold, true);
  SetLbl(row, u"songArtist", SubItemOr(item, PSONG_ARTIST), ROW_MUTED(), kNone, true);
  SetLbl(row, u"songPitch", u"Pitch " + SubItemOr(item, PSONG_PITCH), text, kNone, true);
  if (hasFile)
    SetLbl(row, u"songFile", SubItemOr(item, PSONG_FILENAME), ROW_MUTED(), kNone, true);
  else
    SetLbl(row, u"songFile", NO_FILE_CHOSEN, ROW_NO_FILE_TEXT, kBold, true);
  if (TZDControl* top = Find(row, u"btnKaraokeMoveSongToTop")) {
    const bool show = row && row->Index > 0;
    if (top->Visible != show) top->SetVisible(show);
  }
  if (!hasFile) SetRowBack(row, ROW_NO_FILE_FACE);
}

}  // namespace zp
