// Page-level PDF steps with MuPDF. Each MuPDF call sits in a guard with plain C locals
// only; results leave the guard as owning types or plain values.
#include "formats/pdf_pages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "core/normal_text.h"

namespace deid::pdf {

namespace fs = std::filesystem;

namespace {

constexpr float RENDER_DPI = 200.0f;

// The options of plain-text extraction: ligatures and white space as written, and every
// character, also those outside the crop and media boxes (another reader may show them).
fz_stext_options text_options() {
  fz_stext_options o{};
  o.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE;
  return o;
}

mu::TextPage text_page(fz_context* c, fz_page* page) {
  const fz_stext_options o = text_options();
  return mu::make<mu::TextPage>(c, "無法讀取 PDF 頁面的文字", [&] { return fz_new_stext_page_from_page(c, page, &o); });
}

// Two characters of one line this far apart (in their size) stand in two fields: a tab
// stop or a column gap, wider than any blank between words. Two digits need less: the
// digits of one number abut, and a tab stop just after a number leaves only a sliver.
constexpr float FIELD_GAP = 1.0f, DIGIT_GAP = 0.1f;

bool digit_glyph(int c) {
  const char32_t f = fold_char(static_cast<char32_t>(c));
  return f >= U'0' && f <= U'9';
}

// The page's text as MuPDF writes it out (a line a line, an empty line after each block),
// with a blank where two characters of one line stand a field gap apart and extraction
// put nothing between them: a tab between a phone number and another one is drawn as a
// gap only, and read without it the two would be one longer number.
std::u32string extracted_text(fz_stext_page* tp) {
  std::u32string out;
  for (fz_stext_block* b = tp->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      const bool horizontal = std::fabs(l->dir.x) >= std::fabs(l->dir.y);
      for (const fz_stext_char *ch = l->first_char, *prev = nullptr; ch; prev = ch, ch = ch->next) {
        if (prev && horizontal && !is_space(static_cast<char32_t>(prev->c)) && !is_space(static_cast<char32_t>(ch->c))) {
          const float gap = fz_rect_from_quad(ch->quad).x0 - fz_rect_from_quad(prev->quad).x1;
          const float field = digit_glyph(prev->c) && digit_glyph(ch->c) ? DIGIT_GAP : FIELD_GAP;
          if (gap > field * std::max(prev->size, ch->size)) out += U' ';
        }
        out += static_cast<char32_t>(ch->c);
      }
      out += U'\n';
    }
    out += U'\n';
  }
  return out;
}

// The device of the image test: notes whether any image's display rectangle is larger
// than `limit`, and the rectangles of the first images.
constexpr int KEPT_IMAGE_RECTS = 64;
struct ImageProbe {
  fz_device super;
  double limit;
  int found;
  int count;  // images drawn
  fz_rect rects[KEPT_IMAGE_RECTS];
};

void probe_image(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm) {
  auto* probe = reinterpret_cast<ImageProbe*>(dev);
  // An image fills the unit square of its matrix; its display rectangle is that square
  // mapped to the page.
  const fz_rect r = fz_transform_rect(fz_unit_rect, ctm);
  const double area = static_cast<double>(r.x1 - r.x0) * static_cast<double>(r.y1 - r.y0);
  if (area > probe->limit) probe->found = 1;
  if (probe->count < KEPT_IMAGE_RECTS) probe->rects[probe->count] = r;
  ++probe->count;
}
void fill_image(fz_context* c, fz_device* dev, fz_image* img, fz_matrix ctm, float, fz_color_params) {
  probe_image(c, dev, img, ctm);
}
void fill_image_mask(fz_context* c, fz_device* dev, fz_image* img, fz_matrix ctm, fz_colorspace*, const float*, float,
                     fz_color_params) {
  probe_image(c, dev, img, ctm);
}

// One character as the check of a redacted page compares it.
struct Glyph {
  int c;
  fz_point origin;
  fz_point centre;
  float size;
  fz_rect box;        // the character's box as the search gives it
  bool horizontal;    // its line runs along x
  float top, bottom;  // the box redaction tests: the font's bounding box at this size
};

std::vector<Glyph> glyphs_of(fz_context* c, fz_stext_page* tp) {
  std::vector<Glyph> out;
  for (fz_stext_block* b = tp->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        if (is_space(static_cast<char32_t>(ch->c))) continue;  // spaces may be synthesised
        const fz_rect r = fz_rect_from_quad(ch->quad);
        const bool horizontal = std::fabs(l->dir.x) >= std::fabs(l->dir.y);
        Glyph g{ch->c, ch->origin, fz_make_point((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), ch->size, r, horizontal, r.y0, r.y1};
        fz_rect fb = fz_empty_rect;
        if (ch->font) fb = fz_font_bbox(c, ch->font);
        if (!fz_is_empty_rect(fb)) {
          g.top = std::min(g.top, ch->origin.y - fb.y1 * ch->size);
          g.bottom = std::max(g.bottom, ch->origin.y - fb.y0 * ch->size);
        }
        out.push_back(g);
      }
  }
  return out;
}

std::vector<detail::SearchGlyph> search_glyphs(const std::vector<Glyph>& glyphs) {
  std::vector<detail::SearchGlyph> out;
  out.reserve(glyphs.size());
  for (const Glyph& g : glyphs) out.push_back({static_cast<char32_t>(g.c), g.origin, g.box, g.size, g.horizontal});
  return out;
}

// The areas of one line part of a hit: its characters `own` (indexes into the page's
// glyphs, on one line). MuPDF's redaction removes every glyph whose box, as tall as its
// font's bounding box, touches the area; for CJK fonts that box reaches well into the
// lines above and below, and a neighbour on the same line may overlap the hit's first or
// last character by its kerning. So the area handed to MuPDF (`cut`) runs along the line
// from the middle of the first character to the middle of the last, and across it over
// the tallest band that no other glyph's box touches; the black box painted afterwards
// (`paint`) covers the ink of the hit's own characters, from 0.85 em above the baseline to
// the character's descent (at least 0.12, at most 0.25 em below it): for a CJK character
// its em box, which stays off the lines above and below unless they are set closer than
// one em. An empty `cut` means no such band exists.
struct Area {
  fz_rect cut, paint;
};

Area redaction_area(const std::vector<std::size_t>& own, const std::vector<Glyph>& glyphs) {
  Area area{fz_empty_rect, fz_empty_rect};
  fz_rect found = fz_empty_rect;
  bool horizontal = true;
  std::vector<char> mine(glyphs.size(), 0);
  for (std::size_t i : own) {
    const Glyph& g = glyphs[i];
    mine[i] = 1;
    found = fz_union_rect(found, g.box);
    horizontal = horizontal && g.horizontal;
    if (g.horizontal) {
      const float descent = std::clamp(g.box.y1 - g.origin.y, 0.12f * g.size, 0.25f * g.size);
      area.paint = fz_union_rect(area.paint, fz_make_rect(g.box.x0, g.origin.y - 0.85f * g.size, g.box.x1, g.origin.y + descent));
    } else {
      area.paint = fz_union_rect(area.paint, g.box);
    }
  }
  if (own.empty()) return area;
  // Along the line: from the middle of the first character to the middle of the last.
  fz_rect span = found;
  if (horizontal) {
    float lo = found.x1, hi = found.x0;
    for (std::size_t i : own) {
      const float mid = (glyphs[i].box.x0 + glyphs[i].box.x1) / 2;
      lo = std::min(lo, mid);
      hi = std::max(hi, mid);
    }
    const float half = std::max(0.05f, std::min(0.25f * (found.x1 - found.x0), 0.5f));
    span.x0 = std::max(found.x0, std::min(lo, (lo + hi) / 2 - half));
    span.x1 = std::min(found.x1, std::max(hi, (lo + hi) / 2 + half));
  }
  std::vector<std::pair<float, float>> free{{found.y0, found.y1}};
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    if (mine[i]) continue;
    if (g.box.x1 <= span.x0 || g.box.x0 >= span.x1) continue;
    std::vector<std::pair<float, float>> next;
    for (const auto& [a, b] : free) {
      if (g.bottom <= a || g.top >= b) {
        next.emplace_back(a, b);
        continue;
      }
      if (g.top > a) next.emplace_back(a, g.top);
      if (g.bottom < b) next.emplace_back(g.bottom, b);
    }
    free = std::move(next);
  }
  const auto widest = std::max_element(free.begin(), free.end(),
                                       [](const auto& x, const auto& y) { return x.second - x.first < y.second - y.first; });
  if (widest == free.end() || widest->second - widest->first < 0.01f) return area;
  const float gap = std::min(0.05f, (widest->second - widest->first) / 4);
  area.cut = fz_make_rect(span.x0, widest->first + gap, span.x1, widest->second - gap);
  return area;
}

