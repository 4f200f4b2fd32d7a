// Reading the Traditional-to-Simplified table from OpenCC's TSCharacters.ocd2. jieba's
// dictionary is Simplified, so the segmenter folds Traditional text before cutting it;
// the folding itself is jieba::fold in jieba.h.
#pragma once
#include <filesystem>

#include "core/segmenter/jieba.h"

namespace deid::jieba::detail {

// Fills m.fold_from and m.fold_to (which must be empty) with the table's one-character
// to one-character pairs, sorted, one pair per Traditional character: where OpenCC
// lists several readings, the first one. Throws std::runtime_error when the file is
// missing, not an OpenCC dictionary, unreadable or has no such pair.
void load_fold_table(const std::filesystem::path& ocd2, Model& m);

}  // namespace deid::jieba::detail
