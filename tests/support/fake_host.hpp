#pragma once
// What the stand-in hosts of the live tests share: their command line and last word, and the state file
// the tests poll.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"

namespace vx::test {

// A host's state as JSON text, rewritten only when it changed, so a polling test reads each change whole.
class StateFile {
public:
    explicit StateFile(std::filesystem::path path) : path_(std::move(path)) {}

    // A recorded text that is not UTF-8 (a request's raw body) is written with U+FFFD for its bad
    // bytes: the state file is never the reason a stand-in stops answering.
    void put(const nlohmann::json& state) {
        std::string text = state.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (text == last_) return;
        write_file_atomically(path_, text);
        last_ = std::move(text);
    }

private:
    std::filesystem::path path_;
    std::string last_;
};

// `name FOLDER`: answers what `serve(FOLDER)` answers; a wrong command line 2, an exception 1 with its
// message on stderr.
template <class Serve>
int fake_host_main(int argc, char** argv, const char* name, Serve serve) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", name);
        return 2;
    }
    try {
        return serve(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

}  // namespace vx::test
