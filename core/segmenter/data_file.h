// What every reader of the segmenter's source data shares: one way to fail, whole-file
// reads and strict UTF-8 decoding. A damaged file must stop the load with an exception
// rather than slip through as a model with odd characters or bad sizes in it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace deid::jieba::detail {

// Throws std::runtime_error("segmenter data: " + what).
[[noreturn]] void fail(const std::string& what);
// The whole file; fails when it cannot be opened or read.
std::string read_file(const std::filesystem::path& p);
// Decodes one UTF-8 sequence at s[i] and moves i past it; fails on anything that is
// not valid UTF-8 (overlong forms, surrogates, code points past U+10FFFF, cut sequences).
char32_t next_utf8(std::string_view s, std::size_t& i);
std::u32string decode_utf8(std::string_view s);

}  // namespace deid::jieba::detail
