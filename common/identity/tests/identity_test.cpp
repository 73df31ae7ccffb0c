// The generated constants are the values of identity.json, character for character.
#include "common/identity/identity.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vx::identity {
namespace {

// The path comes from the VX_IDENTITY_JSON macro. A file that cannot be opened leaves the text
// empty, and parse then throws, so the test fails rather than comparing nothing.
nlohmann::json source() {
    std::ifstream file(VX_IDENTITY_JSON);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str());
}

TEST(Identity, GeneratedFromTheOneFile) {
    const auto json = source();
    // Only the fields listed here are compared, so a new constant needs its own row to be covered.
    const std::pair<std::string_view, std::string_view> fields[] = {
        {"productName", kProductName}, {"name", kName},           {"version", kVersion}, {"identifier", kIdentifier},
        {"description", kDescription}, {"appOrigin", kAppOrigin},
    };
    // at() throws on an absent field and get throws on one that is not a string, so either also
    // fails the test.
    for (const auto& [field, value] : fields) EXPECT_EQ(json.at(field).get<std::string>(), value) << field;
    // The scheme and the server name are not looked up in the JSON. They are checked against the
    // origin and the name they must agree with, so changing one without the other fails here.
    EXPECT_EQ(std::string(kAppScheme) + "://localhost", kAppOrigin);
    EXPECT_EQ(std::string(kName) + "-mcp", kServerName);
}

}  // namespace
}  // namespace vx::identity
