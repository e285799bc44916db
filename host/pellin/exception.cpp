/*
 * Exceptions that own their message text.
 */
#include "pellin/exception.h"

#include <utility>

namespace pellin {

Exception::Exception(std::string message) : mMessage(std::move(message)) {}

// Defined here, out of line, so the class's vtable and type information are emitted once.
Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    return mMessage.c_str();
}

NullInterfaceException::NullInterfaceException()
    : Exception("A NULL interface pointer has been dereferenced.") {}

NullInterfaceException::~NullInterfaceException() = default;

}  // namespace pellin
