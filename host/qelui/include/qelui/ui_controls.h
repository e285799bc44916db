// The controls of the toolkit. Setters are for the dialog's code and do not
// notify; the User operations are what presenters call for the user, and
// notify.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelui/ui_control_view.h"

namespace qelui {

#pragma GCC visibility push(default)

// A number the user edits within limits, shown with a number of decimals and
// stepped by an increment.
class UI_NumberEdit : public UI_ControlView {
  public:
    UI_NumberEdit(std::string kind, std::string identifier);
    ~UI_NumberEdit() override;

    // Shown as given, even outside the limits.
    virtual void SetValue(double value);
    virtual double GetValue() const;
    void SetMinValue(double value) { mMinValue = value; }
    void SetMaxValue(double value) { mMaxValue = value; }
    double GetMinValue() const { return mMinValue; }
    double GetMaxValue() const { return mMaxValue; }
    void SetDecimalPlaces(int places) { mDecimalPlaces = places; }
    int GetDecimalPlaces() const { return mDecimalPlaces; }
    void SetIncrement(double increment) { mIncrement = increment; }
    double GetIncrement() const { return mIncrement; }

    // The user entered value: rounded to the decimal places, kept within the
    // limits, then notified.
    void UserSetValue(double value);

  private:
    double mValue = 0.0;
    double mMinValue = 0.0;
    double mMaxValue = 100.0;
    int mDecimalPlaces = 0;
    double mIncrement = 1.0;
};

// A number edit between a label and a unit.
class UI_HotTextNumber : public UI_NumberEdit {
  public:
    explicit UI_HotTextNumber(std::string identifier);
    ~UI_HotTextNumber() override;

    const std::u16string& Label() const { return mLabel; }
    void SetLabel(std::u16string label) { mLabel = std::move(label); }
    const std::u16string& PostLabel() const { return mPostLabel; }
    void SetPostLabel(std::u16string label) { mPostLabel = std::move(label); }

  private:
    std::u16string mLabel;
    std::u16string mPostLabel;
};

// 1 selected, 0 not.
using RadioValue = std::int32_t;

// The radio buttons under one qel_radio_button_group exclude each other:
// selecting one deselects the others. Neither may be selected.
class UI_RadioButton : public UI_ControlView {
  public:
    explicit UI_RadioButton(std::string identifier);
    ~UI_RadioButton() override;

    void SetValue(RadioValue value);
    RadioValue GetValue() const { return mValue; }

    // The user clicked the button: it is selected, then notified.
    void UserClick();

  private:
    RadioValue mValue = 0;
};

// A list of items, one selected; positions are numbered from 0 in the order
// added. -1: nothing selected.
class UI_Popup : public UI_ControlView {
  public:
    explicit UI_Popup(std::string identifier);
    ~UI_Popup() override;

    std::int64_t AddItem(const std::u16string& text);
    const std::vector<std::u16string>& Items() const { return mItems; }
    // A position without an item selects nothing.
    void SetValue(std::int64_t position);
    std::int64_t GetValue() const { return mValue; }

    const std::u16string& Label() const { return mLabel; }
    void SetLabel(std::u16string label) { mLabel = std::move(label); }

    // The user picked the item at position; false (nothing changed, nothing
    // notified) when there is no such item.
    bool UserChoose(std::int64_t position);

  private:
    std::vector<std::u16string> mItems;
    std::int64_t mValue = -1;
    std::u16string mLabel;
};

// A push button; its Name is its label.
class UI_Button : public UI_ControlView {
  public:
    explicit UI_Button(std::string identifier);
    ~UI_Button() override;

    void UserPress() { NotifyUserChange(); }
};

#pragma GCC visibility pop

}  // namespace qelui
