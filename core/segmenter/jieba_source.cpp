// load_raw: the model from jieba's own files, as jieba itself reads them: dict.txt
// ("word freq tag" lines) becomes the trie, posseg's Python tables the part-of-speech
// HMM. Everything lands in sorted, numbered arrays, the form the packed file stores.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/segmenter/data_file.h"
#include "core/segmenter/fold_table.h"
#include "core/segmenter/jieba.h"
#include "core/segmenter/python_literal.h"

namespace deid::jieba {
namespace {

using detail::decode_utf8;
using detail::fail;
using detail::LiteralReader;
using detail::read_file;

// Interns tag names; "x" is always tag 0.
struct TagTable {
  // Tag ids are indexes into names, and ids maps each name back to its index, so the two always
  // agree and names[0] is "x".
  std::vector<std::string> names{"x"};
  std::unordered_map<std::string, std::uint16_t> ids{{"x", 0}};
  std::uint16_t id(const std::string& name) {
    // try_emplace proposes the next free index and keeps an existing entry untouched, so a known
    // name returns its old id and does not grow names. For example, with "x", "m" and "eng"
    // interned, a new "n" gets 3 and a second "n" gets 3 again.
    auto [it, added] = ids.try_emplace(name, static_cast<std::uint16_t>(names.size()));
    if (added) {
      // Caps the table at 0xFFFF names, so every id fits the uint16_t and stays below 0xFFFF.
      if (names.size() >= 0xFFFF) fail("too many tags");
      names.push_back(name);
    }
    return it->second;
  }
};

// ---- dict.txt -----------------------------------------------------------------------

struct Entry {
  // Raw count from the line; a count of 0 leaves the word's trie node unmarked as a word.
  std::uint64_t freq;
  std::uint16_t tag;
};

// A word repeated on a later line keeps only its last frequency and tag, but total adds the
// frequency of every line, repeats included.
void load_dictionary(const std::filesystem::path& file, TagTable& tags, Model& m) {
  const std::string text = read_file(file);
  std::unordered_map<std::u32string, Entry> words;
  words.reserve(400000);
  std::uint64_t total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    // When the last line has no newline, pos lands past the end and the loop stops.
    pos = eol + 1;
    // bytes.strip(): ASCII white space at both ends.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    // Each line must contain exactly two spaces, "word freq tag". Because the line is stripped,
    // the word and the tag are never empty bytes; two spaces in a row leave an empty frequency,
    // which from_chars rejects.
    const std::size_t s1 = line.find(' ');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos)
      fail("dictionary line is not 'word freq tag'");
    const std::string_view freq_text = line.substr(s1 + 1, s2 - s1 - 1);
    std::uint64_t freq = 0;
    auto [end, ec] = std::from_chars(freq_text.data(), freq_text.data() + freq_text.size(), freq);
    // from_chars rejects a sign, an overflowing value and any trailing text, so "12.5" stops at
    // '.' and fails the end check.
    if (ec != std::errc() || end != freq_text.data() + freq_text.size()) fail("bad frequency in dictionary");
    std::u32string word = decode_utf8(line.substr(0, s1));
    if (word.empty()) fail("empty word in dictionary");
    total += freq;
    words[std::move(word)] = Entry{freq, tags.id(std::string(line.substr(s2 + 1)))};
  }
  // A zero total would make log_total -inf and every cost infinite.
  if (total == 0) fail("empty dictionary");

