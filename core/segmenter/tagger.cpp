// The cutting and tagging steps of jieba.posseg.cut (precise mode, HMM on), step for
// step: blocks of word characters, the best dictionary route through each block, runs
// of unknown single characters handed to the part-of-speech HMM. Scores are the same
// double sums in the same order, and ties are broken the way Python's max over
// (score, index) tuples breaks them, so the output matches jieba token for token.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/segmenter/jieba.h"

namespace deid::jieba {
namespace {

constexpr double MIN_FLOAT = -3.14e100;  // jieba's score of an unseen emission

bool ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool han(char32_t c) { return c >= 0x4E00 && c <= 0x9FD5; }

// The characters of jieba's word blocks: [\u4E00-\u9FD5a-zA-Z0-9+#&\._].
bool block_char(char32_t c) {
  return han(c) || ascii_alnum(c) || c == U'+' || c == U'#' || c == U'&' || c == U'.' || c == U'_';
}


std::uint32_t find_child(const Model& m, std::uint32_t node, char32_t c) {
  if (node == 0 && c < 0x10000) return m.root_index[c];
  const auto first = m.chr.begin() + m.child[node];
  const auto last = m.chr.begin() + m.child[node + 1];
  const auto it = std::lower_bound(first, last, c);
  return it != last && *it == c ? static_cast<std::uint32_t>(it - m.chr.begin()) : 0;
}

template <class K>
std::ptrdiff_t find_key(const Array<K>& keys, K c) {
  const auto it = std::lower_bound(keys.begin(), keys.end(), c);
  return it != keys.end() && *it == c ? it - keys.begin() : -1;
}

class Tagger {
 public:
  Tagger(const Model& m, std::vector<Token>& out) : m_(m), out_(out) {}

  void text(std::u32string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t j = i;
      if (block_char(s[i])) {
        while (j < s.size() && block_char(s[j])) ++j;
        block(s.substr(i, j - i));
      } else {
        // Between blocks every character is its own "x" word, except that CR LF
        // stays one white-space word.
        while (j < s.size() && !block_char(s[j])) {
          const bool crlf = s[j] == U'\r' && j + 1 < s.size() && s[j + 1] == U'\n';
          emit(crlf ? 2 : 1, 0);
          j += crlf ? 2 : 1;
        }
      }
      i = j;
    }
  }

 private:
  void emit(std::size_t len, std::uint16_t tag) { out_.push_back(Token{static_cast<std::uint32_t>(len), tag}); }

  // The best route through a block by word frequency, then the words along it; runs
  // of single characters are collected and settled by flush().
  void block(std::u32string_view s) {
    const std::size_t n = s.size();
    score_.assign(n + 1, 0.0);
    next_.resize(n + 1);
    node_.resize(n + 1);
    for (std::size_t idx = n; idx-- > 0;) {
      double best = 0;
      std::size_t best_end = idx;
      std::uint32_t best_node = 0;
      bool any = false;
      std::uint32_t node = 0;
      for (std::size_t i = idx; i < n; ++i) {
        node = find_child(m_, node, s[i]);
        if (node == 0) break;
        if (!m_.word[node]) continue;
        const double cand = m_.cost[node] + score_[i + 1];
        if (!any || cand >= best) best = cand, best_end = i, best_node = node;
        any = true;
      }
      if (!any) {
        best = m_.unknown_cost + score_[idx + 1];
        best_end = idx;
        best_node = find_child(m_, 0, s[idx]);
      }
      score_[idx] = best;
      next_[idx] = best_end + 1;
      node_[idx] = best_node;
    }
    std::size_t x = 0, buf = 0, buf_len = 0;
    while (x < n) {
      const std::size_t y = next_[x];
      if (y - x == 1) {
        if (buf_len == 0) buf = x;
        ++buf_len;
      } else {
        if (buf_len) flush(s, buf, buf_len);
        buf_len = 0;
        emit(y - x, m_.tag[node_[x]]);
      }
      x = y;
    }
    if (buf_len) flush(s, buf, buf_len);
  }

