// Running the Tone Settings dialog for the settings request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pellin/object_ptr.h"
#include "pellin/pellin_unknown.h"
#include "qelui/ui_node.h"
#include "qelui/ui_node_manager.h"

namespace testora {

// [host thread of the settings request] Shows the dialog named dialogName
// over parent (may be null) through supplier, modally, on the settings
// behind exchange (which must offer IToneSettingsDialogDataExchange; its
// reference is released before returning). Returns once the dialog has
// closed, or at once when the module has no layout of that name. Catches
// nothing: qelcore::Error, pellin::NullInterfaceException and the toolkit's
// errors leave through here.
void HandleToneSettingsDialog(const std::u16string& dialogName,
                              pellin::ObjectPtr<pellin::PellinUnknown> exchange,
                              qelui::SupplierInterface* supplier, qelui::UI_Node* parent);

// The layout script of that name from the module's resources (type PLIMO),
// empty when there is none.
std::vector<std::uint8_t> LoadLayoutResource(const std::u16string& dialogName);

}  // namespace testora
