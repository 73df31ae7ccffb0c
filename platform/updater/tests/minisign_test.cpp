#include <gtest/gtest.h>

#include "platform/updater/minisign.hpp"
#include "platform/updater/tests/signing.hpp"

namespace vx::platform::updater {
namespace {

using testing::TestKey;

TEST(Minisign, AcceptsBothSignatureFormsOfTheKey) {
    TestKey key;
    const std::string bytes = "the artifact's bytes";
    EXPECT_TRUE(verify_minisign(bytes, key.sign_base64(bytes), key.public_key_base64()));
    EXPECT_TRUE(verify_minisign(bytes, key.sign_base64(bytes, true), key.public_key_base64()));
}

TEST(Minisign, RefusesEveryAlteration) {
    TestKey key;
    TestKey other;
    const std::string bytes(4096, 'a');
    const std::string good = key.sign_base64(bytes);
    std::string flipped = bytes;
    flipped[2000] ^= 1;
    std::string comment_changed = key.signature_file_of(bytes);
    comment_changed.replace(comment_changed.find("test artifact"), 13, "test artefact");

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
    for (const auto& c : cases) EXPECT_FALSE(verify_minisign(c.bytes, c.signature, c.key)) << c.name;
}

}  // namespace
}  // namespace vx::platform::updater
