#pragma once
// A minisign key made for one test run, and signatures made with the minisign tool, in the forms an
// update feed carries (base64 of the key file, base64 of the signature file).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <sodium.h>

#include "tests/support/temp_folder.hpp"

namespace vx::platform::updater::testing {

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void write_all(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

class TestKey {
public:
    TestKey() {
        run("minisign -G -W -p " + quoted(folder_ / "key.pub") + " -s " + quoted(folder_ / "key.sec") +
            " >/dev/null 2>&1");
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    std::string public_key_base64() const { return base64(read_all(folder_ / "key.pub")); }

    // Signed as a release file of `version` is: minisign's own trusted comment names the file
    // ("timestamp:<t>\tfile:Vestrolux_<version>_x86_64.tar.gz"). `legacy` signs the bytes themselves
    // ("Ed") instead of their hash ("ED").
    std::string sign_base64(std::string_view bytes, bool legacy = false, std::string_view version = "1.0.0") const {
        return base64(signature_file_of(bytes, legacy, version));
    }

    std::string signature_file_of(std::string_view bytes, bool legacy = false,
                                  std::string_view version = "1.0.0") const {
        auto file = folder_ / ("Vestrolux_" + std::string(version) + "_x86_64.tar.gz");
        write_all(file, bytes);
        auto signature = file.string() + ".minisig";
        std::filesystem::remove(signature);
        run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s " + quoted(folder_ / "key.sec") + " -m " +
            quoted(file) + " >/dev/null 2>&1");
        auto text = read_all(signature);
        std::filesystem::remove(file);
        std::filesystem::remove(signature);
        return text;
    }

private:
    static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
    static void run(const std::string& command) {
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    }
    vx::test::TempFolder temp_{"vx-sign"};
    std::filesystem::path folder_ = temp_.path();
};

}  // namespace vx::platform::updater::testing
