#include "data/rowset/csv.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/text_files.h"

namespace zp {

namespace {

// The index of the first a or b in line at or after i, or the line's length.
size_t FindEither(UnicodeStringView line, size_t i, char16_t a, char16_t b) {
  const size_t n = line.size();
  const char16_t* p = line.data();
  while (i < n && p[i] != a && p[i] != b) ++i;
  return i;
}

// The splitter of CSVSplitLine, handing each field to emit(field) as it ends; cur is the caller's buffer
// (kept between lines so that its storage is reused). Outside quotes a comma ends a field and the quote
// character opens a quoted part; inside, a backslash takes the next character as it stands (a last
// backslash is dropped), a doubled '"' stands for one, and the quote character closes the part; after
// it, everything up to the next comma belongs to the field. The quotes stay in the field. Runs of
// characters between these marks are copied whole.
template <class Emit>
void SplitFields(UnicodeStringView line, WideChar quote, UnicodeString& cur, Emit&& emit) {
  enum { outside, inside, after } state = outside;
  cur.clear();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    if (state == inside) {
      const size_t j = FindEither(line, i, u'\\', quote);
      cur.append(line.data() + i, j - i);
      if (j == n) break;
      const char16_t c = line[j];
      if (c == u'\\') {
        if (j + 1 < n) cur += line[j + 1];
        i = j + 2;
      } else if (quote == u'"' && j + 1 < n && line[j + 1] == quote) {
        cur += c;
        i = j + 2;
      } else {
        cur += c;
        state = after;
        i = j + 1;
      }
      continue;
    }
    // Outside quotes, or after a quoted part (where the quote character is plain text).
    const size_t j = FindEither(line, i, u',', state == outside ? quote : u',');
    cur.append(line.data() + i, j - i);
    if (j == n) break;
    if (line[j] == u',') {
      emit(cur);
      cur.clear();
      state = outside;
    } else {
      cur += line[j];
      state = inside;
    }
    i = j + 1;
  }
  if (!cur.empty()) emit(cur);
}

// A field without its first and last character when it begins with the quote character.
UnicodeString UnquoteField(const UnicodeString& f, WideChar quote) {
  if (f.empty() || f[0] != quote) return f;
  return f.size() < 2 ? UnicodeString() : f.substr(1, f.size() - 2);
}

}  // namespace

std::vector<UnicodeString> CSVSplitLine(UnicodeStringView line, WideChar quote) {
  std::vector<UnicodeString> fields;
  UnicodeString cur;
  SplitFields(line, quote, cur, [&](UnicodeString& f) { fields.push_back(std::move(f)); });
  return fields;
}

namespace {

// Fills a row set from the non-empty lines: the first names the text fields, each other one is a row
// with the marks AddRow gives it (added), and every field stored as SetCurRecordFieldsByIdx stores it
// (modified, its change bit set); fields past the header's are logged as a bad line. The rows are made
// at once and filled in place. lineAt(l, text) sets text to line l (0 .. count - 1), asked for in order.
template <class LineAt>
TSERowSet* BuildRowSet(NativeInt count, LineAt&& lineAt, WideChar quote, PProgress progress) {
  TOwned<TSERowSet> rs(New<TSERowSet>());
  if (count == 0) throw ECritical(u"no header in csv ");
  UnicodeString line, cur;
  lineAt(0, line);
  for (const auto& f : CSVSplitLine(line, quote)) {
    auto* def = rs->AddField();
    def->Name = UnquoteField(f, quote);
    def->FieldType = ftString;
  }
  const auto width = static_cast<size_t>(rs->GetFieldCount());
  rs->SetRowCount(static_cast<Integer>(count - 1));
  for (NativeInt l = 1; l < count; ++l) {
    if (progress && l % 1000 == 0) {
      progress->Step = l;
      progress->StepCount = count - 1;
    }
    lineAt(l, line);
    TSERow& row = *rs->GetRowStruct(l - 1);
    row.Added = true;
    size_t k = 0;
    SplitFields(line, quote, cur, [&](const UnicodeString& f) {
      if (k < width) {
        const UnicodeStringView v(f);
        const bool quoted = !v.empty() && v[0] == quote;
        row.Values[k] =
            Variant(quoted ? (v.size() < 2 ? UnicodeStringView() : v.substr(1, v.size() - 2)) : v);
        row.ChangedFields.SetFlag(static_cast<NativeInt>(k), true);
        row.Modified = true;
      } else {
        Log(u"Bad line: #" + IntToStr(l) + u" = " + line);
      }
      ++k;
    });
  }
  if (count > 1) rs->Cursor = count - 2;  // on the last row, where AddRow leaves it
  return rs.release();
}

// The non-empty lines of a UTF-8 file, split as TStrings::SetText splits (a line ends at a carriage
// return, a line feed, or the pair of them), read from a byte offset in blocks so that the whole file is
// never held: a line is handed out as a view into the block (valid until the next call).
class TByteLines {
 public:
  explicit TByteLines(TStream* stream) : FStream(stream), FBuf(kBlock, '\0') {}

