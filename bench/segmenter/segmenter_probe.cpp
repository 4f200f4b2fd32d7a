// Measuring driver for the segmenter, run by compare_speed.py and by hand:
//   segmenter_probe speed FILE [RUNS]   first use (load) time, resident memory, and the
//                                       time to tag the UTF-8 text of FILE
//   segmenter_probe names GOLDEN_TSV    how many planted names come out as nr/nrfg
//                                       words, with and without Traditional folding
//   segmenter_probe compare GOLDEN_TSV  how many lines of a golden file (made by
//                                       tools/segmenter/make_golden.py) we cut and tag
//                                       exactly as jieba did; prints the ones that differ
// It reads the model the way deid does (DEID_JIEBA_DIR, beside the executable, jieba's
// system folder), so set DEID_JIEBA_DIR to the build's app/jieba when running it here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/segmenter.h"
#include "core/segmenter/jieba.h"
#include "tests/core/segmenter/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Resident set size in MB, from /proc/self/status.
double rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

int speed(const char* file, int runs) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::u32string text = deid::test::u32(bytes);
  const double rss0 = rss_mb();
  const auto t0 = Clock::now();
  const bool ok = !deid::segment(U"中").empty();
  const double load_ms = ms_since(t0);
  const double rss1 = rss_mb();
  if (!ok) {
    std::fprintf(stderr, "no segmenter data\n");
    return 1;
  }
  double best = 1e300;
  std::size_t words = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t = Clock::now();
    words = deid::segment(text).size();
    best = std::min(best, ms_since(t) / 1000.0);
  }
  std::printf("bytes=%zu words=%zu first_use_ms=%.1f rss_before_mb=%.1f rss_loaded_mb=%.1f seconds=%.4f mb_per_s=%.2f\n",
              bytes.size(), words, load_ms, rss0, rss1, best, bytes.size() / 1048576.0 / best);
  return 0;
}

std::u32string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char e = s[++i];
      out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += s[i];
    }
  }
  return deid::test::u32(out);
}

bool person(const deid::jieba::Model& m, const deid::jieba::Token& t) {
  return m.tags[t.tag] == "nr" || m.tags[t.tag] == "nrfg";
}

int compare(const char* golden) {
  std::ifstream in(golden, std::ios::binary);
  std::string line;
  std::size_t total = 0, differ = 0;
  while (std::getline(in, line)) {
    const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos) continue;
    const std::u32string text = unescape(line.substr(0, t1));
    std::string ours;
    for (const auto& w : deid::segment(text))
      ours += (ours.empty() ? "" : " ") + std::to_string(w.end - w.begin) + "/" + w.tag;
    ++total;
    if (ours != line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1)) {
      ++differ;
      std::printf("DIFFERS: %s\n", line.substr(0, t1).c_str());
    }
  }
  std::printf("sentences=%zu equal=%zu differ=%zu\n", total, total - differ, differ);
  return differ ? 1 : 0;
}

int names(const char* golden) {
  const char* dir = std::getenv("DEID_JIEBA_DIR");
  const auto model = deid::jieba::load_dir(dir && *dir ? dir : "/usr/lib/python3/dist-packages/jieba");
  const auto& m = *model;
  std::ifstream in(golden, std::ios::binary);
  std::string line;
  // [folded?][0: exact nr word, 1: or a one-character word joined to the nr word after it]
  std::size_t found[2][2] = {}, total = 0;
  std::size_t person_words[2] = {}, person_planted[2] = {};  // nr/nrfg words, and those that are planted names
  while (std::getline(in, line)) {
    const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t2 == std::string::npos || t2 + 1 == line.size()) continue;
    const std::u32string text = unescape(line.substr(0, t1));
    std::vector<std::u32string> planted;
    for (std::size_t at = t2 + 1; at <= line.size();) {
      std::size_t comma = line.find(',', at);
      if (comma == std::string::npos) comma = line.size();
      planted.push_back(deid::test::u32(line.substr(at, comma - at)));
      at = comma + 1;
    }
    for (int folded = 0; folded < 2; ++folded) {
      std::vector<deid::jieba::Token> tokens;
      deid::jieba::tag_text(m, folded ? deid::jieba::fold(m, text) : text, tokens);
      std::vector<std::u32string> exact, joined;
      std::size_t at = 0;
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (person(m, tokens[i])) {
          exact.push_back(text.substr(at, tokens[i].len));
          ++person_words[folded];
          person_planted[folded] += std::find(planted.begin(), planted.end(), exact.back()) != planted.end();
          if (i > 0 && tokens[i - 1].len == 1) joined.push_back(text.substr(at - 1, tokens[i].len + 1));
        }
        at += tokens[i].len;
      }
      for (const auto& name : planted) {
        const bool e = std::find(exact.begin(), exact.end(), name) != exact.end();
        const bool j = e || std::find(joined.begin(), joined.end(), name) != joined.end();
        found[folded][0] += e;
        found[folded][1] += j;
      }
    }
    total += planted.size();
  }
  for (int folded = 1; folded >= 0; --folded)
    std::printf("%s: names=%zu exact_nr_word=%zu (%.1f%%) with_surname_joined=%zu (%.1f%%) nr_words=%zu of_which_planted=%zu\n",
                folded ? "folded" : "unfolded", total, found[folded][0], 100.0 * found[folded][0] / total,
                found[folded][1], 100.0 * found[folded][1] / total, person_words[folded], person_planted[folded]);
  return 0;
}

}  // namespace

// Each line of standard input as "word/tag word/tag ...".
int tag_lines() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::u32string text = deid::test::u32(line);
    std::string out;
    for (const auto& w : deid::segment(text))
      out += deid::test::u8(text.substr(w.begin, w.end - w.begin)) + "/" + w.tag + " ";
    std::printf("%s\n", out.c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "speed" && argc >= 3) return speed(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  if (mode == "names" && argc == 3) return names(argv[2]);
  if (mode == "compare" && argc == 3) return compare(argv[2]);
  if (mode == "tag") return tag_lines();
  std::fprintf(stderr, "usage: %s speed FILE [RUNS] | names GOLDEN_TSV | compare GOLDEN_TSV | tag (lines on standard input)\n", argv[0]);
  return 2;
}
