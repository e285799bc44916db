/*
 * Implements the controls' values and the rules that keep them consistent. Setters change the
 * value silently, while the User operations store the new value first and then notify, so handlers
 * already see the result.
 */
#include "qelui/ui_controls.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qelui {

UI_NumberEdit::UI_NumberEdit(std::string kind, std::string identifier)
    : UI_ControlView(std::move(kind), std::move(identifier)) {}

UI_NumberEdit::~UI_NumberEdit() = default;

void UI_NumberEdit::SetValue(double value) {
    mValue = value;
}

double UI_NumberEdit::GetValue() const {
    return mValue;
}

void UI_NumberEdit::UserSetValue(double value) {
    // Limited to 0 to 15 places, so a negative setting rounds to whole numbers.
    const double scale = std::pow(10.0, std::clamp(mDecimalPlaces, 0, 15));
    // With 2 places, 1.234 becomes 123.4, then 123, then 1.23.
    const double rounded = std::round(value * scale) / scale;
    // A huge value can overflow when scaled; it is then used unrounded.
    mValue = std::isfinite(rounded) ? rounded : value;
    // Clamping comes after rounding, so the limits win: with 1 place and a maximum of 0.25, 0.26
    // rounds to 0.3 and ends as 0.25. std::clamp needs low <= high, so a minimum above the maximum
    // is replaced by the maximum.
    mValue = std::clamp(mValue, std::min(mMinValue, mMaxValue), mMaxValue);
    NotifyUserChange();
}

UI_HotTextNumber::UI_HotTextNumber(std::string identifier)
    : UI_NumberEdit(kKindHotTextNumber, std::move(identifier)) {}

UI_HotTextNumber::~UI_HotTextNumber() = default;

namespace {

// The radio buttons that share button's group, button included.
void CollectRadioButtons(UI_Node& node, std::vector<UI_RadioButton*>& buttons) {
    for (const UI_NodePtr& child : node.Children()) {
        if (auto* button = dynamic_cast<UI_RadioButton*>(child.get())) {
            // A nested group is not entered, so its buttons keep their own selection.
            buttons.push_back(button);
        } else if (child->Kind() != kKindRadioButtonGroup) {
            CollectRadioButtons(*child, buttons);
        }
    }
}

// The nearest enclosing group counts, however many rows or columns lie between; null when there is
// none.
UI_Node* GroupOf(const UI_Node& button) {
    for (UI_Node* node = button.Parent(); node != nullptr; node = node->Parent()) {
        if (node->Kind() == kKindRadioButtonGroup) {
            return node;
        }
    }
    return nullptr;
}

}  // namespace

UI_RadioButton::UI_RadioButton(std::string identifier)
    : UI_ControlView(kKindRadioButton, std::move(identifier)) {}

UI_RadioButton::~UI_RadioButton() = default;

void UI_RadioButton::SetValue(RadioValue value) {
    // Any nonzero value is stored as 1. Deselecting stops here and leaves the whole group possibly
    // unselected.
    mValue = value != 0 ? 1 : 0;
    if (mValue == 0) {
        return;
    }
    if (UI_Node* group = GroupOf(*this)) {
        std::vector<UI_RadioButton*> buttons;
        CollectRadioButtons(*group, buttons);
        for (UI_RadioButton* other : buttons) {
            if (other != this) {
                // Written directly, so the deselected buttons send no notification.
                other->mValue = 0;
            }
        }
    }
}

void UI_RadioButton::UserClick() {
    // Notifies even when the button was already selected.
    SetValue(1);
    NotifyUserChange();
}

UI_Popup::UI_Popup(std::string identifier) : UI_ControlView(kKindPopup, std::move(identifier)) {}

UI_Popup::~UI_Popup() = default;

std::int64_t UI_Popup::AddItem(const std::u16string& text) {
    mItems.push_back(text);
    return static_cast<std::int64_t>(mItems.size()) - 1;
}

void UI_Popup::SetValue(std::int64_t position) {
    const bool valid = position >= 0 && position < static_cast<std::int64_t>(mItems.size());
    // Items must be added first: position 0 on an empty list gives -1.
    mValue = valid ? position : -1;
}

bool UI_Popup::UserChoose(std::int64_t position) {
    // Unlike SetValue, a bad position keeps the current selection.
    if (position < 0 || position >= static_cast<std::int64_t>(mItems.size())) {
        return false;
    }
    mValue = position;
    NotifyUserChange();
    return true;
}

UI_Button::UI_Button(std::string identifier) : UI_ControlView(kKindButton, std::move(identifier)) {}

UI_Button::~UI_Button() = default;

}  // namespace qelui
