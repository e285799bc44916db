#include "dialog/tone_settings_dialog.h"

#include <memory>
#include <sstream>

#include "dialog/input_contract.h"
#include "dialog/tone_settings_data_exchange.h"
#include "dialog/tone_settings_dialog_impl.h"

namespace testora {
namespace {

// The line a missing exchange object is reported at: hosts know the report
// by it, so it stays fixed wherever the check moves in this file.
constexpr int kMissingExchangeLine = 71;

}  // namespace

void HandleToneSettingsDialog(const std::u16string& dialogName,
                              pellin::ObjectPtr<pellin::PellinUnknown> exchange,
                              qelui::SupplierInterface* supplier, qelui::UI_Node* parent) {
    pellin::ObjectPtr<IToneSettingsDialogDataExchange> dataExchange(exchange);
    if (!dataExchange) {
        CheckInputContract("dataExchange != NULL", "HandleToneSettingsDialog",
                           kMissingExchangeLine);
    }
    const std::vector<std::uint8_t> script = LoadLayoutResource(dialogName);
    if (!script.empty()) {
        std::stringstream stream(std::string(script.begin(), script.end()));
        auto dialog =
            std::make_unique<ToneSettingsDialogImpl>(dialogName, supplier, parent, dataExchange);
        dialog->ParsePlimoScript(stream, false);
    }
}

}  // namespace testora
