// A minimal reader and writer of the protocol-buffer wire form: enough to copy an ONNX model field by
// field and append outputs to its graph, its If node and that node's two branches.
#include "desktop/src/whisper/graph.hpp"

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace vx::whisper {
namespace {

// Field numbers of the ONNX messages touched here.
constexpr std::uint32_t kModelGraph = 7;
// Field numbers have meaning only inside their own message type: 1 is a node in a graph, an input
// in a node and a name in a value info. Each constant must be used with a payload of the matching
// type.
constexpr std::uint32_t kGraphNode = 1;
constexpr std::uint32_t kGraphOutput = 12;
constexpr std::uint32_t kNodeInput = 1;
constexpr std::uint32_t kNodeOutput = 2;
constexpr std::uint32_t kNodeName = 3;
constexpr std::uint32_t kNodeOpType = 4;
constexpr std::uint32_t kNodeAttribute = 5;
constexpr std::uint32_t kAttributeGraph = 6;
constexpr std::uint32_t kValueInfoName = 1;
constexpr std::uint32_t kValueInfoType = 2;
// The wire type in which strings and nested messages are both written: a varint length, then that
// many bytes.
constexpr int kLengthDelimited = 2;

// One field of a message, as views into the message it was split from, which must stay alive and
// unchanged while they are used.
struct Field {
    std::uint32_t number = 0;
    int wire = 0;
    std::string_view payload;  // length-delimited fields: their bytes
    // Lets rebuild copy an untouched field byte for byte, whatever its wire type.
    std::string_view whole;    // the field as written, key included
};

// Takes seven bits from each byte, lowest group first, until a byte has its top bit clear: AC 02
// gives 44 + (2 << 7) = 300. False when the input ends early or ten bytes pass without a last one.
// The bytes read are removed from the view in either case.
bool read_varint(std::string_view& in, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) return false;
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// Splits one level only; nested messages stay as payloads to be split by a further call. An empty
// message gives an empty list, which differs from the nullopt of a malformed one.
std::optional<std::vector<Field>> fields_of(std::string_view message) {
    std::vector<Field> fields;
    while (!message.empty()) {
        const auto start = message;
        std::uint64_t key = 0;
        if (!read_varint(message, key)) return std::nullopt;
        // The low three bits of the key are the wire type and the rest is the number: 0x62 is 98,
        // so field 12 with wire type 2.
        Field field{.number = static_cast<std::uint32_t>(key >> 3), .wire = static_cast<int>(key & 7)};
        std::uint64_t skipped = 0;
        switch (field.wire) {
            case 0:
                if (!read_varint(message, skipped)) return std::nullopt;
                break;
            case 1:
                if (message.size() < 8) return std::nullopt;
                message.remove_prefix(8);
                break;
            case kLengthDelimited: {
                std::uint64_t length = 0;
                // The length is compared with what is left before it is used, so a payload cannot
                // reach past the message.
                if (!read_varint(message, length) || length > message.size()) return std::nullopt;
                field.payload = message.substr(0, static_cast<std::size_t>(length));
                message.remove_prefix(static_cast<std::size_t>(length));
                break;
            }
            case 5:
                if (message.size() < 4) return std::nullopt;
                message.remove_prefix(4);
                break;
            default: return std::nullopt;  // groups are not written by ONNX
        }
        // What was consumed since start is the difference of the two sizes, and that covers the
        // key, any length and the value.
        field.whole = start.substr(0, start.size() - message.size());
        fields.push_back(field);
    }
    return fields;
}

// The inverse of read_varint: 300 is written as AC 02, and zero still takes one byte.
void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// The length goes before the payload, so a nested message has to be complete before it is written
// into its parent. Field 4 with "If" becomes 22 02 and the two letters.
void put_bytes(std::string& out, std::uint32_t number, std::string_view payload) {
    put_varint(out, (static_cast<std::uint64_t>(number) << 3) | kLengthDelimited);
    put_varint(out, payload.size());
    out.append(payload);
}

// An output of 32-bit floats of any shape.
std::string float_value_info(std::string_view name) {
    std::string info;
    put_bytes(info, kValueInfoName, name);
    put_bytes(info, kValueInfoType, std::string_view("\x0A\x02\x08\x01", 4));  // tensor_type { elem_type: FLOAT }
    return info;
}

// The message copied with each length-delimited field of `number` replaced by what `replace` makes of
// its payload (nothing: kept), then `appended` written at its end.
template <typename Replace>
Result<std::string> rebuild(std::string_view message, std::uint32_t number, Replace replace,
                            std::string_view appended = {}) {
    const auto fields = fields_of(message);
    if (!fields) return std::unexpected(failure(FailureKind::invalid, "the decoder file is not an ONNX model"));
    std::string out;
    out.reserve(message.size() + appended.size() + 64);
    for (const auto& field : *fields) {
        if (field.number == number && field.wire == kLengthDelimited) {
            // A failure from replace ends the whole copy. A changed payload is written with a new
            // length, so when calls to rebuild are nested, the length at every enclosing level is
            // brought up to date.
            std::optional<std::string> changed = VX_TRY(replace(field.payload));
            if (changed) {
                put_bytes(out, number, *changed);
                continue;
            }
        }
        out.append(field.whole);
    }
    // Elements of a repeated field keep the order in which they appear in the message, so appended
    // ones come after those already there.
    out.append(appended);
    return out;
}

// The strings of one repeated field, or of one field of each message of a repeated field.
std::vector<std::string_view> strings_of(std::string_view message, std::uint32_t number) {
    std::vector<std::string_view> found;
    // A message that cannot be split gives an empty list, the same answer as one that lacks the
    // field.
    if (const auto fields = fields_of(message))
        for (const auto& field : *fields)
            if (field.number == number && field.wire == kLengthDelimited) found.push_back(field.payload);
    return found;
}
std::vector<std::string_view> output_names(std::string_view graph) {
    std::vector<std::string_view> names;
    for (const auto info : strings_of(graph, kGraphOutput))
        for (const auto name : strings_of(info, kValueInfoName)) names.push_back(name);
    return names;
}
// Collects the outputs of the nodes directly in this graph. Those inside the branches of an If
// node are not seen, which is why each branch is searched separately.
std::set<std::string_view> node_outputs(std::string_view graph) {
    std::set<std::string_view> names;
    for (const auto node : strings_of(graph, kGraphNode))
        for (const auto name : strings_of(node, kNodeOutput)) names.insert(name);
    return names;
}
bool is_if_node(std::string_view node) {
    const auto ops = strings_of(node, kNodeOpType);
    return ops.size() == 1 && ops[0] == "If";
}

// Has to match the tensor name in the model character for character, as it is both searched for
// and written as an output name.
std::string softmax_of(std::uint64_t layer) {
    return fmt::format("/model/decoder/layers.{}/encoder_attn/Softmax_output_0", layer);
}

CommandFailure no_attention(std::uint64_t layer) {
    return failure(FailureKind::invalid, fmt::format("the decoder has no cross-attention for layer {}", layer));
}

}  // namespace

// Works from the outside in, with one lambda per level: graph, node, attribute, branch. The layers
// should be distinct, since each one adds an output name and names may not repeat.
Result<std::string> expose_cross_attention(std::string_view model, std::span<const std::uint64_t> layers) {
    const auto graphs = strings_of(model, kModelGraph);
    if (graphs.size() != 1) return std::unexpected(failure(FailureKind::invalid, "the decoder file has no graph"));
    const auto answered = output_names(graphs[0]);
    // Stays true for an empty list of layers, so the model then comes back as a plain copy.
    bool complete = true;
    for (const auto layer : layers)
        if (std::ranges::find(answered, fmt::format("cross_attentions.{}", layer)) == answered.end()) complete = false;
    if (complete) return std::string(model);

    std::string graph_outputs;
    for (const auto layer : layers)
        graph_outputs += [&] {
            std::string field;
            put_bytes(field, kGraphOutput, float_value_info(fmt::format("cross_attentions.{}", layer)));
            return field;
        }();

    // A branch of the If node: the softmax outputs become its outputs, in layer order.
    const auto branch = [&](std::string_view subgraph) -> Result<std::optional<std::string>> {
        // An If node pairs its outputs with those of its branches by position, not by name. The
        // new ones are therefore appended in the order of layers here and in the node lambda. With
        // two outputs before and layers 3 and 5, positions 2 and 3 belong to layers 3 and 5 in
        // both branches and in the node.
        const auto made = node_outputs(subgraph);
        std::string outputs;
        for (const auto layer : layers) {
            if (!made.contains(softmax_of(layer))) return std::unexpected(no_attention(layer));
            put_bytes(outputs, kGraphOutput, float_value_info(softmax_of(layer)));
        }
        return VX_TRY(rebuild(
            subgraph, kGraphOutput, [](std::string_view) -> Result<std::optional<std::string>> { return std::nullopt; },
            outputs));
    };
    const auto attribute = [&](std::string_view payload) -> Result<std::optional<std::string>> {
        // Attributes without a graph are kept as they are. Those holding a branch are rebuilt,
        // whatever their name.
        if (strings_of(payload, kAttributeGraph).empty()) return std::nullopt;
        return VX_TRY(rebuild(payload, kAttributeGraph, branch));
    };
    bool had_if = false;
    const auto node = [&](std::string_view payload) -> Result<std::optional<std::string>> {
        // Only the first If node is changed, as a second one would define the same
        // cross_attentions names again.
        if (had_if || !is_if_node(payload)) return std::nullopt;
        had_if = true;
        std::string outputs;
        for (const auto layer : layers) put_bytes(outputs, kNodeOutput, fmt::format("cross_attentions.{}", layer));
        return VX_TRY(rebuild(payload, kNodeAttribute, attribute, outputs));
    };

    const auto graph = [&](std::string_view payload) -> Result<std::optional<std::string>> {
        // This call must come before the test of had_if, because the node lambda sets that flag
        // while the nodes are copied.
        auto changed = VX_TRY(rebuild(payload, kGraphNode, node));
        if (had_if) return changed.append(graph_outputs);
        // A decoder without branches: an Identity node names each softmax output.
        const auto made = node_outputs(payload);
        std::string nodes;
        for (const auto layer : layers) {
            if (!made.contains(softmax_of(layer))) return std::unexpected(no_attention(layer));
            std::string identity;
            // The softmax output keeps its name, so nodes that already read it are unaffected. The
            // Identity nodes go behind all the others because ONNX wants a node to come after
            // those that produce its inputs.
            put_bytes(identity, kNodeInput, softmax_of(layer));
            put_bytes(identity, kNodeOutput, fmt::format("cross_attentions.{}", layer));
            put_bytes(identity, kNodeName, fmt::format("cross_attentions_{}", layer));
            put_bytes(identity, kNodeOpType, "Identity");
            put_bytes(nodes, kGraphNode, identity);
        }
        return changed.append(nodes).append(graph_outputs);
    };
    return rebuild(model, kModelGraph, graph);
}

}  // namespace vx::whisper
