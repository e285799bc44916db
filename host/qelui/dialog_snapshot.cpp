/*
 * Walks a node tree and copies the state of its controls into plain structs. The copies hold no
 * pointers to the nodes, so later changes to the dialog do not alter them.
 */
#include "qelui/dialog_snapshot.h"

#include "qelui/ui_controls.h"

namespace qelui {
namespace {

// Visits a node before its children, which gives tree order. Nodes that are not controls add
// nothing but are still descended into.
void Collect(UI_Node& node, std::vector<ControlState>& states) {
    if (auto* control = dynamic_cast<UI_ControlView*>(&node)) {
        ControlState state{
            node.Identifier(), node.Kind(), control->IsDisabled(), 0.0, 0.0, 0.0, {}};
        // Controls matching none of these casts, such as buttons, keep zeros and no items.
        if (auto* number = dynamic_cast<UI_NumberEdit*>(control)) {
            state.value = number->GetValue();
            state.minValue = number->GetMinValue();
            state.maxValue = number->GetMaxValue();
        } else if (auto* radio = dynamic_cast<UI_RadioButton*>(control)) {
            state.value = radio->GetValue();
        } else if (auto* popup = dynamic_cast<UI_Popup*>(control)) {
            state.value = static_cast<double>(popup->GetValue());
            state.items = popup->Items();
        }
        states.push_back(std::move(state));
    }
    for (const UI_NodePtr& child : node.Children()) {
        Collect(*child, states);
    }
}

}  // namespace

std::vector<ControlState> SnapshotControls(UI_Node& root) {
    std::vector<ControlState> states;
    Collect(root, states);
    return states;
}

}  // namespace qelui
