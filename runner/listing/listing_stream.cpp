#include "runner/listing/listing_stream.hpp"

#include <libxml/parserInternals.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/platform.hpp"
#include "runner/listing/listing_parse.hpp"
#include "runner/listing/xpath_expression.hpp"

namespace {

struct compiled_deleter {
    void operator()(xmlXPathCompExpr* expression) const { xmlXPathFreeCompExpr(expression); }
};
using compiled_xpath = std::unique_ptr<xmlXPathCompExpr, compiled_deleter>;

// True when the compiled per-machine expression selects the machine element.
bool selects(xmlXPathCompExpr* expression, xmlXPathContext* context, xmlNode* machine) {
    context->node = machine;
    const xpath_object result(xmlXPathCompiledEval(expression, context));
    return result && result->type == XPATH_NODESET && result->nodesetval != nullptr &&
           result->nodesetval->nodeNr > 0;
}

}  // namespace

listing_read choose_listing_read(const std::string& xpath_expr) {
    if (xpath_expr.empty()) {
        return listing_read::stream;
    }
    if (!union_of_machine_steps(xpath_expr)) {
        return listing_read::tree;
    }
    // An expression that does not compile fails on the tree, with the tree's message.
    const compiled_xpath compiled(
        xmlXPathCompile(to_xml(per_machine_xpath(xpath_expr, flavour::nolt))));
    return compiled ? listing_read::stream_per_machine : listing_read::tree;
}

namespace {

// Pieces a thread gets on average, so that threads that finish early take over more.
constexpr int k_pieces_a_thread = 4;

// What the machines of one parse gave, kept until the parse is known to have succeeded.
struct machine_harvest {
    driver_list drivers;
    notes said;        // the runner's messages about them
    std::string dump;  // the selected elements, for xpath_results.xml
    int found = 0;
};

// What a read of the listing gave: the root's facts and messages, and the machines' in order.
struct listing_outcome {
    notes root_said;
    std::optional<listing_facts> facts;  // none when the root names no known flavour
    std::vector<machine_harvest> harvests;
};

// Which machines are taken: every one, or those an expression selects on each machine
// element alone; and whether the selected ones are kept for xpath_results.xml.
struct machine_selection {
    bool per_machine = false;
    bool dump = false;
};

// Turns machines into their records; with an expression, only those that it selects.
class machine_taker {
  public:
    machine_taker(const runner_settings& settings, flavour app_type,
                  const machine_selection& selection)
        : settings_(settings), app_type_(app_type), per_machine_(selection.per_machine) {
        if (selection.per_machine) {
            expression_.reset(
                xmlXPathCompile(to_xml(per_machine_xpath(*settings.xpath_expr, app_type))));
            if (selection.dump) {
                scratch_.reset(xmlBufferCreate());
            }
        }
    }

    void take(xmlNode* machine, machine_harvest& into) {
        if (per_machine_) {
            // One context serves every machine of a document.
            if (!context_ && expression_) {
                context_.reset(xmlXPathNewContext(machine->doc));
            }
            if (!context_ || !selects(expression_.get(), context_.get(), machine)) {
                return;
            }
            ++into.found;
            if (scratch_) {
                dump_selected(scratch_.get(), machine->doc, machine, into.dump);
            }
        }
        if (auto driver = parse_driver_info(settings_, app_type_, machine, into.said)) {
            into.drivers.push_back(std::move(*driver));
        }
    }

