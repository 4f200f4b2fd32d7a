/*
 * Holds the one table of personal-data categories and answers every question about a category from
 * it. `make_table` fills the rows once, and `category_table` keeps them in a function-local static
 * built on first use. `row_of` indexes that table directly by the enum's value. The name-reading
 * helpers map a user's word or key, or an exact "［word］" label, back to the typed category.
 */
#include "core/categories.h"

#include <algorithm>

#include "base/text.h"
#include "core/identifiers.h"

namespace deid {

namespace {

// Rows must be pushed in exactly the order of `Category`, since `row_of` indexes by the enum's
// integer value; a row out of place would give another category's data. Each row's fields follow
// `CategoryRow`: id, key, word, icon, colour, switchable, on_by_default, coded, recogniser, find,
// labels, help.
std::vector<CategoryRow> make_table() {
  using R = Recogniser;
  std::vector<CategoryRow> rows;
  // Only this row has `coded` true. It has no labels and no finder: names are found by
  // `Recogniser::person_names`.
  rows.push_back({Category::name, "name", U"姓名", U"\U0001F64D", "#f6d3c4", true, true, true, R::person_names, nullptr,
                  {},  // the name detection keeps its own labels (lexicon.h)
                  U"人名（含表單「姓名／聯絡人…」欄位的名字、王先生這類稱呼的姓）"});
  // Rows found by patterns at masking time carry no finder (null `find`); only
  // `Recogniser::identifiers` rows have one.
  rows.push_back({Category::national_id, "id", U"身分證", U"\U0001F194", "#d9e4f7", true, true, false, R::patterns, nullptr,
                  {U"身分證字號", U"身分證號碼", U"身分證號", U"身分證", U"統一證號"},
                  U"身分證字號與居留證號（訂單、發票號碼等代碼不遮）"});
  rows.push_back({Category::phone, "phone", U"電話", U"\U0001F4DE", "#d6ecc9", true, true, false, R::patterns, nullptr,
                  {U"聯絡電話", U"連絡電話", U"行動電話", U"住家電話", U"公司電話", U"電話號碼", U"手機號碼", U"電話", U"手機", U"市話",
                   U"TEL", U"Phone", U"Mobile"},
                  U"手機與市話（0800 等免付費電話不遮）"});
  rows.push_back({Category::email, "email", U"Email", U"\U0001F4E7", "#ecdaf5", true, true, false, R::patterns, nullptr,
                  {U"Email", U"E-mail", U"電子郵件", U"電子信箱"}, U"電子郵件地址"});
  rows.push_back({Category::address, "address", U"地址", U"\U0001F3E0", "#fbe9b0", true, true, false, R::addresses, nullptr,
                  {U"戶籍地址", U"通訊地址", U"居住地址", U"住址", U"地址"}, U"門牌地址（只有縣市、區名不遮）"});
  rows.push_back({Category::birth_date, "birth_date", U"出生日期", U"\U0001F382", "#f7d0e2", true, true, false, R::identifiers,
                  find_birth_dates,
                  {U"出生年月日", U"出生日期", U"出生年月", U"生日", U"出生", U"DOB", U"Date of Birth", U"Birth Date", U"Birthday"},
                  U"「生日／出生日期」後或「…年…月…日生、出生於…」的日期，各種寫法（其他日期不遮）"});
  rows.push_back({Category::medical_record, "medical_record", U"病歷號", U"\U0001F4CB", "#d5ece8", true, true, false,
                  R::identifiers, find_medical_records, {U"病歷號碼", U"病歷編號", U"病歷號", U"病例號", U"MRN", U"Chart No"},
                  U"「病歷號（碼）」後的號碼"});
  rows.push_back({Category::health_card, "health_card", U"健保卡號", U"\U0001F4B3", "#dde3c2", true, true, false,
                  R::identifiers, find_health_cards, {U"健保卡號碼", U"健保卡號", U"健保號碼", U"健保卡", U"卡號"},
                  U"「健保卡號、卡號」後的號碼"});
  rows.push_back({Category::case_number, "case_number", U"個案編號", U"\U0001F4C1", "#e8dcc8", true, true, false,
                  R::identifiers, find_case_numbers, {U"個案編號", U"個案號碼", U"個案號", U"案件編號", U"案號", U"Case No"},
                  U"「個案編號、案號」後的編號（訂單、發票等編號不遮）"});
  rows.push_back({Category::passport, "passport", U"護照號碼", U"\U0001F6C2", "#cfe3f2", true, true, false, R::identifiers,
                  find_passports, {U"護照號碼", U"護照號", U"護照", U"Passport No", U"Passport"},
                  U"「護照（號碼）」後的號碼（臺灣護照 9 碼、外國護照的英數字號碼）"});
  rows.push_back({Category::plate, "plate", U"車牌", U"\U0001F697", "#f2dccb", true, true, false, R::identifiers, find_plates,
                  {U"車牌號碼", U"車牌", U"車號"},
                  U"「車牌、車號」後或機車、汽車旁的車牌號碼（ABC-1234、1234-AB、AB-1234、123-ABC）"});
  rows.push_back({Category::bank_account, "bank_account", U"銀行帳號", U"\U0001F3E6", "#e2d9ef", true, true, false,
                  R::identifiers, find_bank_accounts,
                  {U"匯款帳號", U"銀行帳號", U"存款帳號", U"轉帳帳號", U"郵局帳號", U"帳號", U"帳戶"},
                  U"「帳號、帳戶、匯款帳號」或銀行名稱後的數字帳號（金額不遮）"});
  // `custom` is not switchable, so `switchable_categories`, `default_categories`, `category_named`
  // and `category_words` all skip it despite its true `on_by_default`. `category_of_label` does
  // not skip it, so "［已遮蔽］" maps here.
  rows.push_back({Category::custom, "custom", U"已遮蔽", U"", "#e6e6e6", false, true, false, R::none, nullptr, {},
                  U"要遮蓋清單裡沒寫代碼的詞"});
  return rows;
}

// Strips blanks at both ends and lowercases ASCII letters A–Z only; other characters, fullwidth
// letters included, are kept as they are.
std::u32string folded_word(std::u32string_view s) {
  std::u32string out(strip(s));
  for (char32_t& c : out)
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  return out;
}

}  // namespace

const std::vector<CategoryRow>& category_table() {
  static const std::vector<CategoryRow> table = make_table();
  return table;
}

const CategoryRow& row_of(Category c) { return category_table()[static_cast<std::size_t>(c)]; }

std::vector<Category> switchable_categories() {
  std::vector<Category> out;
  for (const CategoryRow& r : category_table())
    if (r.switchable) out.push_back(r.id);
  return out;
}

std::set<Category> default_categories() {
  std::set<Category> out;
  for (const CategoryRow& r : category_table())
    if (r.switchable && r.on_by_default) out.insert(r.id);
  return out;
}

std::optional<Category> category_named(std::u32string_view word) {
  // A word that is empty after stripping names nothing, rather than being compared with every row.
  const std::u32string w = folded_word(word);
  if (w.empty()) return std::nullopt;
  for (const CategoryRow& r : category_table()) {
    if (!r.switchable) continue;
    if (w == folded_word(r.word)) return r.id;
    // The key is widened one char at a time to char32_t, which keeps ASCII keys intact. The key is
    // not folded, so it matches only because the table's keys are already lowercase
    // ("birth_date").
    std::u32string key(r.key.begin(), r.key.end());
    if (w == key) return r.id;
  }
  return std::nullopt;
}

std::u32string label_of(std::u32string_view word) { return U"［" + std::u32string(word) + U"］"; }
std::u32string label_of(Category c) { return label_of(row_of(c).word); }

std::optional<Category> category_of_label(std::u32string_view text) {
  // The comparison is exact, with no stripping or case folding, so "［ 姓名］" matches no row.
  for (const CategoryRow& r : category_table())
    if (text == label_of(r.word)) return r.id;
  return std::nullopt;
}

std::u32string category_words(std::u32string_view separator) {
  std::u32string out;
  for (const CategoryRow& r : category_table()) {
    if (!r.switchable) continue;
    // The separator goes only between words, never before the first or after the last.
    if (!out.empty()) out += separator;
    out += r.word;
  }
  return out;
}

}  // namespace deid
