/*
 * Turns the text of a terms list into replacement pairs. Each line that is not blank or a comment
 * gives a term and an optional code, and parse_terms drops repeated terms. It also adds a
 * two-character short form for each three-character Han term.
 */
#include "core/terms.h"

#include <set>

#include "base/text.h"

namespace deid {

const std::u32string DEFAULT_TERMS =
    U"# ══ 要遮蓋清單（去識別工具設定）══\n"
    U"#  〈自動偵測·免設定〉身分證、手機/市話、Email、地址，\n"
    U"#  以及表單「姓名/聯絡人/緊急聯絡人…」欄位的名字，都會自動遮，連檔名也是。\n"
    U"#  下面只是「額外」要遮的名字。寫法：一行一個；想指定代碼就寫「名字=代碼」。\n"
    U"# ══════════════════\n"
    U"# 王小明=當事人甲\n";

std::optional<TermLine> read_term_line(std::u32string_view line) {
  line = strip(line);
  if (line.empty() || line.front() == U'#') return std::nullopt;
  const std::size_t eq = line.find(U'=');
  // Only the first "=" splits the line, so a code may itself hold "=": "a=b=c" gives term "a" and
  // code "b=c".
  if (eq == std::u32string_view::npos) return TermLine{line, std::nullopt};
  return TermLine{strip(line.substr(0, eq)), strip(line.substr(eq + 1))};
}

Terms parse_terms(std::u32string_view text) {
  if (text.starts_with(U'\uFEFF')) text.remove_prefix(1);
  Terms pairs;
  // std::less<> lets contains look up a string_view without building a string for it.
  std::set<std::u32string, std::less<>> seen;
  const auto add = [&](std::u32string_view term, std::u32string_view replacement) {
    term = strip(term);
    if (term.empty() || seen.contains(term)) return;
    seen.emplace(term);
    pairs.push_back({std::u32string(term), std::u32string(replacement)});
  };
  for (std::u32string_view raw : split_lines(text)) {
    const std::optional<TermLine> line = read_term_line(raw);
    if (!line) continue;
    const std::u32string_view term = line->term, replacement = line->code.value_or(U"［已遮蔽］");
    add(term, replacement);
    // For 王小明 the term 小明 is added too, with the same replacement; since add skips terms already
    // seen, an earlier line for 小明 keeps its own code.
    if (term.size() == 3 && all_han(term)) add(term.substr(1), replacement);
  }
  return pairs;
}

}  // namespace deid
