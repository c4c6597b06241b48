// The PDF song book import: download, pdftotext -layout, cleaning, column split and recording.
#include "songbook/ingest/pdf_book_import.h"

#include <algorithm>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/process/run_exe.h"
#include "foundation/process/tool_finder.h"
#include "foundation/streams/text_files.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_positions.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

constexpr Int64 HistogramSize = 120;

// Whether the text is empty once the characters Trim removes (those up to a space) are gone.
bool IsBlank(UnicodeStringView s) {
  for (char16_t c : s)
    if (c > u' ') return false;
  return true;
}

}  // namespace

UnicodeString VegasFooterKey(const TStrings* sl) {
  std::vector<Int64> counts;
  for (NativeInt i = 0; sl && i < sl->GetCount(); ++i) {
    const UnicodeString line = sl->GetStrings(i);
    const Int64 at = ZPos(u" of ", line);
    if (at < 0) continue;
    const UnicodeString rest = Trim(UnicodeStringView(line).substr(static_cast<size_t>(at) + 4));
    Int64 n = 0;
    if (!IsInteger(rest) || !TryStrToInt64(rest, n) || n < 0 || n >= 65535) continue;
    if (static_cast<Int64>(counts.size()) <= n) counts.resize(static_cast<size_t>(n) + 1, 0);
    ++counts[static_cast<size_t>(n)];
  }
  Int64 best = 0;
  for (size_t n = 0; n < counts.size(); ++n)
    if (counts[n] > counts[static_cast<size_t>(best)]) best = static_cast<Int64>(n);
  return u" of " + IntToStr(best);
}

UnicodeString TzpQuandrel::DetermineVegasFooterKey(const TStrings* sl) {
  return VegasFooterKey(sl);
}

std::array<Int64, 4> VegasColumnStarts(const UnicodeString* lines, size_t n) {
  std::array<int32_t, HistogramSize> hist{};
  for (size_t i = 0; i < n; ++i) {
    const UnicodeString& line = lines[i];
    const Int64 len = static_cast<Int64>(line.size());
    // run: how many spaces end just before position p.
    Int64 run = 0;
    for (Int64 p = 0; p <= std::min<Int64>(len, 118); ++p) {
      if (p >= 4 && run >= 4 && (p >= len || line[static_cast<size_t>(p)] != u' '))
        ++hist[static_cast<size_t>(p)];
      if (p < len) run = line[static_cast<size_t>(p)] == u' ' ? run + 1 : 0;
    }
  }
  std::array<Int64, 4> starts{};
  for (size_t k = 1; k <= 3; ++k) {
    size_t best = 0;
    for (size_t p = 1; p < hist.size(); ++p)
      if (hist[p] > hist[best]) best = p;
    starts[k] = static_cast<Int64>(best);
    hist[best] = 0;
  }
  std::sort(starts.begin(), starts.end());
  return starts;
}

IPtr<IHolder<TStringList>> UnwrapVegasText(TStringList* lines, const TImportLog& log, TVegasLayout* layout,
                                           const std::function<bool()>& stop) {
  auto say = [&](const UnicodeString& t) {
    if (log) log(t);
  };
  TVegasLayout own;
  TVegasLayout& lay = layout ? *layout : own;
  lay = {};
  say(u"determine footer key");
  const UnicodeString footKey = VegasFooterKey(lines);
  say(u"footkey=" + footKey);

  // The cleaning pass keeps the lines it does not delete in order; the line after the kept ones is the
  // current line, so a page boundary is the count kept so far. The last line is never looked at.
  const UnicodeString laterHeader = u"\f" + UnicodeString(VegasPageHeader);
  const Int64 count = lines->GetCount();
  std::vector<UnicodeString> kept;
  kept.reserve(static_cast<size_t>(count));
  auto newPage = [&]() {
    const Int64 from = lay.Boundaries.empty() ? 0 : lay.Boundaries.back();
    const Int64 to = static_cast<Int64>(kept.size());
    lay.Boundaries.push_back(to);
    lay.Columns.push_back(VegasColumnStarts(kept.data() + from, static_cast<size_t>(to - from)));
    say(u"------------");
  };
  Int64 i = 0;
  for (; i < count - 1 && !(stop && stop()); ++i) {
    const UnicodeString& line = lines->Item(static_cast<NativeInt>(i));
    if (IsBlank(line) || ZPos(footKey, line) >= 0 ||
        line.compare(0, VegasPageHeader.size(), VegasPageHeader) == 0) {
      say(u"delete " + cEnc(line));
    } else if (line.compare(0, laterHeader.size(), laterHeader) == 0) {
      say(u"delete " + line);
      newPage();
    } else {
      kept.push_back(line);
    }
  }
  // The last page closes before the lines the pass did not look at, which stay in the list.
  newPage();
  for (; i < count; ++i) kept.push_back(lines->Item(static_cast<NativeInt>(i)));
  lines->Clear();
  lines->SetCapacity(static_cast<NativeInt>(kept.size()));
  for (auto& k : kept) lines->Add(std::move(k));

  say(u"Unwrapping columns");
  auto out = MakeHolder(New<TStringList>());
  TStringList* o = out->o();
  o->SetCapacity(lines->GetCount() * 2);
  for (size_t p = 0; p < lay.Boundaries.size(); ++p) {
    const Int64 from = p == 0 ? 0 : lay.Boundaries[p - 1], to = lay.Boundaries[p];
    const size_t split = static_cast<size_t>(lay.Columns[p][2]);
    for (Int64 k = from; k < to; ++k) {
      const UnicodeString& line = lines->Item(static_cast<NativeInt>(k));
      UnicodeStringView left = UnicodeStringView(line).substr(0, std::min(split, line.size()));
      if (!IsBlank(left)) o->Add(UnicodeString(left));
    }
    for (Int64 k = from; k < to; ++k) {
      const UnicodeString& line = lines->Item(static_cast<NativeInt>(k));
      if (split >= line.size()) continue;
      UnicodeStringView right = UnicodeStringView(line).substr(split, 9999);
      if (!IsBlank(right)) o->Add(UnicodeString(right));
    }
  }
  // Both passes add only lines that are not blank, so the scrub finds nothing more to delete.
  say(u"scrub for blank lines");
  return out;
}

