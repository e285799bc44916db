// Text between the platform's interface (UTF-8) and the Windows API (UTF-16).
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::wstring WideFromUtf8(const std::string& text) {
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only counts. As the size is passed explicitly, no closing null is counted:
    // the two bytes C3 A9 give a length of 1.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

inline std::string Utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    // Counted first, then converted, as in WideFromUtf8; here the single unit U+00E9 gives a
    // length of 2.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                            length, nullptr, nullptr);
    }
    return text;
}

// The system's words for an error code, without the trailing line break.
inline std::string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    // Full stops and spaces go too: "Access is denied.\r\n" becomes "Access is denied".
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    // A code without a text still yields words, such as "system error 12345".
    return wide.empty() ? "system error " + std::to_string(code) : Utf8FromWide(wide);
}

// The path of the loaded module with this handle (null: the program), or
// empty.
inline std::wstring LoadedModuleWidePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A path cut short returns the full buffer size, so only a smaller length proves it whole.
        // Otherwise the buffer doubles, from 260 to 520 and on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

inline std::string LoadedModulePath(HMODULE module) {
    return Utf8FromWide(LoadedModuleWidePath(module));
}

}  // namespace platform
