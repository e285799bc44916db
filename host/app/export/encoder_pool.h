// Several encoders of one intra-only codec coding frames at once, each on a
// thread of its own, their packets handed back in the order the frames were
// sent. Each frame stands alone, so any encoder codes it as any other
// would: the packets are the ones a single encoder gives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg/ffmpeg_handles.h"

namespace host {

class EncoderPool {
  public:
    // encoders: opened alike, none used elsewhere while the pool runs;
    // limit: the frames in flight at most (sent, their packets not yet
    // received), at least one per encoder.
    EncoderPool(std::vector<AVCodecContext*> encoders, std::size_t limit);
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;
    // Stops the encoders' threads (frames still in flight are dropped).
    ~EncoderPool();

    // Whether another frame may be sent without going past the limit.
    bool HasRoom();
    // Queues the frame (a new reference to its planes; its pts names its
    // packet) for the next encoder free. Only when HasRoom.
    void Send(const AVFrame* frame);
    // No frame comes after the last one sent: the encoders are drained.
    void Drain();
    // The next packet in order into packet: waiting for it (wait), or only
    // if it is already there. False when none is to come (every frame sent
    // has been received) or, not waiting, it is not there yet. An encoder's
    // error is thrown here; a frame that gave no packet is a HostError once
    // drained.
    bool Receive(AVPacket* packet, bool wait);

  private:
    void Work(AVCodecContext* encoder);

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<FramePtr> mQueue;              // sent, no encoder has it yet
    std::deque<std::int64_t> mOrder;          // the pts of the frames in flight, as sent
    std::map<std::int64_t, PacketPtr> mDone;  // packets coded, not yet received, by pts
    const std::size_t mLimit;
    bool mDraining = false;
    bool mStop = false;
    std::size_t mDrained = 0;  // encoders that have given every packet
    std::exception_ptr mError;
    std::vector<std::thread> mThreads;
};

}  // namespace host
