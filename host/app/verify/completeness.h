// Whether the file holds the whole clip: both kinds of stream, each as long
// as the file says, the audio as long as the pictures. Measured from the
// packets read, not from what the headers claim.
#pragma once

#include <string>
#include <vector>

#include "verify/media_reader.h"
#include "verify/verify_vocabulary.h"

namespace host::verify {

// A stream may fall short of the duration it is held to by this much: two
// pictures (the last one's duration is often not stored, and a container
// rounds its duration up to its own ticks) or 50 ms, whichever is longer.
inline constexpr double kShortfallPictures = 2.0;
inline constexpr double kShortfallSeconds = 0.05;

// The faults of a file read with choice: a kind of stream it lacks (unless
// choice asked for the other kind alone, or the format carries no video), a
// stream that ends early, audio and video of different lengths.
std::vector<ClipFault> CheckCompleteness(const MediaRead& read, const StreamChoice& choice);

}  // namespace host::verify
