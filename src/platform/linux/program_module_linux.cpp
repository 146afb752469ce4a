/*
 * Finds the running program's own file through the /proc/self/exe link, and loads a shared module
 * to return the address of one named symbol or the loader's error text.
 */
#include "platform/program_module.hpp"

#include <dlfcn.h>

#include <system_error>

namespace mercavo::platform {

std::expected<std::filesystem::path, std::string> own_program_file() {
  std::error_code error;
  auto file = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return file;
}

std::expected<void*, std::string> open_program_module(const std::filesystem::path& file,
                                                      const char* name) {
  // Its symbols stay its own: what it shares with the program it takes from the program.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(why != nullptr ? why : file.string());
  }
  ::dlerror();
  // The dlerror call just before this clears any earlier message, so an error read below belongs
  // to this lookup.
  void* entry = ::dlsym(module, name);
  if (entry == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(why != nullptr ? why : name);
  }
  return entry;
}

}  // namespace mercavo::platform
