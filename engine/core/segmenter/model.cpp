// Loading and saving the segmenter's model. The raw jieba data is a word list and
// Python literal files; parsing them takes a few hundred milliseconds, so the build
// parses them once and writes the arrays of jieba::Model to one packed file that loads
// with a handful of reads. Both paths end in Model::finish, which checks every index
// so that a damaged file can never send the tagger out of bounds.
#include "engine/core/segmenter/jieba.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include <MarisaDict.hpp>
#include <Lexicon.hpp>

namespace deid::jieba {
namespace {

// Every load error becomes a runtime_error with this prefix; load_fold relies on this type to let
// its own failures through.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("segmenter data: " + what); }

// Takes the size by seeking to the end; a failed tellg or a short read fails the load.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot open " + p.string());
  std::string s;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0) fail("cannot read " + p.string());
  s.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  if (!in) fail("cannot read " + p.string());
  return s;
}

// Decodes one UTF-8 sequence at s[i]; throws on anything that is not valid UTF-8.
char32_t next_utf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
  // three. Anything else, a stray continuation byte included, is invalid.
  const std::size_t n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
  // Fails when fewer than n bytes follow the lead byte; at least n+1 bytes must remain from i.
  if (n == 0 || s.size() - i <= n) fail("invalid UTF-8");
  // 0x3F >> n keeps the payload bits of the lead byte: five for n=1, four for n=2, three for n=3.
  char32_t cp = c & (0x3F >> n);
  for (std::size_t k = 1; k <= n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) fail("invalid UTF-8");
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past U+10FFFF and surrogates; for example, C0 80 decodes to 0,
  // which is below 0x80, so it fails.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("invalid UTF-8");
  i += n + 1;
  return cp;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  // The byte count bounds the character count, since each character takes at least one byte.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_utf8(s, i));
  return out;
}

// Interns tag names; "x" is always tag 0.
struct TagTable {
  std::vector<std::string> names{"x"};
  std::unordered_map<std::string, std::uint16_t> ids{{"x", 0}};
  std::uint16_t id(const std::string& name) {
    // try_emplace proposes the next index; only a new name is appended, so the index of a name in
    // `names` stays its id.
    auto [it, added] = ids.try_emplace(name, static_cast<std::uint16_t>(names.size()));
    if (added) {
      // Caps the table at 65535 names, so every id fits in sixteen bits.
      if (names.size() >= 0xFFFF) fail("too many tags");
      names.push_back(name);
    }
    return it->second;
  }
};

// ---- dict.txt -----------------------------------------------------------------------

