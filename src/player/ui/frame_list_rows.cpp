/*
 * Lays out, fills and colours the row frames of four virtual lists: the song library, the DJ
 * queue, the singer rotation and one singer's songs. Each row creates its labels and thin
 * separator panels in Init, and the base keeps them in Labels and Shapes so that clearing and
 * recolouring can loop over them. DoBind copies the bound item's caption and sub-items into the
 * labels. ApplyTheme asks StateColors first and uses the row's own colours only when that returns
 * false. The queue row's ApplyTheme also rewrites its title with a state prefix, so it has to run
 * after DoBind for the prefix to show.
 */
#include "player/ui/frame_list_rows.h"

#include <algorithm>

#include "foundation/base/sysutils.h"
#include "gui/controls/form_io.h"
#include "player/ui/song_queue_model.h"

namespace zp {

namespace {

constexpr TZDColor kSeparator = 0xFF353535u;  // colour word 3487029: RGB 53, 53, 53
constexpr TZDFontStyles kBold{zfsBold};

// Unites two style sets by their bits; a is a copy, so the caller's value stays as it was. Italic
// plus bold gives both.
TZDFontStyles Plus(TZDFontStyles a, TZDFontStyles b) {
  a.Bits = Byte(a.Bits | b.Bits);
  return a;
}

}  // namespace

// ---- label ----

void TFrameRowLabel::Init() {
  inherited::Init();
  HitTestVisible = true;
  // Pushes the words held in the fields through the conversion, so that the drawing colours agree
  // with them from the start.
  SetColors(TextWord, BackWord);
}

// Keeps the unconverted words beside the drawing colours. SetLabelFontColor and SetLabelColor read
// them back to change one side and leave the other.
void TFrameRowLabel::SetColors(TColor text, TColor background) {
  TextWord = text;
  BackWord = background;
  TextColor = ZDColorFromTColor(text);
  Color = ZDColorFromTColor(background);
  Invalidate();
}

// The inherited call draws the text first, so the one-pixel strike line lies over it. The line
// spans the text, cut to the label's width, and follows the alignment: in a label 120 wide, text
// 50 wide is struck from 70 to 120 when right-aligned and from 35 to 85 when centred. Without a
// font the line takes the full width.
void TFrameRowLabel::PaintForeground(TZDCanvas* canvas) {
  inherited::PaintForeground(canvas);
  if (!StrikeOut || GetCaption().empty()) return;
  TZDFont* font = GetFont();
  const Single w = std::min(Width, font ? font->TextWidth(GetCaption()) : Width);
  const Single x = HAlign == zhaRight ? Width - w : HAlign == zhaCenter ? (Width - w) / 2 : 0;
  canvas->FillRect(x, Height / 2, x + w, Height / 2 + 1, TextColor);
}

// Gives an empty string for a null item, absent sub-items or an index out of range, so callers
// need no checks. A missing value therefore compares unequal to "0" as well as to "1".
UnicodeString FrameSubItemOr(const TVirtualListItem* item, NativeInt k) {
  if (!item || !item->GetSubItems() || k < 0 || k >= item->GetSubItems()->GetCount()) return {};
  return item->GetSubItems()->Item(k);
}

// ---- base ----

TFrameRowLabel* TFrameRowBase::AddLabel(const char16_t* name, Single x, Single y, Single w, Single h,
                                        LongInt fontSize, TZDFontStyles style) {
  auto* l = NewControl<TFrameRowLabel>(this);
  l->SetName(name);
  l->SetBounds(x, y, w, h);
  l->FontSize = fontSize;
  l->FontStyle = style;
  // The label takes mouse hits itself, so it hands its click on to the row.
  l->OnClick = [this](TZDControl* sender) { RowClick(sender); };
  Labels.push_back(l);
  return l;
}

// With no border and no corner radius, a panel one unit wide or high draws as a plain line. The
// recolouring methods loop over Labels only, so separators keep this colour in selected and
// disabled rows too.
TZDPanel* TFrameRowBase::AddShape(const char16_t* name, Single x, Single y, Single w, Single h) {
  auto* s = NewControl<TZDPanel>(this);
  s->SetName(name);
  s->BorderVisible = false;
  s->Radius = 0;
  s->Color = kSeparator;
  s->SetBounds(x, y, w, h);
  s->OnClick = [this](TZDControl* sender) { RowClick(sender); };
  Shapes.push_back(s);
  return s;
}

void TFrameRowBase::RowClick(TZDControl*) {
  if (!List || !List->GetModel() || !Item) return;
  TVirtualListView* model = List->GetModel();
  // The index is looked up from the item at click time. An item that is no longer in the model
  // gives a negative index and the click does nothing.
  const NativeInt index = model->Items->IndexOf(Item);
  if (index < 0) return;
  model->SetItemIndex(index);
  List->SelectItem(Item);
}

// Overwrites the style of each label, bold titles included; a caller that wants an exception sets
// it again afterwards.
void TFrameRowBase::SetLabelColorAndStyle(TColor text, TColor background, TZDFontStyles style,
                                          bool strikeOut) {
  for (TFrameRowLabel* l : Labels) {
    l->SetColors(text, background);
    l->FontStyle = style;
    l->StrikeOut = strikeOut;
  }
}

void TFrameRowBase::SetLabelFontColor(TColor text) {
  for (TFrameRowLabel* l : Labels) l->SetColors(text, l->BackWord);
}

void TFrameRowBase::SetLabelColor(TColor background) {
  for (TFrameRowLabel* l : Labels) l->SetColors(l->TextWord, background);
}

// Disabled wins over selected. On false neither output is written, so the caller must fill in both
// before using them.
bool TFrameRowBase::StateColors(TColor& text, TColor& background) {
  if (!IsEnabledEffective() || !Enabled) {
    background = TColor(clBtnFace);
    text = TColor(clGrayText);
    return true;
  }
  if (Item && Item->Selected) {
    background = TColor(clHighlight);
    text = TColor(clHighlightText);
    return true;
  }
  return false;
}

// A plain row: empty labels, then the window colours (or the state's).
void TFrameRowBase::DoUnbind() {
  for (TFrameRowLabel* l : Labels) l->SetCaption(u"");
  ApplyTheme();
}

void TFrameRowBase::ApplyTheme() {
  TColor text, back;
  if (!StateColors(text, back)) {
    back = TColor(clWindow);
    text = TColor(clWindowText);
  }
  SetFrameColor(back);
  SetLabelFontColor(text);
  // The frame colour has to be set before this, because the labels take their background from it.
  SetLabelColor(GetFrameColor());
}

// ---- song library ----

void TDJSongLibraryRowFrame::Init() {
  inherited::Init();
  SetBounds(0, 0, 600, 54);
  SetFrameColor(TColor(clWindow));
  lblSong = AddLabel(u"lblSong", 8, 4, 584, 24, 18, kBold);
  lblStatus = AddLabel(u"lblStatus", 8, 30, 180, 20, 12);
  AddShape(u"shpSepStatusSet", 192, 32, 1, 16);
  lblSet = AddLabel(u"lblSet", 198, 30, 120, 20, 12);
  AddShape(u"shpSepSetTags", 322, 32, 1, 16);
  lblTags = AddLabel(u"lblTags", 328, 30, 264, 20, 12);
  // The rule sits on the last unit of the 54-high row; its anchors keep it at the bottom edge and
  // as wide as the row when the row is resized.
  AddShape(u"shpRowRule", 0, 53, 600, 1)->SetAnchors({zaLeft, zaRight, zaBottom});
}

void TDJSongLibraryRowFrame::DoBind() {
  if (!Item) {
    DoUnbind();
    return;
  }
  lblSong->SetCaption(Item->Caption);
  lblStatus->SetCaption(FrameSubItemOr(Item, 0));
  lblSet->SetCaption(FrameSubItemOr(Item, 4));
  lblTags->SetCaption(FrameSubItemOr(Item, 6));
}

// ---- DJ song queue ----

namespace frame_rows {

// The code is compared as text with "0" to "10", so "8" gives fuchsia, while "08", an empty string
// or any other text gives the window text colour.
TColor SetColorForCode(const UnicodeString& set) {
  static const TColor table[11] = {flv::clGray,    flv::clGreen,  flv::clSilver, flv::clPurple,
                                   flv::clRed,     flv::clAqua,   flv::clBlue,   flv::clRed,
                                   flv::clFuchsia, flv::clYellow, flv::clLime};
  for (LongInt i = 0; i <= 10; ++i)
    if (set == IntToStr(i)) return table[i];
  return TColor(clWindowText);
}

TZDFontStyles SetStyleForCode(const UnicodeString& set) {
  return set == u"9" || set == u"10" ? kBold : TZDFontStyles{};
}

}  // namespace frame_rows

void TDJSongQueueRowFrame::Init() {
  inherited::Init();
  SetBounds(0, 0, 720, 54);
  SetFrameColor(TColor(clWindow));
  lblDrag = AddLabel(u"lblDrag", 4, 12, 24, 30, 20);
  lblDrag->SetCaption(u"\u283F");
  lblDrag->Cursor = zcSizeNS;
  lblQueue = AddLabel(u"lblQueue", 32, 4, 680, 24, 18, kBold);
  lblTime = AddLabel(u"lblTime", 32, 30, 140, 20, 12);
  AddShape(u"shpSepTimeSet", 176, 32, 1, 16);
  lblSet = AddLabel(u"lblSet", 182, 30, 120, 20, 12);
  AddShape(u"shpSepSetTags", 306, 32, 1, 16);
  lblTags = AddLabel(u"lblTags", 312, 30, 300, 20, 12);
  // Yellow text; nothing writes it.
  lblSet1 = AddLabel(u"lblSet1", 620, 30, 92, 20, 12);
  lblSet1->SetColors(flv::clYellow, TColor(clWindow));
  AddShape(u"shpRowRule", 0, 53, 720, 1)->SetAnchors({zaLeft, zaRight, zaBottom});
  // A drag starts only from the grip; the whole row takes the drop.
  RegisterReorderSurface(lblDrag);
  // These registrations must follow the last AddLabel and AddShape, since the loops cover only the
  // controls that exist by now. The children are registered too because they lie over the row.
  RegisterReorderDropSurface(this);
  for (TFrameRowLabel* l : Labels)
    if (l != lblDrag) RegisterReorderDropSurface(l);
  for (TZDPanel* s : Shapes) RegisterReorderDropSurface(s);
}

void TDJSongQueueRowFrame::DoBind() {
  if (!Item) {
    DoUnbind();
    return;
  }
  lblQueue->SetCaption(Item->Caption);
  // The symbol stays even when the sub-item is missing, so an item without a time shows the symbol
  // alone.
  lblTime->SetCaption(u"\u23F2" + FrameSubItemOr(Item, QUEUE_SUB_TIME));
  lblSet->SetCaption(u"\u266C" + FrameSubItemOr(Item, QUEUE_SUB_SET));
  lblTags->SetCaption(u"\U0001F3F7\uFE0F" + FrameSubItemOr(Item, QUEUE_SUB_TAGS));
}

// Clears texts only and leaves the colours alone. The grip keeps its caption, since Init is the
// one place that writes it.
void TDJSongQueueRowFrame::DoUnbind() {
  for (TFrameRowLabel* l : Labels)
    if (l != lblDrag) l->SetCaption(u"");
}

void TDJSongQueueRowFrame::ApplyTheme() {
  TColor text, back;
  if (StateColors(text, back)) {
    SetFrameColor(back);
    SetLabelColorAndStyle(text, back, {}, false);
    // The empty style passed above removed the title's bold.
    lblQueue->FontStyle = kBold;
    return;
  }
  // Stays in force when there is no list or item, or when the model is of another type.
  TPlaybackQueueItemState state = qisWaiting;
  // The row's place among the shown rows is its item's position while no item is hidden: tried first,
  // so that theming the rows on screen does not search the whole setlist for each.
  if (List && Item)
    if (auto* queue = dynamic_cast<TDJSongQueueModel*>(List->GetModel()))
      state = queue->StateOf(Item, NativeInt(VisibleIndex));
  back = state == qisPlaying ? flv::clBlue : state == qisNext ? flv::clYellow : TColor(clWindow);
  SetFrameColor(back);
  // A played item turns grey, italic and struck out whatever its set code, but keeps the
  // background of its queue state.
  if (FrameSubItemOr(Item, QUEUE_SUB_PLAYED) == u"1") {
    SetLabelColorAndStyle(flv::clGray, back, {zfsItalic}, true);
  } else {
    const UnicodeString set = FrameSubItemOr(Item, QUEUE_SUB_SET);
    SetLabelColorAndStyle(frame_rows::SetColorForCode(set), back, frame_rows::SetStyleForCode(set), false);
  }
  // The recolouring above also reached this label, so its yellow is put back on the new
  // background.
  lblSet1->SetColors(flv::clYellow, back);
  // Adds bold to the style just chosen instead of replacing it: a played title ends up bold and
  // italic.
  lblQueue->FontStyle = Plus(lblQueue->FontStyle, kBold);
  if (Item) {
    const UnicodeString prefix = state == qisPlaying ? u"\u25B6 " : state == qisNext ? u"\u2192 " : u"";
    // Built from the item's caption, not the label's, so repeated calls don't pile up prefixes and
    // a waiting item loses its old one.
    lblQueue->SetCaption(prefix + Item->Caption);
  }
  lblDrag->SetColors(lblQueue->TextWord, back);
}

// ---- singer rotation ----

namespace frame_rows {

// Clamps t to 0..1, so 0 gives a and 1 gives b. From 255 to 0 at 0.5 the result is 127.5, rounded
// to 128.
Byte BlendComponent(Byte a, Byte b, Double t) {
  t = std::clamp<Double>(t, 0, 1);
  return Byte(std::clamp<Int64>(Round(a * (1 - t) + b * t), 0, 255));
}

// Blends the channels separately and packs them with red in the low byte, green next and blue
// third.
TColor BlendColor(TColor a, TColor b, Double t) {
  return TColor(LongWord(BlendComponent(Red(a), Red(b), t)) |
                LongWord(BlendComponent(Green(a), Green(b), t)) << 8 |
                LongWord(BlendComponent(Blue(a), Blue(b), t)) << 16);
}

// Each blend works on the result so far, so the order matters and later ones weigh more. White
// with sub-item 11 at "0" becomes 128, 128, 128; the yellow step makes it 192, 192, 64; an odd
// estimate at position 2 then takes it to 48, 48, 16.
TColor PerformerFontColor(const TVirtualListItem* item) {
  TColor c = flv::clWhite;
  if (!item) return c;
  if (FrameSubItemOr(item, 11) == u"0") c = BlendColor(c, flv::clBlack, 0.5);
  // Empty or non-numeric text counts as 0 and adds no red.
  if (StrToFloatDef(FrameSubItemOr(item, 12), 0) > 0) c = BlendColor(c, flv::clRed, 0.5);
  // A missing sub-item passes this test too, as an empty string differs from "0".
  if (FrameSubItemOr(item, 10) != u"0") {
    c = BlendColor(c, flv::clYellow, 0.5);
    Int64 position = 0;
    const UnicodeString estimate = FrameSubItemOr(item, 1);
    // Needs a numeric caption below 3 and an estimate that ends in a digit. Only that last digit
    // counts, so the colour alternates as the estimate runs through consecutive numbers: 7 mixes
    // in black, 8 aqua.
    if (TryStrToInt64(item->Caption, position) && position < 3 && !estimate.empty() &&
        estimate.back() >= u'0' && estimate.back() <= u'9') {
      const bool odd = (estimate.back() - u'0') % 2 == 1;
      c = BlendColor(c, odd ? flv::clBlack : flv::clAqua, 0.75);
    }
  }
  return c;
}

}  // namespace frame_rows

void TPerformerQueueRowFrame::Init() {
  inherited::Init();
  SetBounds(0, 0, 220, 74);
  lblPosition = AddLabel(u"lblPosition", 4, 4, 26, 24, 18);
  AddShape(u"shpSepPositionPerformer", 32, 6, 1, 20);
  lblPerformer = AddLabel(u"lblPerformer", 38, 4, 176, 24, 18);
  lblWaiting = AddLabel(u"lblWaiting", 4, 30, 90, 18, 11);
  AddShape(u"shpSepWaitingVip", 96, 32, 1, 14);
  lblVip = AddLabel(u"lblVip", 100, 30, 50, 18, 11);
  AddShape(u"shpSepVipSongs", 152, 32, 1, 14);
  lblSongs = AddLabel(u"lblSongs", 156, 30, 60, 18, 11);
  lblSong = AddLabel(u"lblSong", 4, 50, 150, 20, 13);
  lblOnStage = AddLabel(u"lblOnStage", 156, 50, 60, 20, 12);
  // The text is fixed here; binding only shows or hides the label, which is why DoUnbind skips its
  // caption.
  lblOnStage->SetCaption(u"On stage");
  lblOnStage->SetVisible(false);
  AddShape(u"shpRowRule", 0, 73, 220, 1)->SetAnchors({zaLeft, zaRight, zaBottom});
}

void TPerformerQueueRowFrame::DoBind() {
  if (!Item) {
    DoUnbind();
    return;
  }
  lblPosition->SetCaption(Item->Caption);
  lblPerformer->SetCaption(FrameSubItemOr(Item, 0));
  lblWaiting->SetCaption(FrameSubItemOr(Item, 2));
  lblVip->SetCaption(FrameSubItemOr(Item, 3));
  lblSong->SetCaption(FrameSubItemOr(Item, 5));
  lblSongs->SetCaption(FrameSubItemOr(Item, 11));
  // The match is exact: "true", "1" or a missing sub-item keeps the label hidden.
  lblOnStage->SetVisible(FrameSubItemOr(Item, 14) == u"True");
}

void TPerformerQueueRowFrame::DoUnbind() {
  for (TFrameRowLabel* l : Labels)
    if (l != lblOnStage) l->SetCaption(u"");
  lblOnStage->SetVisible(false);
  ApplyTheme();
}

void TPerformerQueueRowFrame::ApplyTheme() {
  TColor text, back;
  if (!StateColors(text, back)) {
    back = TColor(clWindow);
    text = frame_rows::PerformerFontColor(Item);
    SetFrameColor(back);
    SetLabelFontColor(text);
    // Must follow SetLabelFontColor, which would overwrite the lime. The closing SetLabelColor
    // keeps it, as it changes backgrounds only. In a selected or disabled row the label takes the
    // state's text colour instead.
    lblOnStage->SetColors(flv::clLime, back);
  } else {
    SetFrameColor(back);
    SetLabelFontColor(text);
  }
  SetLabelColor(GetFrameColor());
}

// ---- a singer's songs ----

void TPerformerSongRowFrame::Init() {
  inherited::Init();
  SetBounds(0, 0, 600, 28);
  SetFrameColor(TColor(clWindow));
  lblIndex = AddLabel(u"lblIndex", 4, 4, 30, 20, 12);
  AddShape(u"shpSepIndexSong", 36, 6, 1, 16);
  lblSong = AddLabel(u"lblSong", 40, 4, 200, 20, 12);
  AddShape(u"shpSepSongPitch", 244, 6, 1, 16);
  lblArtist = AddLabel(u"lblArtist", 248, 4, 150, 20, 12);
  lblPitch = AddLabel(u"lblPitch", 400, 4, 40, 20, 12);
  AddShape(u"shpSepArtistFile", 444, 6, 1, 16);
  lblFile = AddLabel(u"lblFile", 448, 4, 148, 20, 12);
  AddShape(u"shpRowRule", 0, 27, 600, 1)->SetAnchors({zaLeft, zaRight, zaBottom});
}

void TPerformerSongRowFrame::DoBind() {
  // A row without an item is cleared, so that texts from an earlier binding don't remain.
  if (!Item) {
    DoUnbind();
    return;
  }
  lblIndex->SetCaption(Item->Caption);
  lblSong->SetCaption(FrameSubItemOr(Item, 0));
  lblArtist->SetCaption(FrameSubItemOr(Item, 1));
  lblPitch->SetCaption(FrameSubItemOr(Item, 2));
  lblFile->SetCaption(FrameSubItemOr(Item, 3));
}

void RegisterFrameListRowClasses() {
  // Lists the label class along with the concrete rows that use it, but not their common base. A
  // new row class needs its own entry to be registered here.
  RegisterClasses({&TFrameRowLabel::StaticClass(), &TDJSongLibraryRowFrame::StaticClass(),
                   &TDJSongQueueRowFrame::StaticClass(), &TPerformerQueueRowFrame::StaticClass(),
                   &TPerformerSongRowFrame::StaticClass()});
}

}  // namespace zp
