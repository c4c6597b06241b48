// Reads arbitrary bytes as a local table (UTF-16LE text), optionally starting at the row an .idx pair
// points to. A table that loads is saved and loaded again: the same header and rows must come back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"

namespace {

std::string Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string f = std::string(tmp ? tmp : "/tmp") + "/rowset_text_fuzz_" + std::to_string(getpid());
    (void)mkdir(f.c_str(), 0700);
    return f;
  }();
  return folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  if (size < 1) return 0;
  const bool seek = data[0] & 1;
  const std::string table = Folder() + "/t.tbl";
  size_t tableSize = size - 1;
  if (seek && tableSize >= 16) {
    // The last 16 bytes are the .idx file of the first field; the seek key is that pair's key.
    tableSize -= 16;
    Write(table + ".f.idx", data + 1 + tableSize, 16);
  }
  Write(table, data + 1, tableSize);
  Int64 key = 0;
  if (seek && size >= 17)
    for (int i = 7; i >= 0; --i) key = (key << 8) | data[1 + tableSize + static_cast<size_t>(i)];
  TOwned<TSERowSet> rs(New<TSERowSet>());
  try {
    rs->LoadFromFile(U(table), nullptr, seek ? u"f" : u"", key);
  } catch (const Exception&) {
    return 0;
  }
  const UnicodeString header = rs->GetHeaderString();
  const Int64 rows = rs->GetRowCount();
  try {
    rs->SaveToFile(U(table + "2"), false);
  } catch (const Exception&) {
    return 0;  // a field name or value that a row line cannot hold is refused
  }
  TOwned<TSERowSet> again(New<TSERowSet>());
  again->LoadFromFile(U(table + "2"));
  if (again->GetHeaderString() != header || again->GetRowCount() != rows) std::abort();
  for (Int64 y = 0; y < rows; ++y) {
    rs->Cursor = y;
    again->Cursor = y;
    if (rs->RowToString() != again->RowToString()) std::abort();
  }
  return 0;
}
