// The artist CSV verification with a stand-in of the command-line agent (a python3 program installed
// as the launcher) on the upgraded schema: exported chunks applied whole, the file state deciding over
// the exit code, repairs, a failed file or conflicting names blocking every database change, the time
// limit ending the agent with its child, what the agent was started with, and the start-up failures.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "ai/review/artist_csv_agent.h"
#include "ai/review/artist_csv_export.h"
#include "artist_review_fixture.h"
#include "foundation/console/console.h"
#include "foundation/base/sysutils.h"
#include "foundation/formats/json.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

class ArtistCSVAgent : public test::ArtistReviewFixture {
 protected:
  void SetUp() override {
    ArtistReviewFixture::SetUp();
    Export = fs::path(StringToUTF8(ArtistExportFolder()));
    // Chunk files left by an earlier test would be found too and change the Found count, so the
    // folder is rebuilt empty.
    fs::remove_all(Export);
    fs::create_directories(Export);
    Agent = test::MakeTempDir("agent");
    Launcher = Agent / "claude";
    // The program is copied rather than started where it was built, so that its mode.txt and
    // calls.jsonl sit in a folder of this test alone.
    fs::copy_file(ZP_FAKE_AGENT, Launcher, fs::copy_options::overwrite_existing);
    // The copy needs the owner's execute right to be started as a launcher.
    fs::permissions(Launcher, fs::perms::owner_all);
    APPut(ClaudeLauncherSetting, UTF8ToString(Launcher.string()));
    APPut(ClaudeTimeLimitSetting, u"");
    Con()->OutputSink = [this](const std::string& bytes) {
      // The sink appends under the same lock that Printed takes, so a search never sees a
      // half-appended string.
      std::lock_guard<std::mutex> g(LinesLock);
      Console += bytes;
    };
  }
  void TearDown() override {
    // The sink holds this fixture's pointer; left in place, later console output would write into
    // a destroyed object.
    Con()->OutputSink = nullptr;
    // Both settings are blanked again so that the temporary launcher path and the short time limit
    // do not reach the next test.
    APPut(ClaudeLauncherSetting, u"");
    APPut(ClaudeTimeLimitSetting, u"");
    ArtistReviewFixture::TearDown();
  }
  // The first line is the mode for all files; a further line such as
  // "artists_000002.csv=breakquote" overrides it for one file. The temporary stream closes at the
  // end of the statement, so the text is on disk before Run starts.
  void Mode(const std::string& text) { std::ofstream(Agent / "mode.txt") << text; }
  // A chunk of the named unverified artists (made here); their ids.
  std::vector<Int64> Chunk(int n, const std::vector<std::string>& names, const std::string& extra = "") {
    std::vector<Int64> ids;
    // Names go between the quotes unescaped, so a name given to Chunk must not contain a double
    // quote.
    std::string text = "\"artistid\",\"name\",\"verified\"\n";
    for (const std::string& name : names) {
      // The artist is inserted first because the CSV row needs the id the database holds for it.
      ids.push_back(Artist(name, 0, {"Song of " + name}));
      text += "\"" + std::to_string(ids.back()) + "\",\"" + name + "\",\"0\"\n";
    }
    char file[32];
    // Six digits with leading zeros make name order equal number order: 1 gives
    // artists_000001.csv.
    std::snprintf(file, sizeof file, "artists_%06d.csv", n);
    // Binary mode and the raw append of extra let a case place bytes in the file that are not
    // valid UTF-8.
    std::ofstream(Export / file, std::ios::binary) << text << extra;
    return ids;
  }
  // A limit of 0 takes all the files found; a positive one takes that many from the start of the
  // name order.
  TArtistCSVClaudeResult Run(LongInt limit = 0) { return VerifyArtistCSVNamesWithClaude(*Q, limit); }
  bool Printed(const std::string& s) {
    std::lock_guard<std::mutex> g(LinesLock);
    return Console.find(s) != std::string::npos;
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    // The log holds one JSON object per line for each start and grows over several runs of one
    // test. If the agent was never started the file does not open and the result is empty.
    std::ifstream in(Agent / "calls.jsonl");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::string Verified(const std::vector<Int64>& ids) {
    std::string list;
    for (Int64 id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    // Gives the names and flags in id order as one string, such as "Mode Artist/1,Mode Artist
    // Two/1", so one comparison covers both the renaming and the verified mark. The list must hold
    // at least one id, since an empty IN () is not valid SQL.
    return Cell(
        "SELECT group_concat(concat(name,'/',verified) ORDER BY artistid) FROM artist WHERE artistid IN (" +
        list + ")");
  }
  // The order is found, processed, failed, repaired, queued, applied, artist-failed: "1 1 0 1 3 3
  // 0" is one file, repaired, with three artists applied.
  static std::string Counts(const TArtistCSVClaudeResult& r) {
    return std::to_string(r.Found) + " " + std::to_string(r.Processed) + " " + std::to_string(r.Failed) +
           " " + std::to_string(r.Repaired) + " " + std::to_string(r.Queued) + " " +
           std::to_string(r.Applied) + " " + std::to_string(r.ArtistFailed);
  }
  fs::path Export, Agent, Launcher;
  std::string Console;
};

TEST_F(ArtistCSVAgent, FiveExportedChunksAreAppliedWhole) {
  std::vector<std::string> names;
  for (int i = 0; i < 125; ++i) {
    char n[32];
    // Names 0, 25, 50, 75 and 100 get the prefix "07 ", which the run has to remove: afterwards
    // all 125 match 'Agent Artist %' and none start with "07 Agent".
    std::snprintf(n, sizeof n, "%sAgent Artist %03d", i % 25 == 0 ? "07 " : "", i);
    names.push_back(n);
  }
  std::vector<Int64> ids;
  for (const std::string& n : names) ids.push_back(Artist(n, 0, {"Song"}));
  ASSERT_EQ(ExportArtistsToQuotedCSV(*Q), 125);
  Mode("good");
  EXPECT_EQ(Counts(Run()), "5 5 0 0 125 125 0");
  EXPECT_EQ(Cell("SELECT count(*) FROM artist WHERE name LIKE 'Agent Artist %' AND verified=1"), "125");
  EXPECT_EQ(Cell("SELECT count(*) FROM artist WHERE name LIKE '07 Agent%'"), "0");
  EXPECT_TRUE(Printed("[ClaudeArtistCSV] found 5 artist CSV files; processing sequentially\n"));
  EXPECT_TRUE(Printed("[ClaudeArtistCSV] calling Claude for artists_000001.csv (25 artists)\n"));
  EXPECT_TRUE(
      Printed("[ClaudeArtistCSV] complete: found=5 processed=5 repaired=0 failed=0 queued=125 applied=125 "
              "artist-failed=0\n"));
  // What the agent was started with: the argument vector, the launcher's folder, the prompt on its input.
  const std::vector<std::string> calls = Calls();
  // Five starts for five files also shows that no repair was asked for, since a repair is a start
  // of its own.
  ASSERT_EQ(calls.size(), 5u);
  TJSONHolder first = StrToJSONH(std::string_view(calls[0]));
  std::vector<std::string> argv;
  TJSON* a = first->o()->FindMember(u"argv");
  // If argv is missing the loop does not run, and the comparison below fails instead of the test
  // crashing.
  for (NativeInt i = 0; a && i < a->GetICount(); ++i)
    argv.push_back(StringToUTF8(a->ElementAt(i)->GetAsString()));
  EXPECT_EQ(argv, ClaudeArguments());
  // The path is made canonical because a process reports its working folder with symbolic links
  // resolved.
  EXPECT_EQ(fs::path(StringToUTF8(first->o()->FindMember(u"cwd")->GetAsString())), fs::canonical(Agent));
  std::string prompt =
      StringToUTF8(BuildClaudePrompt(UTF8ToString((Export / "artists_000001.csv").string())));
  // The built prompt has CR LF line ends, but the agent receives LF and one more line end at the
  // close, so the expected text is brought to that form.
  for (size_t at; (at = prompt.find("\r\n")) != std::string::npos;) prompt.replace(at, 2, "\n");
  EXPECT_EQ(StringToUTF8(first->o()->FindMember(u"stdin")->GetAsString()), prompt + "\n");
  // No work file stays behind.
  EXPECT_TRUE(fs::is_empty(fs::path(StringToUTF8(ArtistCSVWorkFolder()))));

  // A limit of two takes the first two chunks by name; the completed files are valid sources.
  Console.clear();
  // Found still counts all five files, while two are processed and give 2 x 25 = 50 artists. The
  // log then holds 5 + 2 = 7 starts.
  EXPECT_EQ(Counts(Run(2)), "5 2 0 0 50 50 0");
  EXPECT_EQ(Calls().size(), 7u);
}

TEST_F(ArtistCSVAgent, TheFileStateDecides) {
  struct Case {
    std::string Mode;
    std::string Extra;  // bytes after the source rows
    std::string Counts;
    std::string Report;
    bool Applied;
  };
  const std::string longErr(700, 'x');
  // A valid file outweighs a bad exit code or an empty output, so "exit" and "silent" count as
  // processed without a repair. A malformed source is repaired first and its extra row applied as
  // well. In the last four cases the repair fails too: the file counts as failed and nothing is
  // queued.
  const Case cases[] = {
      {"exit", "", "1 1 0 0 2 2 0",
       "Claude left a valid CSV despite process status: Claude process exited with code 3: agent failure "
       "text\n",
       true},
      {"silent", "", "1 1 0 0 2 2 0",
       "Claude left a valid CSV despite process status: Claude process returned no stdout\n", true},
      {"good", "\"9\",\"Bad \xff Byte\",\"0\"\n", "1 1 0 1 3 3 0",
       "malformed source artists_000001.csv; asking Claude to repair it: ", true},
      {"breakquote", "", "1 0 1 0 0 0 0",
       "FAILED artists_000001.csv: Claude repair left an invalid CSV: ", false},
      {"col2", "", "1 0 1 0 0 0 0", "FAILED artists_000001.csv: Claude repair left an invalid CSV: ", false},
      {"badutf8", "", "1 0 1 0 0 0 0",
       "FAILED artists_000001.csv: Claude repair left an invalid CSV: ", false},
      {"longerr", "", "1 0 1 0 0 0 0",
       "Claude did not repair the malformed CSV: Claude process exited with code 1: " + std::string(99, 'x') +
           " " + std::string(99, 'x') + " ",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    fs::remove_all(Export);
    fs::create_directories(Export);
    Console.clear();
    // Names applied by the case before would otherwise meet the same names made again by Chunk.
    MasterLink.Execute("DELETE FROM artist WHERE verified=0 OR name LIKE 'Mode Artist%'");
    Mode(c.Mode);
    const std::vector<Int64> ids = Chunk(1, {"07 Mode Artist", "Mode Artist Two"}, c.Extra);
    // Chunk inserts only the artists it names. The extra row refers to artist 9, so that artist is
    // made here and brings the applied count to three.
    if (!c.Extra.empty())
      MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (9, 'Bad  Byte', 0)");
    EXPECT_EQ(Counts(Run()), c.Counts);
    EXPECT_TRUE(Printed(c.Report)) << Console;
    EXPECT_EQ(Verified(ids),
              c.Applied ? "Mode Artist/1,Mode Artist Two/1" : "07 Mode Artist/0,Mode Artist Two/0");
    // Each 99 characters and their space make 100, so the limit of 700 falls just after the
    // seventh space, and the dots follow that space.
    if (c.Mode == "longerr") {
      // 700 characters of the error, then "...".
      EXPECT_TRUE(Printed(std::string(99, 'x') + " ...; ")) << Console;
    }
    if (!c.Extra.empty()) MasterLink.Execute("DELETE FROM artist WHERE artistid=9");
  }
}

TEST_F(ArtistCSVAgent, OneFailedFileOrConflictingNamesBlockEveryChange) {
  Mode("good\nartists_000002.csv=breakquote");
  const std::vector<Int64> a = Chunk(1, {"Block One"}), b = Chunk(2, {"Block Two"});
  // The first file was completed and counts as processed, yet nothing is queued: changes start
  // only once all the selected files are good.
  EXPECT_EQ(Counts(Run()), "2 1 1 0 0 0 0");
  EXPECT_TRUE(Printed("database reconciliation skipped because one or more selected CSV files failed\n"));
  EXPECT_EQ(Verified(a), "Block One/0");

  fs::remove_all(Export);
  fs::create_directories(Export);
  Mode("conflict");
  const std::vector<Int64> c = Chunk(1, {"Same Name"}), d = Chunk(2, {"Same Name"});
  // Both files pass on their own, so processed is 2; the one failure is the check across files,
  // where one source name got two different verified names.
  EXPECT_EQ(Counts(Run()), "2 2 1 0 0 0 0");
  EXPECT_TRUE(Printed("FAILED global artist mapping validation; no database changes were queued: "));
  EXPECT_EQ(Verified({c[0], d[0]}), "Same Name/0,Same Name/0");
}

// True when the process has no /proc entry or is a zombie, which has ended and only waits for its
// parent to collect it.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The stat line reads like "123 (python3) S ...". The program name may itself contain spaces or
  // brackets, so the state letter is looked for two characters after the last closing bracket.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST_F(ArtistCSVAgent, TheTimeLimitEndsTheAgentAndItsChild) {
  // Long enough for python3 to start and record itself on a loaded machine.
  APPut(ClaudeTimeLimitSetting, u"3");
  Mode("sleep");
  const std::vector<Int64> ids = Chunk(1, {"Slow Artist"});
  EXPECT_EQ(Counts(Run()), "1 0 1 0 0 0 0");
  EXPECT_TRUE(
      Printed("FAILED artists_000001.csv: Claude did not repair the malformed CSV: Claude process timed out "
              "after 3 s; "));
  EXPECT_EQ(Verified(ids), "Slow Artist/0");
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);  // the main prompt and the repair
  for (const std::string& call : calls) {
    TJSONHolder j = StrToJSONH(std::string_view(call));
    const pid_t agent = static_cast<pid_t>(j->o()->FindMember(u"pid")->GetAsString().empty()
                                               ? 0
                                               : StrToInt64Def(j->o()->FindMember(u"pid")->GetAsString(), 0));
    const pid_t child =
        static_cast<pid_t>(j->o()->FindMember(u"child")->GetAsString().empty()
                               ? 0
                               : StrToInt64Def(j->o()->FindMember(u"child")->GetAsString(), 0));
    // Checked without waiting: by the time Run returns, the agent itself must have ended.
    EXPECT_TRUE(Gone(agent));
    // The orphaned child is reaped by the system once killed; wait for that event, not for a time.
    for (int i = 0; i < 2000 && !Gone(child); ++i) ::usleep(5000);
    // The wait is bounded at 2000 tries of 5 ms, about 10 seconds, so a child that survives fails
    // here instead of hanging the test.
    EXPECT_TRUE(Gone(child));
  }
}

// The three failures also fix the order of the checks. With the launcher missing and the folder
// still empty, the launcher is reported, so it is checked before the files are searched; with the
// folder gone as well, the folder is reported, so it is checked first of all.
TEST_F(ArtistCSVAgent, StartUpFailuresTouchNothing) {
  const std::string folder = StringToUTF8(ArtistExportFolder());
  EXPECT_THROW(
      {
        try {
          Run();
        } catch (const EInOutError& e) {
          EXPECT_EQ(StringToUTF8(e.Message()),
                    "No artist CSV files matched \"" + folder + "artists_*.csv\".");
          // Thrown again so that EXPECT_THROW sees the exception after its message was compared.
          throw;
        }
      },
      EInOutError);
  APPut(ClaudeLauncherSetting, UTF8ToString((Agent / "missing").string()));
  try {
    Run();
    // Reached only if Run returned normally, which would otherwise let the test pass without
    // comparing a message.
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(StringToUTF8(e.Message()),
              "Claude launcher was not found: \"" + (Agent / "missing").string() + "\".");
  }
  fs::remove_all(Export);
  try {
    Run();
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(StringToUTF8(e.Message()), "Artist export directory does not exist: \"" + folder + "\".");
  }
  EXPECT_TRUE(Calls().empty());
}

TEST(ArtistCSVAgentText, ExcerptsAndTextFiles) {
  UnicodeString err;
  // Twenty lines of 99 characters plus CR LF are 2020 units, well over the limit, so the excerpt
  // is 700 units and three dots: 703.
  for (int i = 0; i < 20; ++i) err += UnicodeString(99, u'e') + u"\r\n";
  const UnicodeString ex = SingleLineExcerpt(err, 700);
  EXPECT_EQ(ex.size(), 703u);
  EXPECT_EQ(ex.substr(700), u"...");
  EXPECT_EQ(ex.find(u'\n'), UnicodeString::npos);
  // Line breaks and blanks at both ends are dropped, and a text within the limit gets no dots.
  EXPECT_EQ(SingleLineExcerpt(u"\r\n short \n", 700), u"short");

  const fs::path dir = test::MakeTempDir("text");
  const UnicodeString f = UTF8ToString((dir / "t.txt").string());
  WriteUTF8TextFile(f, u"a\r\nb\rc\n\u00e9");
  // CR LF and a lone CR both become LF, a last line end is added, and the accented letter takes
  // two bytes.
  EXPECT_EQ(test::ReadFileBytes(dir / "t.txt"), "a\nb\nc\n\xc3\xa9\n");
  EXPECT_EQ(ReadUTF8TextFile(f), u"a\nb\nc\n\u00e9\n");
  // A missing file reads as empty text, whereas a file with invalid bytes throws.
  EXPECT_EQ(ReadUTF8TextFile(UTF8ToString((dir / "none").string())), u"");
  std::ofstream(dir / "bad.txt", std::ios::binary) << "ok\xff\n";
  EXPECT_THROW(ReadUTF8TextFile(UTF8ToString((dir / "bad.txt").string())), EConvertError);
}

}  // namespace
}  // namespace zp
