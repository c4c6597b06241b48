// Local tables: a row set stored as UTF-16LE text without a byte-order mark. The header line holds
// name,type-code pairs; every row line holds each value after the character of code 1; lines end with a
// single line feed. Values are written as they are, so a value holding a line feed or code 1 is refused
// at save (it would tear its row on load). A save writes the file in blocks as the rows are rendered,
// starting the disk on each, syncs it and replaces the old one atomically, together with the .idx files
// of the maintained fields.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "data/rowset/row_set.h"
#include "data/rowset/se_index_file.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_parse.h"

namespace zp {

namespace {

constexpr WideChar kSep = 1;
constexpr WideChar kLF = 10;
// Characters rendered before a block goes to the file (1 MiB of UTF-16).
constexpr size_t kBlockChars = 512 * 1024;

// The value an item of a row's text reads as. For the text field types an empty item is a value (empty
// text). For every other type an empty item is how a NULL or unassigned cell was written (a Boolean false
// is written "False"), and it reads as NULL, so that any table that loads can be saved and loaded again
// unchanged.
Variant ItemValue(UnicodeStringView item, TFieldType ft) {
  return item.empty() && !IsTextFieldType(ft) ? Variant::Null() : StringToFieldValue(item, ft);
}

// ItemValue stored straight into a cell. Plain decimal digits (with an optional minus, at most 18
// digits, so they cannot overflow) of a 64-bit integer field are read here without a conversion call;
// they read as StrToInt64 reads them. Everything else goes through ItemValue.
void StoreItem(Variant& cell, UnicodeStringView item, TFieldType ft) {
  if ((ft == ftLargeint || ft == ftLongWord) && !item.empty() && item.size() <= 19) {
    const bool negative = item[0] == u'-';
    const size_t first = negative ? 1 : 0;
    const size_t digits = item.size() - first;
    if (digits >= 1 && digits <= 18) {
      Int64 v = 0;
      size_t i = first;
      for (; i < item.size(); ++i) {
        const unsigned d = static_cast<unsigned>(item[i]) - u'0';
        if (d > 9) break;
        v = v * 10 + static_cast<Int64>(d);
      }
      if (i == item.size()) {
        cell = Variant(negative ? -v : v);
        return;
      }
    }
  }
  if (IsTextFieldType(ft)) {
    cell = Variant(item);
    return;
  }
  // The real-number types read as StrToFloat reads them; an item it refuses goes on to ItemValue for
  // its NULL or its error.
  if (ft == ftFloat || ft == ftCurrency || ft == ftTimeStamp || ft == ftFMTBcd || ft == ftExtended ||
      ft == ftSingle) {
    double v;
    if (TryStrToFloat(item, v)) {
      cell = Variant(v);
      return;
    }
  }
  cell = ItemValue(item, ft);
}

// Calls f with each item of a row's text: the text between one separator and the next (or the end).
// The text before the first separator is not a value.
template <class F>
void ForEachItem(UnicodeStringView line, F&& f) {
  size_t at = line.find(kSep);
  while (at != UnicodeStringView::npos) {
    const size_t from = at + 1;
    const size_t next = line.find(kSep, from);
    f(line.substr(from, next == UnicodeStringView::npos ? UnicodeStringView::npos : next - from));
    at = next;
  }
}

// The text of the block being rendered, in a buffer of its own: room for a piece is made once and the
// piece copied in without a size check per character, and a value is copied and checked for a line feed
// or the field separator in the same pass (a save copies and checks every value it writes).
class TBlockText {
 public:
  explicit TBlockText(size_t capacity)
      : FBuf(std::make_unique_for_overwrite<WideChar[]>(capacity)), FCapacity(capacity) {}

  const WideChar* data() const { return FBuf.get(); }
  size_t size() const { return FSize; }
  void clear() { FSize = 0; }

