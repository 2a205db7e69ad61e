#pragma once

// The runner from its banner to verified settings, and its single way out.

// The whole program; gives its exit status.
int runner_main(int argc, char** argv);

// Releases the settings and paths, removes the temporary folder and the run folder,
// prints the word and ends the process with the status.
[[noreturn]] void cleanup_and_exit(int status, const char* word);
