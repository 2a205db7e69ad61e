#pragma once

// Small but valid PNG, MNG, WAV and AVI files for the stand-in emulator to leave behind.

#include <cstdint>
#include <string>

// A PNG image of the given size: a scene of its own for each `scene`, with a sprite whose
// place and colour `change` picks, so that pictures of one scene differ in a part of them.
std::string make_png(std::uint32_t width, std::uint32_t height, std::uint32_t scene,
                     std::uint32_t change = 0);
// An MNG movie of `frames` embedded PNG images of the scene, one image-data chunk each, its
// sprite moving from frame to frame.
std::string make_mng(std::uint32_t width, std::uint32_t height, int frames, std::uint32_t scene,
                     std::uint32_t change = 0);
std::string make_wav(std::uint32_t seed);
std::string make_avi(std::uint32_t seed);
