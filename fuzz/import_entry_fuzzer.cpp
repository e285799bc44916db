// xImportEntry as a hostile host calls it.
//
// An input is a run of calls. Each call takes an operation byte (which
// selector), then the fields of its records as the module reads them. The
// harness owns every buffer a record points to: each is allocated at exactly
// the size the record's own counts give (capped, so one input stays small), so
// AddressSanitizer catches any write outside it. Pointers in records are either
// the harness's buffers or null, never bytes of the input. Private settings
// records that selector 37 hands out are kept, used by later calls and freed
// by selector 9 or at the end of the input. Selector 38 runs its dialog
// under the scripted presenter, with an action script from the input.
//
// Beyond the sanitizers, the harness traps on what the module must never do:
// an answer outside the documented codes, a write to a record or settings
// record it only reads, a write to the padding after a frame row, stored
// settings changed by a settings request that ended in an exception.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entry/entry_point.h"
#include "fuzz_input.h"
#include "hostkit/channel_buffers.h"
#include "hostkit/requests.h"
#include "qelui/action_script.h"
#include "qelui/scripted_presenter.h"
#include "qelui/ui_node_manager.h"
#include "sdk/pixel_formats.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"
#include "sdk/selectors.h"

namespace {

constexpr std::int32_t kMaxWidth = 4096;
constexpr std::int32_t kMaxHeight = 2160;
constexpr std::int64_t kMaxFrameBytes = 1 << 20;
constexpr std::int32_t kMaxChannels = 8;
constexpr std::uint32_t kMaxSamples = 1 << 14;
constexpr std::size_t kMaxCallsPerInput = 64;
constexpr std::size_t kOtherRecordSize = 600;
constexpr std::size_t kMaxScriptBytes = 256;
constexpr unsigned char kFill = 0xA5;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A heap block of exactly size bytes, filled with kFill: any access past its
// end is an AddressSanitizer report, and a changed byte shows a write.
class Block {
  public:
    explicit Block(std::size_t size) : mBytes(new unsigned char[size]), mSize(size) {
        std::memset(mBytes.get(), kFill, size);
    }
    unsigned char* Data() const { return mBytes.get(); }
    std::size_t Size() const { return mSize; }
    std::vector<unsigned char> Copy() const { return {mBytes.get(), mBytes.get() + mSize}; }
    bool Equals(const std::vector<unsigned char>& bytes) const {
        return bytes.size() == mSize && std::memcmp(bytes.data(), mBytes.get(), mSize) == 0;
    }

  private:
    std::unique_ptr<unsigned char[]> mBytes;
    std::size_t mSize;
};

// Maps a positive count into 1 .. cap and keeps zero and negatives as they
// are, so the module still sees every kind of bad count.
template <typename T>
T CapCount(T value, T cap) {
    return value > cap ? static_cast<T>(1 + (value - 1) % cap) : value;
}

// Channel buffers for one set as the input chooses them: the array or any
// buffer may be null. Nothing may be written past a buffer or into the
// channel after the declared ones.
class HostBuffers {
  public:
    HostBuffers(fuzz::FuzzInput& input, std::int32_t channelCount, std::int64_t sampleCount)
        : mBuffers(channelCount, sampleCount) {
        const auto nullMask = input.Take<std::uint16_t>();
        mArrayIsNull = (nullMask & 1) != 0;
        // Bit 0: the array; bits 1 to 15: the first fifteen channels.
        for (std::int32_t c = 0; c < mBuffers.Channels() && c < 15; ++c) {
            if ((nullMask >> (1 + c) & 1) != 0) {
                mBuffers.NullChannel(c);
            }
        }
    }
    float* const* Array() const { return mArrayIsNull ? nullptr : mBuffers.Pointers(); }
    bool GuardsIntact() const { return mBuffers.GuardsIntact() && mBuffers.GuardUntouched(); }

  private:
    hostkit::ChannelBuffers mBuffers;
    bool mArrayIsNull = false;
};

class Harness {
  public:
    ~Harness() {
        for (void* record : mPrivateRecords) {
            Check(xImportEntry(sdk::kSelectorDispose, nullptr, nullptr, record) ==
                  sdk::kResultSuccess);
        }
    }

