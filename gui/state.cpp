/*
 * The UI queue's locking, the first-insertion index of check marks, file stamps, the default
 * settings and window state, and the split of a caught exception into a type name and a user
 * message.
 */
#include "gui/state.h"

#include <cstdlib>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "base/folders.h"
#include "base/system_message.h"
#include "core/options.h"

namespace deid::gui {

void UiQueue::post(Entry fn) {
  std::unique_lock lock(mutex_);
  // The closed check and the append happen under one lock, so once close() has returned, no entry
  // can get in.
  if (closed_) {
    lock.unlock();
    fn = nullptr;  // destroyed outside the lock: its captures may be large
    return;
  }
  entries_.push_back(std::move(fn));
}

std::optional<UiQueue::Entry> UiQueue::take() {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  // The entry is moved out under the lock, and the caller runs it after the lock is released, so
  // an entry may post further entries without deadlock.
  Entry fn = std::move(entries_.front());
  entries_.pop_front();
  return fn;
}

void UiQueue::close() {
  // dropped is declared before the lock, so it is destroyed after the lock is released, and the
  // dropped entries' captures are freed outside it.
  std::deque<Entry> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(entries_);
}

std::shared_ptr<CheckMark> ItemVars::find(const ScanItem& item) const {
  const auto it = index_.find({item.term, item.category});
  return it == index_.end() ? nullptr : entries_[it->second].second;
}

void ItemVars::set(const ScanItem& item, std::shared_ptr<CheckMark> mark) {
  // A new key gets the index of the slot about to be appended. An existing key keeps its slot and
  // only its mark is replaced. The key is the term plus the category, so items that match on both
  // share one slot.
  const auto [it, fresh] = index_.try_emplace({item.term, item.category}, entries_.size());
  if (fresh)
    entries_.emplace_back(item, std::move(mark));
  else
    entries_[it->second].second = std::move(mark);
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing path, a non-regular file or any filesystem error gives nothing rather than a partial
  // stamp.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  FileStamp s;
  s.modified = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  s.size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return s;
}

Settings::Settings() : categories(default_categories()) {}

WindowState::WindowState() : out_dir(std::make_shared<SharedPath>(desktop_dir() / u8"去識別完成")) {}

namespace {

constexpr const char* UNEXPECTED = "未預期的錯誤";

std::string type_name(const std::type_info& t) {
#if defined(__GNUG__)
  int status = 0;
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  if (status == 0 && name) {
    std::string s(name);
    std::free(name);
    return s;
  }
#endif
  return t.name();
}

}  // namespace

FailureParts failure_parts(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::string message = user_message(e);
    // A message that is empty or only whitespace is replaced by the generic text.
    if (message.find_first_not_of(" \t\r\n") == std::string::npos) message = UNEXPECTED;
    return {type_name(typeid(e)), message};
  } catch (...) {
    return {"unknown exception", UNEXPECTED};
  }
}

}  // namespace deid::gui
