// The /dev rule by place: the printer's path is followed to where it leads, and
// only there is it decided whether a missing file may be created. Every
// spelling and every link that leads under /dev/ is a device that is not there
// (152) and creates nothing; every one that leads elsewhere is an ordinary path.
#include "platform/linux/printer/printer_path.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/linux/printer/path_printer.hpp"
#include "tests/support/test_files.hpp"

namespace pp::platform {
namespace {

using pp::testing::file_exists;
using pp::testing::TemporaryFolder;

bool exists_or_is_link(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Names under /dev/ that no system has; a run that made them has them removed.
const std::string scratch_node = "primeprint-absent-" + std::to_string(::getpid());
const std::string scratch_folder = "primeprint-absent-folder-" + std::to_string(::getpid());
// What the printer is called when LPT1 is unset, run from /dev: no device has
// that name, and a regular file there is one that a run created.
const std::string unset_name = "/dev/LPT1";

bool regular_file(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

struct ScratchNodes {
    ~ScratchNodes() {
        ::unlink(("/dev/" + scratch_node).c_str());
        ::unlink(("/dev/" + scratch_folder + "/lp0").c_str());
        ::rmdir(("/dev/" + scratch_folder).c_str());
        if (regular_file(unset_name)) {
            ::unlink(unset_name.c_str());
        }
    }
    bool any_created() const {
        return exists_or_is_link("/dev/" + scratch_node) || exists_or_is_link("/dev/" + scratch_folder) ||
               exists_or_is_link(unset_name);
    }
};

// The working directory for one open, put back afterwards.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : saved_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
        moved_ = ::chdir(path.c_str()) == 0;
    }
    ~WorkingDirectory() {
        if (saved_ >= 0) {
            [[maybe_unused]] const int ignored = ::fchdir(saved_);
            ::close(saved_);
        }
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    bool moved() const { return moved_; }

private:
    int saved_;
    bool moved_ = false;
};

// The printer's open code for path, run from directory (empty: where the test runs).
std::uint16_t open_code(const std::string& path, const std::string& directory = "") {
    std::unique_ptr<WorkingDirectory> in;
    if (!directory.empty()) {
        in = std::make_unique<WorkingDirectory>(directory);
        if (!in->moved()) {
            return 0xFFFF;
        }
    }
    PathPrinter printer;
    printer.set_path(path.c_str());
    const std::uint16_t code = printer.open_or_stop();
    printer.close(0);
    return code;
}

class PrinterPath : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(scratch_.any_created()) << "the scratch names are there already"; }
    void TearDown() override { EXPECT_FALSE(scratch_.any_created()) << "something was created under /dev/"; }

    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), folder_.path(name).c_str()), 0) << name;
    }

    const ScratchNodes scratch_{};
    const TemporaryFolder folder_{"primeprint-place"};
};

struct Spelling {
    const char* name;
    std::string path;
    const char* directory = "";
};

void PrintTo(const Spelling& c, std::ostream* out) { *out << c.name; }

class DeviceSpelling : public PrinterPath, public ::testing::WithParamInterface<Spelling> {};

TEST_P(DeviceSpelling, IsADeviceThatIsNotThere) {
    EXPECT_EQ(open_code(GetParam().path, GetParam().directory), device_not_ready) << GetParam().path;
}

const std::string node = scratch_node;
const Spelling device_spellings[] = {
    {"plain", "/dev/" + node},
    {"doubled_first_slash", "//dev/" + node},
    {"doubled_inner_slash", "/dev//" + node},
    {"dot_folder", "/./dev/" + node},
    {"dot_inside", "/dev/./" + node},
    {"out_of_shm_and_back", "/dev/shm/../" + node},
    {"up_from_elsewhere", "/tmp/../dev/" + node},
    {"missing_folder", "/dev/" + scratch_folder + "/lp0"},
    {"through_a_device_node", "/dev/null/" + node},
    {"plain_name_in_dev", node, "/dev"},
    {"relative_from_a_folder_of_dev", "../" + node, "/dev/shm"},
    {"unset_in_dev", "LPT1", "/dev"},
};

