#include "entry/entry_point.h"

#include <array>
#include <cstring>

#include "audio/audio_request.h"
#include "dialog/settings_request.h"
#include "entry/clip_description.h"
#include "entry/handler.h"
#include "entry/settings_record.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"
#include "video/frame_request.h"

namespace testora {
namespace {

std::int32_t HandleUnsupported(void*, void*, void*) {
    return sdk::kResultUnsupported;
}

// Selector 0: turns on four flags of the host's initialisation record. A
// missing record is answered kResultUnsupported, nothing written.
std::int32_t HandleInitialize(void*, void* initializeRecord, void*) {
    if (initializeRecord == nullptr) {
        return sdk::kResultUnsupported;
    }
    using namespace sdk::initialize_record;
    for (const std::size_t offset : kFlagsTurnedOn) {
        sdk::WriteInt32(initializeRecord, offset, kFlagOn);
    }
    return sdk::kResultInitialized;
}

// Selector 9: frees the clip's private settings record; null is allowed.
std::int32_t HandleDispose(void*, void*, void* privateRecord) {
    if (privateRecord != nullptr) {
        DeletePrivateSettingsRecord(privateRecord);
    }
    return sdk::kResultSuccess;
}

// Selector 14: the clip's file type and three empty texts. Refused when a
// first record is present or the record to write is missing.
std::int32_t HandleFileTypeRequest(void*, void* firstRecord, void* fileTypeRecord) {
    if (firstRecord != nullptr || fileTypeRecord == nullptr) {
        return sdk::kResultRefused;
    }
    using namespace sdk::file_type_record;
    sdk::WriteUInt32(fileTypeRecord, kFileType, sdk::kFileTypeCode);
    for (const std::size_t offset : kEmptiedTextStarts) {
        sdk::WriteByte(fileTypeRecord, offset, 0);
    }
    std::memset(static_cast<unsigned char*>(fileTypeRecord) + kClearedText, 0, kClearedTextSize);
    return sdk::kResultSuccess;
}

// Selector 27: the pixel format the module prefers, 8-bit V, U, Y, A. Refused
// as selector 14 is.
std::int32_t HandlePixelFormatRequest(void*, void* firstRecord, void* pixelFormatRecord) {
    if (firstRecord != nullptr || pixelFormatRecord == nullptr) {
        return sdk::kResultRefused;
    }
    sdk::WriteUInt32(pixelFormatRecord, sdk::pixel_format_record::kPixelFormat,
                     sdk::kPixelFormatVuya8);
    return sdk::kResultSuccess;
}

std::int32_t HandleFixedAnswer(void*, void*, void*) {
    return sdk::kResultFixedAnswer;
}

constexpr std::array<Handler, sdk::kSelectorCount> MakeDispatchTable() {
    std::array<Handler, sdk::kSelectorCount> table{};
    table.fill(&HandleUnsupported);
    table[sdk::kSelectorInitialize] = &HandleInitialize;
    table[sdk::kSelectorFrameRequest] = &HandleFrameRequest;
    table[sdk::kSelectorDispose] = &HandleDispose;
    table[sdk::kSelectorFileType] = &HandleFileTypeRequest;
    table[sdk::kSelectorPixelFormat] = &HandlePixelFormatRequest;
    table[sdk::kSelectorFixedAnswer] = &HandleFixedAnswer;
    table[sdk::kSelectorAudioRequest] = &HandleAudioRequest;
    table[sdk::kSelectorClipDescription] = &HandleClipDescriptionRequest;
    table[sdk::kSelectorPeakRequest] = &HandlePeakRequest;
    table[sdk::kSelectorSettings] = &HandleSettingsRequest;
    return table;
}

constexpr std::array<Handler, sdk::kSelectorCount> kDispatchTable = MakeDispatchTable();

}  // namespace
}  // namespace testora

std::int32_t xImportEntry(std::int32_t selector, void* standardParameters, void* firstRecord,
                          void* secondRecord) {
    if (selector < 0 || selector >= sdk::kSelectorCount) {
        return sdk::kResultUnsupported;
    }
    return testora::kDispatchTable[static_cast<std::size_t>(selector)](standardParameters,
                                                                       firstRecord, secondRecord);
}
