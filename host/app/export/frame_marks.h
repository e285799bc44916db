// What an export draws over the module's frames: the frame code, the
// timecode and an ident line burnt in, the sync flashes, and the leader's
// slate, black and countdown in place of the card. Drawn into the module's
// frame (either pixel format) before it is converted, so a frame the marks
// leave as the one before is still found to repeat it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/text_mask.h"
#include "marks/leader.h"
#include "module/frame_buffer.h"

namespace host {

struct FrameMarksSetup {
    bool code = false;      // --burn-in code
    bool timecode = false;  // --burn-in timecode
    std::string text;       // --burn-in text=...; empty: none
    bool sync = false;      // --sync: the flashes (the bursts are the audio's)
    std::optional<marks::LeaderPlan> leader;
    std::vector<std::string> slate;  // the slate's lines, top to bottom
    // The first frame's timecode, as a count of frames, and its labels.
    std::int64_t firstLabelFrame = 0;
    bool dropFrame = false;
    marks::Rate rate{25, 1};
    std::int64_t programmeFrames = 0;  // the frames after the leader

    bool Any() const { return code || timecode || !text.empty() || sync || leader.has_value(); }
    std::int64_t ProgrammeFrame() const { return leader ? leader->programmeFrame : 0; }
};

class FrameMarks {
  public:
    // Renders the text the marks need at this frame size (UsageError where
    // this build cannot draw text).
    FrameMarks(FrameMarksSetup setup, int width, int height);

    // Whether frame index shows the module's card (the leader's bars and
    // the programme), which the caller draws first; other frames are
    // painted whole by Draw.
    bool ShowsCard(std::int64_t index) const;
    // Draws frame index's marks into frame (width x height as made for).
    // Thread-safe: several frames may be drawn at once.
    void Draw(const FrameBuffer& frame, std::int64_t index) const;

  private:
    FrameMarksSetup mSetup;
    int mWidth;
    int mHeight;
    std::array<TextMask, 12> mGlyphs;  // "0123456789:;" for the timecode
    TextMask mText;
    TextMask mSlate;                   // the slate's lines stacked
    std::array<TextMask, 7> mNumbers;  // the countdown's 8 down to 2
};

}  // namespace host
