// A CA and a server certificate for localhost and 127.0.0.1, made once per
// test process with the openssl tool, and a scratch folder.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tds_test {

// Makes throwaway certificates by running openssl in a folder of its own, and hands out paths into
// it. The constructor does all the work and throws if a command fails, so a finished object has
// its files; the destructor deletes the folder. Tests share one instance through pki() and put
// files of their own in a TempDirLite, so the shared folder stays unchanged.
struct Pki {
    std::filesystem::path dir;
    Pki() {
        dir = std::filesystem::temp_directory_path() / ("tds-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // openssl reads it.
        std::ofstream(dir / "san.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        // Joined by &&, the first failing step fails the whole command. The CA comes first because
        // its key signs the server request.
        std::string cmd =
            "cd " + dir.string() +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=TestCA -keyout ca.key -out ca.pem 2>/dev/null && "
            "openssl x509 -in ca.pem -outform DER -out ca.der && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost "
            "-keyout srv.key -out srv.csr 2>/dev/null && "
            "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out srv.pem "
            "-extfile san.cnf 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
    }
    ~Pki() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string at(const char* name) const { return (dir / name).string(); }
};

inline Pki& pki() {
    // Built on first use and destroyed at process exit.
    static Pki p;
    return p;
}

struct TempDirLite {
    std::filesystem::path dir;
    TempDirLite() {
        // The counter gives each instance in the process a folder of its own.
        static int n = 0;
        dir = std::filesystem::temp_directory_path() /
              ("tds-scratch-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        std::filesystem::create_directories(dir);
    }
    ~TempDirLite() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string at(const char* name) const { return (dir / name).string(); }
};

}  // namespace tds_test
