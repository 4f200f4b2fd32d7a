/*
 * Generates made-up case records until at least `bytes` bytes exist. All randomness comes from one
 * Mersenne Twister seeded with `seed`, so equal seeds give equal text. Each record fills a fixed
 * template with picked names, an ID number, phone numbers, an email, an address and filler
 * sentences.
 */
#include "casegen.h"

#include <random>
#include <vector>

namespace deid::bench {

std::string case_notes(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  // The pick uses a modulo of the generator's output, so it depends only on the seed and the call
  // order.
  const auto pick = [&](const std::vector<std::string>& v) -> const std::string& { return v[rng() % v.size()]; };
  const std::vector<std::string> surnames = {"王", "李", "張", "陳", "林", "黃", "吳", "劉", "蔡", "楊", "許", "鄭", "謝", "郭", "洪", "曾", "廖", "賴", "周", "徐"};
  const std::vector<std::string> given = {"小明", "美玲", "志強", "淑芬", "建宏", "雅婷", "俊傑", "怡君", "家豪", "佩珊", "冠宇", "宜蓁", "承翰", "詩涵", "柏宇"};
  const std::vector<std::string> cities = {"臺北市", "新北市", "桃園市", "臺中市", "高雄市", "臺南市"};
  const std::vector<std::string> districts = {"大安區", "板橋區", "中壢區", "西屯區", "苓雅區", "東區"};
  const std::vector<std::string> roads = {"和平東路", "文化路", "中山路", "民生路", "復興路", "中正路"};
  const std::vector<std::string> filler = {
      "個案表示近期在校與同學相處不佳，情緒低落，睡眠品質差。",
      "案母表示家中經濟壓力大，父親工作不穩定，希望申請補助。",
      "社工與個案會談約五十分鐘，個案談到對未來的擔憂。",
      "導師反映個案上課常分心，作業缺交，建議轉介輔導室。",
      "本次家訪觀察居住環境尚可，但空間狹小，兄弟同住一房。",
      "個案自述週末常到外婆家，與表姊關係良好。",
      "後續將持續追蹤個案出席狀況，並與學校保持聯繫。",
  };
  const auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
  };
  const auto name = [&] { return pick(surnames) + pick(given); };
  std::string out;
  int note = 0;
  // The size is checked only between records, so the result overshoots `bytes` by up to one
  // record; zero gives an empty string.
  while (out.size() < bytes) {
    const std::string who = name(), mom = name(), worker = name();
    out += "【個案紀錄 第" + std::to_string(++note) + "號】\n";
    // rng() % 15 gives a year from 90 to 104.
    out += "個案姓名：" + who + "　　性別：女　　生日：民國" + std::to_string(90 + rng() % 15) + "年\n";
    // One letter, then 1 or 2, then eight digits: ten characters in all.
    out += "身分證字號：" + std::string(1, static_cast<char>('A' + rng() % 26)) + (rng() % 2 ? "1" : "2") + digits(8) + "\n";
    out += "聯絡電話：09" + digits(2) + "-" + digits(3) + "-" + digits(3) + "　市話：(0" + std::to_string(2 + rng() % 7) + ")" +
           digits(4) + "-" + digits(4) + "\n";
    out += "Email：user" + digits(4) + "@example.com.tw\n";
    out += "住址：" + pick(cities) + pick(districts) + pick(roads) + std::to_string(1 + rng() % 3) + "段" +
           std::to_string(1 + rng() % 300) + "號" + std::to_string(1 + rng() % 12) + "樓\n";
    out += "緊急聯絡人：" + mom + "（母）　手機 09" + digits(8) + "\n";
    out += "轉介人:導師" + worker + "\n會談摘要：\n";
    for (int k = 0; k < 4; ++k) out += pick(filler);
    // substr(3) drops the first three bytes, which is the one-character surname in UTF-8, leaving
    // the given name as a second mention of the person.
    out += "個案" + who + "與母親會談，" + who.substr(3) + "說放學後常到外婆家。\n\n";
  }
  return out;
}

}  // namespace deid::bench
