// The export's frames made ahead on worker threads: each drawn by the
// module, compared with the frame before it and, where it differs,
// converted into an encoder picture, while the caller encodes and writes
// the frames before; handed back in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "export/clip_writer.h"
#include "module/frame_buffer.h"

namespace host {

// How many threads draw and convert, and how many frames may be in flight
// at once (each slot holds a module frame and, until handed on, its
// picture): at least two slots.
struct PipelineSize {
    int workers;
    int slots;
};

// For this process's cores (those it may run on) and frames of
// bytesPerFrame (module frame and picture together), compared with the
// frame before or not: slots enough to keep every worker busy, within a
// fixed memory budget.
PipelineSize PipelineSizeFor(std::size_t bytesPerFrame, bool compared);

// Whether two frames of one size and format hold the same pixels (alpha
// and row padding included, padding excepted).
bool SamePixels(const FrameBuffer& a, const FrameBuffer& b);

class FramePipeline {
  public:
    struct Frame {
        bool repeat = false;  // the same pixels as the frame before: no picture
        VideoPicture picture;
    };
    // Both are called on the worker threads, several at once.
    using Draw = std::function<void(const FrameBuffer& frame, std::int64_t index)>;
    using Convert = std::function<VideoPicture(const FrameBuffer& frame)>;

    struct Shape {
        std::int32_t width;
        std::int32_t height;
        std::uint32_t pixelFormat;
    };

    // reuse: frames are compared with the one before (else every frame is
    // converted). The workers start at once.
    FramePipeline(const Shape& shape, std::int64_t frameCount, bool reuse, PipelineSize size,
                  Draw draw, Convert convert);
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;
    // Stops the workers (frames not handed on are dropped) and joins them.
    ~FramePipeline();

    // The next frame in order, waiting for it; the first error a worker
    // met is thrown here, and no frame after it is handed on.
    Frame Next();

  private:
    enum class State { kFree, kDrawing, kDrawn, kDone };
    struct Slot {
        explicit Slot(const Shape& shape) : frame(shape.width, shape.height, shape.pixelFormat) {}
        FrameBuffer frame;
        std::int64_t index = -1;
        State state = State::kFree;
        Frame result;
    };

    Slot& SlotOf(std::int64_t index) {
        return mSlots[static_cast<std::size_t>(index) % mSlots.size()];
    }
    void Work();
    Frame Make(Slot& slot, std::int64_t index, std::unique_lock<std::mutex>& lock);
    void Stop();

    const std::int64_t mCount;
    const bool mReuse;
    const Draw mDraw;
    const Convert mConvert;
    std::deque<Slot> mSlots;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::int64_t mClaimed = 0;  // frames a worker has taken
    std::int64_t mHanded = 0;   // frames Next has handed on
    bool mStop = false;
    std::exception_ptr mError;
    std::vector<std::thread> mWorkers;
};

}  // namespace host
