// Runs a fuzz harness as an ordinary program: every file in the folders or
// files named on the command line, then a few inputs of its own (empty,
// short byte runs, bracket soup). A harness that stops linking or trips on
// ordinary input then shows in the ordinary build, without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void feed(const std::string& input) {
    // A copy of its own, as libFuzzer gives: reading past the end is caught
    // by the sanitizers when they are on.
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

std::vector<std::string> own_inputs() {
    std::vector<std::string> out = {"", std::string(1, '\0'), "\n", "{}", "[]", "\"\"", "0", "-1", "1e400",
                                    std::string(64, '\xff'), std::string(64, '\0'), "{\"a\":[1,2,{\"b\":null}]}\n"};
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    out.push_back(all);
    out.push_back(std::string(all.rbegin(), all.rend()));
    out.push_back(std::string(300, '[') + std::string(300, ']'));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t fed = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(p);
        }
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "can't read %s\n", f.c_str());
                return 1;
            }
            feed(std::string(std::istreambuf_iterator<char>(in), {}));
            ++fed;
        }
    }
    for (const auto& s : own_inputs()) {
        feed(s);
        ++fed;
    }
    std::printf("%zu inputs ran\n", fed);
    return 0;
}
