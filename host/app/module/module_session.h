// A loaded module, driven through xImportEntry as a host drives it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "module/frame_buffer.h"
#include "platform/dynamic_library.h"
#include "sdk/records.h"
#include "sdk/selectors.h"

namespace host {

class DescribedClip;

// A clip as selector 37 described it.
struct ClipInfo {
    std::int32_t channelCount;
    float sampleRate;              // the clip's rate, as the module reports it
    std::int64_t durationSamples;  // audio duration as described
    sdk::SettingsBytes settings;   // a copy of the private record's bytes
};

class ModuleSession {
  public:
    // Loads the module and finds its entry point; HostError if either fails.
    explicit ModuleSession(const std::filesystem::path& modulePath);

    // The module in the plug-ins folder that was built or installed with this
    // program (by default ../lib/testora/plugins/testora.so from bin).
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

    // Selector 25: count samples from startSample into one buffer per channel
    // of the settings record. HostError unless the module answers success.
    void RequestAudio(const void* settingsRecord, std::int64_t startSample, std::uint32_t count,
                      float* const* channelBuffers) const;
    // Selector 49: positionCount peaks at peakRate from startSample (at the
    // clip's rate). HostError unless the module answers success.
    void RequestPeaks(const void* settingsRecord, std::int64_t startPosition, float peakRate,
                      std::int32_t positionCount, float* const* maxBuffers,
                      float* const* minBuffers) const;

  private:
    // A clip is described and disposed of by its owner, DescribedClip.
    friend class DescribedClip;
    // Selector 37. storedSettings: the 32 bytes a host stored for the clip,
    // or null (the clip is then described at hostSampleRate). HostError
    // unless the module answers success with a private record, which the
    // caller frees with DisposeClip.
    void* DescribeClip(float hostSampleRate, const sdk::SettingsBytes* storedSettings,
                       ClipInfo& info) const;
    // Selector 9: frees a private record DescribeClip returned (null is allowed).
    void DisposeClip(void* privateRecord) const;

    platform::DynamicLibrary mLibrary;
    sdk::ImportEntry mEntry = nullptr;
    std::uint32_t mPreferredPixelFormat = 0;
};

}  // namespace host
