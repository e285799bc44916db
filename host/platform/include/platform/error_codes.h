// Comparing the errors platform reports with the conditions they name.
#pragma once

#include <string_view>
#include <system_error>

namespace platform {

// Whether error is condition, whichever copy of the C++ runtime made it. The
// Windows build links the runtime into each DLL, so each has its own
// std::generic_category object, and an error made in platform's DLL is not
// equal to a condition of the caller's by the standard comparison alone.
inline bool IsCondition(const std::error_code& error, std::errc condition) {
    return error == condition || (error.value() == static_cast<int>(condition) &&
                                  std::string_view(error.category().name()) == "generic");
}

}  // namespace platform