  std::vector<std::pair<std::u32string, Entry>> sorted(words.begin(), words.end());
  words.clear();
  // The order is by code point. Words that share a prefix end up next to each other, which the
  // trie fill below relies on.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // A trie with child lists, filled in sorted order (so a node's next child is either
  // its last one or a new one), then renumbered breadth first.
  struct Tmp {
    char32_t ch = 0;
    std::uint16_t tag = 0;
    std::uint64_t freq = 0;
    std::vector<std::uint32_t> kids;
  };
  // Node 0 is the root; its ch of 0 is never matched.
  std::vector<Tmp> tmp(1);
  tmp.reserve(sorted.size() * 2);
  for (const auto& [word, e] : sorted) {
    std::uint32_t n = 0;
    for (char32_t c : word) {
      // In sorted order a matching child can only be the most recent one. After "ab", the word
      // "ac" reuses a and adds c. As a result, siblings end up in ascending character order, which
      // the trie children check in finish requires.
      if (!tmp[n].kids.empty() && tmp[tmp[n].kids.back()].ch == c) {
        n = tmp[n].kids.back();
      } else {
        const auto k = static_cast<std::uint32_t>(tmp.size());
        tmp[n].kids.push_back(k);
        tmp.push_back(Tmp{c, 0, 0, {}});
        n = k;
      }
    }
    tmp[n].freq = e.freq;
    tmp[n].tag = e.tag;
  }
  // Each cost is log(freq / total), computed as a difference of logs.
  const double log_total = std::log(static_cast<double>(total));
  // order[i] is the build index of the node that becomes number i. Nodes are numbered breadth
  // first, so each node's children get consecutive numbers.
  std::vector<std::uint32_t> order{0};
  order.reserve(tmp.size());
  const std::size_t count = tmp.size();
  m.chr.resize(count);
  // The extra entry closes the last node's child range.
  m.child.resize(count + 1);
  m.cost.resize(count);
  m.tag.resize(count);
  m.word.resize(count);
  // order grows while the loop runs. Every node is pushed exactly once, so the loop ends at count.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Tmp& t = tmp[order[i]];
    // This is set before i's children are pushed, so node i's children are [child[i], child[i+1]).
    // For example, if the root has kids a and b, child[0]=1; then a's children start at
    // child[1]=3.
    m.child[i] = static_cast<std::uint32_t>(order.size());
    for (std::uint32_t k : t.kids) order.push_back(k);
    m.chr[i] = t.ch;
    m.tag[i] = t.tag;
    m.word[i] = t.freq > 0;
    // A node that is not a word gets log(1) - log_total instead of log(0) = -inf; word[i] tells
    // the two cases apart.
    m.cost[i] = std::log(static_cast<double>(t.freq > 0 ? t.freq : 1)) - log_total;
  }
  // This sentinel makes the last node's range empty.
  m.child[count] = static_cast<std::uint32_t>(count);
  // An unknown word costs the same as a frequency of 1: with total 1000, that is about -6.91.
  m.unknown_cost = std::log(1.0) - log_total;
}

// ---- posseg's HMM tables ------------------------------------------------------------

using State = std::pair<char, std::string>;

// ('B', 'nr') as the letter and the tag.
State read_state(LiteralReader& r) {
  // Reads a two-string Python tuple and allows a trailing comma before ')'.
  r.expect('(');
  const std::u32string pos = r.str();
  r.expect(',');
  const std::u32string tag = r.str();
  r.accept(',');
  r.expect(')');
  if (pos.size() != 1 || (pos[0] != U'B' && pos[0] != U'M' && pos[0] != U'E' && pos[0] != U'S'))
    fail("model file: bad state");
  std::string t;
  for (char32_t c : tag) {
    if (c >= 0x80) fail("model file: bad tag");
    t.push_back(static_cast<char>(c));
  }
  return {static_cast<char>(pos[0]), t};
}