  // A run of single-character steps: one character keeps its dictionary tag; a run
  // that is itself a dictionary word is left as single characters; anything else
  // goes to the HMM.
  void flush(std::u32string_view s, std::size_t begin, std::size_t len) {
    if (len == 1) {
      emit(1, m_.tag[node_[begin]]);
      return;
    }
    std::uint32_t node = 0;
    for (std::size_t i = begin; i < begin + len && (i == begin || node); ++i) node = find_child(m_, node, s[i]);
    if (node && m_.word[node]) {
      for (std::size_t i = begin; i < begin + len; ++i) emit(1, m_.tag[node_[i]]);
      return;
    }
    detail(s.substr(begin, len));
  }

  // Han runs go to the HMM; between them numbers ([.0-9]+) are "m", Latin words
  // ([a-zA-Z0-9]+) "eng", and whatever lies between those one "x" word.
  void detail(std::u32string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t j = i;
      if (han(s[i])) {
        while (j < s.size() && han(s[j])) ++j;
        hmm(s.substr(i, j - i));
      } else if (ascii_digit(s[i]) || s[i] == U'.') {
        while (j < s.size() && (ascii_digit(s[j]) || s[j] == U'.')) ++j;
        emit(j - i, m_.tag_m);
      } else if (ascii_alnum(s[i])) {
        while (j < s.size() && ascii_alnum(s[j])) ++j;
        emit(j - i, m_.tag_eng);
      } else {
        while (j < s.size() && !han(s[j]) && !ascii_alnum(s[j]) && s[j] != U'.') ++j;
        emit(j - i, 0);
      }
      i = j;
    }
  }

