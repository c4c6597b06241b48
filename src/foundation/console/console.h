// The console: a writer to standard output with a small in-band colour markup (text between two
// backquotes), a spinner, builders of ANSI/VT escape sequences, conversion of marked-up text to HTML
// and a forwarder that turns output chunks into whole lines.
#pragma once

#include <functional>
#include <string>

#include "foundation/objects/shared_object.h"

namespace zp {

class TCommand;
class TCommandProcessor;

using TConsoleTextProc = std::function<void(const UnicodeString& text)>;

class TConsole : public TSharedObject {
  ZP_CLASS(TConsole, TSharedObject)
 public:
  void Init() override;

  bool NA() const { return false; }
  void Append(UnicodeStringView text);
  void Write(UnicodeStringView text);
  void WriteLn(UnicodeStringView text);
  void WriteEx(UnicodeStringView text, char16_t markupChar = u'`');
  void WriteLnEx(UnicodeStringView text, char16_t markupChar = u'`');
  void WriteLnPlainEx(UnicodeStringView text, char16_t markupChar = u'`');
  void WritePlain(UnicodeStringView text, char16_t markupChar = u'`');
  void WriteOK(bool ok);
  void WriteTextBar(Single fraction);
  void WhiteSpace(NativeInt count);
  void Twiddle(UnicodeStringView status);
  void SetForegroundColorNumber(NativeInt n) { FForeground = n; }
  void SetBackgroundColorNumber(NativeInt n) { FBackground = n; }
  NativeInt GetForegroundColorNumber() const { return FForeground; }
  NativeInt GetBackgroundColorNumber() const { return FBackground; }
  void SetTextAttribute(NativeInt) {}
  void ClearScreen() {}
  // Columns and rows of the terminal: the terminal's own size, else COLUMNS/LINES, else 80 × 25.
  void GetConsoleWindowSize(NativeInt& columns, NativeInt& rows) const;

  // Shows a command's progress on one line (a spinner while it reports no step) until it completes.
  bool WatchCommand(TCommand* cmd);
  // As WatchCommand; returns true once the command has completed, false when timeoutMs (not negative)
  // ran out first. A failure stored in the command is raised as its WaitFor raises it.
  bool WatchCommandInConsole(TCommand* cmd, Int64 timeoutMs);
  // Writes the processor's one-line summary once a second until it holds no commands.
  void WatchCommandProcessor(TCommandProcessor* processor);

  bool LineEndAfterWrite = false;
  // Receives the raw text of every WriteEx call.
  TConsoleTextProc TextListener;
  // Where the bytes go (UTF-8); standard output when not set. Tests install their own.
  std::function<void(const std::string& bytes)> OutputSink;

 private:
  Int64 FTwiddleStep = 0;
  NativeInt FForeground = 15;
  NativeInt FBackground = 0;
  void Out(UnicodeStringView text);
};

// The global console, made on first use.
TConsole* Con();

// Takes the process-wide console lock (re-entrant) so that several lines stay together.
void LockConsole();
void UnlockConsole();

UnicodeString NoEsc(UnicodeStringView S);
inline void ClearScreen() {}
inline void EnableVT() {}
inline bool EnableVTOnHandle(NativeInt) {
  return false;
}

// Marked-up console text as HTML with colour spans; plain text is HTML-escaped.
UnicodeString ConToHTML(UnicodeStringView sExpression, bool& CRatEnd);

// Escape sequences.
UnicodeString SGRReset();
UnicodeString SGRInverse(bool On_ = true);
UnicodeString SGRBold(bool On_ = true);
UnicodeString SGRUnderline(bool On_ = true);
UnicodeString SGRDefaultFG();
UnicodeString SGRDefaultBG();
UnicodeString SGRFGBasic(NativeInt Basic0to7, bool Bright = false);
UnicodeString SGRBGBasic(NativeInt Basic0to7, bool Bright = false);
UnicodeString SGRFG256(NativeInt Index);
UnicodeString SGRBG256(NativeInt Index);
UnicodeString SGRFGRGB(NativeInt R, NativeInt G, NativeInt B);
UnicodeString SGRBGRGB(NativeInt R, NativeInt G, NativeInt B);
UnicodeString CUP(NativeInt Row1, NativeInt Col1);
UnicodeString CUU(NativeInt N);
UnicodeString CUD(NativeInt N);
UnicodeString CUF(NativeInt N);
UnicodeString CUB(NativeInt N);
UnicodeString SaveCursor();
UnicodeString RestoreCursor();
UnicodeString EraseDisplay(NativeInt Mode = 2);
UnicodeString EraseLine(NativeInt Mode = 2);
UnicodeString SetTitle(UnicodeStringView S);
UnicodeString LinkStart(UnicodeStringView URL, UnicodeStringView Id = u"");
UnicodeString LinkEnd();
UnicodeString AltScreen(bool On_ = true);

// Turns a stream of output chunks into whole lines; a carriage return restarts the line, and the last
// line is forwarded once its line feed arrives.
class TConsoleLineForwarder : public TObject {
  ZP_CLASS(TConsoleLineForwarder, TObject)
 public:
  TConsoleLineForwarder() = default;
  explicit TConsoleLineForwarder(TConsoleTextProc target) : FTarget(std::move(target)) {}
  void OnConsole(UnicodeStringView text);

 private:
  UnicodeString FPending;
  TConsoleTextProc FTarget;
};

}  // namespace zp
