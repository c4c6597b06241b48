// The row painters of the main window's four lists and the routines they share. A painter fills the
// labels of its list's row template by name (every row holds a copy of the template with the same
// control names) and skips any name the row lacks, any cell the item lacks and any number it cannot
// read. Colours come from the current brand palette, read on every call, so a palette change shows at
// the next bind or paint.
#pragma once

#include <functional>

#include "player/ui/list_binder.h"

namespace zp {

// Row colours of the current palette.
TZDColor ROW_FACE();
TZDColor ROW_FACE_ODD();
TZDColor ROW_HOVER();
TZDColor ROW_SELECT();
TZDColor ROW_LINE();
TZDColor ROW_TEXT();
TZDColor ROW_MUTED();
TZDColor ROW_ACCENT();

// Fixed colours of the painters.
inline constexpr TZDColor ROW_NO_FILE_FACE = 0xFF6A1C24;
inline constexpr TZDColor ROW_NO_FILE_TEXT = 0xFFFF6B6B;
inline constexpr TZDColor ROW_ON_STAGE = 0xFF85E3B5;

// Sub-item positions of the rotation model (column 0, "#", is the caption). The positions are what the
// rotation list writes and the painter reads; three column names say less than the cells hold:
// "FileName" holds "****" only for a singer without slips, "Pending" holds the first slip's video file
// name and "SongID" the number of the singer's slips that have no song file.
inline constexpr NativeInt ROT_PERFORMER = 0, ROT_EST_STAGE_TIME = 1, ROT_WAITING = 2, ROT_VIP = 3,
                           ROT_ADJUSTED_WAIT = 4, ROT_SONG = 5, ROT_ARTIST = 6, ROT_USERID = 7,
                           ROT_FILENAME = 8, ROT_PENDING = 9, ROT_SONGID = 10, ROT_SONGS = 11,
                           ROT_PENALTIES = 12, ROT_PERFID = 13, ROT_ONSTAGE = 14, ROT_NEEDSFILE = 15,
                           ROT_FAIR = 16, ROT_LINKED = 17, ROT_KIND = 18;
// Sub-item positions of a singer's songs model ("#" is the caption).
inline constexpr NativeInt PSONG_SONG = 0, PSONG_ARTIST = 1, PSONG_PITCH = 2, PSONG_FILENAME = 3,
                           PSONG_SONGID = 4, PSONG_PARAMFILEID = 5, PSONG_SLIPID = 6;
// Sub-item positions of the library model ("Songs" is the caption).
inline constexpr NativeInt LIB_STATUS = 0, LIB_SCRIPTSIZE = 1, LIB_NORMALIZE = 2, LIB_GAIN_DB = 3,
                           LIB_SET = 4, LIB_MORE = 5, LIB_METADATA = 6, LIB_TAGS = 7;

// The text shown on a singer's slip row without a file.
inline constexpr const char16_t* NO_FILE_CHOSEN = u"NO FILE CHOSEN - find one, or announce the missing song";

// Whether rotation rows show their detail lines (position, song, waiting time, VIP level, song count,
// on-stage mark). The needs-file blink phase is GNeedsFileBlink (status_strips.h).
extern bool GPerformerDetails;

// The cloud cache's download progress of a playlist entry: whether one runs, the fraction done, its
// status text and the summed speed in bytes per second. Unset: nothing downloads.
using TQueueDownloadProgress =
    std::function<bool(const UnicodeString& entry, double& fraction, UnicodeString& status, double& speed)>;
TQueueDownloadProgress& QueueDownloadProgress();

// t narrowed to single precision and clamped to 0..1; each of red, green and blue rounded half to
// even; alpha 0xFF.
TZDColor Blend(TZDColor a, TZDColor b, double t);
// Sub-item k, or empty text without an item or such a sub-item.
UnicodeString SubItemOr(const TVirtualListItem* item, NativeInt k);
// The label called name among the row and its descendants gets the caption, colour, style and
// visibility; anything else of that name is left alone.
void SetLbl(TZDControl* row, UnicodeStringView name, const UnicodeString& text, TZDColor color,
            TZDFontStyles style, bool visible);
// ROW_TEXT while the row and all its parents are enabled, else ROW_MUTED.
TZDColor RowTextColor(TZDControl* row);
// 0 means ROW_FACE; a TDeckListRow takes it as its face, another row gives it to its first child.
void SetRowBack(TZDControl* row, TZDColor color);
// The colour of a queue set number (compared as text); 0 for anything else.
TZDColor SetColorForCode(UnicodeStringView set);
// The singer's text colour: muted, pink with penalties, gold when slips lack a file.
TZDColor PerformerFontColor(const TVirtualListItem* item);
// The fairness face of a "Fair" cell and its colour (empty and 0 for an empty cell).
UnicodeString FairnessFace(UnicodeStringView fair, TZDColor& color);
// The status text of a running download: "downloading, " and the speed in MB/s with one decimal from
// 1,048,576 bytes per second, in whole KB/s above 0, else "downloading".
UnicodeString DownloadSpeedText(double bytesPerSecond);

void BindLibraryRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder* binder);
void BindQueueRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder* binder);
void BindPerformerRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder* binder);
void BindPerformerSongRow(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder* binder);

}  // namespace zp
