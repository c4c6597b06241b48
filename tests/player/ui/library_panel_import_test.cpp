// The Library tab's song import and its filler-music and songs-without-video lines, on real folders:
// companions of a picked song, a folder tree mirrored into the book's folder, files already there, a
// file that fails to copy, a folder link that leads back up the tree, direct links fetched from a
// loopback HTTP server (query, redirects, a redirect to another scheme, unsafe names), the yt-dlp path
// through a fake, and the filler and no-video settings with what the displays are told.
#include <fstream>

#include "library_panel_fixture.h"
#include "foundation/platform/paths.h"
#include "foundation/process/tool_finder.h"
#include "gui/lcl/file_dialog.h"
#include "support/http_test_peer.h"
#include "video/video_sync_server.h"

namespace zp::test {
namespace {

// Creates missing parent folders first, so a test can name a deep path in one call. An existing
// file is overwritten. The default text keeps the file from being empty.
void Touch(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string Read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds a book folder and a filler folder to the fixture. An import started here waits in Queue
// until RunAll, and the source id it asks to have rescanned ends up in Scans.
class LibraryImportTest : public LibraryPanelFixture {
 protected:
  // One book whose folder is Dir/Songs (source 3), its menu open.
  void OpenBook() {
    // The folder is on disk before the panel loads the book. Source 3 is the id the tests expect
    // in Scans after an import into this book that copied something.
    fs::create_directories(Dir / "Songs");
    Fake.Books = {Book(20, u"Party Book", 3, U(Dir / "Songs") + u"/")};
    Open();
    // Fills Panel->Menu, which Item searches by caption; without an open menu there would be
    // nothing to click.
    Panel->BookMenu(0);
  }
  // Dir/Filler as the filler folder.
  void UseFiller() {
    // Call this before ShowFillerLines or an import, which work from the stored setting; SetUp has
    // cleared media_path for every test.
    fs::create_directories(Dir / "Filler");
    APPut(u"media_path", U(Dir / "Filler") + u"/");
  }
  // Writes each entry as "song.cdg -> /d/song.cdg": the bare source name with the full
  // destination, so the random temporary folder stays out of the expected texts.
  std::vector<UnicodeString> Srcs(const std::vector<TImportFile>& files) {
    std::vector<UnicodeString> out;
    for (const TImportFile& f : files) out.push_back(ExtractFileName(f.Src) + u" -> " + f.Dst);
    return out;
  }
};

// ---- files, folders and the engine ----

TEST_F(LibraryImportTest, APickedSongBringsItsCompanionsOnce) {
  // Three files share the stem "song"; solo.mp3, clip.mp4 and lone.cdg have no partner and must
  // come through alone.
  for (const char* f :
       {"in/song.cdg", "in/song.mp3", "in/song.ogg", "in/solo.mp3", "in/clip.mp4", "in/lone.cdg"})
    Touch(Dir / f);
  const UnicodeString in = U(Dir / "in") + u"/";
  struct TCase {
    std::vector<const char16_t*> picked;
    std::vector<UnicodeString> listed;
  };
  // The pairing is not symmetric. A .cdg brings both its .mp3 and its .ogg, while the .mp3 brings
  // the .cdg but not the .ogg. Picking song.cdg and song.mp3 together still gives three entries,
  // since the .mp3 was already listed as a companion of the .cdg.
  for (const TCase& c : {
           TCase{{u"song.cdg"},
                 {u"song.cdg -> /d/song.cdg", u"song.mp3 -> /d/song.mp3", u"song.ogg -> /d/song.ogg"}},
           TCase{{u"song.mp3"}, {u"song.mp3 -> /d/song.mp3", u"song.cdg -> /d/song.cdg"}},
           TCase{{u"song.cdg", u"song.mp3"},
                 {u"song.cdg -> /d/song.cdg", u"song.mp3 -> /d/song.mp3", u"song.ogg -> /d/song.ogg"}},
           TCase{{u"solo.mp3", u"clip.mp4", u"lone.cdg"},
                 {u"solo.mp3 -> /d/solo.mp3", u"clip.mp4 -> /d/clip.mp4", u"lone.cdg -> /d/lone.cdg"}},
       }) {
    // One list per case, shared by all the picks of that case: a file is recognised as a duplicate
    // by what earlier calls have put in it.
    std::vector<TImportFile> files;
    for (const char16_t* p : c.picked) AddWithCompanions(files, in + p, u"/d");
    // The order counts too: a picked file stands before the companions it brought.
    EXPECT_EQ(Srcs(files), c.listed) << StringToUTF8(c.picked[0]);
  }
}

// The program's own pickers: the song import's open dialog takes several files at once (each brings
// its companions), the stand-in's takes one.
TEST_F(LibraryImportTest, TheSongPickerTakesSeveralFilesAtOnceAndTheStandInPickerOne) {
  for (const char* f : {"in/a.cdg", "in/a.mp3", "in/b.zip", "in/one.mp4"}) Touch(Dir / f);
  const UnicodeString in = U(Dir / "in") + u"/";
  // Must be set before OpenBook, because Make empties the picker hooks just before Setup, which
  // then fills them with the real dialogs.
  RealPickers = true;
  OpenBook();
  std::vector<lcl::TFileDialogInfo> seen;
  std::vector<UnicodeString> answer;
  // Captures by reference, so the dialog gets whatever answer holds when it opens, not what it
  // held when the responder was installed.
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo& i) {
    seen.push_back(i);
    return lcl::TFileDialogAnswer{u"OK", lcl::JoinFileNames(answer)};
  });
  answer = {in + u"a.cdg", in + u"b.zip"};
  Panel->BookMenu(0);
  Item({u"Import files..."})->Click();
  RunAll();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Title, u"Import songs into \"Party Book\"");
  EXPECT_TRUE(seen[0].MultiSelect);
  // a.mp3 was not in the answer: it arrives as the companion of a.cdg.
  for (const char* f : {"a.cdg", "a.mp3", "b.zip"})
    EXPECT_TRUE(fs::exists(Dir / "Songs" / "Imported" / f)) << f;
  // Three files were copied, but the book's source is rescanned once for the whole import.
  EXPECT_EQ(Scans, (std::vector<LongInt>{3}));

