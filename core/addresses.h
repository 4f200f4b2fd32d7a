// Postal address detection: whole Taiwanese addresses, from the postal code or the first
// administrative unit (city or county, former counties too, district or township, village
// and neighbourhood) or the road, to the house number, floor, 之-suffix and room, with
// Arabic or Chinese numerals. Reads the normalised view of the text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace deid {

// The distinct addresses of `text` as written there (original characters), in order of
// first occurrence. An address that stands inside a longer one is listed too when it
// also stands on its own somewhere.
std::vector<std::u32string> detect_addresses(std::u32string_view text);

// True when `w` names a place of the gazetteer: a city, county, district or township,
// with or without its last character (高雄, 林口, 楊梅區).
bool is_place_name(std::u32string_view w);

}  // namespace deid
