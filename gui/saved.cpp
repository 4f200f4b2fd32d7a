// What the window keeps between starts. The settings of "儲存設定" (output folder, mask
// style, categories, names in file names), the folder a chooser last used and the
// window's size and place go to window.ini in the configuration folder; the custom list
// is the terms list that the command line reads too (要遮蓋清單.txt beside window.ini,
// or $DEID_TERMS), so a name listed there is masked by both.
#include <QByteArray>
#include <QSettings>
#include <QStringList>

#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/paths.h"
#include "base/system_message.h"
#include "base/text.h"
#include "batch/batch.h"
#include "gui/look.h"
#include "gui/main_window.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace deid::gui {

namespace fs = std::filesystem;

namespace {

QString settings_file() { return qs(path_utf8(config_dir() / "window.ini")); }

// The configuration folder, made private to the user when it has to be made: the terms
// list beside window.ini holds real names.
void make_config_dir() {
  std::error_code ec;
  const fs::path dir = config_dir();
  if (fs::is_directory(dir, ec)) return;
  fs::create_directories(dir.parent_path(), ec);
#ifdef _WIN32
  fs::create_directories(dir, ec);
#else
  ::mkdir(dir.c_str(), 0700);
#endif
}

// The terms list the command line reads: $DEID_TERMS, else the configuration folder's.
fs::path terms_list_path() {
  const std::string named = env_or_empty("DEID_TERMS");
  return named.empty() ? config_dir() / fs::path(u8"要遮蓋清單.txt") : path_from_utf8(named);
}

// The terms list's text, its byte-order mark dropped and blank ends trimmed. Throws Error
// in the user's words when it cannot be read or is not UTF-8 text.
std::u32string read_terms_text(const fs::path& file) {
  std::string bytes;
  try {
    bytes = read_file_bytes(file);
  } catch (const std::exception& e) {
    throw Error("無法讀取要遮蓋清單 " + path_utf8(file) + "：" + e.what());
  }
  std::u32string text;
  try {
    text = from_utf8(bytes);
  } catch (const std::exception& e) {
    throw Error("要遮蓋清單 " + path_utf8(file) + " 不是 UTF-8 文字：" + e.what());
  }
  if (text.starts_with(U'\uFEFF')) text.erase(0, 1);
  return std::u32string(strip(text));
}

// The switchable categories that are off, by their stored keys. Stored this way a
// category added in a later version is on until the user switches it off.
QString categories_off_text(const std::set<Category>& cats) {
  QStringList keys;
  for (const Category c : switchable_categories())
    if (!cats.contains(c)) keys << qs(row_of(c).key);
  return keys.join(QLatin1Char(','));
}

}  // namespace

fs::path MainWindow::chooser_folder() const {
  std::error_code ec;
  if (!st_.last_folder.empty() && fs::is_directory(st_.last_folder, ec)) return st_.last_folder;
  return default_chooser_folder();
}

void MainWindow::remember_folder(const fs::path& folder) {
  if (folder.empty()) return;
  st_.last_folder = fs::absolute(folder);
  make_config_dir();
  QSettings settings(settings_file(), QSettings::IniFormat);
  settings.setValue(QStringLiteral("last_folder"), qs(path_utf8(st_.last_folder)));
}

