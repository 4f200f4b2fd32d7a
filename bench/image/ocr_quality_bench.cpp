// How much of the personal data planted in pictures of case notes stays visible after
// masking. Pages are rendered with the tests' renderer (label forms, running prose and a
// small table) at 150, 200 and 300 dpi, plus a photographed-looking variant of the
// 200-dpi page (rotated by 0.5 to 2 degrees, grey background, blur and noise); each goes
// through mask_image, the function the program runs for a .png. An item counts as
// visible when any of its ink pixels (darker than 192 in the clean render, inside its
// characters' ink boxes) is not pure black in the output.
//
//   bench_ocr_quality [PAGES_PER_VARIANT] [VARIANT...] [--keep DIR] [--no-terms]
//
// Names are given as the user's terms (the people of the case), as a user lists them;
// with --no-terms they are left to name detection like the rest. IDs, phones, e-mails
// and addresses are left to the patterns and address detection.
#include <leptonica/allheaders.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/run.h"
#include "formats/format_table.h"
#include "ocr/setup.h"
#include "page_render.h"

namespace fs = std::filesystem;

namespace {

// Deleter for OwnedPix: pixDestroy takes the pointer's address and clears only this local copy.
// unique_ptr never calls it for a null pointer, so a failed decode stays an empty OwnedPix.
struct PixFree {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using OwnedPix = std::unique_ptr<PIX, PixFree>;

// Parts drawn at random: a name is one surname plus one given name, and the other lists feed
// e-mails, home addresses and family relations; pick gives every entry an equal chance.
const std::vector<std::u32string> SURNAMES = {U"王", U"陳", U"林", U"張", U"李", U"黃", U"吳", U"劉", U"蔡", U"楊",
                                              U"許", U"鄭", U"謝", U"郭", U"洪", U"曾", U"邱", U"廖", U"賴", U"周"};
const std::vector<std::u32string> GIVEN = {U"素娥", U"美玲", U"志明", U"雅婷", U"建宏", U"淑芬", U"宗翰", U"怡君",
                                           U"佩珊", U"家豪", U"雅惠", U"文傑", U"淑貞", U"俊宏", U"美華", U"志偉",
                                           U"玉梅", U"國華", U"秀英", U"明德", U"小明", U"麗珠", U"冠廷", U"欣怡"};
const std::vector<std::u32string> MAILBOX = {U"wang.sue", U"mlchen", U"lin.zm", U"yating.chang", U"jh.lee",
                                             U"sf.huang", U"tsunghan", U"yichun.liu", U"ps.tsai", U"jh.yang"};
const std::vector<std::u32string> DOMAINS = {U"example.com", U"mail.example.org", U"example.com.tw", U"school.edu.tw"};
const std::vector<std::u32string> ADDRESSES = {
    U"臺北市大安區和平東路二段100號", U"新北市板橋區文化路一段188巷5號3樓", U"臺中市西屯區臺灣大道三段99號",
    U"高雄市苓雅區四維三路2號", U"桃園市中壢區中正路123號7樓", U"臺南市東區大學路1號",
    U"新竹市東區光復路二段101號", U"基隆市仁愛區愛一路12號5樓"};
const std::vector<std::u32string> RELATIONS = {U"母", U"父", U"兄", U"姊", U"夫", U"妻", U"女", U"子"};

// CATEGORIES is the count that sizes the tally arrays. CATEGORY_NAMES is indexed by a category, so
// its order must match the enum.
enum Category { NAME, ID, PHONE, EMAIL, ADDRESS, CATEGORIES };
const char* const CATEGORY_NAMES[] = {"names", "IDs", "phones", "e-mails", "addresses"};

// One line as segments; a planted segment carries its category.
struct Segment {
  std::u32string text;
  // -1 marks plain text that is not scored; a planted segment holds a Category value.
  int category = -1;
};
struct Planted {
  // Position of the item in note.lines, counted in UTF-32 characters, which is also the index into
  // the renderer's per-character ink boxes.
  std::size_t line = 0, start = 0, length = 0;
  int category = 0;
  std::u32string text;
};
// A generated page: its lines, every planted item in line order, and its four names as user terms,
// each mapped to the same label.
struct CaseNote {
  std::vector<std::u32string> lines;
  std::vector<Planted> items;
  deid::Terms terms;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Builds a thirteen-line note. The four names are drawn once and reused, so n0 appears twice and
  // n1 three times, and each occurrence is a separate item scored on its own. Only the last digit
  // of page_number shows in the heading, so page 12 reads as 2.
  CaseNote next(int page_number) {
    CaseNote note;
    const std::u32string n0 = name(), n1 = name(), n2 = name(), n3 = name();
    for (const std::u32string& n : {n0, n1, n2, n3}) note.terms.emplace_back(n, U"［姓名］");
    const std::u32string mail0 = email(), mail1 = email();
    // A braced list evaluates its elements left to right, so the random draws happen in a fixed
    // order and a seed always gives the same note.
    std::vector<std::vector<Segment>> lines = {
        {{U"個案紀錄　第" + std::u32string(1, U'0' + static_cast<char32_t>(page_number % 10)) + U"次訪視"}},
        {{U"姓名："}, {n0, NAME}, {U"　性別：女　年齡：45"}},
        {{U"身分證字號："}, {id(), ID}},
        {{U"電話："}, {landline(), PHONE}, {U"　手機："}, {mobile(), PHONE}},
        {{U"住址："}, {pick(ADDRESSES), ADDRESS}},
        {{U"Email："}, {mail0, EMAIL}},
        {{U"緊急聯絡人："}, {n1, NAME}, {U"（" + pick(RELATIONS) + U"）　電話："}, {mobile(), PHONE}},
        {{U"今日社工"}, {n2, NAME}, {U"至案家訪視，"}, {n0, NAME}, {U"表示近來睡眠"}},
        {{U"品質不佳，與"}, {n1, NAME}, {U"的關係仍緊張，希望申請急難救助。"}},
        {{U"家屬"}, {n1, NAME}, {U"身分證字號"}, {id(), ID}, {U"，可用"}, {mail1, EMAIL}},
        {{U"聯絡，下次訪視時間另以電話通知。"}},
        {{U"姓名　　　　關係　　電話"}},
        {{n3, NAME}, {U"　　　" + pick(RELATIONS) + U"　　　"}, {mobile(), PHONE}},
    };
    for (std::size_t l = 0; l < lines.size(); ++l) {
      std::u32string text;
      for (const Segment& s : lines[l]) {
        // start is the length of the line so far, so start and length index the characters of the
        // finished line.
        if (s.category >= 0) note.items.push_back({l, text.size(), s.text.size(), s.category, s.text});
        text += s.text;
      }
      note.lines.push_back(text);
    }
    return note;
  }

