// Loading the speech bundle of one job: its three files, the runtime, the encoder and decoder sessions.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "desktop/src/models/models.hpp"
#include "desktop/src/whisper/graph.hpp"
#include "desktop/src/whisper/model.hpp"

namespace vx::whisper {
namespace {

// A listed file of the models folder, read whole once its bytes are proven to be the manifest's.
Result<std::string> read_model_text(const models::Models& models, std::string_view name) {
    // The descriptor is held until the function returns, so the loop reads the very file that was
    // opened and not whatever the name may refer to later.
    const auto file = VX_TRY(models::open_model_file(models, name));
    std::string text;
    char buffer[65536];
    while (true) {
        const auto got = ::read(file.get(), buffer, sizeof buffer);
        // A read interrupted by a signal has delivered nothing and is repeated. Only a result of
        // zero means the end, as a read may return less than the buffer holds.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(os_failure(errno));
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // Checked on the whole text and not on each block, because a character may be split across two
    // reads.
    if (!text::is_utf8(text)) return std::unexpected(failure(FailureKind::io, "stream did not contain valid UTF-8"));
    return text;
}

// A session file that is missing or unreadable is the runtime's failure, as when the runtime opens it
// itself; one that is not the expected file is answered as it is.
Result<onnx::Session> load_session(const models::Models& models, std::string_view name, unsigned threads) {
    auto file = models::open_model_file(models, name);
    // Only the io kind is turned into a runtime error; other kinds reach the caller unchanged
    // through the next test.
    if (!file && file.error().kind == FailureKind::io)
        return std::unexpected(onnx::model_run_error(file.error().message));
    if (!file) return std::unexpected(file.error());
    // The file object is still in scope here, so the descriptor stays open until load has
    // returned.
    return onnx::Session::load(
        file->get(), onnx::SessionSettings{.threads = threads, .memory_pattern = true, .optimization_level = 3});
}

// The decoder, rewritten where needed so that it answers the alignment heads' cross-attention, and
// loaded from a sealed memory file holding the rewritten bytes.
Result<onnx::Session> load_decoder(const models::Models& models, const Generation& generation, unsigned threads) {
    auto file = models::open_model_file(models, kDecoderFile);
    if (!file && file.error().kind == FailureKind::io)
        return std::unexpected(onnx::model_run_error(file.error().message));
    if (!file) return std::unexpected(file.error());
    std::string bytes;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        // Reads at an explicit offset, so neither depends on the descriptor's own position nor
        // moves it. The offset grows by what was really read, not by the buffer size.
        const auto got = ::pread(file->get(), buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(onnx::model_run_error(os_failure(errno).message));
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    // Several heads may share a layer, but expose_cross_attention wants each layer once. Heads
    // (3,1), (4,2) and (4,3) give layers 3 and 4, in the order first met.
    std::vector<std::uint64_t> layers;
    for (const auto& [layer, head] : generation.alignment_heads)
        if (std::ranges::find(layers, layer) == layers.end()) layers.push_back(layer);
    // A decoder that cannot be rewritten loads as it is, and decoding then says what it lacks.
    if (auto rewritten = expose_cross_attention(bytes, layers)) bytes = std::move(*rewritten);
    else log::get(kLogTarget)->warn("transcribe: the decoder stays as it is: {}", rewritten.error().message);
    // Taken only after bytes has its final content, since the assignment above would leave an
    // earlier view dangling.
    const std::string_view model = bytes;
    // Without MFD_ALLOW_SEALING the kernel would refuse the seals added below. MFD_CLOEXEC keeps
    // the descriptor out of programs started by this process.
    UniqueFd memory(::memfd_create("whisper-decoder", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memory) return std::unexpected(onnx::model_run_error(os_failure(errno).message));
    // One write may take only part of the data, so the loop goes on with the rest. It must finish
    // before the seals are added, because F_SEAL_WRITE forbids further writes.
    for (std::string_view rest = model; !rest.empty();) {
        const auto wrote = ::write(memory.get(), rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return std::unexpected(onnx::model_run_error(os_failure(errno).message));
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    (void)::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // The memory file has no path, so the session is given its descriptor. That is closed on
    // return, and the kernel then keeps the content only as long as something else, such as a
    // mapping, still refers to it.
    return onnx::Session::load(
        memory.get(), onnx::SessionSettings{.threads = threads, .memory_pattern = true, .optimization_level = 3});
}

}  // namespace

Result<std::shared_ptr<const WhisperModel>> load_whisper(const models::Models& models, std::string_view language) {
    // The generation file comes first, so a language the model lacks is refused before the other
    // files are read and the sessions are loaded.
    auto generation = VX_TRY(read_generation(VX_TRY(read_model_text(models, kGenerationFile))));
    // Languages are listed as marked tokens, so "en" is looked up as "<|en|>".
    const auto language_token = generation.lang_to_id.find(fmt::format("<|{}|>", language));
    if (language_token == generation.lang_to_id.end())
        return std::unexpected(
            failure(FailureKind::unsupported, fmt::format("{} cannot be recognised by this model", language)));
    const auto task = generation.task_to_id.find("transcribe");
    if (task == generation.task_to_id.end())
        return std::unexpected(failure(FailureKind::invalid, "the model has no transcribe task"));
    // The order is start, language, task, no timestamps. The ids are copied out here, so the
    // prompt does not depend on the two iterators once generation is moved from.
    const std::array<std::int64_t, 4> prompt = {generation.decoder_start_token_id, language_token->second, task->second,
                                                generation.no_timestamps_token_id};
    const auto config = VX_TRY(read_model_config(VX_TRY(read_model_text(models, kConfigFile))));
    auto tokens = VX_TRY(read_tokenizer(VX_TRY(read_model_text(models, kTokenizerFile))));
    // The environment comes before either session is loaded, and the callback supplies the
    // runtime's own file from the same models folder.
    VX_TRY_VOID(onnx::onnx_environment([&] { return models::open_model_file(models, models::runtime_file); }));

    const unsigned threads = onnx::model_threads();
    // The clock starts after the text files and the runtime, so the logged time covers the two
    // sessions only.
    const auto started = std::chrono::steady_clock::now();
    auto encoder = VX_TRY(load_session(models, kEncoderFile, threads));
    auto decoder = VX_TRY(load_decoder(models, generation, threads));
    const auto logger = log::get(kLogTarget);
    // Asked first so that the memory figure is not gathered when the message would be dropped.
    if (logger->should_log(spdlog::level::info)) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logger->info("transcribe: Whisper loaded in {} ms on {} threads (working set {} MB)", elapsed.count(), threads,
                     onnx::process_memory_mb().now);
    }
    // generation is moved only now, because load_decoder still needed its alignment heads. The
    // language is copied into a string of the model's own, as the view may not outlive this call.
    // Holders share the model as const.
    auto model = std::make_shared<WhisperModel>(WhisperModel{
        .encoder = std::move(encoder),
        .decoder = std::move(decoder),
        .mel = LogMel(static_cast<unsigned>(config.num_mel_bins)),
        .tokens = std::move(tokens),
        .generation = std::move(generation),
        .language = std::string(language),
        .prompt = prompt,
        .config = config,
    });
    return model;
}

}  // namespace vx::whisper
