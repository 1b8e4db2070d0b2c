// The exception root and the run-time library's own exception classes.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : message_(std::move(Message)) {}
    const std::string &Message() const { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }
    // The class's own name, for the fatal box.
    virtual const char *ClassName() const { return "Exception"; }

private:
    std::string message_;
};

#define LUMORA_EXCEPTION(Name, Base)                                                \
    class Name : public Base {                                                      \
    public:                                                                         \
        using Base::Base;                                                           \
        const char *ClassName() const override { return #Name; }                    \
    }

// The silent exception: unwinds without any message box.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
    const char *ClassName() const override { return "EAbort"; }
};

LUMORA_EXCEPTION(EInOutError, Exception);
LUMORA_EXCEPTION(EListError, Exception);
LUMORA_EXCEPTION(EStreamError, Exception);
LUMORA_EXCEPTION(EReadError, EStreamError);
LUMORA_EXCEPTION(EWriteError, EStreamError);
LUMORA_EXCEPTION(EFOpenError, EStreamError);
LUMORA_EXCEPTION(EFCreateError, EStreamError);
LUMORA_EXCEPTION(EOutOfMemory, Exception);

// The list-index error "リストのインデックスが範囲を超えています (%d)".
[[noreturn]] void RaiseListIndexError(long long Index);
