// Shared test fixtures: the temporary test root and log capture.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <functional>
#include <string_view>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"

namespace zp::test {

void PrepareTestEnvironment();
// A suite whose tests need started units defines this function (in any of its files) and calls the
// units' RegisterUnit_<Name>() functions from it. The test main then calls it, starts the orderer before
// the tests and shuts the units down after them; suites that do not define it start no units.
void RegisterSuiteUnits() __attribute__((weak));
// Registers the units of the foundation's object and system layers (ticker, object registry and
// globals, process services, log files) through their layers' RegisterUnits_ functions; a suite's
// RegisterSuiteUnits may call it. With the log unit started, lines go to the log files of the test
// root's data folder.
void RegisterFoundationCoreUnits();
void CleanupTestEnvironment();
// Runs f at the end of the test program, before the test root is removed (last added, first run): for
// fixtures that own a server or a process writing below the root.
void AtTestCleanup(std::function<void()> f);
// The temporary folder that HOME, XDG_* and TMPDIR point into.
std::filesystem::path TestRoot();
// A fresh, empty folder below the test root.
std::filesystem::path MakeTempDir(const std::string& hint = "t");

// Polls done() every millisecond until it answers true (true) or ms milliseconds have passed (false).
// The limit runs on the platform clock, so it runs out even while a test holds the ticker still or
// moves it by hand.
bool WaitUntil(const std::function<bool()>& done, Int64 ms = 60000);

// The ticker moved by hand (through SetTickerHook) from the real ticker's present reading, for tests
// that check times exactly however long their thread is held up. When it ends, the real ticker is
// handed back only once it has caught up, so the ticker never runs backwards for other threads. One at
// a time.
class THandTicker {
 public:
  THandTicker();
  ~THandTicker();
  THandTicker(const THandTicker&) = delete;
  THandTicker& operator=(const THandTicker&) = delete;
  void Advance(Int64 ms);

 private:
  Int64 FRealStart;
  UInt64 FPlatformStart;
};

// The class name and message of what f raises ("EConvertError: ..."), or "<no exception>".
template <typename F>
UnicodeString MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.ClassName() + u": " + e.Message();
  }
  return u"<no exception>";
}

// A whole file's bytes ("" when it cannot be read), and writing bytes to a file.
std::string ReadFileBytes(const std::filesystem::path& p);
// Writes bytes as the whole file, creating its parent folders.
void WriteFileBytes(const std::filesystem::path& p, std::string_view bytes);
// A path as the system's UTF-16 text.
UnicodeString PathText(const std::filesystem::path& p);

// Sets the process's time zone (TZ, a zone name or a POSIX rule such as "XST-5:30") while it lives and
// puts back the one before. For tests that need a zone of their own: the test command runs in one that
// is not UTC. Other threads must not convert local times meanwhile.
class TScopedTimeZone {
 public:
  explicit TScopedTimeZone(const char* zone);
  ~TScopedTimeZone();
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

 private:
  bool FHad = false;
  std::string FOld;
};

// Captures every logged line while it lives.
class TLogCapture {
 public:
  TLogCapture();
  // Only the lines that contain needle.
  explicit TLogCapture(UnicodeString needle);
  ~TLogCapture();
  std::vector<UnicodeString> Lines() const;
  std::vector<std::string> Lines8() const;
  bool Contains(UnicodeStringView fragment) const;
  void Clear();

 private:
  mutable std::mutex FLock;
  std::vector<UnicodeString> FLines;
  Int64 FId;
};

}  // namespace zp::test