  // The stand-in is one file: a dialog without multiple selection refuses two and takes one.
  seen.clear();
  // The first answer names two files. The dialog refuses it and asks again, and the responder, now
  // at its second call, gives one.mp4 alone.
  answer = {in + u"one.mp4", in + u"b.zip"};
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo& i) {
    seen.push_back(i);
    return lcl::TFileDialogAnswer{u"OK", seen.size() == 1 ? lcl::JoinFileNames(answer) : in + u"one.mp4"};
  });
  Panel->NoVideoChooseFile();
  // The responder refers to locals of this test, so it must be gone before they are.
  lcl::SetFileDialogResponder(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].MultiSelect);
  // The refusal of the first answer is seen in the information passed with the second request.
  EXPECT_EQ(seen[1].Error, u"Choose one file");
  EXPECT_EQ(APGet(u"standin_video", u""), in + u"one.mp4");
}

// Every file holds its own relative path as text, so reading a copy shows which source it came
// from as well as that it exists.
TEST_F(LibraryImportTest, AFolderTreeIsMirroredIntoTheBookAndAReimportFindsItThere) {
  for (const char* f : {"Party/a/b.zip", "Party/c.cdg", "Party/c.mp3", "Party/notes.txt", "Party/a/d/e.kar"})
    Touch(Dir / f, f);
  OpenBook();
  // The picked folder's own name is kept below the book's folder: Party/a/b.zip becomes
  // Songs/Party/a/b.zip.
  Fake.Folders = {U(Dir / "Party")};
  Item({u"Import a folder..."})->Click();
  EXPECT_EQ(Fake.FolderTitles.back(), u"Import a folder of songs into \"Party Book\"");
  // Checked before RunAll: the click only queues the search, and the panel stays busy until the
  // finishing step has run.
  EXPECT_EQ(Status(), u"Looking at the songs in " + U(Dir / "Party") + u"...");
  EXPECT_TRUE(Panel->Busy);
  RunAll();
  EXPECT_EQ(Read(Dir / "Songs/Party/a/b.zip"), "Party/a/b.zip");
  EXPECT_EQ(Read(Dir / "Songs/Party/a/d/e.kar"), "Party/a/d/e.kar");
  EXPECT_TRUE(fs::exists(Dir / "Songs/Party/c.cdg"));
  EXPECT_TRUE(fs::exists(Dir / "Songs/Party/c.mp3"));
  EXPECT_FALSE(fs::exists(Dir / "Songs/Party/notes.txt"));
  // The four are b.zip, c.cdg, c.mp3 and e.kar; notes.txt is passed over without being mentioned.
  EXPECT_EQ(Status(),
            u"Imported 4 files into \"Party Book\". Looking for the new songs now: they go into the book in "
            u"a minute "
            u"or two.");
  EXPECT_EQ(Scans, (std::vector<LongInt>{3}));
  EXPECT_FALSE(Panel->Busy);

  // The same two files picked again into "Imported": both there after the first import, none copied,
  // no rescan.
  Fake.Files = {{U(Dir / "Party/a/b.zip"), U(Dir / "Party/a/d/e.kar")}};
  // The menu is built again for each import. This first pick does copy, since the earlier import
  // went to Songs/Party and not to Songs/Imported.
  Panel->BookMenu(0);
  Item({u"Import files..."})->Click();
  RunAll();
  Fake.Files = {{U(Dir / "Party/a/b.zip"), U(Dir / "Party/a/d/e.kar")}};
  Panel->BookMenu(0);
  Item({u"Import files..."})->Click();
  RunAll();
  EXPECT_EQ(Status(), u"Imported 0 files into \"Party Book\" (2 files were already there).");
  EXPECT_FALSE(StatusIsError());
  // One rescan came from the folder import and one from the first pick into "Imported"; the
  // repeated pick added none.
  EXPECT_EQ(Scans.size(), 2u);
}

