// catalogue-pack: turns the tool catalogue's JSON files into the table compiled into both programs.
//
//   catalogue-pack <output .cpp> <defs.json> <tool.json>...
//
// The first file holds the shared schema pieces, {"$comment", "$defs"}; each further file is one tool,
// and the tools join the catalogue in the order the files are given. A tool is {"name", "title",
// "description", "annotations", "preview", "answersExports", "takesArguments", "answeredBy", "operation",
// "input", "output"} (and an optional "$comment"):
// - "annotations" holds the four MCP hints, each true or false;
// - "preview": whether the tool's answer may carry a preview picture;
// - "answersExports": whether its answer may name files it exported outside the captures folders;
// - "takesArguments": whether it takes any, which must agree with its input schema;
// - "answeredBy": "worker" (the hidden worker page runs it) or "program" (the desktop program
//   answers it itself);
// - "operation": the worker page's "<module>.<function>" that runs it, or null for a worker tool that
//   this build cannot run yet and for a tool the program answers;
// - "input" and "output": JSON Schemas.
// Shared pieces are written once under "$defs" and named with "$ref": "#/$defs/<name>" (the same
// file) or "<file>#/$defs/<name>" (another file given here, by its name).
// - An object that is only {"$ref": …} stands for the piece itself.
// - An object with other members beside "$ref" gets the piece's members in the place of "$ref" (the
//   piece must be an object, and no member may come from both): this is how lists of properties
//   that several schemas share are written.
// - A "description" may be written as an array of strings, joined with single spaces, so that no
//   line of the files has to be long.
// Every piece must be used. The schemas come out as compact JSON texts with nothing of this left in
// them. The output is rewritten only when its text changes, so an unchanged build recompiles nothing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/wire/strict_json.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The message is given in parts, so that a call inside a loop builds one text and no temporaries.
template <typename... Parts>
[[noreturn]] void fail(const Parts&... parts) {
    std::string text;
    (text.append(std::string_view(parts)), ...);
    std::fprintf(stderr, "catalogue-pack: %s\n", text.c_str());
    std::exit(1);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SourceFile {
    std::string name;  // "defs.json"
    Json defs = Json::object();
    Json tool;  // a tool's file: the tool, without its "$comment"
};

enum class FileKind { pieces, tool };

SourceFile load(const fs::path& path, FileKind kind) {
    std::string text = read_file(path);
    SourceFile file{path.filename().string()};
    // The strict reader finds a member given twice, which a plain parse would settle silently.
    if (!vx::wire::parse_strict(text, 256)) fail(file.name + " is not valid JSON, or repeats a member");
    Json doc = Json::parse(text);
    if (!doc.is_object()) fail(file.name + " must hold an object");
    if (kind == FileKind::tool) {
        doc.erase("$comment");
        file.tool = std::move(doc);
        return file;
    }
    for (const auto& [key, value] : doc.items()) {
        if (key == "$comment") continue;
        if (key == "$defs" && value.is_object()) file.defs = value;
        else fail(file.name + ": unexpected top-level member " + key);
    }
    return file;
}

class Resolver {
public:
    explicit Resolver(const std::vector<SourceFile>& files) : files_(files) {}

    Json resolve(const Json& value, const std::string& file, const std::string& where) {
        if (value.is_array()) {
            Json out = Json::array();
            for (std::size_t i = 0; i < value.size(); ++i)
                out.push_back(resolve(value[i], file, where + "/" + std::to_string(i)));
            return out;
        }
        if (!value.is_object()) return value;
        if (value.contains("$ref") && value.size() == 1) return piece(value["$ref"], file, where);
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            if (key == "$ref") {
                Json shared = piece(member, file, where);
                if (!shared.is_object()) fail(where + ": a piece merged beside other members must be an object");
                for (auto& [name, inner] : shared.items()) put(out, name, std::move(inner), where);
            } else if (key == "description" && member.is_array()) {
                put(out, key, joined(member, where), where);
            } else {
                std::string inner = where;
                inner.append("/").append(key);
                put(out, key, resolve(member, file, inner), where);
            }
        }
        return out;
    }

    void check_all_used() const {
        for (const auto& file : files_)
            for (const auto& [name, ignored] : file.defs.items())
                if (!used_.count(file.name + "#/$defs/" + name)) fail(file.name + ": piece " + name + " is never used");
    }

private:
    static void put(Json& object, const std::string& key, Json value, const std::string& where) {
        if (object.contains(key)) fail(where + ": member " + key + " comes twice");
        object[key] = std::move(value);
    }

    static Json joined(const Json& parts, const std::string& where) {
        std::string text;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].is_string()) fail(where + ": a description written in parts must be strings only");
            if (i > 0) text += ' ';
            text += parts[i].get<std::string>();
        }
        return text;
    }

    Json piece(const Json& ref, const std::string& file, const std::string& where) {
        constexpr std::string_view kDefs = "#/$defs/";
        if (!ref.is_string()) fail(where + ": $ref must be a string");
        const auto& text = ref.get_ref<const std::string&>();
        auto at = text.find(kDefs);
        if (at == std::string::npos) fail(where + ": $ref must name <file>#/$defs/<name>");
        std::string target_file = at == 0 ? file : text.substr(0, at);
        std::string name = text.substr(at + kDefs.size());
        std::string key = target_file + "#/$defs/" + name;
        for (const auto& source : files_) {
            if (source.name != target_file || !source.defs.contains(name)) continue;
            if (!open_.insert(key).second) fail(where, ": ", key, " refers to itself");
            Json out = resolve(source.defs[name], target_file, key);
            open_.erase(key);
            used_.insert(key);
            return out;
        }
        fail(where + ": no piece " + key);
    }

    const std::vector<SourceFile>& files_;
    std::set<std::string> open_;
    std::set<std::string> used_;
};