    void Run(fuzz::FuzzInput& input) {
        for (std::size_t calls = 0; calls < kMaxCallsPerInput && !input.Empty(); ++calls) {
            switch (input.Take<std::uint8_t>() % 12) {
                case 0:
                    Initialize(input);
                    break;
                case 1:
                    FrameRequest(input);
                    break;
                case 2:
                    Dispose(input);
                    break;
                case 3:
                    WriteOnlyRecord(input, sdk::kSelectorFileType, sdk::file_type_record::kSize);
                    break;
                case 4:
                    AudioRequest(input);
                    break;
                case 5:
                    WriteOnlyRecord(input, sdk::kSelectorPixelFormat,
                                    sdk::pixel_format_record::kSize);
                    break;
                case 6:
                    Check(xImportEntry(sdk::kSelectorFixedAnswer, nullptr, nullptr, nullptr) ==
                          sdk::kResultFixedAnswer);
                    break;
                case 7:
                    ClipDescription(input);
                    break;
                case 8:
                    PeakRequest(input);
                    break;
                case 9:
                    SettingsRequest(input);
                    break;
                default:
                    OtherSelector(input);
                    break;
            }
        }
    }

  private:
    // A settings record from the input. Its channel count is capped, since it
    // sizes the buffer arrays of the requests that use it.
    std::unique_ptr<Block> SettingsFromInput(fuzz::FuzzInput& input) {
        auto settings = std::make_unique<Block>(sdk::settings::kSize);
        input.TakeBytes(settings->Data(), settings->Size());
        const std::int32_t channels =
            sdk::ReadInt32(settings->Data(), sdk::settings::kChannelCount);
        sdk::WriteInt32(settings->Data(), sdk::settings::kChannelCount,
                        CapCount(channels, kMaxChannels));
        return settings;
    }

    // One settings pointer of an audio or peak request: null, a record from
    // the input (kept in owned), or a private record from selector 37.
    void* SettingsPointer(fuzz::FuzzInput& input, std::vector<std::unique_ptr<Block>>& owned) {
        const auto choice = input.Take<std::uint8_t>();
        switch (choice % 3) {
            case 1:
                owned.push_back(SettingsFromInput(input));
                return owned.back()->Data();
            case 2:
                if (!mPrivateRecords.empty()) {
                    return mPrivateRecords[input.Take<std::uint8_t>() % mPrivateRecords.size()];
                }
                return nullptr;
            default:
                return nullptr;
        }
    }

    static std::int32_t ChannelCountOf(const void* first, const void* second) {
        const void* settings = first != nullptr ? first : second;
        return settings != nullptr ? sdk::ReadInt32(settings, sdk::settings::kChannelCount) : 0;
    }

    void Initialize(fuzz::FuzzInput& input) {
        const auto present = input.Take<std::uint8_t>();
        Block record(sdk::initialize_record::kSize);
        const std::int32_t result =
            xImportEntry(sdk::kSelectorInitialize, nullptr, (present & 1) ? record.Data() : nullptr,
                         (present & 2) ? record.Data() : nullptr);
        Check(result == ((present & 1) ? sdk::kResultInitialized : sdk::kResultUnsupported));
    }

    // Selectors 14 and 27: a second record the module writes, refused when a
    // first record is present.
    void WriteOnlyRecord(fuzz::FuzzInput& input, std::int32_t selector, std::size_t size) {
        const auto present = input.Take<std::uint8_t>();
        Block first(64);
        Block second(size);
        const auto firstCopy = first.Copy();
        const std::int32_t result =
            xImportEntry(selector, nullptr, (present & 1) ? first.Data() : nullptr,
                         (present & 2) ? second.Data() : nullptr);
        const bool served = (present & 1) == 0 && (present & 2) != 0;
        Check(result == (served ? sdk::kResultSuccess : sdk::kResultRefused));
        Check(first.Equals(firstCopy));
    }