  void Put(WideChar c) {
    *Room(1) = c;
    ++FSize;
  }
  void Put(UnicodeStringView s) {
    std::copy(s.begin(), s.end(), Room(s.size()));
    FSize += s.size();
  }
  // Puts s; true when it holds a line feed or the field separator. Without an early exit, so that the
  // compiler can copy and check several characters at once: almost no value holds either.
  bool PutChecked(UnicodeStringView s) {
    WideChar* to = Room(s.size());
    const WideChar* from = s.data();
    WideChar found = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const WideChar c = from[i];
      to[i] = c;
      found |= static_cast<WideChar>((c == kLF) | (c == kSep));
    }
    FSize += s.size();
    return found != 0;
  }
  // The decimal digits of v (as IntToStr writes them).
  void PutInt(Int64 v) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    const size_t n = static_cast<size_t>(end - digits);
    WideChar* to = Room(n);
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<WideChar>(digits[i]);
    FSize += n;
  }
  // The text FloatToStr gives for v.
  void PutFloat(double v) {
    char chars[kFloatChars];
    const size_t n = FloatToChars(v, chars);
    WideChar* to = Room(n);
    for (size_t i = 0; i < n; ++i) to[i] = static_cast<WideChar>(chars[i]);
    FSize += n;
  }

 private:
  WideChar* Room(size_t n) {
    if (FCapacity - FSize < n) {
      const size_t capacity = std::max(FCapacity * 2, FSize + n);
      auto buf = std::make_unique_for_overwrite<WideChar[]>(capacity);
      std::copy_n(FBuf.get(), FSize, buf.get());
      FBuf = std::move(buf);
      FCapacity = capacity;
    }
    return FBuf.get() + FSize;
  }

  std::unique_ptr<WideChar[]> FBuf;
  size_t FCapacity;
  size_t FSize = 0;
};

// The value text of a cell as the file holds it; text cells and integers are put without a detour.
void AppendValue(TBlockText& out, const Variant& v, TFieldType ft, UnicodeStringView field, Int64 row) {
  const TVarType vt = v.VarType();
  bool holdsBreak = false;
  if (vt == varUString && ft != ftTimeStamp) {
    holdsBreak = out.PutChecked(v.StoredText());
  } else if ((vt == varInt64 || vt == varInteger) && ft != ftTimeStamp) {
    out.PutInt(v.StoredInt());  // the digits FieldValuetoString gives (IntToStr); they hold no break
  } else if (vt == varDouble) {
    out.PutFloat(v.AsDouble());  // FieldValuetoString's FloatToStr text, with or without ftTimeStamp
  } else {
    holdsBreak = out.PutChecked(FieldValuetoString(v, ft));
  }
  if (holdsBreak)
    throw ECritical(u"cannot save field " + UnicodeString(field) + u" of row " + IntToStr(row) +
                    u" to a local table: the value holds a line feed or the field separator (code 1)");
}

[[maybe_unused]] std::string ToLE(UnicodeStringView s) {
  std::string bytes(s.size() * 2, '\0');
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data(), s.data(), bytes.size());
  } else {
    for (size_t i = 0; i < s.size(); ++i) {
      bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
    }
  }
  return bytes;
}

[[maybe_unused]] UnicodeString FromLE(const TBytes& b) {
  UnicodeString s(b.size() / 2, u'\0');
  if constexpr (std::endian::native == std::endian::little) {
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
  } else {
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<WideChar>(b[2 * i] | (b[2 * i + 1] << 8));
  }
  return s;
}

// The first line feed in [p, end), or nullptr; four characters at a time (a 16-bit lane equal to a line
// feed is a zero lane of w ^ the repeated line feed, which (x - 0x0001..) & ~x & 0x8000.. finds).
const WideChar* FindLF(const WideChar* p, const WideChar* end) {
  constexpr std::uint64_t kOnes = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
  while (end - p >= 4) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t x = w ^ (kOnes * kLF);
    if ((x - kOnes) & ~x & kHigh) break;
    p += 4;
  }
  for (; p < end; ++p)
    if (*p == kLF) return p;
  return nullptr;
}

// The complete lines of a local table's text read from a byte offset in blocks, so that a load never
// holds the whole file: a line is handed out as a view into the block (valid until the next call).
// Little-endian machines only (the code units are the file's bytes).
class TTableLines {
 public:
  explicit TTableLines(TStream* stream) : FStream(stream), FBuf(kReadChars, u'\0') {}

