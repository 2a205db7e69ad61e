#pragma once

// The runner from its banner to its exit status.

// The whole program; gives its exit status. The temporary and run folders are removed on
// every way out once the settings were read.
int runner_main(int argc, char** argv);
