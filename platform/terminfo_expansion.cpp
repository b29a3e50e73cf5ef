// Read as ncurses' tparm reads: %i once at most (in a string that names no
// parameter, as termcap's strings, written into the stack too), every %-code's flags, width and precision first
// (they matter only before d, o, x and X), the stack of 20 numbers, 0 popped
// from an empty stack, a push onto a full one lost, a division or a modulo by 0
// giving 0, a %c of 0 sent as 0200 (a NUL would end tparm's string) while one
// of 256 or another multiple of it ends the expansion there, and a false
// %t or an %e skipping ahead to its own %e or %; past nested conditionals.
#include "platform/terminfo_expansion.hpp"

#include <algorithm>
#include <cstdint>

namespace pp::platform::terminfo {
namespace {

constexpr std::size_t stack_depth = 20;
constexpr std::size_t most_parameters = 9;
// tparm drops the flags, width and precision of a code whose number passes this.
constexpr int widest = 10000;

// Arithmetic as tparm's int arithmetic on a two's-complement machine, without
// its undefined overflow.
int wrapped(std::int64_t value) { return static_cast<int>(static_cast<std::uint32_t>(value)); }

class Output {
public:
    Output(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    void put(char c) {
        // tparm's answer is a C string: what follows a NUL is not in it.
        if (ended_ || c == '\0') {
            ended_ = true;
            return;
        }
        if (used_ < capacity_) {
            out_[used_] = c;
        }
        ++used_;
    }
    void put(char c, std::size_t times) {
        // Past the capacity only the length counts.
        for (std::size_t i = 0; i < times && used_ <= capacity_ && !ended_; ++i) {
            put(c);
        }
    }
    std::size_t length() const { return used_ <= capacity_ ? used_ : capacity_ + 1; }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    bool ended_ = false;
};

// A number's printf conversion as tparm builds it from the code.
struct NumberFormat {
    bool left = false;
    bool alternate = false;
    bool space = false;
    bool zeros = false;
    bool has_precision = false;
    std::size_t width = 0;
    std::size_t precision = 0;
};

void put_number(Output& output, const NumberFormat& format, char conversion, int value) {
    char digits[16];
    std::size_t count = 0;
    const bool is_signed = conversion == 'd';
    const bool negative = is_signed && value < 0;
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (negative) {
        magnitude = 0U - magnitude;
    }
    const unsigned base = conversion == 'd' ? 10 : conversion == 'o' ? 8 : 16;
    const char* alphabet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::uint32_t rest = magnitude; rest != 0; rest /= base) {
        digits[count++] = alphabet[rest % base];
    }
    // Without a precision at least one digit; with one, at least that many.
    std::size_t shown = format.has_precision ? format.precision : 1;
    shown = shown > count ? shown : count;
    // An octal number's # makes its first digit a 0.
    if (conversion == 'o' && format.alternate && shown == count) {
        ++shown;
    }
    const char* prefix = "";
    if (negative) {
        prefix = "-";
    } else if (is_signed && format.space) {
        prefix = " ";
    } else if (format.alternate && magnitude != 0 && base == 16) {
        prefix = conversion == 'X' ? "0X" : "0x";
    }
    const std::string_view lead(prefix);
    const std::size_t body = lead.size() + shown;
    const std::size_t pad = format.width > body ? format.width - body : 0;
    const bool zero_pad = format.zeros && !format.left && !format.has_precision;
    if (!format.left && !zero_pad) {
        output.put(' ', pad);
    }
    for (const char c : lead) {
        output.put(c);
    }
    if (zero_pad) {
        output.put('0', pad);
    }
    output.put('0', shown - count);
    while (count > 0) {
        output.put(digits[--count]);
    }
    if (format.left) {
        output.put(' ', pad);
    }
}

class Expansion {
public:
    Expansion(std::string_view format, std::span<const int> parameters, StaticVariables& statics, Output& output)
        : format_(format), statics_(statics), output_(output) {
        for (std::size_t i = 0; i < parameters.size() && i < most_parameters; ++i) {
            parameters_[i] = parameters[i];
        }
    }