// The hits' characters split into line parts: characters on one baseline (one column for
// vertical text) within a quarter of their size.
std::vector<std::vector<std::size_t>> line_parts(const std::vector<std::size_t>& hit, const std::vector<Glyph>& glyphs) {
  std::vector<std::vector<std::size_t>> parts;
  for (std::size_t i : hit) {
    const Glyph& g = glyphs[i];
    auto same = std::find_if(parts.begin(), parts.end(), [&](const std::vector<std::size_t>& part) {
      const Glyph& o = glyphs[part.front()];
      if (o.horizontal != g.horizontal) return false;
      const float d = g.horizontal ? g.origin.y - o.origin.y : g.origin.x - o.origin.x;
      return std::fabs(d) <= 0.25f * std::max(g.size, o.size);
    });
    if (same == parts.end()) parts.push_back({i});
    else same->push_back(i);
  }
  return parts;
}

// The check of a redacted page: every character of `before` that is no hit's (`hit`, by
// index) is still there after the redaction, the same character at the same origin
// (within a rounding tolerance), and no hit's character is. The hits are told by their
// characters, not by the areas around them: an area spans whole em boxes and may reach
// over the edge of a character of a neighbouring line.
bool unredacted_text_kept(const std::vector<Glyph>& before, std::vector<Glyph> after, const std::vector<char>& hit) {
  constexpr float TOLERANCE = 0.05f;  // points; content is rewritten with rounded numbers
  auto key = [](const Glyph& g) { return std::make_tuple(g.c, g.origin.y, g.origin.x); };
  std::sort(after.begin(), after.end(), [&](const Glyph& a, const Glyph& b) { return key(a) < key(b); });
  std::vector<char> used(after.size(), 0);
  // Claims an unclaimed character of `after` like `g`; false when there is none.
  const auto claim = [&](const Glyph& g) {
    auto it = std::lower_bound(after.begin(), after.end(), g.c, [](const Glyph& a, int c) { return a.c < c; });
    for (; it != after.end() && it->c == g.c; ++it) {
      const std::size_t i = static_cast<std::size_t>(it - after.begin());
      if (used[i]) continue;
      if (std::fabs(it->origin.x - g.origin.x) <= TOLERANCE && std::fabs(it->origin.y - g.origin.y) <= TOLERANCE) {
        used[i] = 1;
        return true;
      }
    }
    return false;
  };
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!hit[i] && !claim(before[i])) return false;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (hit[i] && claim(before[i])) return false;
  return true;
}

