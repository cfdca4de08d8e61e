/*
 * Gives each test its own folder, made by mkdtemp under the system temporary directory and removed
 * recursively when the TempDir object is destroyed, plus helpers that write and read whole files
 * as raw bytes.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellmora-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX of the buffer in place, so pattern names the created
    // folder afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::path(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are put into `ignored` so that the destructor cannot throw.
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace pel::test