struct Tool {
    std::string name, title, description;
    bool read_only = false, destructive = false, idempotent = false, open_world = false;
    bool preview = false, answers_exports = false, takes_arguments = false, answered_by_program = false;
    std::string operation;      // empty when there is none
    std::string input, output;  // compact JSON Schema texts
};

std::string text_member(const Json& tool, const char* key, const std::string& where) {
    auto it = tool.find(key);
    if (it == tool.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        fail(where + ": needs a text " + key);
    return it->get<std::string>();
}

bool flag_member(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) fail(where + ": needs a boolean " + key);
    return it->get<bool>();
}

void read_annotations(const Json& tool, Tool& out, const std::string& where) {
    auto it = tool.find("annotations");
    if (it == tool.end() || !it->is_object() || it->size() != 4)
        fail(where + ": annotations must hold exactly the four hints");
    out.read_only = flag_member(*it, "readOnlyHint", where);
    out.destructive = flag_member(*it, "destructiveHint", where);
    out.idempotent = flag_member(*it, "idempotentHint", where);
    out.open_world = flag_member(*it, "openWorldHint", where);
    // A tool that changes nothing can neither destroy nor differ on a second call.
    if (out.read_only && (out.destructive || !out.idempotent))
        fail(where + ": a read-only tool is neither destructive nor other than idempotent");
}

void read_operation(const Json& tool, Tool& out, const std::string& where) {
    std::string answered_by = text_member(tool, "answeredBy", where);
    if (answered_by != "worker" && answered_by != "program") fail(where + ": answeredBy is worker or program");
    out.answered_by_program = answered_by == "program";
    auto it = tool.find("operation");
    if (it == tool.end()) fail(where + ": needs an operation, null when there is none");
    if (it->is_null()) return;
    if (out.answered_by_program) fail(where + ": a tool the program answers has no worker operation");
    out.operation = it->is_string() ? it->get<std::string>() : std::string();
    auto dot = out.operation.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == out.operation.size() ||
        out.operation.find('.', dot + 1) != std::string::npos)
        fail(where + ": operation must name <module>.<function>");
}

