#include "data/rowset/csv.h"

#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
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

TSERowSet* CSVStrToRowSetO(TStringList* lines, WideChar quote, PProgress progress) {
  for (NativeInt i = lines->GetCount() - 1; i >= 0; --i)
    if (lines->Item(i).empty()) lines->Delete(i);
  TOwned<TSERowSet> rs(New<TSERowSet>());
  if (lines->GetCount() == 0) throw ECritical(u"no header in csv ");
  for (const auto& f : CSVSplitLine(lines->Item(0), quote)) {
    auto* def = rs->AddField();
    def->Name = UnquoteField(f, quote);
    def->FieldType = ftString;
  }
  const NativeInt count = lines->GetCount();
  const auto width = static_cast<size_t>(rs->GetFieldCount());
  // Every line is a new row with the marks AddRow gives it (added), and every field stored as
  // SetCurRecordFieldsByIdx stores it (modified, its change bit set); the rows are made at once and
  // filled in place.
  rs->SetRowCount(static_cast<Integer>(count - 1));
  UnicodeString cur;
  for (NativeInt l = 1; l < count; ++l) {
    if (progress && l % 1000 == 0) {
      progress->Step = l;
      progress->StepCount = count - 1;
    }
    const UnicodeString& line = lines->Item(l);
    TSERow& row = *rs->GetRowStruct(l - 1);
    row.Added = true;
    size_t k = 0;
    SplitFields(line, quote, cur, [&](const UnicodeString& f) {
      if (k < width) {
        const bool quoted = !f.empty() && f[0] == quote;
        row.Values[k] = quoted ? Variant(f.size() < 2 ? UnicodeStringView()
                                                      : UnicodeStringView(f).substr(1, f.size() - 2))
                               : Variant(UnicodeStringView(f));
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

IPtr<IHolder<TSERowSet>> CSVStrToRowSet(TStringList* lines, WideChar quote, PProgress progress) {
  return MakeHolder(CSVStrToRowSetO(lines, quote, progress));
}

TSERowSet* CSVToRowSetO(const UnicodeString& fileName, WideChar quote, PProgress progress) {
  TOwned<TStringList> lines(New<TStringList>());
  lines->LoadFromFile(fileName);
  return CSVStrToRowSetO(lines.get(), quote, progress);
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
