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
    // frames: the frames held at most (queued or being coded), at least one
    // per encoder; packets: the frames in flight at most (sent, their
    // packets not yet received), at least frames: the packets coded ahead
    // of one that is slow wait for it without holding its encoder's frame.
    EncoderPool(std::vector<AVCodecContext*> encoders, std::size_t frames, std::size_t packets);
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;
    // Stops the encoders' threads (frames still in flight are dropped).
    ~EncoderPool();

    // Queues the frame (a new reference to its planes; its pts names its
    // packet) for the next encoder free. Only when ReceiveUntilRoom has
    // found room.
    void Send(const AVFrame* frame);
    // No frame comes after the last one sent: the encoders are drained.
    void Drain();
    // The next packet in order into packet: waiting for it (wait), or only
    // if it is already there. False when none is to come (every frame sent
    // has been received) or, not waiting, it is not there yet. An encoder's
    // error is thrown here; a frame that gave no packet is a HostError once
    // drained.
    bool Receive(AVPacket* packet, bool wait);
    // Waits until another frame may be sent (false) or the next packet in
    // order is there (true: into packet), whichever comes first. An
    // encoder's error is thrown here.
    bool ReceiveUntilRoom(AVPacket* packet);

  private:
    void Work(AVCodecContext* encoder);
    bool RoomLocked() const;
    bool TakeNextLocked(AVPacket* packet);

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<FramePtr> mQueue;              // sent, no encoder has it yet
    std::deque<std::int64_t> mOrder;          // the pts of the frames in flight, as sent
    std::map<std::int64_t, PacketPtr> mDone;  // packets coded, not yet received, by pts
    std::size_t mCoding = 0;                  // frames an encoder has taken and still holds
    const std::size_t mFrames;
    const std::size_t mPackets;
    bool mDraining = false;
    bool mStop = false;
    std::size_t mDrained = 0;  // encoders that have given every packet
    std::exception_ptr mError;
    std::vector<std::thread> mThreads;
};

}  // namespace host
