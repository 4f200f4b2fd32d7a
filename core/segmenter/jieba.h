// The segmenter's model and tagger, behind deid::segment: a re-implementation of the
// jieba word segmenter's precise mode with HMM and part-of-speech tags, on jieba's own
// dictionary and HMM tables. The model is plain arrays so that it can be written to one
// compact file and used straight from it, mapped read-only; the raw jieba files (and
// OpenCC's Traditional-to-Simplified character table) are parsed only to make that
// file, or when no packed file is found.
//
// Where it is done: jieba_source.cpp reads jieba's raw files (with python_literal.h,
// fold_table.h and data_file.h, whose internals live in namespace detail), packed.cpp
// writes and reads the packed file, model.cpp checks a loaded model and picks the data
// of a folder, fold_table.cpp folds and tagger.cpp tags.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deid::jieba {

// One stored array of the model: elements of its own (a model built from jieba's files,
// or changed), or a read-only view of the packed file as it lies mapped in memory, so
// that loading neither copies the file nor touches the pages a run never reads. Reading
// is the same either way; any change first copies a view into elements of its own, so a
// mapped file is never written through.
template <class T>
class Array {
 public:
  using value_type = T;
  using iterator = const T*;
  using const_iterator = const T*;

  Array() = default;
  Array(std::initializer_list<T> elements) : own_(elements) {}
  Array& operator=(std::initializer_list<T> elements) {
    own_ = elements;
    view_ = nullptr, view_size_ = 0, viewed_ = false;
    return *this;
  }
  // A view of `size` elements at `data`, which must outlive the array and its copies.
  static Array view(const T* data, std::size_t size) {
    Array a;
    a.view_ = data, a.view_size_ = size, a.viewed_ = true;
    return a;
  }

