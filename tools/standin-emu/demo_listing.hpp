#pragma once

// The machine listing the stand-in prints for -listxml when no listing file is named.
extern const char* const k_demo_listing;
