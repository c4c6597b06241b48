// The exception families of the remote-call and data layers. The same members are declared twice: once
// under EWyxException (KVNX clients, generated service clients, the server side) and once under
// EQuorException (the cloud library synchroniser). The two families are distinct classes.
#pragma once

#include "foundation/base/exceptions.h"

namespace zp {

// In ENewException a non-empty userMessage wins; otherwise codes up to 1000 get the generic text
// and higher codes show message itself. With an empty userMessage, code 1000 gives the generic
// text and 1001 gives message. EUserError passes 888, so an empty text there ends up generic,
// while its Message is the fixed "Audit:" and the caller's words are found in UserMessage. Keep
// the backslash at the end of each line but the last, and put no double-slash comment inside: the
// joined lines would make it swallow the rest of the macro.
#define ZP_REMOTE_EXCEPTION_FAMILY(BaseName)                                         \
  ZP_EXCEPTION(BaseName, Exception);                                                 \
  ZP_EXCEPTION(EArchitecturalInconsistency, BaseName);                               \
  ZP_EXCEPTION(EClassFactoryError, BaseName);                                        \
  ZP_EXCEPTION(EConfigurationError, BaseName);                                       \
  ZP_EXCEPTION(EDataFieldError, BaseName);                                           \
  ZP_EXCEPTION(EDataObjectError, BaseName);                                          \
  ZP_EXCEPTION(EIncomplete, BaseName);                                               \
  ZP_EXCEPTION(EMarshallingError, BaseName);                                         \
  ZP_EXCEPTION(EServerError, BaseName);                                              \
  ZP_EXCEPTION(ETransportError, BaseName);                                           \
  ZP_EXCEPTION(EBasicException, Exception);                                          \
  ZP_EXCEPTION(EUnMarshallingError, Exception);                                      \
  ZP_EXCEPTION(EVariableNeeded, Exception);                                          \
  ZP_EXCEPTION(EClassException, Exception);                                          \
  class ENewException : public EClassException {                                     \
   public:                                                                           \
    ENewException(::zp::LongInt code, const ::zp::UnicodeString& userMessage,        \
                  const ::zp::UnicodeString& message)                                \
        : EClassException(message), ErrorCode(code) {                                \
      if (!userMessage.empty())                                                      \
        UserMessage = userMessage;                                                   \
      else if (code <= 1000)                                                         \
        UserMessage = u"An internal Error Occured";                                  \
      else                                                                           \
        UserMessage = message;                                                       \
    }                                                                                \
    ::zp::UnicodeString ClassName() const override { return u"ENewException"; }      \
    bool InheritsFromName(::zp::UnicodeStringView n) const override {                \
      return n == u"ENewException" || EClassException::InheritsFromName(n);          \
    }                                                                                \
    ::zp::UnicodeString UserMessage;                                                 \
    ::zp::LongInt ErrorCode = 0;                                                     \
  };                                                                                 \
  class EBusyFailure : public ENewException {                                        \
   public:                                                                           \
    using ENewException::ENewException;                                              \
    ::zp::UnicodeString ClassName() const override { return u"EBusyFailure"; }       \
  };                                                                                 \
  class EUserError : public ENewException {                                          \
   public:                                                                           \
    explicit EUserError(const ::zp::UnicodeString& userMessage)                      \
        : ENewException(888, userMessage, u"Audit:") {}                              \
    ::zp::UnicodeString ClassName() const override { return u"EUserError"; }         \
  };                                                                                 \
  class EMissingInputValue : public Exception {                                      \
   public:                                                                           \
    explicit EMissingInputValue(const ::zp::UnicodeString& name)                     \
        : Exception(u"Missing Input Value: " + name), InputName(name) {}             \
    ::zp::UnicodeString ClassName() const override { return u"EMissingInputValue"; } \
    ::zp::UnicodeString InputName;                                                   \
  };                                                                                 \
  void SetExtQuorError(const ::zp::UnicodeString& text);                             \
  ::zp::UnicodeString GetExtQuorError();

// The family of the KVNX clients and the server side.
namespace wyx {
ZP_REMOTE_EXCEPTION_FAMILY(EWyxException)
}
// The family of the cloud library synchroniser.
namespace quor {
// The same names now exist in both namespaces as unrelated types: a handler for wyx::EServerError
// lets quor::EServerError pass, and the nearest base they share is Exception. ClassName of the
// classes written out in the macro returns the bare name without a namespace, so comparing names
// cannot tell the two ENewException classes apart. The error text set here is kept apart from the
// one of wyx.
ZP_REMOTE_EXCEPTION_FAMILY(EQuorException)
}

#undef ZP_REMOTE_EXCEPTION_FAMILY

}  // namespace zp
