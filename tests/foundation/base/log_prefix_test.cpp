/*
 * Checks the exact log prefix text built from a sender's name and address.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/base/log.h"

namespace zp {
namespace {

TEST(LogPrefix, NameAddressInSixteenUpperCaseDigits) {
  // Twelve significant digits gain four leading zeros.
  EXPECT_EQ(LogSenderPrefix(u"TDeck", reinterpret_cast<const void*>(std::uintptr_t{0x7F3A2C001230})),
            u"TDeck@00007F3A2C001230: ");
  EXPECT_EQ(LogSenderPrefix(u"T", reinterpret_cast<const void*>(~std::uintptr_t{0})),
            u"T@FFFFFFFFFFFFFFFF: ");
  // A null address drops the name too.
  EXPECT_EQ(LogSenderPrefix(u"TDeck", nullptr), u"");
}

}  // namespace
}  // namespace zp
