/*
 * Runs one thread per encoder over a shared queue and hands the packets back in sending order.
 * Send appends a frame to the queue and its pts to the order list; a worker takes the frame, codes
 * it without the lock and files the packet by pts, and the receiving calls release only the packet
 * whose pts heads the list. One mutex guards this state and one condition variable announces
 * changes to it. The caller alternates ReceiveUntilRoom with Send, then calls Drain and receives
 * until false.
 */
#include "export/encoder_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <utility>

#include "ffmpeg/ffmpeg_errors.h"
#include "host_error.h"

namespace host {

// Both limits are raised where needed: 4 encoders with frames 2 and packets 3 give 4 and 4.
// mPackets reads mFrames, so mFrames must stay declared first.
EncoderPool::EncoderPool(std::vector<AVCodecContext*> encoders, std::size_t frames,
                         std::size_t packets)
    : mFrames(std::max(frames, encoders.size())), mPackets(std::max(packets, mFrames)) {
    try {
        for (AVCodecContext* encoder : encoders) {
            mThreads.emplace_back([this, encoder] { Work(encoder); });
        }
    } catch (...) {
        {
            // The destructor does not run when a constructor throws, and destroying a joinable
            // thread terminates the program, so the threads already started are stopped and joined
            // here.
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

// With mFrames 4 and mPackets 8, two frames queued and two being coded leave no room; nor do eight
// unreceived ones, even with every encoder idle.
bool EncoderPool::RoomLocked() const {
    return mQueue.size() + mCoding < mFrames && mOrder.size() < mPackets;
}

void EncoderPool::Send(const AVFrame* frame) {
    FramePtr reference(av_frame_clone(frame));
    if (!reference) {
        throw HostError("out of memory");
    }
    {
        const std::lock_guard lock(mMutex);
        // The pts keys the packet in mDone, so it must differ among the frames in flight.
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
        if (TakeNextLocked(packet)) {
            return true;
        }
        // Tested after the take, so packets filed before the last encoder drained are still handed
        // out.
        if (mDrained == mThreads.size()) {
            throw HostError("the video encoder did not give every frame's packet");
        }
        if (!wait) {
            return false;
        }
        mChanged.wait(lock);
    }
}

bool EncoderPool::ReceiveUntilRoom(AVPacket* packet) {
    std::unique_lock lock(mMutex);
    for (;;) {
        if (mError) {
            std::rethrow_exception(mError);
        }
        // A ready packet wins over room, which keeps finished packets from piling up.
        if (TakeNextLocked(packet)) {
            return true;
        }
        if (RoomLocked()) {
            return false;
        }
        mChanged.wait(lock);
    }
}

// The next packet in order into packet, if it has been coded.
bool EncoderPool::TakeNextLocked(AVPacket* packet) {
    if (mOrder.empty()) {
        return false;
    }
    // If pts 1 is coded before pts 0, it stays in mDone until 0 has been taken.
    const auto found = mDone.find(mOrder.front());
    if (found == mDone.end()) {
        return false;
    }
    av_packet_move_ref(packet, found->second.get());
    mDone.erase(found);
    mOrder.pop_front();
    return true;
}

// Takes the frames in turn with the other encoders; once the pool drains
// and no frame is left, drains its encoder.
void EncoderPool::Work(AVCodecContext* encoder) {
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStop || !mQueue.empty() || mDraining; });
        // Tested before the queue, so stopping abandons frames still waiting.
        if (mStop) {
            return;
        }
        FramePtr frame;
        if (!mQueue.empty()) {
            frame = std::move(mQueue.front());
            mQueue.pop_front();
            ++mCoding;
        }
        const bool last = !frame;  // a null frame drains the encoder
        lock.unlock();
        try {
            CheckFfmpeg(avcodec_send_frame(encoder, frame.get()), "cannot encode");
            // One frame may yield no packet yet or several, so the encoder is read until it wants
            // more input or has ended.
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
            // The first error is kept; the receiving calls rethrow it on the caller's thread.
            if (!mError) {
                mError = std::current_exception();
            }
            mChanged.notify_all();
            return;
        }
        // The reference goes before mCoding drops, so room is never reported while the planes are
        // still held.
        frame.reset();
        lock.lock();
        mChanged.notify_all();
        if (last) {
            ++mDrained;
            return;
        }
        --mCoding;  // its frame is let go: room for the next
    }
}

}  // namespace host
