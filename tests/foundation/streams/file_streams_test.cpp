#include "foundation/streams/file_streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(FileStreams, CreateTruncatesOpenFailsWithAbsoluteName) {
  const auto dir = test::MakeTempDir("fs");
  const std::string path = (dir / "f.bin").string();
  std::ofstream(path) << "old content";
  const mode_t saved = ::umask(0);
  {
    TOwned<TFileStreamWithVirtualConstructors> s(
        TFileStreamClass::Of<TMoreBetterFileStream>().Create(UTF8ToString(path), fmCreate));
    EXPECT_EQ(s->GetSize(), 0);
    EXPECT_TRUE(s->EOF_());
    EXPECT_EQ(s->GetMode(), fmCreate);
  }
  const std::string fresh = (dir / "new.bin").string();
  { TBetterFileStream s(UTF8ToString(fresh), fmCreate); }
  ::umask(saved);
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);

  // A relative name is reported as an absolute one, with the system's reason.
  char buf[4096];
  const std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "";
  try {
    TBetterFileStream s(u"surely-missing-file.bin", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), UTF8ToString("Cannot open file \"" + cwd +
                                        "/surely-missing-file.bin\". No such file or directory"));
  }
  EXPECT_THROW(TBetterFileStream(UTF8ToString((dir / "no" / "x").string()), fmCreate), EFCreateError);
}

TEST(FileStreams, SharedStreamLockIsReadyAndReentrant) {
  const auto dir = test::MakeTempDir("shared");
  TOwned<TFileStreamWithVirtualConstructors> s(
      TFileStreamClass::Of<TSharedFileStream>().Create(UTF8ToString((dir / "s.bin").string()), fmCreate));
  auto* shared = dynamic_cast<TSharedFileStream*>(s.get());
  ASSERT_NE(shared, nullptr);
  shared->Lock();
  shared->Lock();
  shared->Unlock();
  shared->Unlock();
  TScalableFileStream sc(UTF8ToString((dir / "g.bin").string()), fmCreate);
  sc.GroupSize = 4096;
  EXPECT_EQ(sc.GetGroupMask(), 4095);
}

TEST(FileStreams, ExternalMemoryStaysWithItsOwner) {
  Byte block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    TExternalMemoryStream m;
    m.SetExternalPointer(block, sizeof block);
    Byte b[3];
    EXPECT_EQ(m.Read(b, 3), 3);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(m.Write("xyz", 3), 3);
    m.Seek(7, soBeginning);
    EXPECT_EQ(m.Write("pq", 2), 1);  // the block does not grow
  }
  EXPECT_EQ(block[3], 'x');
  EXPECT_EQ(block[7], 'p');
}

}  // namespace
}  // namespace zp
