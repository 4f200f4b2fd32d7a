// The PDF handler and the scan text of PDFs. Two passes over the pages: the first sorts
// them into text and image pages and gathers the document text (image pages rendered and
// recognised on worker threads, each with its own context and its own copy of the opened
// document, since MuPDF documents are never shared between threads); the plan is made
// once; the second pass redacts text pages, blacks out the renders (again on workers)
// and builds the output in page order on the calling thread.
//
// Renders hold unmasked personal data, so their temporary folder is removed as soon as
// the document is done, on success and on failure.
#include "formats/pdf.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/temp_folder.h"
#include "base/work_pool.h"
#include "base/text.h"
#include "core/pii.h"
#include "core/plan.h"
#include "formats/format_table.h"
#include "formats/image.h"
#include "formats/output.h"
#include "formats/page_pictures.h"
#include "formats/pdf_pages.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

// The renders of a document's pages, in a temporary folder of their own.
class Renders {
 public:
  fs::path render(int index) const { return folder_.path() / ("p" + std::to_string(index) + ".png"); }

 private:
  TempFolder folder_{"deid-pdf"};
};

// Runs `job(context, document, page index)` for every index of `pages` on the threads of
// the run's pool, else on `workers` threads, the calling thread being one of them and
// using `doc`; every other thread opens its own copy of `src` with its own context. The first error in page order is
// thrown once all threads are done, so the outcome does not depend on the timing.
template <class Job>
void for_each_page(const fs::path& src, pdf_document* doc, const std::vector<int>& pages, unsigned workers, Job&& job) {
  if (WorkPool* pool = WorkPool::current(); pool != nullptr && pool->size() > 1 && pages.size() > 1) {
    // The run's pool: a page taken by another thread is read from a copy that thread
    // opens, and drops, itself (MuPDF objects stay on the thread that made them).
    const std::thread::id caller = std::this_thread::get_id();
    pool->for_each(pages.size(), [&](std::size_t k) {
      fz_context* c = mu::ctx();
      if (std::this_thread::get_id() == caller) {
        job(c, doc, pages[k]);
        return;
      }
      mu::PdfDocument own = pdf::open_pdf(c, src);
      job(c, own.get(), pages[k]);
    });
    return;
  }
  if (workers <= 1 || pages.size() <= 1) {
    fz_context* c = mu::ctx();
    for (int i : pages) job(c, doc, i);
    return;
  }
  std::vector<std::exception_ptr> errors(pages.size());
  std::atomic<std::size_t> next{0};
  auto work = [&](pdf_document* shared) {
    mu::PdfDocument own;
    for (std::size_t k; (k = next++) < pages.size();) {
      try {
        fz_context* c = mu::ctx();
        pdf_document* d = shared;
        if (!d) {
          if (!own) own = pdf::open_pdf(c, src);
          d = own.get();
        }
        job(c, d, pages[k]);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    }
  };
  const std::size_t helpers = std::min<std::size_t>(workers, pages.size()) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  try {
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work, nullptr);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones started and this one do the work.
  }
  work(doc);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

// `step()` for the image page `index`; its error names the page.
template <class Step>
auto on_page(int index, Step&& step) {
  try {
    return step();
  } catch (const Error& e) {
    throw Error("PDF 第 " + std::to_string(index + 1) + " 頁：" + e.what());
  }
}

// The first pass over a document: each page's kind and its text for the plan.
struct Pages {
  std::vector<char> image;          // per page: an image page
  std::vector<std::u32string> text;  // per page: plain text, or recognised text of the render
  std::vector<int> image_pages;     // indexes of the image pages, in order
  // per page: its top and bottom lines (of an image page, of its recognised text)
  std::vector<std::u32string> first_line, last_line;
};

Pages first_pass(const fs::path& src, pdf_document* doc, const Renders& renders, const PageRecognition& recognition,
                 unsigned workers, pdf::PagePictures& pictures) {
  fz_context* c = mu::ctx();
  const int n = pdf::page_count(c, doc);
  Pages pages;
  pages.image.resize(static_cast<std::size_t>(n));
  pages.text.resize(static_cast<std::size_t>(n));
  pages.first_line.resize(static_cast<std::size_t>(n));
  pages.last_line.resize(static_cast<std::size_t>(n));
  {
    const pdf::AllLayersShown shown(c, doc);
    for (int i = 0; i < n; ++i) {
      mu::PdfPage page = pdf::load_page(c, doc, i);
      pdf::PageText text = pdf::page_text(c, doc, page.get());
      if (pdf::is_image_page(c, &page->super, text)) {
        pages.image[static_cast<std::size_t>(i)] = 1;
        pages.image_pages.push_back(i);
      } else {
        pages.text[static_cast<std::size_t>(i)] = std::move(text.text);
        pages.first_line[static_cast<std::size_t>(i)] = std::move(text.first_line);
        pages.last_line[static_cast<std::size_t>(i)] = std::move(text.last_line);
        pictures.collect(c, &page->super, i);
      }
    }
  }
  for_each_page(src, doc, pages.image_pages, workers, [&](fz_context* wc, pdf_document* d, int i) {
    const fs::path png = renders.render(i);
    {
      mu::PdfPage page = pdf::load_page(wc, d, i);
      mu::Pixmap pix = pdf::render(wc, &page->super);
      pdf::save_png(wc, pix.get(), png);
    }
    pages.text[static_cast<std::size_t>(i)] = on_page(i, [&] { return recognition.ocr(png); });
  });
  pictures.recognise(workers);  // pictures on text pages: their text joins the page's
  for (int i = 0; i < n; ++i) pages.text[static_cast<std::size_t>(i)] += pictures.text(i);
  // An image page's top and bottom lines are those of its recognised text: a page holding
  // only the end of the last line before it (a short last page) is an image page.
  for (const int i : pages.image_pages) {
    const std::u32string_view body = strip(pages.text[static_cast<std::size_t>(i)]);
    const std::size_t first_end = body.find(U'\n'), last_begin = body.rfind(U'\n');
    pages.first_line[static_cast<std::size_t>(i)] = std::u32string(strip(body.substr(0, first_end)));
    pages.last_line[static_cast<std::size_t>(i)] =
        std::u32string(strip(last_begin == std::u32string_view::npos ? body : body.substr(last_begin + 1)));
  }
  return pages;
}

// At least `least` characters that are not blanks, or all of `line`.
std::size_t reach(std::u32string_view line, std::size_t least, bool backwards) {
  std::size_t n = 0, k = 0;
  for (; k < line.size() && n < least; ++k)
    if (!is_space(backwards ? line[line.size() - 1 - k] : line[k])) ++n;
  return k;
}

// Items that a page break cuts in two (a phone number ending one page and going on at the
// top of the next), per page: the part on it, as a target of its own. A part of a few
// characters takes the characters before (or after) it on its line with it, so that it is
// not searched for alone all over the page. Text and image pages alike: the rest of a
// number on an otherwise empty last page makes that page an image page. The whole items
// are noted for the output check.
std::vector<std::set<std::u32string>> break_targets(const Pages& pages, Run& run) {
  std::vector<std::set<std::u32string>> out(pages.text.size());
  for (std::size_t i = 0; i + 1 < pages.text.size(); ++i) {
    const std::u32string &tail = pages.last_line[i], &head = pages.first_line[i + 1];
    if (tail.empty() || head.empty()) continue;
    const std::u32string joined = tail + U"\n" + head;
    bool cut = false;
    for (const PiiHit& h : find_pii(joined, run.options.categories)) {
      if (h.span.begin >= tail.size() || h.span.end <= tail.size() + 1) continue;
      cut = true;
      const std::size_t own = tail.size() - h.span.begin, next = h.span.end - tail.size() - 1;
      out[i].insert(tail.substr(tail.size() - std::max(own, reach(tail, 6, true))));
      out[i + 1].insert(head.substr(0, std::max(next, reach(head, 6, false))));
    }
    if (cut) note_pattern_targets(joined, run);
  }
  return out;
}

// A text page whose redaction moved unredacted text: written instead as its render,
// taken from a fresh copy of the input, with the redaction areas painted black.
void append_fallback_page(fz_context* c, mu::PdfDocument& pristine, const fs::path& src, int index,
                          const std::vector<fz_rect>& areas, const fs::path& png, pdf_document* out) {
  if (!pristine) pristine = pdf::open_pdf(c, src);
  {
    mu::PdfPage page = pdf::load_page(c, pristine.get(), index);
    mu::Pixmap pix = pdf::render(c, &page->super);
    pdf::black_out(c, pix.get(), areas);
    pdf::save_png(c, pix.get(), png);
  }
  pdf::append_image_page(c, out, png);
}

// The strings of the document's layer settings (layer names, group labels), each on a
// line of its own.
std::u32string layer_text(fz_context* c, pdf_document* doc) {
  std::u32string text;
  pdf::edit_layer_strings(c, doc, [&](const std::u32string& t) -> std::optional<std::u32string> {
    text.append(U"\n").append(t);
    return std::nullopt;
  });
  return text;
}

// The document's optional-content properties (its layers, which are on and which off)
// put into the output's catalog through `graft`, the map the pages were copied with, so
// the layers the copied pages name are the same objects. Without them every layer would
// be drawn, hidden ones too.
void copy_layer_settings(fz_context* c, pdf_document* doc, pdf_graft_map* graft, pdf_document* out) {
  mu::guard(c, "無法複製 PDF 的圖層設定", [&] {
    pdf_obj* props = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), PDF_NAME(OCProperties));
    if (!props) return;
    pdf_obj* copy = pdf_graft_mapped_object(c, graft, props);
    fz_try(c) { pdf_dict_put(c, pdf_dict_get(c, pdf_trailer(c, out), PDF_NAME(Root)), PDF_NAME(OCProperties), copy); }
    fz_always(c) { pdf_drop_obj(c, copy); }
    fz_catch(c) { fz_rethrow(c); }
  });
}

}  // namespace

