/*
 * Decides whether a selection expression can be judged on one machine element at a time, and
 * rewrites expressions between a flavour's paths and the placeholder. The test has three stages:
 * tokens_of cuts the text, union_of_machine_steps separates the steps and their predicates, and
 * predicate_parser reads each predicate for its value type. The parser's grammar is a whitelist,
 * so what it has no rule for is refused. A refusal costs only a read of the whole tree, while a
 * wrong acceptance could change which machines are selected. The rewriting functions work on the
 * plain text, without tokens.
 */
#include "runner/listing/xpath_expression.hpp"

#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Some kinds, such as dot_dot and variable, exist only to be refused: the parser has no rule that
// takes them.
enum class token_kind {
    left_paren,
    right_paren,
    left_bracket,
    right_bracket,
    dot,
    dot_dot,
    at,
    comma,
    axis,       // a name followed by "::"
    function,   // a name followed by "(" that is no node type
    node_type,  // comment, text, processing-instruction or node, followed by "("
    name_test,  // "*", "prefix:*" or a name
    literal,
    number,
    variable,
    op,  // and or mod div / // | + - = != < <= > >= and "*" as multiplication
};

// The text is the piece as written: a literal keeps its quotes, and an axis is the bare name
// without its "::".
struct token {
    token_kind kind;
    std::string text;
};

// Bytes from 0x80 up count as letters, so a name in UTF-8 stays in one token without being
// decoded. The cast is needed because isalpha is undefined for negative char values.
bool is_name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) {
    return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' ||
           c == '.';
}

// After such a token a "*" multiplies and a name is an operator: XPath's rule for telling
// them apart.
bool ends_an_operand(const std::vector<token>& tokens) {
    // At the start of the text an operand is still to come, so a "*" or a name there is a name
    // test.
    if (tokens.empty()) {
        return false;
    }
    switch (tokens.back().kind) {
        case token_kind::at:
        case token_kind::axis:
        case token_kind::left_paren:
        case token_kind::left_bracket:
        case token_kind::comma:
        case token_kind::op:
            return false;
        default:
            return true;
    }
}

// Gives text.size() when only blanks are left, never more, so the result is a valid position for
// compare().
std::size_t skip_blanks(const std::string& text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    return at;
}

