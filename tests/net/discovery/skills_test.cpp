// The skills registry: the text form, matching, validity on a hand-moved ticker.
#include "net/discovery/skills.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "net/server/address_helpers.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(SkillInfoTest, TextFormTable) {
  struct Case {
    UnicodeString Text;
    UnicodeString Outcome;  // the error, or the fields read back as name|type|address|check port|local
  };
  const Case cases[] = {
      {u"FS,0,KVNX/TCP,420,host,app@1.2.3.4/99", u"FS|KVNX/TCP|host|1212|0"},
      {u"FS,0,KVNX/TCP,420,host,app@1.2.3.4/99,5000", u"FS|KVNX/TCP|host|5000|0"},
      {u"FS,0,KVNX/TCP,420,host,app@1.2.3.4/99,5000,1", u"FS|KVNX/TCP|host|5000|1"},
      {u"FS,0,KVNX/TCP,420,host", u"ECritical: unrecognized count in skillinfo: 5"},
      {u"FS,0,KVNX/TCP,420,host,id,1,1,extra", u"ECritical: unrecognized count in skillinfo: 9"},
      {u"FS,zero,KVNX/TCP,420,host,id", u"EConvertError"},
      {u"FS,0,KVNX/TCP,420,host,id,port", u"EConvertError"},
  };
  for (const Case& k : cases) {
    TSkillInfo info;
    UnicodeString got;
    try {
      info.FromString(k.Text);
      got = info.Name + u"|" + info.SkillType + u"|" + info.Address + u"|" + IntToStr(info.CheckPort) + u"|" +
            (info.Local ? u"1" : u"0");
    } catch (const Exception& e) {
      got = e.ClassName() + (e.ClassName() == u"ECritical" ? u": " + e.Message() : u"");
    }
    EXPECT_EQ(got, k.Outcome) << StringToUTF8(k.Text);
  }
}

TEST(SkillInfoTest, ToStringAndHost) {
  TSkills reg;
  reg.Init();
  reg.RegisterLocalSkill(5555, u"FileService", 0, u"420", u"KVNX/TCP");
  const TSkillInfo info = reg.GetSkill(0).Info;
  const UnicodeString id = GetHostID(5555);
  EXPECT_EQ(info.Host(), u"127.0.0.1");
  EXPECT_EQ(info.ToString(), u"FileService,0,KVNX/TCP,420,127.0.0.1," + id + u",5555,1");
  TSkillInfo k;
  k.HostID = u"no-at-sign/1";
  EXPECT_EQ(k.Host(), u"");
  k.HostID = u"app@10.0.0.1";
  EXPECT_EQ(k.Host(), u"10.0.0.1");
  reg.Detach();
}

class SkillsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reg->Clock = [this] { return Clock.load(); };
    Reg->RegisterLocalSkill(7000, u"FileService", 0, u"420", u"KVNX/TCP");
  }
  std::atomic<Int64> Clock{1000000};
  TOwned<TSkills> Reg{New<TSkills>()};
  const UnicodeString Remote = u"Remote,0,KVNX/TCP,420,10.1.1.1,peer@10.1.1.1/8000,8000,0";
};

TEST_F(SkillsTest, RemoteSkillsExpireLocalOnesNever) {
  Reg->RegisterSkill(Remote, u"127.0.0.9", 1);
  ASSERT_EQ(Reg->GetCount(), 2);
  Clock.fetch_add(29 * 60 * 1000);
  Reg->ScrubSkills();
  EXPECT_EQ(Reg->GetCount(), 2) << "heard 29 minutes ago: still valid";
  // Heard again: renewed; only last heard moves.
  const auto before = Reg->GetSkill(1);
  Reg->RegisterSkill(Remote, u"127.0.0.9", 1);
  const auto after = Reg->GetSkill(1);
  EXPECT_EQ(Reg->GetCount(), 2);
  EXPECT_GT(after.LastHeard, before.LastHeard);
  EXPECT_EQ(after.LastValidated, before.LastValidated);
  Clock.fetch_add(31 * 60 * 1000);
  Reg->ScrubSkills();
  ASSERT_EQ(Reg->GetCount(), 1) << "31 minutes without word: gone";
  EXPECT_TRUE(Reg->GetSkill(0).Info.Local);
}

TEST_F(SkillsTest, ChecksAreAskedOfRemoteSkillsOnly) {
  Reg->RegisterSkill(Remote, u"127.0.0.9", 1);
  EXPECT_TRUE(Reg->GetSkillListToCheck().empty()) << "a new remote skill counts as just checked";
  Clock.fetch_add(3 * 60 * 1000 + 1);
  const TSkillArray due = Reg->GetSkillListToCheck();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].Name, u"Remote");
  EXPECT_EQ(due[0].Address, u"127.0.0.9");
  EXPECT_TRUE(Reg->GetSkillListToCheck().empty()) << "every call stamps every skill";
}

TEST_F(SkillsTest, MatchingAndQueries) {
  Reg->RegisterSkill(Remote, u"127.0.0.9", 1);
  Reg->RegisterSkill(u"Remote,0,KVNX/RUDP,420,10.1.1.1,peer@10.1.1.1/8000,8000,0", u"127.0.0.9", 1);
  EXPECT_EQ(Reg->IndexOf(Remote), 1);
  EXPECT_EQ(Reg->IndexOf(u"remote,0,KVNX/TCP,420,10.1.1.1,peer@10.1.1.1/8000"), -1)
      << "the name keeps its case";
  ASSERT_NE(Reg->Find(u"remote"), nullptr);
  EXPECT_EQ(Reg->Find(u"remote")->Info.Name, u"Remote");
  EXPECT_EQ(Reg->GetSkillsOfType(u"REMOTE", u"").size(), 2u);
  EXPECT_EQ(Reg->GetSkillsOfType(u"Remote", u"kvnx/rudp").size(), 1u);
  // A text without a host, or without a type, matches nothing (it would otherwise match every skill).
  EXPECT_EQ(Reg->IndexOf(u"Remote,0,KVNX/TCP,420,x,no-host-id"), -1);
  EXPECT_EQ(Reg->IndexOf(u"Remote,0,,420,x,peer@10.1.1.1/8000"), -1);
  // Withdrawn only by the address it was heard from, and a local skill never.
  EXPECT_FALSE(Reg->RemoveRemote(Remote, u"127.0.0.8"));
  EXPECT_TRUE(Reg->RemoveRemote(Remote, u"127.0.0.9"));
  const UnicodeString local = Reg->GetSkill(0).Info.ToString();
  EXPECT_FALSE(Reg->RemoveRemote(local, u"localhost"));
  EXPECT_EQ(Reg->GetCount(), 2);
  // A local skill registered twice stays one.
  Reg->RegisterLocalSkill(7000, u"FileService", 0, u"420", u"KVNX/TCP");
  EXPECT_EQ(Reg->GetCount(), 2);
  EXPECT_TRUE(Reg->HasLocal(local));
}

}  // namespace
}  // namespace zp