  // Viterbi over (B|M|E|S, tag) states, restricted per character to the states the
  // character may take that some live state of the previous step leads to.
  void hmm(std::u32string_view s) {
    const std::size_t states = m_.state_pos.size();
    const std::size_t n = s.size();
    prev_.assign(states, 0.0);
    cur_.assign(states, 0.0);
    live_prev_.clear();
    in_prev_.assign(states, 0);
    back_.resize(n * states);
    emit_p_.assign(states, MIN_FLOAT);
    mark_.assign(states, 0);

    const auto char_states = [&](char32_t c, std::uint32_t& b, std::uint32_t& e) {
      const auto k = find_key(m_.cs_char, c);
      if (k < 0) return false;
      b = m_.cs_begin[k];
      e = m_.cs_begin[k + 1];
      return true;
    };
    const auto load_emissions = [&](char32_t c, bool set) {
      const auto k = find_key(m_.em_char, c);
      if (k < 0) return;
      for (std::uint32_t i = m_.em_begin[k]; i < m_.em_begin[k + 1]; ++i)
        emit_p_[m_.em_state[i]] = set ? m_.em_p[i] : MIN_FLOAT;
    };

    std::uint32_t b = 0, e = 0;
    load_emissions(s[0], true);
    if (char_states(s[0], b, e)) {
      for (std::uint32_t k = b; k < e; ++k) live_prev_.push_back(m_.cs_state[k]);
    } else {
      for (std::size_t y = 0; y < states; ++y) live_prev_.push_back(static_cast<std::uint16_t>(y));
    }
    for (auto y : live_prev_) prev_[y] = m_.start[y] + emit_p_[y], in_prev_[y] = 1;
    load_emissions(s[0], false);

    for (std::size_t t = 1; t < n; ++t) {
      load_emissions(s[t], true);
      std::uint16_t* back = back_.data() + t * states;
      // The best way into state y from a live state, or false when no live state leads to y.
      const auto step_into = [&](std::uint16_t y) {
        double best = 0;
        std::uint16_t arg = 0;
        bool any = false;
        for (std::uint32_t k = m_.pred_begin[y]; k < m_.pred_begin[y + 1]; ++k) {
          const auto y0 = m_.pred_from[k];
          if (!in_prev_[y0]) continue;
          const double cand = prev_[y0] + m_.pred_p[k] + emit_p_[y];
          if (!any || cand > best || (cand == best && y0 > arg)) best = cand, arg = y0;
          any = true;
        }
        if (any) cur_[y] = best, back[y] = arg;
        return any;
      };
      // The states the character may take that a live state leads to (found while
      // scoring them); when there are none, every state a live one leads to.
      live_cur_.clear();
      if (char_states(s[t], b, e)) {
        for (std::uint32_t k = b; k < e; ++k)
          if (step_into(m_.cs_state[k])) live_cur_.push_back(m_.cs_state[k]);
      }
      if (live_cur_.empty()) {
        expect_.clear();
        for (auto y0 : live_prev_) {
          for (std::uint32_t k = m_.trans_begin[y0]; k < m_.trans_begin[y0 + 1]; ++k) {
            const auto y = m_.trans_to[k];
            if (!mark_[y]) mark_[y] = 1, expect_.push_back(y);
          }
        }
        if (expect_.empty()) throw std::runtime_error("segmenter: HMM reached a dead end");
        for (auto y : expect_) mark_[y] = 0;
        live_cur_ = expect_;
        for (auto y : live_cur_) step_into(y);
      }
      load_emissions(s[t], false);
      for (auto y : live_prev_) in_prev_[y] = 0;
      for (auto y : live_cur_) in_prev_[y] = 1;
      std::swap(prev_, cur_);
      std::swap(live_prev_, live_cur_);
    }

    std::uint16_t state = 0;
    double best = 0;
    bool any = false;
    for (auto y : live_prev_) {
      if (!any || prev_[y] > best || (prev_[y] == best && y > state)) best = prev_[y], state = y;
      any = true;
    }
    for (auto y : live_prev_) in_prev_[y] = 0;
    path_.resize(n);
    for (std::size_t i = n; i-- > 0;) {
      path_[i] = state;
      if (i > 0) state = back_[i * states + state];
    }

    std::size_t begin = 0, next = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char pos = m_.state_pos[path_[i]];
      if (pos == 'B') {
        begin = i;
      } else if (pos == 'E') {
        if (begin != next) throw std::runtime_error("segmenter: HMM path leaves a gap");
        emit(i + 1 - begin, m_.state_tag[path_[i]]);
        next = i + 1;
      } else if (pos == 'S') {
        if (i != next) throw std::runtime_error("segmenter: HMM path leaves a gap");
        emit(1, m_.state_tag[path_[i]]);
        next = i + 1;
      }
    }
    if (next < n) emit(n - next, m_.state_tag[path_[next]]);
  }

  const Model& m_;
  std::vector<Token>& out_;
  // Scratch of block().
  std::vector<double> score_;
  std::vector<std::size_t> next_;
  std::vector<std::uint32_t> node_;
  // Scratch of hmm().
  std::vector<double> prev_, cur_, emit_p_;
  std::vector<std::uint16_t> live_prev_, live_cur_, expect_, back_, path_;
  std::vector<std::uint8_t> in_prev_, mark_;
};

}  // namespace

void tag_text(const Model& m, std::u32string_view text, std::vector<Token>& out) {
  Tagger(m, out).text(text);
}

std::optional<Entry> lookup(const Model& m, std::u32string_view folded) {
  if (folded.empty()) return std::nullopt;
  std::uint32_t node = 0;
  for (char32_t c : folded) {
    node = find_child(m, node, c);
    if (node == 0) return std::nullopt;
  }
  if (!m.word[node]) return std::nullopt;
  return Entry{std::exp(m.cost[node] - m.unknown_cost), m.tag[node]};
}

}  // namespace deid::jieba
