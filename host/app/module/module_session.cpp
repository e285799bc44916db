/*
 * Loads an importer module and drives it through one entry point. The constructor vets the file
 * before any of its code can run, then keeps the library and the entry address. Start makes the
 * opening calls; the request methods pack their arguments into a byte record, send it with a
 * selector through Call and turn a result other than success into a HostError. DescribeClip and
 * DisposeClip bracket a clip's life, and the private record from the first is what audio and peak
 * requests carry in between.
 */
#include "module/module_session.h"

#include <array>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "host_error.h"
#include "hostkit/requests.h"
#include "module/plugin_description.h"
#include "platform/module_machine.h"
#include "platform/process.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"

namespace host {

ModuleSession::ModuleSession(const std::filesystem::path& modulePath) {
    const std::string name = cli::Quoted(modulePath);
    // The file is checked as info checks it before the loader sees it: a
    // FIFO would hold the loader, a module for another machine gets the
    // loader's "no such file", and one cut short or damaged would run.
    std::error_code missing;
    // Only a file known to be absent is reported here. If the lookup itself fails, missing is set
    // and CheckPluginFileKind reports the cause.
    if (!std::filesystem::exists(modulePath, missing) && !missing) {
        throw UsageError("cannot load module " + name +
                         ": no such file; --module names the module file (" +
                         DefaultModulePath().string() + " by default)");
    }
    CheckPluginFileKind(modulePath);
    // DescribePluginFile makes this test too, but its reason would come out below as a damaged
    // module; asking here first gives a module for another machine its own message.
    const std::string foreign = platform::ForeignMachine(modulePath);
    if (!foreign.empty()) {
        throw UsageError("cannot load module " + name + ": " + foreign);
    }
    std::string damage;
    // Only the verdict and the reason are wanted, so the description itself is dropped. This reads
    // the file's resources and property list, and turns away a plug-in whose kind is not importer.
    if (!DescribePluginFile(modulePath, damage)) {
        throw UsageError("cannot load module " + name +
                         ": it is damaged or is not a Testora module (" + damage +
                         "); use the module the build made, in its plugins folder");
    }
    std::string error;
    mLibrary = platform::DynamicLibrary::Open(modulePath.string(), error);
    if (!mLibrary) {
        throw UsageError("cannot load module " + name + ": " + error +
                         "; a module finds the libraries it needs in ../lib or beside "
                         "itself, so load it where the build or the install put it");
    }
    // The address points into the loaded library, so it is valid only while mLibrary stays open;
    // both live in the session for that reason.
    mEntry = reinterpret_cast<sdk::ImportEntry>(mLibrary.FindSymbol(sdk::kImportEntryName));
    if (mEntry == nullptr) {
        throw UsageError(name + " is not an importer: it exports no " + sdk::kImportEntryName);
    }
}

// The path is relative to the program's own folder, not the working directory. lexically_normal
// folds the ".." by text alone: /opt/t/bin with ../lib/testora/plugins/testora.so becomes
// /opt/t/lib/testora/plugins/testora.so.
std::filesystem::path ModuleSession::DefaultModulePath() {
    const std::filesystem::path program = platform::ExecutablePath();
    return (program.parent_path() / TESTORA_DEFAULT_MODULE_FROM_PROGRAM).lexically_normal();
}

// The entry's second argument is null for every selector. The result comes back uninterpreted,
// because the value that means success depends on the selector: Start expects a different one from
// initialise than from the other calls.
std::int32_t ModuleSession::Call(std::int32_t selector, void* firstRecord,
                                 void* secondRecord) const {
    return mEntry(selector, nullptr, firstRecord, secondRecord);
}

// The three calls go in this order, and the first unexpected answer ends the sequence with a
// throw. The preferred pixel format is stored last, so it stays 0 until Start has succeeded.
void ModuleSession::Start() {
    // Initialise takes its record in the first slot; the file type and pixel format calls take
    // theirs in the second. The records start zeroed, so a field the module leaves alone reads as
    // 0.
    std::array<unsigned char, sdk::initialize_record::kSize> initialize{};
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
    mPreferredPixelFormat =
        sdk::ReadUInt32(pixelFormat.data(), sdk::pixel_format_record::kPixelFormat);
}

// The record carries the frame's handle, and the module draws into that frame's pixels. Size and
// format are read from the frame itself, so the request cannot disagree with the buffer.
void ModuleSession::RequestFrame(const FrameBuffer& frame) const {
    auto request = hostkit::FrameRequest{.width = frame.Width(),
                                         .height = frame.Height(),
                                         .pixelFormat = frame.PixelFormat(),
                                         .frameHandle = frame.Handle()}
                       .Bytes();
    if (const auto result = Call(sdk::kSelectorFrameRequest, nullptr, request.data());
        result != sdk::kResultSuccess) {
        throw HostError("the module refused the frame request (result " + std::to_string(result) +
                        ")");
    }
}

void* ModuleSession::DescribeClip(float hostSampleRate, const sdk::SettingsBytes* storedSettings,
                                  ClipInfo& info) const {
    using namespace sdk::clip_description;
    std::array<unsigned char, kSize> description{};
    // The sample rate field works both ways: it carries the host's rate in, and after the call it
    // is read again as the clip's rate.
    sdk::WriteFloat(description.data(), kSampleRate, hostSampleRate);
    sdk::WritePointer(description.data(), kStoredSettings,
                      storedSettings != nullptr ? storedSettings->data() : nullptr);
    if (const auto result = Call(sdk::kSelectorClipDescription, nullptr, description.data());
        result != sdk::kResultSuccess) {
        throw HostError("the module could not describe the clip (result " + std::to_string(result) +
                        ")");
    }
    // Success alone is not enough: without a private record there would be nothing for later
    // requests to carry. info is written only after both checks, so a throw leaves it as it was.
    void* record = sdk::ReadPointer(description.data(), kPrivateData);
    if (record == nullptr) {
        throw HostError("the module described the clip without a settings record");
    }
    info.channelCount = sdk::ReadInt32(description.data(), kChannelCount);
    info.sampleRate = sdk::ReadFloat(description.data(), kSampleRate);
    info.durationSamples = sdk::ReadInt64(description.data(), kDuration);
    // Copies a fixed number of bytes, so the module's record must be at least as long as
    // SettingsBytes. The copy stays usable after the record is disposed of.
    std::memcpy(info.settings.data(), record, info.settings.size());
    return record;
}

// The result is ignored because this runs from DescribedClip's destructor, where a throw would end
// the program.
void ModuleSession::DisposeClip(void* privateRecord) const {
    Call(sdk::kSelectorDispose, nullptr, privateRecord);
}

// channelBuffers must hold a pointer for each channel of the settings record, each with room for
// count floats; neither is checked here. The settings record must not have been disposed of yet.
void ModuleSession::RequestAudio(const void* settingsRecord, std::int64_t startSample,
                                 std::uint32_t count, float* const* channelBuffers) const {
    auto request = hostkit::AudioRequest{.startSample = startSample,
                                         .sampleCount = count,
                                         .buffers = channelBuffers,
                                         .settingsFirst = settingsRecord}
                       .Bytes();
    if (const auto result = Call(sdk::kSelectorAudioRequest, nullptr, request.data());
        result != sdk::kResultSuccess) {
        throw HostError("the module refused the audio request (result " + std::to_string(result) +
                        ")");
    }
}

// startPosition is counted in samples at the clip's rate, while peakRate sets the spacing of the
// peaks. Each channel needs a buffer of positionCount floats in both maxBuffers and minBuffers.
void ModuleSession::RequestPeaks(const void* settingsRecord, std::int64_t startPosition,
                                 float peakRate, std::int32_t positionCount,
                                 float* const* maxBuffers, float* const* minBuffers) const {
    auto request = hostkit::PeakRequest{.settingsFirst = settingsRecord,
                                        .startSample = startPosition,
                                        .peakRate = peakRate,
                                        .positionCount = positionCount,
                                        .maxBuffers = maxBuffers,
                                        .minBuffers = minBuffers}
                       .Bytes();
    if (const auto result = Call(sdk::kSelectorPeakRequest, nullptr, request.data());
        result != sdk::kResultSuccess) {
        throw HostError("the module refused the peak request (result " + std::to_string(result) +
                        ")");
    }
}

}  // namespace host
