// The console markup, the spinner, watching commands and processors, escape sequences, HTML
// conversion, the line forwarder; performance records.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/commands/command_processor.h"
#include "foundation/console/console.h"
#include "foundation/base/sysutils.h"
#include "foundation/console/perf_records.h"
#include "foundation/base/utf.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Each test gets a new console whose sink appends the written bytes to out. Several tests install
// a sink or listener of their own, so SetUp builds the console again each time and nothing carries
// over.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    con = NewOwned<TConsole>();
    con->OutputSink = [this](const std::string& b) { out += b; };
  }
  TOwned<TConsole> con;
  std::string out;
};

TEST_F(ConsoleTest, Markup) {
  // Fg and Bg are the colour numbers left in force after the write. The digit is hexadecimal in
  // either case: `cF` leaves 15, and the unclosed `cb leaves 11. Z is no such digit, so `cZ`
  // changes no colour and comes out as the text `z`.
  struct TCase {
    const char16_t* In;
    const char* Out;
    NativeInt Fg, Bg;
  } cases[] = {
      {u"a``b", "a`b", 15, 0},
      {u"`cZ`", "`z`", 15, 0},
      {u"`cA`Ok!`cF`", "Ok!", 15, 0},
      {u"`c`x", "x", 12, 0},  // the piece's own letter is the digit
      {u"`B3`x`n`y`r`z", "x\r\ny\rz", 15, 3},
      {u"`q`plain", "plain", 15, 0},  // unknown markup writes nothing
      {u"a`cb", "a", 11, 0},          // an unclosed piece still counts as markup
  };
  // Colours outlast a write, so each row needs a new console; otherwise the 3 left by `B3` would
  // show up as the background of the next row.
  for (const TCase& c : cases) {
    con = NewOwned<TConsole>();
    out.clear();
    con->OutputSink = [this](const std::string& b) { out += b; };
    con->WriteEx(c.In);
    EXPECT_EQ(out, c.Out) << StringToUTF8(c.In);
    EXPECT_EQ(con->GetForegroundColorNumber(), c.Fg) << StringToUTF8(c.In);
    EXPECT_EQ(con->GetBackgroundColorNumber(), c.Bg) << StringToUTF8(c.In);
  }
}

TEST_F(ConsoleTest, WritersAndListener) {
  UnicodeString heard;
  con->TextListener = [&](const UnicodeString& t) { heard += t; };
  con->WriteOK(false);
  EXPECT_EQ(out, "FAIL!\r\n");
  EXPECT_EQ(con->GetForegroundColorNumber(), 15);
  // The listener gets the text with its markup still in it, while the sink gets the rendered text.
  EXPECT_EQ(heard, u"`cC`FAIL!`cF`\r\n");
  out.clear();
  con->WriteOK(true);
  EXPECT_EQ(out, "Ok!\r\n");
  out.clear();
  con->Write(u"w");
  con->WriteLn(u"l");
  con->Append(u"a");
  // The plain writers break lines with a line feed alone, unlike the markup writers, which end
  // theirs with \r\n.
  EXPECT_EQ(out, "w\nl\na");
  out.clear();
  con->WriteLnEx(u"`cA`x");
  EXPECT_EQ(out, "\x1b[0mx\r\n");
  out.clear();
  con->WhiteSpace(2);
  EXPECT_EQ(out, "\r\n\r\n");
  NativeInt cols = 0, rows = 0;
  con->GetConsoleWindowSize(cols, rows);
  EXPECT_GT(cols, 0);
  EXPECT_GT(rows, 0);
}

TEST_F(ConsoleTest, TwiddleCyclesThroughSixteenFrames) {
  std::vector<std::string> frames;
  // Seventeen calls are one more than a full cycle, so the last must repeat the first. The step
  // moves on before the frame is drawn: call i shows step (i + 1) % 16, which puts step 0 at index
  // 15.
  for (int i = 0; i < 17; ++i) {
    out.clear();
    con->Twiddle(u"busy");
    frames.push_back(out);
  }
  EXPECT_EQ(frames[0], frames[16]);
  // Step 1 writes its frame alone, ending with its own carriage return.
  EXPECT_EQ(frames[0], "[\u25A0\u25A0       \r]");
  EXPECT_EQ(frames[15], "[\u25A0\u25A0\u25A0      ]busy" + std::string(40, ' ') + "\r");  // step 0
  EXPECT_EQ(frames[8], "[       \u25A0\u25A0]busy" + std::string(40, ' ') + "\r");        // step 9
}

