// Selector codes of xImportEntry and the entry point's signature.
#pragma once

#include <cstdint>

namespace sdk {

// xImportEntry(selector, standard parameters, first record, second record).
// [host thread] Called by the host on any of its threads; requests for
// different clips may run at the same time. The host owns every record and
// buffer passed; the module keeps no pointer past the call, except that the
// clip description hands the host a settings record that selector 9 frees.
using ImportEntry = std::int32_t (*)(std::int32_t selector, void* standardParameters,
                                     void* firstRecord, void* secondRecord);

inline constexpr const char* kImportEntryName = "xImportEntry";

inline constexpr std::int32_t kSelectorInitialize = 0;        // first: InitializeRecord
inline constexpr std::int32_t kSelectorFrameRequest = 5;      // second: FrameRequest
inline constexpr std::int32_t kSelectorDispose = 9;           // second: the clip's settings record
inline constexpr std::int32_t kSelectorFileType = 14;         // second: FileTypeRecord
inline constexpr std::int32_t kSelectorAudioRequest = 25;     // second: AudioRequest
inline constexpr std::int32_t kSelectorPixelFormat = 27;      // second: PixelFormatRecord
inline constexpr std::int32_t kSelectorFixedAnswer = 28;      // no records
inline constexpr std::int32_t kSelectorClipDescription = 37;  // second: ClipDescription
inline constexpr std::int32_t kSelectorSettings = 38;         // second: SettingsRequest
inline constexpr std::int32_t kSelectorPeakRequest = 49;      // second: PeakRequest

// The dispatch table covers 0 .. kSelectorCount - 1; everything else is
// not supported.
inline constexpr std::int32_t kSelectorCount = 50;

}  // namespace sdk
