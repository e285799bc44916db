/*
 * Turns layout text into a PlimoLayout by recursive descent. Lexer cuts the text into tokens on
 * demand and tracks line and column; Parser holds one token ahead, decides by it what comes next,
 * and replaces it through Advance. Node reads a kind, its attributes and its children, calling
 * itself for each child. Only the grammar is checked here: which kinds and attributes exist, and
 * whether names repeat, is left to the builder. The first error throws PlimoError with its
 * position.
 */
#include "qelplimo/plimo_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qelplimo {
namespace {

std::string PositionText(int line, int column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

struct Token {
    enum class Type { kEnd, kName, kNumber, kString, kText, kPunct };
    Type type;
    std::string text;  // names, strings and texts without quotes; the punctuation mark
    double number = 0.0;
    PlimoPosition position;
};

// Keeps a view of the text, not a copy, so the text must outlive it. Once the text is used up,
// each further Next answers kEnd again.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : mText(text) {}

    Token Next() {
        SkipBlanks();
        // The position is taken after the blanks, so it is that of the token's first character;
        // the error for an unclosed string points at its opening quote.
        Token token{Token::Type::kEnd, {}, 0.0, {mLine, mColumn}};
        if (mPos >= mText.size()) {
            return token;
        }
        const char c = mText[mPos];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            token.type = Token::Type::kName;
            while (mPos < mText.size() &&
                   (std::isalnum(static_cast<unsigned char>(mText[mPos])) || mText[mPos] == '_')) {
                token.text.push_back(Take());
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
                   c == '.') {
            token.type = Token::Type::kNumber;
            // Takes every letter, digit, point and sign that follows, so 10px is one bad number
            // and not 10 followed by a name; 1e-3 needs the letter and sign too.
            while (mPos < mText.size() &&
                   (std::isalnum(static_cast<unsigned char>(mText[mPos])) || mText[mPos] == '.' ||
                    mText[mPos] == '-' || mText[mPos] == '+')) {
                token.text.push_back(Take());
            }
            const char* end = token.text.data() + token.text.size();
            // from_chars accepts a leading minus but no plus, so a plus is stepped over.
            const char* begin = token.text.data() + (token.text[0] == '+' ? 1 : 0);
            const auto [stop, error] = std::from_chars(begin, end, token.number);
            // A stop short of end means trailing characters, as in 1.2.3. from_chars reads -inf
            // without error, so isfinite has to refuse it.
            if (error != std::errc{} || stop != end || !std::isfinite(token.number)) {
                Fail(token.position, "'" + token.text + "' is not a number");
            }
        } else if (c == '\'' || c == '"') {
            token.type = c == '\'' ? Token::Type::kString : Token::Type::kText;
            Take();
            while (true) {
                if (mPos >= mText.size() || mText[mPos] == '\n' || mText[mPos] == '\r') {
                    Fail(token.position, std::string("unterminated ") +
                                             (c == '\'' ? "string" : "text") +
                                             " (it must end on the same line)");
                }
                // Only the quote that opened the string closes it, so the other kind may stand
                // inside. There are no escapes.
                if (mText[mPos] == c) {
                    Take();
                    break;
                }
                CheckPrintable();
                token.text.push_back(Take());
            }
        } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == ',' || c == ':') {
            token.type = Token::Type::kPunct;
            token.text.push_back(Take());
        } else {
            CheckPrintable();
            Fail(token.position, std::string("unexpected '") + c + "'");
        }
        return token;
    }

    [[noreturn]] static void Fail(PlimoPosition at, const std::string& message) {
        throw PlimoError(at.line, at.column, message);
    }

  private:
    // Characters must be consumed through here, or line and column drift from mPos. A carriage
    // return moves neither, and a tab counts as one column.
    char Take() {
        const char c = mText[mPos++];
        if (c == '\n') {
            ++mLine;
            mColumn = 1;
        } else if (c != '\r') {
            ++mColumn;
        }
        return c;
    }

    void CheckPrintable() {
        const auto byte = static_cast<unsigned char>(mText[mPos]);
        if (byte >= 0x80 || (byte < 0x20 && byte != '\t')) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            Fail({mLine, mColumn}, std::string("byte ") + hex + " is not printable ASCII");
        }
    }

    void SkipBlanks() {
        while (mPos < mText.size()) {
            const char c = mText[mPos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                Take();
            } else if (c == '/' && mPos + 1 < mText.size() && mText[mPos + 1] == '/') {
                while (mPos < mText.size() && mText[mPos] != '\n') {
                    CheckPrintable();
                    Take();
                }
            } else {
                return;
            }
        }
    }

    std::string_view mText;
    std::size_t mPos = 0;
    int mLine = 1;
    int mColumn = 1;
};

