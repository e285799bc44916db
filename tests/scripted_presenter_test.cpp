// The toolkit's node model under the scripted presenter: user actions notify,
// the dialog's own setters do not, and impossible actions are clear errors.
#include "qelui/scripted_presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "qelui/ui_controls.h"
#include "qelui/ui_dialog.h"

namespace {

using ::testing::HasSubstr;

// A dialog with one control of each kind, two radio buttons in a group, and
// a log of the notifications.
struct Fixture {
    // The change handlers capture this, so a Fixture has to stay where it was built: a copied or
    // moved one would leave them writing to the log of the first object.
    Fixture() {
        dialog = new qelui::UI_Dialog("dialog");
        qelui::UI_NodePtr group = new qelui::UI_Node(qelui::kKindRadioButtonGroup, "group");
        first = new qelui::UI_RadioButton("first");
        second = new qelui::UI_RadioButton("second");
        group->AddChild(first);
        group->AddChild(second);
        dialog->AddChild(group);
        number = new qelui::UI_HotTextNumber("number");
        // The expected numbers in the tests below come from these three settings: 250 is cut to
        // 100, -7 is raised to 1, and 12.34 becomes 12.3.
        number->SetMinValue(1.0);
        number->SetMaxValue(100.0);
        number->SetDecimalPlaces(1);
        popup = new qelui::UI_Popup("popup");
        popup->AddItem(u"zero");
        popup->AddItem(u"one");
        button = new qelui::UI_Button("button");
        for (qelui::UI_ControlView* control : std::initializer_list<qelui::UI_ControlView*>{
                 first.get(), second.get(), number.get(), popup.get(), button.get()}) {
            // The radio buttons are already in the dialog through their group. Adding them here as
            // well would give them a second parent.
            if (control != first.get() && control != second.get()) {
                dialog->AddChild(control);
            }
            control->NotifyWhenChanged(boost::make_shared<qelui::UI_ControlView::ChangeFunction>(
                [this](qelui::MessageT<qelui::UI_Node>* message) {
                    // The sender's identifier is stored, so the log shows which control notified
                    // and in what order.
                    log.push_back(message->GetSender()->Identifier());
                }));
        }
    }
    boost::intrusive_ptr<qelui::UI_Dialog> dialog;
    boost::intrusive_ptr<qelui::UI_RadioButton> first, second;
    boost::intrusive_ptr<qelui::UI_HotTextNumber> number;
    boost::intrusive_ptr<qelui::UI_Popup> popup;
    boost::intrusive_ptr<qelui::UI_Button> button;
    std::vector<std::string> log;
};

// The values set through the setters also prepare the script: with first on and popup at 1, "click
// second" and "choose popup 0" are real changes and not repeats of the current state.
TEST(ScriptedPresenterTest, OnlyTheUsersActionsNotify) {
    Fixture f;
    f.number->SetValue(5.0);
    f.first->SetValue(1);
    f.popup->SetValue(1);
    EXPECT_TRUE(f.log.empty());

    // The blank before one semicolon and the semicolon at the end are deliberate input: neither
    // may produce an extra action or an error.
    qelui::ScriptedPresenter presenter(
        "set number 250.26; click second; choose popup 0 ; press button;");
    presenter.RunModal(*f.dialog);
    // There is one entry for each action. Clicking second also turns first off, but that side
    // effect must not add "first" to the log.
    EXPECT_EQ(f.log, (std::vector<std::string>{"number", "second", "popup", "button"}));
    EXPECT_EQ(f.number->GetValue(), 100.0);  // kept within the limits
    EXPECT_EQ(f.first->GetValue(), 0);       // the group's buttons exclude each other
    EXPECT_EQ(f.second->GetValue(), 1);
    EXPECT_EQ(f.popup->GetValue(), 0);
    EXPECT_TRUE(f.dialog->IsClosed());  // still open after the script: closed

    // One RunModal gives one appearance, and it holds the state before the script ran: first is
    // still 1 and number still 5, although they end as 0 and 100. The group itself is not among
    // the five entries, which follow the order first, second, number, popup, button.
    ASSERT_EQ(presenter.Appearances().size(), 1u);
    const auto& shown = presenter.Appearances()[0];
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].identifier, "first");
    EXPECT_EQ(shown[0].value, 1.0);
    EXPECT_EQ(shown[2].value, 5.0);
    EXPECT_EQ(shown[3].items, (std::vector<std::u16string>{u"zero", u"one"}));
}

