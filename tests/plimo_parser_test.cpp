// The layout language: the module's own script, and clear errors for bad ones.
#include "qelplimo/plimo_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "qelplimo/plimo_builder.h"
#include "qelui/ui_controls.h"
#include "qelui/ui_dialog.h"

namespace {

using ::testing::HasSubstr;

// Follows the layout language from script bytes to the built node tree. The first tests read the
// module's layout file and check its bytes and key strings; the next parses it, builds nodes from
// the result and compares their kinds, names and values. The error tests use short scripts, and a
// fault may come from either ParsePlimoText or BuildPlimoNodes, both of which report a PlimoError
// with a position.
std::string ReadFile(const char* path) {
    // Binary mode keeps the CR LF pairs as they are on platforms that would translate them, which
    // the line-ending check relies on.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lists the node first and then each child's whole subtree, from first to last. The list is flat,
// so it shows the order of the nodes but not how deep each one sits.
std::vector<std::string> KindsInOrder(const qelui::UI_Node& node) {
    std::vector<std::string> kinds = {node.Kind()};
    for (const auto& child : node.Children()) {
        for (const auto& kind : KindsInOrder(*child)) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

TEST(PlimoParserTest, TheToneSettingsLayoutIsAsciiWithCrLfAndNoTerminator) {
    const std::string text = ReadFile(TESTORA_LAYOUT_PATH);
    // Calling back() on an empty string is undefined, so a layout that could not be read must stop
    // the test here.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative
        // numbers, and they would pass.
        ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80) << "offset " << i;
        if (text[i] == '\n') {
            // Testing i > 0 first keeps a line feed at offset 0 from reading in front of the text.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at offset " << i;
        }
    }
}

// Every text is a localisation key that hosts translate by name: the keys
// must stand exactly as they are.
TEST(PlimoParserTest, TheToneSettingsLayoutCarriesItsKeys) {
    const std::string text = ReadFile(TESTORA_LAYOUT_PATH);
    // The prefix starts with the opening quote and the loop adds the closing one, so a key matches
    // only as a complete quoted string, with no text added at either end.
    const std::string prefix = "\"$$$/Vexlan/Importers/Testora/ToneSettingsWithIdentifiersDialog/";
    for (const char* key :
         {"Title=Tone Settings", "AudioSettings=Audio Settings", "SteadyTones=Steady Tones",
          "Hertz=Hz", "ToneFrequency=Tone Frequency:", "decibels=dB",
          "Amplitude=Amplitude:", "IdentifyChannels=Identify Channels", "Format=Format:"}) {
        EXPECT_NE(text.find(prefix + key + "\""), std::string::npos) << key;
    }
}

TEST(PlimoParserTest, TheToneSettingsLayoutBuildsItsTree) {
    const qelplimo::PlimoLayout layout = qelplimo::ParsePlimoText(ReadFile(TESTORA_LAYOUT_PATH));
    EXPECT_EQ(layout.name, "ToneSettingsWithIdentifiersDialog");
    const qelui::UI_NodePtr view = qelplimo::BuildPlimoNodes(layout.view);
    // The two buttons at the end belong to qel_ok_cancel_row, which brings its own: the last
    // script in the error test clashes with 'okButton' merely by naming that row.
    EXPECT_EQ(
        KindsInOrder(*view),
        (std::vector<std::string>{"qel_dialog", "column", "qel_groupbox", "qel_radio_button_group",
                                  "qel_radio_button", "qel_groupbox", "row", "qel_hot_text_number",
                                  "qel_hot_text_number", "qel_radio_button", "qel_groupbox",
                                  "qel_popup", "qel_ok_cancel_row", "qel_button", "qel_button"}));
    // The script holds the whole key, "$$$/.../Title=Tone Settings"; the node's name is only the
    // part after the '='.
    EXPECT_EQ(view->Name(), u"Tone Settings");
    EXPECT_EQ(view->Layout().spacing, 15);

    auto* frequency =
        dynamic_cast<qelui::UI_HotTextNumber*>(view->FindNode("frequencyHotTextNumber", true));
    auto* amplitude =
        dynamic_cast<qelui::UI_HotTextNumber*>(view->FindNode("amplitudeHotTextNumber", true));
    // The cast gives null both for a missing node and for one of another kind, so this covers both
    // before the pointers are used.
    ASSERT_TRUE(frequency && amplitude);
    EXPECT_EQ(frequency->GetValue(), 1000.0);
    EXPECT_EQ(frequency->GetMinValue(), 1.0);
    EXPECT_EQ(frequency->GetMaxValue(), 24000.0);
    EXPECT_EQ(frequency->GetDecimalPlaces(), 1);
    EXPECT_EQ(frequency->GetIncrement(), 10.0);
    EXPECT_EQ(frequency->Label(), u"Tone Frequency:");
    EXPECT_EQ(frequency->PostLabel(), u"Hz");
    // This is 0.25 of full scale in decibels, 20 * log10(0.25). The comparison is exact, so the
    // parser must yield the same double as the compiler does for this literal.
    EXPECT_EQ(amplitude->GetValue(), -12.041199826559248);
    EXPECT_EQ(amplitude->GetMinValue(), -300.0);
    EXPECT_EQ(amplitude->GetMaxValue(), 0.0);
    EXPECT_EQ(amplitude->GetIncrement(), 0.1);
    EXPECT_EQ(amplitude->PostLabel(), u"dB");
    EXPECT_EQ(frequency->Layout().minWidth, 80);

    auto* steady = dynamic_cast<qelui::UI_RadioButton*>(view->FindNode("steadyTonesBtn", true));
    ASSERT_NE(steady, nullptr);
    EXPECT_EQ(steady->GetValue(), 1);
    EXPECT_EQ(steady->Name(), u"Steady Tones");
    auto* popup = dynamic_cast<qelui::UI_Popup*>(view->FindNode("identifierFormatPopup", true));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Label(), u"Format:");
    EXPECT_NE(dynamic_cast<qelui::UI_Button*>(view->FindNode("okButton", true)), nullptr);
    EXPECT_NE(dynamic_cast<qelui::UI_Button*>(view->FindNode("cancelButton", true)), nullptr);
}

TEST(PlimoParserTest, BadScriptsNameTheLineAndColumn) {
    struct Case {
        const char* script;
        int line;
        int column;
        const char* message;
    };
    // Lines and columns count from 1, and CR LF ends a line once. An error points at what is
    // wrong: for "spacing: 1.5" at the value, column 26, and for an unknown attribute at its name,
    // column 17. When two attributes contradict each other, as minValue and maxValue do, it points
    // at the node's kind, column 19. At the end of the text it points just past the last
    // character, so "layout" alone gives column 7.
    const Case cases[] = {
        {"", 1, 1, "expected 'layout'"},
        {"layout", 1, 7, "expected the layout's name"},
        {"layout L\r\nview", 2, 5, "expected a node kind"},
        {"layout L\r\nview qel_dialog(name: 'x)", 2, 23, "unterminated string"},
        {"layout L\nview qel_dialog(spacing 15)", 2, 25, "expected ':'"},
        {"layout L\nview qel_dialog(spacing: 1e999)", 2, 26, "not a number"},
        {"layout L\nview qel_dialog {\n  column {\n", 4, 1, "missing '}'"},
        {"layout L\nview qel_dialog } ", 2, 17, "after the view"},
        {"layout L\nview qel_dialog(a: 1,)", 2, 22, "expected an attribute name"},
        {"layout L\nview qel_dialog @", 2, 17, "unexpected '@'"},
        {"layout L\nview qel_dialog(name: \"\xC3\xA9\")", 2, 24, "not printable ASCII"},
        {"layout L\nview qel_window", 2, 6, "unknown node kind 'qel_window'"},
        {"layout L\nview qel_dialog(colour: 'red')", 2, 17, "unknown attribute 'colour'"},
        {"layout L\nview qel_dialog(spacing: 'ten')", 2, 26, "'spacing' takes a number"},
        {"layout L\nview qel_dialog(spacing: 1.5)", 2, 26, "whole number"},
        {"layout L\nview qel_dialog(canResize: 'no')", 2, 28, "'true' or 'false'"},
        {"layout L\nview qel_dialog(spacing: 1, spacing: 2)", 2, 29, "given twice"},
        {"layout L\nview qel_dialog { qel_popup(identifier: 'a') qel_popup(identifier: 'a') }", 2,
         68, "used twice"},
        {"layout L\nview qel_dialog { qel_popup { row } }", 2, 31, "takes no children"},
        {"layout L\nview qel_dialog { qel_hot_text_number(minValue: 2, maxValue: 1) }", 2, 19,
         "minValue is above maxValue"},
        {"layout L\nview qel_dialog { qel_popup(identifier: 'okButton') qel_ok_cancel_row }", 2, 53,
         "'okButton' is used twice"},
    };
    for (const Case& c : cases) {
        try {
            const auto layout = qelplimo::ParsePlimoText(c.script);
            // Some faults show up only once nodes are built, so both steps stand in the same try
            // block.
            qelplimo::BuildPlimoNodes(layout.view);
            // Reached only when neither step threw, which means a bad script was accepted.
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const qelplimo::PlimoError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.script << " -> " << e.what();
            EXPECT_EQ(e.Column(), c.column) << c.script << " -> " << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.script;
            // The text must carry the position too, for callers that show only what(), and in the
            // same numbers as Line() and Column().
            EXPECT_THAT(e.what(), HasSubstr("line " + std::to_string(c.line) + ", column " +
                                            std::to_string(c.column) + ": "));
        }
    }
}

TEST(PlimoParserTest, DeepNestingIsRefusedNotRecursedInto) {
    // None of the braces is closed, so the script is wrong at whatever depth parsing stops. What
    // matters is that the parser ends with a PlimoError instead of using up the stack on 100000
    // levels.
    std::string script = "layout L\nview qel_dialog";
    for (int i = 0; i < 100000; ++i) {
        script += " { column";
    }
    EXPECT_THROW(qelplimo::ParsePlimoText(script), qelplimo::PlimoError);
}

}  // namespace
