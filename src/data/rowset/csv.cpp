#include "data/rowset/csv.h"

#include "data/rowset/sql_literals.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/streams/text_files.h"

namespace zp {

std::vector<UnicodeString> CSVSplitLine(UnicodeStringView line, WideChar quote) {
  enum { outside, inside, after } state = outside;
  std::vector<UnicodeString> fields;
  UnicodeString cur;
  for (size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    switch (state) {
      case outside:
        if (c == u',') {
          fields.push_back(std::move(cur));
          cur.clear();
        } else {
          if (c == quote) state = inside;
          cur += c;
        }
        break;
      case inside:
        if (c == u'\\') {
          if (i + 1 < line.size()) cur += line[++i];
        } else if (c == quote && quote == u'"' && i + 1 < line.size() && line[i + 1] == quote) {
          cur += c;
          ++i;
        } else {
          if (c == quote) state = after;
          cur += c;
        }
        break;
      case after:
        if (c == u',') {
          fields.push_back(std::move(cur));
          cur.clear();
          state = outside;
        } else {
          cur += c;
        }
        break;
    }
  }
  if (!cur.empty()) fields.push_back(std::move(cur));
  return fields;
}

namespace {

UnicodeString UnquoteField(const UnicodeString& f, WideChar quote) {
  if (f.empty() || f[0] != quote) return f;
  return f.size() < 2 ? UnicodeString() : f.substr(1, f.size() - 2);
}

}  // namespace

TSERowSet* CSVStrToRowSetO(TStringList* lines, WideChar quote, PProgress progress) {
  for (NativeInt i = lines->GetCount() - 1; i >= 0; --i)
    if (lines->GetStrings(i).empty()) lines->Delete(i);
  TOwned<TSERowSet> rs(New<TSERowSet>());
  if (lines->GetCount() == 0) throw ECritical(u"no header in csv ");
  for (const auto& f : CSVSplitLine(lines->GetStrings(0), quote)) {
    auto* def = rs->AddField();
    def->Name = UnquoteField(f, quote);
    def->FieldType = ftString;
  }
  const NativeInt count = lines->GetCount();
  for (NativeInt l = 1; l < count; ++l) {
    if (progress && l % 1000 == 0) {
      progress->Step = l;
      progress->StepCount = count - 1;
    }
    const UnicodeString line = lines->GetStrings(l);
    const auto fields = CSVSplitLine(line, quote);
    rs->AddRow(false);
    for (size_t k = 0; k < fields.size(); ++k) {
      try {
        rs->SetCurRecordFieldsByIdx(static_cast<Int64>(k), Variant(UnquoteField(fields[k], quote)));
      } catch (const ECritical&) {
        Log(u"Bad line: #" + IntToStr(l) + u" = " + line);
      }
    }
  }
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