class Parser {
  public:
    // Reads the first token, so mToken is set before any rule looks at it; a bad first token
    // therefore throws from the constructor.
    explicit Parser(std::string_view text) : mLexer(text) { Advance(); }

    PlimoLayout Layout() {
        ExpectWord("layout");
        PlimoLayout layout;
        layout.name = ExpectName("the layout's name").text;
        ExpectWord("view");
        layout.view = Node(1);
        // Without this, a second node after the view would be dropped in silence.
        if (mToken.type != Token::Type::kEnd) {
            Fail("unexpected " + Describe(mToken) + " after the view");
        }
        return layout;
    }

  private:
    PlimoNode Node(int depth) {
        // The view is depth 1, so 32 levels pass and the 33rd fails. The limit bounds the
        // recursion here and in the builder, which descends the same tree.
        if (depth > kMaxPlimoDepth) {
            Fail("nodes nest deeper than " + std::to_string(kMaxPlimoDepth));
        }
        PlimoNode node;
        node.position = mToken.position;
        node.kind = ExpectName("a node kind").text;
        if (IsPunct("(")) {
            Advance();
            while (!IsPunct(")")) {
                // A comma is required before each attribute but the first. A trailing one is
                // refused, since an attribute name must follow it; empty parentheses pass.
                if (!node.attributes.empty()) {
                    ExpectPunct(",");
                }
                node.attributes.push_back(Attribute());
            }
            Advance();
        }
        if (IsPunct("{")) {
            Advance();
            while (!IsPunct("}")) {
                // Caught here to name the unclosed node and its line; Node would otherwise only
                // report a missing kind.
                if (mToken.type == Token::Type::kEnd) {
                    Fail("missing '}' to close the " + node.kind + " of line " +
                         std::to_string(node.position.line));
                }
                node.children.push_back(Node(depth + 1));
            }
            Advance();
        }
        return node;
    }

    PlimoAttribute Attribute() {
        PlimoAttribute attribute;
        attribute.position = mToken.position;
        attribute.name = ExpectName("an attribute name").text;
        ExpectPunct(":");
        PlimoValue& value = attribute.value;
        value.position = mToken.position;
        switch (mToken.type) {
            case Token::Type::kNumber:
                value.type = PlimoValue::Type::kNumber;
                value.number = mToken.number;
                break;
            case Token::Type::kString:
                value.type = PlimoValue::Type::kString;
                break;
            case Token::Type::kText:
                value.type = PlimoValue::Type::kText;
                break;
            case Token::Type::kName:
                value.type = PlimoValue::Type::kName;
                break;
            // value.type has no default, and Fail does not return, so past the switch it is set.
            default:
                Fail("expected a value for '" + attribute.name + "', found " + Describe(mToken));
        }
        value.text = mToken.text;
        Advance();
        return attribute;
    }

    static std::string Describe(const Token& token) {
        switch (token.type) {
            case Token::Type::kEnd:
                return "the end of the script";
            case Token::Type::kName:
                return "'" + token.text + "'";
            case Token::Type::kNumber:
                return "the number " + token.text;
            case Token::Type::kString:
                return "a string";
            case Token::Type::kText:
                return "a text";
            case Token::Type::kPunct:
                return "'" + token.text + "'";
        }
        return "?";
    }

    bool IsPunct(const char* mark) const {
        return mToken.type == Token::Type::kPunct && mToken.text == mark;
    }
    void ExpectPunct(const char* mark) {
        if (!IsPunct(mark)) {
            Fail(std::string("expected '") + mark + "', found " + Describe(mToken));
        }
        Advance();
    }
    Token ExpectName(const std::string& what) {
        if (mToken.type != Token::Type::kName) {
            Fail("expected " + what + ", found " + Describe(mToken));
        }
        // Copied because Advance overwrites mToken.
        Token name = mToken;
        Advance();
        return name;
    }
    // The lexer has no reserved words: layout and view arrive as ordinary names, are matched by
    // text, and stay usable as names elsewhere.
    void ExpectWord(const char* word) {
        if (mToken.type != Token::Type::kName || mToken.text != word) {
            Fail(std::string("expected '") + word + "', found " + Describe(mToken));
        }
        Advance();
    }
    void Advance() { mToken = mLexer.Next(); }
    // Reports at the token being looked at, so a rule must fail before advancing past the culprit.
    [[noreturn]] void Fail(const std::string& message) const {
        Lexer::Fail(mToken.position, message);
    }

    Lexer mLexer;
    Token mToken;
};

}  // namespace

PlimoError::PlimoError(int line, int column, const std::string& message)
    : std::runtime_error(PositionText(line, column) + message), mLine(line), mColumn(column) {}

PlimoError::~PlimoError() = default;

// The result owns its strings, so text need only live for the duration of this call.
PlimoLayout ParsePlimoText(std::string_view text) {
    return Parser(text).Layout();
}

}  // namespace qelplimo
