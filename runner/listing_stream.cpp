/*
 * Reads the listing with libxml2's pull reader, holding one machine's subtree at a time, and
 * gathers the drivers of all machines or of those an XPath expression selects. The choice of the
 * way to read comes first: a scan of the expression's text lets it stream only when each predicate
 * can be decided inside one machine, and sends other expressions to the tree. While streaming, the
 * root must be taken before any machine, since the application type decides the per-machine
 * expression. Printed lines are held back until the end of the document, and a parse failure puts
 * the listing facts back and gives no list.
 */
#include "listing_stream.hpp"

#include <libxml/xpathInternals.h>

#include <cctype>
#include <cstdio>

#include "console.hpp"
#include "selection.hpp"

namespace {

// Also one of the words refused inside predicates, so it is accepted only at the head of a union's
// step.
constexpr const char* k_placeholder = "DRIVER_ROOT";

// "-" and "." count as part of a name, which keeps word_at from finding "last" in "last-run".
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

// The position just after the quoted literal that starts at `at`, or npos when unclosed.
std::size_t after_literal(const std::string& text, std::size_t at) {
    // The character at `at` is the quote to look for: for 'ab' at 0 the close is at 3 and the
    // result is 4.
    const std::size_t close = text.find(text[at], at + 1);
    return close == std::string::npos ? close : close + 1;
}

// True when the word stands at `at` on its own, not as part of a longer name.
bool word_at(const std::string& text, std::size_t at, const std::string& word) {
    return text.compare(at, word.size(), word) == 0 && (at == 0 || !is_name_char(text[at - 1])) &&
           (at + word.size() == text.size() || !is_name_char(text[at + word.size()]));
}

// Nothing in the predicate may look past the machine element or at its place among the
// others.
bool stays_inside(const std::string& p) {
    // Refused wherever they stand outside quotes, even as a plain name: "@id = '5'" goes to the
    // tree, which costs time but not a wrong answer.
    static const char* const k_words[] = {"position",
                                          "last",
                                          "id",
                                          "lang",
                                          "parent",
                                          "ancestor",
                                          "ancestor-or-self",
                                          "preceding",
                                          "preceding-sibling",
                                          "following",
                                          "following-sibling",
                                          "namespace",
                                          k_placeholder};
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'' || c == '"') {
            // Quoted text is passed over whole, so "@name = 'last'" is not refused for its value.
            i = after_literal(p, i);
            if (i == std::string::npos) {
                return false;
            }
            continue;
        }
        if (c == '$' || p.compare(i, 2, "//") == 0 || p.compare(i, 2, "..") == 0) {
            return false;
        }
        // A path that begins with "/" starts from the document.
        if (c == '/' && (i == 0 || !(is_name_char(p[i - 1]) || p[i - 1] == ']' || p[i - 1] == ')' ||
                                     p[i - 1] == '*'))) {
            // A blank before the slash ends here as well, so "rom / disk" is read from the tree
            // while "rom/disk" may stream.
            return false;
        }
        for (const char* word : k_words) {
            if (word_at(p, i, word)) {
                return false;
            }
        }
        ++i;
    }
    return true;
}

// The predicate's value is a boolean or a node set, never a number: a number would test
// the machine's position among all machines.
bool is_boolean_test(const std::string& p) {
    // Parentheses and brackets share one depth, as only the top level decides the type of the
    // value. only_path_chars holds as long as that level could be a bare path, whose value is a
    // node set.
    int depth = 0;
    bool only_path_chars = true;
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'' || c == '"') {
            // A literal inside a step's own predicate, as in "rom[@a='1']", leaves the path a
            // path; one at the top level does not.
            only_path_chars = only_path_chars && depth > 0;
            i = after_literal(p, i);
            if (i == std::string::npos) {
                return false;
            }
            continue;
        }
        if (c == '(' || c == '[') {
            // A "(" at the top level is a call or a group, whose type the path test cannot tell; a
            // "[" just filters a step.
            only_path_chars = only_path_chars && (c == '[' || depth > 0);
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (depth == 0) {
            // A comparison, and, or or at the top level makes the value a boolean whatever its
            // operands are: "count(rom) > 1" returns here. "!=" is found by its "=".
            if (c == '=' || c == '<' || c == '>' || word_at(p, i, "and") || word_at(p, i, "or")) {
                return true;
            }
            const bool path_char =
                is_name_char(c) || c == '@' || c == '/' || c == ':' ||
                (c == '*' && (i == 0 || p[i - 1] == '/' || p[i - 1] == '@' || p[i - 1] == ':'));
            // A path step cannot begin with a digit: "2" or "rom/2" is a number.
            const bool digit_starts = std::isdigit(static_cast<unsigned char>(c)) != 0 &&
                                      (i == 0 || !is_name_char(p[i - 1]));
            // A blank, "+", "|" or a multiplying "*" at the top level also ends the path form. In
            // "rom2" the digit follows a name character and is part of the name.
            only_path_chars = only_path_chars && path_char && !digit_starts;
        }
        ++i;
    }
    if (only_path_chars && !p.empty()) {
        return true;
    }
    // A whole predicate that is one call of a function with a boolean value.
    for (const char* function :
         {"not(", "boolean(", "contains(", "starts-with(", "true(", "false("}) {
        const std::string name(function);
        if (p.compare(0, name.size(), name) == 0 && p.back() == ')') {
            // Starts on the call's own "(" and asks that its closing one be the last character.
            // "not(a)" passes, while in "not(a) + (b)" the level is back at 0 too early and the
            // answer is false.
            int level = 0;
            for (std::size_t i = name.size() - 1; i < p.size(); ++i) {
                if (p[i] == '\'' || p[i] == '"') {
                    // The loop above has walked all of the text, so each literal here is known to
                    // be closed. One is taken off because the loop adds it again.
                    i = after_literal(p, i) - 1;
                    continue;
                }
                level += p[i] == '(' ? 1 : p[i] == ')' ? -1 : 0;
                if (level == 0) {
                    return i == p.size() - 1;
                }
            }
        }
    }
    // What is left may be a number, such as "2" or "count(rom)", and so is left to the tree.
    return false;
}

