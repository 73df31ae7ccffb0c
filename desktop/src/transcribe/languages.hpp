#pragma once
// The languages the speech model knows, the person's own language from the locale environment, and
// the languages' names in that language (ICU).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::transcribe {

// In the order of the model's language tokens.
inline constexpr std::array<std::string_view, 99> k_language_codes = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};

// Reads one environment variable; nothing when unset.
using Environment = std::function<std::optional<std::string>(std::string_view)>;
Environment process_environment();

// The person's interface language as the locale environment gives it, cut to its language part and
// lower-cased ("pt_BR.UTF-8" → "pt"); nothing for an unset, "C" or "POSIX" locale.
std::optional<std::string> interface_language(const Environment& environment);
// The locale to name languages in: its language with the script and region the locale environment
// gives, as ICU spells them ("zh_TW.UTF-8" → "zh_TW", "sr_RS@latin" → "sr_Latn_RS"); nothing as for
// `interface_language`.
std::optional<std::string> display_locale(const Environment& environment);
// The model's code for that language, when the model knows it; English for no locale or the C one.
std::optional<std::string> default_language(const Environment& environment);

struct LanguageOption {
    std::string id;
    std::string name;
    friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
};

// Every language the model knows, named in `display` (a language code), sorted by the lower-cased
// names as UTF-8 bytes; a language without a name there carries its code.
std::vector<LanguageOption> language_list(std::string_view display);

}  // namespace vx::transcribe