  std::size_t size() const { return viewed_ ? view_size_ : own_.size(); }
  bool empty() const { return size() == 0; }
  const T* data() const { return viewed_ ? view_ : own_.data(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& operator[](std::size_t i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }

  T& operator[](std::size_t i) { return edit()[i]; }
  T& back() { return edit().back(); }
  void push_back(const T& v) { edit().push_back(v); }
  void pop_back() { edit().pop_back(); }
  void resize(std::size_t n) { edit().resize(n); }
  void clear() { edit().clear(); }
  void assign(std::size_t n, const T& v) { edit().assign(n, v); }
  template <class It>
  void append(It first, It last) {
    std::vector<T>& v = edit();
    v.insert(v.end(), first, last);
  }

  friend bool operator==(const Array& a, const Array& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const Array& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::vector<T>& edit() {
    if (viewed_) {
      own_.assign(view_, view_ + view_size_);
      view_ = nullptr, view_size_ = 0, viewed_ = false;
    }
    return own_;
  }

  std::vector<T> own_;
  const T* view_ = nullptr;
  std::size_t view_size_ = 0;
  bool viewed_ = false;
};

// Everything the tagger reads. Immutable once loaded, so any number of threads may
// tag with one model at the same time.
struct Model {
  // Tag names; tag 0 is always "x", the tag of anything the dictionary does not know.
  std::vector<std::string> tags;

  // The dictionary as a trie whose nodes are numbered breadth first, node 0 the root.
  // The children of node n are the nodes [child[n], child[n + 1]), sorted by the
  // character on their incoming edge (`chr`). Every node is a prefix of a dictionary
  // word; `word` marks the ones whose frequency is above zero, `cost` is
  // log(max(freq, 1)) - log(total) and `tag` the word's tag (0 when it has none).
  Array<char32_t> chr;
  Array<std::uint32_t> child;  // size = nodes + 1
  Array<double> cost;
  Array<std::uint16_t> tag;
  Array<std::uint8_t> word;
  double unknown_cost = 0;  // log(1) - log(total): a character outside the dictionary

  // The part-of-speech HMM. States are (B|M|E|S, tag) pairs numbered in the order of
  // their (letter, tag name) tuples, so comparing numbers compares the tuples.
  Array<char> state_pos;             // 'B', 'E', 'M' or 'S'
  Array<std::uint16_t> state_tag;    // index into `tags`
  Array<double> start;               // per state
  Array<std::uint32_t> trans_begin;  // transitions of state s: [trans_begin[s], trans_begin[s + 1])
  Array<std::uint16_t> trans_to;
  Array<double> trans_p;
  // Per character (sorted `cs_char`): the states the character may take.
  Array<char32_t> cs_char;
  Array<std::uint32_t> cs_begin;  // size = characters + 1
  Array<std::uint16_t> cs_state;
  // Per character (sorted `em_char`): emission log probabilities, sorted by state.
  Array<char32_t> em_char;
  Array<std::uint32_t> em_begin;  // size = characters + 1
  Array<std::uint16_t> em_state;
  Array<double> em_p;

  // Traditional to Simplified, one character to one character; sorted by `fold_from`.
  Array<char32_t> fold_from, fold_to;

  // The memory the views of a loaded packed file point into (the mapped file), kept for
  // as long as the model or a copy of it lives; null for a model built in memory.
  std::shared_ptr<const void> storage;

  // Derived on load, not stored: the predecessors of each state with the transition's
  // log probability, and a direct index of the root's children for the Basic Plane.
  std::vector<std::uint32_t> pred_begin;
  std::vector<std::uint16_t> pred_from;
  std::vector<double> pred_p;
  std::vector<std::uint32_t> root_index;  // 0 = no child, else node number
  std::uint16_t tag_m = 0, tag_eng = 0;   // the tags of numbers and of Latin words

  // Fills the derived members and checks every index; throws std::runtime_error.
  void finish();
  // Fills the derived members of a model whose indexes were checked before (the same
  // packed file, unchanged since finish() passed on it).
  void derive();
};

// The name of the packed model file inside a data folder.
inline constexpr const char* PACKED_NAME = "deid-jieba.bin";

// Builds the model from a jieba folder (dict.txt and posseg/*.py) and OpenCC's
// TSCharacters.ocd2. Throws std::runtime_error (or std::bad_alloc) on any failure.
Model load_raw(const std::filesystem::path& jieba_dir, const std::filesystem::path& ts_characters);
// Reads a file written by save_packed; throws when it is missing, truncated or corrupt.
// The arrays of the model it gives are views of the file mapped read-only.
Model load_packed(const std::filesystem::path& file);
// The same, reading the whole file for its checksum and index checks only when its
// identity (device, inode, size, change times, stored checksum) is not in the `record`
// of files checked whole before, and adding it there once it passes (when the file has
// not changed for two seconds). An empty `record` checks whole every time.
Model load_packed(const std::filesystem::path& file, const std::filesystem::path& record);
namespace detail {
// load_packed with `now` (seconds since the epoch) for the clock that says whether the
// file has settled.
Model load_packed_at(const std::filesystem::path& file, const std::filesystem::path& record, std::int64_t now);
}  // namespace detail
// Writes the model to `file` (through a temporary file renamed into place); throws.
void save_packed(const Model& m, const std::filesystem::path& file);
// The model of a data folder: its packed file when there is one, else the raw jieba
// files in it, with the character table from the folder or from OpenCC's data folder.
// `record` as for load_packed.
std::unique_ptr<Model> load_dir(const std::filesystem::path& dir, const std::filesystem::path& record = {});

// One word of the tagger's output: its length in code points and its tag.
struct Token {
  std::uint32_t len;
  std::uint16_t tag;
};

// `text` with every Traditional character that has a one-to-one Simplified form folded
// to it; same length, so every position stays.
std::u32string fold(const Model& m, std::u32string_view text);
// The dictionary's entry for `folded` (a word already folded): how often the dictionary
// counted it and its tag; nullopt when it is not a word of the dictionary.
struct Entry {
  double count;
  std::uint16_t tag;
};
std::optional<Entry> lookup(const Model& m, std::u32string_view folded);
// Appends the words of `text`, as jieba.posseg.cut(text) with HMM would cut and tag
// them, to `out`. Throws std::runtime_error where jieba itself raises (an HMM path
// that reaches a state without successors).
void tag_text(const Model& m, std::u32string_view text, std::vector<Token>& out);

}  // namespace deid::jieba