// is_boolean_test looks at the first and last characters and takes a blank for no part of a path,
// so "[ @a ]" must reach it as "@a". Blanks alone give an empty text, which it refuses.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The steps of a union of DRIVER_ROOT steps; false when the expression is of another form.
bool union_of_machine_steps(const std::string& e) {
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < e.size() && std::isspace(static_cast<unsigned char>(e[i])) != 0) {
            ++i;
        }
    };
    for (;;) {
        skip_blanks();
        // i is at most the size here, which compare allows. After a trailing "|" nothing is left
        // to match, and the expression is refused.
        if (e.compare(i, std::string(k_placeholder).size(), k_placeholder) != 0) {
            return false;
        }
        i += std::string(k_placeholder).size();
        for (;;) {
            skip_blanks();
            if (i >= e.size() || e[i] != '[') {
                break;
            }
            int depth = 0;
            std::size_t j = i;
            for (; j < e.size(); ++j) {
                if (e[j] == '\'' || e[j] == '"') {
                    j = after_literal(e, j);
                    if (j == std::string::npos) {
                        return false;
                    }
                    // after_literal gives the place after the quote, and the loop's own step would
                    // skip that character, perhaps the closing bracket.
                    --j;
                    continue;
                }
                depth += e[j] == '[' ? 1 : e[j] == ']' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            if (j >= e.size()) {
                return false;
            }
            // Taken without its brackets: for "[@a]" with i at 0 and j at 3 this is the two
            // characters "@a".
            const std::string predicate = trimmed(e.substr(i + 1, j - i - 1));
            if (!stays_inside(predicate) || !is_boolean_test(predicate)) {
                return false;
            }
            i = j + 1;
        }
        skip_blanks();
        if (i == e.size()) {
            return true;
        }
        if (e[i] != '|') {
            return false;
        }
        ++i;
    }
}

struct compiled_deleter {
    void operator()(xmlXPathCompExpr* expression) const { xmlXPathFreeCompExpr(expression); }
};
using compiled_xpath = std::unique_ptr<xmlXPathCompExpr, compiled_deleter>;

// True when the compiled per-machine expression selects the machine element.
bool selects(xmlXPathCompExpr* expression, xmlXPathContext* context, xmlNode* machine) {
    // The context is shared by all machines, so its node must be set before each evaluation;
    // "self::" is tested against it.
    context->node = machine;
    const xpath_object result(xmlXPathCompiledEval(expression, context));
    return result && result->type == XPATH_NODESET && result->nodesetval != nullptr &&
           result->nodesetval->nodeNr > 0;
}

}  // namespace

listing_read choose_listing_read(const std::string& xpath_expr) {
    // Without an expression there is nothing to select, and each machine is taken as it passes.
    if (xpath_expr.empty()) {
        return listing_read::stream;
    }
    if (!union_of_machine_steps(xpath_expr)) {
        return listing_read::tree;
    }
    // An expression that does not compile fails on the tree, with the tree's message.
    const compiled_xpath compiled(
        xmlXPathCompile(to_xml(per_machine_xpath(xpath_expr, k_app_nolt))));
    return compiled ? listing_read::stream_per_machine : listing_read::tree;
}

