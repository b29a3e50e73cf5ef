// Files that a test makes and reads: a temporary folder that is removed with
// everything in it however the test ends, and whole-file reads.
#pragma once

#include <string>
#include <string_view>

namespace pp::testing {

// A fresh folder under $TMPDIR (or /tmp), removed by the destructor: a failed
// assertion or an exception leaves nothing behind.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix = "primeprint-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // A name inside the folder.
    std::string path(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// The whole file, empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The full path of an installed program, or "" if there is none.
std::string find_program(const std::string& name);

// A terminfo folder of the test's own (TERMINFO=folder): the entries of source,
// in terminfo(5)'s source form, compiled into it by tic. False when tic failed.
bool compile_terminfo(const std::string& folder, const std::string& source);

}  // namespace pp::testing