TEST_F(LibraryImportTest, FoldersInsideTheBookOrWithoutSongsAreRefused) {
  Touch(Dir / "Songs/old/x.zip");
  Touch(Dir / "Empty/readme.txt");
  OpenBook();
  // The fake picker hands these out in order, one for each click below.
  Fake.Folders = {U(Dir / "Songs/old"), U(Dir / "Empty")};
  Item({u"Import a folder..."})->Click();
  EXPECT_EQ(Status(), u"That folder is already in \"Party Book\".");
  EXPECT_TRUE(StatusIsError());
  // A folder inside the book is refused from its path alone, before any background step is queued.
  // The folder without songs is found out only by searching it, which is why the second click
  // needs RunAll.
  EXPECT_TRUE(Queue.empty());
  Item({u"Import a folder..."})->Click();
  RunAll();
  EXPECT_EQ(Status(), u"There are no karaoke songs in " + U(Dir / "Empty") + u".");
  EXPECT_TRUE(StatusIsError());
  EXPECT_TRUE(Scans.empty());
}

TEST_F(LibraryImportTest, AFolderLinkBackUpTheTreeIsNotFollowed) {
  Touch(Dir / "Top/a.zip");
  Touch(Dir / "Top/sub/b.zip");
  // "again" points to its own ancestor, so following it would never end by itself. "twin" points
  // to a sibling folder, and following it would list b.zip a second time.
  fs::create_directory_symlink(Dir / "Top", Dir / "Top/sub/again");
  fs::create_directory_symlink(Dir / "Top/sub", Dir / "Top/twin");
  std::vector<TImportFile> files;
  WalkImportFolder(
      U(Dir / "Top") + u"/", u"/dest/", [](const UnicodeString& f) { return HasExt(f, SONG_EXT); }, files,
      true);
  std::vector<UnicodeString> dsts;
  for (const TImportFile& f : files) dsts.push_back(f.Dst);
  // Sorted so that the comparison does not depend on the order in which the walk meets the
  // entries.
  std::sort(dsts.begin(), dsts.end());
  EXPECT_EQ(dsts, (std::vector<UnicodeString>{u"/dest/a.zip", u"/dest/sub/b.zip"}));
}