Tool read_tool(const Json& entry, const std::string& file, Resolver& resolver) {
    std::string where = file + "#" + (entry.contains("name") ? entry["name"].dump() : "?");
    const std::set<std::string> known{"name",      "title",          "description",    "annotations",
                                      "preview",   "answersExports", "takesArguments", "answeredBy",
                                      "operation", "input",          "output"};
    for (const auto& [key, ignored] : entry.items())
        if (!known.count(key)) fail(where, ": unexpected member ", key);
    Json resolved = resolver.resolve(entry, file, where);
    Tool tool{text_member(resolved, "name", where), text_member(resolved, "title", where),
              text_member(resolved, "description", where)};
    if (file != tool.name + ".json") fail(where + ": a tool's file is named after the tool");
    read_annotations(resolved, tool, where);
    tool.preview = flag_member(resolved, "preview", where);
    tool.answers_exports = flag_member(resolved, "answersExports", where);
    tool.takes_arguments = flag_member(resolved, "takesArguments", where);
    read_operation(resolved, tool, where);
    for (auto [key, text] : {std::pair{"input", &tool.input}, std::pair{"output", &tool.output}}) {
        if (!resolved.contains(key) || !resolved[key].is_object())
            fail(where + ": " + key + " must be a schema object");
        *text = resolved[key].dump(-1, ' ', false, Json::error_handler_t::strict);
    }
    // The worker page refuses any argument of a tool that takes none, so the schema must offer none.
    auto properties = resolved["input"].find("properties");
    bool offers = properties != resolved["input"].end() && properties->is_object() && !properties->empty();
    if (offers != tool.takes_arguments) fail(where + ": takesArguments disagrees with the input schema");
    return tool;
}

// A C++ string literal in pieces of at most `width` bytes, split only between UTF-8 characters.
std::string literal(std::string_view text, std::string_view indent, std::size_t width = 100) {
    std::string out = "\"";
    std::size_t line_bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        bool starts_character = (byte & 0xC0) != 0x80;
        if (line_bytes >= width && starts_character) {
            out += "\"\n";
            out += indent;
            out += "\"";
            line_bytes = 0;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) fail("a control character in a text");
                out += static_cast<char>(byte);
        }
        ++line_bytes;
    }
    return out + "\"";
}

std::string flags(const Tool& tool) {
    auto word = [](bool value) { return value ? "true" : "false"; };
    std::ostringstream out;
    out << "{" << word(tool.read_only) << ", " << word(tool.destructive) << ", " << word(tool.idempotent) << ", "
        << word(tool.open_world) << "}, " << word(tool.preview) << ", " << word(tool.answers_exports) << ", "
        << word(tool.takes_arguments) << ", " << word(tool.answered_by_program);
    return out.str();
}

std::string table_source(const std::vector<Tool>& tools) {
    std::ostringstream out;
    out << "// Generated by catalogue-pack from common/catalogue/defs.json and tools/: edit those files, not this one.\n"
        << "#include <iterator>\n\n#include \"common/catalogue/catalogue.hpp\"\n\n"
        << "namespace vx::catalogue {\nnamespace {\n\nconstexpr ToolSpec kTools[] = {\n";
    constexpr std::string_view kIndent = "     ";
    for (const auto& tool : tools) {
        out << "    {" << literal(tool.name, kIndent) << ",\n"
            << kIndent << literal(tool.title, kIndent) << ",\n"
            << kIndent << literal(tool.description, kIndent) << ",\n"
            << kIndent << literal(tool.input, kIndent) << ",\n"
            << kIndent << literal(tool.output, kIndent) << ",\n"
            << kIndent << flags(tool) << ",\n"
            << kIndent << literal(tool.operation, kIndent) << "},\n";
    }
    out << "};\n\nstatic_assert(std::size(kTools) == kToolCount);\n\n}  // namespace\n\n"
        << "std::span<const ToolSpec> tools() { return kTools; }\n\n}  // namespace vx::catalogue\n";
    return out.str();
}

int pack(int argc, char** argv) {
    if (argc < 3) fail("usage: catalogue-pack <output .cpp> <defs.json> <tool.json>...");
    std::vector<SourceFile> files;
    for (int i = 2; i < argc; ++i) files.push_back(load(argv[i], i == 2 ? FileKind::pieces : FileKind::tool));

    Resolver resolver(files);
    std::vector<Tool> tools;
    std::set<std::string> names;
    for (const auto& file : files) {
        if (file.tool.is_null()) continue;
        tools.push_back(read_tool(file.tool, file.name, resolver));
        if (!names.insert(tools.back().name).second) fail("tool " + tools.back().name + " is listed twice");
    }
    resolver.check_all_used();

    fs::path output = argv[1];
    std::string text = table_source(tools);
    std::error_code ignored;
    if (fs::exists(output, ignored) && read_file(output) == text) return 0;
    std::ofstream(output, std::ios::binary | std::ios::trunc) << text;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A library throws only on a fault of this tool (the files were read strictly before), which
    // still ends as a message and a failed build step.
    try {
        return pack(argc, argv);
    } catch (const std::exception& error) {
        fail("unexpected failure: ", error.what());
    }
}