  void Restart(Int64 fromByte) {
    FStream->SetPosition(fromByte);
    FBegin = 0;
    FFilled = 0;
    FAtEnd = false;
  }
  // The next line without its line feed; false when no complete line is left (an unterminated last line
  // is not a line: Tail gives it).
  bool Next(UnicodeStringView& line) {
    size_t from = FBegin;
    for (;;) {
      const size_t chars = FFilled / 2;
      const WideChar* b = FBuf.data();
      const WideChar* lf = FindLF(b + from, b + chars);
      if (lf) {
        line = UnicodeStringView(b + FBegin, static_cast<size_t>(lf - b) - FBegin);
        FBegin = static_cast<size_t>(lf - b) + 1;
        return true;
      }
      from = chars - FBegin;  // where the search goes on after Fill moved the unread text to the front
      if (!Fill()) return false;
    }
  }
  UnicodeStringView Tail() const { return UnicodeStringView(FBuf.data() + FBegin, FFilled / 2 - FBegin); }

 private:
  static constexpr size_t kReadChars = 256 * 1024;

  bool Fill() {
    if (FAtEnd) return false;
    auto* bytes = reinterpret_cast<char*>(FBuf.data());
    // The unread text (and an odd byte after it) moves to the front; a line longer than the block
    // makes the block grow.
    const size_t keep = FFilled - FBegin * 2;
    if (FBegin > 0) std::memmove(bytes, bytes + FBegin * 2, keep);
    FBegin = 0;
    FFilled = keep;
    if (FFilled + 2 > FBuf.size() * 2) FBuf.resize(FBuf.size() * 2);
    bytes = reinterpret_cast<char*>(FBuf.data());
    const Int64 n = FStream->Read(bytes + FFilled, static_cast<Int64>(FBuf.size() * 2 - FFilled));
    if (n <= 0) {
      FAtEnd = true;
      return false;
    }
    FFilled += static_cast<size_t>(n);
    return true;
  }

  TStream* FStream;
  UnicodeString FBuf;
  size_t FBegin = 0;   // first unread character
  size_t FFilled = 0;  // bytes in FBuf
  bool FAtEnd = false;
};

TBytes ReadAll(const UnicodeString& fileName) {
  TOwned<TFileStream> fs(New<TFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyNone)));
  return fs->ReadAllBytes();
}

}  // namespace

UnicodeString TSERowSet::GetHeaderString() const {
  UnicodeString s;
  for (size_t i = 0; i < FFieldDefs.size(); ++i) {
    if (i) s += u',';
    s += FFieldDefs[i].Name;
    s += u',';
    s += IntToStr(static_cast<Int64>(FFieldDefs[i].FieldType));
  }
  return s;
}

void TSERowSet::DefineFromHeaderString(UnicodeStringView text) {
  TOwned<TStringList> items(ParseString(text, u','));
  for (NativeInt i = 0; i < items->GetCount(); i += 2) {
    const UnicodeString name = items->Item(i);
    const Integer code = StrToInt(Trim(items->Item(i + 1)));
    if (code < ftUnknown || code > ftSingle)
      throw ECritical(u"unknown field type code " + IntToStr(code) + u" for field " + name);
    PSERowsetFieldDef f = AddField();
    f->Name = name;
    f->FieldType = static_cast<TFieldType>(code);
  }
}

UnicodeString TSERowSet::RowToString() {
  TObjectLockGuard lock(this);
  UnicodeString s;
  for (NativeInt x = 0; x < GetFieldCount(); ++x) {
    s += kSep;
    s += FieldValuetoString(GetValues(x, Cursor), FFieldDefs[static_cast<size_t>(x)].FieldType);
  }
  return s;
}

void TSERowSet::AddRowFromString(UnicodeStringView text) {
  AddRow();
  if (text.empty()) return;
  Int64 x = 0;
  ForEachItem(text, [&](UnicodeStringView item) {
    if (x >= GetFieldCount()) SetCurRecordFieldsByIdx(x, Variant());  // raises the field-number error
    SetCurRecordFieldsByIdx(x, ItemValue(item, FFieldDefs[static_cast<size_t>(x)].FieldType));
    ++x;
  });
}

