/*
 * Pins the exact kinds, words and messages that failures carry, whether built directly, from an
 * errno value or from a JSON library exception.
 */
#include <cerrno>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/result/result.hpp"

namespace vx {
namespace {

TEST(CommandFailure, SerialisesEveryKindAsKindThenMessage) {
    // The word cannot be derived from the enumerator's name: FailureKind::shell is written as
    // "webkit". A new kind needs its own row here.
    const std::pair<FailureKind, std::string_view> words[] = {
        {FailureKind::io, "io"},
        {FailureKind::json, "json"},
        {FailureKind::shell, "webkit"},
        {FailureKind::permission, "permission"},
        {FailureKind::unsupported, "unsupported"},
        {FailureKind::invalid, "invalid"},
        {FailureKind::capture, "capture"},
        {FailureKind::folder, "folder"},
        {FailureKind::database, "database"},
        {FailureKind::service, "service"},
        {FailureKind::network, "network"},
        {FailureKind::cancelled, "cancelled"},
        {FailureKind::verify, "verify"},
        {FailureKind::busy, "busy"},
        {FailureKind::download, "download"},
    };
    for (const auto& [kind, word] : words) {
        auto json = serialize_command_failure(failure(kind, "Recording id too long."));
        // Comparing the dumped text fixes the key order too. The doubled braces are fmt's way to
        // write literal ones.
        EXPECT_EQ(json.dump(), fmt::format(R"({{"kind":"{}","message":"Recording id too long."}})", word));
    }
}

TEST(CommandFailure, OsErrorsCarryTheErrorNumber) {
    auto denied = os_failure(EACCES);
    EXPECT_EQ(denied.kind, FailureKind::io);
    EXPECT_EQ(denied.message, "Permission denied (os error 13)");
    // The optional second argument goes in front of the system's text, followed by a colon.
    EXPECT_EQ(os_failure(ENOENT, "open index.json").message, "open index.json: No such file or directory (os error 2)");
}

TEST(CommandFailure, JsonErrorsLoseTheLibraryPrefix) {
    try {
        auto parsed = nlohmann::json::parse("{");
        (void)parsed;
        // FAIL records the failure and returns rather than throwing, so the catch below does not
        // swallow it.
        FAIL();
    } catch (const nlohmann::json::exception& error) {
        auto converted = json_failure(error);
        EXPECT_EQ(converted.kind, FailureKind::json);
        EXPECT_FALSE(converted.message.starts_with("[json.exception")) << converted.message;
    }
}

TEST(CommandFailure, MessagesPassByteForByte) {
    // The bytes c3 a9 are one UTF-8 character. The value is compared before any dump, which would
    // escape the quotes and the newline.
    const std::string odd = "caf\xc3\xa9 \"quoted\"\n";
    EXPECT_EQ(serialize_command_failure(failure(FailureKind::invalid, odd))["message"], odd);
}

}  // namespace
}  // namespace vx
