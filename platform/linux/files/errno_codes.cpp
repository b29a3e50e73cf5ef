#include "platform/linux/files/errno_codes.hpp"

#include <cerrno>

namespace pp::platform {
namespace {

FileError not_ready_or_failure(int error_number) {
    switch (error_number) {
    case ENXIO:
    case ENODEV:
    case EBUSY:
    case EAGAIN:
    case ETIMEDOUT:
        return device_not_ready;
    default:
        return device_general_failure;
    }
}

}  // namespace

FileError open_error_code(int error_number) {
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

FileError write_error_code(int error_number) {
    switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return device_out_of_paper;
    case EIO:
    case EPIPE:
    case ECONNRESET:
        return device_write_fault;
    case EBADF:
        return invalid_handle;
    default:
        return not_ready_or_failure(error_number);
    }
}

FileError read_error_code(int error_number) {
    switch (error_number) {
    case EIO:
        return device_read_fault;
    case EBADF:
        return invalid_handle;
    default:
        return not_ready_or_failure(error_number);
    }
}

FileError start_error_code(int error_number) {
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
        return device_not_ready;
    default:
        return device_general_failure;
    }
}

}  // namespace pp::platform
