// The form layer's fixture: SDL's offscreen driver, a GUI pump that waits for a condition, and a
// clean application object between tests.
#pragma once
#include <gtest/gtest.h>

#include "foundation/base/tick_count.h"
#include "gui/lcl/application.h"
#include "gui/lcl/forms.h"

namespace zp::lcl::test {

// Runs passes of the main loop until done() answers true; false after ms milliseconds.
inline bool PumpUntil(const std::function<bool()>& done, Int64 ms = 30000) {
  const Int64 start = GetTicker();
  while (!done()) {
    if (GetTicker() - start > ms) return false;
    Application().HandleMessage(5);
  }
  return true;
}

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    Application().ResetTerminated();
    Application().SetMainForm(nullptr);
    Application().OnException = nullptr;
  }
  void TearDown() override {
    for (TForm* f : std::vector<TForm*>(Application().Forms())) f->Free();
    Application().ProcessMessages();
    Application().ResetTerminated();
    Application().SetMainForm(nullptr);
    Application().OnException = nullptr;
  }
};

}  // namespace zp::lcl::test