void TSERowSet::SaveToFile(const UnicodeString& fileName, bool append) {
  WaitForProgressiveFinish();
  TObjectLockGuard lock(this);
  for (const auto& f : FFieldDefs)
    if (f.Name.find_first_of(u",\n\x01") != UnicodeString::npos)
      throw ECritical(u"cannot save a local table with the field name " + f.Name +
                      u": field names may not hold a comma, a line feed or code 1");
  const bool appending = append && FileExistsEx(fileName);
  // The new file is written in blocks as the rows are rendered to a temporary file of its own beside the
  // table (as every atomic replace of a file names it, so two savers of one table never share it),
  // synced, renamed over the old one, and the folder synced; anything that fails before the rename
  // removes the temporary file and leaves the old file (and its .idx files) as they were.
  const std::string target = FileNameToOS(fileName);
  std::string tmp;
  int fd = -1;
  bool created = false;
  TOwned<THandleStream> fs;
  const auto writeError = [&](int err) {
    return EWriteError(u"Unable to write \"" + fileName + u"\": " + UTF8ToString(std::strerror(err)));
  };
  OpenIndexes(fileName, false, append);
  try {
    fd = CreateAtomicTemp(target, tmp);
    if (fd < 0) {
      const int e = errno;
      throw EFCreateError(u"Cannot create file \"" + UTF8ToString(tmp) + u"\". " +
                          UTF8ToString(std::strerror(e)));
    }
    created = true;
    fs.reset(New<THandleStream>(fd));
    Int64 written = 0;
    const auto put = [&](const void* data, Int64 count) {
      if (!AtomicWriteAllowed(tmp, static_cast<size_t>(written))) throw writeError(ENOSPC);
      fs->WriteBuffer(data, count);
      written += count;
    };
    TBlockText text(kBlockChars + 4096);
    auto flush = [&] {
      const Int64 from = written;
      // On a little-endian machine the text's code units are the file's bytes: written without a copy.
      if constexpr (std::endian::native == std::endian::little) {
        put(text.data(), static_cast<Int64>(text.size()) * 2);
      } else {
        const std::string bytes = ToLE(UnicodeStringView(text.data(), text.size()));
        put(bytes.data(), static_cast<Int64>(bytes.size()));
      }
      text.clear();
      // The disk starts on the block while the next one is rendered; the fsync below waits for the rest.
      StartWriteback(fd, from, written - from);
    };
    if (appending) {
      const TBytes old = ReadAll(fileName);
      put(old.data(), static_cast<Int64>(old.size()));
      StartWriteback(fd, 0, written);
    } else {
      text.Put(GetHeaderString());
      text.Put(kLF);
    }
    const Int64 n = GetRowCount();
    const NativeInt w = GetFieldCount();
    for (auto& index : FIndexStreams) index->Reserve(n);
    for (Int64 p = 0; p < n; ++p) {
      Cursor = p;
      const Int64 position = written + static_cast<Int64>(text.size()) * 2;
      // The cells are read in place (the lock is held and the rows are all there), through the current
      // index and widened to the field count as GetValues reads them.
      TSERow& r = FRows[static_cast<size_t>(GetIndexedRow(p))];
      if (!r.HasWidth(w)) r.SetWidth(w);
      for (NativeInt x = 0; x < w; ++x) {
        text.Put(kSep);
        const TSERowsetFieldDef& f = FFieldDefs[static_cast<size_t>(x)];
        AppendValue(text, r.Values[static_cast<size_t>(x)], f.FieldType, f.Name, p);
      }
      text.Put(kLF);
      if (!FIndexStreams.empty()) WriteToIndex(fileName, append, position);
      if (text.size() >= kBlockChars) flush();
    }
    flush();
    if (!fsys::Sync(fd)) throw writeError(errno);
    fs.reset();
    const int closing = fd;
    fd = -1;
    if (!fsys::Close(closing)) throw writeError(errno);
    if (!CommitAtomicTemp(tmp, target))
      throw EWriteError(u"Unable to replace \"" + fileName + u"\": " + UTF8ToString(std::strerror(errno)));
  } catch (...) {
    fs.reset();
    if (fd >= 0) fsys::Close(fd);
    if (created) fsys::Unlink(tmp);
    CloseIndexes(false);
    throw;
  }
  CloseIndexes(true);
}

