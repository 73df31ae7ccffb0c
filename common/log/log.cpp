#include "common/log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <mutex>
#include <string>
#include <vector>

#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "common/log/redact.hpp"

namespace vx::log {
namespace {

// Level names in capitals, as the log line form has them.
class UpperLevel final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
        static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "OFF"};
        const auto name = kNames[static_cast<int>(message.level)];
        out.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevel>(); }
};

// The message with every secret it carries replaced, whoever wrote it: the native code, a page's
// forwarded line or a library's error text.
class RedactedMessage final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
        const auto text = redact_secrets(std::string_view(message.payload.data(), message.payload.size()));
        out.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<RedactedMessage>(); }
};

std::unique_ptr<spdlog::formatter> line_format() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<UpperLevel>('*').add_flag<RedactedMessage>('~').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %~");
    return formatter;
}

// The log names files, folders and failures of the person's work: only they may read it. The file is
// made 0600 before the sink opens it (fopen would make it 0644), and one left looser is narrowed.
spdlog::file_event_handlers owner_only() {
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& name) {
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::close(fd);
    };
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
    return handlers;
}

std::mutex sinks_mutex;
std::vector<spdlog::sink_ptr> current_sinks;

void configure(spdlog::logger& logger) {
    logger.sinks() = current_sinks;
    logger.set_formatter(line_format());
    logger.set_level(spdlog::level::info);
    logger.flush_on(spdlog::level::info);
}

}  // namespace

void init(const Options& options) {
    std::lock_guard lock(sinks_mutex);
    std::vector<spdlog::sink_ptr> sinks;
    if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    if (options.to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    if (!options.folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(options.folder, ignored);
        auto file = options.folder / (std::string(options.file_stem) + ".log");
        // No backups: on reaching the limit the file is reopened empty, so only the newest remains.
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kMaxFileBytes, 0, false,
                                                                               owner_only()));
    }
    current_sinks = std::move(sinks);
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { configure(*logger); });
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::lock_guard lock(sinks_mutex);
    if (auto existing = spdlog::get(std::string(target))) return existing;
    auto logger = std::make_shared<spdlog::logger>(std::string(target));
    configure(*logger);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace vx::log
