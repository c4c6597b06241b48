// The exception hierarchy of the system. Every exception carries a UTF-16 message and reports its class
// name; what() gives the message as UTF-8. Throw by value, catch by reference.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "foundation/base/types.h"

namespace zp {

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(UnicodeString message);
  explicit Exception(const char16_t* message) : Exception(UnicodeString(message)) {}
  ~Exception() override = default;

  const UnicodeString& Message() const noexcept { return FMessage; }
  void SetMessage(UnicodeString message);
  const char* what() const noexcept override { return FWhat.c_str(); }
  virtual UnicodeString ClassName() const { return u"Exception"; }
  // True for this class or one of its bases, by class name.
  virtual bool InheritsFromName(UnicodeStringView name) const { return name == u"Exception"; }

 private:
  UnicodeString FMessage;
  std::string FWhat;
};

// Declares an exception class E with base B that takes a message like its base.
#define ZP_EXCEPTION(E, B)                                               \
  class E : public B {                                                   \
   public:                                                               \
    using B::B;                                                          \
    E() = default;                                                       \
    ::zp::UnicodeString ClassName() const override { return u"" #E; }    \
    bool InheritsFromName(::zp::UnicodeStringView name) const override { \
      return name == u"" #E || B::InheritsFromName(name);                \
    }                                                                    \
  }

// Silent exception: top-level handlers never report it as an error.
ZP_EXCEPTION(EAbort, Exception);

// Class-library style errors used across the foundation.
ZP_EXCEPTION(EConvertError, Exception);
ZP_EXCEPTION(EArgumentException, Exception);
ZP_EXCEPTION(EListError, Exception);
ZP_EXCEPTION(ERangeError, Exception);
ZP_EXCEPTION(EStreamError, Exception);
ZP_EXCEPTION(EFOpenError, EStreamError);
ZP_EXCEPTION(EFCreateError, EStreamError);
ZP_EXCEPTION(EReadError, EStreamError);
ZP_EXCEPTION(EWriteError, EStreamError);
ZP_EXCEPTION(EInOutError, Exception);
ZP_EXCEPTION(EOSError, Exception);
ZP_EXCEPTION(EIntOverflow, Exception);
ZP_EXCEPTION(EOutOfMemory, Exception);

// General classes of the small-types unit.
ZP_EXCEPTION(ECritical, Exception);
ZP_EXCEPTION(ENotImplemented, Exception);
ZP_EXCEPTION(EDeprecated, Exception);
ZP_EXCEPTION(ENetworkError, Exception);
ZP_EXCEPTION(EBetterException, Exception);
ZP_EXCEPTION(EClassException, Exception);
ZP_EXCEPTION(EScriptVarError, Exception);
ZP_EXCEPTION(ESocketsDisabled, Exception);
ZP_EXCEPTION(EUserError, Exception);
ZP_EXCEPTION(EValidationError, Exception);

// Object model.
ZP_EXCEPTION(ELockTimeout, Exception);
ZP_EXCEPTION(ELockNotFound, Exception);
ZP_EXCEPTION(EDestructionQueueError, Exception);

// Text of an exception for logs: "ClassName: message".
UnicodeString ExceptionText(const std::exception& e);
// The message alone: an Exception's own, else what() as UTF-16.
UnicodeString ExceptionMessage(const std::exception& e);

// Keeps the first failure of several steps that must all run (waits, write-backs, frees), so that the
// steps after a failing one still run and the failure is raised once they have.
class TFirstFailure {
 public:
  // Runs one step; a failure is kept when it is the first.
  template <class F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      Keep();
    }
  }
  // Called inside a catch block: keeps the exception being handled when it is the first.
  void Keep() {
    if (!FFailure) FFailure = std::current_exception();
  }
  explicit operator bool() const { return FFailure != nullptr; }
  // Raises the kept failure, if any.
  void Raise() {
    if (FFailure) std::rethrow_exception(std::exchange(FFailure, nullptr));
  }

 private:
  std::exception_ptr FFailure;
};

}  // namespace zp
