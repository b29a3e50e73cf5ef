#include "platform/linux/errno_codes.hpp"

#include <cerrno>

namespace pp::platform {
namespace {

// The codes follow the DOS error numbers and the critical-error faults (150 plus
// the fault number) that a printer user knows.
constexpr std::uint16_t path_not_found = 3;
constexpr std::uint16_t too_many_open_files = 4;
constexpr std::uint16_t access_denied = 5;
constexpr std::uint16_t invalid_handle = 6;
constexpr std::uint16_t not_ready = 152;
constexpr std::uint16_t out_of_paper = 159;
constexpr std::uint16_t write_fault = 160;
constexpr std::uint16_t read_fault = 161;
constexpr std::uint16_t general_failure = 162;

std::uint16_t not_ready_or_failure(int error_number) {
    switch (error_number) {
    case ENXIO:
    case ENODEV:
    case EBUSY:
    case EAGAIN:
    case ETIMEDOUT:
        return not_ready;
    default:
        return general_failure;
    }
}

}  // namespace

std::uint16_t open_error_code(int error_number) {
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return access_denied;
    case EMFILE:
    case ENFILE:
        return too_many_open_files;
    default:
        return not_ready_or_failure(error_number);
    }
}

std::uint16_t write_error_code(int error_number) {
    switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return out_of_paper;
    case EIO:
    case EPIPE:
    case ECONNRESET:
        return write_fault;
    case EBADF:
        return invalid_handle;
    default:
        return not_ready_or_failure(error_number);
    }
}

std::uint16_t read_error_code(int error_number) {
    switch (error_number) {
    case EIO:
        return read_fault;
    case EBADF:
        return invalid_handle;
    default:
        return not_ready_or_failure(error_number);
    }
}

std::uint16_t start_error_code(int error_number) {
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return path_not_found;
    case EACCES:
    case EPERM:
    case ENOEXEC:
        return access_denied;
    case EMFILE:
    case ENFILE:
        return too_many_open_files;
    case EAGAIN:
        return not_ready;
    default:
        return general_failure;
    }
}

}  // namespace pp::platform
