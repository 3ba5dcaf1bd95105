// Time to the first frame and resident memory after the first frames of the
// main window, beside a bare ImGui + GLFW window, under the X server that
// DISPLAY names (Xvfb). Runs alternate between the two windows; the medians
// are printed. Usage: bench_first_frame [runs]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "first_frame.h"

namespace {

struct Sample {
    double ms = 0, mib = 0;
};

// One run of a window program with a configuration folder of its own.
bool run(const std::string& program, const std::filesystem::path& home, Sample& out) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    int fd[2];
    if (pipe(fd) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("QUILVANE_CONFIG", (home / "connections.json").c_str(), 1);
        setenv("QUILVANE_SETTINGS", (home / "settings.json").c_str(), 1);
        setenv("QV_LAUNCH_NS", std::to_string(first_frame::now_ns()).c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::sscanf(text.c_str(), "first_frame_ms=%lf rss_mib=%lf", &out.ms, &out.mib) == 2;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "DISPLAY is not set: run under Xvfb (xvfb-run -a)\n");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("qv-first-frame-" + std::to_string(getpid()));
    const std::string programs[] = {(here / "bench_first_frame_bare").string(), (here / "bench_first_frame_app").string()};
    std::vector<double> ms[2], mib[2];
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < 2; ++k) {
            const int which = (r + k) % 2;  // alternate which goes first
            Sample s;
            if (!run(programs[which], home, s)) {
                std::fprintf(stderr, "%s gave no report\n", programs[which].c_str());
                return 1;
            }
            ms[which].push_back(s.ms);
            mib[which].push_back(s.mib);
        }
    std::filesystem::remove_all(home);
    const char* names[] = {"bare ImGui + GLFW", "Quilvane"};
    for (int i = 0; i < 2; ++i)
        std::printf("%-18s first frame %7.1f ms   RSS after %d frames %6.1f MiB   (median of %d)\n", names[i],
                    median(ms[i]), first_frame::kFrames, median(mib[i]), runs);
    // Each Quilvane run against the bare run of the same round: a busy
    // machine weighs on both sides of a pair alike.
    std::vector<double> pairs;
    for (int r = 0; r < runs; ++r) pairs.push_back(ms[1][r] / ms[0][r]);
    std::sort(pairs.begin(), pairs.end());
    std::printf("ratio              first frame %.2f / %.2f / %.2fx (min/median/max of %d pairs)   memory %.2fx\n",
                pairs.front(), median(pairs), pairs.back(), runs, median(mib[1]) / median(mib[0]));
    return 0;
}
