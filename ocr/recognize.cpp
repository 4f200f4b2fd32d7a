// Engines are cached per thread and per language set: starting "chi_tra+eng" costs more
// than a small page's recognition, and a thread never lends its engine to another.
#include "ocr/recognize.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <map>
#include <memory>
#include <unordered_set>

#include "base/error.h"
#include "base/text.h"
#include "ocr/image.h"
#include "ocr/setup.h"

namespace deid {

namespace {

struct ApiDeleter {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
using Api = std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter>;

struct TextDeleter {
  void operator()(char* p) const { delete[] p; }
};
using TessText = std::unique_ptr<char, TextDeleter>;

// This thread's engine for (data path, languages); nothing when it cannot start (data
// missing). A failed start is not kept, so a later call tries again.
tesseract::TessBaseAPI* engine_for(const std::string& datapath, const std::string& lang) {
  thread_local std::map<std::pair<std::string, std::string>, Api> engines;
  const auto key = std::make_pair(datapath, lang);
  if (const auto it = engines.find(key); it != engines.end()) return it->second.get();
  Api api(new tesseract::TessBaseAPI);
  if (api->Init(datapath.empty() ? nullptr : datapath.c_str(), lang.c_str(), tesseract::OEM_DEFAULT) != 0)
    return nullptr;
  return engines.emplace(key, std::move(api)).first->second.get();
}

}  // namespace

PassOutputs run_passes(const PassRunner& run) {
  PassOutputs out;
  std::string reason;  // the first reason a failed pass gave
  const auto attempt = [&](const Pass& pass) {
    try {
      if (std::optional<PassOutput> r = run(pass)) out.push_back(std::move(*r));
    } catch (const Error& e) {
      if (reason.empty()) reason = e.what();
    }
  };
  attempt(PASS_1);
  attempt(PASS_2);
  if (out.empty()) attempt(PASS_FALLBACK);
  if (out.empty()) throw Error(reason.empty() ? RECOGNITION_FAILED : reason);
  return out;
}

PassRunner tesseract_runner(Pix* pix, bool words) {
  const std::string datapath = setup_tesseract();
  return [pix, words, datapath](const Pass& pass) -> std::optional<PassOutput> {
    tesseract::TessBaseAPI* api = nullptr;
    try {
      api = engine_for(datapath, pass.lang);
    } catch (...) {
      throw Error(RECOGNITION_FAILED);
    }
    if (api == nullptr)
      throw Error(std::string("找不到文字辨識的語言資料（") + pass.lang + "，資料夾：" +
                  (datapath.empty() ? std::string("Tesseract 預設的資料夾") : datapath) + "），無法辨識圖片中的文字");
    std::optional<PassOutput> out;
    try {
      api->SetPageSegMode(static_cast<tesseract::PageSegMode>(pass.psm));
      api->SetImage(pix);
      if (api->Recognize(nullptr) == 0) {
        const TessText text(api->GetUTF8Text());
        const TessText tsv(words ? api->GetTSVText(0) : nullptr);
        if (text && (!words || tsv)) out = PassOutput{text.get(), words ? std::string(tsv.get()) : std::string()};
      }
      api->Clear();  // drops the image and the results; the engine stays loaded
    } catch (...) {
      out.reset();  // the pass failed
    }
    if (!out) throw Error(RECOGNITION_FAILED);
    return out;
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
  for (const PassOutput& p : run_passes(tesseract_runner(larger ? larger.get() : pix, false)))
    texts.push_back(from_utf8_lossy(p.text));
  return merge_lines(texts);
}

std::u32string recognize(const std::filesystem::path& img_path) {
  setup_tesseract();
  const PixPtr pix = read_image(img_path);
  return recognize(pix.get());
}

}  // namespace deid
