/*
 * Hands out one process-wide node manager, built on the first Get call.
 */
#include "qelui/ui_node_manager.h"

namespace qelui {

SupplierInterface::~SupplierInterface() = default;

UI_NodeManager* UI_NodeManager::Get(bool) {
    static UI_NodeManager manager;
    return &manager;
}

}  // namespace qelui