PageRecognition bridge_recognition() {
  return {[](const fs::path& png) { return recognize_image_file(png); },
          [](const fs::path& png, const std::set<std::u32string>& targets, const FormLabels& labels) {
            return redact_image_file(png, targets, recognition_timeout(), labels);
          }};
}

unsigned pdf_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

fs::path mask_pdf_with(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run,
                       const PageRecognition& recognition, unsigned workers) {
  fz_context* c = mu::ctx();
  mu::PdfDocument doc = pdf::open_pdf(c, src);
  const Renders renders;
  pdf::PagePictures pictures(recognition);
  const Pages pages = first_pass(src, doc.get(), renders, recognition, workers, pictures);

  std::u32string document_text;
  for (const std::u32string& t : pages.text) document_text.append(U"\n").append(t);
  document_text += layer_text(c, doc.get());
  const Plan plan = make_plan(document_text, terms, run.options);
  const std::set<std::u32string> targets = literal_targets(document_text, plan, run.options);
  note_pattern_targets(document_text, run);
  const std::vector<std::set<std::u32string>> across = break_targets(pages, run);

  // A scanned form's values are blacked out after their labels, as in a picture file.
  std::vector<FormLabels> labels(pages.text.size());
  std::vector<int> to_black_out;
  std::vector<std::set<std::u32string>> image_targets(pages.text.size());
  for (const int i : pages.image_pages) {
    const std::size_t k = static_cast<std::size_t>(i);
    FormLabels& l = labels[k] = form_labels(pages.text[k], run.options);
    image_targets[k] = targets;
    image_targets[k].insert(across[k].begin(), across[k].end());
    if (!image_targets[k].empty() || !l.labels.empty() || l.ids) to_black_out.push_back(i);
  }
  if (!to_black_out.empty())
    for_each_page(src, doc.get(), to_black_out, workers, [&](fz_context*, pdf_document*, int i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const Blackout done = on_page(i, [&] { return recognition.redact(renders.render(i), image_targets[k], labels[k]); });
      if (done.whole_lines) ++run.pictures_blacked_out;
    });

  // Redact every text page before copying any: a graft map knows only the objects the
  // input had when it first copied, and redaction adds new ones.
  const int n = static_cast<int>(pages.image.size());
  std::vector<pdf::Redaction> redactions(static_cast<std::size_t>(n));
  {
    std::vector<int> text_pages;
    for (int i = 0; i < n; ++i)
      if (!pages.image[static_cast<std::size_t>(i)]) text_pages.push_back(i);
    pdf::own_page_contents(c, doc.get(), text_pages);
    const pdf::AllLayersShown shown(c, doc.get());
    for (int i = 0; i < n; ++i) {
      if (pages.image[static_cast<std::size_t>(i)]) continue;
      mu::PdfPage page = pdf::load_page(c, doc.get(), i);
      const std::u32string& text = pages.text[static_cast<std::size_t>(i)];
      const pdf::PagePictures::Redaction pictured = pictures.redact(c, doc.get(), page.get(), i, plan, run.options);
      pdf::Redaction& red = redactions[static_cast<std::size_t>(i)];
      std::set<std::u32string> page_targets = literal_targets(text, plan, run.options);
      page_targets.insert(across[static_cast<std::size_t>(i)].begin(), across[static_cast<std::size_t>(i)].end());
      red = pdf::redact_text_page(c, doc.get(), page.get(), page_targets);
      red.areas.insert(red.areas.end(), pictured.areas.begin(), pictured.areas.end());
      red.kept = red.kept && pictured.kept;
      run.pictures_blacked_out += pictured.whole_lines;
    }
  }

  mu::PdfDocument out = mu::make<mu::PdfDocument>(c, "無法建立輸出 PDF", [&] { return pdf_create_document(c); });
  mu::GraftMap graft = mu::make<mu::GraftMap>(c, "無法建立輸出 PDF", [&] { return pdf_new_graft_map(c, out.get()); });
  mu::PdfDocument pristine;  // opened only when a page needs the fallback
  for (int i = 0; i < n; ++i) {
    const pdf::Redaction& red = redactions[static_cast<std::size_t>(i)];
    if (pages.image[static_cast<std::size_t>(i)]) {
      pdf::append_image_page(c, out.get(), renders.render(i));
    } else if (red.kept) {
      mu::guard(c, "無法複製 PDF 第 " + std::to_string(i + 1) + " 頁",
                [&] { pdf_graft_mapped_page(c, graft.get(), -1, doc.get(), i); });
    } else {
      append_fallback_page(c, pristine, src, i, red.areas, renders.render(i), out.get());
    }
  }
  copy_layer_settings(c, doc.get(), graft.get(), out.get());
  pdf::edit_layer_strings(c, out.get(), [&](const std::u32string& t) -> std::optional<std::u32string> {
    std::u32string masked = replace_text(t, plan, run);
    if (masked == t) return std::nullopt;
    return masked;
  });

  return save_masked(src, outbase, plan, run, [&](const fs::path& tmp) {
    // Unused objects removed and the rest renumbered, but no duplicates merged: this
    // MuPDF merges page objects too, and two equal pages (a page repeated, blank pages)
    // would leave a page tree naming one object several times, which readers refuse.
    pdf_write_options options = pdf_default_write_options;
    options.do_garbage = 2;
    options.do_compress = 1;
    const std::string path = mu::path_arg(tmp);
    mu::guard(c, "無法儲存輸出 PDF", [&] { pdf_save_document(c, out.get(), path.c_str(), &options); });
  });
}

fs::path mask_pdf(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  return mask_pdf_with(src, outbase, terms, run, bridge_recognition(), pdf_workers());
}

std::u32string pdf_scan_text(const fs::path& path) {
  fz_context* c = mu::ctx();
  mu::PdfDocument doc = pdf::open_pdf(c, path);
  const Renders renders;
  pdf::PagePictures pictures(bridge_recognition());
  const Pages pages = first_pass(path, doc.get(), renders, bridge_recognition(), pdf_workers(), pictures);
  std::u32string text;
  for (std::size_t i = 0; i < pages.text.size(); ++i) {
    if (i) text += U'\n';
    text += pages.text[i];
  }
  return text + layer_text(c, doc.get());
}

}  // namespace deid