struct Entry {
  std::uint64_t freq;
  std::uint16_t tag;
};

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
    // pos moves past the line end even on a last line without one, which ends the loop.
    pos = eol + 1;
    // bytes.strip(): ASCII white space at both ends.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t s1 = line.find(' ');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    // A line must hold exactly two spaces, as "word freq tag"; one space or three fail the whole
    // load.
    if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos)
      fail("dictionary line is not 'word freq tag'");
    const std::string_view freq_text = line.substr(s1 + 1, s2 - s1 - 1);
    std::uint64_t freq = 0;
    auto [end, ec] = std::from_chars(freq_text.data(), freq_text.data() + freq_text.size(), freq);
    // The whole frequency field must be digits: "12a" or an empty field fails.
    if (ec != std::errc() || end != freq_text.data() + freq_text.size()) fail("bad frequency in dictionary");
    std::u32string word = decode_utf8(line.substr(0, s1));
    if (word.empty()) fail("empty word in dictionary");
    // Every line adds to the total, a repeated word included, though its later line replaces the
    // earlier entry.
    total += freq;
    words[std::move(word)] = Entry{freq, tags.id(std::string(line.substr(s2 + 1)))};
  }
  // A zero total would make log_total minus infinity; rejecting it keeps every cost finite.
  if (total == 0) fail("empty dictionary");

  std::vector<std::pair<std::u32string, Entry>> sorted(words.begin(), words.end());
  words.clear();
  // Sorting by code point puts words with a common prefix next to each other, which the trie build
  // below depends on.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // A trie with child lists, filled in sorted order (so a node's next child is either
  // its last one or a new one), then renumbered breadth first.
  struct Tmp {
    char32_t ch = 0;
    std::uint16_t tag = 0;
    std::uint64_t freq = 0;
    std::vector<std::uint32_t> kids;
  };
  std::vector<Tmp> tmp(1);
  tmp.reserve(sorted.size() * 2);
  for (const auto& [word, e] : sorted) {
    std::uint32_t n = 0;
    for (char32_t c : word) {
      // With words in sorted order, a node can only be reused as its last child: after "ab", the
      // word "ac" shares the node of "a" and adds a new child "c".
      if (!tmp[n].kids.empty() && tmp[tmp[n].kids.back()].ch == c) {
        n = tmp[n].kids.back();
      } else {
        const auto k = static_cast<std::uint32_t>(tmp.size());
        tmp[n].kids.push_back(k);
        tmp.push_back(Tmp{c, 0, 0, {}});
        n = k;
      }
    }
    // A word of frequency zero gets no entry here, so its node is marked as no word below.
    tmp[n].freq = e.freq;
    tmp[n].tag = e.tag;
  }
  const double log_total = std::log(static_cast<double>(total));
  std::vector<std::uint32_t> order{0};
  order.reserve(tmp.size());
  const std::size_t count = tmp.size();
  m.chr.resize(count);
  m.child.resize(count + 1);
  m.cost.resize(count);
  m.tag.resize(count);
  m.word.resize(count);
  // `order` grows while it is walked: each visited node appends its children, which gives
  // breadth-first numbers. child[i] records where node i's children start, so they run from
  // child[i] to child[i+1]-1 in ascending character order.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Tmp& t = tmp[order[i]];
    m.child[i] = static_cast<std::uint32_t>(order.size());
    for (std::uint32_t k : t.kids) order.push_back(k);
    m.chr[i] = t.ch;
    m.tag[i] = t.tag;
    m.word[i] = t.freq > 0;
    // cost is log(freq/total): a frequency of 5 out of a total of 1000 gives log 0.005 ≈ -5.30. A
    // node that ends no word uses frequency 1, the same as unknown_cost.
    m.cost[i] = std::log(static_cast<double>(t.freq > 0 ? t.freq : 1)) - log_total;
  }
  // The closing entry makes the last node's child range empty.
  m.child[count] = static_cast<std::uint32_t>(count);
  m.unknown_cost = std::log(1.0) - log_total;
}

// ---- Python literal files -----------------------------------------------------------

// Reads the literal assigned to P in one of jieba's model files: dicts, tuples, quoted
// strings with \u escapes, and float numbers.
class PyReader {
 public:
  // Reading starts just past the first "=" that follows, after blanks and comments, a "P" standing
  // at the start of a line; without one the load fails.
  explicit PyReader(std::string text) : s_(std::move(text)) {
    std::size_t at = 0;
    for (;;) {
      at = s_.find('P', at);
      if (at == std::string::npos) fail("model file has no 'P ='");
      if (at == 0 || s_[at - 1] == '\n') {
        i_ = at + 1;
        skip();
        if (i_ < s_.size() && s_[i_] == '=') {
          ++i_;
          return;
        }
      }
      ++at;
    }
  }

