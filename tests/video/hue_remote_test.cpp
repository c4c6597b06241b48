// The remote hue build through the stand-in's FileService on loopback: the colour track comes back
// under the same name a local build writes, and both remote files are deleted; a refused build leaves
// no colour track.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/decks/hue_render.h"
#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "support/test_env.h"
#include "video/hue_remote.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct HueRemote : ::testing::Test {
  fs::path Store = test::MakeTempDir("store");
  fs::path Local = test::MakeTempDir("local");
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  standin::TKVNXStandIn Server;
  void SetUp() override {
    Files = std::make_unique<standin::TFileServiceStandIn>(test::PathText(Store));
    Server.Start();
    SetHueRemoteSettings({u"127.0.0.1", IntToStr(Server.Port())});
    InstallHueRemoteBuild();
    test::WriteFileBytes(Local / "clip.mp4", std::string(300000, 'v'));
  }
  void TearDown() override {
    SetHueRemoteBuilder(nullptr);
    SetHueRemoteSettings({});
    Server.Stop();
    Files.reset();
  }
  UnicodeString Build(TOwned<Tcmd_RenderHuestogram_FromDir>& cmd) {
    cmd.reset(New<Tcmd_RenderHuestogram_FromDir>());
    cmd->SetFileName(test::PathText(Local / "clip.mp4"));
    cmd->SetRemote(true);
    cmd->Length = 12.5;
    cmd->Start();
    return test::MessageOf([&] { cmd->WaitFor(); });
  }
};

TEST_F(HueRemote, TheColourTrackComesBackUnderTheLocalBuildsName) {
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd;
  ASSERT_EQ(Build(cmd), u"<no exception>");
  EXPECT_EQ(cmd->HueFileName(), test::PathText(Local / "clip.mp4.hue"));
  EXPECT_EQ(Text(Local / "clip.mp4.hue"),
            "stand-in colour track (not the product's) for clip.mp4, length 12.5\n");
  EXPECT_FALSE(fs::exists(Local / "clip.mp4.hue.tmp"));
  EXPECT_FALSE(fs::exists(Local / "clip.hue"));
  EXPECT_TRUE(fs::is_empty(Store)) << "the remote video and colour track are deleted";
  EXPECT_EQ(cmd->GetStatus(), u"cleaning up clip.mp4");
}

TEST_F(HueRemote, ARefusedBuildLeavesNoColourTrack) {
  Files->SetFailure(0x6009, u"no builds today");
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd;
  EXPECT_NE(Build(cmd), u"<no exception>");
  EXPECT_FALSE(fs::exists(Local / "clip.mp4.hue"));
  EXPECT_FALSE(fs::exists(Local / "clip.mp4.hue.tmp"));
  // Without a host the build says so.
  SetHueRemoteSettings({});
  EXPECT_NE(Build(cmd).find(u"no remote hue build host is set"), UnicodeString::npos);
}

}  // namespace
}  // namespace zp
