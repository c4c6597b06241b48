// ZeltoPlayer's marketplace command line as a process, each user in a home folder of its own with a
// saved session, against this program's stand-in back end (SQL and the FileService on one port).
#include <gtest/gtest.h>

#include <csignal>

#include "data/backend/session_hash.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "market_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

struct TRun {
  int Code = -1;
  std::string Out;
};

class MarketProgram : public MarketFixture {
 protected:
  // A home folder with this user's saved session, the back-end settings of this stand-in and an install
  // root of its own.
  mfs::path Home(const TMarketUser& u) {
    const mfs::path h = MakeTempDir("mkthome");
    WriteBytes(h / ".zeltoplayer" / "machine.params",
               "MultiplexerPort=0\nLightShowPort=0\nno_karaoke_files=1\nno_filler_videos=1\nfile_service_"
               "host=127.0.0.1\n"
               "file_service_port=" +
                   std::to_string(Server.Port()) + "\nvisualizer_install_root=" + (h / "vis").string() +
                   "\n");
    WriteBytes(h / ".config" / "ZeltoPlayer" / "backend.ini",
               "[Environment]\nName=standin\nMiddleware=127.0.0.1\nMySQLPre=pre.db\nMySQLLive=live.db\n"
               "ClickHouse=n0.ch\nSMTPHost=127.0.0.1\nMiddlewarePort=" +
                   std::to_string(Server.Port()) +
                   "\nFileService=127.0.0.1:" + std::to_string(Server.Port()) + "\n");
    WriteBytes(h / "ZeltoPlayer.app.params",
               "KJSession_SessionID=" + StringToUTF8(Int64ToHash({0, 0}, u.SessionID)) +
                   "\nKJSession_UserID=" + std::to_string(u.UserID) + "\nKJSession_Email=" +
                   StringToUTF8(u.Nick) + "@example.org\nKJSession_Nick=" + StringToUTF8(u.Nick) + "\n");
    return h;
  }
  void Start(TProcess& p, const mfs::path& home, const std::vector<std::string>& args) {
    const std::string h = home.string();
    p.Executable = "env";
    p.Arguments = {"-u",
                   "DISPLAY",
                   "-u",
                   "WAYLAND_DISPLAY",
                   "HOME=" + h,
                   "XDG_DATA_HOME=" + h + "/.local/share",
                   "XDG_CONFIG_HOME=" + h + "/.config",
                   "XDG_CACHE_HOME=" + h + "/.cache",
                   "ZELTO_VSYNC_PORT=" + std::to_string(40000 + getpid() % 20000),
                   "JACK_NO_START_SERVER=1",
                   "ASAN_OPTIONS=detect_leaks=0",
                   (mfs::read_symlink("/proc/self/exe").parent_path() / "ZeltoPlayer").string()};
    p.Arguments.insert(p.Arguments.end(), args.begin(), args.end());
    p.UsePipes = true;
    p.Start();
  }
  static std::string Drain(TProcess& p) {
    std::string out;
    char buf[4096];
    for (Int64 n; (n = p.ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  TRun Run(const mfs::path& home, const std::vector<std::string>& args) {
    TProcess p;
    Start(p, home, args);
    TRun r;
    while (p.IsRunning()) {
      r.Out += Drain(p);
      p.WaitForActivity(1000);
    }
    const int status = p.WaitForExit();
    r.Out += Drain(p);
    r.Code = (status & 0x7f) ? 128 + (status & 0x7f) : (status >> 8) & 0xff;
    return r;
  }
  size_t Ready() { return std::stoul(One("SELECT COUNT(*) FROM wh_file WHERE status = 'ready'")); }
};

TEST_F(MarketProgram, PublishInstallListReinstallAndAStoppedPublishResumed) {
  // Three data files of 300 KiB: one chunk each. The script and the data are this publisher's own, so
  // that a rerun of the test finds none of them in the warehouse.
  const mfs::path build = Builds / "Dots.zvis";
  WriteBytes(build / "Dots", "#!/bin/sh\necho dots " + std::to_string(Publisher.UserID) + "\n");
  mfs::permissions(build / "Dots", mfs::perms::owner_all);
  auto data = [&](int i) { return Noise(300 * 1024, static_cast<unsigned>(Publisher.UserID * 4 + i)); };
  for (int i = 0; i < 3; ++i) WriteBytes(build / "data" / ("d" + std::to_string(i) + ".bin"), data(i));
  mfs::create_symlink("data/d0.bin", build / "first");
  const std::string slug = "dots" + std::to_string(Publisher.UserID);
  const mfs::path pubHome = Home(Publisher);

  // Stopped at the third upload chunk: the process is killed there, once the two files whose chunks
  // passed are stored (files move side by side, so a later one's chunk can wait there before they are).
  const size_t readyBefore = Ready();
  Files->PauseBlocksAfter(2);
  {
    TProcess p;
    Start(p, pubHome, {"--publish-visualizer", build.string(), "--slug", slug, "--version", "1.0"});
    ASSERT_TRUE(WaitUntil(
        [&] { return (Files->BlocksServed.load() >= 3 && Ready() >= readyBefore + 2) || !p.IsRunning(); },
        120000));
    ASSERT_TRUE(p.IsRunning()) << Drain(p);
    p.Terminate(SIGKILL);
    p.WaitForExit();
  }
  Files->ResumeBlocks();
  const size_t readyAfterStop = Ready();
  Files->ClearRequests();
  const TRun published =
      Run(pubHome, {"--publish-visualizer", build.string(), "--slug", slug, "--version", "1.0"});
  ASSERT_EQ(published.Code, 0) << published.Out;
  EXPECT_NE(published.Out.find("Published " + slug + " 1.0 for Linux on stable: release "), std::string::npos)
      << published.Out;
  // Four files: the two finished before the stop are found in the warehouse, the other two are sent.
  EXPECT_EQ(Count(FnWHPutEnd), 2u);
  EXPECT_EQ(Ready(), readyAfterStop + 2);

  // The relaunched copy wrote its own log files, named with the prefix "market-".
  bool ownLog = false;
  std::error_code ec;
  for (const auto& e : mfs::directory_iterator(pubHome / ".local/share/ZeltoPlayer/logs", ec))
    ownLog = ownLog || e.path().filename().string().rfind("market-", 0) == 0;
  EXPECT_TRUE(ownLog);

  const TMarketUser other = SignIn();
  const mfs::path home = Home(other);
  const TRun installed = Run(home, {"--install-visualizer", slug});
  ASSERT_EQ(installed.Code, 0) << installed.Out;
  const mfs::path folder = home / "vis" / slug / "linux" / "1.0" / "Dots.zvis";
  EXPECT_NE(installed.Out.find("Installed: " + folder.string()), std::string::npos) << installed.Out;
  EXPECT_EQ(ReadBytes(folder / "data" / "d2.bin"), data(2));
  EXPECT_TRUE(mfs::is_symlink(folder / "first"));
  const TRun listed = Run(home, {"--list-visualizers"});
  ASSERT_EQ(listed.Code, 0) << listed.Out;
  EXPECT_NE(listed.Out.find(slug + "  \"" + slug + "\"  by " + StringToUTF8(Publisher.Nick)),
            std::string::npos)
      << listed.Out;
  EXPECT_NE(listed.Out.find("    linux  1.0  stable  900 KB  "), std::string::npos) << listed.Out;

  // One changed byte: only that file's part comes again.
  std::string bytes = ReadBytes(folder / "data" / "d1.bin");
  bytes[1000] ^= 1;
  WriteBytes(folder / "data" / "d1.bin", bytes);
  Files->ClearRequests();
  const TRun again = Run(home, {"--install-visualizer", slug, "--version", "1.0"});
  ASSERT_EQ(again.Code, 0) << again.Out;
  EXPECT_EQ(Count(FnWHGetChunk), 1u);
  EXPECT_EQ(ReadBytes(folder / "data" / "d1.bin"), data(1));

  // Failures end with exit code 1 and the FAILED line.
  const TRun failed = Run(home, {"--install-visualizer", "no-such-thing"});
  EXPECT_EQ(failed.Code, 1);
  EXPECT_NE(failed.Out.find("FAILED: No such release: no-such-thing "), std::string::npos) << failed.Out;
}

}  // namespace
}  // namespace zp::test