  bool accept(char c) {
    skip();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!accept(c)) fail(std::string("model file: expected '") + c + "'");
  }
  // After an item of a dict or tuple: true when another item follows.
  bool more(char close) {
    // A trailing comma before the closer is accepted: "{a, b,}" ends after b just as "{a, b}"
    // does.
    if (accept(',')) return !accept(close);
    expect(close);
    return false;
  }

  std::u32string str() {
    skip();
    if (i_ >= s_.size() || (s_[i_] != '\'' && s_[i_] != '"')) fail("model file: expected a string");
    const char q = s_[i_++];
    std::u32string out;
    while (i_ < s_.size() && s_[i_] != q) {
      if (s_[i_] != '\\') {
        out.push_back(next_utf8(s_, i_));
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported below as an unterminated
      // string.
      if (++i_ >= s_.size()) break;
      const char e = s_[i_++];
      int hex = e == 'u' ? 4 : e == 'U' ? 8 : e == 'x' ? 2 : 0;
      if (hex) {
        if (i_ + hex > s_.size()) fail("model file: bad escape");
        std::uint32_t cp = 0;
        auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + hex, cp, 16);
        if (ec != std::errc() || end != s_.data() + i_ + hex) fail("model file: bad escape");
        out.push_back(static_cast<char32_t>(cp));
        i_ += hex;
      } else {
        switch (e) {
          case 'n': out.push_back(U'\n'); break;
          case 't': out.push_back(U'\t'); break;
          case 'r': out.push_back(U'\r'); break;
          case '0': out.push_back(U'\0'); break;
          default: out.push_back(static_cast<unsigned char>(e)); break;
        }
      }
    }
    if (i_ >= s_.size()) fail("model file: unterminated string");
    ++i_;
    return out;
  }

  // Parses a float such as "-3.14e+100" with from_chars and moves i_ just past the characters it
  // read.
  double num() {
    skip();
    const char* b = s_.data() + i_;
    const char* e = s_.data() + s_.size();
    double v = 0;
    auto [end, ec] = std::from_chars(b, e, v);
    if (ec != std::errc()) fail("model file: expected a number");
    i_ += static_cast<std::size_t>(end - b);
    return v;
  }

  // ('B', 'nr') as the letter and the tag.
  std::pair<char, std::string> state() {
    // Reads a tuple like ('B', 'nr'), with an optional trailing comma; the letter must be B, M, E
    // or S and the tag must be ASCII.
    expect('(');
    const std::u32string pos = str();
    expect(',');
    const std::u32string tag = str();
    accept(',');
    expect(')');
    if (pos.size() != 1 || (pos[0] != U'B' && pos[0] != U'M' && pos[0] != U'E' && pos[0] != U'S'))
      fail("model file: bad state");
    std::string t;
    for (char32_t c : tag) {
      if (c >= 0x80) fail("model file: bad tag");
      t.push_back(static_cast<char>(c));
    }
    return {static_cast<char>(pos[0]), t};
  }

  char32_t single_char() {
    const std::u32string s = str();
    if (s.size() != 1) fail("model file: expected one character");
    return s[0];
  }

  void end() {
    skip();
    // Anything other than blanks or comments after the literal fails.
    if (i_ != s_.size()) fail("model file: trailing text");
  }

 private:
  // Skips spaces, tabs, line ends and "#" comments up to the line end; strings are read by str, so
  // this never runs inside one.
  void skip() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++i_;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else {
        break;
      }
    }
  }

  std::string s_;
  std::size_t i_ = 0;
};

using State = std::pair<char, std::string>;