// The decoded content streams of the page (one, or the parts of an array), rewritten by
// absolute_text_starts where that changes them.
void make_text_starts_absolute(fz_context* c, pdf_document* doc, pdf_page* page) {
  pdf_obj* contents = nullptr;
  int parts = 0;
  mu::guard(c, "無法讀取 PDF 頁面內容", [&] {
    contents = pdf_dict_get(c, page->obj, PDF_NAME(Contents));
    parts = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
  });
  for (int i = 0; i < parts; ++i) {
    pdf_obj* stream = nullptr;
    mu::guard(c, "無法讀取 PDF 頁面內容", [&] {
      stream = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
      if (!pdf_is_stream(c, stream)) stream = nullptr;
    });
    if (!stream) continue;
    mu::Buffer old = mu::make<mu::Buffer>(c, "無法讀取 PDF 頁面內容", [&] { return pdf_load_stream(c, stream); });
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(c, old.get(), &data);
    const std::string_view before(reinterpret_cast<const char*>(data), len);
    const std::string after = absolute_text_starts(before);
    if (after == before) continue;
    mu::Buffer fresh = mu::make<mu::Buffer>(c, "無法改寫 PDF 頁面內容", [&] {
      return fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(after.data()), after.size());
    });
    mu::guard(c, "無法改寫 PDF 頁面內容", [&] { pdf_update_stream(c, doc, stream, fresh.get(), 0); });
  }
}

