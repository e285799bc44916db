/*
 * Pulls a dialog's layout script out of this module's own resources as raw bytes, looked up by
 * dialog name under one fixed resource type.
 */
#include "dialog/tone_settings_dialog.h"

#include "platform/module_handle.h"
#include "qelcore/ascii_to_utf16.h"
#include "qelcore/binary_from_module.h"

namespace testora {

std::vector<std::uint8_t> LoadLayoutResource(const std::u16string& dialogName) {
    void* module = nullptr;
    // The function's own address picks out the module that contains it, so the lookup does not
    // depend on which executable loaded it.
    platform::GetModuleHandleExW(
        platform::kModuleHandleFromAddress | platform::kModuleHandleUnchangedRefcount,
        reinterpret_cast<const void*>(&LoadLayoutResource), &module);
    constexpr char kType[] = "plimo";
    const std::u16string type = qelcore::AsciiToUTF16(kType, sizeof kType - 1);
    std::vector<std::uint8_t> bytes;
    qelcore::GetBinaryFromModule(module, dialogName, type, bytes);
    return bytes;
}

}  // namespace testora