    void FrameRequest(fuzz::FuzzInput& input) {
        auto width = input.Take<std::int32_t>();
        auto height = input.Take<std::int32_t>();
        const auto rawFormat = input.Take<std::uint32_t>();
        const auto choices = input.Take<std::uint8_t>();
        const auto padding = input.Take<std::uint8_t>();

        // Low two bits: the format; the next four: what is null.
        const std::uint32_t format = (choices & 3) == 0   ? sdk::kPixelFormatVuya8
                                     : (choices & 3) == 1 ? sdk::kPixelFormatVuyaFloat
                                                          : rawFormat;
        const std::int64_t bytesPerPixel = format == sdk::kPixelFormatVuyaFloat
                                               ? sdk::kBytesPerPixelVuyaFloat
                                               : sdk::kBytesPerPixelVuya8;
        width = CapCount(width, kMaxWidth);
        height = CapCount(height, kMaxHeight);
        // The frame the host hands over matches the request's size; a
        // non-positive size still comes with a (one-row) frame.
        const std::int64_t rowSize = std::max<std::int64_t>(width, 1) * bytesPerPixel;
        const std::int64_t stride = rowSize + padding;
        if (height > 0 && stride * height > kMaxFrameBytes) {
            height = static_cast<std::int32_t>(std::max<std::int64_t>(kMaxFrameBytes / stride, 1));
        }
        const std::int64_t rows = std::max<std::int32_t>(height, 1);
        Block pixels(static_cast<std::size_t>(stride * rows));
        Block structure(sdk::frame::kSize);
        sdk::WriteInt32(structure.Data(), sdk::frame::kWidth, width);
        sdk::WriteInt32(structure.Data(), sdk::frame::kHeight, height);
        sdk::WriteInt32(structure.Data(), sdk::frame::kRowBytes, static_cast<std::int32_t>(stride));
        sdk::WriteUInt32(structure.Data(), sdk::frame::kPixelFormat, format);
        sdk::WritePointer(structure.Data(), sdk::frame::kPixels,
                          (choices & 0x10) ? nullptr : pixels.Data());
        void* handleTarget = (choices & 0x20) ? nullptr : structure.Data();
        void** handle = (choices & 0x40) ? nullptr : &handleTarget;

        Block request(sdk::frame_request::kSize);
        hostkit::FrameRequest{
            .width = width, .height = height, .pixelFormat = format, .frameHandle = handle}
            .WriteTo(request.Data());
        const auto requestCopy = request.Copy();
        const auto structureCopy = structure.Copy();

        const std::int32_t result = xImportEntry(sdk::kSelectorFrameRequest, nullptr, nullptr,
                                                 (choices & 0x80) ? nullptr : request.Data());
        Check(result == sdk::kResultSuccess || result == sdk::kResultUnsupported);
        Check(request.Equals(requestCopy));
        Check(structure.Equals(structureCopy));
        // Nothing past the row's pixels is drawn.
        for (std::int64_t row = 0; row < rows; ++row) {
            const unsigned char* pad = pixels.Data() + row * stride + rowSize;
            Check(std::all_of(pad, pad + padding, [](unsigned char b) { return b == kFill; }));
        }
    }

    void Dispose(fuzz::FuzzInput& input) {
        const auto choice = input.Take<std::uint8_t>();
        void* record = nullptr;
        if (choice != 0 && !mPrivateRecords.empty()) {
            const std::size_t index = choice % mPrivateRecords.size();
            record = mPrivateRecords[index];
            mPrivateRecords.erase(mPrivateRecords.begin() + static_cast<std::ptrdiff_t>(index));
        }
        Check(xImportEntry(sdk::kSelectorDispose, nullptr, nullptr, record) == sdk::kResultSuccess);
    }