 private:
  std::mt19937 rng_;
  // Both ends are included.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  const std::u32string& pick(const std::vector<std::u32string>& v) {
    return v[static_cast<std::size_t>(uniform(0, static_cast<int>(v.size()) - 1))];
  }
  std::u32string digits(int n) {
    std::u32string s;
    for (int i = 0; i < n; ++i) s += static_cast<char32_t>(U'0' + uniform(0, 9));
    return s;
  }
  std::u32string name() { return pick(SURNAMES) + pick(GIVEN); }
  // A national ID with a valid check digit.
  std::u32string id() {
    static const int CODES[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                  22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
    const int letter = uniform(0, 25);
    // The first digit is 1 or 2, followed by seven random digits.
    std::vector<int> d = {uniform(1, 2)};
    for (int i = 0; i < 7; ++i) d.push_back(uniform(0, 9));
    // The check digit makes the weighted sum a multiple of ten. CODES[letter] adds its tens digit
    // plus nine times its units digit, and the eight digits are weighted 8 down to 1. The last
    // digit is then (10 - sum % 10) % 10, so a sum of 137 gives 3 and a sum of 140 gives 0.
    int sum = CODES[letter] / 10 + CODES[letter] % 10 * 9;
    for (int i = 0; i < 8; ++i) sum += d[static_cast<std::size_t>(i)] * (8 - i);
    d.push_back((10 - sum % 10) % 10);
    std::u32string s(1, static_cast<char32_t>(U'A' + letter));
    for (int v : d) s += static_cast<char32_t>(U'0' + v);
    return s;
  }
  std::u32string mobile() {
    // Ten digits: 09 plus two, then two groups of three. They are written with dashes, with blanks
    // or with no separator, so each form occurs.
    const std::u32string a = U"09" + digits(2), b = digits(3), c = digits(3);
    switch (uniform(0, 2)) {
      case 0: return a + U"-" + b + U"-" + c;
      case 1: return a + U" " + b + U" " + c;
      default: return a + b + c;
    }
  }
  std::u32string landline() {
    // Local numbers never start with 0 or 1.
    const std::u32string a = std::u32string(1, static_cast<char32_t>(U'0' + uniform(2, 8))) + digits(3), b = digits(4);
    // Eight local digits after the 02 prefix, written either as "(02) a b" or joined with dashes.
    return uniform(0, 1) ? U"(02) " + a + U" " + b : U"02-" + a + U"-" + b;
  }
  // A digit from 1 to 9 goes between the mailbox and the @.
  std::u32string email() { return pick(MAILBOX) + std::u32string(1, U'0' + uniform(1, 9)) + U"@" + pick(DOMAINS); }
};

// Null when leptonica cannot read the bytes.
OwnedPix decode(const std::string& png) {
  return OwnedPix(pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size()));
}
std::string encode(PIX* pix) {
  l_uint8* data = nullptr;
  size_t size = 0;
  // An empty string stands for a failed write. Otherwise the buffer that pixWriteMem allocates is
  // copied and then freed with lept_free.
  if (pixWriteMem(&data, &size, pix, IFF_PNG) != 0) return {};
  std::string out(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return out;
}

struct Variant {
  std::string name;
  int dpi;
  bool photo;
};
// These names are what the command line matches to select variants. photo200 takes the 200-dpi
// render and degrades it.
const std::vector<Variant> VARIANTS = {{"150dpi", 150, false}, {"200dpi", 200, false}, {"300dpi", 300, false},
                                       {"photo200", 200, true}};

// A rendered variant: the page to mask, and a label image (8 bits) whose pixel holds
// 1 + the index of the planted item whose ink it is, or 0.
struct Picture {
  std::string png;
  OwnedPix labels;
};

// Renders the note at the variant's resolution and labels the ink of each planted item, pixel by
// pixel. At 200 dpi the type is lround(12 / 72 * 200) = 33 pixels and the page is 1654 by 2338.
// Only pixels darker than 192 inside an item's character boxes get a label, so gaps between
// strokes belong to no item. Where the boxes of two items overlap, the later item wins. rng is
// drawn from only for the photo variant.
Picture make_picture(const CaseNote& note, const Variant& v, std::mt19937& rng) {
  const int px = static_cast<int>(std::lround(12.0 / 72.0 * v.dpi));
  const int width = static_cast<int>(std::lround(8.27 * v.dpi)), height = static_cast<int>(std::lround(11.69 * v.dpi));
  const testimg::Page page = testimg::render_page(note.lines, px, v.dpi, width, height, 1.8);
  // Labels come from the clean grey render, before any distortion, so the photo variant is scored
  // against where ink was actually drawn.
  OwnedPix grey(pixConvertTo8(decode(page.png).get(), 0));
  OwnedPix labels(pixCreate(width, height, 8));
  for (std::size_t i = 0; i < note.items.size(); ++i) {
    const Planted& it = note.items[i];
    for (std::size_t k = it.start; k < it.start + it.length; ++k) {
      const testimg::Box& b = page.lines[it.line].ink[k];
      for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
          l_uint32 g = 255;
          pixGetPixel(grey.get(), x, y, &g);
          if (g < 192) pixSetPixel(labels.get(), x, y, static_cast<l_uint32>(i + 1));
        }
    }
  }
  // Clean variants are masked exactly as rendered, with the labels left in place.
  if (!v.photo) return {page.png, std::move(labels)};
  std::uniform_real_distribution<double> angle_deg(0.5, 2.0);
  // A random sign tilts the page either way; the angle is converted to radians.
  const double angle = angle_deg(rng) * (rng() % 2 ? 1 : -1) * M_PI / 180.0;
  // Pixels that rotation brings in are white on the page, and black, which is label 0, in the
  // labels, so they belong to no item. The labels are rotated by sampling about the centre, so
  // label values are never blended into other indices.
  OwnedPix rotated(pixRotateAMGray(grey.get(), static_cast<float>(angle), 255));
  OwnedPix rotated_labels(pixRotateBySampling(labels.get(), width / 2, height / 2, static_cast<float>(angle), L_BRING_IN_BLACK));
  // Paper under room light: ink stays dark, white becomes grey; a little blur and noise.
  OwnedPix blurred(pixBlockconvGray(rotated.get(), nullptr, 1, 1));
  std::normal_distribution<double> noise(0.0, 8.0);
  // Each pixel is mapped linearly from 0..255 to 25..paper, with paper between 200 and 219, then
  // gets noise with a deviation of 8 and is clamped. With paper 210, white becomes 210 and black
  // becomes 25.
  const int paper = 200 + static_cast<int>(rng() % 20);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      l_uint32 g = 255;
      pixGetPixel(blurred.get(), x, y, &g);
      const double value = 25 + (paper - 25) * (g / 255.0) + noise(rng);
      pixSetPixel(blurred.get(), x, y, static_cast<l_uint32>(std::clamp(value, 0.0, 255.0)));
    }
  OwnedPix rgb(pixConvertTo32(blurred.get()));
  // Three samples per pixel, so the PNG is written as RGB.
  pixSetSpp(rgb.get(), 3);
  return {encode(rgb.get()), std::move(rotated_labels)};
}