// Gives none as soon as a character or a name fits no token. The loop itself skips only blanks;
// each branch has to move `i` past what it took, which `add` does.
std::optional<std::vector<token>> tokens_of(const std::string& text) {
    std::vector<token> tokens;
    for (std::size_t i = skip_blanks(text, 0); i < text.size(); i = skip_blanks(text, i)) {
        const char c = text[i];
        const auto add = [&](token_kind kind, std::size_t length) {
            tokens.push_back({kind, text.substr(i, length)});
            i += length;
        };
        if (c == '\'' || c == '"') {
            // A literal runs to the next quote of the same kind, since XPath 1.0 has no escapes in
            // literals. Brackets and operators inside it are thus never seen as tokens.
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string::npos) {
                return std::nullopt;
            }
            add(token_kind::literal, close + 1 - i);
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                   (c == '.' && i + 1 < text.size() &&
                    std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0)) {
            std::size_t end = i;
            while (end < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.')) {
                ++end;
            }
            add(token_kind::number, end - i);
        } else if (text.compare(i, 2, "..") == 0) {
            // Tested before the single dot, which would otherwise turn ".." into two steps to the
            // node itself. The number test comes earlier still, so that ".5" is a number.
            add(token_kind::dot_dot, 2);
        } else if (c == '.') {
            add(token_kind::dot, 1);
        } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '@' || c == ',') {
            static const char* const k_marks = "()[]@,";
            static const token_kind k_kinds[] = {
                token_kind::left_paren,    token_kind::right_paren, token_kind::left_bracket,
                token_kind::right_bracket, token_kind::at,          token_kind::comma};
            // The place of the character in k_marks is the index into k_kinds, so both must keep
            // the same order: "]" is at 3, and k_kinds[3] is right_bracket.
            add(k_kinds[std::strchr(k_marks, c) - k_marks], 1);
        } else if (text.compare(i, 2, "//") == 0 || text.compare(i, 2, "!=") == 0 ||
                   text.compare(i, 2, "<=") == 0 || text.compare(i, 2, ">=") == 0) {
            // The two-character operators come before the single ones, or "<=" would be read as
            // "<" and "=". A "!" without "=" matches neither branch and ends in the refusal below.
            add(token_kind::op, 2);
        } else if (std::strchr("/|+-=<>", c) != nullptr) {
            add(token_kind::op, 1);
        } else if (c == '*') {
            // In "* * 2" the first star has nothing before it and is a name test; the second
            // follows that operand and multiplies.
            add(ends_an_operand(tokens) ? token_kind::op : token_kind::name_test, 1);
        } else if (c == '$') {
            add(token_kind::variable, 1);
        } else if (is_name_start(c)) {
            std::size_t end = i;
            // A hyphen belongs to the name, so "a-b" is one name, while "a - b" is a subtraction.
            while (end < text.size() && is_name_char(text[end])) {
                ++end;
            }
            // A prefixed name, or "prefix:*".
            if (end + 1 < text.size() && text[end] == ':' && text[end + 1] != ':') {
                // A second colon was ruled out above, which leaves "child::a" to the axis branch.
                // Here "p:*" or "p:name" becomes a single token.
                if (text[end + 1] == '*') {
                    end += 2;
                } else if (is_name_start(text[end + 1])) {
                    end += 1;
                    while (end < text.size() && is_name_char(text[end])) {
                        ++end;
                    }
                }
            }
            const std::string name = text.substr(i, end - i);
            const std::size_t next = skip_blanks(text, end);
            // This has to come before the axis and function tests: in "a and (b)" the "and" is
            // followed by a parenthesis, yet it is an operator. After an operand no other name can
            // stand, so the text is refused.
            if (ends_an_operand(tokens)) {
                if (name != "and" && name != "or" && name != "mod" && name != "div") {
                    return std::nullopt;
                }
                add(token_kind::op, end - i);
            } else if (text.compare(next, 2, "::") == 0) {
                add(token_kind::axis, end - i);
                // Overrides the position that `add` set, to step over the "::" and any blanks
                // before it; no token stands for them.
                i = next + 2;
            } else if (next < text.size() && text[next] == '(') {
                const bool type = name == "comment" || name == "text" ||
                                  name == "processing-instruction" || name == "node";
                // The parenthesis is left in the text and becomes the next token, which the parser
                // checks for.
                add(type ? token_kind::node_type : token_kind::function, end - i);
            } else {
                add(token_kind::name_test, end - i);
            }
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// XPath 1.0's four types. At the top of a predicate only number matters, as it is the one that
// is_machine_predicate refuses.
enum class value_type { number, string, boolean, node_set };

// The value type of each function a machine's predicate may call; none for the others.
std::optional<value_type> function_type(const std::string& name, bool nested) {
    static const char* const k_booleans[] = {"not",   "boolean",  "true",
                                             "false", "contains", "starts-with"};
    static const char* const k_numbers[] = {"count", "string-length", "number", "sum",
                                            "floor", "ceiling",       "round"};
    static const char* const k_strings[] = {
        "string",          "concat",    "substring", "substring-before", "substring-after",
        "normalize-space", "translate", "name",      "local-name",       "namespace-uri"};
    for (const char* f : k_booleans) {
        if (name == f) {
            return value_type::boolean;
        }
    }
    for (const char* f : k_numbers) {
        if (name == f) {
            return value_type::number;
        }
    }
    for (const char* f : k_strings) {
        if (name == f) {
            return value_type::string;
        }
    }
    // Inside a path's own predicate, a place among the machine's own elements.
    if (nested && (name == "position" || name == "last")) {
        return value_type::number;
    }
    return std::nullopt;
}

// XPath 1.0's expression grammar over the tokens; every rule gives the value type of what
// it read, or none when the text is not such an expression.
class predicate_parser {
  public:
    explicit predicate_parser(std::vector<token> tokens) : tokens_(std::move(tokens)) {}

    // Tokens left over after a complete expression mean refusal, so "a ]" does not pass on the
    // strength of its "a".
    std::optional<value_type> whole() {
        const auto type = expression();
        return type && at_ == tokens_.size() ? type : std::nullopt;
    }

  private:
    bool is_op(const char* text) const {
        return at_ < tokens_.size() && tokens_[at_].kind == token_kind::op &&
               tokens_[at_].text == text;
    }
    bool is(token_kind kind) const { return at_ < tokens_.size() && tokens_[at_].kind == kind; }

    // A chain of operands joined by any of the operators; their type when one is read.
    template <typename Operand>
    std::optional<value_type> chain(std::initializer_list<const char*> operators, value_type joined,
                                    Operand operand) {
        // A lone operand keeps its own type; from the first operator on, the result is `joined`,
        // whatever the operands were. So "@a" stays a node set, while "@a + 1" is a number.
        auto type = operand();
        for (bool more = true; type && more;) {
            more = false;
            for (const char* op : operators) {
                if (is_op(op)) {
                    ++at_;
                    more = true;
                    type = operand() ? std::optional<value_type>(joined) : std::nullopt;
                    // Leaves the operator list, so that the next round tries all of them again
                    // after the new operand.
                    break;
                }
            }
        }
        return type;
    }

    // Each rule takes the next tighter one as its operand, which gives the precedence. In "1 + 2 =
    // 3" additive reads "1 + 2" as a number, then equality finds the "=" and makes the whole a
    // boolean.
    std::optional<value_type> expression() {
        return chain({"or"}, value_type::boolean, [this] { return and_expression(); });
    }
    std::optional<value_type> and_expression() {
        return chain({"and"}, value_type::boolean, [this] { return equality(); });
    }
    std::optional<value_type> equality() {
        return chain({"=", "!="}, value_type::boolean, [this] { return relational(); });
    }
    std::optional<value_type> relational() {
        return chain({"<=", ">=", "<", ">"}, value_type::boolean, [this] { return additive(); });
    }
    std::optional<value_type> additive() {
        return chain({"+", "-"}, value_type::number, [this] { return multiplicative(); });
    }
    std::optional<value_type> multiplicative() {
        return chain({"*", "div", "mod"}, value_type::number, [this] { return unary(); });
    }
    std::optional<value_type> unary() {
        if (is_op("-")) {
            ++at_;
            // The call to itself admits repeated signs, as in "--1". A union binds tighter than
            // the minus, so "-a | b" negates the whole union.
            return unary() ? std::optional<value_type>(value_type::number) : std::nullopt;
        }
        return chain({"|"}, value_type::node_set, [this] { return path(); });
    }

    std::optional<value_type> path() {
        // Only relative paths: one that starts with "/" or "//" starts at the document.
        if (is(token_kind::left_paren) || is(token_kind::literal) || is(token_kind::number) ||
            is(token_kind::function)) {
            auto type = primary();
            while (type && is(token_kind::left_bracket)) {
                // A predicate only filters, so the type stays that of the expression before it.
                type = predicate() ? type : std::nullopt;
            }
            if (type && (is_op("/") || is_op("//"))) {
                ++at_;
                return relative_path() ? std::optional<value_type>(value_type::node_set)
                                       : std::nullopt;
            }
            return type;
        }
        // A path with a leading slash also arrives here and fails, because its first token is an
        // operator and no step begins with one.
        return relative_path() ? std::optional<value_type>(value_type::node_set) : std::nullopt;
    }

    bool relative_path() {
        if (!step()) {
            return false;
        }
        while (is_op("/") || is_op("//")) {
            ++at_;
            if (!step()) {
                return false;
            }
        }
        return true;
    }

    bool step() {
        // A "." is a complete step: a bracket after it is not read here and leads to a refusal.
        if (is(token_kind::dot)) {
            ++at_;
            return true;
        }
        if (is(token_kind::at)) {
            ++at_;
        } else if (is(token_kind::axis)) {
            const std::string& axis = tokens_[at_].text;
            // These axes reach the element itself, what lies below it and its attributes. Adding
            // one that leads to parents or siblings would break the promise that the machine alone
            // decides.
            if (axis != "child" && axis != "attribute" && axis != "self" && axis != "descendant" &&
                axis != "descendant-or-self") {
                return false;
            }
            ++at_;
        }
        if (is(token_kind::node_type)) {
            at_ += 1;
            if (!is(token_kind::left_paren)) {
                return false;
            }
            ++at_;
            // The literal is for processing-instruction, which may name its target.
            if (is(token_kind::literal)) {
                ++at_;
            }
            if (!is(token_kind::right_paren)) {
                return false;
            }
            ++at_;
        } else if (is(token_kind::name_test) && tokens_[at_].text != k_machine_placeholder) {
            ++at_;
        } else {
            return false;
        }
        while (is(token_kind::left_bracket)) {
            if (!predicate()) {
                return false;
            }
        }
        return true;
    }

    // A predicate of a path of the machine's own: any value, within the machine.
    bool predicate() {
        // The caller has seen the "[", so it is skipped unchecked.
        ++at_;
        // While the count is above zero, function_type admits position() and last(). So
        // "a[position() = 1]" is accepted, but "position() = 1" directly on the machine is
        // refused.
        ++nesting_;
        // Any type will do here, a number included: "a[1]" picks among the machine's own elements.
        const bool read = expression().has_value() && is(token_kind::right_bracket);
        --nesting_;
        at_ += read ? 1 : 0;
        return read;
    }

    std::optional<value_type> primary() {
        if (is(token_kind::literal)) {
            ++at_;
            return value_type::string;
        }
        if (is(token_kind::number)) {
            ++at_;
            return value_type::number;
        }
        if (is(token_kind::left_paren)) {
            ++at_;
            const auto type = expression();
            if (!type || !is(token_kind::right_paren)) {
                return std::nullopt;
            }
            ++at_;
            // Parentheses pass the type on, so "(1)" is still a number and cannot slip past the
            // final test.
            return type;
        }
        // path() calls this rule for four kinds of token, and three are handled above, so the
        // current token is a function name and the index is in range.
        const auto type = function_type(tokens_[at_].text, nesting_ > 0);
        ++at_;
        if (!type || !is(token_kind::left_paren)) {
            return std::nullopt;
        }
        ++at_;
        if (!is(token_kind::right_paren)) {
            for (;;) {
                // An argument only has to be an expression that stays within the machine; its type
                // has no bearing on the result, which is the function's own.
                if (!expression()) {
                    return std::nullopt;
                }
                if (!is(token_kind::comma)) {
                    break;
                }
                ++at_;
            }
        }
        if (!is(token_kind::right_paren)) {
            return std::nullopt;
        }
        ++at_;
        return type;
    }

    std::vector<token> tokens_;
    // The next token to read. It only moves forward: a rule that fails makes the whole parse fail,
    // so nothing is ever read twice.
    std::size_t at_ = 0;
    // How many predicates of inner paths enclose the current token; 0 in the machine's own
    // predicate.
    int nesting_ = 0;
};

}  // namespace