TEST_F(LibraryImportTest, ProgressEverySecondAndOneFileThatFailsToCopy) {
  OpenBook();
  std::vector<UnicodeString> picked;
  for (int i = 0; i < 10; ++i) {
    const fs::path f = Dir / "in" / ("t" + std::to_string(i) + ".mp4");
    Touch(f);
    picked.push_back(U(f));
  }
  fs::remove(Dir / "in/t4.mp4");  // gone between the pick and the copy
  Fake.Files = {picked};
  Item({u"Import files..."})->Click();
  EXPECT_EQ(Status(), u"Importing 10 files into \"Party Book\"...");
  ASSERT_EQ(Queue.size(), 1u);
  // The step is taken apart by hand instead of using RunAll, so that the timer can be run between
  // the copying and its finishing step, while the import still counts as running.
  auto step = std::move(Queue.front());
  Queue.pop_front();
  step.first();
  Panel->RefreshTimer();
  // Progress counts files dealt with, not files copied: it reaches 10 of 10 although t4.mp4
  // failed.
  EXPECT_EQ(Status(), u"Importing into \"Party Book\": 10 of 10 files...");
  step.second();
  EXPECT_EQ(Status(),
            u"Imported 9 files into \"Party Book\"; 1 file could not be copied. Looking for the new songs "
            u"now: they "
            u"go into the book in a minute or two.");
  // One failed file is enough for the error colour, though the other nine were copied and are
  // being looked for.
  EXPECT_TRUE(StatusIsError());
  EXPECT_FALSE(fs::exists(Dir / "Songs/Imported/t4.mp4"));
  EXPECT_TRUE(fs::exists(Dir / "Songs/Imported/t9.mp4"));
}

// ---- links ----

TEST_F(LibraryImportTest, SavedNamesOfDirectLinks) {
  struct TCase {
    const char16_t *link, *name;
  };
  // Query and fragment do not belong to the name, and the name is judged with its escapes decoded.
  // "%2E%2E" is therefore the same as ".." and gives "download". "..%2F..%2Fevil.mp4" decodes to a
  // path with slashes, so its stem is replaced and only the extension is kept: "download.mp4". An
  // escaped zero byte is treated in the same way.
  for (const TCase& c : {
           TCase{u"https://h/v/clip.mp4?x=1&y=2", u"clip.mp4"},
           TCase{u"https://h/v/My%20Song.zip#top", u"My Song.zip"},
           TCase{u"https://h/v/..", u"download"},
           TCase{u"https://h/v/", u"download"},
           TCase{u"https://h", u"download"},
           TCase{u"https://h/x/..%2F..%2Fevil.mp4", u"download.mp4"},
           TCase{u"https://h/x/%2E%2E", u"download"},
           TCase{u"https://h/x/a%00b.cdg", u"download.cdg"},
       })
    EXPECT_EQ(SafeDownloadName(c.link), c.name) << StringToUTF8(c.link);
}

