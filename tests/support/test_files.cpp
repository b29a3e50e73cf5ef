/*
 * Creates uniquely named folders that go away with their owner, and reads, finds and compiles
 * files for tests. The constructor throws on failure, while the helpers answer with an empty or
 * false result. compile_terminfo asks find_program for tic and leaves its source file in the
 * folder beside the compiled entries.
 */
#include "tests/support/test_files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pp::testing {

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable buffer, which then holds the
    // real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // With an error_code remove_all does not throw on a file error, which would end the program
    // here.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::string find_program(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

bool compile_terminfo(const std::string& folder, const std::string& source) {
    const std::string tic = find_program("tic");
    if (tic.empty()) {
        return false;
    }
    const std::string source_path = folder + "/entries.src";
    // The temporary stream closes at the end of this statement, so tic finds the file complete.
    std::ofstream(source_path) << source;
    // The paths come from mkdtemp: no blank, no quote.
    const std::string command = "'" + tic + "' -o '" + folder + "' '" + source_path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace pp::testing