    void ClipDescription(fuzz::FuzzInput& input) {
        const auto hostRate = input.Take<float>();
        const auto choice = input.Take<std::uint8_t>();
        std::unique_ptr<Block> stored;
        if (choice & 1) {
            stored = SettingsFromInput(input);
        }
        Block description(sdk::clip_description::kSize);
        sdk::WriteFloat(description.Data(), sdk::clip_description::kSampleRate, hostRate);
        sdk::WritePointer(description.Data(), sdk::clip_description::kPrivateData, nullptr);
        sdk::WritePointer(description.Data(), sdk::clip_description::kStoredSettings,
                          stored ? stored->Data() : nullptr);
        const auto storedCopy = stored ? stored->Copy() : std::vector<unsigned char>{};

        const std::int32_t result = xImportEntry(sdk::kSelectorClipDescription, nullptr, nullptr,
                                                 (choice & 2) ? nullptr : description.Data());
        void* privateRecord =
            sdk::ReadPointer(description.Data(), sdk::clip_description::kPrivateData);
        if (privateRecord != nullptr) {
            mPrivateRecords.push_back(privateRecord);
        }
        Check(result == sdk::kResultSuccess || result == sdk::kResultUnsupported ||
              result == sdk::kResultOutOfMemory);
        Check(!stored || stored->Equals(storedCopy));
    }

    void AudioRequest(fuzz::FuzzInput& input) {
        const auto startSample = input.Take<std::int64_t>();
        const std::uint32_t sampleCount = CapCount(input.Take<std::uint32_t>(), kMaxSamples);
        std::vector<std::unique_ptr<Block>> settings;
        void* first = SettingsPointer(input, settings);
        void* second = SettingsPointer(input, settings);
        const HostBuffers buffers(input, ChannelCountOf(first, second), sampleCount);
        const auto requestChoice = input.Take<std::uint8_t>();

        Block request(sdk::audio_request::kSize);
        hostkit::AudioRequest{.startSample = startSample,
                              .sampleCount = sampleCount,
                              .buffers = buffers.Array(),
                              .settingsFirst = first,
                              .settingsSecond = second}
            .WriteTo(request.Data());
        CallReadOnly(sdk::kSelectorAudioRequest, request, settings, (requestChoice & 1) != 0);
        Check(buffers.GuardsIntact());
    }

    void PeakRequest(fuzz::FuzzInput& input) {
        const auto startSample = input.Take<std::int64_t>();
        const auto peakRate = input.Take<float>();
        const std::int32_t positionCount =
            CapCount(input.Take<std::int32_t>(), static_cast<std::int32_t>(kMaxSamples));
        std::vector<std::unique_ptr<Block>> settings;
        void* first = SettingsPointer(input, settings);
        void* second = SettingsPointer(input, settings);
        const std::int32_t channels = ChannelCountOf(first, second);
        const HostBuffers maxBuffers(input, channels, positionCount);
        const HostBuffers minBuffers(input, channels, positionCount);
        const auto requestChoice = input.Take<std::uint8_t>();

        Block request(sdk::peak_request::kSize);
        hostkit::PeakRequest{.settingsFirst = first,
                             .settingsSecond = second,
                             .startSample = startSample,
                             .peakRate = peakRate,
                             .positionCount = positionCount,
                             .maxBuffers = maxBuffers.Array(),
                             .minBuffers = minBuffers.Array()}
            .WriteTo(request.Data());
        CallReadOnly(sdk::kSelectorPeakRequest, request, settings, (requestChoice & 1) != 0);
        Check(maxBuffers.GuardsIntact() && minBuffers.GuardsIntact());
    }

