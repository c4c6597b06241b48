/*
 * Checks the log line built for an unhandled exception, first by calling the formatter directly
 * and then through the application's exception hooks. The second test installs the logger next to
 * another hook, passes exceptions to the application and compares what the log capture and that
 * hook saw, before and after removal.
 */
#include "player/tool_forms/lcl_error_log.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/base/exceptions.h"
#include "gui/lcl/application.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

TEST(LCLErrorLog, LineHasClassMessageAddressAndFrames) {
  struct TCase {
    const char* name;
    std::exception_ptr e;
    UInt64 address;
    std::vector<UInt64> frames;
    UnicodeString line;
  };
  // Addresses are padded to 12 hex digits, so 0x7f12ab becomes 0000007F12AB. An empty message
  // leaves two spaces before "at", and an exception from outside the program's own classes is
  // named std::exception.
  const std::vector<TCase> cases = {
      {"frames",
       std::make_exception_ptr(ECritical(u"disk gone")),
       0x7f12ab,
       {0x10, 0xABCDEF012345},
       u"[ERROR] unhandled ECritical: disk gone at 0000007F12AB frames: 000000000010 ABCDEF012345"},
      {"no frames",
       std::make_exception_ptr(EAbort(u"")),
       0,
       {},
       u"[ERROR] unhandled EAbort:  at 000000000000 frames:"},
      {"library exception",
       std::make_exception_ptr(std::runtime_error("bad")),
       0x1000,
       {},
       u"[ERROR] unhandled std::exception: bad at 000000001000 frames:"},
  };
  for (const auto& c : cases) {
    try {
      // Rethrowing gives the formatter the exception with its real class, which the table can hold
      // only as an exception_ptr.
      std::rethrow_exception(c.e);
    } catch (const std::exception& e) {
      EXPECT_EQ(LCLErrorLogLine(e, c.address, c.frames), c.line) << c.name;
    }
  }
}

// Installed, the logger runs before the handlers added earlier; removed, it writes nothing more.
TEST(LCLErrorLog, InstalledHandlerRunsFirstAndRemovalStopsIt) {
  TLogCapture log(u"unhandled");
  std::vector<size_t> seenByOther;
  // Records how many lines were captured when this hook ran; a 1 proves that the logger, though
  // added later, had already written.
  const Int64 other = lcl::Application().AddExceptionHook(
      [&](TObject*, const std::exception&) { seenByOther.push_back(log.Lines().size()); });
  InstallLCLErrorLog();
  ASSERT_NE(GLCLErrorLog, nullptr);
  lcl::Application().HandleException(nullptr, EUserError(u"no such song"));
  ASSERT_TRUE(WaitUntil([&] { return log.Lines().size() == 1; }));
  EXPECT_EQ(log.Lines()[0], u"[ERROR] unhandled EUserError: no such song at 000000000000 frames:");
  EXPECT_EQ(seenByOther, (std::vector<size_t>{1}));
  RemoveLCLErrorLog();
  EXPECT_EQ(GLCLErrorLog, nullptr);
  lcl::Application().HandleException(nullptr, EUserError(u"again"));
  EXPECT_EQ(seenByOther.size(), 2u);
  EXPECT_EQ(log.Lines().size(), 1u);
  lcl::Application().RemoveExceptionHook(other);
}

}  // namespace
}  // namespace zp::test
