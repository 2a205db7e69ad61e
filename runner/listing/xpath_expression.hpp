#pragma once

// The XPath expression of `xpath_expr`: its placeholder DRIVER_ROOT, which stands for the
// path of every machine, and the one reading of the expression's text, which tells whether
// it may select machine by machine as the listing streams past.
//
// An expression streams when it is a union of DRIVER_ROOT steps each of whose predicates is
// decided on the machine element alone: a predicate is read by a strict grammar (XPath's,
// less everything that could see beyond the machine), and its value must not be a number,
// which would test the machine's place among all machines.
//
// Accepted in a predicate: relative paths on the child, attribute, self, descendant and
// descendant-or-self axes (with any predicates of their own), literals, numbers,
// comparisons, arithmetic, and, or, unions, and the functions of strings, numbers and
// booleans; position() and last() only inside the predicates of those paths. Refused:
// paths from the document's root, "..", the other axes, variables, id(), lang(), the
// placeholder, and anything that is not XPath.

#include <string>

#include "common/notes.hpp"
#include "runner/plan/pass_plan.hpp"

// What the user writes for the path of every machine.
inline constexpr const char* k_machine_placeholder = "DRIVER_ROOT";

// The expression as the runner reads it: where it writes out the path of every machine of a
// flavour ("/nolt/machine") as a step of its own and names no DRIVER_ROOT, that path taken
// for DRIVER_ROOT, and the flavour it names (a listing of another flavour has no such
// machines). Any other expression as it stands, of no flavour.
struct read_expression {
    std::string expression;
    flavour written_for = flavour::unknown;
};
read_expression with_placeholder(const std::string& expression);

// Every DRIVER_ROOT of the expression replaced.
std::string replace_placeholder(const std::string& expression, const std::string& replacement);

// The expression with DRIVER_ROOT as the path of the machine elements for the application
// type ("/vemu/game", ...), as it is evaluated on the whole listing.
std::string expand_xpath(const std::string& expression, flavour app_type);

// The expression that selects one machine element when evaluated with it as the context
// node: DRIVER_ROOT (or the path of every machine written out) becomes self::game or
// self::machine; one that names another flavour's path selects none.
std::string per_machine_xpath(const std::string& expression, flavour app_type);

// True when the expression is a union of DRIVER_ROOT steps (or of the path of every
// machine written out) whose predicates are all decided on the machine alone.
bool union_of_machine_steps(const std::string& expression);

// True when one predicate is decided on the machine element alone.
bool decided_on_the_machine(const std::string& predicate);

// What the runner says of a selection: the expression as it is evaluated, and how many
// machine elements it found.
void tell_selection(notes& said, const std::string& shown_expression, int found);
