// `deid`: the command line. This executable links nothing but the C++ runtime: --help
// and --version print from here, and every other command runs in the program module
// (libdeid_program.so: beside this file in a build, in ../lib/deid from it when
// installed), loaded into this same process. A start that only prints loads none of the
// forty libraries that masking needs. The window runs in `deid-window`, so a
// command-line run never loads the window's libraries either.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "app/program_module.h"
#include "app/usage.h"

namespace {

const char* const MODULE_NAME = "libdeid_program.so";

// This executable's folder, from /proc/self/exe; empty when it cannot be read.
std::string executable_dir() {
  std::vector<char> buf(PATH_MAX);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  const std::string exe(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

int print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return print(deid::usage_text());
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) return print(deid::version_text());
  const std::string dir = executable_dir();
  std::string why = "找不到 /proc/self/exe";
  if (!dir.empty()) {
    const std::string up = dir.substr(0, dir.rfind('/'));
    for (const std::string& place : {dir + "/" + MODULE_NAME, up + "/lib/deid/" + MODULE_NAME}) {
      if (::access(place.c_str(), F_OK) != 0) continue;
      void* module = ::dlopen(place.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (module == nullptr) {
        const char* e = ::dlerror();
        why = e != nullptr ? e : place;
        break;
      }
      const auto run = reinterpret_cast<deid_program_main_fn>(::dlsym(module, "deid_program_main"));
      if (run == nullptr) {
        why = place + " 缺少 deid_program_main";
        break;
      }
      return run(argc, argv);  // the module stays loaded until the process ends
    }
    if (why == "找不到 /proc/self/exe") why = "應在 " + dir + " 或 " + up + "/lib/deid";
  }
  std::fprintf(stderr, "deid：無法載入程式元件 %s（%s），請重新安裝本程式\n", MODULE_NAME, why.c_str());
  return 1;
}
