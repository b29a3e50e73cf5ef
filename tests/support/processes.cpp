/*
 * Takes snapshots of processes from the text files and links under /proc, and builds bounded waits
 * on them by polling. The stat parser serves both the child search and the state letter, and the
 * ended test rests on that letter. A process or descriptor may vanish between being listed and
 * being read, so a failed read counts as absence, not as an error.
 */
#include "tests/support/processes.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pp::testing {
namespace {

// The fields after the command's name, which may hold blanks and parentheses.
std::string stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The last parenthesis ends the name even if the name holds one: "7 (a) b) S 1" gives "S 1",
    // the 2 skipping the parenthesis and the blank.
    const std::size_t name_end = line.rfind(')');
    return name_end == std::string::npos ? std::string() : line.substr(name_end + 2);
}

}  // namespace

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        // Only all-digit entries are processes; this also keeps std::stol from throwing on names
        // such as "self".
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::istringstream fields(stat_fields(static_cast<pid_t>(std::stol(name))));
        char state = 0;
        pid_t ppid = 0;
        // A process gone since the listing leaves no fields, so the extraction fails and it is
        // skipped.
        if (fields >> state >> ppid && ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

char process_state(pid_t pid) {
    const std::string fields = stat_fields(pid);
    return fields.empty() ? 0 : fields[0];
}

bool has_ended(pid_t pid) {
    const char state = process_state(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

// All pids must meet the condition in one pass; an empty list succeeds at once. The check precedes
// the deadline test, so even a zero bound gets one pass.
bool wait_until(const std::vector<pid_t>& pids, bool (*condition)(pid_t), std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        bool all = true;
        for (const pid_t pid : pids) {
            all = all && condition(pid);
        }
        if (all) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> targets;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        std::error_code gone;
        const auto target = std::filesystem::read_symlink(entry.path(), gone);
        if (!gone) {
            targets.push_back(target.string());
        }
    }
    return targets;
}

bool writes_to(pid_t pid, const std::string& target) {
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", ignored)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(entry.path(), gone).string() != target || gone) {
            continue;
        }
        std::ifstream info(process + "/fdinfo/" + entry.path().filename().string());
        // For "flags: 0100001" the low bits are 1, write-only; 2 is read-write and 0 read-only.
        for (std::string line; std::getline(info, line);) {
            // The open flags, in octal: the access mode is their low two bits.
            if (line.rfind("flags:", 0) == 0 && (std::stoul(line.substr(6), nullptr, 8) & 3u) != 0) {
                return true;
            }
        }
    }
    return false;
}

pid_t wait_for_child(pid_t parent, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const std::vector<pid_t> children = children_of(parent);
        if (!children.empty()) {
            // First in directory order, which need not be the oldest; an unreaped zombie counts
            // too.
            return children.front();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace pp::testing