    void run() {
        analyse();
        at_ = 0;
        while (at_ < format_.size()) {
            if (format_[at_] != '%') {
                output_.put(format_[at_]);
            } else {
                ++at_;
                const NumberFormat number = read_number_format();
                run_code(number);
            }
            if (at_ >= format_.size()) {
                break;
            }
            ++at_;
        }
    }

private:
    // tparm's first reading of the string, code by code without following the
    // conditionals. A string that names no parameter (%p1 to %p9) is taken for
    // a termcap one: the parameters that its pops of an empty stack would take
    // are pushed before it runs (the last first), and its %i writes the two
    // parameters it increments into the stack's two lowest places. The
    // parameters that it finds no use for are 0, whatever was passed.
    void analyse() {
        int level = -1;   // the stack's depth less one, as the codes go
        int last_parameter = -1;
        int named = 0;    // the highest %pN
        std::size_t taken = 0;
        const auto take = [&] {
            if (level < 0 && taken < 2) {
                ++taken;
            }
        };
        for (at_ = 0; at_ < format_.size();) {
            if (format_[at_] == '%') {
                ++at_;
                read_number_format();
                switch (here()) {
                case 'd':
                case 'o':
                case 'x':
                case 'X':
                case 'c':
                    if (last_parameter <= 0) {
                        take();
                    }
                    --level;
                    last_parameter = -1;
                    break;
                case 'l':
                case 's':
                    if (last_parameter > 0) {
                        --level;
                    }
                    take();
                    break;
                case 'p': {
                    ++at_;
                    const int digit = here() - '0';
                    if (digit >= 0 && digit <= static_cast<int>(most_parameters)) {
                        ++level;
                        last_parameter = digit;
                        named = digit > named ? digit : named;
                    }
                    break;
                }
                case 'P':
                    ++at_;
                    break;
                case 'g':
                    ++level;
                    ++at_;
                    break;
                case '\'':
                    ++level;
                    at_ += 2;
                    last_parameter = -1;
                    break;
                case '{':
                    ++level;
                    for (++at_; here() >= '0' && here() <= '9'; ++at_) {
                    }
                    break;
                case '!':
                case '~':
                    take();
                    last_parameter = -1;
                    break;
                default:
                    if (here() != '\0' && std::string_view("+-*/mAO&|^=<>").find(here()) != std::string_view::npos) {
                        take();
                        --level;
                        last_parameter = -1;
                    }
                    break;
                }
            }
            if (at_ >= format_.size()) {
                break;
            }
            ++at_;
        }
        // tparm takes only the parameters it found a use for; the rest are 0.
        const std::size_t used = std::max(static_cast<std::size_t>(named), taken);
        for (std::size_t i = used; i < most_parameters; ++i) {
            parameters_[i] = 0;
        }
        termcap_ = named == 0;
        if (termcap_) {
            for (std::size_t i = taken; i > 0; --i) {
                push(parameters_[i - 1]);
            }
        }
    }

    char here() const { return at_ < format_.size() ? format_[at_] : '\0'; }

    void push(int value) {
        if (depth_ < stack_depth) {
            stack_[depth_++] = value;
        }
    }
    int pop() { return depth_ == 0 ? 0 : stack_[--depth_]; }

    // The flags, width and precision after a %, up to the code they belong to
    // (at_ is left on it), as printf would read the conversion tparm builds of
    // them: a width's leading 0 is printf's flag for zeros.
    NumberFormat read_number_format() {
        NumberFormat number;
        bool minus_allowed = false;
        bool dot = false;
        bool fault = false;
        bool in_flags = true;
        std::size_t value = 0;
        for (bool done = false; at_ < format_.size() && !done;) {
            const char c = format_[at_];
            switch (c) {
            case 'c':
            case 'd':
            case 'o':
            case 'x':
            case 'X':
            case 's':
                done = true;
                break;
            case '.':
                ++at_;
                fault = fault || dot;
                if (!dot) {
                    number.width = value;
                }
                dot = true;
                in_flags = false;
                value = 0;
                break;
            case '#':
            case ' ':
                ++at_;
                (c == '#' ? number.alternate : number.space) = true;
                fault = fault || !in_flags;
                break;
            case ':':
                ++at_;
                minus_allowed = true;
                break;
            case '-':
                if (!minus_allowed) {
                    done = true;
                    break;
                }
                ++at_;
                number.left = true;
                fault = fault || !in_flags;
                break;
            default:
                if (c < '0' || c > '9') {
                    done = true;
                    break;
                }
                ++at_;
                if (c == '0' && in_flags) {
                    number.zeros = true;
                    break;
                }
                in_flags = false;
                value = value * 10 + static_cast<std::size_t>(c - '0');
                fault = fault || value > widest;
                if (value > widest) {
                    value = widest + 1;
                }
                break;
            }
        }
        if (fault) {
            return {};
        }
        if (dot) {
            number.has_precision = true;
            number.precision = value;
        } else {
            number.width = value;
        }
        return number;
    }