  void Restart(Int64 fromByte) {
    FStream->SetPosition(fromByte);
    FBegin = FEnd = 0;
    FAtEnd = false;
  }
  bool Next(std::string_view& line) {
    for (;;) {
      const char* p = FBuf.data();
      while (FBegin < FEnd && (p[FBegin] == '\n' || p[FBegin] == '\r')) ++FBegin;
      if (FBegin < FEnd) {
        const auto* lf = static_cast<const char*>(std::memchr(p + FBegin, '\n', FEnd - FBegin));
        const size_t segEnd = lf ? static_cast<size_t>(lf - p) : FEnd;
        const auto* cr = static_cast<const char*>(std::memchr(p + FBegin, '\r', segEnd - FBegin));
        const size_t end = cr ? static_cast<size_t>(cr - p) : segEnd;
        if (end < FEnd || FAtEnd) {  // a whole line, or the unterminated last one
          line = std::string_view(p + FBegin, end - FBegin);
          FBegin = end;
          return true;
        }
      } else if (FAtEnd) {
        return false;
      }
      Fill();
    }
  }

 private:
  static constexpr size_t kBlock = 1 << 20;

  // Moves the unread bytes to the front (the block grows for a line longer than itself) and reads more.
  void Fill() {
    if (FBegin > 0) {
      std::memmove(FBuf.data(), FBuf.data() + FBegin, FEnd - FBegin);
      FEnd -= FBegin;
      FBegin = 0;
    }
    if (FEnd == FBuf.size()) FBuf.resize(FBuf.size() * 2);
    const Int64 n = FStream->Read(FBuf.data() + FEnd, static_cast<Int64>(FBuf.size() - FEnd));
    if (n <= 0)
      FAtEnd = true;
    else
      FEnd += static_cast<size_t>(n);
  }

  TStream* FStream;
  std::string FBuf;
  size_t FBegin = 0, FEnd = 0;
  bool FAtEnd = false;
};

// One line of UTF-8 into out (its storage reused): plain ASCII is widened as it stands.
void DecodeLine(std::string_view b, UnicodeString& out) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  const bool ascii = std::all_of(u, u + b.size(), [](unsigned char c) { return c < 0x80; });
  if (!ascii) {
    out = UTF8ToString(b);
    return;
  }
  out.resize(b.size());
  for (size_t i = 0; i < b.size(); ++i) out[i] = static_cast<char16_t>(u[i]);
}

}  // namespace

TSERowSet* CSVStrToRowSetO(TStringList* lines, WideChar quote, PProgress progress) {
  for (NativeInt i = lines->GetCount() - 1; i >= 0; --i)
    if (lines->Item(i).empty()) lines->Delete(i);
  return BuildRowSet(
      lines->GetCount(), [&](NativeInt l, UnicodeString& text) { text = lines->Item(l); }, quote, progress);
}

IPtr<IHolder<TSERowSet>> CSVStrToRowSet(TStringList* lines, WideChar quote, PProgress progress) {
  return MakeHolder(CSVStrToRowSetO(lines, quote, progress));
}

TSERowSet* CSVToRowSetO(const UnicodeString& fileName, WideChar quote, PProgress progress) {
  // The file is read as TStrings::LoadFromFile reads it (UTF-8, after a byte-order mark if there is
  // one), but line by line from blocks of its bytes: the lines are counted first, then read again into
  // the rows, without a copy of the whole file and a list of lines.
  TOwned<TFileStream> fs(New<TFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
  Byte b[3] = {0, 0, 0};
  Int64 n = 0;
  while (n < 3) {
    const Int64 got = fs->Read(b + n, 3 - n);
    if (got <= 0) break;
    n += got;
  }
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    // UTF-16 text goes through the string list.
    fs.reset();
    TOwned<TStringList> lines(New<TStringList>());
    lines->LoadFromFile(fileName);
    return CSVStrToRowSetO(lines.get(), quote, progress);
  }
  const Int64 start = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
  TByteLines lines(fs.get());
  lines.Restart(start);
  std::string_view line;
  NativeInt count = 0;
  while (lines.Next(line)) ++count;
  lines.Restart(start);
  return BuildRowSet(
      count,
      [&](NativeInt, UnicodeString& out) {
        // Lines are asked for in order; a file that became shorter since it was counted gives empty ones.
        if (lines.Next(line))
          DecodeLine(line, out);
        else
          out.clear();
      },
      quote, progress);
}

IPtr<IHolder<TSERowSet>> CSVToRowSet(const UnicodeString& fileName, WideChar quote, PProgress progress) {
  return MakeHolder(CSVToRowSetO(fileName, quote, progress));
}

void RowSetToCSV(TSERowSet* rowSet, const UnicodeString& fileName) {
  UnicodeString out;
  const NativeInt n = rowSet->GetFieldCount();
  for (NativeInt x = 0; x < n; ++x) {
    if (x > 0) out += u',';
    out += gvs(Variant(rowSet->GetFieldDef(x)->Name));
  }
  out += u'\n';
  rowSet->Iterate(TRowProc([&]() {
    for (NativeInt x = 0; x < n; ++x) {
      if (x > 0) out += u',';
      out += gvs(rowSet->GetCurRecordFieldsByIdx(x));
    }
    out += u'\n';
  }));
  SaveStringAsFile(fileName, out);
}

}  // namespace zp
