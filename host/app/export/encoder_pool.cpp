#include "export/encoder_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <utility>

#include "ffmpeg/ffmpeg_errors.h"
#include "host_error.h"

namespace host {

EncoderPool::EncoderPool(std::vector<AVCodecContext*> encoders, std::size_t limit)
    : mLimit(std::max(limit, encoders.size())) {
    try {
        for (AVCodecContext* encoder : encoders) {
            mThreads.emplace_back([this, encoder] { Work(encoder); });
        }
    } catch (...) {
        {
            const std::lock_guard lock(mMutex);
            mStop = true;
        }
        mChanged.notify_all();
        for (std::thread& thread : mThreads) {
            thread.join();
        }
        throw;
    }
}

EncoderPool::~EncoderPool() {
    {
        const std::lock_guard lock(mMutex);
        mStop = true;
    }
    mChanged.notify_all();
    for (std::thread& thread : mThreads) {
        thread.join();
    }
}

bool EncoderPool::HasRoom() {
    const std::lock_guard lock(mMutex);
    return mOrder.size() < mLimit;
}

void EncoderPool::Send(const AVFrame* frame) {
    FramePtr reference(av_frame_clone(frame));
    if (!reference) {
        throw HostError("out of memory");
    }
    {
        const std::lock_guard lock(mMutex);
        mOrder.push_back(frame->pts);
        mQueue.push_back(std::move(reference));
    }
    mChanged.notify_all();
}

void EncoderPool::Drain() {
    {
        const std::lock_guard lock(mMutex);
        mDraining = true;
    }
    mChanged.notify_all();
}

bool EncoderPool::Receive(AVPacket* packet, bool wait) {
    std::unique_lock lock(mMutex);
    for (;;) {
        if (mError) {
            std::rethrow_exception(mError);
        }
        if (mOrder.empty()) {
            return false;
        }
        if (const auto found = mDone.find(mOrder.front()); found != mDone.end()) {
            av_packet_move_ref(packet, found->second.get());
            mDone.erase(found);
            mOrder.pop_front();
            return true;
        }
        if (mDrained == mThreads.size()) {
            throw HostError("the video encoder did not give every frame's packet");
        }
        if (!wait) {
            return false;
        }
        mChanged.wait(lock);
    }
}

// Takes the frames in turn with the other encoders; once the pool drains
// and no frame is left, drains its encoder.
void EncoderPool::Work(AVCodecContext* encoder) {
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStop || !mQueue.empty() || mDraining; });
        if (mStop) {
            return;
        }
        FramePtr frame;
        if (!mQueue.empty()) {
            frame = std::move(mQueue.front());
            mQueue.pop_front();
        }
        const bool last = !frame;  // a null frame drains the encoder
        lock.unlock();
        try {
            CheckFfmpeg(avcodec_send_frame(encoder, frame.get()), "cannot encode");
            for (;;) {
                PacketPtr packet(av_packet_alloc());
                if (!packet) {
                    throw HostError("out of memory");
                }
                const int result = avcodec_receive_packet(encoder, packet.get());
                if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                    break;
                }
                CheckFfmpeg(result, "cannot encode");
                const std::int64_t pts = packet->pts;
                lock.lock();
                mDone.insert_or_assign(pts, std::move(packet));
                lock.unlock();
                mChanged.notify_all();
            }
        } catch (...) {
            lock.lock();
            if (!mError) {
                mError = std::current_exception();
            }
            mChanged.notify_all();
            return;
        }
        frame.reset();
        lock.lock();
        if (last) {
            ++mDrained;
            mChanged.notify_all();
            return;
        }
    }
}

}  // namespace host
