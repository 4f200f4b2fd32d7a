// Office packages for benchmarks: XML text escaped, and a zip written from its parts.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deid::bench {

// `s` with &, < and > escaped for XML text.
std::string xml_escape(std::string_view s);

// Writes a zip at `path` holding the (name, content) parts in order.
void write_package(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace deid::bench