// Appends to the page's content a black rectangle over each area (page space, as the
// search gives it). Redaction leaves the content with its graphics state restored, so
// the rectangles are drawn in the page's default user space.
void paint_black(fz_context* c, pdf_document* doc, pdf_page* page, const std::vector<fz_rect>& areas) {
  fz_matrix page_ctm = fz_identity;
  mu::guard(c, "無法遮蔽 PDF 頁面的文字", [&] { pdf_page_transform(c, page, nullptr, &page_ctm); });
  const fz_matrix to_pdf = fz_invert_matrix(page_ctm);
  mu::Buffer buf = mu::make<mu::Buffer>(c, "無法遮蔽 PDF 頁面的文字", [&] { return fz_new_buffer(c, 64 * areas.size() + 16); });
  mu::guard(c, "無法遮蔽 PDF 頁面的文字", [&] {
    fz_append_string(c, buf.get(), "q 0 0 0 rg\n");
    for (const fz_rect& a : areas) {
      const fz_rect r = fz_transform_rect(a, to_pdf);
      fz_append_printf(c, buf.get(), "%g %g %g %g re f\n", r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    fz_append_string(c, buf.get(), "Q\n");
  });
  mu::Obj stream = mu::make<mu::Obj>(c, "無法遮蔽 PDF 頁面的文字", [&] { return pdf_add_stream(c, doc, buf.get(), nullptr, 0); });
  // The old /Contents is held while the page's dictionary takes the new array: putting the
  // array drops the dictionary's reference, which may be the only one.
  mu::Obj contents = mu::make<mu::Obj>(c, "無法遮蔽 PDF 頁面的文字",
                                       [&] { return pdf_keep_obj(c, pdf_dict_get(c, page->obj, PDF_NAME(Contents))); });
  mu::guard(c, "無法遮蔽 PDF 頁面的文字", [&] {
    pdf_obj* parts = pdf_new_array(c, doc, 2);
    fz_try(c) {
      if (pdf_is_array(c, contents.get())) {
        for (int i = 0, n = pdf_array_len(c, contents.get()); i < n; ++i)
          pdf_array_push(c, parts, pdf_array_get(c, contents.get(), i));
      } else if (contents) {
        pdf_array_push(c, parts, contents.get());
      }
      pdf_array_push(c, parts, stream.get());
      pdf_dict_put(c, page->obj, PDF_NAME(Contents), parts);
    }
    fz_always(c) { pdf_drop_obj(c, parts); }
    fz_catch(c) { fz_rethrow(c); }
  });
}

// The keys of a marked-content property list that hold text shown in place of, or beside,
// the glyphs: readers such as poppler print ActualText instead of the glyphs it spans.
constexpr const char* ALTERNATE_KEYS[] = {"ActualText", "Alt", "E"};

// The object written as `text` (content-stream syntax), or nothing when it cannot be read.
mu::Obj parse_object(fz_context* c, pdf_document* doc, std::string_view text) {
  pdf_obj* obj = nullptr;
  fz_stream* stm = nullptr;
  pdf_lexbuf lexbuf;
  int ready = 0;
  fz_var(obj);
  fz_var(stm);
  fz_var(ready);
  fz_try(c) {
    pdf_lexbuf_init(c, &lexbuf, PDF_LEXBUF_SMALL);
    ready = 1;
    stm = fz_open_memory(c, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    obj = pdf_parse_stm_obj(c, doc, stm, &lexbuf);
  }
  fz_always(c) {
    fz_drop_stream(c, stm);
    if (ready) pdf_lexbuf_fin(c, &lexbuf);
  }
  fz_catch(c) { obj = nullptr; }
  return mu::Obj(obj, {c});
}

// `obj` in content-stream syntax.
std::string written(fz_context* c, pdf_obj* obj) {
  char* text = nullptr;
  size_t len = 0;
  mu::guard(c, "無法改寫 PDF 頁面內容", [&] { text = pdf_sprint_obj(c, nullptr, 0, &len, obj, 1, 1); });
  std::string out(text, len);
  fz_free(c, text);
  return out;
}

// Calls `visit(dict)` on the property lists written inline before BDC in the content
// stream `stream`, and writes the stream back when `visit` changed one (it returns
// whether it did). Throws Error when the stream or a list in it cannot be read: its
// text would stay unsearched.
template <class Visit>
void visit_inline_properties(fz_context* c, pdf_document* doc, pdf_obj* stream, Visit& visit) {
  mu::Buffer old = mu::make<mu::Buffer>(c, "無法讀取 PDF 頁面內容", [&] { return pdf_load_stream(c, stream); });
  unsigned char* data = nullptr;
  const size_t len = fz_buffer_storage(c, old.get(), &data);
  const std::string_view before(reinterpret_cast<const char*>(data), len);
  if (before.find("BDC") == std::string_view::npos) return;
  std::string after;
  std::size_t copied = 0;
  const auto ranges = inline_marked_properties(before);
  // Content the scanner cannot read may still be drawn, ActualText and all, by a reader
  // that repairs it: the file fails rather than keep text unsearched.
  if (!ranges) throw Error("無法讀取 PDF 頁面內容（標記內容無法解讀）");
  for (const auto& [b, e] : *ranges) {
    mu::Obj dict = parse_object(c, doc, before.substr(b, e - b));
    if (!dict) throw Error("無法讀取 PDF 頁面內容（標記內容的屬性無法解讀）");
    if (!visit(dict.get())) continue;
    after.append(before.substr(copied, b - copied)).append(written(c, dict.get()));
    copied = e;
  }
  if (copied == 0) return;
  after.append(before.substr(copied));
  mu::Buffer fresh = mu::make<mu::Buffer>(c, "無法改寫 PDF 頁面內容", [&] {
    return fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(after.data()), after.size());
  });
  mu::guard(c, "無法改寫 PDF 頁面內容", [&] { pdf_update_stream(c, doc, stream, fresh.get(), 0); });
}

// Calls `visit(dict)` on every marked-content property list of the content `contents` (a
// stream or an array of streams) with its `resources`: those written inline (see
// visit_inline_properties), those the resources name under /Properties, and those of the
// form XObjects the resources hold, at any depth (each form once, by `seen`).
template <class Visit>
void visit_marked_properties(fz_context* c, pdf_document* doc, pdf_obj* contents, pdf_obj* resources, Visit& visit,
                             std::set<int>& seen) {
  int parts = 0;
  mu::guard(c, "無法讀取 PDF 頁面內容", [&] { parts = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1; });
  for (int i = 0; i < parts; ++i) {
    pdf_obj* stream = nullptr;
    mu::guard(c, "無法讀取 PDF 頁面內容", [&] {
      stream = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
      if (!pdf_is_stream(c, stream)) stream = nullptr;
    });
    if (stream) visit_inline_properties(c, doc, stream, visit);
  }
  pdf_obj* properties = nullptr;
  pdf_obj* xobjects = nullptr;
  int n = 0, forms = 0;
  mu::guard(c, "無法讀取 PDF 頁面內容", [&] {
    properties = pdf_dict_get(c, resources, PDF_NAME(Properties));
    xobjects = pdf_dict_get(c, resources, PDF_NAME(XObject));
    n = pdf_is_dict(c, properties) ? pdf_dict_len(c, properties) : 0;
    forms = pdf_is_dict(c, xobjects) ? pdf_dict_len(c, xobjects) : 0;
  });
  for (int i = 0; i < n; ++i) {
    pdf_obj* dict = nullptr;
    mu::guard(c, "無法讀取 PDF 頁面內容", [&] { dict = pdf_dict_get_val(c, properties, i); });
    if (dict) visit(dict);
  }
  for (int i = 0; i < forms; ++i) {
    pdf_obj* form = nullptr;
    pdf_obj* form_resources = nullptr;
    mu::guard(c, "無法讀取 PDF 頁面內容", [&] {
      form = pdf_dict_get_val(c, xobjects, i);
      if (!pdf_is_stream(c, form) || !pdf_name_eq(c, pdf_dict_get(c, form, PDF_NAME(Subtype)), PDF_NAME(Form)) ||
          !seen.insert(pdf_to_num(c, form)).second)
        form = nullptr;
      else
        form_resources = pdf_dict_get(c, form, PDF_NAME(Resources));
    });
    if (form) visit_marked_properties(c, doc, form, form_resources, visit, seen);
  }
}

// visit_marked_properties over the page's content and resources.
template <class Visit>
void for_each_marked_properties(fz_context* c, pdf_document* doc, pdf_page* page, Visit&& visit) {
  pdf_obj* contents = nullptr;
  pdf_obj* resources = nullptr;
  mu::guard(c, "無法讀取 PDF 頁面內容", [&] {
    contents = pdf_dict_get(c, page->obj, PDF_NAME(Contents));
    resources = pdf_page_resources(c, page);
  });
  std::set<int> seen;
  visit_marked_properties(c, doc, contents, resources, visit, seen);
}

// The alternate texts of `dict` (ActualText, Alt, E), as (key, text).
std::vector<std::pair<const char*, std::u32string>> alternate_texts(fz_context* c, pdf_obj* dict) {
  std::vector<std::pair<const char*, std::u32string>> out;
  for (const char* key : ALTERNATE_KEYS) {
    const char* text = nullptr;
    mu::guard(c, "無法讀取 PDF 頁面內容", [&] {
      pdf_obj* value = pdf_is_dict(c, dict) ? pdf_dict_gets(c, dict, key) : nullptr;
      if (pdf_is_string(c, value)) text = pdf_to_text_string(c, value);
    });
    if (text) out.emplace_back(key, from_utf8_lossy(text));
  }
  return out;
}

// The alternate texts of the page's marked content.
std::vector<std::u32string> marked_texts(fz_context* c, pdf_document* doc, pdf_page* page) {
  std::vector<std::u32string> out;
  for_each_marked_properties(c, doc, page, [&](pdf_obj* dict) {
    for (auto& [key, text] : alternate_texts(c, dict)) out.push_back(std::move(text));
    return false;
  });
  return out;
}

// Removes from the page's marked content every alternate text that holds a target.
void remove_marked_texts(fz_context* c, pdf_document* doc, pdf_page* page, const std::set<std::u32string>& targets) {
  for_each_marked_properties(c, doc, page, [&](pdf_obj* dict) {
    bool changed = false;
    for (const auto& [key, text] : alternate_texts(c, dict)) {
      if (!detail::holds_target(text, targets)) continue;
      mu::guard(c, "無法改寫 PDF 頁面內容", [&, key = key] { pdf_dict_dels(c, dict, key); });
      changed = true;
    }
    return changed;
  });
}

}  // namespace

mu::PdfDocument open_pdf(fz_context* c, const fs::path& src) {
  std::error_code ec;
  if (!fs::exists(src, ec)) throw Error("找不到檔案");
  if (fs::is_directory(src, ec)) throw Error("這是資料夾，不是檔案");
  const std::string path = mu::path_arg(src);
  mu::PdfDocument doc =
      mu::make<mu::PdfDocument>(c, "無法開啟 PDF：檔案不是 PDF 或已損壞", [&] { return pdf_open_document(c, path.c_str()); });
  int needs_password = 0;
  mu::guard(c, "無法開啟 PDF", [&] { needs_password = pdf_needs_password(c, doc.get()); });
  if (needs_password) throw Error("此 PDF 有密碼保護，需要密碼才能開啟；請先移除密碼再處理");
  if (page_count(c, doc.get()) <= 0) throw Error("無法開啟 PDF：檔案沒有任何頁面或已損壞");
  return doc;
}

int page_count(fz_context* c, pdf_document* doc) {
  int n = 0;
  mu::guard(c, "無法讀取 PDF 的頁數（檔案已損壞）", [&] { n = pdf_count_pages(c, doc); });
  return n;
}

mu::PdfPage load_page(fz_context* c, pdf_document* doc, int index) {
  return mu::make<mu::PdfPage>(c, "無法讀取 PDF 第 " + std::to_string(index + 1) + " 頁（檔案已損壞）",
                               [&] { return pdf_load_page(c, doc, index); });
}

namespace {

// A new object of `doc` holding the stream `stream` decoded, with its other entries.
mu::Obj copy_stream(fz_context* c, pdf_document* doc, pdf_obj* stream) {
  const char* what = "無法複製 PDF 頁面內容";
  mu::Buffer data = mu::make<mu::Buffer>(c, what, [&] { return pdf_load_stream(c, stream); });
  mu::Obj dict = mu::make<mu::Obj>(c, what, [&] { return pdf_copy_dict(c, stream); });
  return mu::make<mu::Obj>(c, what, [&] { return pdf_add_stream(c, doc, data.get(), dict.get(), 0); });
}

}  // namespace

void own_page_contents(fz_context* c, pdf_document* doc, const std::vector<int>& pages) {
  const char* what = "無法複製 PDF 頁面內容";
  std::set<int> page_objects, taken;  // object numbers already met
  for (const int index : pages) {
    // The page dictionary lives in the document's object table: the puts below change it
    // in place and leave the pointer valid.
    pdf_obj* page = nullptr;
    bool first = false;
    mu::guard(c, what, [&] {
      page = pdf_lookup_page_obj(c, doc, index);
      first = page_objects.insert(pdf_to_num(c, page)).second;
    });
    if (!first) continue;  // the same page object again: it is changed once, for all its places
    // Whether an earlier page holds the indirect object `obj`; claims it otherwise.
    const auto shared = [&](pdf_obj* obj) { return pdf_is_indirect(c, obj) && !taken.insert(pdf_to_num(c, obj)).second; };

    // The annotation list gets the redaction areas; the contents array, the black boxes.
    for (pdf_obj* key : {PDF_NAME(Annots), PDF_NAME(Contents)}) {
      bool copy = false;
      mu::guard(c, what, [&] {
        pdf_obj* list = pdf_dict_get(c, page, key);
        copy = pdf_is_array(c, list) && shared(list);
      });
      if (!copy) continue;
      mu::Obj fresh = mu::make<mu::Obj>(c, what, [&] { return pdf_copy_array(c, pdf_dict_get(c, page, key)); });
      mu::guard(c, what, [&] { pdf_dict_put(c, page, key, fresh.get()); });
    }

    int parts = 0;
    bool array = false;
    mu::guard(c, what, [&] {
      pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
      array = pdf_is_array(c, contents);
      parts = array ? pdf_array_len(c, contents) : 1;
    });
    for (int i = 0; i < parts; ++i) {
      pdf_obj* stream = nullptr;  // held by the page or its array until replaced below
      mu::guard(c, what, [&] {
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        stream = array ? pdf_array_get(c, contents, i) : contents;
        if (!pdf_is_stream(c, stream) || !shared(stream)) stream = nullptr;
      });
      if (!stream) continue;
      mu::Obj copy = copy_stream(c, doc, stream);
      mu::guard(c, what, [&] {
        if (array) pdf_array_put(c, pdf_dict_get(c, page, PDF_NAME(Contents)), i, copy.get());
        else pdf_dict_put(c, page, PDF_NAME(Contents), copy.get());
      });
    }
  }
}

AllLayersShown::AllLayersShown(fz_context* c, pdf_document* doc) : c_(c), doc_(doc) {
  mu::guard(c, "無法讀取 PDF 的圖層", [&] {
    const int n = pdf_count_layers(c, doc);
    for (int i = 0; i < n; ++i) {
      was_on_.push_back(pdf_layer_is_enabled(c, doc, i));
      pdf_enable_layer(c, doc, i, 1);
    }
  });
}

AllLayersShown::~AllLayersShown() {
  mu::attempt(c_, [&] {
    for (std::size_t i = 0; i < was_on_.size(); ++i) pdf_enable_layer(c_, doc_, static_cast<int>(i), was_on_[i]);
  });
}

namespace {

bool is_cjk(char32_t ch) { return ch >= 0x2E80 && !(ch >= 0xFF01 && ch <= 0xFF5E) && ch != 0xFFFD; }

bool ascii_digit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }

// `text` without the blanks between two CJK characters, or a CJK character and a digit:
// extraction puts one into every gap of a justified or letter-spaced CJK line ("陳 美 玲")
// and where digits in another font meet CJK ones ("105 年度家護字第 869 號"), where the
// text has none; a case number read as "105" alone would be masked apart from the rest.
std::u32string without_cjk_gaps(const std::u32string& text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U' ' && !out.empty() && (is_cjk(out.back()) || ascii_digit(out.back()))) {
      std::size_t next = i;
      while (next < text.size() && text[next] == U' ') ++next;
      if (next < text.size() && (is_cjk(out.back()) ? is_cjk(text[next]) || ascii_digit(text[next]) : is_cjk(text[next]))) {
        i = next - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

PageText page_text(fz_context* c, pdf_document* doc, pdf_page* page) {
  mu::TextPage tp = text_page(c, &page->super);
  PageText out{extracted_text(tp.get()), 0, 0, {}, {}};
  out.extracted = strip(out.text).size();
  out.text = without_cjk_gaps(out.text);
  {
    const std::u32string_view body = strip(out.text);
    const std::size_t first_end = body.find(U'\n'), last_begin = body.rfind(U'\n');
    out.first_line = strip(body.substr(0, first_end));
    out.last_line = strip(last_begin == std::u32string_view::npos ? body : body.substr(last_begin + 1));
  }
  const std::vector<Glyph> glyphs = glyphs_of(c, tp.get());
  for (const Glyph& g : glyphs)
    if (g.c == 0xFFFD || (g.c >= 0 && g.c < 0x20)) ++out.unmapped;
  // Rows that the extracted text does not hold (blanks left out, line ends kept).
  std::u32string lines;
  for (char32_t ch : out.text)
    if (!is_space(ch) || ch == U'\n') lines += ch;
  const auto tight = [](const std::u32string& row) {
    std::u32string t;
    for (char32_t ch : row)
      if (!is_space(ch)) t += ch;
    return t;
  };
  const std::vector<detail::SearchGlyph> search = search_glyphs(glyphs);
  const std::vector<std::u32string> rows = detail::row_texts(search);
  for (const std::u32string& row : rows)
    if (lines.find(tight(row)) == std::u32string::npos) out.text.append(U"\n").append(row);
  // The top and bottom lines as they stand on the page: the extraction may read the end
  // of the last line (digits in another font) before its start.
  if (!rows.empty()) {
    out.first_line = rows.front();
    out.last_line = rows.back();
  }
  // Lines of a column or a table cell that the extracted text does not hold one after the
  // other (it reads across the columns): written as they follow each other, so an item
  // wrapped at the column's edge is read whole.
  for (const std::vector<std::u32string>& column : detail::column_texts(search)) {
    std::u32string run;
    for (std::size_t k = 0; k + 1 < column.size(); ++k) {
      if (lines.find(tight(column[k]) + U"\n" + tight(column[k + 1])) == std::u32string::npos) {
        if (run.empty()) run = column[k];
        run.append(U"\n").append(column[k + 1]);
      } else if (!run.empty()) {
        out.text.append(U"\n").append(run);
        run.clear();
      }
    }
    if (!run.empty()) out.text.append(U"\n").append(run);
  }
  // Tables again with their cells between tabs, as a table written as text: a header
  // cell then introduces its column (a number under 手機 or 病歷號). An empty line before
  // them, so that no reading takes the header for the end of a wrapped line above it.
  const std::vector<std::u32string> tables = detail::table_texts(search);
  if (!tables.empty()) out.text.append(U"\n");
  for (const std::u32string& row : tables) out.text.append(U"\n").append(row);
  for (const std::u32string& t : marked_texts(c, doc, page)) out.text.append(U"\n").append(t);
  return out;
}

namespace {

// The images a page draws: whether one is larger than `limit`, and their rectangles.
struct ImageSurvey {
  bool complete = false;  // the page ran to its end
  bool large = false;
  int count = 0;
  std::vector<fz_rect> rects;  // the first KEPT_IMAGE_RECTS
};

ImageSurvey survey_images(fz_context* c, fz_page* page, double limit) {
  ImageSurvey survey;
  fz_device* dev = nullptr;
  if (!mu::attempt(c, [&] { dev = fz_new_device_of_size(c, sizeof(ImageProbe)); })) return survey;
  mu::Device owner(dev, {c});
  auto* probe = reinterpret_cast<ImageProbe*>(dev);
  probe->limit = limit;
  probe->found = 0;
  probe->count = 0;
  dev->fill_image = fill_image;
  dev->fill_image_mask = fill_image_mask;
  survey.complete = mu::attempt(c, [&] {
    fz_run_page_contents(c, page, dev, fz_identity, nullptr);
    fz_close_device(c, dev);
  });
  survey.large = probe->found != 0;
  survey.count = probe->count;
  survey.rects.assign(probe->rects, probe->rects + std::min(probe->count, KEPT_IMAGE_RECTS));
  return survey;
}

// Whether a cut meets an image the page draws; also when that cannot be known.
bool cuts_meet_images(fz_context* c, fz_page* page, const std::vector<fz_rect>& cuts) {
  if (cuts.empty()) return false;
  const ImageSurvey images = survey_images(c, page, std::numeric_limits<double>::infinity());
  if (!images.complete || images.count > KEPT_IMAGE_RECTS) return true;
  for (const fz_rect& image : images.rects)
    for (const fz_rect& cut : cuts)
      if (!fz_is_empty_rect(fz_intersect_rect(fz_expand_rect(image, 1), cut))) return true;
  return false;
}

}  // namespace

bool is_scanned(fz_context* c, fz_page* page) {
  // Any failure below only means "no": the text-length test still decides.
  fz_rect bounds{};
  if (!mu::attempt(c, [&] { bounds = fz_bound_page(c, page); })) return false;
  const double area = static_cast<double>(bounds.x1 - bounds.x0) * static_cast<double>(bounds.y1 - bounds.y0);
  return survey_images(c, page, 0.55 * area).large;  // a rectangle found before a failure still counts
}

namespace {

void edit_strings(fz_context* c, pdf_obj* obj, const std::function<std::optional<std::u32string>(const std::u32string&)>& edit,
                  std::set<int>& seen, int depth) {
  bool enter = false;
  int n = 0;
  mu::guard(c, "無法讀取 PDF 的圖層", [&] {
    if (pdf_is_indirect(c, obj) && !seen.insert(pdf_to_num(c, obj)).second) return;
    if (pdf_is_stream(c, obj)) return;
    if (pdf_is_dict(c, obj)) {
      if (pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Page))) return;
      n = pdf_dict_len(c, obj);
      enter = true;
    } else if (pdf_is_array(c, obj)) {
      n = pdf_array_len(c, obj);
      enter = true;
    }
  });
  if (!enter || depth > 32) return;
  for (int i = 0; i < n; ++i) {
    pdf_obj* value = nullptr;
    const char* text = nullptr;
    mu::guard(c, "無法讀取 PDF 的圖層", [&] {
      value = pdf_is_dict(c, obj) ? pdf_dict_get_val(c, obj, i) : pdf_array_get(c, obj, i);
      if (pdf_is_string(c, value)) text = pdf_to_text_string(c, value);
    });
    if (!text) {
      edit_strings(c, value, edit, seen, depth + 1);
      continue;
    }
    const std::optional<std::u32string> fresh = edit(from_utf8_lossy(text));
    if (!fresh) continue;
    const std::string utf8 = to_utf8(*fresh);
    mu::Obj string = mu::make<mu::Obj>(c, "無法改寫 PDF 的圖層", [&] { return pdf_new_text_string(c, utf8.c_str()); });
    mu::guard(c, "無法改寫 PDF 的圖層", [&] {
      if (pdf_is_dict(c, obj)) pdf_dict_put(c, obj, pdf_dict_get_key(c, obj, i), string.get());
      else pdf_array_put(c, obj, i, string.get());
    });
  }
}

}  // namespace

void edit_layer_strings(fz_context* c, pdf_document* doc,
                        const std::function<std::optional<std::u32string>(const std::u32string&)>& edit) {
  pdf_obj* props = nullptr;
  mu::guard(c, "無法讀取 PDF 的圖層",
            [&] { props = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), PDF_NAME(OCProperties)); });
  std::set<int> seen;
  if (props) edit_strings(c, props, edit, seen, 0);
}

