/*
 * Plays a parsed script against each dialog it is given, in place of a user. RunModal records the
 * controls, performs the actions in order and closes the dialog if it is still open. The actions
 * are kept between runs, while appearances and adjustments accumulate over all of them.
 */
#include "qelui/scripted_presenter.h"

#include <iomanip>
#include <sstream>

#include "qelui/ui_controls.h"
#include "qelui/ui_dialog.h"

namespace qelui {

ScriptedPresenter::ScriptedPresenter(std::string_view script)
    : mActions(ParseActionScript(script)) {}

ScriptedPresenter::~ScriptedPresenter() = default;

// The casts rely on FindActionTarget having matched the control's kind to the verb. For close it
// returns null, and that case does not touch control.
void PerformAction(UI_Dialog& dialog, const Action& action) {
    UI_ControlView* control = FindActionTarget(dialog, action);
    switch (action.verb) {
        case Action::Verb::kSet:
            static_cast<UI_NumberEdit*>(control)->UserSetValue(action.number);
            break;
        case Action::Verb::kClick:
            static_cast<UI_RadioButton*>(control)->UserClick();
            break;
        case Action::Verb::kChoose:
            // The parser let any position from 0 up through, so one past the last item is caught
            // here.
            if (!static_cast<UI_Popup*>(control)->UserChoose(action.position)) {
                throw ScriptError("'" + action.text + "': '" + action.identifier +
                                  "' has no item " + std::to_string(action.position));
            }
            break;
        case Action::Verb::kPress:
            static_cast<UI_Button*>(control)->UserPress();
            break;
        case Action::Verb::kClose:
            dialog.Close();
            break;
    }
}

namespace {

// A number as typed: 24000, 0.5, -12.25.
std::string NumberText(double value) {
    std::ostringstream text;
    // The default of 6 digits would turn 99999999 into 1e+08; 15 digits keep it whole and still
    // print 0.1 as 0.1.
    text << std::setprecision(15) << value;
    return text.str();
}

}  // namespace

// Compares after the handlers have run, so a value that a handler put in place of the typed one is
// noted too.
void ScriptedPresenter::NoteAdjusted(UI_Dialog& dialog, const Action& action) {
    auto* number = dynamic_cast<UI_NumberEdit*>(dialog.FindNode(action.identifier, true));
    if (number != nullptr && number->GetValue() != action.number) {
        mAdjusted.push_back(action.identifier + " " + NumberText(action.number) + " became " +
                            NumberText(number->GetValue()));
    }
}

void ScriptedPresenter::RunModal(UI_Dialog& dialog) {
    // Taken before the first action, so it stays recorded even if an action throws.
    mAppearances.push_back(SnapshotControls(dialog));
    for (const Action& action : mActions) {
        // Checked before every action, as a handler may have closed the dialog during the previous
        // one.
        if (dialog.IsClosed()) {
            throw ScriptError("'" + action.text + "': the dialog is already closed");
        }
        PerformAction(dialog, action);
        if (action.verb == Action::Verb::kSet) {
            NoteAdjusted(dialog, action);
        }
    }
    if (!dialog.IsClosed()) {
        dialog.Close();
    }
}

}  // namespace qelui