    // From a false %t: on past the matching %e or %; (at_ left on its code).
    // From an %e: on past the matching %;.
    void skip(bool stop_at_else) {
        ++at_;
        for (int level = 0; at_ < format_.size();) {
            if (format_[at_] == '%') {
                ++at_;
                const char c = here();
                if (c == '?') {
                    ++level;
                } else if (c == ';') {
                    if (level == 0) {
                        return;
                    }
                    --level;
                } else if (c == 'e' && level == 0 && stop_at_else) {
                    return;
                }
            }
            if (at_ < format_.size()) {
                ++at_;
            }
        }
    }

    int& variable(char name) {
        return name >= 'A' && name <= 'Z' ? statics_.values[static_cast<std::size_t>(name - 'A')]
                                          : dynamic_[static_cast<std::size_t>(name - 'a')];
    }

    void run_code(const NumberFormat& number) {
        const char c = here();
        switch (c) {
        case '%':
            output_.put('%');
            return;
        case 'd':
        case 'o':
        case 'x':
        case 'X':
            put_number(output_, number, c, pop());
            return;
        case 'c': {
            const int value = pop();
            output_.put(value == 0 ? '\200' : static_cast<char>(value));
            return;
        }
        case 's':
        case 'l':
            // A string parameter: the view passes none, and the check refuses both.
            pop();
            return;
        case 'p': {
            ++at_;
            const char digit = here();
            if (digit >= '1' && digit <= '9') {
                push(parameters_[static_cast<std::size_t>(digit - '1')]);
            }
            return;
        }
        case 'P':
        case 'g': {
            ++at_;
            const char name = here();
            if ((name >= 'A' && name <= 'Z') || (name >= 'a' && name <= 'z')) {
                if (c == 'P') {
                    variable(name) = pop();
                } else {
                    push(variable(name));
                }
            }
            return;
        }
        case '\'':
            ++at_;
            push(static_cast<unsigned char>(here()));
            if (at_ < format_.size()) {
                ++at_;
            }
            return;
        case '{': {
            ++at_;
            std::uint32_t value = 0;
            for (; here() >= '0' && here() <= '9'; ++at_) {
                value = value * 10 + static_cast<std::uint32_t>(here() - '0');
            }
            push(wrapped(value));
            return;
        }
        case 'i':
            // Once in a string, however often it says so.
            if (!incremented_) {
                incremented_ = true;
                parameters_[0] = wrapped(std::int64_t{parameters_[0]} + 1);
                parameters_[1] = wrapped(std::int64_t{parameters_[1]} + 1);
                if (termcap_) {
                    stack_[0] = parameters_[0];
                    stack_[1] = parameters_[1];
                }
            }
            return;
        case '!':
            push(pop() == 0 ? 1 : 0);
            return;
        case '~':
            push(~pop());
            return;
        case 't':
            if (pop() == 0) {
                skip(true);
            }
            return;
        case 'e':
            skip(false);
            return;
        default:
            break;
        }
        if (std::string_view("+-*/m&|^=<>AO").find(c) == std::string_view::npos || c == '\0') {
            return;
        }
        const std::int64_t y = pop();
        const std::int64_t x = pop();
        push(binary(c, x, y));
    }

    static int binary(char op, std::int64_t x, std::int64_t y) {
        switch (op) {
        case '+':
            return wrapped(x + y);
        case '-':
            return wrapped(x - y);
        case '*':
            return wrapped(x * y);
        case '/':
            return y == 0 ? 0 : wrapped(x / y);
        case 'm':
            return y == 0 ? 0 : wrapped(x % y);
        case '&':
            return wrapped(x & y);
        case '|':
            return wrapped(x | y);
        case '^':
            return wrapped(x ^ y);
        case '=':
            return x == y ? 1 : 0;
        case '<':
            return x < y ? 1 : 0;
        case '>':
            return x > y ? 1 : 0;
        case 'A':
            return x != 0 && y != 0 ? 1 : 0;
        default:  // 'O'
            return x != 0 || y != 0 ? 1 : 0;
        }
    }

    std::string_view format_;
    std::size_t at_ = 0;
    std::array<int, most_parameters> parameters_{};
    bool incremented_ = false;
    bool termcap_ = false;
    std::array<int, stack_depth> stack_{};
    std::size_t depth_ = 0;
    std::array<int, 26> dynamic_{};
    StaticVariables& statics_;
    Output& output_;
};

}  // namespace

std::size_t expand(std::string_view format, std::span<const int> parameters, StaticVariables& statics, char* out,
                   std::size_t capacity) {
    Output output(out, capacity);
    Expansion(format, parameters, statics, output).run();
    return output.length();
}

}  // namespace pp::platform::terminfo