namespace {

// Takes the tokens between the brackets, without them. "count(a)" is refused as a number, while
// "count(a) > 2" is a boolean and passes.
bool is_machine_predicate(std::vector<token> tokens) {
    if (tokens.empty()) {
        return false;
    }
    const auto type = predicate_parser(std::move(tokens)).whole();
    // A number tests the machine's place among all machines.
    return type && *type != value_type::number;
}

}  // namespace

bool decided_on_the_machine(const std::string& predicate) {
    auto tokens = tokens_of(predicate);
    return tokens && is_machine_predicate(std::move(*tokens));
}

// Accepts the placeholder with any number of predicates, and several such steps joined by "|".
// Anything after a step, such as "/a", makes it false. Since no accepted predicate depends on the
// machine's position, several in a row can be judged one by one.
bool union_of_machine_steps(const std::string& written) {
    const std::string expression = with_placeholder(written).expression;
    // A predicate reads alike in its place and alone: after its "[" nothing ends an operand.
    const auto tokens = tokens_of(expression);
    if (!tokens) {
        return false;
    }
    const std::vector<token>& t = *tokens;
    std::size_t at = 0;
    for (;;) {
        if (at >= t.size() || t[at].kind != token_kind::name_test ||
            t[at].text != k_machine_placeholder) {
            return false;
        }
        ++at;
        while (at < t.size() && t[at].kind == token_kind::left_bracket) {
            // Finds the bracket that closes this one. For "[a[b]]" the depth runs 1, 1, 2, 2, 1,
            // 0, so the last token is the match. Running off the end means that it was never
            // closed.
            int depth = 0;
            std::size_t close = at;
            for (; close < t.size(); ++close) {
                depth += t[close].kind == token_kind::left_bracket    ? 1
                         : t[close].kind == token_kind::right_bracket ? -1
                                                                      : 0;
                if (depth == 0) {
                    break;
                }
            }
            if (close >= t.size() ||
                !is_machine_predicate(std::vector<token>(t.begin() + static_cast<long>(at) + 1,
                                                         t.begin() + static_cast<long>(close)))) {
                return false;
            }
            at = close + 1;
        }
        if (at == t.size()) {
            return true;
        }
        if (t[at].kind != token_kind::op || t[at].text != "|") {
            return false;
        }
        // A trailing "|" leaves no token for the next step, and the test at the top of the loop
        // refuses it.
        ++at;
    }
}