void TSERowSet::LoadFromFile(const UnicodeString& fileName, const TAnonRecFilter& filter,
                             UnicodeStringView seekField, Int64 seekKey) {
  if (!FileExistsEx(fileName)) throw ECritical(u"local table does not exist " + fileName);
  if (std::endian::native == std::endian::little && !filter && !InMTIterator.load()) {
    LoadRowsInBlocks(fileName, seekField, seekKey);
    return;
  }
  UnicodeString text;
  {
    // Read straight into the text on a little-endian machine (its code units are the file's bytes).
    TOwned<TFileStream> fs(New<TFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyNone)));
    const Int64 size = fs->GetSize();
    if constexpr (std::endian::native == std::endian::little) {
      text.resize(static_cast<size_t>(size / 2));
      fs->ReadBuffer(text.data(), static_cast<Int64>(text.size()) * 2);
    } else {
      text = FromLE(fs->ReadAllBytes());
    }
  }
  const UnicodeStringView s(text);
  size_t lf = s.find(kLF);
  DefineFromHeaderString(s.substr(0, lf));
  if (lf == UnicodeStringView::npos) return;
  size_t start = lf + 1;
  if (!seekField.empty()) {
    const Int64 position = FindSeekInIndex(fileName, seekField, seekKey);
    if (position > 0) {
      if (position % 2 != 0 || position / 2 > static_cast<Int64>(s.size()))
        throw ECritical(u"index of " + UnicodeString(seekField) + u" points outside local table " + fileName +
                        u": " + IntToStr(position));
      start = static_cast<size_t>(position / 2);
    }
  }
  if (!filter && !InMTIterator.load()) {
    // As LoadRowsInBlocks, from the whole text (big-endian machines).
    WaitForProgressiveFinish();
    TObjectLockGuard lock(this);
    const size_t count =
        start < s.size()
            ? static_cast<size_t>(std::count(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), kLF))
            : 0;
    if (count == 0) return;
    AppendRowsFromLines(count, [&](UnicodeStringView& line) {
      const size_t end = s.find(kLF, start);
      line = s.substr(start, end - start);
      start = end + 1;
      return true;
    });
    return;
  }
  bool keep = true;
  while (start < s.size()) {
    lf = s.find(kLF, start);
    if (lf == UnicodeStringView::npos) break;  // an unterminated last line is not read
    AddRowFromString(s.substr(start, lf - start));
    start = lf + 1;
    if (!filter) continue;
    bool stop = false;
    filter(this, keep, stop);
    if (!keep) CancelRow();
    if (stop) break;
  }
}

void TSERowSet::LoadRowsInBlocks(const UnicodeString& fileName, UnicodeStringView seekField, Int64 seekKey) {
  TOwned<TFileStream> fs(New<TFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyNone)));
  const Int64 size = fs->GetSize();
  TTableLines lines(fs.get());
  lines.Restart(0);
  UnicodeStringView line;
  const bool headed = lines.Next(line);
  DefineFromHeaderString(headed ? line : lines.Tail());
  if (!headed) return;
  Int64 start = static_cast<Int64>(line.size() + 1) * 2;
  if (!seekField.empty()) {
    const Int64 position = FindSeekInIndex(fileName, seekField, seekKey);
    if (position > 0) {
      if (position % 2 != 0 || position / 2 > size / 2)
        throw ECritical(u"index of " + UnicodeString(seekField) + u" points outside local table " + fileName +
                        u": " + IntToStr(position));
      start = position;
    }
  }
  // The rows AddRowFromString would add one by one (an unterminated last line is not read), made at once
  // (the lines are counted first) and filled in place under one lock: each added, its read cells stored
  // and marked changed, the cursor on the last. A failure keeps the rows before it and the row it
  // happened in, as the row-by-row load leaves them.
  WaitForProgressiveFinish();
  TObjectLockGuard lock(this);
  size_t count = 0;
  lines.Restart(start);
  while (lines.Next(line)) ++count;
  if (count == 0) return;
  lines.Restart(start);
  // The file may have become shorter since it was counted: the rows not reached are dropped.
  AppendRowsFromLines(count, [&](UnicodeStringView& l) { return lines.Next(l); });
}