// Reports half its work under a long status, then runs until released (or 20 s have passed).
class THalfwayCommand : public TCommand {
  ZP_CLASS(THalfwayCommand, TCommand)
 public:
  // Borrowed from the test. It must be set before Start, since DoExecute reads it unchecked, and
  // must outlive the run.
  std::atomic<bool>* Release = nullptr;

 protected:
  void DoExecute() override {
    // Far wider than a usual console line, so the watcher has to cut it.
    SetStatus(UnicodeString(1000, u's'));
    SetStepCount(10);
    SetStep(5);
    // The result is ignored: the command ends normally whether it was released or the 20 s ran
    // out, so a watcher that shows nothing cannot hang the test.
    test::WaitUntil([this] { return Release->load(); }, 20000);
  }
};

// The longest run of text between two carriage returns or line feeds, in characters.
size_t WidestLine(const std::string& utf8) {
  // Counts UTF-16 units after decoding, so a block character counts as one and not as its three
  // bytes. For "ab\rcde" the run goes 1, 2, 0, 1, 2, 3 and the result is 3. A last line without an
  // end counts too.
  size_t widest = 0, run = 0;
  for (char16_t c : UTF8ToString(utf8)) {
    run = (c == u'\r' || c == u'\n') ? 0 : run + 1;
    widest = std::max(widest, run);
  }
  return widest;
}

TEST_F(ConsoleTest, WatchShowsProgressCutToTheWidthUntilTheCommandCompletes) {
  std::atomic<bool> release{false};
  auto* cmd = New<THalfwayCommand>();
  cmd->Release = &release;
  // Let the command finish once its halfway line has been shown.
  con->TextListener = [&](const UnicodeString& t) {
    // This is what lets the command finish, so the halfway line must be written while the command
    // still runs.
    if (t.find(u"50% ") != UnicodeString::npos) release = true;
  };
  cmd->Start();
  EXPECT_TRUE(con->WatchCommand(cmd));
  cmd->Free();
  NativeInt cols = 0, rows = 0;
  con->GetConsoleWindowSize(cols, rows);
  EXPECT_NE(out.find("50% "), std::string::npos);
  // The command never steps past 5 of 10, yet its completion is shown as 100%.
  EXPECT_NE(out.find("100% sss"), std::string::npos);
  // Lines stay one column short of the window, but the limit does not go below 51: 80 columns
  // allow 79, and 40 columns allow 51.
  EXPECT_LE(WidestLine(out), static_cast<size_t>(std::max<NativeInt>(cols - 1, 51)));
}

TEST_F(ConsoleTest, WatchGivesUpAfterItsTimeLimit) {
  std::atomic<bool> release{false};
  auto* running = New<THalfwayCommand>();
  running->Release = &release;
  running->Start();
  // A command scheduled an hour ahead never gets a thread while it is watched.
  auto* waiting = New<TEmptyCommand>();
  waiting->SetRunAtTick(GetTicker() + 3600 * 1000);
  waiting->Start();
  // The casts give both elements one type, which the braced list needs.
  for (TCommand* c : {static_cast<TCommand*>(running), static_cast<TCommand*>(waiting)})
    EXPECT_FALSE(con->WatchCommandInConsole(c, 150)) << StringToUTF8(c->ClassName());
  // Comes before Free, as the running command would otherwise go on until its own 20 s limit.
  release = true;
  running->Free();
  waiting->Free();
}

TEST_F(ConsoleTest, WatchProcessorEndsWhenItHoldsNoCommands) {
  TOwned<TCommandProcessor> p(New<TCommandProcessor>(nullptr, u"watched"));
  std::atomic<bool> release{false};
  auto* cmd = New<THalfwayCommand>();
  cmd->Release = &release;
  // Ownership passes to the processor here, so the test must not touch or free cmd after Start.
  cmd->SetFireForget(true);
  cmd->Start(p.get());
  // The processor frees the command once it has run; it runs until the first summary is written.
  con->OutputSink = [&](const std::string& b) {
    out += b;
    release = true;
  };
  con->WatchCommandProcessor(p.get());
  EXPECT_EQ(p->GetCommandCount(), 0);
  EXPECT_NE(out.find("\r\n"), std::string::npos);
}

