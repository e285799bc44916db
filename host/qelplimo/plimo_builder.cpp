/*
 * Checks a parsed node tree against a table of kinds and their attributes, and turns it into qelui
 * nodes. Builder walks the tree from the top: for each node it finds the table row, checks the
 * attributes, makes the object, applies the attributes and then builds the children. Values are
 * checked before they are applied, because the conversions that follow rely on their type and
 * range. The identifiers claimed so far are the one piece of state carried from node to node. The
 * first error throws a PlimoError with a place in the script, and no tree is returned.
 */
#include "qelplimo/plimo_builder.h"

#include <cmath>
#include <set>

#include "qelcore/localizer.h"
#include "qelui/ui_controls.h"
#include "qelui/ui_dialog.h"

namespace qelplimo {
namespace {

using qelui::UI_NodePtr;

// What an attribute's value must be.
enum class ValueKind {
    kIdentifier,  // 'string'
    kText,        // "localisation key"
    kInteger,     // whole number, 0 .. 10000
    kNumber,      // any number
    kPlaces,      // decimal places, 0 .. 15
    kBoolean,     // 'true' or 'false'
    kState,       // 'checked' or 'unchecked'
    kString,      // any 'string'
    kAlignment,   // align_fill, align_left, align_right, align_center
};

struct AttributeRow {
    const char* name;
    ValueKind kind;
};

// Allowed on every node.
constexpr AttributeRow kCommonAttributes[] = {
    {"identifier", ValueKind::kIdentifier},     {"spacing", ValueKind::kInteger},
    {"horizontalSpacing", ValueKind::kInteger}, {"verticalSpacing", ValueKind::kInteger},
    {"minWidth", ValueKind::kInteger},          {"minHeight", ValueKind::kInteger},
    {"horizontal", ValueKind::kAlignment},
};

// takesChildren is about children written in the script; the OK/Cancel row has it false and still
// gets two buttons from Build.
struct KindRow {
    const char* kind;
    bool takesChildren;
    std::vector<AttributeRow> attributes;  // beyond the common ones
};

// Built on first use and never changed, so pointers into its rows stay valid during a build. A new
// attribute needs an entry here and, unless storing its text with SetOption is enough, a branch in
// Apply.
const std::vector<KindRow>& Kinds() {
    static const std::vector<KindRow> kinds = {
        {qelui::kKindDialog,
         true,
         {{"name", ValueKind::kText},
          {"canResize", ValueKind::kBoolean},
          {"resizeChildren", ValueKind::kBoolean}}},
        {qelui::kKindColumn, true, {}},
        {qelui::kKindRow, true, {}},
        {qelui::kKindGroupBox,
         true,
         {{"name", ValueKind::kText}, {"headerType", ValueKind::kString}}},
        {qelui::kKindRadioButtonGroup, true, {{"showBorder", ValueKind::kBoolean}}},
        {qelui::kKindRadioButton,
         false,
         {{"name", ValueKind::kText}, {"state", ValueKind::kState}}},
        {qelui::kKindHotTextNumber,
         false,
         {{"postLabel", ValueKind::kText},
          {"value", ValueKind::kNumber},
          {"minValue", ValueKind::kNumber},
          {"maxValue", ValueKind::kNumber},
          {"decimalPlaces", ValueKind::kPlaces},
          {"increment", ValueKind::kNumber},
          {"label", ValueKind::kText},
          {"overwritePostLabel", ValueKind::kBoolean}}},
        {qelui::kKindPopup, false, {{"label", ValueKind::kText}}},
        {qelui::kKindOkCancelRow, false, {}},
        {qelui::kKindButton, false, {{"name", ValueKind::kText}}},
    };
    return kinds;
}

// Does not return, so code after a failed check may rely on it: Build uses row and kind without a
// further null test.
[[noreturn]] void Fail(PlimoPosition at, const std::string& message) {
    throw PlimoError(at.line, at.column, message);
}

std::u16string Localized(const std::string& key) {
    return qelcore::Localizer::Get().GetLocalizedString(key);
}

// Throws at the value's position, not the attribute's, when the value does not fit kind. The type
// is tested before the content, since number is meaningful only for a number.
void CheckValue(const PlimoAttribute& attribute, ValueKind kind) {
    const PlimoValue& value = attribute.value;
    const std::string where = "'" + attribute.name + "' ";
    auto expectType = [&](PlimoValue::Type type, const char* what) {
        if (value.type != type) {
            Fail(value.position, where + "takes " + what);
        }
    };
    auto expectWhole = [&](int most) {
        expectType(PlimoValue::Type::kNumber, "a number");
        // The comparison with floor refuses fractions: 2.5 against 2 fails, while 1e3 passes as
        // 1000. The bound also keeps Apply's cast to int in range.
        if (value.number != std::floor(value.number) || value.number < 0 || value.number > most) {
            Fail(value.position, where + "takes a whole number from 0 to " + std::to_string(most));
        }
    };
    switch (kind) {
        case ValueKind::kIdentifier:
            expectType(PlimoValue::Type::kString, "an identifier in single quotes");
            // The parser lets no line end into a string, so space and tab are the blanks left to
            // refuse. An empty identifier would look like a node without one.
            if (value.text.empty() || value.text.find_first_of(" \t") != std::string::npos) {
                Fail(value.position, where + "must be a word without spaces");
            }
            break;
        case ValueKind::kText:
            expectType(PlimoValue::Type::kText, "a text in double quotes");
            break;
        case ValueKind::kInteger:
            expectWhole(10000);
            break;
        case ValueKind::kNumber:
            expectType(PlimoValue::Type::kNumber, "a number");
            break;
        case ValueKind::kPlaces:
            expectWhole(15);
            break;
        case ValueKind::kBoolean:
            // Booleans are quoted: canResize: 'true' passes, while a bare true is a name and is
            // refused.
            expectType(PlimoValue::Type::kString, "'true' or 'false'");
            if (value.text != "true" && value.text != "false") {
                Fail(value.position, where + "takes 'true' or 'false'");
            }
            break;
        case ValueKind::kState:
            expectType(PlimoValue::Type::kString, "'checked' or 'unchecked'");
            if (value.text != "checked" && value.text != "unchecked") {
                Fail(value.position, where + "takes 'checked' or 'unchecked'");
            }
            break;
        case ValueKind::kString:
            expectType(PlimoValue::Type::kString, "a string in single quotes");
            break;
        case ValueKind::kAlignment:
            // Alignments work the other way round from the quoted words above: the bare name
            // passes and 'align_fill' in quotes is refused.
            expectType(PlimoValue::Type::kName,
                       "align_fill, align_left, align_right or align_center");
            if (value.text != "align_fill" && value.text != "align_left" &&
                value.text != "align_right" && value.text != "align_center") {
                Fail(value.position,
                     where + "takes align_fill, align_left, align_right or align_center");
            }
            break;
    }
}

// Kinds without a branch, such as columns and rows, become a plain UI_Node that is given the kind.
// A kind whose attributes Apply sets through a cast needs its branch here, or the cast gives null
// and the values end up as options.
UI_NodePtr MakeNode(const std::string& kind, const std::string& identifier) {
    if (kind == qelui::kKindDialog) {
        return new qelui::UI_Dialog(identifier);
    }
    if (kind == qelui::kKindRadioButton) {
        return new qelui::UI_RadioButton(identifier);
    }
    if (kind == qelui::kKindHotTextNumber) {
        return new qelui::UI_HotTextNumber(identifier);
    }
    if (kind == qelui::kKindPopup) {
        return new qelui::UI_Popup(identifier);
    }
    if (kind == qelui::kKindButton) {
        return new qelui::UI_Button(identifier);
    }
    return new qelui::UI_Node(kind, identifier);
}

// Puts one checked attribute's value into the node.
void Apply(qelui::UI_Node& node, const PlimoAttribute& attribute) {
    const std::string& name = attribute.name;
    const PlimoValue& value = attribute.value;
    qelui::LayoutHints& layout = node.Layout();
    // Only whole-number attributes, checked to lie in 0 .. 10000, are
    // converted: any other number may be far outside the range of int.
    const auto whole = [&value] { return static_cast<int>(value.number); };
    // The layout attributes are matched by name first, whatever the node's class; the casts below
    // sort out names whose target depends on it, such as label.
    if (name == "spacing") {
        layout.spacing = whole();
    } else if (name == "horizontalSpacing") {
        layout.horizontalSpacing = whole();
    } else if (name == "verticalSpacing") {
        layout.verticalSpacing = whole();
    } else if (name == "minWidth") {
        layout.minWidth = whole();
    } else if (name == "minHeight") {
        layout.minHeight = whole();
    } else if (name == "horizontal") {
        // Only align_fill sets the layout hint; the option keeps the exact word, so the other
        // three can still be told apart.
        layout.fillHorizontally = value.text == "align_fill";
        node.SetOption(name, value.text);
    } else if (name == "name") {
        node.SetName(Localized(value.text));
    } else if (auto* number = dynamic_cast<qelui::UI_HotTextNumber*>(&node)) {
        // A number field handles all its remaining names in this branch, so its label does not
        // reach the popup case below.
        if (name == "value") {
            number->SetValue(value.number);
        } else if (name == "minValue") {
            number->SetMinValue(value.number);
        } else if (name == "maxValue") {
            number->SetMaxValue(value.number);
        } else if (name == "decimalPlaces") {
            number->SetDecimalPlaces(whole());
        } else if (name == "increment") {
            number->SetIncrement(value.number);
        } else if (name == "label") {
            number->SetLabel(Localized(value.text));
        } else if (name == "postLabel") {
            number->SetPostLabel(Localized(value.text));
        } else {
            node.SetOption(name, value.text);
        }
    } else if (auto* popup = dynamic_cast<qelui::UI_Popup*>(&node); popup && name == "label") {
        popup->SetLabel(Localized(value.text));
    } else if (auto* radio = dynamic_cast<qelui::UI_RadioButton*>(&node);
               radio && name == "state") {
        radio->SetValue(value.text == "checked" ? 1 : 0);
    } else if (name != "identifier") {
        node.SetOption(name, value.text);
    }
}

// One instance builds one view, so identifiers must differ across the whole tree and not just
// among siblings.
class Builder {
  public:
    // Recursion goes as deep as the source tree, which the parser limits to kMaxPlimoDepth. A node
    // has its attributes applied before its first child is built.
    UI_NodePtr Build(const PlimoNode& source) {
        const KindRow* row = nullptr;
        for (const KindRow& candidate : Kinds()) {
            if (source.kind == candidate.kind) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            Fail(source.position, "unknown node kind '" + source.kind + "'");
        }
        std::set<std::string> seen;
        std::string identifier;
        for (const PlimoAttribute& attribute : source.attributes) {
            const ValueKind* kind = nullptr;
            for (const AttributeRow& allowed : kCommonAttributes) {
                // Keeps the earlier match when this name differs. The kind's own rows come second,
                // so an entry there would win over a common one of the same name.
                kind = attribute.name == allowed.name ? &allowed.kind : kind;
            }
            for (const AttributeRow& allowed : row->attributes) {
                kind = attribute.name == allowed.name ? &allowed.kind : kind;
            }
            if (kind == nullptr) {
                Fail(attribute.position,
                     "unknown attribute '" + attribute.name + "' for " + source.kind);
            }
            // insert reports false for a name already seen, so a repeat is refused even when both
            // values agree.
            if (!seen.insert(attribute.name).second) {
                Fail(attribute.position, "'" + attribute.name + "' is given twice");
            }
            CheckValue(attribute, *kind);
            if (attribute.name == "identifier") {
                identifier = attribute.value.text;
                // Only identifiers that are given are claimed, so several nodes may go without
                // one.
                Claim(identifier, attribute.value.position);
            }
        }
        if (!row->takesChildren && !source.children.empty()) {
            Fail(source.children.front().position, source.kind + " takes no children");
        }

        UI_NodePtr node = MakeNode(source.kind, identifier);
        for (const PlimoAttribute& attribute : source.attributes) {
            Apply(*node, attribute);
        }
        // The two limits can stand in either order in the script, so they are compared once all
        // attributes are in. Equal limits pass.
        if (auto* number = dynamic_cast<qelui::UI_NumberEdit*>(node.get());
            number != nullptr && number->GetMinValue() > number->GetMaxValue()) {
            Fail(source.position, "minValue is above maxValue");
        }
        if (source.kind == qelui::kKindOkCancelRow) {
            // The buttons claim their identifiers like written ones, so a second such row in a
            // view, or another control using one of the names, fails. They have no place of their
            // own in the script, so errors point at the row.
            AddButton(*node, qelui::kOkButton, "$$$/qelui/Button/OK=OK", source.position);
            AddButton(*node, qelui::kCancelButton, "$$$/qelui/Button/Cancel=Cancel",
                      source.position);
        }
        for (const PlimoNode& child : source.children) {
            node->AddChild(Build(child));
        }
        return node;
    }

  private:
    void Claim(const std::string& identifier, PlimoPosition at) {
        if (!mIdentifiers.insert(identifier).second) {
            Fail(at, "identifier '" + identifier + "' is used twice");
        }
    }

    void AddButton(qelui::UI_Node& row, const char* identifier, const char* key, PlimoPosition at) {
        Claim(identifier, at);
        UI_NodePtr button = new qelui::UI_Button(identifier);
        button->SetName(Localized(key));
        row.AddChild(button);
    }

    std::set<std::string> mIdentifiers;
};

}  // namespace

UI_NodePtr BuildPlimoNodes(const PlimoNode& view) {
    return Builder().Build(view);
}

}  // namespace qelplimo
