/*
 * Judges artist CSV files before and after an outside edit and turns a finished one into typed
 * rows. A file is read whole, checked as UTF-8, decoded, split into lines and then parsed line by
 * line; each stage reports a failure through its return value and an error text. Source files may
 * have three or four columns, while completed ones need four and are compared with the source
 * lines when these are given. No state is kept between calls, so every validation reads the file
 * as it is at that moment.
 */
#include "ai/review/artist_csv_checks.h"

#include <cstring>
#include <map>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"

namespace zp {

namespace {

// The offset counts from 0 and names the first byte of the bad sequence, not the byte that broke
// it.
UnicodeString At(const char16_t* what, size_t offset) {
  return UnicodeString(u"invalid UTF-8 ") + what + u" at byte " + IntToStr(static_cast<Int64>(offset));
}

// The index is tested before the byte is read, so a sequence cut off by the end of the data fails
// without reading past it.
bool InRange(const Byte* p, size_t avail, size_t i, Byte lo, Byte hi) {
  return i < avail && p[i] >= lo && p[i] <= hi;
}

// The whole file in a buffer left uninitialised before the read (a file may be large).
struct TFileBytes {
  std::unique_ptr<char[]> Data;
  size_t Size = 0;
  std::string_view View() const { return {Data.get(), Size}; }
};

bool ReadWholeFile(const UnicodeString& fileName, TFileBytes& bytes, UnicodeString& error) {
  try {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    const Int64 size = f.GetSize();
    if (size > 2147483647) {
      error = u"file is too large to validate as UTF-8";
      return false;
    }
    bytes.Size = static_cast<size_t>(size);
    // At least one byte is allocated, so an empty file also gets a valid pointer and passes with
    // an empty view.
    bytes.Data.reset(new char[bytes.Size ? bytes.Size : 1]);
    Int64 done = 0;
    // A read may deliver less than asked for, so the loop goes on until the whole size is in.
    while (done < size) {
      const Int64 n = f.Read(bytes.Data.get() + done, size - done);
      // Reached when the file turns out shorter than its size said; going on would leave the tail
      // of the buffer unset.
      if (n <= 0) throw EReadError(u"the file ended before its size");
      done += n;
    }
    return true;
  } catch (const Exception& e) {
    error = u"could not read UTF-8 bytes: " + e.Message();
    return false;
  }
}

// Splits decoded text at CR, LF and CR LF; a final break adds no empty line.
void SplitLines(UnicodeStringView text, TCSVLines& out) {
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    // Blank lines are kept as empty entries, which the strict parser later refuses. Quotes are not
    // looked at, so a line break inside a quoted field splits the record and the parser reports an
    // unterminated field.
    out.emplace_back(text.substr(start, i - start));
    if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) out.emplace_back(text.substr(start));
}

bool ParseHeader(const UnicodeString& line, std::vector<UnicodeString>& fields, UnicodeString& error) {
  return ParseStrictQuotedCSVLine(line, fields, error);
}

// Headers are compared whole, so names, case, order and number of columns must all match.
const std::vector<UnicodeString> kSourceHeader = {u"artistid", u"name", u"verified"};
const std::vector<UnicodeString> kCompletedHeader = {u"artistid", u"name", u"verified", u"verified_name"};

}  // namespace

// Every line gets a CR LF, the last one too; an empty list gives "".
UnicodeString CSVLinesText(const TCSVLines& lines) {
  UnicodeString out;
  for (const auto& l : lines) out += l + u"\r\n";
  return out;
}

bool IsContinuationByte(Byte b) {
  return b >= 0x80 && b <= 0xBF;
}

