#pragma once
// Word times need the decoder's cross-attention weights, which the public decoder exports compute but
// do not answer. The model file (the ONNX protocol-buffer form) is rewritten before loading so that
// the weights of the wanted layers become outputs named "cross_attentions.L", nothing else changed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::whisper {

// The model as given when it already answers every "cross_attentions.L"; otherwise the same model
// with each layer's cross-attention softmax ("/model/decoder/layers.L/encoder_attn/Softmax_output_0")
// made an output: of both branches of the merged decoder's If node and of the If node itself, or of
// the graph itself for a decoder without one. `invalid` when the file is no such model.
Result<std::string> expose_cross_attention(std::string_view model, std::span<const std::uint64_t> layers);

}  // namespace vx::whisper
