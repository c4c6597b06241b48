// Zip routines: zlib blocks (in the calling thread and as a background command) and files, archives
// with a real Deflate64 entry made by 7-Zip, and extraction that never writes outside its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/formats/zip_routines.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(ZipRAM, RoundTripAndTooSmallBuffers) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "packet body " + std::to_string(i) + ";";
  std::vector<Byte> packed(text.size() + 64);
  const Int64 n = ZipRAM(text.data(), packed.data(), static_cast<Int64>(text.size()),
                         static_cast<Int64>(packed.size()), nullptr, zlMaximum);
  ASSERT_GT(n, 0);
  EXPECT_EQ(ZipRAM(text.data(), packed.data(), static_cast<Int64>(text.size()), 10), -1);
  TProgress progress;
  const Int64 m = ZipRAM(text.data(), packed.data(), static_cast<Int64>(text.size()),
                         static_cast<Int64>(packed.size()), &progress, zlMaximum);
  ASSERT_EQ(m, n);
  EXPECT_EQ(progress.Step, static_cast<Int64>(text.size()));
  EXPECT_EQ(progress.StepCount, static_cast<Int64>(text.size()));

  std::vector<Byte> out(text.size());
  EXPECT_EQ(UnzipRAM(packed.data(), out.data(), n, static_cast<Int64>(out.size())),
            static_cast<Int64>(text.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  // One byte too small: minus the needed length.
  EXPECT_EQ(UnzipRAM(packed.data(), out.data(), n, static_cast<Int64>(text.size()) - 1),
            -static_cast<Int64>(text.size()));
  EXPECT_THROW(UnzipRAM(packed.data(), out.data(), n / 2, static_cast<Int64>(out.size())), EZipError);
}

TEST(ZipRAM, BackgroundCommandRoundTripAndTooSmallDestination) {
  std::string text;
  for (int i = 0; i < 300000; ++i) text += static_cast<char>('a' + (Int64(i) * 7919) % 23);
  const Int64 size = static_cast<Int64>(text.size());
  std::vector<Byte> packed(text.size() + 64);
  Tcmd_ZipRAM* cmd =
      Tcmd_ZipRAM::BeginZipRAM(text.data(), packed.data(), size, static_cast<Int64>(packed.size()));
  ASSERT_TRUE(cmd->WaitFor(-1));
  // The command's own counters carried the source bytes.
  EXPECT_EQ(cmd->GetStepCount(), size);
  const NativeInt n = Tcmd_ZipRAM::EndZipRAM(cmd);
  ASSERT_GT(n, 0);
  std::vector<Byte> out(text.size());
  ASSERT_EQ(UnzipRAM(packed.data(), out.data(), n, size), size);
  EXPECT_EQ(std::string(out.begin(), out.end()), text);

  EXPECT_EQ(Tcmd_ZipRAM::EndZipRAM(Tcmd_ZipRAM::BeginZipRAM(text.data(), packed.data(), size, 10)), -1);
}

TEST(ZipRAM, UnzipStopsAtTheHardCap) {
  // A small body that expands past the caller's capacity plus the cap is refused, not inflated.
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
  std::vector<Byte> zeros(1 << 20), packed(1 << 20);
  zs.next_out = packed.data();
  zs.avail_out = static_cast<uInt>(packed.size());
  const int blocks = static_cast<int>(UnzipRAMHardCap >> 20) + 4;
  for (int i = 0; i < blocks; ++i) {
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(zeros.size());
    ASSERT_EQ(deflate(&zs, i + 1 == blocks ? Z_FINISH : Z_NO_FLUSH), i + 1 == blocks ? Z_STREAM_END : Z_OK);
  }
  const Int64 size = static_cast<Int64>(zs.total_out);
  deflateEnd(&zs);
  std::vector<Byte> out(1024);
  EXPECT_THROW(UnzipRAM(packed.data(), out.data(), size, 1024), EZipError);
}

TEST(ZipRAM, FilesRoundTrip) {
  const fs::path dir = test::MakeTempDir("zz");
  std::string text(300000, 'q');
  for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  test::WriteFileBytes(dir / "a.txt", text);
  ZZip(UTF8ToString((dir / "a.txt").string()), UTF8ToString((dir / "a.z").string()));
  EXPECT_LT(fs::file_size(dir / "a.z"), text.size() / 10);
  ZUnzip(UTF8ToString((dir / "a.z").string()), UTF8ToString((dir / "b.txt").string()));
  EXPECT_EQ(test::ReadFileBytes(dir / "b.txt"), text);
}

TEST(ZipArchive, RealDeflate64EntryExtractsAndLists) {
  const fs::path dir = test::MakeTempDir("d64");
  // Text with long repeats far apart, so that the encoder uses matches past 32 KiB.
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "verse " + std::to_string(i * 7919 % 1000) + " la la la\n";
  text += text;
  test::WriteFileBytes(dir / "song.txt", text);
  fs::create_directories(dir / "in" / "sub");
  test::WriteFileBytes(dir / "in" / "sub" / "small.txt", "hello");
  const std::string cmd =
      "cd '" + dir.string() + "' && 7zz a -bd -bso0 -tzip -mm=Deflate64 d64.zip song.txt in >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  const UnicodeString zipName = UTF8ToString((dir / "d64.zip").string());
  int err = 0;
  zip_t* z = zip_open((dir / "d64.zip").c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z, "song.txt", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE64);
  zip_discard(z);

  auto names = ListFilesInZip(zipName);
  EXPECT_GE(names->o()->IndexOf(u"song.txt"), 0);
  EXPECT_GE(names->o()->IndexOf(u"in/sub/small.txt"), 0);

  const fs::path out = dir / "out";
  EXPECT_TRUE(UnzipFile(zipName, UTF8ToString(out.string())));
  EXPECT_EQ(test::ReadFileBytes(out / "song.txt"), text);
  EXPECT_EQ(test::ReadFileBytes(out / "in" / "sub" / "small.txt"), "hello");
}

// Builds an archive with the given (name, content) entries through libzip.
void MakeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries,
             bool lastIsLink = false) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, data] = entries[i];
    char* copy = static_cast<char*>(std::malloc(data.size() + 1));
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
    const zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << name;
    if (lastIsLink && i + 1 == entries.size())
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(ZipArchive, EscapingNamesAreRefusedBeforeAnythingIsWritten) {
  const char* bad[] = {"..\\evil.txt", "C:evil.txt", "/abs.txt", "a/../../evil.txt", "sub\\..\\..\\evil.txt"};
  for (const char* name : bad) {
    const fs::path dir = test::MakeTempDir("slip");
    MakeZip(dir / "x.zip", {{"first.txt", "1"}, {name, "evil"}});
    try {
      UnzipFile(UTF8ToString((dir / "x.zip").string()), UTF8ToString((dir / "t" / "in").string()));
      ADD_FAILURE() << name << " was accepted";
    } catch (const EStreamError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("ZIP entry escapes extraction directory: ") + name);
    }
    EXPECT_FALSE(fs::exists(dir / "t" / "in" / "first.txt")) << name;
    EXPECT_FALSE(fs::exists(dir / "t" / "evil.txt")) << name;
  }
  // A name that steps into a folder and back out stays inside and is accepted.
  const fs::path dir = test::MakeTempDir("ok");
  MakeZip(dir / "x.zip", {{"sub/../ok.txt", "fine"}});
  EXPECT_TRUE(UnzipFile(UTF8ToString((dir / "x.zip").string()), UTF8ToString((dir / "t").string())));
  EXPECT_EQ(test::ReadFileBytes(dir / "t" / "ok.txt"), "fine");
}