// The std::map orders states by letter, then by tag string, for example ('B','a') < ('B','n') <
// ('E','a'). State ids follow that order, which the state order check in finish requires. A state
// listed twice keeps its last probability.
void load_hmm(const std::filesystem::path& dir, TagTable& tags, Model& m) {
  // prob_start.py names every state; number them in tuple order.
  std::map<State, double> start;
  {
    LiteralReader r(read_file(dir / "prob_start.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        State s = read_state(r);
        r.expect(':');
        start[s] = r.num();
      } while (r.more('}'));
    }
    r.end();
  }
  if (start.empty() || start.size() > 0xFFFF) fail("bad state count");
  std::map<State, std::uint16_t> index;
  for (const auto& [s, p] : start) {
    index.emplace(s, static_cast<std::uint16_t>(m.state_pos.size()));
    m.state_pos.push_back(s.first);
    // A tag that appears only in the posseg tables is interned here, after every tag from the
    // dictionary.
    m.state_tag.push_back(tags.id(s.second));
    m.start.push_back(p);
  }
  // Each state named in the other three tables must already be in prob_start; any other state
  // fails.
  const auto id = [&](const State& s) {
    auto it = index.find(s);
    if (it == index.end()) fail("model file: unknown state");
    return it->second;
  };
  const std::size_t n = index.size();

  {
    std::vector<std::vector<std::pair<std::uint16_t, double>>> rows(n);
    LiteralReader r(read_file(dir / "prob_trans.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        const auto from = id(read_state(r));
        r.expect(':');
        r.expect('{');
        if (!r.accept('}')) {
          do {
            const auto to = id(read_state(r));
            r.expect(':');
            rows[from].emplace_back(to, r.num());
          } while (r.more('}'));
        }
      } while (r.more('}'));
    }
    r.end();
    // Compressed rows: state s owns entries trans_begin[s] to trans_begin[s+1], sorted by target.
    // Row sizes 2, 0, 3 give 0, 2, 2, 5.
    m.trans_begin.push_back(0);
    for (auto& row : rows) {
      std::sort(row.begin(), row.end());
      for (auto [to, p] : row) {
        m.trans_to.push_back(to);
        m.trans_p.push_back(p);
      }
      m.trans_begin.push_back(static_cast<std::uint32_t>(m.trans_to.size()));
    }
  }

  {
    // Emissions are regrouped by character; the map keeps the characters ascending for the
    // compressed-row check. finish requires strictly rising states within a row, so a character
    // listed twice under one state fails there.
    std::map<char32_t, std::vector<std::pair<std::uint16_t, double>>> by_char;
    LiteralReader r(read_file(dir / "prob_emit.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        const auto st = id(read_state(r));
        r.expect(':');
        r.expect('{');
        if (!r.accept('}')) {
          do {
            const char32_t c = r.single_char();
            r.expect(':');
            by_char[c].emplace_back(st, r.num());
          } while (r.more('}'));
        }
      } while (r.more('}'));
    }
    r.end();
    m.em_begin.push_back(0);
    for (auto& [c, row] : by_char) {
      std::sort(row.begin(), row.end());
      m.em_char.push_back(c);
      for (auto [st, p] : row) {
        m.em_state.push_back(st);
        m.em_p.push_back(p);
      }
      m.em_begin.push_back(static_cast<std::uint32_t>(m.em_state.size()));
    }
  }

  {
    std::map<char32_t, std::vector<std::uint16_t>> by_char;
    LiteralReader r(read_file(dir / "char_state_tab.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        const char32_t c = r.single_char();
        r.expect(':');
        auto& row = by_char[c];
        // If a character is listed twice, only its last tuple is kept.
        row.clear();
        r.expect('(');
        if (!r.accept(')')) {
          do row.push_back(id(read_state(r)));
          while (r.more(')'));
        }
      } while (r.more('}'));
    }
    r.end();
    m.cs_begin.push_back(0);
    for (auto& [c, row] : by_char) {
      std::sort(row.begin(), row.end());
      // Sorting and removing duplicates leaves each character's states strictly ascending.
      row.erase(std::unique(row.begin(), row.end()), row.end());
      m.cs_char.push_back(c);
      m.cs_state.append(row.begin(), row.end());
      m.cs_begin.push_back(static_cast<std::uint32_t>(m.cs_state.size()));
    }
  }
}

}  // namespace

Model load_raw(const std::filesystem::path& jieba_dir, const std::filesystem::path& ts_characters) {
  Model m;
  TagTable tags;
  // Interning "m" and "eng" first gives them ids 1 and 2, so derive's lookup of these names always
  // succeeds.
  tags.id("m");
  tags.id("eng");
  load_dictionary(jieba_dir / "dict.txt", tags, m);
  load_hmm(jieba_dir / "posseg", tags, m);
  detail::load_fold_table(ts_characters, m);
  // The tags are moved in before finish, because its checks compare tag ids against this table.
  m.tags = std::move(tags.names);
  m.finish();
  return m;
}

}  // namespace deid::jieba
