// What a dialog's controls show at one moment, for tests and reports.
#pragma once

#include <string>
#include <vector>

namespace qelui {

#pragma GCC visibility push(default)

class UI_Node;

struct ControlState {
    std::string identifier;
    std::string kind;
    bool disabled;
    double value;                       // number, radio value or selected position
    double minValue;                    // number edits only
    double maxValue;                    // number edits only
    std::vector<std::u16string> items;  // pop-ups only
};

// Every control under root, in tree order.
std::vector<ControlState> SnapshotControls(UI_Node& root);

#pragma GCC visibility pop

}  // namespace qelui
