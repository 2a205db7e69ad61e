#pragma once

// Whether a predicate of a machine step can be decided on the machine element alone, so
// that the listing may be read one machine at a time: the predicate is read by a strict
// grammar (XPath's, less everything that could see beyond the machine), and its value
// must not be a number, which would test the machine's place among all machines.
//
// Accepted: relative paths on the child, attribute, self, descendant and
// descendant-or-self axes (with any predicates of their own), literals, numbers,
// comparisons, arithmetic, and, or, unions, and the functions of strings, numbers and
// booleans; position() and last() only inside the predicates of those paths. Refused:
// paths from the document's root, "..", the other axes, variables, id(), lang(), the
// placeholder, and anything that is not XPath.

#include <string>

bool decided_on_the_machine(const std::string& predicate);
