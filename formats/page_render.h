// Pictures of a PDF's pages for a preview: the first pages rendered as PNG files. Kept
// apart from the PDF handler, which it only reads through.
#pragma once
#include <filesystem>
#include <vector>

namespace deid {

// Renders the first `max_pages` pages of the PDF at `src` as PNG files into `folder`
// (existing, writable) and returns their paths in page order. Throws Error when the PDF
// cannot be read or a page cannot be rendered. Never writes `src`.
std::vector<std::filesystem::path> render_pdf_pages(const std::filesystem::path& src, const std::filesystem::path& folder,
                                                    int max_pages);

}  // namespace deid
