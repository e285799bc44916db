/*
 * Loads an importer module, keeps its entry point and talks to it by selector number. The
 * constructor either leaves a usable entry point or throws; Start then makes the opening calls and
 * stores the module's pixel format, and RequestFrame asks for one picture. Both go through Call
 * and turn an unexpected result code into a HostError.
 */
#include "module_session.h"

#include <array>
#include <string>

#include "host_error.h"
#include "platform/process.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"

namespace host {

ModuleSession::ModuleSession(const std::filesystem::path& modulePath) {
    std::string error;
    mLibrary = platform::DynamicLibrary::Open(modulePath.string(), error);
    if (!mLibrary) {
        throw UsageError("cannot load module " + modulePath.string() + ": " + error);
    }
    // mEntry points into the loaded library, so it can be called only while mLibrary stays open.
    // The null check here is what lets Call use it unchecked.
    mEntry = reinterpret_cast<sdk::ImportEntry>(mLibrary.FindSymbol(sdk::kImportEntryName));
    if (mEntry == nullptr) {
        throw UsageError(modulePath.string() + " is not an importer: it exports no " +
                         sdk::kImportEntryName);
    }
}

std::filesystem::path ModuleSession::DefaultModulePath() {
    // Two steps up from the program, then into plugins: /opt/t/bin/host gives
    // /opt/t/plugins/testora.so.
    const std::filesystem::path program = platform::ExecutablePath();
    return program.parent_path().parent_path() / "plugins" / "testora.so";
}

std::int32_t ModuleSession::Call(std::int32_t selector, void* firstRecord,
                                 void* secondRecord) const {
    return mEntry(selector, nullptr, firstRecord, secondRecord);
}

void ModuleSession::Start() {
    std::array<unsigned char, sdk::initialize_record::kSize> initialize{};
    // Initialise passes its record first, whereas the later calls pass theirs second, and its good
    // answer is kResultInitialized rather than kResultSuccess.
    if (const auto result = Call(sdk::kSelectorInitialize, initialize.data(), nullptr);
        result != sdk::kResultInitialized) {
        throw HostError("the module refused to initialise (result " + std::to_string(result) + ")");
    }
    std::array<unsigned char, sdk::file_type_record::kSize> fileType{};
    if (const auto result = Call(sdk::kSelectorFileType, nullptr, fileType.data());
        result != sdk::kResultSuccess) {
        throw HostError("the module gave no file type (result " + std::to_string(result) + ")");
    }
    if (sdk::ReadUInt32(fileType.data(), sdk::file_type_record::kFileType) != sdk::kFileTypeCode) {
        throw HostError("the module is not a Testora importer: wrong file type");
    }
    std::array<unsigned char, sdk::pixel_format_record::kSize> pixelFormat{};
    if (const auto result = Call(sdk::kSelectorPixelFormat, nullptr, pixelFormat.data());
        result != sdk::kResultSuccess) {
        throw HostError("the module gave no pixel format (result " + std::to_string(result) + ")");
    }
    // Reached only when all three answers were good, so after a throw PreferredPixelFormat keeps
    // its former value, 0 on a new session.
    mPreferredPixelFormat =
        sdk::ReadUInt32(pixelFormat.data(), sdk::pixel_format_record::kPixelFormat);
}

// The request carries the buffer's handle, not its pixels, so the frame must stay alive during the
// call.
void ModuleSession::RequestFrame(const FrameBuffer& frame) const {
    std::array<unsigned char, sdk::frame_request::kSize> request{};
    sdk::WriteInt32(request.data(), sdk::frame_request::kWidth, frame.Width());
    sdk::WriteInt32(request.data(), sdk::frame_request::kHeight, frame.Height());
    sdk::WriteUInt32(request.data(), sdk::frame_request::kPixelFormat, frame.PixelFormat());
    sdk::WritePointer(request.data(), sdk::frame_request::kFrameHandle, frame.Handle());
    if (const auto result = Call(sdk::kSelectorFrameRequest, nullptr, request.data());
        result != sdk::kResultSuccess) {
        throw HostError("the module refused the frame request (result " + std::to_string(result) +
                        ")");
    }
}

}  // namespace host