// The search goes on behind each match in the original text, so a replacement is not itself
// searched.
std::string replace_placeholder(const std::string& expression, const std::string& replacement) {
    const std::string placeholder = k_machine_placeholder;
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = expression.find(placeholder, from)) != std::string::npos;
         from = at + placeholder.size()) {
        result.append(expression, from, at - from);
        result += replacement;
    }
    result.append(expression, from, std::string::npos);
    return result;
}

// Turns a flavour's written path into the placeholder and reports which flavour it was. An
// expression that already has the placeholder comes back unchanged with flavour::unknown, as it is
// tied to none.
read_expression with_placeholder(const std::string& expression) {
    if (expression.find(k_machine_placeholder) != std::string::npos) {
        return {expression, flavour::unknown};
    }
    // A path stands as a step of its own where nothing of a name is before or after it.
    const auto apart = [](char c) {
        // A slash is not in the list, so a path that continues into child elements is left as
        // written.
        return std::string_view("[|() \t\n").find(c) != std::string_view::npos;
    };
    for (const flavour f : {flavour::vemu, flavour::nolt}) {
        const std::string path = names_of(f)->machine_path;
        std::string out;
        bool replaced = false;
        std::size_t from = 0;
        for (std::size_t at; (at = expression.find(path, from)) != std::string::npos;) {
            const std::size_t end = at + path.size();
            const bool alone = (at == 0 || apart(expression[at - 1])) &&
                               (end == expression.size() || apart(expression[end]));
            out.append(expression, from, at - from);
            out += alone ? std::string(k_machine_placeholder) : path;
            replaced = replaced || alone;
            // A match that does not stand alone is copied unchanged and passed over as well, so
            // the search always advances.
            from = end;
        }
        out.append(expression, from, std::string::npos);
        if (replaced) {
            // The first flavour with a replacement wins; paths of the other one stay in the text.
            return {out, f};
        }
    }
    return {expression, flavour::unknown};
}

