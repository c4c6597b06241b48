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

// The splitter of CSVSplitLine, handing each field to emit(field) as it ends; cur is the caller's buffer
// (kept between lines so that its storage is reused).
template <class Emit>
void SplitFields(UnicodeStringView line, WideChar quote, UnicodeString& cur, Emit&& emit) {
  enum { outside, inside, after } state = outside;
  cur.clear();
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = line[i];
    switch (state) {
      case outside:
        if (c == u',') {
          emit(cur);
          cur.clear();
        } else {
          if (c == quote) state = inside;
          cur += c;
        }
        break;
      case inside:
        if (c == u'\\') {
          if (i + 1 < n) cur += line[++i];
        } else if (c == quote && quote == u'"' && i + 1 < n && line[i + 1] == quote) {
          cur += c;
          ++i;
        } else {
          if (c == quote) state = after;
          cur += c;
        }
        break;
      case after:
        if (c == u',') {
          emit(cur);
          cur.clear();
          state = outside;
        } else {
          cur += c;
        }
        break;
    }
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
// at once and filled in place. lineAt(l, text) sets text to line l (0 .. count - 1).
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

// The non-empty lines of UTF-8 bytes, split as TStrings::SetText splits: a line ends at a carriage
// return, a line feed, or the pair of them.
std::vector<std::string_view> NonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto* lf = static_cast<const char*>(std::memchr(p + i, '\n', n - i));
    const size_t segEnd = lf ? static_cast<size_t>(lf - p) : n;
    size_t a = i;
    for (;;) {
      const auto* cr = static_cast<const char*>(std::memchr(p + a, '\r', segEnd - a));
      const size_t e = cr ? static_cast<size_t>(cr - p) : segEnd;
      if (e > a) lines.emplace_back(p + a, e - a);
      if (!cr) break;
      a = e + 1;
    }
    i = lf ? segEnd + 1 : n;
  }
  return lines;
}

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
  // one), but line by line from its bytes, without a text copy of the whole file and a list of lines.
  std::string bytes;
  {
    TOwned<TFileStream> fs(New<TFileStream>(fileName, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
    bytes.resize(static_cast<size_t>(std::max<Int64>(fs->GetSize() - fs->GetPosition(), 0)));
    if (!bytes.empty()) fs->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  }
  const auto* b = reinterpret_cast<const Byte*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    // UTF-16 text goes through the string list.
    TOwned<TStringList> lines(New<TStringList>());
    lines->LoadFromFile(fileName);
    return CSVStrToRowSetO(lines.get(), quote, progress);
  }
  std::string_view text(bytes);
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) text.remove_prefix(3);
  const auto lines = NonEmptyLines(text);
  return BuildRowSet(
      static_cast<NativeInt>(lines.size()),
      [&](NativeInt l, UnicodeString& out) { DecodeLine(lines[static_cast<size_t>(l)], out); }, quote,
      progress);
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
