#include "foundation/system/command_line.h"

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/strings/string_list_routines.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

// Cuts text at every separator outside double quotes. Quote characters stay in the items; inside a
// quoted part the escape character is dropped and the character after it taken as it is. A final
// empty item is dropped.
std::vector<UnicodeString> CutOutsideQuotes(UnicodeStringView text, char16_t sep, char16_t quote,
                                            char16_t escape) {
  std::vector<UnicodeString> items;
  UnicodeString cur;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quoted) {
      if (c == escape && i + 1 < text.size()) {
        cur.push_back(text[++i]);
      } else if (c == escape) {
        // A lone escape at the very end is dropped.
      } else {
        cur.push_back(c);
        if (c == quote) quoted = false;
      }
    } else if (c == sep) {
      items.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
      if (c == quote) quoted = true;
    }
  }
  if (!cur.empty()) items.push_back(std::move(cur));
  return items;
}

UnicodeString Unquote(UnicodeStringView s) {
  if (!s.empty() && s[0] == u'"')
    return UnicodeString(s.size() >= 2 ? s.substr(1, s.size() - 2) : UnicodeStringView());
  return UnicodeString(s);
}

std::string QuoteArgument(const std::string& a) {
  std::string r = "\"";
  for (char c : a) {
    if (c == '"' || c == '^') r.push_back('^');
    r.push_back(c);
  }
  return r + "\"";
}

std::vector<std::string> OwnArguments() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  if (start < all.size()) args.push_back(all.substr(start));
  return args;
}

// Where the parser would change a text: a blank splits it and the trimming of control characters
// at its ends would drop them; a double quote would be taken for a quoting one.
size_t FirstUnsafe(const std::string& a) {
  for (size_t i = 0; i < a.size(); ++i)
    if (static_cast<unsigned char>(a[i]) <= ' ' || a[i] == '"') return i;
  return std::string::npos;
}

}  // namespace

UnicodeString ProgramArgumentsLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (i > 0) line.push_back(' ');
    const bool needsQuotes = (i > 0 && a.empty()) || FirstUnsafe(a) != std::string::npos;
    if (!needsQuotes) {
      line += a;
      continue;
    }
    const auto eq = a.find('=');
    if (i > 0 && a[0] == '-' && eq != std::string::npos && FirstUnsafe(a) > eq)
      line += a.substr(0, eq + 1) + QuoteArgument(a.substr(eq + 1));
    else
      line += QuoteArgument(a);
  }
  return UTF8ToString(line);
}

void TCommandLine::ParseCommandLine(UnicodeStringView line, char16_t separator) {
  try {
    Separator = separator;
    UnicodeString text(line);
    if (text.empty()) text = ProgramArgumentsLine(OwnArguments());
    const std::vector<UnicodeString> items = CutOutsideQuotes(text, u' ', u'"', separator);
    if (items.empty()) return;
    // A program path with a blank arrives quoted.
    Program = Unquote(items[0]);
    for (size_t i = 1; i < items.size(); ++i) {
      const UnicodeString t = Trim(items[i]);
      if (t.empty()) continue;
      if (t[0] != u'-') {
        AddUnnamed(Unquote(t));
        continue;
      }
      const auto eq = t.find(u'=');
      if (eq == UnicodeString::npos) {
        UnicodeString value;
        if (i + 1 < items.size()) {
          const UnicodeString next = Trim(items[i + 1]);
          if (!next.empty() && next[0] != u'-') {
            value = Unquote(next);
            ++i;
          }
        }
        AddNamed(t, value);
      } else {
        AddNamed(Trim(UnicodeStringView(t).substr(0, eq)),
                 Unquote(Trim(UnicodeStringView(t).substr(eq + 1))));
      }
    }
    ParameterText.clear();
    for (size_t i = 1; i < items.size(); ++i) {
      if (i > 1) ParameterText.push_back(u' ');
      ParameterText += items[i];
    }
  } catch (...) {
    // Parsing never raises; an allocation failure leaves what was parsed so far.
  }
}

bool TCommandLine::SameName(UnicodeStringView a, UnicodeStringView b) const {
  return CaseInsensitive ? SameText(a, b) : a == b;
}

bool TCommandLine::HasFlag(UnicodeStringView name) const {
  for (auto& nv : Named)
    if (SameName(nv.Name, name)) return true;
  return false;
}

bool TCommandLine::HasFlagEx(UnicodeStringView shortName, UnicodeStringView longName) const {
  return HasFlag(shortName) || HasFlag(longName);
}

UnicodeString TCommandLine::GetNamedParameterEx(UnicodeStringView shortName, UnicodeStringView longName,
                                                UnicodeStringView def) const {
  for (auto& nv : Named)
    if (SameName(nv.Name, shortName) || SameName(nv.Name, longName)) return nv.Value;
  return UnicodeString(def);
}

double TCommandLine::GetNamedParameterEx(UnicodeStringView shortName, UnicodeStringView longName,
                                         double def) const {
  return StrToFloat(GetNamedParameterEx(shortName, longName, UnicodeStringView(FloatToStr(def))));
}

UnicodeString TCommandLine::GetUnnamedParameter(NativeInt index, UnicodeStringView def) const {
  if (index < 0 || index >= UnnamedCount()) return UnicodeString(def);
  return Unnamed[static_cast<size_t>(index)];
}

IPtr<IHolder<TStringList>> TCommandLine::GetUnnamedParamsAsStringListH() const {
  TStringList* sl = nullptr;
  auto h = NewStringListH(sl);
  for (auto& u : Unnamed) sl->Add(u);
  return h;
}

void TCommandLine::AddNamed(UnicodeStringView name, UnicodeStringView value) {
  Named.push_back({UnicodeString(name), UnicodeString(value)});
}

void TCommandLine::AddUnnamed(UnicodeStringView text) {
  Unnamed.emplace_back(text);
}

TCommandLine ProgCL() {
  TCommandLine cl;
  cl.ParseCommandLine(u"", u'^');
  return cl;
}

}  // namespace zp
