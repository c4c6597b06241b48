// Media for the catalogue's tests: MP3s with tags and MP4s made by ffmpeg from its test sources, CD+G
// files of synthesised packets, zip archives made with libzip, and a reader of a metadata folder into
// entries (the loading passes that would fill the catalogue's arrays are not built, so the tests fill
// them from the files the way those passes would).
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/media/media_process.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "support/test_env.h"

namespace zp::test {

namespace fs = std::filesystem;

inline void RunFFmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  RunMediaProgram(run);
}

// A one-second tone as MP3 with ID3 tags (empty values are left out).
inline fs::path MakeTaggedMp3(const fs::path& file, const std::string& title, const std::string& artist = "",
                              const std::string& genre = "", const std::string& year = "") {
  fs::create_directories(file.parent_path());
  std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1"};
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"title", title}, {"artist", artist}, {"genre", genre}, {"date", year}})
    if (!value.empty()) {
      args.push_back("-metadata");
      args.push_back(key + "=" + value);
    }
  args.insert(args.end(), {"-id3v2_version", "3", file.string()});
  RunFFmpeg(args);
  return file;
}

// A one-second MP4 of ffmpeg's test picture and a tone, without tags.
inline fs::path MakeMp4(const fs::path& file) {
  fs::create_directories(file.parent_path());
  RunFFmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-f", "lavfi", "-i",
             "sine=duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", file.string()});
  return file;
}

// CD+G packets: 24 bytes each, command 9 (graphics), a memory preset then tile blocks whose data bytes
// follow from the seed; packets bytes long (rounded down to whole packets).
inline std::string CdgBytes(size_t bytes, unsigned seed) {
  std::string s(bytes / 24 * 24, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t p = 0; p < s.size(); p += 24) {
    s[p] = 0x09;
    s[p + 1] = p == 0 ? 0x01 : 0x06;
    for (size_t i = 4; i < 20; ++i) {
      x = x * 1103515245u + 12345u;
      s[p + i] = static_cast<char>((x >> 16) & 0x3F);
    }
  }
  return s;
}

inline fs::path MakeCdg(const fs::path& file, unsigned seed, size_t bytes = 24 * 300) {
  fs::create_directories(file.parent_path());
  WriteFileBytes(file, CdgBytes(bytes, seed));
  return file;
}

// A zip archive of (entry name, content) pairs.
inline void MakeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(file.parent_path());
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    char* copy = static_cast<char*>(std::malloc(data.size() + 1));
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0);
}

inline UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

// Every file below the folder with its content (name relative to the folder).
inline std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> r;
  if (!fs::exists(folder)) return r;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) r[fs::relative(e.path(), folder).string()] = ReadFileBytes(e.path());
  return r;
}

// The metadata files of the folder with the given extension (".params" or ".parc"), sorted by name.
inline std::vector<fs::path> MetadataFiles(const fs::path& folder, const std::string& ext) {
  std::vector<fs::path> r;
  if (!fs::exists(folder)) return r;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ext) r.push_back(e.path());
  std::sort(r.begin(), r.end());
  return r;
}

// The value of a key of a metadata file.
inline std::string Key(const fs::path& file, const char16_t* key) {
  return StringToUTF8(ParamsValue(U(file), key));
}

// The catalogue's arrays filled from its metadata folder, as a load would leave them.
inline void LoadEntriesFromDisk(TzpDJCatalogue* catalogue, const fs::path& folder) {
  for (const char* ext : {".params", ".parc"}) {
    std::vector<TSongID3Deets> deets;
    for (const fs::path& f : MetadataFiles(folder, ext)) {
      auto list = NVPFil(U(f));
      TSongID3Deets d;
      ParamsFileID(U(f), d.paramfileid);
      d.fileWithAlias = list->o()->GetItemEx(u"FullFileName", u"");
      d.isPArc = std::string(ext) == ".parc";
      d.SourceID = ParamsSourceID(list->o());
      d.examinelevel = static_cast<LongInt>(list->o()->GetItemEx(u"ExamineLevel", Int64(0)));
      deets.push_back(d);
    }
    if (std::string(ext) == ".parc")
      catalogue->SetParcDeets(MakeDeetsArray(std::move(deets), catalogue->LoadGeneration.load()));
    else
      catalogue->SetKaraokeDeets(MakeDeetsArray(std::move(deets), catalogue->LoadGeneration.load()));
  }
}

}  // namespace zp::test
