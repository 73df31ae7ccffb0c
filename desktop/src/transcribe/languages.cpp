#include "desktop/src/transcribe/languages.hpp"

#include <algorithm>
#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vx::transcribe {

namespace {

// The four languages the locale names differently from the model.
constexpr std::pair<std::string_view, std::string_view> k_locale_to_model[] = {
    {"fil", "tl"}, {"jv", "jw"}, {"nb", "no"}, {"iw", "he"}};

std::optional<std::string> non_empty(const Environment& environment, std::string_view name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::string lower_utf8(const icu::UnicodeString& text) {
    icu::UnicodeString lower(text);
    lower.toLower(icu::Locale::getRoot());
    std::string out;
    lower.toUTF8String(out);
    return out;
}

}  // namespace

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

namespace {

// The locale name the person's messages follow ("sr_RS.UTF-8@latin"), whole.
std::optional<std::string> locale_name(const Environment& environment) {
    auto locale = non_empty(environment, "LC_ALL");
    if (!locale) locale = non_empty(environment, "LC_MESSAGES");
    if (!locale) locale = non_empty(environment, "LANG");
    if (!locale || *locale == "C" || *locale == "POSIX") return std::nullopt;
    // LANGUAGE lists the person's languages in order; only the first counts.
    if (auto list = non_empty(environment, "LANGUAGE")) return list->substr(0, list->find(':'));
    return locale;
}

std::string lower_ascii(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

// The scripts that glibc locale modifiers name, as ISO 15924 codes.
constexpr std::pair<std::string_view, std::string_view> k_script_modifiers[] = {
    {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"}, {"arabic", "Arab"}};

}  // namespace

std::optional<std::string> interface_language(const Environment& environment) {
    auto name = locale_name(environment);
    if (!name) return std::nullopt;
    auto language = name->substr(0, name->find_first_of(".@_-"));
    if (language.empty()) return std::nullopt;
    return lower_ascii(std::move(language));
}

std::optional<std::string> display_locale(const Environment& environment) {
    auto language = interface_language(environment);
    if (!language) return std::nullopt;
    const auto name = *locale_name(environment);
    std::string id = *language;
    if (const auto at = name.find('@'); at != std::string::npos) {
        const auto modifier = lower_ascii(name.substr(at + 1));
        for (auto [word, script] : k_script_modifiers)
            if (modifier == word) id.append("_").append(script);
    }
    const auto base = name.substr(0, name.find_first_of(".@"));
    if (const auto cut = base.find_first_of("_-"); cut != std::string::npos) {
        // "zh-Hant-TW" and "zh_TW" alike: the parts after the language, as they are.
        auto rest = base.substr(cut + 1);
        std::ranges::replace(rest, '-', '_');
        id.append("_").append(rest);
    }
    return id;
}

std::optional<std::string> default_language(const Environment& environment) {
    // No locale, or the C/POSIX one, is the untranslated interface: its messages are English, and
    // without a default the page would preselect whichever language sorts first.
    auto code = interface_language(environment).value_or("en");
    for (auto [locale, model] : k_locale_to_model)
        if (code == locale) code = std::string(model);
    if (std::ranges::find(k_language_codes, code) == k_language_codes.end()) return std::nullopt;
    return code;
}

std::vector<LanguageOption> language_list(std::string_view display) {
    icu::Locale in(std::string(display).c_str());
    struct Named {
        LanguageOption option;
        std::string key;
    };
    std::vector<Named> named;
    named.reserve(k_language_codes.size());
    for (auto code : k_language_codes) {
        std::string asked(code == "jw" ? "jv" : code);
        icu::UnicodeString name;
        icu::Locale(asked.c_str()).getDisplayLanguage(in, name);
        std::string text;
        name.toUTF8String(text);
        // ICU answers the code itself when it knows no name.
        if (text.empty() || text == asked) text = std::string(code);
        named.push_back({{std::string(code), text}, lower_utf8(icu::UnicodeString::fromUTF8(text))});
    }
    std::ranges::stable_sort(named, [](const Named& a, const Named& b) { return a.key < b.key; });
    std::vector<LanguageOption> options;
    options.reserve(named.size());
    for (auto& n : named) options.push_back(std::move(n.option));
    return options;
}

}  // namespace vx::transcribe
