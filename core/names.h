// Person-name and postal-address detection for Traditional Chinese case records.
// Names come from four sources (a surname scan, the word segmenter's name tags, the
// two-character surnames, and the words after form labels such as 姓名 or 聯絡人), then
// are trimmed and pruned by word lists; addresses come from addresses.h.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/addresses.h"
#include "core/plan_types.h"

namespace deid {

// True when s has the shape of a name: 2 to 4 Han characters, not a form field word,
// no bad first character, no field word inside.
bool looks_name(std::u32string_view s);
// True when the characters at `end` of text continue a place name (路, 段, 三段 ...).
bool place_follows(std::u32string_view text, std::size_t end);
// Candidate names: the surname scan (source 1).
std::set<std::u32string> surname_scan(std::u32string_view text);
// Candidate names: the segmenter's name words and the two-character surnames (sources 2, 3).
std::set<std::u32string> segmenter_names(std::u32string_view text);
// nm without trailing characters that never end a given name (never below 2 characters).
std::u32string trim_tail(std::u32string_view nm);
// The candidates that survive trimming and the word lists, in order of first occurrence
// in text; none is contained in another.
std::vector<std::u32string> prune_names(const std::set<std::u32string>& names, std::u32string_view text);

// The person names found in text, in order of first occurrence (a set: no repeats).
// Throws Error (names_unavailable_message) when the word segmenter's data is missing or
// damaged: names are never looked for some weaker way.
std::vector<std::u32string> detect_names(std::u32string_view text);
// Why names cannot be detected, with how to repair the installation; empty when they can.
std::string names_unavailable_message();

// Pairs (name, name) then (address, address) of the categories in `categories`, in text
// order, no term twice.
std::vector<ReplacementPair> auto_detect(std::u32string_view text, const std::set<Category>& categories);

}  // namespace deid