TEST(ScriptedPresenterTest, NumbersAreRoundedToTheirDecimalPlaces) {
    // 12.36 going up to 12.4 shows rounding and not truncation. -7 needs no rounding, but the
    // minimum of 1 lifts it.
    const std::pair<const char*, double> cases[] = {
        {"set number 12.34", 12.3}, {"set number 12.36", 12.4}, {"set number -7", 1.0}};
    for (const auto& [script, value] : cases) {
        Fixture f;
        qelui::ScriptedPresenter(script).RunModal(*f.dialog);
        EXPECT_DOUBLE_EQ(f.number->GetValue(), value) << script;
    }
}

// What a control made of a typed number, when it was not that number.
TEST(ScriptedPresenterTest, AdjustedNumbersAreNoted) {
    Fixture f;
    qelui::ScriptedPresenter presenter(
        "set number 250; set number 12.5; set number 12.34; set number -7");
    presenter.RunModal(*f.dialog);
    // 12.5 is missing from the list because it fits both the limits and the single decimal place,
    // so the control kept it as typed. The others appear in script order.
    EXPECT_EQ(presenter.Adjusted(),
              (std::vector<std::string>{"number 250 became 100", "number 12.34 became 12.3",
                                        "number -7 became 1"}));
}

TEST(ScriptedPresenterTest, BadScriptsAreRefusedBeforeAnythingRuns) {
    // Actions are counted from 1, and the count in the argument message leaves out the verb: "set
    // number" has one argument where two are expected. In the third row a valid first action does
    // not save the script.
    const std::pair<const char*, const char*> cases[] = {
        {"wave number", "action 1 'wave number': unknown action"},
        {"set number", "action 1 'set number': expected 2 argument(s)"},
        {"press button; set number ten", "action 2 'set number ten': 'ten' is not a number"},
        {"set number nan", "'nan' is not a number"},
        {"choose popup -1", "'-1' is not an item position"},
        {"close now", "expected 0 argument(s)"},
    };
    for (const auto& [script, message] : cases) {
        try {
            // Construction alone has to throw. No dialog exists in this test, so these checks can
            // depend on nothing but the script's text.
            qelui::ScriptedPresenter presenter(script);
            ADD_FAILURE() << "accepted: " << script;
        } catch (const qelui::ScriptError& e) {
            EXPECT_THAT(e.what(), HasSubstr(message));
        }
    }
}

TEST(ScriptedPresenterTest, ActionsThatCannotBeDoneAreErrors) {
    // These scripts are well formed and fail only against the dialog. A wrong identifier is
    // answered with the controls that the verb does work on, a wrong kind with both kinds. The
    // popup has items 0 and 1, so 2 is the first position past the end.
    const std::pair<const char*, const char*> cases[] = {
        {"press missing", "the dialog has no control 'missing'; press works button"},
        {"click third", "no control 'third'; click works first, second"},
        {"press number", "'number' is a qel_hot_text_number, not a qel_button"},
        {"set popup 1", "'popup' is a qel_popup, not a qel_hot_text_number"},
        {"click group", "'group' is a qel_radio_button_group, not a qel_radio_button"},
        {"choose popup 2", "'popup' has no item 2"},
        {"set disabled 3", "'disabled' is disabled"},
        {"close; press button", "the dialog is already closed"},
    };
    for (const auto& [script, message] : cases) {
        // Each case gets its own dialog, because a script such as "close; press button" changes it
        // before failing.
        Fixture f;
        boost::intrusive_ptr<qelui::UI_HotTextNumber> disabled =
            new qelui::UI_HotTextNumber("disabled");
        disabled->SetDisabled(true);
        f.dialog->AddChild(disabled);
        qelui::ScriptedPresenter presenter(script);
        try {
            presenter.RunModal(*f.dialog);
            ADD_FAILURE() << "done: " << script;
        } catch (const qelui::ScriptError& e) {
            EXPECT_THAT(e.what(), HasSubstr(message)) << script;
        }
        // A refused action must not notify either. The one action that succeeds here, close, adds
        // nothing to the log.
        EXPECT_TRUE(f.log.empty()) << script;
    }
}

}  // namespace
