// Turning a parsed layout into the toolkit's nodes.
#pragma once

#include "qelplimo/plimo_parser.h"
#include "qelui/ui_node.h"

namespace qelplimo {

#pragma GCC visibility push(default)

// The nodes of view, texts localised. PlimoError, at the place in the script,
// for an unknown kind or attribute, a value of the wrong type or out of
// range, a repeated attribute or identifier, or children where a kind takes
// none. qel_ok_cancel_row makes the buttons qelui::kOkButton and
// qelui::kCancelButton.
qelui::UI_NodePtr BuildPlimoNodes(const PlimoNode& view);

#pragma GCC visibility pop

}  // namespace qelplimo
