// Error classes shared by every subsystem. Failures are exceptions; the
// silent abort (EAbort) is a separate type that carries no message and is
// never shown to the user.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace satchel {

// Base of all reportable errors (the message is meant for the user or log).
class ESatchelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EStreamError : public ESatchelError {
 public:
  using ESatchelError::ESatchelError;
};

class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};

// "Cannot create file "%s". %s"
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// "Cannot open file "%s". %s"
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// The silent abort: ends the current operation without any message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return ""; }
};

}  // namespace satchel
