// The presentation model: every part of a presentation that holds text, reached from
// presentation.xml through its relationships: the slides in the order of the slide list,
// then their notes, comments, charts and diagrams, the layouts and masters, the notes and
// handout masters and the comment authors (old and new comment parts). All of them hold
// DrawingML text (formats/office.h), read and masked the same way wherever it stands:
// every a:p paragraph, in groups at any depth and in table cells; old comments hold
// their text in p:text. Only parts that changed are written back; every other part is
// copied byte for byte.
#include "formats/pptx.h"

#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "core/plan.h"
#include "formats/format_table.h"
#include "formats/office.h"
#include "formats/output.h"
#include "formats/package.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view P_NS = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view P_NS_STRICT = "http://purl.oclc.org/ooxml/presentationml/main";
constexpr std::string_view R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view R_NS_STRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The relationship types of the parts that hold text (the new comment parts and their
// authors have types of their own ending the same way).
constexpr std::string_view TEXT_TYPES[] = {"/slide",         "/notesSlide",   "/comments",    "/commentAuthors",
                                           "/authors",       "/chart",        "/diagramData", "/diagramDrawing",
                                           "/slideLayout",   "/slideMaster",  "/notesMaster", "/handoutMaster",
                                           "/chartEx",       "/chartUserShapes"};

struct TextPart {
  std::string name;
  std::unique_ptr<pugi::xml_document> xml;
  std::string a;  // the DrawingML prefix
};

// An opened presentation: its package, its text parts parsed once each, and the order in
// which their text is read (the slide list first; a slide listed twice is read twice).
struct Presentation {
  Package package;
  std::vector<TextPart> parts;
  std::vector<std::size_t> order;
  std::unique_ptr<PackageExtras> extras;
  std::unique_ptr<Embeddings> embedded;  // Office documents stored inside (the workbooks behind charts)
};

bool is_text_type(std::string_view type) {
  for (std::string_view t : TEXT_TYPES)
    if (type.ends_with(t)) return true;
  return false;
}

std::string local(std::string_view name) {
  const std::size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// The p:text elements of an old comment list (p:cmLst/p:cm/p:text).
std::vector<pugi::xml_node> old_comment_texts(const TextPart& part) {
  std::vector<pugi::xml_node> out;
  const pugi::xml_node root = part.xml->document_element();
  if (local(root.name()) != "cmLst") return out;
  for (pugi::xml_node cm : root.children())
    for (pugi::xml_node c : cm.children())
      if (local(c.name()) == "text") out.push_back(c);
  return out;
}

void part_text(const TextPart& part, TextSink& sink) {
  drawing_text(part.xml->document_element(), part.a, sink);
  for (pugi::xml_node t : old_comment_texts(part)) sink.add(from_utf8_lossy(t.text().get()));
}

bool mask_part(TextPart& part, const Masker& masker) {
  bool changed = mask_drawing(part.xml->document_element(), part.a, masker);
  for (pugi::xml_node t : old_comment_texts(part)) changed |= mask_element_text(t, masker);
  return changed;
}


Presentation open_presentation(const fs::path& path, int depth) {
  Presentation pres{Package(path), {}, {}, nullptr, nullptr};
  Package& package = pres.package;
  std::string main = package.main_part("/officeDocument");
  if (main.empty()) main = "ppt/presentation.xml";
  if (!package.has(main)) throw Error("無法開啟：這不是 PowerPoint 簡報（缺少 " + main + "）");
  const auto xml = package.read_xml(main);
  const std::string p = prefix_for(*xml, {P_NS, P_NS_STRICT}, "p:");
  if (std::string_view(xml->document_element().name()) != p + "presentation")
    throw Error("無法開啟：這不是 PowerPoint 簡報（.pptx），可能是其他種類的 Office 檔案");
  const std::string r_id = prefix_for(*xml, {R_NS, R_NS_STRICT}, "r:") + "id";
  const std::map<std::string, std::string> rels = package.relationships(main);

  std::map<std::string, std::size_t> index;  // part name -> its place in pres.parts
  const auto add = [&](const std::string& name) -> std::size_t {
    if (const auto it = index.find(name); it != index.end()) return it->second;
    auto part_xml = package.read_xml(name);
    const std::string a = drawing_prefix(*part_xml);
    pres.parts.push_back({name, std::move(part_xml), a});
    index[name] = pres.parts.size() - 1;
    return pres.parts.size() - 1;
  };

  // Named strings: pugixml's child ranges keep a pointer to the name they are given.
  const std::string sld_id_lst = p + "sldIdLst", sld_id = p + "sldId";
  const pugi::xml_node list = xml->document_element().child(sld_id_lst.c_str());
  for (pugi::xml_node id : list.children(sld_id.c_str())) {
    const std::string rid = id.attribute(r_id.c_str()).value();
    const auto rel = rels.find(rid);
    if (rel == rels.end() || !package.has(rel->second))
      throw Error("無法開啟：簡報已損毀（投影片清單中的 " + rid + " 找不到對應的投影片）");
    const std::size_t at = add(rel->second);
    const pugi::xml_document& slide = *pres.parts[at].xml;
    const std::string sp = prefix_for(slide, {P_NS, P_NS_STRICT}, "p:");
    if (std::string_view(slide.document_element().name()) != sp + "sld")
      throw Error("無法開啟：簡報已損毀（" + rel->second + " 不是投影片）");
    pres.order.push_back(at);
  }

  // Every other part that holds text, reached through relationships from the main part.
  std::vector<std::string> queue{main};
  std::set<std::string> visited{main};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    for (const auto& [type, target] : relationship_targets(package, queue[i])) {
      if (!is_text_type(type) || visited.contains(target) || !package.has(target)) continue;
      visited.insert(target);
      queue.push_back(target);
      const bool listed = index.contains(target);
      const std::size_t at = add(target);
      if (!listed) pres.order.push_back(at);
    }
  }
  OwnedParts owned;
  for (const TextPart& part : pres.parts) owned.swept[part.name] = SweepRule{{part.a + "t", ":text"}, true};
  pres.extras = std::make_unique<PackageExtras>(package, std::move(owned));
  pres.embedded = std::make_unique<Embeddings>(package, depth);
  return pres;
}

std::u32string full_text(const Presentation& pres) {
  TextSink sink;
  for (std::size_t at : pres.order) part_text(pres.parts[at], sink);
  pres.extras->text(sink);
  pres.embedded->text(sink);
  return std::move(sink.text);
}

void mask_presentation(Presentation& pres, const Masker& masker) {
  for (TextPart& part : pres.parts)
    if (mask_part(part, masker)) pres.package.replace_xml(part.name, *part.xml);
  pres.extras->mask(pres.package, masker);
  pres.embedded->mask(pres.package, masker);
}

class EmbeddedPptx : public EmbeddedDocument {
 public:
  explicit EmbeddedPptx(Presentation pres) : pres_(std::move(pres)) {}
  void text(TextSink& sink) const override { sink.add(full_text(pres_)); }
  void save_masked(const Masker& masker, const fs::path& out) override {
    mask_presentation(pres_, masker);
    pres_.package.save(out);
  }

 private:
  Presentation pres_;
};

}  // namespace

std::u32string read_pptx_text(const fs::path& path) { return full_text(open_presentation(path, 0)); }

std::unique_ptr<EmbeddedDocument> open_embedded_pptx(const fs::path& path, int depth) {
  return std::make_unique<EmbeddedPptx>(open_presentation(path, depth));
}

fs::path mask_pptx(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  Presentation pres = open_presentation(src, 0);
  const std::u32string text = full_text(pres);
  const Plan plan = make_plan(text, terms, run.options);
  const Masker masker(plan, run);
  mask_presentation(pres, masker);

  return save_masked(src, outbase, plan, run, [&](const fs::path& tmp) { pres.package.save(tmp); });
}

}  // namespace deid