// Refuses overlong forms, surrogates and values above U+10FFFF as well as broken sequences. error
// is written only on failure.
bool IsStrictUTF8Bytes(std::string_view bytes, UnicodeString& error) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  // A byte-order mark is stepped over, but reported offsets still count from the start of the
  // data.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      // memcpy allows a load from any address, where reading through a cast pointer could be
      // misaligned.
      UInt64 w;
      std::memcpy(&w, p + i, 8);
      // The mask tests the top bit of all eight bytes at once, so their order in the word does not
      // matter. When one is set, the code below takes single steps up to it.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const Byte b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 are left out because they could only encode ASCII in two bytes: C1 81 would be a
    // second form of "A". They end in the leading byte error.
    if (b >= 0xC2 && b <= 0xDF) {
      if (!InRange(p, n, i + 1, 0x80, 0xBF)) return error = At(u"two-byte sequence", i), false;
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      // After E0 a second byte below A0 would be an overlong form: E0 9F BF is U+07FF, which fits
      // in two bytes. After ED a second byte above 9F would be a surrogate: ED A0 80 is U+D800.
      const Byte lo = b == 0xE0 ? 0xA0 : 0x80;
      const Byte hi = b == 0xED ? 0x9F : 0xBF;
      if (!InRange(p, n, i + 1, lo, hi) || !InRange(p, n, i + 2, 0x80, 0xBF))
        return error = At(b == 0xED ? u"surrogate sequence" : u"three-byte sequence", i), false;
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      // The same idea for four bytes: F0 90 80 80 is U+10000, the first value that needs them, and
      // F4 8F BF BF is U+10FFFF, the last one allowed.
      const Byte lo = b == 0xF0 ? 0x90 : 0x80;
      const Byte hi = b == 0xF4 ? 0x8F : 0xBF;
      if (!InRange(p, n, i + 1, lo, hi) || !InRange(p, n, i + 2, 0x80, 0xBF) ||
          !InRange(p, n, i + 3, 0x80, 0xBF))
        return error = At(b == 0xF4 ? u"sequence above U+10FFFF" : u"four-byte sequence", i), false;
      i += 4;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF end here.
      return error = At(u"leading byte", i), false;
    }
  }
  return true;
}

bool IsStrictUTF8File(const UnicodeString& fileName, UnicodeString& error) {
  TFileBytes bytes;
  if (!ReadWholeFile(fileName, bytes, error)) return false;
  return IsStrictUTF8Bytes(bytes.View(), error);
}

// Returns null with error set when reading, checking or decoding fails. An empty file is no
// failure here and gives an empty list.
TCSVLinesPtr LoadUTF8Lines(const UnicodeString& fileName, UnicodeString& error) {
  TFileBytes bytes;
  if (!ReadWholeFile(fileName, bytes, error) || !IsStrictUTF8Bytes(bytes.View(), error)) return nullptr;
  try {
    std::string_view view = bytes.View();
    // Left in place, the mark would stand before the first quote and the header would fail to
    // parse.
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    auto lines = std::make_unique<TCSVLines>();
    SplitLines(UTF8ToString(view), *lines);
    return lines;
  } catch (const Exception& e) {
    error = u"could not decode UTF-8 text: " + e.Message();
    return nullptr;
  }
}

// Accepts only fully quoted fields with nothing around the commas: "1","a ""b"" c" gives 1 and a
// "b" c. Use fields only when the result is true, as an error can leave some behind.
bool ParseStrictQuotedCSVLine(UnicodeStringView line, std::vector<UnicodeString>& fields,
                              UnicodeString& error) {
  fields.clear();
  if (line.empty()) return error = u"empty CSV line", false;
  const size_t n = line.size();
  size_t p = 0;  // 0-based; texts give p + 1
  while (true) {
    // p is within the line here: an empty line was refused above, and a comma at the very end is
    // refused below.
    if (line[p] != u'"')
      return error = u"expected an opening quote at UTF-16 character " + IntToStr(static_cast<Int64>(p + 1)),
             false;
    ++p;
    UnicodeString field;
    bool closed = false;
    while (p < n) {
      // Copy the run up to the next quote at once.
      const size_t q = line.find(u'"', p);
      if (q == UnicodeStringView::npos) {
        p = n;
        break;
      }
      field.append(line.data() + p, q - p);
      // A doubled quote stands for one literal quote, so one is added, both are skipped and the
      // field goes on.
      if (q + 1 < n && line[q + 1] == u'"') {
        field += u'"';
        p = q + 2;
        continue;
      }
      p = q + 1;
      closed = true;
      break;
    }
    if (!closed) {
      fields.clear();
      return error = u"unterminated quoted CSV field", false;
    }
    fields.push_back(std::move(field));
    if (p == n) return true;
    if (line[p] != u',') {
      fields.clear();
      return error = u"expected a comma after a quoted field at UTF-16 character " +
                     IntToStr(static_cast<Int64>(p + 1)),
             false;
    }
    ++p;
    // Without this the next round would read past the end. An empty last field must be written as
    // "".
    if (p == n) {
      fields.clear();
      return error = u"CSV line ends immediately after a comma", false;
    }
  }
}

