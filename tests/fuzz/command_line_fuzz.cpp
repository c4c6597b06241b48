// Command lines. The bytes are parsed as a line (parsing never raises), and they are also taken as an
// argument vector (split at U+0000): joined into the program's line and parsed again, the program path,
// the unnamed arguments and the values of "-name=value" switches must come back exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/system/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    TCommandLine cl;
    cl.ParseCommandLine(UTF8ToString(bytes) + u" ", u'^');
  }
  // Arguments as the program would get them: valid UTF-8, none empty-named switches. A switch here is
  // always "-s=<value>"; other arguments never begin with "-".
  std::vector<std::string> argv;
  size_t start = 0;
  for (;;) {
    const size_t end = bytes.find('\0', start);
    std::string a =
        StringToUTF8(UTF8ToString(bytes.substr(start, end == std::string::npos ? end : end - start)));
    argv.push_back(std::move(a));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<std::string> unnamed, values;
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string& a = argv[i];
    if (i % 3 == 0) {
      a = "-s=" + a;
      values.push_back(a.substr(3));
    } else {
      if (!a.empty() && a[0] == '-') a[0] = '+';
      unnamed.push_back(a);
    }
  }
  TCommandLine cl;
  cl.ParseCommandLine(ProgramArgumentsLine(argv), u'^');
  if (argv[0].empty()) return 0;  // an empty program leaves an empty line to parse
  if (StringToUTF8(cl.Program) != argv[0]) std::abort();
  if (cl.Unnamed.size() != unnamed.size() || cl.Named.size() != values.size()) std::abort();
  for (size_t i = 0; i < unnamed.size(); ++i)
    if (StringToUTF8(cl.Unnamed[i]) != unnamed[i]) std::abort();
  for (size_t i = 0; i < values.size(); ++i)
    if (cl.Named[i].Name != u"-s" || StringToUTF8(cl.Named[i].Value) != values[i]) std::abort();
  return 0;
}
