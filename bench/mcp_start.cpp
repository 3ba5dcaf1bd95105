// Time from exec to the first reply of `quilvane --mcp`, beside a stub that
// answers the same request and links nothing else. Runs alternate between
// the programs; medians of the wall time and of the CPU time the child used
// (user + system, steadier on a busy machine) are printed.
// Usage: bench_mcp_start [runs] [program ...]  (programs run with --mcp;
// by default the stub and the quilvane beside the bench folder)
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char kRequest[] =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
    "\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}\n";

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

struct Sample {
    double wall = 0, cpu = 0;
};

// One run: the request goes in before the program starts, so the time is
// that of start-up plus one answer; the program ends when its input does.
bool run(const std::string& program, const std::filesystem::path& home, Sample& out) {
    int in[2], reply[2];
    if (pipe(in) != 0 || pipe(reply) != 0) return false;
    if (write(in[1], kRequest, sizeof kRequest - 1) != static_cast<ssize_t>(sizeof kRequest - 1)) return false;
    close(in[1]);
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(reply[1], 1);
        close(in[0]);
        close(reply[0]);
        close(reply[1]);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("QUILVANE_CONFIG", (home / "connections.json").c_str(), 1);
        setenv("QUILVANE_SETTINGS", (home / "settings.json").c_str(), 1);
        execl(program.c_str(), program.c_str(), "--mcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(reply[1]);
    char c = 0;
    bool got = false;
    // The first reply ends with its newline.
    while (read(reply[0], &c, 1) == 1)
        if (c == '\n') {
            got = true;
            break;
        }
    out.wall = now_ms() - start;
    close(reply[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    out.cpu = ms(use.ru_utime) + ms(use.ru_stime);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
    std::vector<std::string> programs;
    for (int i = 2; i < argc; ++i) programs.emplace_back(argv[i]);
    if (programs.empty()) programs = {(here / "bench_mcp_start_stub").string(), (here.parent_path() / "quilvane").string()};
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("qv-mcp-start-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    const std::size_t n = programs.size();
    std::vector<std::vector<double>> wall(n), cpu(n);
    for (int r = 0; r < runs; ++r)
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t which = (static_cast<std::size_t>(r) + k) % n;  // rotate which goes first
            Sample s;
            if (!run(programs[which], home, s)) {
                std::fprintf(stderr, "%s gave no reply\n", programs[which].c_str());
                return 1;
            }
            wall[which].push_back(s.wall);
            cpu[which].push_back(s.cpu);
        }
    std::filesystem::remove_all(home);
    for (std::size_t i = 0; i < n; ++i)
        std::printf("%-40s first reply %6.2f ms   CPU %6.2f ms   (median of %d)\n", programs[i].c_str(), median(wall[i]),
                    median(cpu[i]), runs);
    // Each run of a program against the first program's run of the same
    // round: a busy machine weighs on both sides of a pair alike.
    for (std::size_t i = 1; i < n; ++i) {
        std::vector<double> by_wall, by_cpu;
        for (int r = 0; r < runs; ++r) {
            by_wall.push_back(wall[i][r] / wall[0][r]);
            by_cpu.push_back(cpu[0][r] > 0 ? cpu[i][r] / cpu[0][r] : 0);
        }
        std::sort(by_wall.begin(), by_wall.end());
        std::sort(by_cpu.begin(), by_cpu.end());
        std::printf("ratio %zu/1 (min/median/max of %d pairs)  first reply %.2f / %.2f / %.2fx   CPU %.2f / %.2f / %.2fx\n",
                    i + 1, runs, by_wall.front(), median(by_wall), by_wall.back(), by_cpu.front(), median(by_cpu),
                    by_cpu.back());
    }
    return 0;
}