// U+FFFD is what decoders commonly put in place of unreadable bytes. It is valid UTF-8 itself, so
// the byte check lets it through and it needs this test.
bool ContainsReplacementCharacter(UnicodeStringView text) {
  return text.find(u'\xFFFD') != UnicodeStringView::npos;
}

// Everything below the space counts, tabs and line breaks included, and DEL (127).
bool HasDisallowedControlCharacter(UnicodeStringView text) {
  for (char16_t c : text)
    if (c < 32 || c == 127) return true;
  return false;
}

// One name or several joined by a bare |. "A|B" passes; "", "|A", "A||B" and "A| B" do not, since
// each part must be non-empty and free of outer blanks.
bool IsValidVerifiedArtistList(UnicodeStringView text) {
  if (text.empty() || Trim(text) != text) return false;
  if (ContainsReplacementCharacter(text) || HasDisallowedControlCharacter(text)) return false;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find(u'|', start);
    const UnicodeStringView part =
        text.substr(start, bar == UnicodeStringView::npos ? UnicodeStringView::npos : bar - start);
    if (part.empty() || Trim(part) != part) return false;
    if (bar == UnicodeStringView::npos) return true;
    start = bar + 1;
  }
}

// Returns the raw lines, not parsed fields, because callers list them in a repair prompt and parse
// them again for the comparison.
TCSVLinesPtr ValidateOriginalCSV(const UnicodeString& fileName, UnicodeString& error) {
  TCSVLinesPtr lines = LoadUTF8Lines(fileName, error);
  if (!lines) return nullptr;
  if (lines->size() < 2) return error = u"CSV has no artist rows", nullptr;
  std::vector<UnicodeString> fields;
  UnicodeString e;
  if (!ParseHeader((*lines)[0], fields, e)) return error = u"invalid CSV header: " + e, nullptr;
  // Set by the header, so that every row must have as many fields as its own file announces.
  size_t need;
  if (fields == kSourceHeader)
    need = 3;
  else if (fields == kCompletedHeader)
    need = 4;
  else
    return error =
               u"expected header \"artistid\",\"name\",\"verified\" or "
               u"\"artistid\",\"name\",\"verified\",\"verified_name\"",
           nullptr;
  for (size_t i = 1; i < lines->size(); ++i) {
    const UnicodeString row = IntToStr(static_cast<Int64>(i));
    if (!ParseStrictQuotedCSVLine((*lines)[i], fields, e))
      return error = u"invalid source CSV row " + row + u": " + e, nullptr;
    if (fields.size() != need)
      return error = u"source CSV row " + row + u" has " + IntToStr(static_cast<Int64>(fields.size())) +
                     u" fields, expected " + IntToStr(static_cast<Int64>(need)),
             nullptr;
    // Only the source columns are tested; an old verified_name may hold the character, since the
    // edit is asked to replace that column.
    for (size_t f = 0; f < 3; ++f)
      if (ContainsReplacementCharacter(fields[f]))
        return error = u"U+FFFD replacement character in source row " + row, nullptr;
  }
  return lines;
}

