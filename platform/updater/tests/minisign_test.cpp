/*
 * Checks signature verification and the version check on the trusted comment against real
 * signatures, made by the minisign tool through TestKey with a fresh key pair. A good signature
 * yields its comment, which is then matched against an offered version. The refusal test starts
 * from inputs that verify and alters the bytes, the signature or the key, so a refusal can be
 * traced to that change.
 */
#include <gtest/gtest.h>

#include "platform/updater/minisign.hpp"
#include "platform/updater/tests/signing.hpp"

namespace vx::platform::updater {
namespace {

using testing::TestKey;

// The default signs the hash of the bytes, while passing true selects the form that signs the
// bytes themselves. One public key must verify both.
TEST(Minisign, AcceptsBothSignatureFormsOfTheKey) {
    TestKey key;
    const std::string bytes = "the artifact's bytes";
    EXPECT_TRUE(verify_minisign(bytes, key.sign_base64(bytes), key.public_key_base64()));
    EXPECT_TRUE(verify_minisign(bytes, key.sign_base64(bytes, true), key.public_key_base64()));
}

TEST(Minisign, AGoodSignatureAnswersItsTrustedComment) {
    TestKey key;
    const std::string bytes = "the artifact's bytes";
    auto comment = verify_minisign(bytes, key.sign_base64(bytes, false, "2.1.0"), key.public_key_base64());
    // The comment is dereferenced below, so a failed verification has to end the test here.
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_TRUE(comment->starts_with("timestamp:")) << *comment;
    EXPECT_NE(comment->find("\tfile:Vestrolux_2.1.0_x86_64.tar.gz"), std::string::npos) << *comment;
    EXPECT_TRUE(comment_names_version(*comment, "2.1.0"));
    EXPECT_FALSE(comment_names_version(*comment, "2.2.0"));
}

// The version must equal a whole field between underscores. "11.2.0" and "1.2.0-beta.1" both
// contain "1.2.0" yet must not match. The last row has an empty field between two underscores,
// which an empty version must not match either.
TEST(Minisign, TheCommentMustNameTheOfferedVersionAsAFieldOfTheFileName) {
    const struct {
        std::string_view comment;
        std::string_view version;
        bool names;
    } cases[] = {
        {"timestamp:1700000000\tfile:Vestrolux_1.2.0_x86_64.tar.gz\thashed", "1.2.0", true},
        {"timestamp:1700000000\tfile:Vestrolux_1.2.0_x86_64.tar.gz", "1.2.0", true},
        {"timestamp:1700000000\tfile:Vestrolux_1.2.0-beta.1_x86_64.tar.gz", "1.2.0-beta.1", true},
        {"timestamp:1700000000\tfile:Vestrolux_1.1.0_x86_64.tar.gz\thashed", "1.2.0", false},  // an older release
        {"timestamp:1700000000\tfile:Vestrolux_1.2.0-beta.1_x86_64.tar.gz", "1.2.0", false},
        {"timestamp:1700000000\tfile:Vestrolux_11.2.0_x86_64.tar.gz", "1.2.0", false},
        {"timestamp:1700000000\tfile:Vestrolux_1.2.0.1_x86_64.tar.gz", "1.2.0", false},
        {"timestamp:1700000000\tfile:artifact.tar.gz", "1.2.0", false},
        {"timestamp:1700000000\tnote:Vestrolux_1.2.0_x86_64.tar.gz", "1.2.0", false},
        {"timestamp:1700000000 file:Vestrolux_1.2.0_x86_64.tar.gz", "1.2.0", false},
        {"test artifact", "1.2.0", false},
        {"", "1.2.0", false},
        {"timestamp:1700000000\tfile:Vestrolux__x86_64.tar.gz", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(comment_names_version(c.comment, c.version), c.names) << c.comment;
}

TEST(Minisign, RefusesEveryAlteration) {
    TestKey key;
    // Its signature is well formed and good under its own key, so that row fails for the key
    // alone.
    TestKey other;
    const std::string bytes(4096, 'a');
    const std::string good = key.sign_base64(bytes);
    std::string flipped = bytes;
    // Flipping the lowest bit changes one byte in the middle and keeps the length at 4096.
    flipped[2000] ^= 1;
    // The version a comment names cannot be raised: the comment is signed too.
    std::string comment_changed = key.signature_file_of(bytes);
    // The helper signs as version 1.0.0 by default, so the text is found. The replacement is also
    // seven characters long, which leaves the layout of the signature file as it was.
    comment_changed.replace(comment_changed.find("_1.0.0_"), 7, "_9.9.9_");

    const struct {
        const char* name;
        std::string bytes;
        std::string signature;
        std::string key;
    } cases[] = {
        {"other key", bytes, other.sign_base64(bytes), key.public_key_base64()},
        {"flipped byte", flipped, good, key.public_key_base64()},
        {"bad base64 signature", bytes, "@@not base64@@", key.public_key_base64()},
        {"bad base64 key", bytes, good, "@@"},
        {"empty key", bytes, good, ""},
        {"empty signature", bytes, "", key.public_key_base64()},
        {"trusted comment changed", bytes, testing::base64(comment_changed), key.public_key_base64()},
        {"key file of another shape", bytes, good, testing::base64("untrusted comment: x\nAAAA\n")},
    };
    // Each row is checked even if an earlier one fails, and the name tells which input was
    // accepted.
    for (const auto& c : cases) EXPECT_FALSE(verify_minisign(c.bytes, c.signature, c.key)) << c.name;
}

}  // namespace
}  // namespace vx::platform::updater
