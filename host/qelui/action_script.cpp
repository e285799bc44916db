/*
 * Reads scripts of user actions and finds the control each one works on. kVerbs drives both
 * halves: ParseActionScript takes the word count from it, and FindActionTarget takes the control
 * kind. Parsing needs no dialog, so errors of form surface before anything is shown, while errors
 * that depend on the dialog surface only when an action is matched to it.
 */
#include "qelui/action_script.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "qelui/dialog_snapshot.h"
#include "qelui/ui_controls.h"
#include "qelui/ui_dialog.h"

namespace qelui {
namespace {

std::vector<std::string> Words(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The whole word must be consumed: "12" is accepted, but "12x" stops early and is refused.
// from_chars takes no leading plus sign, so "+5" is refused as well.
template <typename T>
bool ParseNumber(const std::string& word, T& value) {
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    return error == std::errc{} && stop == end;
}

struct VerbRow {
    const char* name;
    Action::Verb verb;
    std::size_t words;  // the verb included
    const char* kind;   // the control kind it works, or null
};

constexpr VerbRow kVerbs[] = {
    {"set", Action::Verb::kSet, 3, kKindHotTextNumber},
    {"click", Action::Verb::kClick, 2, kKindRadioButton},
    {"choose", Action::Verb::kChoose, 3, kKindPopup},
    {"press", Action::Verb::kPress, 2, kKindButton},
    {"close", Action::Verb::kClose, 1, nullptr},
};

const VerbRow& RowOf(Action::Verb verb) {
    for (const VerbRow& row : kVerbs) {
        if (row.verb == verb) {
            return row;
        }
    }
    // Reached only by a verb without a row, so a new Verb needs a row in kVerbs or it is handled
    // as set.
    return kVerbs[0];
}

}  // namespace

ScriptError::ScriptError(const std::string& message) : std::runtime_error(message) {}

ScriptError::~ScriptError() = default;

std::vector<Action> ParseActionScript(std::string_view script) {
    std::vector<Action> actions;
    std::size_t index = 0;
    while (!script.empty()) {
        const std::size_t semicolon = script.find(';');
        const std::string_view piece = script.substr(0, semicolon);
        // The remainder is emptied when no semicolon is left, which ends the loop; a trailing
        // semicolon is therefore harmless.
        script =
            semicolon == std::string_view::npos ? std::string_view{} : script.substr(semicolon + 1);
        const std::vector<std::string> words = Words(piece);
        if (words.empty()) {
            continue;
        }
        // Counts only pieces with words: in "click a; ; press b" the press is action 2.
        ++index;
        // Joined with single spaces, so messages show the action without the script's own spacing
        // or line breaks.
        std::string text;
        for (const std::string& word : words) {
            text += (text.empty() ? "" : " ") + word;
        }
        const std::string where = "action " + std::to_string(index) + " '" + text + "': ";
        const VerbRow* row = nullptr;
        for (const VerbRow& candidate : kVerbs) {
            if (words[0] == candidate.name) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            throw ScriptError(where + "unknown action (set, click, choose, press or close)");
        }
        // The count includes the verb, so set needs 3 words and its message says 2 arguments.
        if (words.size() != row->words) {
            throw ScriptError(where + "expected " + std::to_string(row->words - 1) +
                              " argument(s)");
        }
        Action action{
            .verb = row->verb, .identifier = words.size() > 1 ? words[1] : "", .text = text};
        // from_chars also reads "inf" and "nan", hence the finite check. words[2] exists because
        // the word count was checked above.
        if (row->verb == Action::Verb::kSet &&
            (!ParseNumber(words[2], action.number) || !std::isfinite(action.number))) {
            throw ScriptError(where + "'" + words[2] + "' is not a number");
        }
        // Only the sign can be checked here; whether the item exists is known once UserChoose sees
        // the pop-up.
        if (row->verb == Action::Verb::kChoose &&
            (!ParseNumber(words[2], action.position) || action.position < 0)) {
            throw ScriptError(where + "'" + words[2] + "' is not an item position");
        }
        actions.push_back(std::move(action));
    }
    return actions;
}

// The kind check here is what lets PerformAction cast the result statically to the verb's control
// class.
UI_ControlView* FindActionTarget(UI_Dialog& dialog, const Action& action) {
    const VerbRow& row = RowOf(action.verb);
    if (row.kind == nullptr) {
        return nullptr;
    }
    const std::string where = "'" + action.text + "': ";
    UI_Node* node = dialog.FindNode(action.identifier, true);
    if (node == nullptr) {
        // The controls the verb could have meant, so the user can pick one.
        std::string names;
        // Only controls of the verb's kind are listed; with none, the message ends after the
        // missing identifier.
        for (const ControlState& state : SnapshotControls(dialog)) {
            if (state.kind == row.kind) {
                names += (names.empty() ? "" : ", ") + state.identifier;
            }
        }
        throw ScriptError(
            where + "the dialog has no control '" + action.identifier + "'" +
            (names.empty() ? std::string() : "; " + std::string(row.name) + " works " + names));
    }
    // Layout nodes such as rows fail the cast; controls of another kind fail the comparison, which
    // compares text because Kind() is a std::string.
    auto* control = dynamic_cast<UI_ControlView*>(node);
    if (control == nullptr || node->Kind() != row.kind) {
        throw ScriptError(where + "'" + action.identifier + "' is a " + node->Kind() + ", not a " +
                          row.kind);
    }
    if (control->IsDisabled()) {
        throw ScriptError(where + "'" + action.identifier + "' is disabled");
    }
    return control;
}

}  // namespace qelui