TEST(ZipArchive, NoLinksAreCreatedOrFollowed) {
  const fs::path dir = test::MakeTempDir("links");
  // An entry stored as a symbolic link becomes a plain file holding the link text.
  MakeZip(dir / "l.zip", {{"plain.txt", "p"}, {"link", "/etc/passwd"}}, true);
  ASSERT_TRUE(UnzipFile(UTF8ToString((dir / "l.zip").string()), UTF8ToString((dir / "t1").string())));
  EXPECT_FALSE(fs::is_symlink(dir / "t1" / "link"));
  EXPECT_EQ(test::ReadFileBytes(dir / "t1" / "link"), "/etc/passwd");

  // A link already inside the target folder is never written through.
  fs::create_directories(dir / "t2");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "t2" / "via");
  MakeZip(dir / "v.zip", {{"via/x.txt", "x"}});
  EXPECT_THROW(UnzipFile(UTF8ToString((dir / "v.zip").string()), UTF8ToString((dir / "t2").string())),
               EZipError);
  EXPECT_FALSE(fs::exists(dir / "outside" / "x.txt"));
  test::WriteFileBytes(dir / "outside" / "target.txt", "keep");
  fs::create_symlink(dir / "outside" / "target.txt", dir / "t2" / "f.txt");
  MakeZip(dir / "f.zip", {{"f.txt", "overwritten"}});
  EXPECT_THROW(UnzipFile(UTF8ToString((dir / "f.zip").string()), UTF8ToString((dir / "t2").string())),
               EZipError);
  EXPECT_EQ(test::ReadFileBytes(dir / "outside" / "target.txt"), "keep");
}

