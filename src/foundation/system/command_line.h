// The parsed form of a command line: the program, named parameters (switches beginning with "-", with
// or without a value) and unnamed parameters, in command-line order.
#pragma once

#include <vector>

#include "foundation/objects/holders.h"
#include "foundation/base/types.h"
#include "foundation/strings/string_list.h"

namespace zp {

struct TNameValue {
  UnicodeString Name;  // keeps its leading dash or dashes
  UnicodeString Value;
};

struct TCommandLine {
  bool CaseInsensitive = false;
  std::vector<TNameValue> Named;
  std::vector<UnicodeString> Unnamed;
  UnicodeString Program;
  UnicodeString ParameterText;
  char16_t Separator = u'^';

  // Fills the record from line; an empty line means the program's own arguments. Never raises.
  void ParseCommandLine(UnicodeStringView line, char16_t separator);
  bool HasFlag(UnicodeStringView name) const;
  bool HasFlagEx(UnicodeStringView shortName, UnicodeStringView longName) const;
  // The value of the first switch, in command-line order, named by either spelling.
  UnicodeString GetNamedParameterEx(UnicodeStringView shortName, UnicodeStringView longName,
                                    UnicodeStringView def) const;
  // The same read as a number; raises EConvertError when the switch is present without a number.
  double GetNamedParameterEx(UnicodeStringView shortName, UnicodeStringView longName, double def) const;
  TNameValue GetNamedParamByIdx(NativeInt index) const { return Named.at(static_cast<size_t>(index)); }
  NativeInt NamedCount() const { return static_cast<NativeInt>(Named.size()); }
  NativeInt UnnamedCount() const { return static_cast<NativeInt>(Unnamed.size()); }
  UnicodeString GetUnnamedParameter(NativeInt index, UnicodeStringView def) const;
  UnicodeString GetUnnamedParam(NativeInt index, UnicodeStringView def) const {
    return GetUnnamedParameter(index, def);
  }
  // A new string list with all unnamed parameters in order.
  IPtr<IHolder<TStringList>> GetUnnamedParamsAsStringListH() const;
  void AddNamed(UnicodeStringView name, UnicodeStringView value);
  void AddUnnamed(UnicodeStringView text);

 private:
  bool SameName(UnicodeStringView a, UnicodeStringView b) const;
};

// The program's own command line, parsed with the separator "^".
TCommandLine ProgCL();

// The program's own arguments joined into one line. Items holding a blank, a control character or a
// double quote (and empty items) are put in double quotes, with "^" escaping quotes and carets inside,
// so that parsing the line gives back each argument as one parameter, the program path included; for
// "-name=value" only the value is quoted. A switch name itself cannot carry such characters.
UnicodeString ProgramArgumentsLine(const std::vector<std::string>& argv);

}  // namespace zp