struct Tally {
  // Planted items, and those items with at least one visible pixel.
  int planted = 0, visible = 0;
};

}  // namespace

int main(int argc, char** argv) {
  deid::limit_recognition_threads();
  // Defaults: five pages per variant, every variant, and names passed as terms.
  int pages = 5;
  std::vector<Variant> variants;
  fs::path keep;
  bool with_terms = true;
  // An argument that names a variant selects it. Any other argument that is not a flag is read as
  // the page count by std::stoi, which throws on text that is not a number.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-terms") {
      with_terms = false;
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
      fs::create_directories(keep);
    } else if (const auto v = std::find_if(VARIANTS.begin(), VARIANTS.end(), [&](const Variant& x) { return x.name == a; });
               v != VARIANTS.end()) {
      variants.push_back(*v);
    } else {
      pages = std::stoi(a);
    }
  }
  if (variants.empty()) variants = VARIANTS;

  std::string t = (fs::temp_directory_path() / "deid-ocr-quality-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of t in place.
  if (::mkdtemp(t.data()) == nullptr) return 1;
  const fs::path dir = t;
  fs::create_directories(dir / "out");

  std::map<std::string, std::array<Tally, CATEGORIES>> by_variant;
  std::array<Tally, CATEGORIES> total{};
  std::map<std::string, double> seconds;
  std::vector<std::string> misses;
  for (const Variant& v : variants) {
    // Both generators are reseeded for each variant, so every variant masks the same case notes
    // and every run repeats exactly.
    Generator gen(20261216);
    std::mt19937 rng(7);
    for (int p = 0; p < pages; ++p) {
      const CaseNote note = gen.next(p + 1);
      const Picture pic = make_picture(note, v, rng);
      const fs::path src = dir / (v.name + "-" + std::to_string(p) + ".png");
      std::ofstream(src, std::ios::binary) << pic.png;
      // Only the Run and the mask_image call are timed; rendering and scoring are left out.
      const auto start = std::chrono::steady_clock::now();
      fs::path output;
      try {
        deid::Run run(deid::Options{}, dir / "out");
        output = deid::mask_image(src, src.filename().string(), with_terms ? note.terms : deid::Terms{}, run);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", src.filename().c_str(), e.what());
        return 1;
      }
      seconds[v.name] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::ifstream f(output, std::ios::binary);
      const std::string masked((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (!keep.empty()) {
        std::ofstream(keep / src.filename(), std::ios::binary) << pic.png;
        std::ofstream(keep / ("masked-" + src.filename().string()), std::ios::binary) << masked;
      }
      // Converted to 32 bits, so pixGetRGBPixel reads the same way whatever depth the masked PNG
      // has.
      OwnedPix out(pixConvertTo32(decode(masked).get()));
      // For each planted item, the number of its ink pixels that are not pure black in the output.
      std::vector<int> left(note.items.size(), 0);
      const int w = pixGetWidth(pic.labels.get()), h = pixGetHeight(pic.labels.get());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          l_uint32 label = 0;
          pixGetPixel(pic.labels.get(), x, y, &label);
          if (label == 0) continue;
          l_int32 r = 0, g = 0, b = 0;
          pixGetRGBPixel(out.get(), x, y, &r, &g, &b);
          // A label of n is item n - 1. Only pure black counts as masked, so any grey or tinted
          // pixel over an item's ink marks it visible.
          if (r != 0 || g != 0 || b != 0) ++left[label - 1];
        }
      for (std::size_t i = 0; i < note.items.size(); ++i) {
        const int c = note.items[i].category;
        ++by_variant[v.name][c].planted;
        ++total[c].planted;
        // One visible pixel is enough for the item to count as visible.
        if (left[i] > 0) {
          ++by_variant[v.name][c].visible;
          ++total[c].visible;
          misses.push_back(v.name + " page " + std::to_string(p) + " " + CATEGORY_NAMES[c] + " " +
                           deid::to_utf8(note.items[i].text) + ": " + std::to_string(left[i]) + " px");
        }
      }
    }
  }
  // Every miss is listed first, then one row per variant and a final row over all of them.
  for (const std::string& m : misses) std::printf("visible: %s\n", m.c_str());
  std::printf("\n%-10s", "variant");
  for (int c = 0; c < CATEGORIES; ++c) std::printf(" %14s", CATEGORY_NAMES[c]);
  std::printf(" %10s\n", "s/image");
  const auto row = [](const std::string& name, const std::array<Tally, CATEGORIES>& t, double s) {
    std::printf("%-10s", name.c_str());
    for (int c = 0; c < CATEGORIES; ++c) {
      char cell[64];
      // A cell reads visible/planted followed by the share, for example 3/40 7.5%. A category with
      // nothing planted shows 0.0% instead of dividing by zero.
      std::snprintf(cell, sizeof cell, "%d/%d %.1f%%", t[c].visible, t[c].planted,
                    t[c].planted ? 100.0 * t[c].visible / t[c].planted : 0.0);
      std::printf(" %14s", cell);
    }
    std::printf(" %10.2f\n", s);
  };
  double all_seconds = 0;
  for (const Variant& v : variants) {
    // The time column is seconds per image: a variant's total over its pages, and for the last row
    // the total over every page of every variant.
    row(v.name, by_variant[v.name], seconds[v.name] / pages);
    all_seconds += seconds[v.name];
  }
  row("all", total, all_seconds / (pages * static_cast<double>(variants.size())));
  std::error_code ec;
  // The temporary folder is removed only on this path; copies written with --keep stay.
  fs::remove_all(dir, ec);
  return 0;
}