TEST_F(LibraryImportTest, DirectLinksFromALoopbackServer) {
  THttpPeer peer;
  std::string query, agent;
  // Records what the request carried, so the test can tell that the query and the program's agent
  // name reached the server.
  peer.S().Get("/v/clip.mp4", [&](const httplib::Request& req, httplib::Response& res) {
    query = req.get_param_value("k");
    agent = req.get_header_value("User-Agent");
    res.set_content("MP4DATA", "video/mp4");
  });
  // The target has its own value of k, which shows below that the redirect was followed with its
  // query intact.
  peer.S().Get("/hop.mp4", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/v/clip.mp4?k=hopped");
  });
  peer.S().Get("/ftp.mp4", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/clip.mp4");
  });
  // Answers whatever path is asked for below /x/, so the odd name really is downloaded and the
  // test can look where it was saved.
  peer.S().Get(R"(/x/.*)",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("EVIL", "video/mp4"); });
  peer.Start();
  // The fake's hook passes the call on to the program's own download function, so real HTTP
  // requests are made.
  Fake.Download = LibraryDownload;
  OpenBook();
  const fs::path imported = Dir / "Songs/Imported";
  // Goes the way a user does: menu item, link field, OK. The blanks around the link must be
  // trimmed, or the requests would fail.
  auto import = [&](const UnicodeString& link) {
    Panel->BookMenu(0);
    Item({u"Import from a URL (YouTube, or a link to a file)..."})->Click();
    EXPECT_TRUE(Panel->UrlEdit->Visible);
    Panel->UrlEdit->SetText(u"  " + link + u" ");
    Panel->AskOkClick();
    RunAll();
  };
  import(peer.URL("/v/clip.mp4?k=42"));
  EXPECT_EQ(query, "42");
  EXPECT_EQ(agent, "ZeltoPlayer");
  EXPECT_EQ(Read(imported / "clip.mp4"), "MP4DATA");
  // No partial file may stay beside the finished one, where it would look like a leftover of a
  // broken download.
  EXPECT_FALSE(fs::exists(imported / "clip.mp4.part"));
  EXPECT_EQ(
      Status(),
      u"Downloaded clip.mp4 into \"Party Book\". Looking for the new songs now: they go into the book in a "
      u"minute or two.");
  import(peer.URL("/v/clip.mp4"));
  // This link has no query, yet it counts as the same file, because the saved name is clip.mp4 in
  // both cases. Nothing new arrived, so the number of rescans stays at one.
  EXPECT_EQ(Status(), u"clip.mp4 is already in \"Party Book\".");
  EXPECT_EQ(Scans.size(), 1u);

  import(peer.URL("/hop.mp4"));
  EXPECT_EQ(query, "hopped");
  // The file is named after the link that was entered, hop.mp4, not after the redirect's target.
  EXPECT_EQ(Read(imported / "hop.mp4"), "MP4DATA");

  import(peer.URL("/ftp.mp4"));
  EXPECT_TRUE(StatusIsError());
  // Only the start is compared, as the text after the colon gives the reason for the failure.
  EXPECT_TRUE(Status().starts_with(u"Nothing could be downloaded from that link: "))
      << StringToUTF8(Status());
  EXPECT_FALSE(fs::exists(imported / "ftp.mp4"));

  import(peer.URL("/x/..%2F..%2Fevil.mp4"));
  EXPECT_EQ(Read(imported / "download.mp4"), "EVIL");
  // This is where the decoded name would have led: "../../evil.mp4" seen from Dir/Songs/Imported
  // is Dir/evil.mp4.
  EXPECT_FALSE(fs::exists(Dir / "evil.mp4"));

  import(u"ftp://127.0.0.1/clip.mp4");
  EXPECT_EQ(Status(), u"That is not a web link. It starts with http:// or https://.");
  EXPECT_TRUE(StatusIsError());
}

TEST_F(LibraryImportTest, VideoPageLinksGoThroughTheDownloaderAndAudioWebmBecomesWeba) {
  UseFiller();
  std::vector<TImportKind> kinds;
  // Stands in for the downloader: it returns the path of the file it made, or an empty string when
  // it got nothing. It makes a .webm for audio as well, so the .weba name expected below has to
  // come from the panel.
  Fake.Fetch = [&](const UnicodeString& link, const UnicodeString& folder, TImportKind kind) {
    kinds.push_back(kind);
    if (link.ends_with(u"none")) return UnicodeString();
    const fs::path file = fs::path(StringToUTF8(folder)) / "Song [id].webm";
    Touch(file);
    return UTF8ToString(file.string());
  };
  // Make is enough here, without Open: the filler import does not need the list of books to be
  // loaded.
  Make();
  Panel->FillerImportURL(ikAudio);
  EXPECT_EQ(Status(), u"Paste a link: its audio alone (no video) goes into your filler music:");
  Panel->UrlEdit->SetText(u"https://video.example/watch?v=abc");
  Panel->AskOkClick();
  RunAll();
  // Into the filler folder itself, where the filler list looks.
  EXPECT_TRUE(fs::exists(Dir / "Filler/Song [id].weba"));
  EXPECT_EQ(
      Status(),
      u"Downloaded Song [id].weba into \"your filler music\". They are in the filler list in a moment.");
  // The filler folder is rescanned under the id -2, where a book passes its own source id.
  EXPECT_EQ(Scans, (std::vector<LongInt>{-2}));

  Panel->FillerImportURL(ikMusicVideo);
  Panel->UrlEdit->SetText(u"https://video.example/none");
  Panel->AskOkClick();
  RunAll();
  EXPECT_EQ(Status(), u"Nothing could be downloaded from that link.");
  EXPECT_TRUE(StatusIsError());
  // Both links reached the downloader, each with the kind its import was started with.
  EXPECT_EQ(kinds, (std::vector<TImportKind>{ikAudio, ikMusicVideo}));
}

