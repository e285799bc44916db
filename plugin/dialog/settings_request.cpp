/*
 * Answers one settings request by reporting the storage size, resetting the storage, or letting
 * the user edit it. For an edit, the stored record is copied into a reference-counted exchange
 * object, the dialog runs modally on that object, and the result is read back afterwards. The
 * reset and the edit both work on a local copy and meet in a single write at the end, so edits in
 * progress do not reach the storage.
 */
#include "dialog/settings_request.h"

#include "dialog/tone_settings_data_exchange.h"
#include "dialog/tone_settings_dialog.h"
#include "entry/module_constants.h"
#include "entry/settings_record.h"
#include "qelworkspace/workspace_utils.h"
#include "sdk/record_access.h"
#include "sdk/records.h"
#include "sdk/result_codes.h"

namespace testora {
namespace {

// The dialog with tone modes and identification formats serves stereo and
// 5.1; any other layout gets the plain one, for which the module carries no
// layout.
const std::u16string& DialogNameFor(std::int32_t channelLayoutKind) {
    return channelLayoutKind == sdk::settings::kChannelLayoutStereo ||
                   channelLayoutKind == sdk::settings::kChannelLayoutSurround
               ? kToneSettingsWithIdentifiersDialogName
               : kToneSettingsDialogName;
}

}  // namespace

std::int32_t HandleSettingsRequest(void*, void*, void* settingsRequest) {
    using namespace sdk::settings_request;
    if (settingsRequest == nullptr) {
        return sdk::kResultUnsupported;
    }
    void* storage = sdk::ReadPointer(settingsRequest, kStorage);
    if (storage == nullptr) {
        sdk::WriteUInt32(settingsRequest, kStorageSize, sdk::settings::kSize);
        return sdk::kResultSuccess;
    }
    SettingsRecord working = DefaultSettingsRecord();
    if (sdk::ReadField<std::uint8_t>(settingsRequest, kUseDefaults) != 0) {
        working.sampleRate = sdk::ReadFloat(settingsRequest, kHostSampleRate);
        working.channelLayoutKind = sdk::settings::kChannelLayoutStereo;
        working.channelCount = sdk::settings::kStereoChannelCount;
    } else {
        working = ReadSettingsRecord(storage);
        pellin::ObjectPtr<ToneSettingsDialogDataExchange> exchange;
        ToneSettingsDialogDataExchange::Create(exchange);
        // Create reports a failed allocation through an empty pointer, so this check has to come
        // before the first use.
        if (!exchange) {
            throw pellin::NullInterfaceException();
        }
        exchange->SetSettings(working);
        const std::u16string& dialogName = DialogNameFor(working.channelLayoutKind);
        qelui::UI_Node* parent = qelworkspace::WorkspaceUtils::FindMainTopLevelWindow();
        // The dialog call takes over this second reference. exchange keeps its own, so the object
        // can still be read once the dialog is gone.
        pellin::ObjectPtr<pellin::PellinUnknown> unknown(exchange);
        qelui::SupplierInterface* supplier =
            qelui::UI_NodeManager::Get(false)->GetDefaultDrawSupplier();
        HandleToneSettingsDialog(dialogName, std::move(unknown), supplier, parent);
        // If no dialog was shown, or it closed without OK or Cancel, the exchange still holds what
        // SetSettings put in, and this copy changes nothing.
        if (!exchange->IsCancelled()) {
            exchange->GetSettings(working);
        }
    }
    WriteSettingsRecord(storage, working);
    return sdk::kResultSuccess;
}

}  // namespace testora
