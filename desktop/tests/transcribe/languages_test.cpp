// The person's language from the locale environment, and the model's languages named through ICU.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "desktop/src/transcribe/languages.hpp"
#include "desktop/src/transcribe/setup.hpp"

namespace vx::transcribe {
namespace {

// The returned function owns its map. A name not in the map is absent, while one set to "" comes
// back as an empty string, so the cases can tell unset from empty.
Environment environment_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(Languages, DefaultFromTheLocaleEnvironment) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> language;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG; an empty value is passed over.
    // LANGUAGE overrides them with its first entry, but not when the locale is POSIX. Some codes
    // change on the way to the model's own: nb gives no, fil gives tl, jv gives jw. A language
    // without a match, such as yue, gives none, and "yue:en" does not move on to en.
    const Case cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "pt_BR.UTF-8"}}, "pt"},
        {{{"LANG", "zh_TW"}}, "zh"},
        {{{"LANG", "nb_NO.UTF-8"}}, "no"},
        {{{"LANG", "fil_PH"}}, "tl"},
        {{{"LANG", "jv_ID"}}, "jw"},
        {{{"LANG", "EN_GB"}}, "en"},
        {{{"LANG", "iw_IL"}}, "he"},
        {{{"LANG", "haw_US"}}, "haw"},
        {{{"LANG", "sr_RS@latin"}}, "sr"},
        {{{"LANG", "yue_HK"}}, std::nullopt},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, "en"},
        {{}, "en"},
        {{{"LANG", ""}}, "en"},
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "es_ES"}}, "fr"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}, {"LANG", "es_ES"}}, "de"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de:en"}}, "de"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "yue:en"}}, std::nullopt},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", ""}}, "en"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& [k, v] : c.environment) shown.append(k).append("=").append(v).append(" ");
        EXPECT_EQ(default_language(environment_of(c.environment)), c.language) << shown;
    }
}

// Names follow the locale's script and region, not only its language: Taiwan reads Traditional
// characters, and a Serbian locale with the latin modifier Latin letters.
TEST(Languages, NamesFollowTheLocalesScriptAndRegion) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> locale;
        std::string danish;  // the name of "da" in that locale
    };
    // The encoding and the euro modifier are dropped, while the latin modifier becomes the script:
    // sr_RS@latin turns into sr_Latn_RS. The C locale names no language, so there is no display
    // locale.
    const Case cases[] = {
        {{{"LANG", "zh_TW.UTF-8"}}, "zh_TW", "丹麥文"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh_CN", "丹麦语"},
        {{{"LANG", "sr_RS@latin"}}, "sr_Latn_RS", "danski"},
        {{{"LANG", "sr_RS.UTF-8"}}, "sr_RS", "дански"},
        {{{"LANGUAGE", "zh_HK:en"}, {"LANG", "en_US.UTF-8"}}, "zh_HK", "丹麥文"},
        {{{"LANG", "de_DE.UTF-8@euro"}}, "de_DE", "Dänisch"},
        {{{"LANG", "C"}}, std::nullopt, "Danish"},
    };
    for (const auto& c : cases) {
        const auto locale = display_locale(environment_of(c.environment));
        EXPECT_EQ(locale, c.locale) << c.environment.begin()->second;
        // Without a display locale the names are asked for in English, which is why the C case
        // expects "Danish".
        const auto list = language_list(locale.value_or("en"));
        const auto danish = std::ranges::find(list, std::string("da"), &LanguageOption::id);
        // Stops the test before the next line would read through the end of the list.
        ASSERT_NE(danish, list.end());
        EXPECT_EQ(danish->name, c.danish) << c.environment.begin()->second;
    }
}

TEST(Languages, NamesInThePersonsLanguageSortedByName) {
    auto english = language_list("en");
    ASSERT_EQ(english.size(), 99u);
    EXPECT_EQ(english.front(), (LanguageOption{"af", "Afrikaans"}));
    // An id that is not in the list gives an empty name, so a missing language fails the
    // comparisons below instead of crashing.
    auto named = [](const std::vector<LanguageOption>& list, std::string_view id) {
        for (const auto& l : list)
            if (l.id == id) return l.name;
        return std::string();
    };
    EXPECT_EQ(named(english, "jw"), "Javanese") << "asked as jv";
    EXPECT_EQ(named(english, "de"), "German");
    auto german = language_list("de");
    // The count is the same as in English: the display language changes the names and their order,
    // not which languages are offered.
    ASSERT_EQ(german.size(), 99u);
    EXPECT_EQ(named(german, "de"), "Deutsch");
    EXPECT_EQ(named(german, "en"), "Englisch");
    // Byte order of the lower-cased names: an "Ä" sorts after every ASCII letter, as its UTF-8 bytes do.
    auto lower = [](std::string text) {
        // Only A to Z are changed, by adding 32; the bytes of other letters stay as they are.
        for (auto& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return text;
    };
    // In UTF-8 each byte of a character outside ASCII is 0x80 or above, so one such byte is enough
    // to rule a name out.
    auto ascii = [](const std::string& text) {
        return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    for (std::size_t i = 1; i < german.size(); ++i) {
        // Order is checked only between neighbours that are both plain ASCII, as the simple
        // lower-casing here says nothing about letters such as "Ä".
        if (ascii(german[i - 1].name) && ascii(german[i].name)) {
            EXPECT_LE(lower(german[i - 1].name), lower(german[i].name)) << german[i].name;
        }
    }
    EXPECT_EQ(named(german, "ar"), "Arabisch");
    // Only that there is a name is checked, not its wording.
    EXPECT_GT(named(german, "am").size(), 0u);
}

TEST(Languages, JobIdsAndCodes) {
    // 64 characters is the longest job id: 65 is refused below, and so are the empty id, the
    // underscore and the dot. A hyphen is allowed.
    EXPECT_TRUE(is_job_id(std::string(64, 'a')));
    EXPECT_TRUE(is_job_id("job-1"));
    for (const std::string& bad : {std::string(65, 'a'), std::string(), std::string("a_b"), std::string("a.b")})
        EXPECT_FALSE(is_job_id(bad)) << bad;
    // Unlike job ids, language codes may hold an underscore as well as a hyphen. An empty code and
    // one of 36 characters are refused.
    EXPECT_TRUE(is_language_code("zh-Hans"));
    EXPECT_TRUE(is_language_code("haw"));
    EXPECT_TRUE(is_language_code("pt_BR"));
    EXPECT_FALSE(is_language_code(std::string(36, 'a')));
    EXPECT_FALSE(is_language_code(""));
}

}  // namespace
}  // namespace vx::transcribe
