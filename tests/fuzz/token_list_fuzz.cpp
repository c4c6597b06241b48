// Reads arbitrary bytes as a token cache file (nine lines an association). What the list then writes
// must read back as the same list: the file written from it, loaded and written again, is byte for
// byte the first one written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/base/utf.h"
#include "fuzz_temp_file.h"
#include "songbook/token_index.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  static const fuzz::TTempFile input("token_list_fuzz.txt"), first("token_list_fuzz.1.txt"),
      second("token_list_fuzz.2.txt");
  if (std::FILE* f = std::fopen(input.Path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  TOwned<TKTokenList> list(New<TKTokenList>());
  if (!list->LoadTokenList(nullptr, UTF8ToString(input.Path))) std::abort();
  list->SaveTokenList(UTF8ToString(first.Path));
  TOwned<TKTokenList> back(New<TKTokenList>());
  if (!back->LoadTokenList(nullptr, UTF8ToString(first.Path))) std::abort();
  if (back->Count() != list->Count()) std::abort();
  for (NativeInt i = 0; i < list->Count(); ++i) {
    const TTokenAssociation &a = list->Item(i).A, &b = back->Item(i).A;
    if (a.SongID != b.SongID || a.ArtistID != b.ArtistID || a.Hits != b.Hits ||
        Int64{a.ArtistWords} != Int64{b.ArtistWords} || Int64{a.FullWords} != Int64{b.FullWords})
      std::abort();
  }
  back->SaveTokenList(UTF8ToString(second.Path));
  if (FileBytes(first.Path) != FileBytes(second.Path)) std::abort();
  return 0;
}
