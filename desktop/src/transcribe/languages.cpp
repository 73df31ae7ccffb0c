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

std::optional<std::string> interface_language(const Environment& environment) {
    auto locale = non_empty(environment, "LC_ALL");
    if (!locale) locale = non_empty(environment, "LC_MESSAGES");
    if (!locale) locale = non_empty(environment, "LANG");
    if (!locale || *locale == "C" || *locale == "POSIX") return std::nullopt;
    // LANGUAGE lists the person's languages in order; only the first counts.
    std::string name = *locale;
    if (auto list = non_empty(environment, "LANGUAGE")) name = list->substr(0, list->find(':'));
    name = name.substr(0, name.find_first_of(".@"));
    name = name.substr(0, name.find_first_of("_-"));
    if (name.empty()) return std::nullopt;
    std::ranges::transform(name, name.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return name;
}

std::optional<std::string> default_language(const Environment& environment) {
    auto code = interface_language(environment);
    if (!code) return std::nullopt;
    for (auto [locale, model] : k_locale_to_model)
        if (*code == locale) code = std::string(model);
    if (std::ranges::find(k_language_codes, *code) == k_language_codes.end()) return std::nullopt;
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
