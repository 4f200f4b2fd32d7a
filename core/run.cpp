#include "core/run.h"

#include <algorithm>

#include "core/normal_text.h"

namespace deid {

namespace fs = std::filesystem;

namespace {
fs::path canonical_or_lexical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? fs::absolute(p).lexically_normal() : c;
}
}  // namespace

char32_t CodeBook::code_for(std::u32string_view name) {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(name);
  if (it == codes_.end())
    it = codes_.emplace(std::u32string(name), CODE_SEQUENCE[codes_.size() % CODE_SEQUENCE.size()]).first;
  return it->second;
}

void OutputClaims::protect(const std::vector<fs::path>& paths) {
  std::lock_guard lock(mutex_);
  for (const fs::path& p : paths) taken_.insert(canonical_or_lexical(p));
}

bool OutputClaims::claim(const fs::path& path) {
  const fs::path key = canonical_or_lexical(path);
  std::lock_guard lock(mutex_);
  return taken_.insert(key).second;
}

void OutputClaims::release(const fs::path& path) {
  const fs::path key = canonical_or_lexical(path);
  std::lock_guard lock(mutex_);
  taken_.erase(key);
}

std::u32string mask_label(std::u32string_view category, std::u32string_view original, Run& run) {
  if (run.options.style == MaskStyle::block)
    return std::u32string(original.empty() ? 3 : std::max<std::size_t>(original.size(), 2), U'█');
  if (run.options.style == MaskStyle::code && category == U"姓名" && !original.empty())
    return std::u32string(1, run.codes.code_for(fold_key(original)));
  return label_of(category);
}

}  // namespace deid