// The machine is itself the context node, so its path becomes a test of that node:
// "DRIVER_ROOT[@a]" gives "self::machine[@a]".
std::string per_machine_xpath(const std::string& expression, int app_type) {
    return replace_placeholder(expression, app_type == k_app_vemu ? "self::game" : "self::machine");
}

// An empty list is a success: no machine was selected or the root is not known. Only a failed
// parse gives none. With per_machine set, ctx.settings.xpath_expr must hold a value, as it is read
// without a test.
std::optional<driver_list> stream_listing(pass_context& ctx, const std::string& listing_file,
                                          bool per_machine) {
    const listing_facts before = ctx.listing;
    // Declared before the reader so that it outlives it: locals are destroyed in reverse order.
    platform::fd file;
    const xml_reader reader = open_listing_reader(listing_file, file);
    // What the tree path prints after a whole parse is kept until the end is reached.
    std::string root_lines;
    // Kept apart from the root's lines because the lines about the XPath expression are printed
    // between the two, and their count is known only at the end.
    std::string machine_lines;
    driver_list drivers;
    bool known_root = false;
    bool root_seen = false;
    int found = 0;
    compiled_xpath expression;
    // Made on the reader's document, so it is declared after the reader and freed before it.
    xpath_context context;
    xml_buffer dump;
    // The reader gives 1 for a node, 0 at the end and -1 on an error. A reader that could not be
    // opened takes the error's path.
    int status = reader ? xmlTextReaderRead(reader.get()) : -1;
    while (status == 1) {
        const int depth = xmlTextReaderDepth(reader.get());
        const bool element = xmlTextReaderNodeType(reader.get()) == XML_READER_TYPE_ELEMENT;
        // Comments and the like before the root are also at depth 0, hence the test for an
        // element.
        if (depth == 0 && element && !root_seen) {
            root_seen = true;
            const console::capture capture(root_lines);
            const xmlNode* root = xmlTextReaderCurrentNode(reader.get());
            // With an unknown root the reading still goes on to the end, without looking at
            // machines, so a broken document is still told as such.
            known_root = read_listing_root(ctx, root);
            if (known_root && per_machine) {
                expression.reset(xmlXPathCompile(
                    to_xml(per_machine_xpath(*ctx.settings.xpath_expr, ctx.listing.app_type))));
                // One context serves every machine: it is made once, on the reader's document.
                context.reset(xmlXPathNewContext(xmlTextReaderCurrentDoc(reader.get())));
                if (ctx.settings.print_xpath_results != 0) {
                    dump.reset(xmlBufferCreate());
                }
            }
        } else if (depth == 1 && element && known_root) {
            // Pulls in the whole subtree, which the predicates and parse_driver_info look into. It
            // is to be used only until the reader moves on.
            xmlNode* machine = xmlTextReaderExpand(reader.get());
            if (machine == nullptr) {
                // Set by hand, as status is still 1 here and the loop's end would otherwise pass
                // for a good one.
                status = -1;
                break;
            }
            const console::capture capture(machine_lines);
            if (!per_machine) {
                if (auto driver = parse_driver_info(ctx, machine)) {
                    drivers.push_back(std::move(*driver));
                }
            } else if (expression && context && selects(expression.get(), context.get(), machine)) {
                // Counts selected elements, so it can be larger than the list when
                // parse_driver_info gives no driver for one.
                ++found;
                if (dump) {
                    xmlBufferCCat(dump.get(), "\t");
                    xmlNodeDump(dump.get(), machine->doc, machine, 0, 1);
                    xmlBufferCCat(dump.get(), "\n");
                }
                if (auto driver = parse_driver_info(ctx, machine)) {
                    drivers.push_back(std::move(*driver));
                }
            }
            // The machine's subtree is freed as the reader moves past it.
            status = xmlTextReaderNext(reader.get());
            continue;
        }
        status = xmlTextReaderRead(reader.get());
    }
    // Even when many machines were read well, a later error drops them all together with the lines
    // held back.
    if (status < 0 || !root_seen) {
        ctx.listing = before;
        console::line("could not parse -listxml output");
        return std::nullopt;
    }
    console::write(root_lines);
    if (known_root && per_machine) {
        // The full path form is shown and not the "self::" form that was evaluated, so the output
        // names the expression as applied to the whole listing.
        const std::string shown = expand_xpath(*ctx.settings.xpath_expr, ctx.listing.app_type);
        console::print("using XPath expression: %s\n", shown.c_str());
        console::print("XPath found %d nodes\n", found);
    }
    console::write(machine_lines);
    // The buffer exists only when results were asked for, the root is known and the expression was
    // applied. It is handed on even when nothing was found.
    if (dump) {
        write_xpath_results(ctx, dump.get());
    }
    return drivers;
}
