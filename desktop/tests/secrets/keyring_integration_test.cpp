// Runs inside a private D-Bus session with an unlocked gnome-keyring (see CMakeLists.txt).
#include <gtest/gtest.h>

#include "desktop/src/secrets/credential_vault.hpp"
#include "platform/secret/secret.hpp"

namespace vx::secrets {
namespace {

TEST(SecretServiceKeyring, KeepsBinaryPartsAndGenerations) {
    auto keyring = platform::secret::connect_secret_service();
    ASSERT_TRUE(keyring) << keyring.error();
    CredentialVault vault("com.vestrolux.desktop/integration-" + std::to_string(::getpid()), *keyring);

    std::string text(3000, 'a');
    text[2559] = '\xC3';  // a part that ends inside a character
    text[2560] = '\xA9';
    text[100] = '\0';
    ASSERT_TRUE(vault.save(text));
    EXPECT_EQ(vault.load().value(), text);

    const auto part = (*keyring)->read(vault.part_target(1, 1)).value();
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), 2560u);

    ASSERT_TRUE(vault.save("{}"));
    EXPECT_FALSE((*keyring)->read(vault.part_target(1, 2)).value());
    EXPECT_EQ(vault.load().value(), "{}");

    ASSERT_TRUE(vault.remove());
    EXPECT_EQ(vault.load().value(), std::nullopt);
    EXPECT_FALSE((*keyring)->read(vault.part_target(2, 1)).value());
}

}  // namespace
}  // namespace vx::secrets
