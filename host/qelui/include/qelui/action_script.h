// Scripts of user actions, played against a dialog instead of a user.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelui {

#pragma GCC visibility push(default)

class UI_ControlView;
class UI_Dialog;

// A script that cannot be read, or an action that cannot be done.
class ScriptError : public std::runtime_error {
  public:
    explicit ScriptError(const std::string& message);
    ~ScriptError() override;
};

// One action. Scripts are semicolon-separated actions:
//   set <identifier> <number>      types a number into a number edit
//   click <identifier>             clicks a radio button
//   choose <identifier> <position> picks a pop-up item, numbered from 0
//   press <identifier>             presses a button
//   close                          closes the dialog without OK or Cancel
struct Action {
    enum class Verb { kSet, kClick, kChoose, kPress, kClose };
    Verb verb;
    std::string identifier;
    double number = 0.0;        // set
    std::int64_t position = 0;  // choose
    std::string text;           // as written, for messages
};

// ScriptError naming the action (counted from 1) and what is wrong with it.
std::vector<Action> ParseActionScript(std::string_view script);

// The control an action works: ScriptError when the dialog has no control of
// that identifier, the control is of another kind than the verb needs, or it
// is disabled. Null for close.
UI_ControlView* FindActionTarget(UI_Dialog& dialog, const Action& action);

#pragma GCC visibility pop

}  // namespace qelui
