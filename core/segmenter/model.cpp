// What every way of loading the model ends in: Model::finish checks every size, order
// and index of the arrays, so that no file, damaged or made by hand, can send the
// tagger out of bounds, and derives the lookup tables the tagger needs but the file
// does not store. load_dir picks the packed file or the raw data of a folder.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/segmenter/data_file.h"
#include "core/segmenter/jieba.h"

namespace deid::jieba {

namespace {

// Every check of finish(), through a const model: reading a viewed array through a
// non-const one would copy it.
void check_arrays(const Model& m) {
  // A structured binding must name every non-static member, so a field added to Model stops this
  // from compiling until it is listed here.
  const auto& [tags, chr, child, cost, tag, word, unknown_cost, state_pos, state_tag, start, trans_begin, trans_to,
               trans_p, cs_char, cs_begin, cs_state, em_char, em_begin, em_state, em_p, fold_from, fold_to, storage,
               pred_begin, pred_from, pred_p, root_index, tag_m, tag_eng] = m;
  const auto check = [](bool ok, const char* what) {
    if (!ok) detail::fail(what);
  };
  check(!tags.empty() && tags[0] == "x", "tag table");
  const std::size_t nodes = chr.size();
  check(nodes >= 1 && child.size() == nodes + 1 && cost.size() == nodes && tag.size() == nodes &&
            word.size() == nodes,
        "trie sizes");
  // The root's children must start at node 1, and the sentinel must close the last node's range.
  check(child[0] == 1 && child[nodes] == nodes, "trie root");
  for (std::size_t n = 0; n < nodes; ++n) {
    // Every child range starts above its own node and, with ranges never decreasing and ending at
    // nodes, stays in (n, nodes). Walking down children therefore only moves forward and stays in
    // bounds.
    check(child[n] <= child[n + 1] && child[n] > n, "trie order");
    check(tag[n] < tags.size(), "trie tag");
    // Siblings must have strictly ascending characters; this also rules out two children with the
    // same character.
    for (std::uint32_t k = child[n] + 1; k < child[n + 1]; ++k) check(chr[k - 1] < chr[k], "trie children");
  }
  // A NaN or infinite cost read from a packed file is rejected here.
  check(std::isfinite(unknown_cost), "dictionary total");

  const std::size_t states = state_pos.size();
  check(states >= 1 && states < 0xFFFF && state_tag.size() == states && start.size() == states &&
            trans_begin.size() == states + 1,
        "state sizes");
  for (std::size_t s = 0; s < states; ++s) {
    const char p = state_pos[s];
    check(p == 'B' || p == 'E' || p == 'M' || p == 'S', "state letter");
    check(state_tag[s] < tags.size(), "state tag");
    // This strict (letter, tag name) order is the one load_hmm's map produces, and it also rules
    // out duplicate states.
    check(s == 0 || std::make_pair(state_pos[s - 1], std::string_view(tags[state_tag[s - 1]])) <
                        std::make_pair(p, std::string_view(tags[state_tag[s]])),
          "state order");
  }
  // A compressed row table has one more begin entry than keys, runs from 0 to the value count and
  // never decreases, and its keys strictly ascend.
  const auto check_csr = [&](const Array<char32_t>& keys, const Array<std::uint32_t>& begin,
                             std::size_t values, const char* what) {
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
  // The fold keys must strictly ascend; this excludes duplicates.
  check(fold_to.size() == fold_from.size(), "character table");
  for (std::size_t i = 1; i < fold_from.size(); ++i) check(fold_from[i - 1] < fold_from[i], "character table");
}

}  // namespace

// Checks run first because derive indexes pred_begin by trans_to and reads child[1] without bounds
// checks of its own.
void Model::finish() {
  check_arrays(*this);
  derive();
}

void Model::derive() {
  const Model& m = *this;
  const std::size_t states = m.state_pos.size();
  const auto& trans_to = m.trans_to;
  const auto& trans_begin = m.trans_begin;
  const auto& trans_p = m.trans_p;
  const auto& chr = m.chr;
  const auto& child = m.child;
  const auto check = [](bool ok, const char* what) {
    if (!ok) detail::fail(what);
  };

  // Predecessor lists, grouped by target state.
  pred_begin.assign(states + 1, 0);
  // This is a counting sort by target. trans_to = [1, 0, 1] counts to 0, 1, 2, and the prefix sum
  // gives 0, 1, 3.
  for (auto t : trans_to) ++pred_begin[t + 1];
  for (std::size_t s = 0; s < states; ++s) pred_begin[s + 1] += pred_begin[s];
  pred_from.resize(trans_to.size());
  pred_p.resize(trans_to.size());
  // fill holds each target's next free slot. Sources are visited in ascending order, so each
  // target's predecessors come out ascending.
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
  tag_m = tag_named("m");
  tag_eng = tag_named("eng");
  // Each root child's character in the basic plane maps to its node number. 0 means no entry,
  // because the root is never a child; characters at 0x10000 and above are not indexed.
  root_index.assign(0x10000, 0);
  for (std::uint32_t k = child[0]; k < child[1]; ++k)
    if (chr[k] < 0x10000) root_index[chr[k]] = k;
}

std::unique_ptr<Model> load_dir(const std::filesystem::path& dir, const std::filesystem::path& record) {
  std::error_code ec;
  // With the error_code overload, an error while probing counts as "not there" and falls through
  // to the raw data.
  if (std::filesystem::exists(dir / PACKED_NAME, ec)) return std::make_unique<Model>(load_packed(dir / PACKED_NAME, record));
  std::filesystem::path table = dir / "TSCharacters.ocd2";
  if (!std::filesystem::exists(table, ec)) table = "/usr/share/opencc/TSCharacters.ocd2";
  return std::make_unique<Model>(load_raw(dir, table));
}

}  // namespace deid::jieba
