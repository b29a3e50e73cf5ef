#include "platform/linux/printer/job_output.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "platform/linux/process/signal_owner.hpp"
#include "platform/message_line.hpp"
#include "platform/text_part.hpp"
#include "platform/visible_text.hpp"

namespace pp::platform {
namespace {

// What the store says of itself, at its start, before the bytes it keeps. The
// check tells a header read whole from one that the collector was rewriting.
struct StoreHeader {
    std::uint64_t kept = 0;
    std::uint64_t left_out = 0;
    std::uint64_t check = 0;
};

constexpr std::uint64_t header_check(std::uint64_t kept, std::uint64_t left_out) {
    return ~(kept ^ (left_out << 1));
}

constexpr off_t kept_start = sizeof(StoreHeader);
constexpr off_t store_size = kept_start + static_cast<off_t>(job_output_bound);

bool write_header(int store, std::uint64_t kept, std::uint64_t left_out) {
    const StoreHeader header{kept, left_out, header_check(kept, left_out)};
    return ::pwrite(store, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

// The header as the collector last left it; one that does not read whole (the
// collector is rewriting it) is read again. Nothing kept where it never does.
StoreHeader read_header(int store) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        StoreHeader header;
        if (::pread(store, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
            header.check == header_check(header.kept, header.left_out) && header.kept <= job_output_bound) {
            return header;
        }
    }
    return {};
}

}  // namespace

OwnedFd create_job_output_store() {
    OwnedFd store{::memfd_create("primeprint-printer-output", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    // Sized once and sealed, so that nothing can make it hold more; the pages
    // that nothing wrote take no memory.
    if (store.is_open() &&
        (::ftruncate(store.get(), store_size) != 0 || !write_header(store.get(), 0, 0) ||
         ::fcntl(store.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)) {
        const int error = errno;
        store.reset();
        errno = error;
    }
    return store;
}

void StoreFiller::take(const char* bytes, std::size_t count) {
    const std::size_t room = job_output_bound - static_cast<std::size_t>(kept_);
    const std::size_t keep = std::min(count, room);
    if (keep > 0) {
        const ssize_t written = ::pwrite(store_, bytes, keep, kept_start + static_cast<off_t>(kept_));
        const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
        kept_ += taken;
        left_out_ += keep - taken;
    }
    left_out_ += count - keep;
    write_header(store_, kept_, left_out_);
}

namespace {

// How many bytes at the end of a chunk begin a UTF-8 character or a CR LF line
// end that the next chunk completes: they are read again with it, so that they
// are judged whole and never shown as escapes because a chunk cut them.
std::size_t cut_character(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == '\r') {
        return 1;
    }
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
    }
    return 0;
}

}  // namespace

void JobReport::relay(int store) {
    const StoreHeader header = read_header(store);
    const off_t kept = kept_start + static_cast<off_t>(header.kept);
    std::array<char, 4096> chunk{};
    bool line_start = true;
    const TextEncoding encoding = to_.output_encoding();
    const auto put = [this](std::string_view piece) { write(piece); };
    for (off_t offset = kept_start; offset < kept && state_ == State::writing;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(kept - offset, chunk.size()));
        const ssize_t got = ::pread(store, chunk.data(), wanted, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        if (offset + got < kept) {
            bytes.remove_suffix(cut_character(bytes));
        }
        offset += static_cast<off_t>(bytes.size());
        // Each line on a line of its own, with its control bytes shown: the
        // command's words must not drive the terminal that standard error is. A
        // line end is LF or CR LF, and either ends the relayed line as LF does;
        // any other CR is shown.
        std::size_t from = 0;
        while (from < bytes.size()) {
            if (line_start) {
                write(message_prefix);
                write(printer_label);
            }
            const std::size_t end = bytes.find('\n', from);
            line_start = end != std::string_view::npos;
            std::size_t stop = line_start ? end : bytes.size();
            if (line_start && stop > from && bytes[stop - 1] == '\r') {
                --stop;
            }
            put_visible(text_part(bytes, from, stop - from), put, encoding);
            if (line_start) {
                write("\n");
            }
            from = line_start ? end + 1 : bytes.size();
        }
    }
    if (!line_start) {
        write("\n");
    }
    if (header.left_out > 0) {
        std::array<char, 24> number{};
        const auto end = std::to_chars(number.data(), number.data() + number.size(), header.left_out).ptr;
        note({std::string_view(number.data(), static_cast<std::size_t>(end - number.data())),
              header.left_out == 1 ? " more byte of the command's output was left out"
                                   : " more bytes of the command's output were left out"});
    }
}

namespace {

// Bytes of text in visible form, appended to a line of fixed room; what does not
// fit is left out.
class NoteLine {
public:
    void append(std::string_view piece) { length_ += piece.copy(room_.data() + length_, room_.size() - length_); }
    std::size_t length() const { return length_; }
    std::string_view text() const { return {room_.data(), length_}; }

private:
    std::array<char, JobReport::note_room> room_{};
    std::size_t length_ = 0;
};

std::size_t visible_length(std::string_view text, TextEncoding encoding) {
    std::size_t length = 0;
    put_visible(text, [&](std::string_view piece) { length += piece.size(); }, encoding);
    return length;
}

// Outside text in visible form in at most room bytes: whole, or as many whole
// characters and escapes as leave room for the mark, then the mark.
void put_shortened(std::string_view text, std::size_t room, TextEncoding encoding, NoteLine& line) {
    if (visible_length(text, encoding) <= room) {
        put_visible(text, [&](std::string_view piece) { line.append(piece); }, encoding);
        return;
    }
    std::size_t left = room > shortened_mark.size() ? room - shortened_mark.size() : 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        const bool escaped = needs_escape(text_part(text, at), length, encoding);
        const std::string_view character = text_part(text, at, length);
        if (visible_length(character, encoding) > left) {
            break;
        }
        left -= visible_length(character, encoding);
        if (escaped) {
            put_visible(character, [&](std::string_view piece) { line.append(piece); }, encoding);
        } else {
            line.append(character);
        }
        at += length;
    }
    line.append(shortened_mark.substr(0, room));
}

}  // namespace

// The program's own words come whole; the quoted parts share what room is left.
void JobReport::note(std::initializer_list<NotePart> parts) {
    const TextEncoding encoding = to_.output_encoding();
    std::size_t fixed = message_prefix.size() + printer_label.size() + 1;
    for (const NotePart& part : parts) {
        fixed += part.outside ? 0 : visible_length(part.text, encoding);
    }
    std::size_t quoted_room = note_room > fixed ? note_room - fixed : 0;
    NoteLine line;
    const auto append = [&](std::string_view piece) { line.append(piece); };
    put_message_line(
        [&] {
            line.append(printer_label);
            for (const NotePart& part : parts) {
                if (part.outside) {
                    const std::size_t before = line.length();
                    put_shortened(part.text, quoted_room, encoding, line);
                    quoted_room -= line.length() - before;
                } else {
                    put_visible(part.text, append, encoding);
                }
            }
        },
        append);
    write(line.text());
}

// Standard error gives a write up while it waits for room and a termination
// signal or Ctrl-C is pending, and leaves them posted: here they end the report.
// A full or closed standard error otherwise loses the report, never the run's
// end.
void JobReport::write(std::string_view bytes) {
    if (state_ != State::writing) {
        return;
    }
    to_.write_standard_error(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (const int signal = signal_owner::take_termination_signal(); signal != 0) {
        end_signal_ = signal;
        state_ = State::terminated;
    } else if ((signal_owner::peek_events() & signal_owner::break_key) != 0) {
        signal_owner::take_events();
        state_ = State::given_up;
    }
}

}  // namespace pp::platform
