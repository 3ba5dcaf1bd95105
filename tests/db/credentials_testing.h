// A temporary home folder with its own environment variables, for the
// credential readers' tests.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "db/credentials.h"

namespace testing_cred {

struct TempHome {
    std::filesystem::path dir;
    std::shared_ptr<std::map<std::string, std::string>> vars = std::make_shared<std::map<std::string, std::string>>();

    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qcred-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "root");
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path home() const { return dir / "home"; }

    db::credentials::Env env() const {
        db::credentials::Env e;
        e.home = home();
        e.root = dir / "root";
        auto v = vars;
        e.var = [v](std::string_view name) -> std::optional<std::string> {
            auto it = v->find(std::string(name));
            if (it == v->end()) return std::nullopt;
            return it->second;
        };
        return e;
    }

    // Writes a file (creating folders) with the given mode.
    std::filesystem::path write(const std::filesystem::path& path, std::string_view text, mode_t mode = 0600) const {
        std::filesystem::path p = path.is_absolute() ? path : home() / path;
        std::filesystem::create_directories(p.parent_path());
        {
            std::ofstream f(p, std::ios::binary | std::ios::trunc);
            f.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        ::chmod(p.c_str(), mode);
        return p;
    }
};

}  // namespace testing_cred
