// The parameter language of terminfo(5) ("Parameterized Strings") run on the
// ranges of the values instead of the values: every stack entry, parameter and
// variable is the range it may have for any of the numbers the view passes, and
// a conditional's branches are each followed and joined at their end. So one
// pass says whether any call could pop a string, read a parameter not passed,
// overflow an int (tparm's arithmetic is C's), or write more than the view takes.
#include "platform/capability_parameters.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "platform/display.hpp"
#include "platform/terminal_caps.hpp"

namespace pp::platform {
namespace {

constexpr std::int64_t int_lowest = INT_MIN;
constexpr std::int64_t int_highest = INT_MAX;
constexpr ValueRange any_int{int_lowest, int_highest};
constexpr ValueRange truth{0, 1};

// tparm's own stack holds 20 values; a string that needs more is not one any
// terminal has.
constexpr int stack_depth = 20;
constexpr int most_parameters = 9;
// Each conditional is read by a call of its own; no entry nests more than 3, and
// a crafted one that nests thousands would take the check's stack.
constexpr int deepest_conditional = 16;
// Past this a width or a constant is no terminal's; the bound keeps the sums
// below in range.
constexpr std::int64_t largest_width = 1 << 20;

ValueRange hull(ValueRange a, ValueRange b) {
    return {std::min(a.lowest, b.lowest), std::max(a.highest, b.highest)};
}

bool within_int(ValueRange range) { return range.lowest >= int_lowest && range.highest <= int_highest; }

std::int64_t magnitude(ValueRange range) { return std::max(-range.lowest, range.highest); }

// The smallest 2^n - 1 at or above value (value >= 0).
std::int64_t all_ones_above(std::int64_t value) {
    std::int64_t ones = 0;
    while (ones < value) {
        ones = ones * 2 + 1;
    }
    return ones;
}

struct Machine {
    std::array<ValueRange, stack_depth> stack{};
    int depth = 0;
    std::array<ValueRange, most_parameters> parameters{};
    int passed = 0;
    // Dynamic variables are set in one call; static ones live from call to
    // call, so another capability may have left anything in them.
    std::array<ValueRange, 26> dynamic{};
    std::array<ValueRange, 26> statics{};
    // The most bytes written so far.
    std::int64_t written = 0;
};

// The join of two ways through a conditional. False when they leave the stack
// at different depths: what follows could not be read the same way after both.
bool join(Machine& into, const Machine& other) {
    if (into.depth != other.depth) {
        return false;
    }
    for (int i = 0; i < into.depth; ++i) {
        into.stack[static_cast<std::size_t>(i)] =
            hull(into.stack[static_cast<std::size_t>(i)], other.stack[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < most_parameters; ++i) {
        into.parameters[static_cast<std::size_t>(i)] =
            hull(into.parameters[static_cast<std::size_t>(i)], other.parameters[static_cast<std::size_t>(i)]);
    }
    for (std::size_t i = 0; i < 26; ++i) {
        into.dynamic[i] = hull(into.dynamic[i], other.dynamic[i]);
        into.statics[i] = hull(into.statics[i], other.statics[i]);
    }
    into.written = std::max(into.written, other.written);
    return true;
}

// What ends a run of codes: the end of the string, or one of a conditional's
// own codes (%t, %e, %;).
enum class End : std::uint8_t { string_end, then_part, else_part, conditional_end, fault };

class Checker {
public:
    Checker(std::string_view format, std::size_t longest) : format_(format), longest_(static_cast<std::int64_t>(longest)) {}

    ParameterFault run(Machine& machine) {
        const End end = run_codes(machine);
        if (fault_ == ParameterFault::none && end != End::string_end) {
            fault_ = ParameterFault::unfilled;
        }
        return fault_;
    }

private:
    bool fail(ParameterFault fault) {
        if (fault_ == ParameterFault::none) {
            fault_ = fault;
        }
        return false;
    }

    bool write(Machine& machine, std::int64_t bytes) {
        machine.written += bytes;
        return machine.written <= longest_ || fail(ParameterFault::too_long);
    }

    bool push(Machine& machine, ValueRange value) {
        if (!within_int(value)) {
            return fail(ParameterFault::unfilled);
        }
        if (machine.depth == stack_depth) {
            return fail(ParameterFault::unfilled);
        }
        machine.stack[static_cast<std::size_t>(machine.depth++)] = value;
        return true;
    }

    bool pop(Machine& machine, ValueRange& value) {
        if (machine.depth == 0) {
            return fail(ParameterFault::unfilled);
        }
        value = machine.stack[static_cast<std::size_t>(--machine.depth)];
        return true;
    }

    bool next(char& c) {
        if (at_ >= format_.size()) {
            return false;
        }
        c = format_[at_++];
        return true;
    }

    // Codes up to the end of the string or a conditional's own code.
    End run_codes(Machine& machine) {
        for (char c = 0; next(c);) {
            if (c != '%') {
                if (!write(machine, 1)) {
                    return End::fault;
                }
                continue;
            }
            if (!next(c)) {
                // A lone % at the end: tparm's reading of it is its own.
                fail(ParameterFault::unfilled);
                return End::fault;
            }
            switch (c) {
            case 't':
                return End::then_part;
            case 'e':
                return End::else_part;
            case ';':
                return End::conditional_end;
            case '?': {
                if (conditionals_open_ == deepest_conditional) {
                    fail(ParameterFault::unfilled);
                    return End::fault;
                }
                ++conditionals_open_;
                const bool ran = run_conditional(machine);
                --conditionals_open_;
                if (!ran) {
                    return End::fault;
                }
                break;
            }
            default:
                if (!run_code(machine, c)) {
                    return End::fault;
                }
                break;
            }
        }
        return End::string_end;
    }

    // After %?: "%? c %t b %e c2 %t b2 %e b3 %;", every else optional.
    bool run_conditional(Machine& machine) {
        Machine joined;
        bool any = false;
        const auto add = [&](const Machine& way) {
            if (!any) {
                joined = way;
                any = true;
                return true;
            }
            return join(joined, way) || fail(ParameterFault::unfilled);
        };
        End end = run_codes(machine);
        for (;;) {
            if (end != End::then_part) {
                return end == End::fault ? false : fail(ParameterFault::unfilled);
            }
            ValueRange condition;
            if (!pop(machine, condition)) {
                return false;
            }
            Machine then_way = machine;
            const End then_end = run_codes(then_way);
            if (then_end == End::fault || !add(then_way)) {
                return false;
            }
            // A conditional that the string's end closes is closed there, as
            // tparm reads it (the Atari colour entries end so).
            if (then_end == End::conditional_end || then_end == End::string_end) {
                // No else: the condition false, nothing more is done.
                if (!add(machine)) {
                    return false;
                }
                break;
            }
            if (then_end != End::else_part) {
                return fail(ParameterFault::unfilled);
            }
            // An else, or an else-if whose condition ends in %t.
            end = run_codes(machine);
            if (end == End::conditional_end || end == End::string_end) {
                if (!add(machine)) {
                    return false;
                }
                break;
            }
        }
        machine = joined;
        return true;
    }

    // A number, as %{nn} and a width have it; false past largest_width.
    bool read_number(std::int64_t& value, std::int64_t largest) {
        value = 0;
        bool digits = false;
        while (at_ < format_.size() && format_[at_] >= '0' && format_[at_] <= '9') {
            value = value * 10 + (format_[at_++] - '0');
            digits = true;
            if (value > largest) {
                return fail(ParameterFault::unfilled);
            }
        }
        return digits;
    }

    // %[[:]flags][width[.precision]][doxXs], from the character after the %.
    // tparm takes - (after the colon), # and space as flags, but not the +
    // that terminfo(5) names with them: it reads %:+ otherwise, and what
    // follows as text. A + there is refused rather than guessed at.
    bool run_format(Machine& machine, char c) {
        bool colon = c == ':';
        if (colon && !next(c)) {
            return fail(ParameterFault::unfilled);
        }
        std::int64_t prefix = 0;
        while (c == '#' || c == ' ' || (colon && c == '-')) {
            prefix = c == '#' ? 2 : std::max<std::int64_t>(prefix, 1);
            if (!next(c)) {
                return fail(ParameterFault::unfilled);
            }
        }
        std::int64_t width = 0;
        std::int64_t precision = 0;
        if (c >= '0' && c <= '9') {
            --at_;
            if (!read_number(width, largest_width) || !next(c)) {
                return fail(ParameterFault::unfilled);
            }
        }
        if (c == '.') {
            if (!read_number(precision, largest_width)) {
                precision = 0;
            }
            if (!next(c)) {
                return fail(ParameterFault::unfilled);
            }
        }
        if (c == 's') {
            return fail(ParameterFault::string_parameter);
        }
        if (c != 'd' && c != 'o' && c != 'x' && c != 'X') {
            return fail(ParameterFault::unfilled);
        }
        ValueRange value;
        if (!pop(machine, value)) {
            return false;
        }
        const int base = c == 'd' ? 10 : c == 'o' ? 8 : 16;
        std::int64_t digits = 1;
        // Octal and hexadecimal print a negative int as its unsigned bits.
        for (std::int64_t rest = value.lowest < 0 && base != 10 ? UINT_MAX : magnitude(value); rest >= base;
             rest /= base) {
            ++digits;
        }
        const std::int64_t sign = value.lowest < 0 ? 1 : 0;
        return write(machine, std::max(width, std::max(precision, digits) + sign + prefix));
    }

    bool run_code(Machine& machine, char c) {
        ValueRange a;
        ValueRange b;
        switch (c) {
        case '%':
            return write(machine, 1);
        case 'c':
            return pop(machine, a) && write(machine, 1);
        case 'd':
        case 'o':
        case 'x':
        case 'X':
        case ':':
        case '#':
        case ' ':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return run_format(machine, c);
        case 's':
        case 'l':
            return fail(ParameterFault::string_parameter);
        case 'p': {
            if (!next(c) || c < '0' || c > '9') {
                return fail(ParameterFault::unfilled);
            }
            const int number = c - '0';
            if (number < 1 || number > machine.passed) {
                return fail(ParameterFault::parameter_not_passed);
            }
            return push(machine, machine.parameters[static_cast<std::size_t>(number - 1)]);
        }
        case 'P':
        case 'g': {
            char name = 0;
            if (!next(name) || !((name >= 'a' && name <= 'z') || (name >= 'A' && name <= 'Z'))) {
                return fail(ParameterFault::unfilled);
            }
            const bool dynamic = name >= 'a';
            ValueRange& variable = dynamic ? machine.dynamic[static_cast<std::size_t>(name - 'a')]
                                           : machine.statics[static_cast<std::size_t>(name - 'A')];
            if (c == 'P') {
                return pop(machine, variable);
            }
            return push(machine, variable);
        }
        case '\'': {
            char constant = 0;
            char close = 0;
            if (!next(constant) || !next(close) || close != '\'') {
                return fail(ParameterFault::unfilled);
            }
            const std::int64_t value = static_cast<unsigned char>(constant);
            return push(machine, {value, value});
        }
        case '{': {
            std::int64_t value = 0;
            char close = 0;
            if (!read_number(value, int_highest) || !next(close) || close != '}') {
                return fail(ParameterFault::unfilled);
            }
            return push(machine, {value, value});
        }
        case 'i':
            // Both of the first two parameters, as the 1-based rows and columns
            // of most terminals; there may be fewer.
            for (std::size_t i = 0; i < 2; ++i) {
                machine.parameters[i].lowest += 1;
                machine.parameters[i].highest += 1;
                if (!within_int(machine.parameters[i])) {
                    return fail(ParameterFault::unfilled);
                }
            }
            return true;
        case '!':
            return pop(machine, a) && push(machine, truth);
        case '~':
            return pop(machine, a) && push(machine, {-a.highest - 1, -a.lowest - 1});
        default:
            break;
        }
        // The binary operators pop the second operand first.
        if (std::string_view("+-*/m&|^=<>AO").find(c) == std::string_view::npos) {
            return fail(ParameterFault::unfilled);
        }
        if (!pop(machine, b) || !pop(machine, a)) {
            return false;
        }
        return push(machine, binary(c, a, b));
    }

    // The range of a op b. A result past an int is pushed as it is and refused.
    static ValueRange binary(char op, ValueRange a, ValueRange b) {
        switch (op) {
        case '+':
            return {a.lowest + b.lowest, a.highest + b.highest};
        case '-':
            return {a.lowest - b.highest, a.highest - b.lowest};
        case '*': {
            const std::int64_t corners[] = {a.lowest * b.lowest, a.lowest * b.highest, a.highest * b.lowest,
                                            a.highest * b.highest};
            return {*std::min_element(std::begin(corners), std::end(corners)),
                    *std::max_element(std::begin(corners), std::end(corners))};
        }
        case '/': {
            // INT_MIN / -1 traps; tparm gives 0 for a division by 0.
            if (a.lowest == int_lowest && b.lowest <= -1 && b.highest >= -1) {
                return {int_lowest, int_highest + 1};
            }
            const std::int64_t most = magnitude(a);
            return {a.lowest < 0 || b.lowest < 0 ? -most : 0, a.highest > 0 || b.lowest < 0 ? most : 0};
        }
        case 'm': {
            if (a.lowest == int_lowest && b.lowest <= -1 && b.highest >= -1) {
                return {int_lowest, int_highest + 1};
            }
            const std::int64_t most = std::min(magnitude(a), std::max<std::int64_t>(magnitude(b) - 1, 0));
            return {a.lowest < 0 ? -most : 0, a.highest > 0 ? most : 0};
        }
        case '&':
            return a.lowest >= 0 || b.lowest >= 0
                       ? ValueRange{0, std::min(a.lowest >= 0 ? a.highest : int_highest,
                                                b.lowest >= 0 ? b.highest : int_highest)}
                       : any_int;
        case '|':
        case '^':
            return a.lowest >= 0 && b.lowest >= 0 ? ValueRange{0, all_ones_above(std::max(a.highest, b.highest))}
                                                  : any_int;
        default:
            // = < > A O
            return truth;
        }
    }

    std::string_view format_;
    std::int64_t longest_;
    std::size_t at_ = 0;
    int conditionals_open_ = 0;
    ParameterFault fault_ = ParameterFault::none;
};

}  // namespace

ParameterFault check_parameters(std::string_view format, std::span<const ValueRange> parameters,
                                std::size_t longest) {
    if (format.size() > longest && !has_parameter_codes(format)) {
        return ParameterFault::too_long;
    }
    if (parameters.size() > static_cast<std::size_t>(most_parameters)) {
        return ParameterFault::parameter_not_passed;
    }
    Machine machine;
    machine.passed = static_cast<int>(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (!within_int(parameters[i]) || parameters[i].lowest > parameters[i].highest) {
            return ParameterFault::unfilled;
        }
        machine.parameters[i] = parameters[i];
    }
    // Parameters that are not passed are never read (%p refuses them), but %i
    // counts on two.
    machine.dynamic.fill(any_int);
    machine.statics.fill(any_int);
    Checker checker(format, longest);
    return checker.run(machine);
}

ParameterFault check_capability(const CapRow& row, std::string_view format) {
    if (row.kind != CapKind::parameterised) {
        return check_parameters(format, {}, sizeof(CapString{}.bytes));
    }
    std::array<ValueRange, ExpansionTable::max_parameters> ranges{};
    for (std::size_t i = 0; i < row.parameter_count; ++i) {
        const ParameterRange& range = row.parameters[i];
        ranges[i] = {range.lowest, range.highest_for(Display::max_columns, Display::max_rows)};
    }
    return check_parameters(format, {ranges.data(), row.parameter_count}, row.longest);
}

}  // namespace pp::platform
