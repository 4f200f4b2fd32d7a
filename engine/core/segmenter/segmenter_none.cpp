// Stand-in segmenter: yields no words, so name detection runs on its other sources.
#include "../segmenter.h"

namespace deid {

std::vector<TaggedWord> segment(std::u32string_view) { return {}; }

}  // namespace deid
