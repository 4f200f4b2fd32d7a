// Multi-pattern search (Aho-Corasick) over code points. It lets the engine find the
// occurrences of many terms in one pass over a long text instead of one pass per term,
// which keeps detection and masking near-linear in the size of the document.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deid {

class AhoCorasick {
 public:
  // Empty patterns are ignored (they never match).
  explicit AhoCorasick(const std::vector<std::u32string>& patterns);

  // Calls f(pattern_index, begin) for every occurrence of every pattern in text,
  // overlapping ones included, in order of their end position.
  template <class F>
  void for_each_match(std::u32string_view text, F f) const {
    std::int32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      state = step(state, text[i]);
      for (std::int32_t s = nodes_[state].terminal ? state : nodes_[state].output; s > 0; s = nodes_[s].output)
        for (std::int32_t p : nodes_[s].patterns) f(static_cast<std::size_t>(p), i + 1 - lengths_[p]);
    }
  }

  // For each pattern, the start positions of its occurrences in text taken left to right
  // without overlaps (what a repeated find would give).
  std::vector<std::vector<std::size_t>> non_overlapping(std::u32string_view text) const;

 private:
  struct Node {
    std::vector<std::pair<char32_t, std::int32_t>> next;  // sorted by character
    std::int32_t fail = 0;
    std::int32_t output = 0;  // nearest terminal node on the fail chain (0: none)
    bool terminal = false;
    std::vector<std::int32_t> patterns;
  };
  std::int32_t child(std::int32_t node, char32_t c) const;
  std::int32_t step(std::int32_t state, char32_t c) const;

  std::vector<Node> nodes_;
  std::vector<std::size_t> lengths_;
};

}  // namespace deid
