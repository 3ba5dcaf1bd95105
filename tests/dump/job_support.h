// Shared by the dump tests: stub tools written as small scripts, and a job
// run through the real task until its outcome lands.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "dump.h"
#include "rt/runtime.h"

namespace dump_test {

// An executable script named `name` in `folder`.
inline std::filesystem::path stub(const std::filesystem::path& folder, const std::string& name,
                                  const std::string& body) {
    auto p = folder / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    return p;
}

inline unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// Waits (up to `within`) until the job has an outcome.
inline bool wait_done(const dump::Job& job, std::chrono::seconds within = std::chrono::seconds(120)) {
    auto end = std::chrono::steady_clock::now() + within;
    while (job.running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !job.running();
}

struct Finished {
    std::string outcome;  // "ok" or the message
    std::string log;
};

// A whole job through dump::start: password, tunnel, plan, steps.
inline Finished run_job(rt::Runtime& runtime, const config::ConnectionConfig& c, const dump::Request& r,
                        const dump::Toolkit& tools) {
    dump::Job job = dump::new_job(r);
    dump::start(runtime, c, r, tools, job, {});
    if (!wait_done(job)) return {"still running", joined(job.log_lines())};
    return {job.failure().value_or("ok"), joined(job.log_lines())};
}

}  // namespace dump_test