void MainWindow::load_lasting_settings() {
  const QSettings ini(settings_file(), QSettings::IniFormat);
  std::error_code ec;
  const fs::path last = path_from_utf8(u8(ini.value(QStringLiteral("last_folder")).toString()));
  if (!last.empty() && fs::is_directory(last, ec)) st_.last_folder = last;
  const QString out = ini.value(QStringLiteral("out_dir")).toString().trimmed();
  if (!out.isEmpty()) st_.out_dir->set(path_from_utf8(u8(out)));
  if (const std::optional<MaskStyle> style = style_named(u8(ini.value(QStringLiteral("style")).toString())))
    st_.settings.style = *style;
  if (ini.contains(QStringLiteral("categories_off"))) {
    std::set<Category> cats = default_categories();
    for (const QString& key : ini.value(QStringLiteral("categories_off")).toString().split(QLatin1Char(',')))
      if (const std::optional<Category> c = category_named(from_utf8_lossy(u8(key)))) cats.erase(*c);
    if (!cats.empty()) st_.settings.categories = std::move(cats);
  } else if (ini.contains(QStringLiteral("categories"))) {
    // Older versions kept the words of the five categories that were on; the
    // categories those versions did not have keep their defaults.
    std::set<Category> cats;
    for (const QString& word : ini.value(QStringLiteral("categories")).toString().split(QLatin1Char(',')))
      if (const std::optional<Category> c = category_named(from_utf8_lossy(u8(word)))) cats.insert(*c);
    if (!cats.empty()) {
      constexpr Category OLD[] = {Category::name, Category::national_id, Category::phone, Category::email, Category::address};
      for (const Category c : default_categories())
        if (std::find(std::begin(OLD), std::end(OLD), c) == std::end(OLD)) cats.insert(c);
      st_.settings.categories = std::move(cats);
    }
  }
  if (ini.contains(QStringLiteral("mask_file_names")))
    st_.settings.mask_file_names = ini.value(QStringLiteral("mask_file_names")).toBool();
  // A list that cannot be read now is read again, and reported, when a run starts.
  try {
    const fs::path file = terms_list_path();
    if (const std::optional<FileStamp> stamp = stamp_of(file)) {
      st_.settings.custom = read_terms_text(file);
      st_.terms_stamp = stamp;
    }
  } catch (const std::exception&) {
    st_.terms_stamp.reset();
  }
}

bool MainWindow::reload_terms_list() {
  const fs::path file = terms_list_path();
  const std::optional<FileStamp> stamp = stamp_of(file);
  if (stamp == st_.terms_stamp) return true;
  if (!stamp) {
    // Gone since it was read: the names the window holds are still masked.
    st_.terms_stamp.reset();
    return true;
  }
  try {
    st_.settings.custom = read_terms_text(file);
    st_.terms_stamp = stamp;
    return true;
  } catch (const std::exception& e) {
    hooks_.show_box(BoxKind::error, QStringLiteral("要遮蓋清單無法讀取"),
                    qs(user_message(e)) + QStringLiteral("\n\n清單裡的名字必須遮蓋，所以這次沒有開始處理。請修正清單後再試。"));
    return false;
  }
}

void MainWindow::save_lasting_settings() {
  make_config_dir();
  const fs::path file = terms_list_path();
  const std::optional<FileStamp> stamp = stamp_of(file);
  // A list the window could not read is never overwritten with what the window holds.
  if (stamp && stamp != st_.terms_stamp) (void)read_terms_text(file);
  if (stamp || !st_.settings.custom.empty()) {
    save_terms_list(file, st_.settings.custom.empty() ? std::u32string() : st_.settings.custom + U"\n");
    st_.terms_stamp = stamp_of(file);
  }
  QSettings ini(settings_file(), QSettings::IniFormat);
  ini.setValue(QStringLiteral("out_dir"), qs(path_utf8(st_.out_dir->get())));
  ini.setValue(QStringLiteral("style"), qs(std::string(style_name(st_.settings.style))));
  ini.setValue(QStringLiteral("categories_off"), categories_off_text(st_.settings.categories));
  ini.remove(QStringLiteral("categories"));
  ini.setValue(QStringLiteral("mask_file_names"), st_.settings.mask_file_names);
  ini.sync();
  if (ini.status() != QSettings::NoError) throw Error("無法寫入設定檔 " + u8(settings_file()));
}

void MainWindow::save_geometry() {
  make_config_dir();
  QSettings ini(settings_file(), QSettings::IniFormat);
  ini.setValue(QStringLiteral("geometry"), saveGeometry());
}

QByteArray saved_geometry() {
  const QSettings ini(settings_file(), QSettings::IniFormat);
  return ini.value(QStringLiteral("geometry")).toByteArray();
}

QString terms_list_text_path() { return qs(path_utf8(terms_list_path())); }

}  // namespace deid::gui
