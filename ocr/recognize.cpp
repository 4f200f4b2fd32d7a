// Engines are cached per thread and per language set: starting "chi_tra" costs more
// than a small page's recognition, and a thread never lends its engine to another.
#include "ocr/recognize.h"

#include <leptonica/allheaders.h>

#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "ocr/boxes.h"
#include "ocr/engine_module.h"
#include "ocr/image.h"
#include "ocr/setup.h"

namespace deid {

namespace {

// An engine of the module, ended with it.
class Engine {
 public:
  Engine(const TesseractModule& module, void* engine) : module_(&module), engine_(engine) {}
  Engine(Engine&& o) noexcept : module_(o.module_), engine_(std::exchange(o.engine_, nullptr)) {}
  Engine& operator=(Engine&&) = delete;
  ~Engine() {
    if (engine_ != nullptr) module_->end(engine_);
  }
  void* get() const { return engine_; }

 private:
  const TesseractModule* module_;
  void* engine_;
};

// This thread's engine for (data path, languages); nothing when it cannot start (data
// missing). A failed start is not kept, so a later call tries again. Throws Error when
// the engine module cannot be loaded.
void* engine_for(const std::string& datapath, const std::string& lang) {
  thread_local std::map<std::pair<std::string, std::string>, Engine> engines;
  const auto key = std::make_pair(datapath, lang);
  if (const auto it = engines.find(key); it != engines.end()) return it->second.get();
  const TesseractModule& module = tesseract_module();
  void* engine = module.start(datapath.c_str(), lang.c_str());
  if (engine == nullptr) return nullptr;
  return engines.emplace(key, Engine(module, engine)).first->second.get();
}

// A text the module made, given back to it.
struct ModuleText {
  const TesseractModule& module;
  char* text = nullptr;
  ~ModuleText() {
    if (text != nullptr) module.free(text);
  }
};

}  // namespace

PassOutputs run_passes(const PassRunner& run) {
  PassOutputs out;
  std::string reason;  // the first reason a failed pass gave
  const auto attempt = [&](const Pass& pass) {
    try {
      if (std::optional<PassOutput> r = run(pass)) out.push_back(std::move(*r));
    } catch (const LanguageDataMissing&) {
      throw;
    } catch (const Error& e) {
      if (reason.empty()) reason = e.what();
    }
  };
  attempt(PASS_MAIN);
  if (out.empty()) attempt(PASS_FALLBACK);
  if (out.empty()) throw Error(reason.empty() ? RECOGNITION_FAILED : reason);
  return out;
}

PassRunner tesseract_runner(Pix* pix, bool words) {
  const std::string datapath = setup_tesseract();
  return [pix, words, datapath](const Pass& pass) -> std::optional<PassOutput> {
    void* engine = nullptr;
    try {
      engine = engine_for(datapath, pass.lang);
    } catch (const Error&) {
      throw;  // the module is missing: say so
    } catch (...) {
      throw Error(RECOGNITION_FAILED);
    }
    if (engine == nullptr)
      throw LanguageDataMissing(std::string("找不到文字辨識的語言資料（") + pass.lang + "，資料夾：" +
                  (datapath.empty() ? std::string("Tesseract 預設的資料夾") : datapath) + "），無法辨識圖片中的文字");
    const TesseractModule& module = tesseract_module();
    ModuleText text{module}, tsv{module};
    const int rect[4] = {pass.left, pass.top, pass.width, pass.height};
    if (module.recognize(engine, pix, pass.psm, pass.width > 0 ? rect : nullptr, words ? 1 : 0, &text.text, &tsv.text) != 0 ||
        text.text == nullptr)
      throw Error(RECOGNITION_FAILED);
    return PassOutput{text.text, words && tsv.text != nullptr ? std::string(tsv.text) : std::string()};
  };
}

std::u32string merge_lines(const std::vector<std::u32string>& texts) {
  std::unordered_set<std::u32string> seen;
  std::u32string out;
  for (const std::u32string& text : texts)
    for (std::u32string_view raw : split_line_boundaries(text)) {
      const std::u32string_view line = strip(raw);
      if (line.empty() || !seen.emplace(line).second) continue;
      if (!out.empty()) out += U'\n';
      out += line;
    }
  return out;
}

std::u32string recognize(Pix* pix) {
  const double factor = recognition_scale(pix);
  const PixPtr larger = factor == 1.0 ? nullptr : scaled(pix, factor);
  std::vector<std::u32string> texts;
  for (const PassOutput& p : read_passes(larger ? larger.get() : pix))
    texts.push_back(from_utf8_lossy(p.text));
  return merge_lines(texts);
}

std::u32string recognize(const std::filesystem::path& img_path) {
  const PixPtr pix = read_image(img_path);
  return recognize(pix.get());
}

}  // namespace deid