void CheckWholePDF(const UnicodeString& file) {
  const std::string bytes = ReadFileBytes(file);
  const UnicodeString name = ExtractFileName(file);
  if (bytes.compare(0, 5, "%PDF-") != 0) {
    const std::string head = bytes.substr(0, 40);
    throw ECritical(name + u" is not a PDF file (it begins with \"" +
                    cEnc(Windows1252ToString(head.substr(0, head.find_first_of("\r\n")))) + u"\")");
  }
  const size_t tailFrom = bytes.size() > 1024 ? bytes.size() - 1024 : 0;
  if (bytes.find("%%EOF", tailFrom) == std::string::npos)
    throw ECritical(name + u" is cut short: no end-of-file marker after " +
                    Commaize(static_cast<Int64>(bytes.size())) + u" bytes");
}

UnicodeString ConvertPDFToLayoutText(const UnicodeString& pdf, Int64 timeoutMs) {
  const UnicodeString text = ChangeFileExt(pdf, u".txt");
  // The path is one argument: quoted with a quote character it does not hold (no shell reads it).
  UnicodeString quote = u"\"";
  if (pdf.find(u'"') != UnicodeString::npos) quote = u"'";
  if (pdf.find(quote[0]) != UnicodeString::npos)
    throw ECritical(u"cannot pass the path " + pdf + u" to pdftotext: it holds both quote characters");
  TProgramRun run;
  run.App = FindTool(u"pdftotext");
  run.Params = u"-layout " + quote + pdf + quote;
  run.WorkingDir = ExtractFilePath(pdf);
  run.Timeout = static_cast<LongWord>(std::clamp<Int64>(timeoutMs, 1, 0x7FFFFFFF));
  RunProgramToEnd(run);
  if (run.Hung)
    throw ECritical(u"pdftotext did not finish " + ExtractFileName(pdf) + u" within " + IntToStr(timeoutMs) +
                    u" ms: " + Trim(run.Output));
  if (!FileExistsEx(text) || IsBlank(LoadStringFromFile(text)))
    throw ECritical(u"pdftotext gave no text for " + ExtractFileName(pdf) + u": " + Trim(run.Output));
  return text;
}

void TzpQuandrel::GoVegas() {
  auto log = [this](const UnicodeString& t) { Log(t); };
  Log(u"Getting books from vegas");
  const UnicodeString url = RequiredSetting(u"vegas_pdf_url", u"the PDF song book's address");
  const UnicodeString folder = SongBookWorkFolder();
  const UnicodeString pdf = folder + u"vegas.pdf", txt = folder + u"vegas.txt";
  // A failed download raises; an earlier file is never read in its place.
  if (FileExistsEx(pdf)) DeleteFile(pdf);
  FetchSourceToFile(url, pdf, u"PDF song book");
  if (FileExistsEx(pdf)) Log(u"got vegas.pdf");
  if (FileExistsEx(txt)) DeleteFile(txt);
  CheckWholePDF(pdf);
  ConvertPDFToLayoutText(pdf, TSpiderSettings::FromAppSettings().TransferTimeoutMs);
  auto lines = LoadFileAsStringListH(txt);
  auto out = UnwrapVegasText(lines->o(), log, nullptr, [] { return IsApplicationShuttingDown(); });
  out->o()->SaveToFile(folder + u"vegas_fixed.txt");
  Log(u"file has " + Commaize(out->o()->GetCount()) + u" lines.");
  for (NativeInt i = 0; i < out->o()->GetCount(); ++i) Log(cEnc(out->o()->Item(i)));
  RecordTransList(*this, out->o(), 1);
}

}  // namespace zp
