// Basic type aliases shared by the whole code base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Set when the address sanitizer is on: code that keeps freed memory for reuse then leaves it to the
// heap, so that a use of freed memory is still reported. gcc names the sanitizer by a macro, clang by
// a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define ZP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZP_ADDRESS_SANITIZER 1
#endif
#endif

namespace zp {

using Int64 = std::int64_t;
using Integer = std::int32_t;
using LongInt = std::int32_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using QWord = std::uint64_t;
using UInt64 = std::uint64_t;
using SmallInt = std::int16_t;
using ShortInt = std::int8_t;
using NativeInt = std::intptr_t;
using NativeUInt = std::uintptr_t;
using Byte = std::uint8_t;
using Word = std::uint16_t;
using Single = float;
using Double = double;
using WideChar = char16_t;
using TBytes = std::vector<Byte>;
using HRESULT = std::int32_t;

// Days since 1899-12-30, fraction = time of day.
using TDateTime = double;

// The system's text: UTF-16 code units. Lengths and positions count code units.
using UnicodeString = std::u16string;
using UnicodeStringView = std::u16string_view;
// Eight-bit text: UTF-8 or raw bytes.
using AnsiString = std::string;
using UTF8String = std::string;
using RawByteString = std::string;

}  // namespace zp
