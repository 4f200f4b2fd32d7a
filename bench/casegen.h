// Made-up case notes for benchmarks: every category of personal data, in the shapes of
// Taiwanese social-work and counselling records. Deterministic for a given seed.
#pragma once
#include <cstddef>
#include <string>

namespace deid::bench {

// About `bytes` bytes of UTF-8 case notes.
std::string case_notes(std::size_t bytes, unsigned seed = 1);

}  // namespace deid::bench
