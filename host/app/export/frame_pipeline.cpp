#include "export/frame_pipeline.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

#include "sdk/pixel_formats.h"

namespace host {
namespace {

// Frames in flight take at most this much memory beyond the encoder's own.
constexpr std::size_t kFramesBudgetBytes = std::size_t{256} << 20;
// More workers than this wait on the encoder.
constexpr int kMaxWorkers = 4;

}  // namespace

PipelineSize PipelineSizeFor(std::size_t bytesPerFrame, bool compared) {
    // The encoder takes a thread per core; drawing and converting a frame
    // costs a fraction of encoding it, so a worker per four cores keeps
    // the encoder fed. Where frames are compared with the one before, most
    // of them repeat it: drawn and compared, never encoded, they wait on
    // the workers alone (DNxHR 60 s on four cores: 2.4-3.2 s with one,
    // 1.6-1.8 s with three), so every core but the writer's draws.
    const int cores = std::max(av_cpu_count(), 1);
    const int workers = std::clamp(compared ? cores - 1 : (cores + 2) / 4, 1, kMaxWorkers);
    // A slot for each worker, one for the frame being encoded and one for
    // the frame before it (still to be compared).
    const auto affordable = static_cast<int>(
        std::min<std::size_t>(kFramesBudgetBytes / std::max<std::size_t>(bytesPerFrame, 1), 64));
    const int slots = std::max(2, std::min(workers + 2, affordable));
    return PipelineSize{std::min(workers, slots - 1), slots};
}

bool SamePixels(const FrameBuffer& a, const FrameBuffer& b) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(a.Width()) * (a.PixelFormat() == sdk::kPixelFormatVuyaFloat
                                                   ? sdk::kBytesPerPixelVuyaFloat
                                                   : sdk::kBytesPerPixelVuya8);
    for (std::int32_t r = 0; r < a.Height(); ++r) {
        if (std::memcmp(a.Row(r), b.Row(r), rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

FramePipeline::FramePipeline(const Shape& shape, std::int64_t frameCount, bool reuse,
                             PipelineSize size, Draw draw, Convert convert)
    : mCount(frameCount), mReuse(reuse), mDraw(std::move(draw)), mConvert(std::move(convert)) {
    for (int i = 0; i < std::max(size.slots, 2); ++i) {
        mSlots.emplace_back(shape);
    }
    try {
        for (int i = 0; i < std::max(size.workers, 1); ++i) {
            mWorkers.emplace_back([this] { Work(); });
        }
    } catch (...) {
        Stop();
        throw;
    }
}

FramePipeline::~FramePipeline() {
    Stop();
}

void FramePipeline::Stop() {
    {
        const std::lock_guard lock(mMutex);
        mStop = true;
    }
    mChanged.notify_all();
    for (std::thread& worker : mWorkers) {
        worker.join();
    }
    mWorkers.clear();
}

// Frames are taken in order, each into the slot the frame a whole ring
// before it left: that slot is free once the frame after that one has been
// handed on (it was compared with it).
void FramePipeline::Work() {
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] {
            return mStop || mClaimed == mCount || SlotOf(mClaimed).state == State::kFree;
        });
        if (mStop || mClaimed == mCount) {
            return;
        }
        const std::int64_t index = mClaimed++;
        Slot& slot = SlotOf(index);
        slot.index = index;
        slot.state = State::kDrawing;
        try {
            Frame made = Make(slot, index, lock);
            if (mStop) {
                return;
            }
            slot.result = std::move(made);
            slot.state = State::kDone;
        } catch (...) {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            if (!mError) {
                mError = std::current_exception();
            }
            mStop = true;
        }
        mChanged.notify_all();
    }
}

// Draws, compares and converts one frame; called and returning with the
// lock held, it lets it go for the work.
FramePipeline::Frame FramePipeline::Make(Slot& slot, std::int64_t index,
                                         std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    mDraw(slot.frame, index);
    Frame made;
    if (mReuse && index > 0) {
        lock.lock();
        slot.state = State::kDrawn;
        mChanged.notify_all();
        // The frame before was taken first; its slot stays until this one
        // is handed on.
        const Slot& before = SlotOf(index - 1);
        mChanged.wait(lock, [this, &before] {
            return mStop || before.state == State::kDrawn || before.state == State::kDone;
        });
        if (mStop) {
            return made;
        }
        lock.unlock();
        made.repeat = SamePixels(before.frame, slot.frame);
    }
    if (!made.repeat) {
        made.picture = mConvert(slot.frame);
    }
    lock.lock();
    return made;
}

FramePipeline::Frame FramePipeline::Next() {
    std::unique_lock lock(mMutex);
    Slot& slot = SlotOf(mHanded);
    mChanged.wait(lock, [this, &slot] {
        return mError || (slot.index == mHanded && slot.state == State::kDone);
    });
    if (mError) {
        std::rethrow_exception(mError);
    }
    Frame frame = std::move(slot.result);
    if (mHanded > 0) {
        SlotOf(mHanded - 1).state = State::kFree;
    }
    ++mHanded;
    lock.unlock();
    mChanged.notify_all();
    return frame;
}

}  // namespace host
