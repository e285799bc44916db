// Facts of an open Windows file, shared by the Win32 halves.
#pragma once

#include <windows.h>

#include <system_error>

#include "platform/file_facts.h"

namespace platform {

FileFacts FactsOfHandle(HANDLE handle, std::error_code& error);

}  // namespace platform