TEST(ConsoleSequences, Builders) {
  const UnicodeString E(1, u'\x1b');
  // The basic colours add to a base: 30 + 3 gives 33, bright 90 + 3 gives 93, and bright
  // background 100 + 7 gives 107. Colour numbers out of range give an empty string, whereas cursor
  // positions and counts of 0 are raised to 1 and EraseLine(7) falls back to mode 2.
  struct TCase {
    UnicodeString Got, Want;
  } cases[] = {
      {SGRReset(), E + u"[0m"},
      {SGRInverse(false), E + u"[27m"},
      {SGRBold(), E + u"[1m"},
      {SGRUnderline(false), E + u"[24m"},
      {SGRDefaultFG(), E + u"[39m"},
      {SGRDefaultBG(), E + u"[49m"},
      {SGRFGBasic(3), E + u"[33m"},
      {SGRFGBasic(3, true), E + u"[93m"},
      {SGRBGBasic(7, true), E + u"[107m"},
      {SGRFGBasic(8), u""},
      {SGRFG256(255), E + u"[38;5;255m"},
      {SGRFG256(256), u""},
      {SGRBG256(-1), u""},
      {SGRFGRGB(1, 2, 3), E + u"[38;2;1;2;3m"},
      {SGRBGRGB(10, 20, 30), E + u"[48;2;10;20;30m"},
      {CUP(0, 0), E + u"[1;1H"},
      {CUP(5, 12), E + u"[5;12H"},
      {CUU(0), E + u"[1A"},
      {CUB(4), E + u"[4D"},
      {SaveCursor(), E + u"[s"},
      {RestoreCursor(), E + u"[u"},
      {EraseLine(7), E + u"[2K"},
      {EraseDisplay(0), E + u"[0J"},
      {SetTitle(u"t"), E + u"]0;t\x07"},
      {LinkStart(u"http://x", u""), E + u"]8;;http://x\x07"},
      {LinkStart(u"http://x", u"7"), E + u"]8;;http://x;id=7\x07"},
      {LinkEnd(), E + u"]8;;\x07"},
      {AltScreen(false), E + u"[?1049l"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Got, c.Want) << StringToUTF8(c.Want.substr(1));
}

TEST(ConsoleHTML, SpansAndEscaping) {
  // ConToHTML takes this by reference and updates it: false after text ending in `n`, true after
  // text ending in `r`. It starts true so that the first check sees a change.
  bool cr = true;
  EXPECT_EQ(ConToHTML(u"x`cA`y`n`", cr), u"x<span class=\"fgA bg0\">y<br/></span>");
  EXPECT_FALSE(cr);
  // Setting the colour already in force opens no second span.
  EXPECT_EQ(ConToHTML(u"`cA`a`cA`b`r`", cr), u"<span class=\"fgA bg0\">ab<br/></span>");
  EXPECT_TRUE(cr);
  EXPECT_EQ(ConToHTML(u"a`cA`", cr), u"a");  // a colour change with nothing after it leaves no span
  EXPECT_EQ(ConToHTML(u"`cA`a`b2`b", cr),
            u"<span class=\"fgA bg0\">a</span><span class=\"fgA bg2\">b</span>");
  // Plain text is escaped, so song titles cannot inject markup.
  EXPECT_EQ(ConToHTML(u"<b>R&B</b>`cZ`", cr), u"&lt;b&gt;R&amp;B&lt;/b&gt;`z`");
}

TEST(ConsoleLineForwarder, WholeLinesOnly) {
  std::vector<UnicodeString> lines;
  TConsoleLineForwarder f([&](const UnicodeString& l) { lines.push_back(l); });
  // "cd" has no line end yet, so it is held until the next chunk brings one.
  f.OnConsole(u"ab\ncd");
  f.OnConsole(u"\n");
  EXPECT_EQ(lines, (std::vector<UnicodeString>{u"ab", u"cd"}));
  lines.clear();
  // A carriage return followed by more text discards what stood before it, so only the last
  // progress value is passed on.
  f.OnConsole(u"10%\r20%\r30%\nword\n");
  EXPECT_EQ(lines, (std::vector<UnicodeString>{u"30%", u"word"}));
  lines.clear();
  // A return at the end of a chunk is undecided: it may be half of \r\n, so "split" must be kept
  // until the next character is known. The empty line at the end of the next chunk is not passed
  // on.
  f.OnConsole(u"split\r");
  f.OnConsole(u"\nnext\r\n\n");
  EXPECT_EQ(lines, (std::vector<UnicodeString>{u"split", u"next"}));
  // A long run of progress chunks, each overwriting the last, then the final text over two chunks.
  lines.clear();
  // Even chunks end in "\rx" and odd ones in "\r", so returns fall both inside and at the end of
  // chunks. The last, 19999, ends in a return, so "done" replaces it.
  for (int i = 0; i < 20000; ++i) f.OnConsole(u"frame=" + IntToStr(i) + (i % 2 ? u"\r" : u"\rx"));
  f.OnConsole(u"done");
  f.OnConsole(u"\r");
  f.OnConsole(u"\nlast\n");
  EXPECT_EQ(lines, (std::vector<UnicodeString>{u"done", u"last"}));
}

TEST(PerfRecords, Layout) {
  TPerfNode n;
  n.Init();
  EXPECT_EQ(n.ID, -1);
  EXPECT_EQ(n.GetType(), 0);
  EXPECT_FALSE(n.GetBusyR());
  // With both counters at zero the share is 0, not a division by zero.
  EXPECT_EQ(n.Percent(), 0.0);
  n.SetBusyR(true);
  n.SetBusyW(true);
  n.SetType(3);
  EXPECT_TRUE(n.GetBusyR() && n.GetBusyW());
  // The type keeps its low six bits: 69 - 64 leaves 5.
  n.SetType(64 + 5);
  EXPECT_EQ(n.GetType(), 5);
  // SetR clears both busy flags, whereas IncR below clears only the read flag.
  n.SetR(10);
  EXPECT_FALSE(n.GetBusyR() || n.GetBusyW());
  n.SetBusyR(true);
  n.SetBusyW(true);
  n.IncR(5);
  EXPECT_FALSE(n.GetBusyR());
  EXPECT_TRUE(n.GetBusyW());
  n.SetW(30);
  // 10 + 5 read against 30 written.
  EXPECT_EQ(n.Percent(), 0.5);
  // The fields are packed without gaps: the ID in bytes 0 and 1, the type in byte 2, then the two
  // eight-byte counters from bytes 3 and 11, 19 bytes in all.
  Byte raw[19];
  std::memcpy(raw, &n, sizeof raw);
  EXPECT_EQ(raw[0], 0xFF);
  EXPECT_EQ(raw[2], 5);
  EXPECT_EQ(raw[3], 15);  // read counter, little-endian
  EXPECT_EQ(raw[11], 30);

  TPerfDescriptor d;
  d.Init();
  EXPECT_EQ(d.ID3, -1);
  d.SetDesc(UnicodeString(100, u'x'));
  // Longer text is cut to the 64 characters the field holds, not refused.
  EXPECT_EQ(d.GetDesc(), UnicodeString(64, u'x'));

  TPerfMessageHeader h;
  h.Init();
  h.SetComputerName(u"abcdefghijklmnopqrst");
  EXPECT_EQ(h.GetComputerName(), u"abcdefghijklmnop");
  // A shorter name must leave nothing of the longer one behind it.
  h.SetComputerName(u"xy");
  EXPECT_EQ(h.GetComputerName(), u"xy");

  // A handle bound to no fields reads as -1, but writing through it throws.
  TPerfHandle none;
  EXPECT_EQ(none.GetID(), -1);
  EXPECT_THROW(none.SetID(3), ECritical);
  SmallInt a = 0, b = 0;
  TPerfHandle hd{&a, &b};
  // One call writes the ID to both bound fields, keeping them equal.
  hd.SetID(42);
  EXPECT_EQ(a, 42);
  EXPECT_EQ(b, 42);
  EXPECT_TRUE(IsResourceNodeType(7));
  EXPECT_TRUE(IsResourceNodeType(14));
  // 9 lies between two accepted types, so the accepted types are not one unbroken range.
  EXPECT_FALSE(IsResourceNodeType(9));
  EXPECT_FALSE(IsResourceNodeType(15));
}

}  // namespace
}  // namespace zp