bool is_image_page(fz_context* c, fz_page* page, const PageText& text) {
  return text.unmapped >= 2 || is_scanned(c, page) || text.extracted <= 20;
}

mu::Pixmap render(fz_context* c, fz_page* page) {
  const fz_matrix ctm = fz_scale(RENDER_DPI / 72.0f, RENDER_DPI / 72.0f);
  mu::Pixmap pix = mu::make<mu::Pixmap>(c, "無法繪製 PDF 頁面",
                                        [&] { return fz_new_pixmap_from_page(c, page, ctm, fz_device_rgb(c), 0); });
  fz_set_pixmap_resolution(c, pix.get(), static_cast<int>(RENDER_DPI), static_cast<int>(RENDER_DPI));
  return pix;
}

void save_png(fz_context* c, fz_pixmap* pix, const fs::path& png) {
  const std::string path = mu::path_arg(png);
  mu::guard(c, "無法儲存 PDF 頁面的圖片", [&] { fz_save_pixmap_as_png(c, pix, path.c_str()); });
}

void add_redact_area(fz_context* c, pdf_page* page, const fz_rect& area) {
  mu::Annot annot =
      mu::make<mu::Annot>(c, "無法在 PDF 頁面加上遮蔽區", [&] { return pdf_create_annot(c, page, PDF_ANNOT_REDACT); });
  mu::guard(c, "無法在 PDF 頁面加上遮蔽區", [&] {
    pdf_set_annot_rect(c, annot.get(), area);
    // A Redact annotation refuses pdf_set_annot_interior_color: IC goes into its dictionary.
    pdf_obj* ic = pdf_dict_put_array(c, pdf_annot_obj(c, annot.get()), PDF_NAME(IC), 3);
    pdf_array_push_real(c, ic, 0);
    pdf_array_push_real(c, ic, 0);
    pdf_array_push_real(c, ic, 0);
  });
}

