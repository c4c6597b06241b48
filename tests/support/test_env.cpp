#include "support/test_env.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "foundation/base/utf.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/debug_log.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/system/system_units.h"
#include "foundation/system/systemx.h"

// Every test program: allocations that the system's libraries keep until the process ends (Mesa and
// libglvnd under every window and OpenGL context, fontconfig's parsed configuration) are not ours to
// free; the leak check at exit passes over them and still reports everything else.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libgallium\nleak:swrast_dri.so\n"
         "leak:libGLdispatch.so\nleak:libglapi.so\nleak:libLLVM\nleak:libEGL.so\nleak:libGL.so\n"
         "leak:libfontconfig.so\n";
}

namespace zp::test {

namespace {
std::filesystem::path gRoot;
std::atomic<int> gCounter{0};
std::vector<std::function<void()>>& CleanupSteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}
}  // namespace

void PrepareTestEnvironment() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zelto-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) std::abort();
  gRoot = made;
  const auto sub = [](const char* name) {
    auto p = gRoot / name;
    std::filesystem::create_directories(p);
    return p.string();
  };
  setenv("HOME", sub("home").c_str(), 1);
  setenv("XDG_DATA_HOME", sub("home/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", sub("home/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", sub("home/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", sub("home/.local/state").c_str(), 1);
  setenv("TMPDIR", sub("tmp").c_str(), 1);
  // Mesa's software OpenGL driver (llvmpipe) rasterises on a thread per core unless told otherwise.
  // Those threads are still running when LeakSanitizer stops the process for its leak check at exit, and
  // on a loaded machine its tracer was seen to crash on them; under ThreadSanitizer the driver's own
  // unchecked threads show as races. The tests draw small frames: one rasterising thread, the caller's,
  // draws the same pixels. A run that sets the variable itself keeps its value.
  setenv("LP_NUM_THREADS", "0", 0);
}

void AtTestCleanup(std::function<void()> f) {
  CleanupSteps().push_back(std::move(f));
}

void CleanupTestEnvironment() {
  auto& steps = CleanupSteps();
  while (!steps.empty()) {
    auto step = std::move(steps.back());
    steps.pop_back();
    step();
  }
  std::error_code ec;
  if (!gRoot.empty() && !std::getenv("ZELTO_KEEP_TEST_ROOT")) std::filesystem::remove_all(gRoot, ec);
}

std::filesystem::path TestRoot() {
  return gRoot;
}

void RegisterFoundationCoreUnits() {
  RegisterUnits_Objects();
  RegisterUnits_System();
}

std::filesystem::path MakeTempDir(const std::string& hint) {
  auto p = gRoot / "tmp" / (hint + "-" + std::to_string(getpid()) + "-" + std::to_string(++gCounter));
  std::filesystem::create_directories(p);
  return p;
}

namespace {
std::atomic<Int64> gHandTickerNow{0};
Int64 HandTickerNow() {
  return gHandTickerNow.load();
}
}  // namespace

THandTicker::THandTicker() : FRealStart(GetTicker()), FPlatformStart(PlatformTickCount()) {
  gHandTickerNow = FRealStart;
  SetTickerHook(&HandTickerNow);
}

THandTicker::~THandTicker() {
  while (FRealStart + static_cast<Int64>(PlatformTickCount() - FPlatformStart) < gHandTickerNow.load())
    Sleep(1);
  SetTickerHook(nullptr);
}

void THandTicker::Advance(Int64 ms) {
  gHandTickerNow += ms;
}

bool WaitUntil(const std::function<bool()>& done, Int64 ms) {
  const UInt64 t0 = PlatformTickCount();
  while (!done()) {
    if (PlatformTickCount() - t0 > static_cast<UInt64>(std::max<Int64>(ms, 0))) return false;
    Sleep(1);
  }
  return true;
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::filesystem::path& p, std::string_view bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

UnicodeString PathText(const std::filesystem::path& p) {
  return UTF8ToString(p.string());
}

TLogCapture::TLogCapture() : TLogCapture(UnicodeString()) {}

TLogCapture::TLogCapture(UnicodeString needle) {
  FId = AddLogListener([this, needle = std::move(needle)](UnicodeStringView text) {
    if (text.find(needle) == UnicodeStringView::npos) return;
    std::lock_guard g(FLock);
    FLines.emplace_back(text);
  });
}

TLogCapture::~TLogCapture() {
  RemoveLogListener(FId);
}

std::vector<UnicodeString> TLogCapture::Lines() const {
  std::lock_guard g(FLock);
  return FLines;
}

std::vector<std::string> TLogCapture::Lines8() const {
  std::vector<std::string> out;
  for (auto& l : Lines()) out.push_back(StringToUTF8(l));
  return out;
}

bool TLogCapture::Contains(UnicodeStringView fragment) const {
  std::lock_guard g(FLock);
  for (auto& l : FLines)
    if (l.find(fragment) != UnicodeString::npos) return true;
  return false;
}

void TLogCapture::Clear() {
  std::lock_guard g(FLock);
  FLines.clear();
}

TScopedTimeZone::TScopedTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) {
    FHad = true;
    FOld = old;
  }
  setenv("TZ", zone, 1);
  tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
  if (FHad)
    setenv("TZ", FOld.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace zp::test
