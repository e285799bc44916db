// The Plimo layout language: a tree of nodes with attributes.
//
//   layout ToneSettings                        // the layout's name
//   view qel_dialog(identifier: 'tone', name: "$$$/App/Title=Tone")
//   {
//       column(spacing: 10, horizontal: align_fill)
//       {
//           qel_popup(identifier: 'format', minWidth: 150)
//       }
//   }
//
// A node is its kind, then optional attributes in parentheses, then optional
// children in braces. Values are numbers, 'strings' in single quotes,
// "localisation keys" in double quotes, or bare names. "//" starts a
// comment. Text is ASCII; line ends LF or CR LF.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelplimo {

#pragma GCC visibility push(default)

// A script that is not valid: the message starts with "line L, column C:".
class PlimoError : public std::runtime_error {
  public:
    PlimoError(int line, int column, const std::string& message);
    ~PlimoError() override;
    int Line() const { return mLine; }
    int Column() const { return mColumn; }

  private:
    int mLine;
    int mColumn;
};

struct PlimoPosition {
    int line = 1;
    int column = 1;
};

struct PlimoValue {
    enum class Type { kNumber, kString, kText, kName };
    Type type;
    double number = 0.0;  // kNumber
    std::string text;     // the other types, without quotes
    PlimoPosition position;
};

struct PlimoAttribute {
    std::string name;
    PlimoValue value;
    PlimoPosition position;
};

struct PlimoNode {
    std::string kind;
    std::vector<PlimoAttribute> attributes;
    std::vector<PlimoNode> children;
    PlimoPosition position;
};

struct PlimoLayout {
    std::string name;
    PlimoNode view;
};

// The layout the text declares; PlimoError where it is not valid syntax.
// Nesting deeper than kMaxPlimoDepth is refused.
PlimoLayout ParsePlimoText(std::string_view text);
inline constexpr int kMaxPlimoDepth = 32;

#pragma GCC visibility pop

}  // namespace qelplimo
