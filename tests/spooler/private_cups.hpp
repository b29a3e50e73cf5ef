// A private CUPS scheduler for a test: cupsd in the foreground with its own
// configuration, state, spool and socket in a temporary folder, and raw queues
// whose device is a listener in the test that keeps each connection's bytes (one
// connection per job). Every client the test runs is pointed at this scheduler
// through CUPS_SERVER, never at the system's.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pp::testing {

// A TCP listener on 127.0.0.1 that saves each connection's bytes as one job.
class JobListener {
public:
    JobListener();
    ~JobListener();
    JobListener(const JobListener&) = delete;
    JobListener& operator=(const JobListener&) = delete;

    // 0, with the reason in error(), when nothing could listen.
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // Waits (with a bound) until this many jobs have arrived whole.
    bool wait_for_jobs(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(30));
    std::vector<std::string> jobs() const;

private:
    void accept_loop();

    int socket_ = -1;
    int port_ = 0;
    std::string error_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> jobs_;
    std::thread thread_;
};

class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // False, with the reason in error(), when the scheduler could not be started.
    bool start();
    // Stops the scheduler and waits for its end; safe to call again.
    void stop();
    bool running() const { return pid_ > 0; }
    // Stops the scheduler where it is (SIGSTOP), so that its clients wait for its
    // answers, and lets it go on.
    void hold() const;
    void release() const;

    // A raw queue (no filters) that sends each job to the listener.
    bool add_raw_queue(const std::string& name, const JobListener& listener);
    // A queue of a page printer that takes PDF (tests/spooler/pdf_printer.ppd),
    // as CUPS's own PDF queue does: CUPS lays text out on A4 pages
    // (cups-filters' texttopdf), whose whole sheet the printer's description
    // says it can print on, and sends each job's PDF to the listener.
    bool add_pdf_queue(const std::string& name, const JobListener& listener);
    // Runs a CUPS client (full path first) against this scheduler; its exit status.
    int run_client(const std::vector<std::string>& command, std::string* output = nullptr) const;

    // CUPS_SERVER=... for the environment of a program under test.
    std::string server_environment() const { return "CUPS_SERVER=" + socket_path(); }
    // A scheduler that is not there: a socket path nobody listens on.
    std::string absent_server_environment() const { return "CUPS_SERVER=" + folder_ + "/absent.sock"; }
    std::string socket_path() const { return folder_ + "/cups.sock"; }
    const std::string& error() const { return error_; }
    // The scheduler's error log, for failure messages.
    std::string log() const;

    // From the start of cupsd to the first accepted connection on its socket.
    std::chrono::microseconds startup_time() const { return startup_time_; }

private:
    bool write_configuration();

    std::string folder_;
    pid_t pid_ = -1;
    std::string error_;
    std::chrono::microseconds startup_time_{0};
};

}  // namespace pp::testing