// A video page link through the program's downloader: yt-dlp (a fake first in the tool path, recording
// its arguments) lists the formats, then downloads the one chosen into the book's "Imported" folder; in
// both runs the link comes last, after "--", so a link is never read as an option.
TEST_F(LibraryImportTest, AVideoPageLinkGoesThroughYtDlpWithTheLinkAfterTheEndOfOptions) {
  const fs::path tools = MakeTempDir("tools");
  // The fake logs one argument per line and a "--run--" mark after each run. Given -F it prints a
  // table with the single format 18 and stops; otherwise it writes the video into its current
  // directory, so the file lands in "Imported" only if the downloader runs there.
  Touch(tools / "yt-dlp",
        "#!/bin/sh\n"
        "here=$(dirname \"$0\")\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/args.log\"; done\n"
        "echo '--run--' >> \"$here/args.log\"\n"
        "for a in \"$@\"; do\n"
        "  if [ \"$a\" = -F ]; then\n"
        "    printf 'ID EXT RESOLUTION\\n------------------\\n'\n"
        "    printf '18 mp4 640x360 30 | 9.00MiB 800k https | avc1.42001E 700k mp4a.40.2 96k 360p\\n\\n'\n"
        "    exit 0\n"
        "  fi\n"
        "done\n"
        "printf video > 'Song [abc].mp4'\n");
  // Touch makes a plain file; the script needs the execute permission to be started.
  fs::permissions(tools / "yt-dlp", fs::perms::owner_all);
  SetProgramFolderOverride(U(tools) + u"/");
  // A destructor puts the folder back even when a failed ASSERT leaves the test early, so later
  // tests do not find the fake tool.
  struct TPutBack {
    ~TPutBack() { SetProgramFolderOverride(u""); }
  } putBack;
  // Must come before OpenBook, since Make decides there whether Setup installs the real
  // downloader.
  RealFetch = true;
  OpenBook();
  Panel->MenuImportURL();
  Panel->UrlEdit->SetText(u"https://video.example/watch?v=abc");
  Panel->AskOkClick();
  RunAll();
  EXPECT_EQ(Status(),
            u"Downloaded Song [abc].mp4 into \"Party Book\". Looking for the new songs now: they go "
            u"into the book in a minute or two.");
  EXPECT_EQ(Read(Dir / "Songs/Imported/Song [abc].mp4"), "video");
  EXPECT_EQ(Scans, (std::vector<LongInt>{3}));
  // Two runs: the listing, then the download of format 18; each ends "--", the link.
  std::vector<std::vector<std::string>> runs(1);
  std::ifstream log(tools / "args.log");
  for (std::string line; std::getline(log, line);)
    if (line == "--run--")
      runs.emplace_back();
    else
      runs.back().push_back(line);
  // Each mark opens a new run, so after the last mark one empty run is left over. Two runs give
  // three entries before this line.
  runs.pop_back();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].front(), "-F");
  EXPECT_EQ((std::vector<std::string>(runs[1].begin(), runs[1].begin() + 2)),
            (std::vector<std::string>{"-f", "18"}));
  for (const auto& run : runs) {
    // Stops here on a shorter run: size() - 2 is unsigned and would wrap round to a huge index.
    ASSERT_GE(run.size(), 2u);
    EXPECT_EQ(run[run.size() - 2], "--");
    EXPECT_EQ(run.back(), "https://video.example/watch?v=abc");
  }
}

// ---- filler music and songs without video ----

