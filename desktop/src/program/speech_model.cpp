/*
 * Pairs whisper's loader with its segment decoder, in the order ModelSteps takes them.
 */
#include "desktop/src/program/speech_model.hpp"

namespace vx::program {

transcribe::ModelSteps speech_model_steps() { return {whisper::load_whisper, whisper::decode_segments}; }

}  // namespace vx::program
