// A presenter that plays a script of user actions instead of showing a
// window: for tests, and for running without a screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qelui/action_script.h"
#include "qelui/dialog_snapshot.h"
#include "qelui/ui_node_manager.h"

namespace qelui {

#pragma GCC visibility push(default)

// Each dialog shown gets the whole script, action by action, as if a user did
// them. A dialog still open after the last action is closed without OK or
// Cancel. An action that cannot be done, or one left over after the dialog
// closed, raises ScriptError out of RunModal.
class ScriptedPresenter : public SupplierInterface {
  public:
    // ScriptError when the script cannot be read.
    explicit ScriptedPresenter(std::string_view script);
    ~ScriptedPresenter() override;

    void RunModal(UI_Dialog& dialog) override;

    // The controls of each dialog shown, as they were when it appeared.
    const std::vector<std::vector<ControlState>>& Appearances() const { return mAppearances; }

    // The numbers a set action typed that the control kept within its limits
    // or rounded to its places: "frequencyHotTextNumber 99999999 became
    // 24000", one per such action, in order.
    const std::vector<std::string>& Adjusted() const { return mAdjusted; }

  private:
    void NoteAdjusted(UI_Dialog& dialog, const Action& action);

    std::vector<Action> mActions;
    std::vector<std::vector<ControlState>> mAppearances;
    std::vector<std::string> mAdjusted;
};

// Does one action on the node model (what a user would have done).
void PerformAction(UI_Dialog& dialog, const Action& action);

#pragma GCC visibility pop

}  // namespace qelui