TEST_F(LibraryImportTest, WithoutAFillerFolderEveryImportItemIsDisabled) {
  UseFiller();
  // This setting wins over the folder: media_path names an existing folder, yet the line says
  // there is no filler music.
  APPut(u"no_filler_videos", u"True");
  Make();
  Panel->ShowFillerLines();
  EXPECT_EQ(Panel->FillerLine->GetCaption(), u"Filler music: none on this computer.");
  Panel->FillerImportClick();
  EXPECT_EQ(Panel->Menu->Items(0)->Caption, u"Choose the filler music folder first (Change...)");
  for (LongInt i = 0; i < 5; ++i) EXPECT_FALSE(Panel->Menu->Items(i)->Enabled) << i;
  EXPECT_TRUE(Item({u"Take audio-only songs (no video needed)"})->Enabled);
  // Called directly, past the disabled menu item, the import still has to stop before it opens a
  // picker.
  Panel->FillerImportFiles();
  EXPECT_TRUE(Fake.FileTitles.empty());
}

TEST_F(LibraryImportTest, AudioOnlySongsOffAndOnForTheFiller) {
  UseFiller();
  APPut(u"filler_audio", u"False");
  // The tree has a video one level down, an audio file and a .webm, so it tests both the
  // flattening and the choice by type.
  for (const char* f : {"Clips/v/one.mp4", "Clips/two.mp3", "Clips/three.webm"}) Touch(Dir / f);
  Make();
  Panel->ShowFillerLines();
  EXPECT_EQ(Panel->FillerLine->GetCaption(), u"Filler music (music videos only, not a song book):   Folder " +
                                                 U(Dir / "Filler") +
                                                 u"     \u21C4     cloud library \"Music Videos\"");
  Panel->FillerImportClick();
  EXPECT_FALSE(Item({u"Take audio-only songs (no video needed)"})->Checked);
  Fake.Folders = {U(Dir / "Clips")};
  Panel->FillerImportFolder();
  RunAll();
  // The tree's songs land in the filler folder itself (the filler list covers one folder level).
  EXPECT_TRUE(fs::exists(Dir / "Filler/one.mp4"));
  EXPECT_TRUE(fs::exists(Dir / "Filler/three.webm"));
  // With audio-only songs off the .mp3 is left behind, while three.webm is taken as a video.
  EXPECT_FALSE(fs::exists(Dir / "Filler/two.mp3"));
  EXPECT_FALSE(fs::exists(Dir / "Filler/Clips"));
  EXPECT_EQ(Status(),
            u"Imported 2 files into \"your filler music\". They are in the filler list in a moment.");

  Item({u"Take audio-only songs (no video needed)"})->Click();
  EXPECT_EQ(APGet(u"filler_audio", u""), u"True");
  EXPECT_EQ(Status(), u"Audio-only songs are filler songs too: looking for them now.");
  // One rescan came from the import and one from switching the setting, since the files that count
  // as filler songs have changed.
  EXPECT_EQ(Scans, (std::vector<LongInt>{-2, -2}));
  // The line is already up to date without another call of ShowFillerLines.
  EXPECT_TRUE(Panel->FillerLine->GetCaption().starts_with(u"Filler music (music videos and audio,"));
}

