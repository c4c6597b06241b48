// Text carried in raw memory blocks, hexadecimal images of memory, conversions between text and byte
// arrays (UTF-8, the system code page, the DOS console code page 437), dotted IPv4 texts and a test for
// binary content. Pure functions; any thread.
#pragma once

#include "foundation/base/types.h"
#include "foundation/strings/string_list.h"

namespace zp {

// Strict UTF-8 validation: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequences.
bool IsValidUTF8(const Byte* bytes, size_t count);

// A raw memory block carrying a string across code that deals in plain pointers: the 32-bit count of
// UTF-16 code units, then the code units. Made by StringToDumbRam, freed only by FreeDumbRamString.
struct TDumbRamString {
  Integer n;
  // n code units follow.
};
using PDumbRamString = TDumbRamString*;

PDumbRamString StringToDumbRam(UnicodeStringView s);
// "" for nullptr.
UnicodeString DumbRamToString(const TDumbRamString* p);
// Frees the block and sets p to nullptr; nothing for nullptr.
void FreeDumbRamString(PDumbRamString& p);

// Twice the length.
Integer StrSize(UnicodeStringView s);
// Two upper-case hex digits per byte, no separators.
UnicodeString MemoryToString(const void* p, Int64 l);
// The string toolkit's MemoryToHex (no separators) lives in its own namespace: the memory routines'
// zp::MemoryToHex writes a space after every byte.
namespace memtext {
UnicodeString MemoryToHex(const void* p, Int64 l);
}  // namespace memtext
UnicodeString MemoryToString(const TBytes& bytes);
// The inverse of the hex image: ECritical "StringToMemory requires an even number of bytes" for an odd
// length, EConvertError for a pair that is no hex number.
TBytes StringToMemory(UnicodeStringView s);
// A new list (the caller owns it) of the non-empty zero-terminated UTF-8 strings in the sz bytes at p;
// bytes after the last zero byte are not added.
TStringList* StringListFromNullTerminatedStrings(const void* p, Int64 sz);
// The text form (each line followed by LF) of that list.
UnicodeString StringsFromMemory(const void* p, Int64 sz);
// "@" and the address in upper-case hex without leading zeros.
UnicodeString PAddr(const void* o);

// UTF-8 bytes of s.
TBytes StringToBytes(UnicodeStringView s);
// b decoded as UTF-8; malformed input raises EConvertError when bRaiseExceptions, otherwise it is decoded
// leniently in the system code page (UTF-8, malformed sequences as U+FFFD).
UnicodeString BytesToString(const TBytes& b, bool bRaiseExceptions = false);
// b decoded with code page 437 (the DOS console character set).
UnicodeString ConsoleBytesToString(const TBytes& b);
TBytes AnsiStringToBytes(const AnsiString& a);
TBytes AnsiStringToTBytes(const AnsiString& a);
AnsiString BytesToAnsiString(const TBytes& b);

// Four bytes from "a.b.c.d" (each piece read as a 32-bit integer, low eight bits kept); EConvertError
// for a piece that is no integer or is missing.
TBytes IPToBytes(UnicodeStringView s);
Cardinal IPToInt32(UnicodeStringView s);
bool IsIPv6(UnicodeStringView s);
// True when U+0000..U+0008 make up more than 1% of a non-empty text.
bool StrIsBinary(UnicodeStringView s);

}  // namespace zp
