// Four row frames of the frame list (frame_list_view.h), one for each of the main window's lists:
// the song library, the DJ song queue, the singer rotation and a singer's songs. They read the same
// models and sub-item layouts as the row painters of row_painters.h, paint in the form layer's system
// colours, and select their row alone on a click anywhere on them. The queue frame's grip starts a
// drag; the whole row takes the drop. No window uses them yet; they are registered by class name.
//
// GUI thread only.
#pragma once

#include "player/ui/frame_list_view.h"

namespace zp {

// A row's label: a caption on the frame's background colour, optionally struck out.
class TFrameRowLabel : public TZDLabel {
  ZP_CLASS(TFrameRowLabel, TZDLabel)
 public:
  void Init() override;
  void PaintForeground(TZDCanvas* canvas) override;
  // Colour words (red in the low byte), system colours allowed.
  void SetColors(TColor text, TColor background);
  TColor TextWord = TColor(clWindowText);
  TColor BackWord = TColor(clWindow);
  bool StrikeOut = false;
};

// Sub-item k of item, or an empty text when it has no such sub-item.
UnicodeString FrameSubItemOr(const TVirtualListItem* item, NativeInt k);

// The base of the four: the labels and 1-pixel separators (colour 53, 53, 53) it is made of, clicks on
// any of them going to RowClick.
class TFrameRowBase : public TFrameListViewFrame {
  ZP_CLASS(TFrameRowBase, TFrameListViewFrame)
 public:
  // Selects the row's item alone (nothing without a list, a model or an item).
  void RowClick(TZDControl* sender);
  // A plain row's: every label emptied, then ApplyTheme; the window colours, or the state's.
  void DoUnbind() override;
  void ApplyTheme() override;
  // Every label's text and background colour and style.
  void SetLabelColorAndStyle(TColor text, TColor background, TZDFontStyles style, bool strikeOut);
  void SetLabelFontColor(TColor text);
  void SetLabelColor(TColor background);
  std::vector<TFrameRowLabel*> Labels;
  std::vector<TZDPanel*> Shapes;

 protected:
  TFrameRowLabel* AddLabel(const char16_t* name, Single x, Single y, Single w, Single h, LongInt fontSize,
                           TZDFontStyles style = {});
  TZDPanel* AddShape(const char16_t* name, Single x, Single y, Single w, Single h);
  // The theme's colours for a disabled frame or a selected item; false when neither applies.
  bool StateColors(TColor& text, TColor& background);
};

class TDJSongLibraryRowFrame : public TFrameRowBase {
  ZP_CLASS(TDJSongLibraryRowFrame, TFrameRowBase)
 public:
  void Init() override;
  void DoBind() override;
  TFrameRowLabel *lblSong = nullptr, *lblStatus = nullptr, *lblSet = nullptr, *lblTags = nullptr;
};

class TDJSongQueueRowFrame : public TFrameRowBase {
  ZP_CLASS(TDJSongQueueRowFrame, TFrameRowBase)
 public:
  void Init() override;
  void DoBind() override;
  void DoUnbind() override;
  void ApplyTheme() override;
  TFrameRowLabel *lblDrag = nullptr, *lblQueue = nullptr, *lblTime = nullptr, *lblSet = nullptr,
                 *lblTags = nullptr, *lblSet1 = nullptr;
};
// The colour routines of the row frames, in colour words; apart from the toolkit painters' own.
namespace frame_rows {
// The text colour and style of a set code: "0" .. "10" by the table, anything else window text; bold
// for "9" and "10".
TColor SetColorForCode(const UnicodeString& set);
TZDFontStyles SetStyleForCode(const UnicodeString& set);
}  // namespace frame_rows

class TPerformerQueueRowFrame : public TFrameRowBase {
  ZP_CLASS(TPerformerQueueRowFrame, TFrameRowBase)
 public:
  void Init() override;
  void DoBind() override;
  void DoUnbind() override;
  void ApplyTheme() override;
  TFrameRowLabel *lblPosition = nullptr, *lblPerformer = nullptr, *lblWaiting = nullptr, *lblVip = nullptr,
                 *lblSongs = nullptr, *lblSong = nullptr, *lblOnStage = nullptr;
};
namespace frame_rows {
// Each channel round(a * (1 - t) + b * t), t held to 0 .. 1.
Byte BlendComponent(Byte a, Byte b, Double t);
TColor BlendColor(TColor a, TColor b, Double t);
// White, dimmed for a singer without songs, reddened by penalties, yellowed by slips without a file,
// and for the first singers with such slips darkened or turned aqua by the estimate's last digit.
TColor PerformerFontColor(const TVirtualListItem* item);
}  // namespace frame_rows

class TPerformerSongRowFrame : public TFrameRowBase {
  ZP_CLASS(TPerformerSongRowFrame, TFrameRowBase)
 public:
  void Init() override;
  void DoBind() override;
  TFrameRowLabel *lblIndex = nullptr, *lblSong = nullptr, *lblArtist = nullptr, *lblPitch = nullptr,
                 *lblFile = nullptr;
};

// Registers the four frames with the stored-form reader by class name.
void RegisterFrameListRowClasses();

}  // namespace zp