  private:
    const runner_settings& settings_;
    flavour app_type_;
    bool per_machine_;
    compiled_xpath expression_;
    xpath_context context_;
    xml_buffer scratch_;
};

// Takes the root's facts and messages into the outcome.
void take_root(const xmlNode* root, listing_outcome& outcome) {
    if (auto facts = read_listing_root(root, outcome.root_said)) {
        outcome.facts = std::move(*facts);
    } else {
        outcome.root_said.push_back(facts.error());
    }
}

// The listing parsed in one go, libxml2's messages shown as the parse meets them. None when
// it is not well-formed.
std::optional<listing_outcome> read_whole(const runner_settings& settings,
                                          const std::string& listing_file, int file,
                                          const machine_selection& selection, notes& said) {
    listing_outcome outcome;
    machine_harvest& harvest = outcome.harvests.emplace_back();
    std::optional<machine_taker> taker;
    listing_hooks hooks;
    hooks.root = [&](xmlNode* root, std::int64_t) {
        take_root(root, outcome);
        if (outcome.facts) {
            taker.emplace(settings, outcome.facts->app_type, selection);
        }
        return true;
    };
    hooks.machine = [&](xmlNode* machine) {
        if (taker) {
            taker->take(machine, harvest);
        }
        // A large listing takes a while: a signal ends the read, and the runner, at once.
        return !platform::termination_pending();
    };
    listing_bytes bytes(file, {listing_bytes::range{}});
    const listing_parse_end end = parse_listing(listing_file, bytes, hooks);
    if (refused_for_markup(end.markup_entity, said) || !end.well_formed) {
        return std::nullopt;
    }
    return outcome;
}

// The file's head, up to the root's start tag: what every piece begins with.
struct listing_head {
    bool reached_root = false;
    int messages = 0;                  // libxml2's, up to the root's start tag
    bool references = false;           // the document type declares ID references
    std::int64_t content_offset = -1;  // where the root's content begins; -1: not known
    std::string closing;               // the root's end tag
    std::optional<std::vector<std::string>> names;  // what pieces start with; none: no pieces
};

// Reads the head without showing libxml2's messages, and the root's facts on the way.
listing_head read_head(const std::string& listing_file, int file, listing_outcome& outcome) {
    listing_head head;
    const counted_xml_messages messages;
    listing_hooks hooks;
    hooks.root = [&](xmlNode* root, std::int64_t content_offset) {
        head.reached_root = true;
        take_root(root, outcome);
        head.references = declares_id_references(root);
        head.names = piece_start_names(root);
        head.content_offset = content_offset;
        const bool prefixed = root->ns != nullptr && root->ns->prefix != nullptr;
        head.closing = std::string("</") + (prefixed ? from_xml(root->ns->prefix) : "") +
                       (prefixed ? ":" : "") + from_xml(root->name) + ">";
        return false;
    };
    listing_bytes bytes(file, {listing_bytes::range{}});
    parse_listing(listing_file, bytes, hooks);
    head.messages = messages.count();
    return head;
}

// One piece: the head, the stretch [from, to) of the root's content (to the end of the file
// for the last piece), and for all others the root's end tag.
struct listing_piece {
    std::int64_t from = 0;
    std::int64_t to = INT64_MAX;
    machine_harvest harvest;
    std::size_t dictionary_bytes = 0;
};

// True when the piece parsed to its end with no message at all.
bool read_piece(const runner_settings& settings, flavour app_type, const std::string& listing_file,
                int file, const listing_head& head, const machine_selection& selection,
                const std::atomic<bool>& failed, listing_piece& piece) {
    const counted_xml_messages messages;
    machine_taker taker(settings, app_type, selection);
    listing_hooks hooks;
    hooks.machine = [&](xmlNode* machine) {
        taker.take(machine, piece.harvest);
        return messages.count() == 0 && !failed.load(std::memory_order_relaxed);
    };
    const bool last = piece.to == INT64_MAX;
    listing_bytes bytes(file, {{0, head.content_offset}, {piece.from, piece.to - piece.from}},
                        last ? std::string() : head.closing);
    const listing_parse_end end = parse_listing(listing_file, bytes, hooks);
    piece.dictionary_bytes = end.dictionary_bytes;
    return end.well_formed && !end.ids_registered && messages.count() == 0;
}

// The listing parsed in pieces on several threads, after its head. None when it cannot be,
// or when any piece met a message, a fault or a stop: the whole read then shows the
// messages as they come, in their order.
std::optional<listing_outcome> read_in_pieces(const runner_settings& settings,
                                              const std::string& listing_file, int file,
                                              const listing_head& head, listing_outcome outcome,
                                              const machine_selection& selection,
                                              listing_cutting& cutting) {
    const flavour app_type = outcome.facts->app_type;
    const int processors = cutting.threads > 0 ? cutting.threads : platform::processor_count();
    const auto status = platform::stat_path(listing_file);
    if (processors < 2 || !status || !status->is_regular ||
        status->size < 2 * cutting.smallest_piece) {
        return std::nullopt;
    }
    const std::int64_t step = std::max<std::int64_t>(
        cutting.smallest_piece,
        (status->size - head.content_offset) / (std::int64_t{processors} * k_pieces_a_thread));
    const std::vector<std::int64_t> starts =
        piece_starts(file, head.content_offset, status->size, step, *head.names);
    if (starts.empty()) {
        return std::nullopt;
    }
    std::vector<listing_piece> pieces(starts.size() + 1);
    pieces.front().from = head.content_offset;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        pieces[i].to = starts[i];
        pieces[i + 1].from = starts[i];
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex thrown_lock;
    std::exception_ptr thrown;  // the first exception of any thread, thrown again here
    auto work = [&] {
        try {
            for (std::size_t i; !failed.load() && (i = next.fetch_add(1)) < pieces.size();) {
                if (!read_piece(settings, app_type, listing_file, file, head, selection, failed,
                                pieces[i])) {
                    failed = true;
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(thrown_lock);
            if (!thrown) {
                thrown = std::current_exception();
            }
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(pieces.size(), processors) - 1;
    try {
        while (helpers.size() < wanted) {
            helpers.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // Fewer threads than wanted: this one works as well, whatever the count.
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    // What the threads' parsers took stays with their allocator arenas unless given back.
    platform::release_free_memory();
    if (thrown) {
        std::rethrow_exception(thrown);
    }

    // The whole listing would have kept every piece's names in one dictionary; pieces that
    // together come near its limit are read whole, so that the limit acts as it would.
    std::size_t dictionary = 0;
    for (const listing_piece& piece : pieces) {
        dictionary += piece.dictionary_bytes;
    }
    if (failed || dictionary > XML_MAX_DICTIONARY_LIMIT / 4) {
        return std::nullopt;
    }
    for (listing_piece& piece : pieces) {
        outcome.harvests.push_back(std::move(piece.harvest));
    }
    cutting.pieces_read = static_cast<int>(pieces.size());
    return outcome;
}

// The listing's result from what the read gave, and what it says in order: the root's
// messages, the selection, the machines'.
streamed_listing finish(const runner_settings& settings, listing_outcome& outcome,
                        const machine_selection& selection, notes& said) {
    add_notes(said, std::move(outcome.root_said));
    streamed_listing streamed;
    const bool selecting = outcome.facts && selection.per_machine;
    if (selecting) {
        int found = 0;
        for (const machine_harvest& harvest : outcome.harvests) {
            found += harvest.found;
        }
        tell_selection(said, expand_xpath(*settings.xpath_expr, outcome.facts->app_type), found);
    }
    if (selecting && selection.dump) {
        streamed.dumps.emplace();
    }
    std::size_t count = 0;
    for (machine_harvest& harvest : outcome.harvests) {
        add_notes(said, std::move(harvest.said));
        count += harvest.drivers.size();
        if (streamed.dumps) {
            streamed.dumps->push_back(std::move(harvest.dump));
        }
    }
    listing_result& result = streamed.result.emplace();
    result.facts = outcome.facts.value_or(listing_facts{});
    if (outcome.harvests.size() == 1) {
        result.drivers = std::move(outcome.harvests.front().drivers);
        return streamed;
    }
    result.drivers.reserve(count);
    for (machine_harvest& harvest : outcome.harvests) {
        std::move(harvest.drivers.begin(), harvest.drivers.end(),
                  std::back_inserter(result.drivers));
        driver_list().swap(harvest.drivers);
    }
    return streamed;
}

}  // namespace

streamed_listing stream_listing(const runner_settings& settings, selected_dump dump,
                                const std::string& listing_file, listing_read way,
                                listing_cutting& cutting, notes& said) {
    const machine_selection selection{way == listing_read::stream_per_machine,
                                      dump == selected_dump::yes};
    cutting.pieces_read = 0;
    std::optional<listing_outcome> outcome;
    const expected<platform::fd> file = platform::open_for_reading(listing_file);
    if (file) {
        listing_outcome from_head;
        const listing_head head = read_head(listing_file, file->get(), from_head);
        if (head.reached_root && head.references) {
            streamed_listing tree;
            tree.needs_tree = true;
            return tree;
        }
        if (head.reached_root && head.messages == 0 && from_head.facts && head.names &&
            head.content_offset >= 0) {
            outcome = read_in_pieces(settings, listing_file, file->get(), head,
                                     std::move(from_head), selection, cutting);
        }
    }
    if (!outcome && file) {
        outcome = read_whole(settings, listing_file, file->get(), selection, said);
    }
    if (!outcome) {
        if (!platform::termination_pending()) {
            said.emplace_back("could not parse -listxml output");
        }
        return {};
    }
    return finish(settings, *outcome, selection, said);
}