INSTANTIATE_TEST_SUITE_P(Printer, DeviceSpelling, ::testing::ValuesIn(device_spellings),
                         [](const ::testing::TestParamInfo<Spelling>& c) { return std::string(c.param.name); });

TEST_F(PrinterPath, ALinkThatLeadsUnderDevIsADeviceThatIsNotThere) {
    link("/dev/" + scratch_node, "to-node");
    link("/dev/" + scratch_folder + "/lp0", "into-missing-folder");
    link("/dev", "to-dev");
    link("to-node", "to-link");
    link("../../../../../../../../../dev/" + scratch_node, "relative");
    for (const char* name : {"to-node", "into-missing-folder", "to-link", "relative"}) {
        EXPECT_EQ(open_code(folder_.path(name)), device_not_ready) << name;
    }
    EXPECT_EQ(open_code(folder_.path("to-dev/" + scratch_node)), device_not_ready);
    EXPECT_EQ(open_code(folder_.path("to-dev/" + scratch_folder + "/lp0")), device_not_ready);
}

TEST_F(PrinterPath, APathThatLeavesDevIsAnOrdinaryPathAndItsFileIsCreated) {
    EXPECT_EQ(open_code("/dev/.." + folder_.path("out")), no_file_error);
    EXPECT_TRUE(file_exists(folder_.path("out")));
    ASSERT_EQ(::mkdir(folder_.path("sub").c_str(), 0700), 0);
    link("sub", "to-sub");
    link("sub/target", "to-target");
    EXPECT_EQ(open_code(folder_.path("to-sub/through-folder-link")), no_file_error);
    EXPECT_TRUE(file_exists(folder_.path("sub/through-folder-link")));
    // A link to nothing yet creates its target, where the link leads.
    EXPECT_EQ(open_code(folder_.path("to-target")), no_file_error);
    EXPECT_TRUE(file_exists(folder_.path("sub/target")));
    EXPECT_EQ(open_code("printed", folder_.path("sub")), no_file_error);
    EXPECT_TRUE(file_exists(folder_.path("sub/printed")));
}

TEST_F(PrinterPath, ADeviceThatIsThereOpensWhateverTheSpelling) {
    for (const std::string path : {"/dev/null", "//dev/./null", "/dev/shm/../null", "/dev/../dev/null"}) {
        EXPECT_EQ(open_code(path), no_file_error) << path;
    }
    EXPECT_EQ(open_code("null", "/dev"), no_file_error);
    link("/dev/null", "to-null");
    EXPECT_EQ(open_code(folder_.path("to-null")), no_file_error);
}

TEST_F(PrinterPath, FailuresElsewhereKeepTheirCodes) {
    link("loop", "loop");
    EXPECT_EQ(open_code(folder_.path("missing/printer")), path_not_found);
    EXPECT_EQ(open_code(folder_.path("")), access_denied);  // a folder
    EXPECT_EQ(open_code("/dev/"), access_denied);
    EXPECT_EQ(open_code(folder_.path("loop")), device_general_failure);
    EXPECT_EQ(open_code(folder_.path(std::string(300, 'n'))), device_general_failure);
    EXPECT_EQ(open_code("/" + std::string(5000, 'p')), device_general_failure);
}

// The place is told by the folders themselves.
TEST(DeviceFolder, IsDevAndWhatLiesBelowItButNotShm) {
    struct Folder {
        const char* path;
        bool in_device;
    };
    for (const Folder f : {Folder{"/dev", true}, Folder{"/dev/pts", true}, Folder{"//dev/./pts/..", true},
                           Folder{"/dev/shm", false}, Folder{"/", false}, Folder{"/tmp", false},
                           Folder{"/dev/..", false}}) {
        const int fd = ::open(f.path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << f.path;
        EXPECT_EQ(in_device_folder(fd), f.in_device) << f.path;
        ::close(fd);
    }
}

}  // namespace
}  // namespace pp::platform
