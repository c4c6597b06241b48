#include "foundation/config/ini_file.h"

#include <fstream>
#include <sstream>

#include "foundation/config/name_value_list.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_list.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/file_open_count.h"

namespace zp {

namespace {

std::vector<UnicodeString> SplitIntoLines(UnicodeStringView text) {
  std::vector<UnicodeString> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' || text[i] == u'\r') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

[[noreturn]] void IndexError(LongInt index) {
  throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

}  // namespace

void THivecoreIniSection::CheckIndex(LongInt index) const {
  if (index < 0 || index >= GetValueCount()) IndexError(index);
}

void THivecoreIniSection::AddValue(const UnicodeString& key, const UnicodeString& value) {
  FNames.push_back(key);
  FValues.push_back(value);
}

void THivecoreIniSection::SetValues(const UnicodeString& key, const UnicodeString& value) {
  const LongInt i = IndexOfValue(key);
  if (i >= 0)
    FValues[static_cast<size_t>(i)] = value;
  else
    AddValue(key, value);
}

UnicodeString THivecoreIniSection::GetValues(UnicodeStringView key) const {
  const LongInt i = IndexOfValue(key);
  return i >= 0 ? FValues[static_cast<size_t>(i)] : UnicodeString();
}

LongInt THivecoreIniSection::IndexOfValue(UnicodeStringView key) const {
  for (size_t i = 0; i < FNames.size(); ++i)
    if (SameText(FNames[i], key)) return static_cast<LongInt>(i);
  return -1;
}

UnicodeString THivecoreIniSection::GetNames(LongInt index) const {
  CheckIndex(index);
  return FNames[static_cast<size_t>(index)];
}

UnicodeString THivecoreIniSection::GetValuesByindex(LongInt index) const {
  CheckIndex(index);
  return FValues[static_cast<size_t>(index)];
}

void THivecoreIniSection::SetValuesByIndex(LongInt index, const UnicodeString& value) {
  CheckIndex(index);
  FValues[static_cast<size_t>(index)] = value;
}

UnicodeString THivecoreIniSection::GetString() const {
  UnicodeString out = u"[" + FName + u"]\r\n";
  for (size_t i = 0; i < FNames.size(); ++i) out += FNames[i] + u"=" + FValues[i] + u"\r\n";
  return out;
}

// ---------------------------------------------------------------------------------------------------

THivecoreIniFile::~THivecoreIniFile() {
  for (auto* s : FSections) delete s;
}

void THivecoreIniFile::SetFileContents(UnicodeStringView text) {
  SetFileContentsAtDepth(text, 0);
}

void THivecoreIniFile::SetFileContentsAtDepth(UnicodeStringView text, int depth) {
  FLines = SplitIntoLines(text);
  ProcessFileContents(depth);
  // The new text replaces the document: sections of an earlier text would otherwise stay in front of
  // it and answer every lookup. They go only once the includes have been read, so a failed include
  // leaves the document as it was.
  for (auto* s : FSections) delete s;
  FSections.clear();
  Parse();
}

void THivecoreIniFile::LoadFromFile(const UnicodeString& name) {
  LoadFromFileAtDepth(name, 0);
}

void THivecoreIniFile::LoadFromFileAtDepth(const UnicodeString& name, int depth) {
  // Only a regular file of bounded size is read: an include marker may name any path, and a device
  // such as /dev/zero or a pipe would never end (or block before the first byte).
  const std::string path = StringToUTF8(name);
  fsys::TFileStatus status;
  if (!fsys::Stat(path, status))
    throw EFOpenError(u"Cannot open file \"" + name + u"\". No such file or directory");
  if (status.Kind != fsys::fkRegular)
    throw EFOpenError(u"Cannot open file \"" + name + u"\". Not a regular file");
  if (status.Size > MaxFileBytes)
    throw EFOpenError(u"Cannot open file \"" + name + u"\". Larger than " + IntToStr(MaxFileBytes) +
                      u" bytes");
  CountFileOpen();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFOpenError(u"Cannot open file \"" + name + u"\". No such file or directory");
  // The file may have grown since its status was read: it is read up to one byte past the limit, and
  // that byte tells.
  std::string bytes;
  char chunk[65536];
  while (in && static_cast<Int64>(bytes.size()) <= MaxFileBytes) {
    in.read(chunk, static_cast<std::streamsize>(sizeof chunk));
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (static_cast<Int64>(bytes.size()) > MaxFileBytes)
    throw EFOpenError(u"Cannot open file \"" + name + u"\". Larger than " + IntToStr(MaxFileBytes) +
                      u" bytes");
  SetFileContentsAtDepth(DecodeUTF8FileText(bytes), depth);
}

void THivecoreIniFile::ProcessFileContents(int depth) {
  UnicodeString text;
  for (const auto& l : FLines) text += l + u"\n";
  // The markers are expanded from left to right in one pass: the hexadecimal text holds no braces and
  // the text before a marker never ends with one, so after an expansion the next marker can only
  // begin after the one just expanded, and searching the whole text again would find the same.
  UnicodeString out;
  size_t from = 0;
  for (;;) {
    const size_t open = text.find(u"{{{", from);
    if (open == UnicodeString::npos) break;
    if (depth >= MaxIncludeDepth)
      throw EIniIncludeError(u"INI includes nested deeper than " + IntToStr(MaxIncludeDepth) +
                             u" levels (does a file include itself?)");
    out.append(text, from, open - from);
    const size_t close = text.find(u"}}}", open + 3);
    const UnicodeString fileName =
        text.substr(open + 3, close == UnicodeString::npos ? UnicodeString::npos : close - open - 3);
    from = close == UnicodeString::npos ? text.size() : close + 3;
    THivecoreIniFile included;
    included.MaxFileBytes = MaxFileBytes;
    included.LoadFromFileAtDepth(fileName, depth + 1);
    out += StringTohex(included.GetFileContents());
    // Each include doubles its text as hexadecimal; files that include others several times would
    // otherwise grow without bound within the depth limit.
    if (static_cast<Int64>(out.size() + (text.size() - from)) > MaxFileBytes)
      throw EIniIncludeError(u"INI text with its includes is larger than " + IntToStr(MaxFileBytes) +
                             u" characters");
  }
  if (from == 0) return;
  out.append(text, from);
  FLines = SplitIntoLines(out);
}

void THivecoreIniFile::Parse() {
  THivecoreIniSection* const unnamed = AddSection(u"");
  THivecoreIniSection* current = unnamed;
  for (const auto& raw : FLines) {
    const UnicodeString line = Trim(raw);
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      const size_t close = line.find(u']');
      UnicodeString name = close == UnicodeString::npos ? UnicodeString() : line.substr(1, close - 1);
      // The document's text begins with the unnamed section's "[]" header: reading it continues that
      // section instead of adding a second unnamed one, so the text reads back as it was written.
      if (name.empty() && current == unnamed && unnamed->GetValueCount() == 0 && FSections.back() == unnamed)
        continue;
      current = AddSection(name);
      continue;
    }
    const size_t eq = line.find(u'=');
    if (eq == UnicodeString::npos)
      current->AddValue(line, u"");
    else
      current->AddValue(line.substr(0, eq), line.substr(eq + 1));
  }
}

UnicodeString THivecoreIniFile::GetFileContents() const {
  UnicodeString out;
  for (const auto* s : FSections) out += s->GetString() + u"\r\n";
  return out;
}

UnicodeString THivecoreIniFile::ReadString(UnicodeStringView section, UnicodeStringView key,
                                           const UnicodeString& def) const {
  THivecoreIniSection* s = nullptr;
  try {
    s = GetSections(section);
  } catch (const Exception&) {
    return def;
  }
  return s->HasValue(key) ? s->GetValues(key) : def;
}

THivecoreIniSection* THivecoreIniFile::GetSections(UnicodeStringView name) const {
  const UnicodeString lower = LowerCase(name);
  for (auto* s : FSections)
    if (LowerCase(s->GetName()) == lower) return s;
  throw EIniSectionNotFound(u"Section " + UnicodeString(name) + u" not found");
}

THivecoreIniSection* THivecoreIniFile::GetSectionsByIndex(LongInt index) const {
  if (index < 0 || index >= GetSectionCount()) IndexError(index);
  return FSections[static_cast<size_t>(index)];
}

THivecoreIniSection* THivecoreIniFile::AddSection(const UnicodeString& name) {
  FSections.push_back(new THivecoreIniSection(name));
  return FSections.back();
}

void THivecoreIniFile::DeleteSection(LongInt index) {
  if (index < 0 || index >= GetSectionCount()) IndexError(index);
  delete FSections[static_cast<size_t>(index)];
  FSections.erase(FSections.begin() + index);
}

}  // namespace zp
