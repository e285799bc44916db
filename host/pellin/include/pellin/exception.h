// The object model's exceptions.
#pragma once

#include <exception>
#include <string>

namespace pellin {

#pragma GCC visibility push(default)

// The base of every exception the object-model library raises.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message);
    ~Exception() override;
    const char* what() const noexcept override;

  private:
    std::string mMessage;
};

// An operation was called through an empty counted pointer.
class NullInterfaceException : public Exception {
  public:
    NullInterfaceException();
    ~NullInterfaceException() override;
};

#pragma GCC visibility pop

}  // namespace pellin