// Gives the expression for the whole document, which is also the one shown in the messages. With a
// flavour that has no names the placeholder is replaced by nothing.
std::string expand_xpath(const std::string& expression, flavour app_type) {
    const flavour_names* names = names_of(app_type);
    return replace_placeholder(expression, names != nullptr ? names->machine_path : "");
}

std::string per_machine_xpath(const std::string& expression, flavour app_type) {
    const read_expression read = with_placeholder(expression);
    if (read.written_for != flavour::unknown && app_type != flavour::unknown &&
        read.written_for != app_type) {
        // A path written for one flavour matches nothing in a listing of the other. This
        // expression compiles but yields a boolean instead of a node set, so selects() takes no
        // machine.
        return "false()";
    }
    // The step is evaluated with the machine as context node, hence machine_step here where
    // expand_xpath uses machine_path. An unknown flavour gets the step of nolt.
    return replace_placeholder(
        read.expression,
        names_of(app_type == flavour::vemu ? flavour::vemu : flavour::nolt)->machine_step);
}

// Both lines match those that select_by_xpath builds on the tree path; they must change together
// to keep the messages of the two ways alike.
void tell_selection(notes& said, const std::string& shown_expression, int found) {
    said.push_back("using XPath expression: " + shown_expression);
    said.push_back("XPath found " + std::to_string(found) + " nodes");
}