void black_out(fz_context* c, fz_pixmap* pix, const std::vector<fz_rect>& areas) {
  const fz_matrix ctm = fz_scale(RENDER_DPI / 72.0f, RENDER_DPI / 72.0f);
  // Each pixel's colour written directly: fz_clear_pixmap_rect_with_value paints 0 as
  // blue on an RGB pixmap in this MuPDF.
  const fz_irect whole = fz_pixmap_bbox(c, pix);
  const int n = fz_pixmap_components(c, pix), alpha = fz_pixmap_alpha(c, pix);
  const std::ptrdiff_t stride = fz_pixmap_stride(c, pix);
  unsigned char* samples = fz_pixmap_samples(c, pix);
  for (const fz_rect& a : areas) {
    const fz_irect r = fz_intersect_irect(fz_round_rect(fz_transform_rect(a, ctm)), whole);
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        unsigned char* px = samples + (y - whole.y0) * stride + (x - whole.x0) * n;
        for (int k = 0; k < n - alpha; ++k) px[k] = 0;
        if (alpha) px[n - 1] = 255;
      }
  }
}

void append_image_page(fz_context* c, pdf_document* out, const fs::path& png) {
  const std::string path = mu::path_arg(png);
  fz_rect bounds{};
  {
    mu::Document img_doc = mu::make<mu::Document>(c, "無法開啟 PDF 頁面的圖片", [&] { return fz_open_document(c, path.c_str()); });
    mu::Page first = mu::make<mu::Page>(c, "無法開啟 PDF 頁面的圖片", [&] { return fz_load_page(c, img_doc.get(), 0); });
    mu::guard(c, "無法開啟 PDF 頁面的圖片", [&] { bounds = fz_bound_page(c, first.get()); });
  }
  const float w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
  mu::Image image = mu::make<mu::Image>(c, "無法開啟 PDF 頁面的圖片", [&] { return fz_new_image_from_file(c, path.c_str()); });
  mu::Obj ref = mu::make<mu::Obj>(c, "無法建立輸出 PDF 的頁面", [&] { return pdf_add_image(c, out, image.get()); });
  mu::Obj resources = mu::make<mu::Obj>(c, "無法建立輸出 PDF 的頁面", [&] { return pdf_new_dict(c, out, 1); });
  mu::Buffer contents = mu::make<mu::Buffer>(c, "無法建立輸出 PDF 的頁面", [&] { return fz_new_buffer(c, 64); });
  mu::guard(c, "無法建立輸出 PDF 的頁面", [&] {
    pdf_obj* xobjects = pdf_dict_put_dict(c, resources.get(), PDF_NAME(XObject), 1);
    pdf_dict_puts(c, xobjects, "Im0", ref.get());
    fz_append_printf(c, contents.get(), "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", w, h);
  });
  mu::Obj page = mu::make<mu::Obj>(c, "無法建立輸出 PDF 的頁面", [&] {
    return pdf_add_page(c, out, fz_make_rect(0, 0, w, h), 0, resources.get(), contents.get());
  });
  mu::guard(c, "無法建立輸出 PDF 的頁面", [&] { pdf_insert_page(c, out, -1, page.get()); });
}