// One member read alone: only that entry is decoded (a damaged other entry does not matter), an absent
// name makes no file, and a damaged member leaves no partial file behind.
TEST(ZipArchive, OneMemberIsExtractedAlone) {
  const fs::path dir = test::MakeTempDir("member");
  std::string song(200000, 'c');
  for (size_t i = 0; i < song.size(); i += 13) song[i] = static_cast<char>('a' + i % 26);
  MakeZip(dir / "m.zip", {{"Disc1/a.cdg", song}, {"Disc1/a.mp3", "mp3"}, {"b.cdg", std::string(5000, 'b')}});
  const UnicodeString zipName = UTF8ToString((dir / "m.zip").string());
  EXPECT_TRUE(UnzipFileMember(zipName, u"Disc1/a.cdg", UTF8ToString((dir / "a.cdg").string())));
  EXPECT_EQ(test::ReadFileBytes(dir / "a.cdg"), song);
  EXPECT_FALSE(UnzipFileMember(zipName, u"disc1/A.cdg", UTF8ToString((dir / "x.cdg").string())));
  EXPECT_FALSE(fs::exists(dir / "x.cdg"));

  // Spoil the compressed bytes of b.cdg (right after its name in its local header): a.cdg still reads;
  // b.cdg raises and leaves nothing.
  std::string bytes = test::ReadFileBytes(dir / "m.zip");
  const size_t name = bytes.find("b.cdg");
  ASSERT_NE(name, std::string::npos);
  for (size_t i = name + 5; i < name + 25; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  test::WriteFileBytes(dir / "m.zip", bytes);
  EXPECT_TRUE(UnzipFileMember(zipName, u"Disc1/a.cdg", UTF8ToString((dir / "a2.cdg").string())));
  EXPECT_EQ(test::ReadFileBytes(dir / "a2.cdg"), song);
  EXPECT_THROW(UnzipFileMember(zipName, u"b.cdg", UTF8ToString((dir / "b.cdg").string())), EZipError);
  EXPECT_FALSE(fs::exists(dir / "b.cdg"));
}

// The decompressor hook: method 9 goes to our Deflate64 decoder, libzip's own methods to the copying
// base, and the plain reader refuses what it cannot decode instead of writing raw bytes.
TEST(ZipArchive, DecompressorChosenByMethod) {
  auto in = NewOwned<TBytesStream>();
  auto out = NewOwned<TBytesStream>();
  auto z64 = NewOwned<TUnZipper64>();
  const TZipEntryInfo entry{0, u"e.bin"};
  struct {
    Word Method;
    const char16_t* Class;
  } cases[] = {{9, u"TDeflate64Decompressor"}, {8, u"TDeCompressor"}, {0, u"TDeCompressor"}};
  for (const auto& c : cases) {
    TOwned<TDeCompressor> d(z64->CreateDecompressor(entry, c.Method, in.get(), out.get()));
    EXPECT_EQ(d->ClassName(), c.Class) << c.Method;
    EXPECT_EQ(d->GetInStream(), in.get());
    EXPECT_EQ(d->GetOutStream(), out.get());
    EXPECT_EQ(d->GetBufferSize(), z64->GetBufferSize());
  }
  EXPECT_EQ(TDeflate64Decompressor::ZipID(), 9);
  auto plain = NewOwned<TUnZipper>();
  try {
    TOwned<TDeCompressor> d(plain->CreateDecompressor(entry, 9, in.get(), out.get()));
    ADD_FAILURE() << "method 9 accepted by the plain reader";
  } catch (const EZipError& e) {
    EXPECT_EQ(std::string(e.what()), "Unsupported compression method 9 in zip entry e.bin");
  }
}

TEST(ZipArchive, Deflate64DecompressorKeepsCrcAndCount) {
  // A fixed-code block: the literal 'a', then length 258 at distance 1 (symbol 285 is 258 in plain
  // Deflate but takes 16 extra bits in Deflate64: 3 + 997 = 1000 here), then end of block.
  TBytes raw;
  {
    Byte cur = 0;
    int count = 0;
    auto bit = [&](unsigned b) {
      cur |= static_cast<Byte>(b << count);
      if (++count == 8) {
        raw.push_back(cur);
        cur = 0;
        count = 0;
      }
    };
    auto bits = [&](unsigned v, int n) {
      for (int i = 0; i < n; ++i) bit((v >> i) & 1u);
    };
    auto code = [&](unsigned c, int n) {
      for (int i = n - 1; i >= 0; --i) bit((c >> i) & 1u);
    };
    bits(1, 1);
    bits(1, 2);
    code(0x30 + 'a', 8);
    code(0xC0 + (285 - 280), 8);
    bits(997, 16);
    code(0, 5);
    code(0, 7);
    while (count != 0) bit(0);
  }
  auto in = NewOwned<TBytesStream>(raw);
  auto out = NewOwned<TBytesStream>();
  auto d = NewOwned<TDeflate64Decompressor>(in.get(), out.get(), 4096);
  d->Decompress();
  const std::string expect(1001, 'a');
  EXPECT_EQ(d->GetBytesOut(), 1001);
  EXPECT_EQ(d->GetCrc32(), crc32(0, reinterpret_cast<const Bytef*>(expect.data()), 1001));
  EXPECT_EQ(out->GetSize(), 1001);
}

// Extraction goes through the hook once per entry, and a decoded result that does not match the
// directory's CRC is refused.
TEST(ZipArchive, ExtractionUsesTheHookAndChecksTheCrc) {
  class TCounting : public TUnZipper64 {
   public:
    int Calls = 0;
    bool Corrupt = false;
    TDeCompressor* CreateDecompressor(const TZipEntryInfo& entry, Word method, TStream* zipStream,
                                      TStream* outStream) override {
      ++Calls;
      if (!Corrupt) return TUnZipper64::CreateDecompressor(entry, method, zipStream, outStream);
      // Writes one byte too many, as a faulty decoder would.
      class TOneMore : public TDeCompressor {
       public:
        using TDeCompressor::TDeCompressor;
        void Decompress() override {
          TDeCompressor::Decompress();
          const Byte x = 'x';
          FOutStream->WriteBuffer(&x, 1);
          ++FBytesOut;
        }
      };
      return new TOneMore(zipStream, outStream, 4096);
    }
  };
  const fs::path dir = test::MakeTempDir("hook");
  MakeZip(dir / "h.zip", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
  TCounting z;
  z.SetFileName(UTF8ToString((dir / "h.zip").string()));
  z.SetOutputPath(UTF8ToString((dir / "out").string()));
  z.UnZipAllFiles();
  EXPECT_EQ(z.Calls, 2);
  EXPECT_EQ(test::ReadFileBytes(dir / "out" / "sub" / "b.txt"), "beta");
  ASSERT_EQ(z.GetEntries().size(), 2u);
  EXPECT_EQ(z.GetEntries()[1].Name, u"sub/b.txt");

  TCounting bad;
  bad.Corrupt = true;
  bad.SetFileName(UTF8ToString((dir / "h.zip").string()));
  bad.SetOutputPath(UTF8ToString((dir / "out2").string()));
  EXPECT_THROW(bad.UnZipAllFiles(), EZipError);
}

}  // namespace
}  // namespace zp
