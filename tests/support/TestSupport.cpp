/*
 * Gives each test its own scratch folder and whole-file reads and writes for fixtures. The folder
 * is created with a unique name when a TTempDir is made and deleted with all its contents when it
 * is destroyed; the writers truncate and write in binary, and any file that cannot be opened
 * throws a runtime_error that names the path.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mgtest {

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mgtest.XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside the buffer, so tmpl holds the real folder name
  // afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // Owner rights are restored first so that a test which made the folder read-only can still have
  // it removed; with error_code, neither call throws from the destructor.
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mgtest