// prob_start fixes the states and their numbers; the three later files may only name those states,
// and must be read after it.
void load_hmm(const std::filesystem::path& dir, TagTable& tags, Model& m) {
  // prob_start.py names every state; number them in tuple order.
  std::map<State, double> start;
  {
    PyReader r(read_file(dir / "prob_start.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        State s = r.state();
        r.expect(':');
        start[s] = r.num();
      } while (r.more('}'));
    }
    r.end();
  }
  // At least one state and at most 65535, so a state number fits in sixteen bits.
  if (start.empty() || start.size() > 0xFFFF) fail("bad state count");
  std::map<State, std::uint16_t> index;
  // std::map orders states by letter, then by tag name; finish later checks that this order holds.
  for (const auto& [s, p] : start) {
    index.emplace(s, static_cast<std::uint16_t>(m.state_pos.size()));
    m.state_pos.push_back(s.first);
    m.state_tag.push_back(tags.id(s.second));
    m.start.push_back(p);
  }
  // A state missing from prob_start fails the load rather than getting a new number.
  const auto id = [&](const State& s) {
    auto it = index.find(s);
    if (it == index.end()) fail("model file: unknown state");
    return it->second;
  };
  const std::size_t n = index.size();

  {
    std::vector<std::vector<std::pair<std::uint16_t, double>>> rows(n);
    PyReader r(read_file(dir / "prob_trans.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        const auto from = id(r.state());
        r.expect(':');
        r.expect('{');
        if (!r.accept('}')) {
          do {
            const auto to = id(r.state());
            r.expect(':');
            rows[from].emplace_back(to, r.num());
          } while (r.more('}'));
        }
      } while (r.more('}'));
    }
    r.end();
    // Transitions are stored as rows: state s's targets are trans_to from trans_begin[s] up to
    // trans_begin[s+1], sorted by target.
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
    // Emissions are grouped by character, not by state: em_char ascends in map order, and each row
    // holds (state, probability) sorted by state.
    std::map<char32_t, std::vector<std::pair<std::uint16_t, double>>> by_char;
    PyReader r(read_file(dir / "prob_emit.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        const auto st = id(r.state());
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
    PyReader r(read_file(dir / "char_state_tab.py"));
    r.expect('{');
    if (!r.accept('}')) {
      do {
        const char32_t c = r.single_char();
        r.expect(':');
        // A character listed twice keeps only its last tuple, since the row is cleared.
        auto& row = by_char[c];
        row.clear();
        r.expect('(');
        if (!r.accept(')')) {
          do row.push_back(id(r.state()));
          while (r.more(')'));
        }
      } while (r.more('}'));
    }
    r.end();
    m.cs_begin.push_back(0);
    for (auto& [c, row] : by_char) {
      std::sort(row.begin(), row.end());
      // A state repeated within one tuple is kept once.
      row.erase(std::unique(row.begin(), row.end()), row.end());
      m.cs_char.push_back(c);
      m.cs_state.insert(m.cs_state.end(), row.begin(), row.end());
      m.cs_begin.push_back(static_cast<std::uint32_t>(m.cs_state.size()));
    }
  }
}

// ---- OpenCC's character table -------------------------------------------------------

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The header is checked here, then the file is rewound so that MarisaDict reads it from the start.
void load_fold(const std::filesystem::path& ocd2, Model& m) {
  File f(std::fopen(ocd2.string().c_str(), "rb"));
  if (!f) fail("cannot open " + ocd2.string());
  // OpenCC checks this header too, but leaks a little when it does not match.
  static constexpr char kHeader[] = "OPENCC_MARISA_0.2.5";
  char header[sizeof kHeader - 1];
  if (std::fread(header, 1, sizeof header, f.get()) != sizeof header ||
      std::memcmp(header, kHeader, sizeof header) != 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
    fail("not an OpenCC dictionary: " + ocd2.string());
  std::vector<std::pair<char32_t, char32_t>> pairs;
  try {
    const auto dict = opencc::MarisaDict::NewFromFile(f.get());
    const auto lexicon = dict->GetLexicon();
    for (const auto& entry : *lexicon) {
      // Only one character to one character, so that folding keeps every position.
      const std::u32string from = decode_utf8(entry->Key());
      const std::u32string to = decode_utf8(entry->GetDefault());
      // Entries that map a character to itself are skipped, so only characters that change are
      // stored.
      if (from.size() == 1 && to.size() == 1 && from != to) pairs.emplace_back(from[0], to[0]);
    }
  } catch (const std::runtime_error&) {
    throw;
  } catch (...) {
    fail("cannot read " + ocd2.string());
  }
  if (pairs.empty()) fail("empty character table " + ocd2.string());
  std::sort(pairs.begin(), pairs.end());
  for (auto [a, b] : pairs) {
    // After the sort, the first pair for each source character wins, which is the one with the
    // smallest target; later pairs with that source are dropped.
    if (!m.fold_from.empty() && m.fold_from.back() == a) continue;
    m.fold_from.push_back(a);
    m.fold_to.push_back(b);
  }
}

// ---- the packed file ----------------------------------------------------------------

constexpr char kMagic[8] = {'D', 'E', 'I', 'D', 'J', 'B', '0', '1'};
// Written in the machine's byte order; a file written on a machine of the other order reads a
// different value and is refused.
constexpr std::uint32_t kByteOrder = 0x01020304;

// A checksum of the packed content: eight-byte words in machine order, then single bytes for the
// tail. Both writer and reader feed it the same fields, in the same order.
struct Hash {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * 0x100000001b3ULL;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  }
};

// The stored arrays, in file order; reading and writing walk the same list.
template <class M, class F>  // M is Model or const Model
void for_each_array(M& m, F&& f) {
  // This list is the file layout: save_packed and load_packed both walk it, so adding or
  // reordering an array changes both at once.
  f(m.chr), f(m.child), f(m.cost), f(m.tag), f(m.word);
  f(m.state_pos), f(m.state_tag), f(m.start), f(m.trans_begin), f(m.trans_to), f(m.trans_p);
  f(m.cs_char), f(m.cs_begin), f(m.cs_state), f(m.em_char), f(m.em_begin), f(m.em_state), f(m.em_p);
  f(m.fold_from), f(m.fold_to);
}

// load_packed splits this text back at each line end.
std::string joined_tags(const Model& m) {
  std::string s;
  for (const auto& t : m.tags) s += t + '\n';
  return s;
}

}  // namespace

// Validates the sizes and the order of every array, then derives the predecessor lists, the m and
// eng tag ids and the root lookup table; none of these are stored in the packed file.
void Model::finish() {
  const auto check = [](bool ok, const char* what) {
    if (!ok) fail(what);
  };
  check(!tags.empty() && tags[0] == "x", "tag table");
  const std::size_t nodes = chr.size();
  check(nodes >= 1 && child.size() == nodes + 1 && cost.size() == nodes && tag.size() == nodes &&
            word.size() == nodes,
        "trie sizes");
  // Node 0 is the root, its children start at node 1, and the last entry closes the final range.
  check(child[0] == 1 && child[nodes] == nodes, "trie root");
  for (std::size_t n = 0; n < nodes; ++n) {
    // Children always come after their parent, so a walk down the trie only moves to higher
    // indices; the children of one node must be in strictly ascending character order.
    check(child[n] <= child[n + 1] && child[n] > n, "trie order");
    check(tag[n] < tags.size(), "trie tag");
    for (std::uint32_t k = child[n] + 1; k < child[n + 1]; ++k) check(chr[k - 1] < chr[k], "trie children");
  }
  // A packed file whose unknown_cost is NaN or infinite is refused.
  check(std::isfinite(unknown_cost), "dictionary total");

  const std::size_t states = state_pos.size();
  check(states >= 1 && states < 0xFFFF && state_tag.size() == states && start.size() == states &&
            trans_begin.size() == states + 1,
        "state sizes");
  for (std::size_t s = 0; s < states; ++s) {
    const char p = state_pos[s];
    check(p == 'B' || p == 'E' || p == 'M' || p == 'S', "state letter");
    check(state_tag[s] < tags.size(), "state tag");
    // States must ascend strictly by (letter, tag name), the order std::map gave them in load_hmm,
    // which also rules out duplicates.
    check(s == 0 || std::make_pair(state_pos[s - 1], std::string_view(tags[state_tag[s - 1]])) <
                        std::make_pair(p, std::string_view(tags[state_tag[s]])),
          "state order");
  }
  const auto check_csr = [&](const std::vector<char32_t>& keys, const std::vector<std::uint32_t>& begin,
                             std::size_t values, const char* what) {
    // A row layout: one more begin than keys, starting at 0, ending at the value count and never
    // decreasing, with keys strictly ascending.
    check(begin.size() == keys.size() + 1 && begin.front() == 0 && begin.back() == values, what);
    for (std::size_t i = 0; i + 1 < begin.size(); ++i) check(begin[i] <= begin[i + 1], what);
    for (std::size_t i = 1; i < keys.size(); ++i) check(keys[i - 1] < keys[i], what);
  };
  check(trans_begin.front() == 0 && trans_begin.back() == trans_to.size() && trans_p.size() == trans_to.size(),
        "transitions");
  for (std::size_t s = 0; s < states; ++s) check(trans_begin[s] <= trans_begin[s + 1], "transitions");
  for (auto t : trans_to) check(t < states, "transition target");
  check_csr(cs_char, cs_begin, cs_state.size(), "character states");
  for (auto s : cs_state) check(s < states, "character state");
  check(em_p.size() == em_state.size(), "emissions");
  check_csr(em_char, em_begin, em_state.size(), "emissions");
  for (std::size_t c = 0; c < em_char.size(); ++c)
    for (std::uint32_t k = em_begin[c]; k < em_begin[c + 1]; ++k)
      check(em_state[k] < states && (k == em_begin[c] || em_state[k - 1] < em_state[k]), "emission state");
  check(fold_to.size() == fold_from.size(), "character table");
  for (std::size_t i = 1; i < fold_from.size(); ++i) check(fold_from[i - 1] < fold_from[i], "character table");

  // Predecessor lists, grouped by target state.
  pred_begin.assign(states + 1, 0);
  // Inverts the transition rows: incoming edges are counted per target, a running sum turns the
  // counts into starts, and fill places each edge. For edges 0→1 and 2→1, state 1's predecessors
  // are 0, then 2.
  for (auto t : trans_to) ++pred_begin[t + 1];
  for (std::size_t s = 0; s < states; ++s) pred_begin[s + 1] += pred_begin[s];
  pred_from.resize(trans_to.size());
  pred_p.resize(trans_to.size());
  std::vector<std::uint32_t> fill(pred_begin.begin(), pred_begin.end() - 1);
  for (std::size_t s = 0; s < states; ++s) {
    for (std::uint32_t k = trans_begin[s]; k < trans_begin[s + 1]; ++k) {
      const std::uint32_t at = fill[trans_to[k]]++;
      pred_from[at] = static_cast<std::uint16_t>(s);
      pred_p[at] = trans_p[k];
    }
  }
  const auto tag_named = [&](std::string_view name) {
    const auto it = std::find(tags.begin(), tags.end(), name);
    check(it != tags.end(), "tag table");
    return static_cast<std::uint16_t>(it - tags.begin());
  };
  // Both tags must exist; load_raw registers them first, so in a raw build they have ids 1 and 2.
  tag_m = tag_named("m");
  tag_eng = tag_named("eng");
  // Maps a character below U+10000 straight to its child of the root; 0 stands for none, since
  // node 0 is the root and is never a child.
  root_index.assign(0x10000, 0);
  for (std::uint32_t k = child[0]; k < child[1]; ++k)
    if (chr[k] < 0x10000) root_index[chr[k]] = k;
}

Model load_raw(const std::filesystem::path& jieba_dir, const std::filesystem::path& ts_characters) {
  Model m;
  TagTable tags;
  tags.id("m");
  tags.id("eng");
  load_dictionary(jieba_dir / "dict.txt", tags, m);
  load_hmm(jieba_dir / "posseg", tags, m);
  // The tag names are moved into the model only after all three loaders have interned theirs.
  load_fold(ts_characters, m);
  m.tags = std::move(tags.names);
  m.finish();
  return m;
}

void save_packed(const Model& m, const std::filesystem::path& file) {
  // The target is replaced only after the whole file has been written and flushed under a .tmp
  // name.
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + tmp.string());
    Hash hash;
    const auto put = [&](const void* p, std::size_t n) {
      out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
      hash.add(p, n);
    };
    // The magic is not hashed; every later field up to the checksum is, matching the `hashed`
    // flags in load_packed.
    out.write(kMagic, sizeof kMagic);
    put(&kByteOrder, sizeof kByteOrder);
    const std::string tag_text = joined_tags(m);
    const std::uint64_t tag_bytes = tag_text.size();
    put(&tag_bytes, sizeof tag_bytes);
    put(tag_text.data(), tag_text.size());
    put(&m.unknown_cost, sizeof m.unknown_cost);
    for_each_array(m, [&](const auto& v) {
      const std::uint64_t count = v.size();
      put(&count, sizeof count);
      // Each array is stored as its element count, then its raw elements in the machine's width
      // and byte order.
      put(v.data(), v.size() * sizeof(v[0]));
    });
    out.write(reinterpret_cast<const char*>(&hash.h), sizeof hash.h);
    if (!out.flush()) fail("cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) fail("cannot write " + file.string());
}

Model load_packed(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("cannot open " + file.string());
  std::error_code ec;
  // `left` is the count of bytes still unread; each count from the file is checked against it, so
  // a damaged count cannot ask for more memory than the file holds.
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) fail("cannot read " + file.string());
  std::uint64_t left = size;
  Hash hash;
  const auto get = [&](void* p, std::size_t n, bool hashed) {
    if (n > left || !in.read(static_cast<char*>(p), static_cast<std::streamsize>(n))) fail("truncated " + file.string());
    left -= n;
    if (hashed) hash.add(p, n);
  };
  char magic[sizeof kMagic];
  get(magic, sizeof magic, false);
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) fail("not a segmenter file: " + file.string());
  std::uint32_t order = 0;
  get(&order, sizeof order, true);
  if (order != kByteOrder) fail("segmenter file of another byte order");
  Model m;
  std::uint64_t tag_bytes = 0;
  get(&tag_bytes, sizeof tag_bytes, true);
  if (tag_bytes > left) fail("truncated " + file.string());
  std::string tag_text(tag_bytes, '\0');
  get(tag_text.data(), tag_text.size(), true);
  for (std::size_t at = 0; at < tag_text.size();) {
    const std::size_t eol = tag_text.find('\n', at);
    // The tag text must end with a line end, as joined_tags writes it.
    if (eol == std::string::npos) fail("corrupt tag table");
    m.tags.push_back(tag_text.substr(at, eol - at));
    at = eol + 1;
  }
  get(&m.unknown_cost, sizeof m.unknown_cost, true);
  for_each_array(m, [&](auto& v) {
    std::uint64_t count = 0;
    get(&count, sizeof count, true);
    // Dividing `left` rather than multiplying `count` keeps the check from overflowing.
    if (count > left / sizeof(v[0])) fail("truncated " + file.string());
    v.resize(count);
    get(v.data(), count * sizeof(v[0]), true);
  });
  std::uint64_t stored = 0;
  get(&stored, sizeof stored, false);
  // Every byte must have been consumed and the checksum must match; only then does finish check
  // the content.
  if (left != 0 || stored != hash.h) fail("corrupt " + file.string());
  m.finish();
  return m;
}

std::unique_ptr<Model> load_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  // A packed file in dir is used first; otherwise the raw data is parsed, with the character table
  // taken from dir or else from the system OpenCC folder.
  if (std::filesystem::exists(dir / kPackedName, ec)) return std::make_unique<Model>(load_packed(dir / kPackedName));
  std::filesystem::path table = dir / "TSCharacters.ocd2";
  if (!std::filesystem::exists(table, ec)) table = "/usr/share/opencc/TSCharacters.ocd2";
  return std::make_unique<Model>(load_raw(dir, table));
}

}  // namespace deid::jieba
