// Running testora-host under Windows: CreateProcessW, its output and errors
// into files the test reads back.
#include <windows.h>

#include <fstream>
#include <sstream>

#include "host_process.h"

namespace {

std::wstring Wide(const std::string& text) {
    // MultiByteToWideChar rejects a length of 0, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call, given no output buffer, returns the length in wide characters; since the
    // text's size is passed, no terminator is counted.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// One argument as the C runtime splits a command line: quoted, with the
// backslashes before a quote (or the closing quote) doubled.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            // Held back until the next character shows whether they stand before a quote.
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash and the third
        // escapes the quote, so a\"b turns into a\\\"b. Before other characters they stay as they
        // are: C:\x keeps its one.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file the child writes into, inherited as a standard handle.
HANDLE InheritedFile(const std::filesystem::path& path) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // handle.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

}  // namespace

HostCommandLine::HostCommandLine(const std::vector<std::string>& arguments)
    : mStrings{TESTORA_HOST_PATH} {
    mStrings.insert(mStrings.end(), arguments.begin(), arguments.end());
    for (std::string& s : mStrings) {
        mPointers.push_back(s.data());
    }
    mPointers.push_back(nullptr);
}

bool IsWritingInto(int, const std::filesystem::path&, std::uintmax_t) {
    return false;  // no view of another process's open files here
}

HostResult RunHost(const std::vector<std::string>& arguments,
                   const std::filesystem::path& standardInput) {
    const HostCommandLine commandLine(arguments);
    std::wstring line;
    for (char* const* argument = commandLine.Argv(); *argument != nullptr; ++argument) {
        // The path comes first and is quoted too, so CreateProcessW, given no application name,
        // finds the program even when the path has spaces.
        line += (line.empty() ? L"" : L" ") + Quoted(Wide(*argument));
    }

    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // The process ID keeps test processes running side by side out of each other's files.
    const std::wstring tag =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    const std::filesystem::path outPath = folder / (L"testora-host-out-" + tag);
    const std::filesystem::path errPath = folder / (L"testora-host-err-" + tag);
    const HANDLE out = InheritedFile(outPath);
    const HANDLE err = InheritedFile(errPath);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE in = standardInput.empty()
                          ? INVALID_HANDLE_VALUE
                          : CreateFileW(standardInput.wstring().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE in =
        standardInput.empty()
            ? INVALID_HANDLE_VALUE
            : CreateFileW(standardInput.wstring().c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES covers all three handles, so with no input file the test's own standard
    // input is passed on.
    startup.hStdInput = in != INVALID_HANDLE_VALUE ? in : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    HostResult result{-1, {}, {}};
    // CreateProcessW may write into the command line, which is why it gets line's own buffer and
    // not a constant.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) {
            // A crash arrives here as a status code, and 0xC0000005 becomes -1073741819, so a
            // negative result is not limited to -1.
            result.exitCode = static_cast<int>(code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (in != INVALID_HANDLE_VALUE) {
        CloseHandle(in);
    }
    CloseHandle(out);
    CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE) {
        CloseHandle(in);
    }
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return result;
}
