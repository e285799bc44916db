/*
 * Closing only sets a flag, so calling Close again changes nothing.
 */
#include "qelui/ui_dialog.h"

#include <utility>

namespace qelui {

UI_Dialog::UI_Dialog(std::string identifier) : UI_Node(kKindDialog, std::move(identifier)) {}

UI_Dialog::~UI_Dialog() = default;

void UI_Dialog::Close() {
    mClosed = true;
}

}  // namespace qelui