void TSERowSet::AppendRowsFromLines(size_t count,
                                    const std::function<bool(UnicodeStringView& line)>& nextLine) {
  NoteChange();
  const size_t first = FRows.size();
  const NativeInt w = GetFieldCount();
  SetRowCount(static_cast<Integer>(first + count), true);
  size_t y = first;
  try {
    UnicodeStringView line;
    for (; y < FRows.size(); ++y) {
      if (!nextLine(line)) {
        FRows.resize(y);
        break;
      }
      TSERow& row = FRows[y];
      row.Added = true;
      NativeInt x = 0;
      ForEachItem(line, [&](UnicodeStringView item) {
        if (x >= w) RaiseNoField(x);
        StoreItem(row.Values[static_cast<size_t>(x)], item, FFieldDefs[static_cast<size_t>(x)].FieldType);
        row.ChangedFields.SetFlag(x, true);
        row.Modified = true;
        ++x;
      });
    }
  } catch (...) {
    FRows.resize(y + 1);
    Cursor = static_cast<Int64>(y);
    PublishRowCount();
    throw;
  }
  Cursor = static_cast<Int64>(FRows.size()) - 1;
  PublishRowCount();
}

namespace {

// Cuts a CSV line at the commas outside double-quoted stretches; a backslash makes the next character
// ordinary and stays, as do the quotes. A trailing comma adds no cell.
std::vector<UnicodeString> SplitCSVCells(UnicodeStringView line) {
  std::vector<UnicodeString> cells;
  UnicodeString cell;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const WideChar c = line[i];
    if (c == u'\\' && i + 1 < line.size()) {
      cell += c;
      cell += line[++i];
    } else if (c == u'"') {
      quoted = !quoted;
      cell += c;
    } else if (c == u',' && !quoted) {
      cells.push_back(std::move(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  if (!cell.empty()) cells.push_back(std::move(cell));
  return cells;
}

}  // namespace

void TSERowSet::FromCSV(UnicodeStringView text, UnicodeStringView /*unused*/) {
  auto lines = StringToStringListH(text);
  TStringList* l = lines->o();
  NativeInt count = l->GetCount();
  // A final line break ends the last line; it does not start an empty row.
  if (count > 0 && l->Item(count - 1).empty()) --count;
  for (NativeInt i = 0; i < count; ++i) {
    const std::vector<UnicodeString> cells = SplitCSVCells(l->Item(i));
    if (i == 0) {
      for (const auto& cell : cells) {
        PSERowsetFieldDef f = AddField();
        f->Name = Unquote(cell);
        f->FieldType = ftString;
      }
      continue;
    }
    AddRow();
    for (size_t c = 0; c < cells.size(); ++c)
      SetCurRecordFieldsByIdx(static_cast<Int64>(c), Variant(Unquote(cells[c])));
  }
}

void TSERowSet::OpenIndexes(const UnicodeString& fileName, bool forReading, bool append) {
  CloseIndexes(false);
  for (const auto& field : FMaintained) {
    const UnicodeString name = TSEIndexFile::NameFor(fileName, field);
    std::shared_ptr<TSEIndexFile> f(New<TSEIndexFile>(), [](TSEIndexFile* p) { p->Free(); });
    if (forReading)
      f->Open(name, false);
    else if (append && FileExistsEx(name))
      f->Open(name, true);
    else
      f->OpenNew(name);
    FIndexStreams.push_back(std::move(f));
  }
}

void TSERowSet::WriteToIndex(const UnicodeString& /*fileName*/, bool /*append*/, Int64 position) {
  for (size_t i = 0; i < FIndexStreams.size() && i < FMaintained.size(); ++i) {
    const Variant v = GetCurRecordFields(FMaintained[i]);
    FIndexStreams[i]->Add({v.AsInt64(), position});
  }
}

void TSERowSet::CloseIndexes(bool commit) {
  auto streams = std::move(FIndexStreams);
  FIndexStreams.clear();
  std::exception_ptr failure;
  for (auto& f : streams) {
    try {
      f->Close(commit);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

Int64 TSERowSet::FindSeekInIndex(const UnicodeString& fileName, UnicodeStringView fieldName, Int64 key) {
  const UnicodeString name = TSEIndexFile::NameFor(fileName, fieldName);
  if (!FileExistsEx(name)) throw ECritical(u"Index not found " + UnicodeString(fieldName));
  TOwned<TSEIndexFile> f(New<TSEIndexFile>());
  f->Open(name, false);
  return f->AddrOf(key);
}

}  // namespace zp
