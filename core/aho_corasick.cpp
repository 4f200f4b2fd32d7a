/*
 * Finds many code-point patterns in one pass over a text. The constructor builds a trie of all
 * patterns, then adds breadth-first fail links and output links. `step` moves one character
 * through that automaton and `for_each_match` (in the header) walks each output chain to report
 * every pattern ending at a position. `non_overlapping` filters those reports per pattern.
 */
#include "core/aho_corasick.h"

#include <algorithm>
#include <deque>

namespace deid {

AhoCorasick::AhoCorasick(const std::vector<std::u32string>& patterns) : nodes_(1), lengths_(patterns.size()) {
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    // Every pattern gets a length, empty ones included (0), so pattern indices stay aligned with
    // `lengths_` and the per-pattern vectors of `non_overlapping`.
    lengths_[p] = patterns[p].size();
    if (patterns[p].empty()) continue;
    std::int32_t node = 0;
    for (char32_t c : patterns[p]) {
      std::int32_t nxt = child(node, c);
      if (nxt < 0) {
        nxt = static_cast<std::int32_t>(nodes_.size());
        auto& edges = nodes_[node].next;
        // `child` just found no edge for `c`, so `lower_bound` gives the insertion point that
        // keeps `next` sorted for the binary search in `child`.
        edges.insert(std::lower_bound(edges.begin(), edges.end(), std::make_pair(c, std::int32_t{0})),
                     std::make_pair(c, nxt));
        nodes_.emplace_back();
      }
      node = nxt;
    }
    nodes_[node].terminal = true;
    // Duplicate patterns end at the same node, which then lists every one of their indices.
    nodes_[node].patterns.push_back(static_cast<std::int32_t>(p));
  }
  // Breadth-first: fail links and output links.
  std::deque<std::int32_t> queue;
  // The root's children keep fail 0 from `Node`'s default; only deeper nodes get computed links.
  for (const auto& [c, n] : nodes_[0].next) queue.push_back(n);
  while (!queue.empty()) {
    const std::int32_t u = queue.front();
    queue.pop_front();
    for (const auto& [c, v] : nodes_[u].next) {
      std::int32_t f = nodes_[u].fail;
      while (f > 0 && child(f, c) < 0) f = nodes_[f].fail;
      const std::int32_t fc = child(f, c);
      nodes_[v].fail = (fc >= 0 && fc != v) ? fc : 0;
      const std::int32_t fv = nodes_[v].fail;
      // The fail node is shallower and so was handled earlier in breadth-first order; its `output`
      // is already final, and the chain inherits it.
      nodes_[v].output = nodes_[fv].terminal ? fv : nodes_[fv].output;
      queue.push_back(v);
    }
  }
}

std::int32_t AhoCorasick::child(std::int32_t node, char32_t c) const {
  const auto& edges = nodes_[node].next;
  auto it = std::lower_bound(edges.begin(), edges.end(), c, [](const auto& e, char32_t x) { return e.first < x; });
  return (it != edges.end() && it->first == c) ? it->second : -1;
}

std::int32_t AhoCorasick::step(std::int32_t state, char32_t c) const {
  while (true) {
    const std::int32_t n = child(state, c);
    if (n >= 0) return n;
    // The root has no fail link: a character with no edge from the root restarts matching at the
    // root.
    if (state == 0) return 0;
    state = nodes_[state].fail;
  }
}

std::vector<std::vector<std::size_t>> AhoCorasick::non_overlapping(std::u32string_view text) const {
  std::vector<std::vector<std::size_t>> at(lengths_.size());
  std::vector<std::size_t> free_from(lengths_.size(), 0);
  for_each_match(text, [&](std::size_t p, std::size_t begin) {
    // All occurrences of one pattern share its length, so end order is also begin order. For "aa"
    // in "aaaa", begins 0, 1 and 2 arrive; 0 is kept (free from 2), 1 is skipped, and 2 is kept.
    if (begin < free_from[p]) return;
    at[p].push_back(begin);
    free_from[p] = begin + lengths_[p];
  });
  return at;
}

}  // namespace deid