    // Selector 38: a request for the size, a reset, or the dialog on stored
    // settings from the input, played by a script from the input. The
    // dialog may end in an exception, which leaves xImportEntry by design;
    // the storage is then as it was.
    void SettingsRequest(fuzz::FuzzInput& input) {
        const auto choice = input.Take<std::uint8_t>();
        const auto hostRate = input.Take<float>();
        const std::size_t scriptBytes = input.Take<std::uint8_t>() % (kMaxScriptBytes + 1);
        std::string script(scriptBytes, '\0');
        input.TakeBytes(script.data(), script.size());
        std::optional<qelui::ScriptedPresenter> presenter;
        try {
            presenter.emplace(script);
        } catch (const qelui::ScriptError&) {
            presenter.emplace("");
        }
        std::unique_ptr<Block> storage;
        if ((choice & 1) == 0) {
            storage = std::make_unique<Block>(sdk::settings::kSize);
            input.TakeBytes(storage->Data(), storage->Size());
        }
        const auto storageCopy = storage ? storage->Copy() : std::vector<unsigned char>{};

        Block request(sdk::settings_request::kSize);
        sdk::WritePointer(request.Data(), sdk::settings_request::kStorage,
                          storage ? storage->Data() : nullptr);
        sdk::WriteByte(request.Data(), sdk::settings_request::kUseDefaults, (choice & 2) ? 1 : 0);
        sdk::WriteFloat(request.Data(), sdk::settings_request::kHostSampleRate, hostRate);
        const auto requestCopy = request.Copy();

        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(&*presenter);
        bool thrown = false;
        std::int32_t result = sdk::kResultSuccess;
        try {
            result = xImportEntry(sdk::kSelectorSettings, nullptr, nullptr, request.Data());
        } catch (const std::exception&) {
            thrown = true;
        }
        qelui::UI_NodeManager::Get(false)->SetDefaultDrawSupplier(nullptr);
        Check(result == sdk::kResultSuccess);
        Check(!thrown || !storage || storage->Equals(storageCopy));
        // Only the size field is written, and only without storage.
        if (storage) {
            Check(request.Equals(requestCopy));
        } else {
            Check(thrown || sdk::ReadUInt32(request.Data(), sdk::settings_request::kStorageSize) ==
                                sdk::settings::kSize);
        }
    }

    // Audio and peak requests: served or refused for want of settings, the
    // request and every settings record left as they were.
    void CallReadOnly(std::int32_t selector, const Block& request,
                      const std::vector<std::unique_ptr<Block>>& settings, bool nullRequest) {
        const auto requestCopy = request.Copy();
        std::vector<std::vector<unsigned char>> settingsCopies;
        for (const auto& record : settings) {
            settingsCopies.push_back(record->Copy());
        }
        std::vector<sdk::SettingsBytes> privateCopies;
        for (void* record : mPrivateRecords) {
            privateCopies.emplace_back();
            std::memcpy(privateCopies.back().data(), record, sdk::settings::kSize);
        }

        const std::int32_t result =
            xImportEntry(selector, nullptr, nullptr, nullRequest ? nullptr : request.Data());
        Check(result == sdk::kResultSuccess || result == sdk::kResultNoSettings ||
              result == sdk::kResultUnsupported);
        Check(request.Equals(requestCopy));
        for (std::size_t i = 0; i < settings.size(); ++i) {
            Check(settings[i]->Equals(settingsCopies[i]));
        }
        for (std::size_t i = 0; i < mPrivateRecords.size(); ++i) {
            Check(std::memcmp(privateCopies[i].data(), mPrivateRecords[i], sdk::settings::kSize) ==
                  0);
        }
    }

    // Any selector the table does not serve: answered kResultUnsupported,
    // with no record touched. Selectors the table serves are skipped here;
    // their records are built above.
    void OtherSelector(fuzz::FuzzInput& input) {
        const auto selector = input.Take<std::int32_t>();
        switch (selector) {
            case sdk::kSelectorInitialize:
            case sdk::kSelectorFrameRequest:
            case sdk::kSelectorDispose:
            case sdk::kSelectorFileType:
            case sdk::kSelectorAudioRequest:
            case sdk::kSelectorPixelFormat:
            case sdk::kSelectorFixedAnswer:
            case sdk::kSelectorClipDescription:
            case sdk::kSelectorSettings:
            case sdk::kSelectorPeakRequest:
                return;
            default:
                break;
        }
        Block first(kOtherRecordSize);
        Block second(kOtherRecordSize);
        const auto firstCopy = first.Copy();
        const auto secondCopy = second.Copy();
        Check(xImportEntry(selector, nullptr, first.Data(), second.Data()) ==
              sdk::kResultUnsupported);
        Check(first.Equals(firstCopy) && second.Equals(secondCopy));
    }

    std::vector<void*> mPrivateRecords;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    Harness harness;
    harness.Run(input);
    return 0;
}
