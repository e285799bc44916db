// The module loaded and unloaded again and again in one process, as a host
// that opens and closes clips does, with requests in between. Under
// LeakSanitizer (the asan preset) anything a load leaves behind is reported
// at exit; here each unload must really take the module out of the process,
// with its registration and the object model's blocks gone with it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "framewell/framewell.h"
#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "pellin/allocator.h"
#include "pellin/module_registry.h"
#include "platform/dynamic_library.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

namespace {

// Fewer under wine, where each load costs a good deal more.
#if defined(_WIN32)
constexpr int kCycles = 200;
#else
constexpr int kCycles = 1000;
#endif

bool ModuleIsLoaded() {
    return platform::DynamicLibrary::IsLoaded(TESTORA_MODULE_PATH);
}

// The requests a host makes of a freshly loaded module: the opening, a frame
// and a clip's life.
void UseModule(sdk::ImportEntry entry, FW_FrameHandle frame) {
    std::array<unsigned char, sdk::initialize_record::kSize> initialize{};
    ASSERT_EQ(entry(sdk::kSelectorInitialize, nullptr, initialize.data(), nullptr),
              sdk::kResultInitialized);
    std::array<unsigned char, sdk::file_type_record::kSize> fileType{};
    ASSERT_EQ(entry(sdk::kSelectorFileType, nullptr, nullptr, fileType.data()),
              sdk::kResultSuccess);
    std::array<unsigned char, sdk::pixel_format_record::kSize> pixelFormat{};
    ASSERT_EQ(entry(sdk::kSelectorPixelFormat, nullptr, nullptr, pixelFormat.data()),
              sdk::kResultSuccess);

    auto request = hostkit::FrameRequest{.width = FW_GetWidth(frame),
                                         .height = FW_GetHeight(frame),
                                         .pixelFormat = FW_GetPixelFormat(frame),
                                         .frameHandle = frame}
                       .Bytes();
    ASSERT_EQ(entry(sdk::kSelectorFrameRequest, nullptr, nullptr, request.data()),
              sdk::kResultSuccess);

    std::array<unsigned char, sdk::clip_description::kSize> description{};
    sdk::WriteFloat(description.data(), sdk::clip_description::kSampleRate, 48000.0f);
    entry(sdk::kSelectorClipDescription, nullptr, nullptr, description.data());
    void* privateRecord = sdk::ReadPointer(description.data(), sdk::clip_description::kPrivateData);
    const hostkit::ChannelBuffers channels(2, 64);
    auto audio =
        hostkit::AudioRequest{
            .sampleCount = 64, .buffers = channels.Pointers(), .settingsFirst = privateRecord}
            .Bytes();
    entry(sdk::kSelectorAudioRequest, nullptr, nullptr, audio.data());
    ASSERT_EQ(entry(sdk::kSelectorDispose, nullptr, nullptr, privateRecord), sdk::kResultSuccess);
}

TEST(LoadCyclesTest, EveryUnloadTakesTheModuleOutAndLeavesNothing) {
    ASSERT_FALSE(ModuleIsLoaded());
    ASSERT_TRUE(pellin::RegisteredModules().empty());
    const std::size_t blocks = pellin::Allocator::LiveBlocks();
    FW_FrameHandle frame = FW_CreateFrame(32, 18, sdk::kPixelFormatVuyaFloat, 0);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        std::string error;
        platform::DynamicLibrary library =
            platform::DynamicLibrary::Open(TESTORA_MODULE_PATH, error);
        ASSERT_TRUE(library) << "cycle " << cycle << ": " << error;
        const auto entry =
            reinterpret_cast<sdk::ImportEntry>(library.FindSymbol(sdk::kImportEntryName));
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(pellin::RegisteredModules().size(), 1u) << "cycle " << cycle;
        UseModule(entry, frame);
        if (HasFatalFailure()) {
            break;
        }
        library.Close();
        ASSERT_FALSE(ModuleIsLoaded()) << "cycle " << cycle << ": the module stayed loaded";
        ASSERT_TRUE(pellin::RegisteredModules().empty()) << "cycle " << cycle;
        ASSERT_EQ(pellin::Allocator::LiveBlocks(), blocks) << "cycle " << cycle;
    }
    FW_DisposeFrame(frame);
}

}  // namespace
