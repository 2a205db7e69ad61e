#pragma once

// Small but valid PNG, MNG, WAV and AVI files for the stand-in emulator to leave behind.

#include <cstdint>
#include <string>

// A PNG image of the given size whose pixels follow from `seed`.
std::string make_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed);
// An MNG movie of `frames` embedded PNG images, one image-data chunk each.
std::string make_mng(std::uint32_t width, std::uint32_t height, int frames, std::uint32_t seed);
std::string make_wav(std::uint32_t seed);
std::string make_avi(std::uint32_t seed);