Redaction redact_text_page(fz_context* c, pdf_document* doc, pdf_page* page, const std::set<std::u32string>& targets) {
  Redaction result;
  fz_page* fpage = &page->super;
  std::vector<Glyph> before;
  std::vector<char> hit;  // per glyph of `before`: a character of a hit
  std::vector<fz_rect> cuts;
  bool isolated = true;  // every hit has an area that touches no other glyph
  {
    mu::TextPage tp = text_page(c, fpage);
    before = glyphs_of(c, tp.get());
  }
  hit.assign(before.size(), 0);
  for (const std::vector<std::size_t>& place : detail::find_targets(search_glyphs(before), targets)) {
    // One redaction area per line part of each hit.
    for (const std::vector<std::size_t>& part : line_parts(place, before)) {
      const Area a = redaction_area(part, before);
      for (std::size_t g : part) hit[g] = 1;
      if (fz_is_empty_rect(a.cut)) isolated = false;
      else cuts.push_back(a.cut);
      result.areas.push_back(a.paint);
    }
  }
  if (!targets.empty()) remove_marked_texts(c, doc, page, targets);

  for (const fz_rect& area : cuts) add_redact_area(c, page, area);
  if (!result.areas.empty()) make_text_starts_absolute(c, doc, page);

  // MuPDF paints no boxes (its areas are the narrow cuts); image pixels under them are
  // cleared. Only where a cut meets an image, though: MuPDF 1.21's pixel clearing keeps a
  // reference to every image it leaves unchanged and never gives it back (its image
  // filter hands an untouched image back with a reference that pdf_filter_Do_image never
  // drops), so each such image, with its data, would stay in memory for the rest of the
  // run. A page with an image under a name and another beside it still loses the other.
  pdf_redact_options options{0, cuts_meet_images(c, fpage, cuts) ? PDF_REDACT_IMAGE_PIXELS : PDF_REDACT_IMAGE_NONE};
  mu::guard(c, "無法遮蔽 PDF 頁面的文字", [&] { pdf_redact_page(c, doc, page, &options); });

  if (!result.areas.empty()) {
    paint_black(c, doc, page, result.areas);
    mu::TextPage after = text_page(c, fpage);
    result.kept = isolated && unredacted_text_kept(before, glyphs_of(c, after.get()), hit);
  }
  return result;
}

}  // namespace deid::pdf
