#pragma once

// What an operation has to say besides its result, line by line in the order it happened:
// the settings file taken, options that are not options, entries of a folder that could not
// be read. These are no failures: the operation goes on past them. The caller prints them,
// or keeps them for a block printed later; nothing that makes them prints.

#include <string>
#include <vector>

using notes = std::vector<std::string>;

// Appends what `more` says to `said`, in order.
inline void add_notes(notes& said, notes more) {
    said.insert(said.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}
