// The decoder rewrite against small ONNX models written here in the protocol-buffer form: a merged
// decoder's If node whose branches compute a cross-attention softmax, and a plain graph. The rewritten
// model is run by the real runtime and answers the softmax under its new name, in either branch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>

#include "desktop/src/onnx/onnx.hpp"
#include "desktop/src/whisper/graph.hpp"

namespace vx::whisper {
namespace {

// Writes seven bits to a byte, lowest first, with the top bit set on every byte but the last. 300
// becomes 0xAC 0x02, and 0 still writes one byte.
void varint(std::string& out, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    out.push_back(static_cast<char>(value));
}
// A length-delimited field: the tag, the payload's size, then the payload. Strings and nested
// messages share this form, so messages are built from the inside out by passing one encoded
// message as the payload of the next.
std::string bytes(std::uint32_t number, std::string_view payload) {
    std::string out;
    varint(out, (std::uint64_t{number} << 3) | 2);
    varint(out, payload.size());
    out.append(payload);
    return out;
}
// A plain integer field, whose wire type 0 leaves the tag as the field number shifted by three:
// number(1, 8) writes 0x08 0x08.
std::string number(std::uint32_t field, std::uint64_t value) {
    std::string out;
    varint(out, std::uint64_t{field} << 3);
    varint(out, value);
    return out;
}
// ValueInfo of a tensor of the element type (1 float, 9 bool).
std::string value(std::string_view name, int type) {
    // The element type sits two messages deep, in the tensor type inside the type. No shape is
    // given, so the tests may feed any length.
    return bytes(1, name) + bytes(2, bytes(1, number(1, static_cast<std::uint64_t>(type))));
}
// The attributes arrive already encoded with their own tags and are appended as they are; an empty
// view adds nothing.
std::string node(std::string_view op, const std::vector<std::string_view>& inputs,
                 const std::vector<std::string_view>& outputs, std::string_view attributes = {}) {
    std::string out;
    for (auto input : inputs) out += bytes(1, input);
    for (auto output : outputs) out += bytes(2, output);
    out += bytes(4, op);
    out += attributes;
    return out;
}
// The layer number is part of the name: layers.1 here is what the tests ask for as layer 1 and
// read back as cross_attentions.1.
const std::string softmax = "/model/decoder/layers.1/encoder_attn/Softmax_output_0";

// Both branches: the softmax of x (the "attention"), and logits = that doubled (then) or itself (else).
std::string branch(bool doubled) {
    std::string graph = bytes(1, node("Softmax", {"x"}, {softmax}));
    // The branch declares no input of its own: x is taken from the graph around the If node. Only
    // logits_out is an output, so the softmax stays hidden until the rewrite exposes it.
    graph += bytes(
        1, doubled ? node("Add", {softmax, softmax}, {"logits_out"}) : node("Identity", {softmax}, {"logits_out"}));
    graph += bytes(2, doubled ? "then" : "else");
    graph += bytes(12, value("logits_out", 1));
    return graph;
}
// Wraps the graph as a whole model with IR version 8 and operator set 17, both of which the
// runtime reads before it accepts the graph.
std::string model_of(const std::string& graph) {
    return number(1, 8) + bytes(7, graph) + bytes(8, bytes(1, "") + number(2, 17));
}
// The softmax has the same name in both branches and does not exist in the outer graph. To answer
// it, the rewrite has to carry it out of each branch and through the If node. The 5 in field 20
// marks an attribute as a graph.
std::string merged_decoder() {
    const std::string attributes = bytes(5, bytes(1, "then_branch") + bytes(6, branch(true)) + number(20, 5)) +
                                   bytes(5, bytes(1, "else_branch") + bytes(6, branch(false)) + number(20, 5));
    std::string graph = bytes(1, node("If", {"use_cache_branch"}, {"logits"}, attributes));
    graph += bytes(2, "decoder");
    graph += bytes(11, value("x", 1)) + bytes(11, value("use_cache_branch", 9));
    graph += bytes(12, value("logits", 1));
    return model_of(graph);
}
// Here the softmax is already in the top graph, so there is no If node to pass through and no
// use_cache_branch input.
std::string plain_decoder() {
    std::string graph = bytes(1, node("Softmax", {"x"}, {softmax})) + bytes(1, node("Identity", {softmax}, {"logits"}));
    graph += bytes(2, "decoder") + bytes(11, value("x", 1)) + bytes(12, value("logits", 1));
    return model_of(graph);
}

// The runtime library is opened through the callback, and the model goes into an anonymous memory
// file because Session::load takes a descriptor. Both descriptors are owned by UniqueFd, so an
// early return closes them too.
Result<onnx::Session> session_of(std::string_view model) {
    VX_TRY_VOID(onnx::onnx_environment([]() -> Result<UniqueFd> {
        UniqueFd file(::open(VX_ONNX_RUNTIME_FILE, O_RDONLY | O_CLOEXEC));
        if (!file) return std::unexpected(os_failure(errno));
        return file;
    }));
    UniqueFd memory(::memfd_create("graph-test", MFD_CLOEXEC));
    if (!memory || ::write(memory.get(), model.data(), model.size()) != static_cast<ssize_t>(model.size()))
        return std::unexpected(os_failure(errno));
    return onnx::Session::load(memory.get(), 1);
}

TEST(ExposeCrossAttention, TheRewrittenDecoderAnswersTheSoftmaxInEitherBranch) {
    const std::uint64_t layers[] = {1};
    // Both models go through the same checks; where they differ, the code compares the bytes with
    // a newly built merged decoder, which is always the same.
    for (const auto& model : {merged_decoder(), plain_decoder()}) {
        auto rewritten = expose_cross_attention(model, layers);
        ASSERT_TRUE(rewritten) << rewritten.error().message;
        auto session = session_of(*rewritten);
        ASSERT_TRUE(session) << session.error().message;
        const float values[] = {0.0F, 1.0F, 2.0F};
        const std::int64_t shape[] = {3};
        const auto x = *onnx::Tensor::floats(values, shape);
        // The softmax of 0, 1 and 2 divides each exponential by this sum, about 11.107, so the
        // last value is 7.389 / 11.107, or about 0.665.
        const float sum = 1.0F + std::exp(1.0F) + std::exp(2.0F);
        for (const bool cached : {false, true}) {
            const bool flag_value[] = {cached};
            const std::int64_t flag_shape[] = {1};
            const auto flag = *onnx::Tensor::booleans(flag_value, flag_shape);
            std::vector<onnx::NamedTensor> inputs = {{"x", &x}};
            // The plain graph has no such input, so the flag is fed only to the merged one, and
            // both passes of the loop run the plain graph alike.
            if (model == merged_decoder()) inputs.push_back({"use_cache_branch", &flag});
            const std::string outputs[] = {"logits", "cross_attentions.1"};
            auto answered = session->run(inputs, outputs);
            ASSERT_TRUE(answered) << answered.error().message;
            ASSERT_TRUE((*answered)[1]);
            const auto attention = (*answered)[1]->float_values();
            ASSERT_EQ(attention.size(), 3u);
            EXPECT_NEAR(attention[2], std::exp(2.0F) / sum, 1e-6);
            // Only the then branch adds the softmax to itself, so the last logit is about 1.33
            // with the flag set and 0.665 otherwise. This shows that the exposed output comes from
            // the branch that ran.
            const bool doubled = model == merged_decoder() && cached;
            EXPECT_NEAR((*answered)[0]->float_values()[2], (doubled ? 2 : 1) * attention[2], 1e-6);
        }
        // Already answering: the bytes stay as they are.
        EXPECT_EQ(*expose_cross_attention(*rewritten, layers), *rewritten);
    }
}

TEST(ExposeCrossAttention, RefusesWhatItCannotRewrite) {
    // The model names only layer 1, so asking for layer 2 must fail instead of giving back a model
    // without that output.
    const std::uint64_t missing[] = {2};
    auto absent = expose_cross_attention(merged_decoder(), missing);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), failure(FailureKind::invalid, "the decoder has no cross-attention for layer 2"));
    const std::uint64_t layers[] = {1};
    // One text breaks off inside a number whose continuation bits are all set, the other is plain
    // words. Both have to come back as a failure of kind invalid.
    for (std::string_view junk : {std::string_view("\xff\xff\xff"), std::string_view("not a model at all")}) {
        auto refused = expose_cross_attention(junk, layers);
        ASSERT_FALSE(refused) << junk;
        EXPECT_EQ(refused.error().kind, FailureKind::invalid);
    }
}

}  // namespace
}  // namespace vx::whisper
