// What a crash handler calls to give the terminal back before the process dies:
// the process's room knows only this, so the terminal's room can depend on it
// and not the other way round.
#pragma once

namespace pp::platform {

class CrashRestore {
public:
    // Async-signal-safe: called from inside a crash handler.
    virtual void restore_after_crash() const = 0;

protected:
    CrashRestore() = default;
    CrashRestore(const CrashRestore&) = default;
    CrashRestore& operator=(const CrashRestore&) = default;
    ~CrashRestore() = default;
};

}  // namespace pp::platform
