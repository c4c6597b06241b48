#include "foundation/console/console.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/commands/command.h"
#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_threads.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/validation.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/system_info.h"

namespace zp {

namespace {

const char16_t kESC = u'\x1b';
const char16_t kBEL = u'\x07';

// Splits at every markup character, keeping empty pieces.
std::vector<UnicodeStringView> Pieces(UnicodeStringView text, char16_t markup) {
  std::vector<UnicodeStringView> out;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(markup, start);
    if (p == UnicodeStringView::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, p - start));
    start = p + 1;
  }
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

char16_t Lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

UnicodeString Csi(const UnicodeString& body) {
  return UnicodeString(1, kESC) + u"[" + body;
}

std::recursive_mutex& ConsoleLockObject() {
  static std::recursive_mutex m;
  return m;
}

void HtmlEscapeInto(UnicodeString& out, UnicodeStringView s) {
  for (char16_t c : s) {
    switch (c) {
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'&':
        out += u"&amp;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

// ---- TConsole ------------------------------------------------------------------------------------

void TConsole::Init() {
  inherited::Init();
  LineEndAfterWrite = true;
}

void TConsole::Out(UnicodeStringView text) {
  const std::string bytes = StringToUTF8(text);
  if (OutputSink) {
    OutputSink(bytes);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void TConsole::Append(UnicodeStringView text) {
  if (NA()) return;
  Out(text);
}

void TConsole::Write(UnicodeStringView text) {
  if (NA()) return;
  Out(text);
  if (LineEndAfterWrite) Out(u"\n");
}

void TConsole::WriteLn(UnicodeStringView text) {
  Out(text);
  Out(u"\n");
}

void TConsole::WriteEx(UnicodeStringView text, char16_t markupChar) {
  if (NA()) return;
  TObjectLockGuard guard(this);
  if (TextListener) TextListener(UnicodeString(text));
  const std::vector<UnicodeStringView> pieces = Pieces(text, markupChar);
  UnicodeString out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const UnicodeStringView p = pieces[i];
    if (i % 2 == 0) {
      out += p;
      continue;
    }
    if (p.empty()) {
      out += markupChar;
      continue;
    }
    const char16_t first = Lower(p[0]);
    if (first == u'c' || first == u'b') {
      const char16_t last = Lower(p.back());
      const int n = HexDigit(last);
      if (n < 0) {
        out += u'`';
        out += last;
        out += u'`';
      } else if (first == u'c') {
        FForeground = n;
      } else {
        FBackground = n;
      }
    } else if (p[0] == u'n') {
      out += u"\r\n";
    } else if (p[0] == u'r') {
      out += u"\r";
    }
  }
  Append(out);
}

void TConsole::WriteLnEx(UnicodeStringView text, char16_t) {
  WriteEx(SGRReset() + UnicodeString(text) + u"`n`", u'`');
}

void TConsole::WriteLnPlainEx(UnicodeStringView text, char16_t markupChar) {
  WriteLnEx(NoEsc(text), markupChar);
}

void TConsole::WritePlain(UnicodeStringView text, char16_t) {
  Write(NoEsc(text));
}

void TConsole::WriteOK(bool ok) {
  WriteEx(ok ? u"`cA`Ok!`cF`\r\n" : u"`cC`FAIL!`cF`\r\n", u'`');
}

void TConsole::WriteTextBar(Single fraction) {
  WriteEx(GetTextBar(fraction), u'`');
}

void TConsole::WhiteSpace(NativeInt count) {
  for (NativeInt i = 0; i < count; ++i) WriteEx(u"`cF`\r\n", u'`');
}

void TConsole::Twiddle(UnicodeStringView status) {
  struct TFrame {
    int Before;
    const char* Blocks;
    int After;
  };
  static const TFrame frames[16] = {{0, "F78", 6}, {0, "7F", 7},  {0, "87F", 6}, {1, "87F", 5},
                                    {2, "87F", 4}, {3, "87F", 3}, {4, "87F", 2}, {5, "87F", 1},
                                    {6, "87F", 0}, {7, "F7", 0},  {6, "F78", 0}, {5, "F78", 1},
                                    {4, "F78", 2}, {3, "F78", 3}, {2, "F78", 4}, {1, "F78", 5}};
  FTwiddleStep = (FTwiddleStep + 1) & 15;
  const TFrame& f = frames[FTwiddleStep];
  UnicodeString frame = u"`cE`[" + UnicodeString(static_cast<size_t>(f.Before), u' ');
  for (const char* b = f.Blocks; *b; ++b)
    frame += u"`c" + UnicodeString(1, static_cast<char16_t>(*b)) + u"`\u25A0";
  frame += UnicodeString(static_cast<size_t>(f.After), u' ');
  if (FTwiddleStep == 1) frame += u"\r";
  frame += u"`cE`]";
  if (FTwiddleStep == 1)
    WriteEx(frame, u'`');
  else
    WriteEx(frame + UnicodeString(status) + UnicodeString(40, u' ') + u"\r", u'`');
}

void TConsole::GetConsoleWindowSize(NativeInt& columns, NativeInt& rows) const {
  if (GetTerminalSize(1, columns, rows)) return;
  columns = 80;
  rows = 25;
  if (const char* c = std::getenv("COLUMNS")) columns = std::max(1L, std::strtol(c, nullptr, 10));
  if (const char* l = std::getenv("LINES")) rows = std::max(1L, std::strtol(l, nullptr, 10));
}

// ---- watching commands ---------------------------------------------------------------------------

namespace {

// Visible columns of the spinner: its frame and the blanks after the status.
constexpr NativeInt kTwiddleColumns = 11 + 40;

UnicodeString Percent(Single fraction) {
  return FloatPrecision(static_cast<double>(fraction) * 100.0, 0) + u"% ";
}

}  // namespace

bool TConsole::WatchCommand(TCommand* cmd) {
  return WatchCommandInConsole(cmd, -1);
}

bool TConsole::WatchCommandInConsole(TCommand* cmd, Int64 timeoutMs) {
  const Int64 start = GetTicker();
  NativeInt lastLength = 0;
  bool shown = false;
  auto timedOut = [&] { return timeoutMs >= 0 && GetTimeSince(start) > timeoutMs; };
  for (;;) {
    NativeInt columns = 80, rows = 25;
    GetConsoleWindowSize(columns, rows);
    const NativeInt width = std::max<NativeInt>(columns - 1, 1);
    if (cmd->WaitFor(66)) {
      Append(UnicodeString(static_cast<size_t>(lastLength), u' ') + u"\r");
      if (shown) {
        UnicodeString last = Percent(cmd->GetPercentComplete()) + cmd->GetStatus();
        if (static_cast<NativeInt>(last.size()) > width) last.resize(static_cast<size_t>(width));
        Append(last + u"\r");
      }
      return true;
    }
    // A command still waiting for a thread shows nothing yet; the time limit holds all the same.
    if (!cmd->GetThread()) {
      if (timedOut()) return false;
      continue;
    }
    if (cmd->GetProgress().Step == 0) {
      UnicodeString status = cmd->GetStatus();
      const NativeInt room = std::max<NativeInt>(width - kTwiddleColumns, 0);
      if (static_cast<NativeInt>(status.size()) > room) status.resize(static_cast<size_t>(room));
      Twiddle(status);
    } else {
      UnicodeString line;
      {
        TObjectLockGuard guard(cmd);
        const Single fraction = cmd->GetPercentComplete();
        TcommandProcessorChildThread* thread = cmd->GetThread();
        line = u"`c8`" + (thread ? thread->GetSignalDebug() : UnicodeString()) + u" `cA`" +
               Percent(fraction) + GetTextBar(fraction) + u"`cF`" + cmd->GetStatus();
      }
      while (!line.empty() && GetUnescapedLength(line) >= width) line.pop_back();
      NativeInt length = GetUnescapedLength(line);
      if (length < width) {
        line.append(static_cast<size_t>(width - length), u' ');
        length = width;
      }
      WriteEx(u"`r`" + line + u"`r`", u'`');
      lastLength = length;
      shown = true;
    }
    if (timedOut()) return false;
  }
}

void TConsole::WatchCommandProcessor(TCommandProcessor* processor) {
  // The summary takes the processor's lock itself; the console is written outside it, so a slow
  // terminal never holds up the processor.
  while (processor->GetCommandCount() > 0) {
    Write(processor->DebugString() + u"\r");
    zp::Sleep(1000);
  }
}

TConsole* Con() {
  static TConsole* con = New<TConsole>();
  return con;
}

void LockConsole() {
  ConsoleLockObject().lock();
}
void UnlockConsole() {
  ConsoleLockObject().unlock();
}

UnicodeString NoEsc(UnicodeStringView S) {
  return UnicodeString(S);
}

// ---- HTML ----------------------------------------------------------------------------------------

UnicodeString ConToHTML(UnicodeStringView sExpression, bool& CRatEnd) {
  CRatEnd = false;
  UnicodeString result, pending;
  char16_t fg = u'F', bg = u'0';
  bool open = false;
  auto append = [&](auto&& writer) {
    if (!pending.empty()) {
      result += pending;
      pending.clear();
      open = true;
    }
    writer();
  };
  const std::vector<UnicodeStringView> pieces = Pieces(sExpression, u'`');
  for (size_t i = 0; i < pieces.size(); ++i) {
    const UnicodeStringView p = pieces[i];
    if (i % 2 == 0) {
      if (!p.empty()) append([&] { HtmlEscapeInto(result, p); });
      continue;
    }
    if (p.empty()) {
      append([&] { result += u'`'; });
      continue;
    }
    const char16_t first = Lower(p[0]);
    if (first == u'c' || first == u'b') {
      const char16_t last = Lower(p.back());
      if (HexDigit(last) < 0) {
        append([&] {
          result += u'`';
          result += last;
          result += u'`';
        });
        continue;
      }
      const char16_t digit = static_cast<char16_t>(last >= u'a' ? last - 32 : last);
      char16_t& current = first == u'c' ? fg : bg;
      if (digit == current) continue;
      current = digit;
      if (open) {
        result += u"</span>";
        open = false;
      }
      pending = u"<span class=\"fg" + UnicodeString(1, fg) + u" bg" + UnicodeString(1, bg) + u"\">";
    } else if (p[0] == u'n') {
      append([&] { result += u"<br/>"; });
      CRatEnd = false;
    } else if (p[0] == u'r') {
      append([&] { result += u"<br/>"; });
      CRatEnd = true;
    }
  }
  if (open) result += u"</span>";
  return result;
}

// ---- escape sequences ----------------------------------------------------------------------------

UnicodeString SGRReset() {
  return Csi(u"0m");
}
UnicodeString SGRInverse(bool On_) {
  return Csi(On_ ? u"7m" : u"27m");
}
UnicodeString SGRBold(bool On_) {
  return Csi(On_ ? u"1m" : u"22m");
}
UnicodeString SGRUnderline(bool On_) {
  return Csi(On_ ? u"4m" : u"24m");
}
UnicodeString SGRDefaultFG() {
  return Csi(u"39m");
}
UnicodeString SGRDefaultBG() {
  return Csi(u"49m");
}

UnicodeString SGRFGBasic(NativeInt n, bool Bright) {
  if (n < 0 || n > 7) return u"";
  return Csi(IntToStr((Bright ? 90 : 30) + n) + u"m");
}

UnicodeString SGRBGBasic(NativeInt n, bool Bright) {
  if (n < 0 || n > 7) return u"";
  return Csi(IntToStr((Bright ? 100 : 40) + n) + u"m");
}

UnicodeString SGRFG256(NativeInt Index) {
  if (Index < 0 || Index > 255) return u"";
  return Csi(u"38;5;" + IntToStr(Index) + u"m");
}

UnicodeString SGRBG256(NativeInt Index) {
  if (Index < 0 || Index > 255) return u"";
  return Csi(u"48;5;" + IntToStr(Index) + u"m");
}

UnicodeString SGRFGRGB(NativeInt R, NativeInt G, NativeInt B) {
  return Csi(u"38;2;" + IntToStr(R) + u";" + IntToStr(G) + u";" + IntToStr(B) + u"m");
}

UnicodeString SGRBGRGB(NativeInt R, NativeInt G, NativeInt B) {
  return Csi(u"48;2;" + IntToStr(R) + u";" + IntToStr(G) + u";" + IntToStr(B) + u"m");
}

UnicodeString CUP(NativeInt Row1, NativeInt Col1) {
  return Csi(IntToStr(std::max<NativeInt>(1, Row1)) + u";" + IntToStr(std::max<NativeInt>(1, Col1)) + u"H");
}

UnicodeString CUU(NativeInt N) {
  return Csi(IntToStr(std::max<NativeInt>(1, N)) + u"A");
}
UnicodeString CUD(NativeInt N) {
  return Csi(IntToStr(std::max<NativeInt>(1, N)) + u"B");
}
UnicodeString CUF(NativeInt N) {
  return Csi(IntToStr(std::max<NativeInt>(1, N)) + u"C");
}
UnicodeString CUB(NativeInt N) {
  return Csi(IntToStr(std::max<NativeInt>(1, N)) + u"D");
}
UnicodeString SaveCursor() {
  return Csi(u"s");
}
UnicodeString RestoreCursor() {
  return Csi(u"u");
}

UnicodeString EraseDisplay(NativeInt Mode) {
  return Csi(IntToStr(Mode < 0 || Mode > 2 ? 2 : Mode) + u"J");
}
UnicodeString EraseLine(NativeInt Mode) {
  return Csi(IntToStr(Mode < 0 || Mode > 2 ? 2 : Mode) + u"K");
}

UnicodeString SetTitle(UnicodeStringView S) {
  return UnicodeString(1, kESC) + u"]0;" + UnicodeString(S) + kBEL;
}

UnicodeString LinkStart(UnicodeStringView URL, UnicodeStringView Id) {
  UnicodeString s = UnicodeString(1, kESC) + u"]8;;" + UnicodeString(URL);
  if (!Id.empty()) s += u";id=" + UnicodeString(Id);
  return s + kBEL;
}

UnicodeString LinkEnd() {
  return UnicodeString(1, kESC) + u"]8;;" + kBEL;
}
UnicodeString AltScreen(bool On_) {
  return Csi(On_ ? u"?1049h" : u"?1049l");
}

// ---- line forwarder ------------------------------------------------------------------------------

namespace {

void ReplaceAllIn(UnicodeString& s, UnicodeStringView from, UnicodeStringView to) {
  size_t p = 0;
  while ((p = s.find(from, p)) != UnicodeString::npos) {
    s.replace(p, from.size(), to);
    p += to.size();
  }
}

}  // namespace

void TConsoleLineForwarder::OnConsole(UnicodeStringView text) {
  FPending += text;
  ReplaceAllIn(FPending, u"\r\n", u"`n`");
  ReplaceAllIn(FPending, u"\n", u"`n`");
  ReplaceAllIn(FPending, u"\r", u"`r`");
  ReplaceAllIn(FPending, u"`r`n`", u"`n`");
  ReplaceAllIn(FPending, u"`r``n`", u"`n`");
  size_t p;
  while ((p = FPending.find(u"`n`")) != UnicodeString::npos) {
    UnicodeString line = FPending.substr(0, p);
    FPending.erase(0, p + 3);
    size_t r;
    while ((r = line.find(u"`r`")) != UnicodeString::npos) line.erase(0, r + 3);
    if (!line.empty() && FTarget) FTarget(line);
  }
  // What precedes a carriage return that is followed by more text can never be forwarded: it goes now,
  // so that a long run of self-overwriting progress lines does not pile up and get rescanned with every
  // chunk. A return at the very end is not such a point: it may still join a line feed of the next chunk.
  size_t r = FPending.rfind(u"`r`");
  if (r != UnicodeString::npos && r + 3 == FPending.size())
    r = r == 0 ? UnicodeString::npos : FPending.rfind(u"`r`", r - 1);
  if (r != UnicodeString::npos) FPending.erase(0, r + 3);
}

}  // namespace zp