namespace {

// The checks of a completed file on its loaded lines.
bool CheckCompletedLines(const TCSVLines& lines, const TCSVLines* source, UnicodeString& error) {
  // Both counts include the header. Without a source, only the structure and the verified names
  // are checked.
  if (lines.size() < 2 || (source && source->size() != lines.size()))
    return error = u"completed CSV row count does not match the source", false;
  std::vector<UnicodeString> fields, sourceFields;
  UnicodeString e;
  if (!ParseHeader(lines[0], fields, e)) return error = u"invalid completed CSV header: " + e, false;
  if (fields != kCompletedHeader)
    return error = u"expected header \"artistid\",\"name\",\"verified\",\"verified_name\"", false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const UnicodeString row = IntToStr(static_cast<Int64>(i));
    // Tests the raw line, and so all four fields at once.
    if (ContainsReplacementCharacter(lines[i]))
      return error = u"U+FFFD replacement character in completed row " + row, false;
    if (!ParseStrictQuotedCSVLine(lines[i], fields, e))
      return error = u"invalid completed CSV row " + row + u": " + e, false;
    if (fields.size() != 4)
      return error = u"completed CSV row " + row + u" has " + IntToStr(static_cast<Int64>(fields.size())) +
                     u" fields, expected 4",
             false;
    if (!IsValidVerifiedArtistList(fields[3]))
      return error = u"completed CSV row " + row + u" has an invalid verified_name", false;
    if (source) {
      // Rows are compared by position, so reordered rows fail as changed source columns even when
      // none is missing. A fourth source field is ignored.
      if (!ParseStrictQuotedCSVLine((*source)[i], sourceFields, e))
        return error = u"could not reparse source row " + row + u": " + e, false;
      if (sourceFields.size() < 3 || sourceFields[0] != fields[0] || sourceFields[1] != fields[1] ||
          sourceFields[2] != fields[2])
        return error = u"completed CSV changed source columns on row " + row, false;
    }
  }
  return true;
}

}  // namespace

bool ValidateCompletedCSV(const UnicodeString& fileName, const TCSVLines* sourceLines, UnicodeString& error) {
  TCSVLinesPtr lines = LoadUTF8Lines(fileName, error);
  return lines && CheckCompletedLines(*lines, sourceLines, error);
}

// Gives all rows or none: every failure leaves rows empty, so a caller cannot pick up half a file.
bool LoadCompletedArtistCSV(const UnicodeString& fileName, const TCSVLines* sourceLines,
                            TArtistCSVApplyRows& rows, UnicodeString& error) {
  rows.clear();
  if (!ValidateCompletedCSV(fileName, sourceLines, error)) return false;
  // The file is read a second time, which is why the parse result and field count are tested again
  // below instead of being taken from the validation.
  TCSVLinesPtr lines = LoadUTF8Lines(fileName, error);
  if (!lines) return false;
  rows.reserve(lines->size() - 1);
  std::vector<UnicodeString> fields;
  UnicodeString e;
  for (size_t i = 1; i < lines->size(); ++i) {
    const UnicodeString row = IntToStr(static_cast<Int64>(i));
    if (!ParseStrictQuotedCSVLine((*lines)[i], fields, e)) {
      rows.clear();
      return error = u"could not load completed CSV row " + row + u": " + e, false;
    }
    Int64 id = 0;
    // The id must be a whole number above zero: "12" passes, "0", "-5" and "abc" do not.
    if (fields.size() != 4 || !TryStrToInt64(fields[0], id) || id <= 0) {
      rows.clear();
      return error = u"completed CSV row " + row + u" has an invalid artistid", false;
    }
    if (fields[1].empty()) {
      rows.clear();
      return error = u"completed CSV row " + row + u" has an empty source artist name", false;
    }
    // The verified column is not carried over. File name and data row number stay with the row, so
    // its origin can be traced after several files are merged.
    rows.push_back({id, fields[1], fields[3], fileName, static_cast<LongInt>(i)});
  }
  return true;
}

// A source name may repeat as long as its verified name stays the same. "AC DC" giving "AC/DC"
// twice passes; a third row giving "ACDC" fails. Outer blanks in the verified name are ignored.
bool ValidateArtistMappings(const TArtistCSVApplyRows& rows, UnicodeString& error) {
  std::map<UnicodeString, UnicodeString> mapped;
  for (const auto& r : rows) {
    const UnicodeString verified = Trim(r.VerifiedName);
    // emplace leaves an existing entry alone, so later rows are compared with the first one seen.
    auto [it, added] = mapped.emplace(r.SourceName, verified);
    if (!added && it->second != verified)
      return error = u"source artist \"" + r.SourceName + u"\" maps to conflicting verified names \"" +
                     it->second + u"\" and \"" + verified + u"\"",
             false;
  }
  return true;
}

}  // namespace zp
