// A loaded module, driven through xImportEntry as a host drives it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "frame_buffer.h"
#include "platform/dynamic_library.h"
#include "sdk/selectors.h"

namespace host {

class ModuleSession {
  public:
    // Loads the module and finds its entry point; HostError if either fails.
    explicit ModuleSession(const std::filesystem::path& modulePath);

    // The module built beside this program: ../plugins/testora.so.
    static std::filesystem::path DefaultModulePath();

    std::int32_t Call(std::int32_t selector, void* firstRecord, void* secondRecord) const;

    // The opening every host makes: initialise (0), file type (14, which must
    // be the clip type 'TSTR') and pixel format (27). HostError on any
    // unexpected answer.
    void Start();
    std::uint32_t PreferredPixelFormat() const { return mPreferredPixelFormat; }

    // Selector 5 into a frame of the buffer's size and format; HostError
    // unless the module answers success.
    void RequestFrame(const FrameBuffer& frame) const;

  private:
    platform::DynamicLibrary mLibrary;
    sdk::ImportEntry mEntry = nullptr;
    std::uint32_t mPreferredPixelFormat = 0;
};

}  // namespace host