TEST_F(LibraryImportTest, TheNoVideoLineAndMenuForEachMode) {
  Touch(Dir / "one.mp4");
  struct TCase {
    const char16_t *mode, *standin;
    const char16_t* line;
    LongInt ticked;  // 1 visualization, 2 rotation, 3 stand-in
  };
  const UnicodeString file = U(Dir / "one.mp4"), gone = U(Dir / "gone/");
  // The stored mode is compared without regard to case, as "VISUAL" and "Info" show, and an
  // unknown word such as "other" falls back to the visualization.
  for (const TCase& c : {
           TCase{u"VISUAL", u"", u"Songs without a video: the built-in visualizer shows a visualization", 1},
           TCase{u"other", u"", u"Songs without a video: the built-in visualizer shows a visualization", 1},
           TCase{u"Info", u"", u"Songs without a video: the screens show the rotation", 2},
           TCase{u"standin", u"",
                 u"Songs without a video: stand-in videos (none chosen yet: the visualization meanwhile)", 3},
       }) {
    APPut(u"novideo_mode", c.mode);
    APPut(u"standin_video", c.standin);
    // Builds a new surface and panel for each mode, so no menu or caption is carried over from the
    // previous case.
    Make();
    Panel->ShowFillerLines();
    EXPECT_EQ(Panel->NoVideoLine->GetCaption(), c.line) << StringToUTF8(c.mode);
    Panel->NoVideoClick();
    // The items at positions 1 to 3 are the three modes, and exactly one of them may be ticked.
    for (LongInt tag = 1; tag <= 3; ++tag)
      EXPECT_EQ(Panel->Menu->Items(tag)->Checked, tag == c.ticked) << tag;
    EXPECT_FALSE(Panel->Menu->Items(3)->Enabled);  // no stand-in chosen
  }
  APPut(u"novideo_mode", u"standin");
  APPut(u"standin_video", gone);
  Panel->ShowFillerLines();
  EXPECT_EQ(Panel->NoVideoLine->GetCaption(), u"Songs without a video: a stand-in video from " +
                                                  U(Dir / "gone") +
                                                  u"  (not found: the visualization meanwhile)");
  APPut(u"standin_video", file);
  // Opening the menu reads the settings afresh, so the new file appears without ShowFillerLines
  // being called first.
  Panel->NoVideoClick();
  EXPECT_EQ(Panel->Menu->Items(3)->Caption, u"Stand-in videos:  " + file);
  EXPECT_TRUE(Panel->Menu->Items(3)->Enabled);
}

TEST_F(LibraryImportTest, ChoosingAModeStoresItAndTellsTheDisplays) {
  fs::create_directories(Dir / "NoVideos");
  Touch(Dir / "Videos/a.mp4");
  Touch(Dir / "Videos/b.mkv");
  Touch(Dir / "one.mp4");
  Make();
  Panel->NoVideoClick();
  Item({u"The rotation and the sign-up code"})->Click();
  EXPECT_EQ(APGet(u"novideo_mode", u""), u"info");
  EXPECT_EQ(Status(), u"Songs with no video: the screens show the rotation.");

  Fake.Folders = {U(Dir / "NoVideos")};
  Panel->NoVideoChooseFolder();
  // A folder without videos is stored all the same, with a slash added, and the mode changes to
  // "standin"; only the status line reports the problem.
  EXPECT_EQ(APGet(u"standin_video", u""), U(Dir / "NoVideos") + u"/");
  EXPECT_EQ(APGet(u"novideo_mode", u""), u"standin");
  EXPECT_EQ(Status(), u"There are no videos in " + U(Dir / "NoVideos") + u".");
  EXPECT_TRUE(StatusIsError());

  Fake.Folders = {U(Dir / "Videos")};
  Panel->NoVideoChooseFolder();
  EXPECT_EQ(Status(), u"Songs with no video show one of 2 videos from " + U(Dir / "Videos") +
                          u", from the next song loaded on.");
  // The value is stored without a trailing slash this time: a file and a folder share the same
  // setting.
  Fake.Files = {{U(Dir / "one.mp4")}};
  Panel->NoVideoChooseFile();
  EXPECT_EQ(Fake.FileFilters.back(),
            u"Videos|*.mp4;*.mkv;*.webm;*.wmv;*.flv;*.avi;*.mov;*.m4v;*.mpg;*.mpeg;|All files|*.*");
  EXPECT_EQ(Status(), u"Songs with no video show one.mp4, from the next song loaded on.");

  // The display link tells the screens "info" for the rotation and "visual" for everything else.
  EXPECT_EQ(Fake.Announced, (std::vector<UnicodeString>{u"info", u"standin", u"standin", u"standin"}));
  EXPECT_EQ(NoVideoAnnounce(u"info"), u"novideo=info");
  EXPECT_EQ(NoVideoAnnounce(u"standin"), u"novideo=visual");
  // An announce that fails is only logged.
  Panel->Calls.Announce = []() -> bool { throw Exception(u"link down"); };
  // The mode is stored and the usual status line shown even though the announcement throws, so a
  // broken link does not undo the choice.
  Panel->NoVideoMode(1);
  EXPECT_EQ(APGet(u"novideo_mode", u""), u"visual");
  EXPECT_EQ(Status(), u"Songs with no video: the built-in visualizer shows a visualization.");
}

}  // namespace
}  // namespace zp::test
