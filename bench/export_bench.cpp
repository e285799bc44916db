// Export against FFmpeg's own command line making the same file, side by
// side: bars with a 1 kHz stereo tone, 24-bit, in every deliverable (ProRes
// 422 HQ at 1080p for 5 s and 60 s and at 2160p, FFV1 with FLAC, DNxHR HQX
// in MXF, v210; DNxHD 120, AVC-Intra 100 and XDCAM HD422 at 1080i25 in MXF,
// H.264 and AAC at 720p in MP4; ProRes with the frame code and sync marks),
// each with frame reuse (a repeated frame's packet written
// again) and without (--no-reuse: every frame encoded, as the command line
// does). The command line draws its bars with its lavfi sources.
//
// Each iteration runs both programs one after the other, in turns (the
// command line first, then testora-host first: six iterations are three
// pairs each way, the 60 s cases two), so that both see the same machine
// load; where the file is large for its work (v210, DNxHR) `dd` then writes
// as many bytes to the same folder. Every run writes a new file onto a
// settled disk: before it, untimed, the file it writes is removed and the
// file system flushed (and after it, the file is removed again: the disk
// holds one run's output at a time). Replacing a file costs the file system its freeing
// (ext4 frees the old blocks inside the rename, or inside dd's and the
// command line's O_TRUNC open, 0.4 s to over a second for 700 MB), and it
// is slower still while the old file is still being written back: measured
// so, a run paid for the run before it. Every counter is the median over the
// iterations, a ratio the median of each iteration's own ratio:
//   testora_s, ffmpeg_s, dd_s   wall time of one run
//   ratio                       testora_s / ffmpeg_s (goal without reuse: 0.7 or less)
//   cpu_ratio                   the same of the CPU time (user and system)
//   dd_ratio                    testora_s / dd_s (goal for v210 and DNxHR: 1.3 or less)
//   testora_peak_mb, ffmpeg_peak_mb   peak resident memory of one run (the largest)
// Run under `taskset -c 0,1` for a two-core machine: the children inherit it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "child_run.h"

namespace {

// Untimed, before a run that writes output: the file removed, so that the
// run writes a new one, and the file system's dirty data written back.
void Settle(const std::string& output) {
    std::error_code error;
    std::filesystem::remove(output, error);
    const int folder =
        open(std::filesystem::path(output).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        syncfs(folder);
        close(folder);
    }
}

// Runs a program (searched in PATH) writing output: its wall time and peak
// memory, or a skipped benchmark if it fails; written: the size of the
// output, which is removed after the run, so that the disk holds one
// run's output at a time (a DNxHR 60 s case writes 1.4 GB three times).
ChildRun Run(benchmark::State& state, std::vector<std::string> argv, const std::string& output,
             std::uintmax_t* written = nullptr) {
    Settle(output);
    const std::string program = argv[0];
    const ChildRun run = RunChild(std::move(argv));
    if (!run.ok) {
        state.SkipWithError((program + " failed").c_str());
    }
    std::error_code error;
    if (written != nullptr) {
        *written = std::filesystem::file_size(output, error);
        if (error) {
            *written = 0;
        }
    }
    std::filesystem::remove(output, error);
    return run;
}

struct Deliverable {
    const char* extension;
    const char* size;
    std::vector<std::string> ffmpegCodecs;  // the command line's streams and codec settings
    std::vector<std::string> testoraFlags;
    bool ioBound;  // compared with dd too
};

const std::vector<std::string> kPcmStereo = {"-map", "0:v",       "-map", "1:a",
                                             "-c:a", "pcm_s24le", "-ac",  "2"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Deliverable kProRes = {
    ".mov",
    "1920x1080",
    Join({"-c:v", "prores_ks", "-profile:v", "hq", "-pix_fmt", "yuv422p10le"}, kPcmStereo),
    {},
    false};
const Deliverable kProResUhd = {
    ".mov",
    "3840x2160",
    Join({"-c:v", "prores_ks", "-profile:v", "hq", "-pix_fmt", "yuv422p10le"}, kPcmStereo),
    {"--size", "3840x2160"},
    false};
// Every frame a key frame, 16 slices, slice CRCs: as testora-host writes it
// on a machine of 16 threads or fewer.
const Deliverable kFfv1 = {
    ".mkv",
    "1920x1080",
    {"-map",     "0:v",         "-map", "1:a",  "-c:v",        "ffv1",    "-level",
     "3",        "-slicecrc",   "1",    "-g",   "1",           "-slices", "16",
     "-pix_fmt", "yuv444p10le", "-c:a", "flac", "-sample_fmt", "s32",     "-bits_per_raw_sample:a",
     "24",       "-ac",         "2"},
    {},
    false};
// MXF carries one mono track per channel: the tone twice.
const Deliverable kDnxhr = {
    ".mxf",
    "1920x1080",
    {"-map", "0:v", "-map", "1:a", "-map", "1:a", "-c:v", "dnxhd", "-profile:v", "dnxhr_hqx",
     "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s24le"},
    {},
    true};
const Deliverable kV210 = {".mov",
                           "1920x1080",
                           Join({"-c:v", "v210", "-pix_fmt", "yuv422p10le"}, kPcmStereo),
                           {"--codec", "v210"},
                           true};

// The delivery codecs, 1080i25 where the format is interlaced (the command
// line's frames marked top field first, coded as fields). MXF's audio is
// one mono track per channel.
const std::vector<std::string> kMonoPair = {"-map", "0:v", "-map", "1:a",
                                            "-map", "1:a", "-c:a", "pcm_s24le"};
const Deliverable kDnxhd120 = {".mxf",
                               "1920x1080",
                               Join({"-vf", "setfield=tff", "-c:v", "dnxhd", "-b:v", "120M",
                                     "-pix_fmt", "yuv422p", "-flags", "+ildct"},
                                    kMonoPair),
                               {"--codec", "dnxhd-120", "--scan", "tff"},
                               false};
// XDCAM HD422 as its format fixes it: long GOP (every frame encoded).
const Deliverable kXdcam = {".mxf",
                            "1920x1080",
                            Join({"-vf",
                                  "setfield=tff",
                                  "-c:v",
                                  "mpeg2video",
                                  "-pix_fmt",
                                  "yuv422p",
                                  "-flags",
                                  "+ildct+ilme",
                                  "-b:v",
                                  "50M",
                                  "-minrate",
                                  "50M",
                                  "-maxrate",
                                  "50M",
                                  "-bufsize",
                                  "17825792",
                                  "-rc_init_occupancy",
                                  "17825792",
                                  "-g",
                                  "12",
                                  "-bf",
                                  "2",
                                  "-intra_vlc",
                                  "1",
                                  "-non_linear_quant",
                                  "1",
                                  "-dc",
                                  "10",
                                  "-qmin",
                                  "1",
                                  "-qmax",
                                  "12",
                                  "-lmin",
                                  "118",
                                  "-rc_max_vbv_use",
                                  "1",
                                  "-rc_min_vbv_use",
                                  "1"},
                                 kMonoPair),
                            {"--codec", "xdcam-hd422", "--scan", "tff"},
                            false};
const Deliverable kAvcIntra = {".mxf",
                               "1920x1080",
                               Join({"-vf", "setfield=tff", "-c:v", "libx264", "-avcintra-class",
                                     "100", "-pix_fmt", "yuv422p10le", "-flags", "+ildct"},
                                    kMonoPair),
                               {"--codec", "avc-intra-100", "--scan", "tff"},
                               false};
// The viewing copy: H.264 and AAC, long GOP (every frame encoded).
const Deliverable kH264 = {".mp4",
                           "1280x720",
                           {"-map", "0:v",  "-map", "1:a",        "-c:v", "libx264",  "-preset",
                            "fast", "-crf", "20",   "-profile:v", "high", "-pix_fmt", "yuv420p",
                            "-g",   "50",   "-c:a", "aac",        "-ac",  "2"},
                           {"--codec", "h264", "--size", "1280x720"},
                           false};

// ProRes with marks: testora-host's frame code and sync flashes and bursts,
// against the command line burning in its frame count (drawtext, in the
// same font) and a white box on the first frame of each second. Every frame
// differs, so every frame is encoded by both.
const Deliverable kProResMarked = {
    ".mov",
    "1920x1080",
    Join({"-vf",
          "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf:text=%{n}:"
          "fontsize=64:fontcolor=white:box=1:boxcolor=black:x=58:y=22,"
          "drawbox=x=1555:y=22:w=307:h=76:color=white:t=fill:enable=eq(mod(n\\,25)\\,0)",
          "-c:v", "prores_ks", "-profile:v", "hq", "-pix_fmt", "yuv422p10le"},
         kPcmStereo),
    {"--burn-in", "code", "--sync"},
    false};

// The middle value (the mean of the middle two of an even count); 0 of none.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

// Arguments: the duration in seconds, and 1 for frame reuse, 0 without.
void BM_Export(benchmark::State& state, const Deliverable& deliverable) {
    const std::string duration = std::to_string(state.range(0));
    const bool reuse = state.range(1) != 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string testoraClip =
        (dir / ("testora-bench" + std::string(deliverable.extension))).string();
    const std::string ffmpegClip =
        (dir / ("testora-bench-ffmpeg" + std::string(deliverable.extension))).string();
    const std::string ddFile = (dir / "testora-bench-dd").string();
    std::vector<std::string> ffmpegArgs = {
        "ffmpeg",
        "-nostdin",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "smptehdbars=s=" + std::string(deliverable.size) + ":r=25:d=" + duration,
        "-f",
        "lavfi",
        "-i",
        "sine=f=1000:r=48000:d=" + duration};
    ffmpegArgs = Join(ffmpegArgs, deliverable.ffmpegCodecs);
    ffmpegArgs.push_back(ffmpegClip);
    std::vector<std::string> testoraArgs = {TESTORA_HOST_PATH, "--module",   TESTORA_MODULE_PATH,
                                            "export",          testoraClip,  "--overwrite",
                                            "--quiet",         "--duration", duration};
    testoraArgs = Join(testoraArgs, deliverable.testoraFlags);
    if (!reuse) {
        testoraArgs.push_back("--no-reuse");
    }
    std::vector<double> testoraSeconds;
    std::vector<double> ffmpegSeconds;
    std::vector<double> ddSeconds;
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> ddRatios;
    double testoraPeak = 0.0;
    double ffmpegPeak = 0.0;
    bool ffmpegFirst = true;
    for (auto _ : state) {
        std::uintmax_t bytes = 0;  // testora-host's clip
        ChildRun t;
        ChildRun f;
        if (ffmpegFirst) {
            f = Run(state, ffmpegArgs, ffmpegClip);
            t = Run(state, testoraArgs, testoraClip, &bytes);
        } else {
            t = Run(state, testoraArgs, testoraClip, &bytes);
            f = Run(state, ffmpegArgs, ffmpegClip);
        }
        ffmpegFirst = !ffmpegFirst;
        testoraSeconds.push_back(t.seconds);
        ffmpegSeconds.push_back(f.seconds);
        ratios.push_back(t.seconds / f.seconds);
        cpuRatios.push_back(t.cpuSeconds / f.cpuSeconds);
        testoraPeak = std::max(testoraPeak, t.peakMegabytes);
        ffmpegPeak = std::max(ffmpegPeak, f.peakMegabytes);
        if (deliverable.ioBound) {
            const auto mebibytes = (bytes + (1 << 20) - 1) >> 20;
            const double d = Run(state,
                                 {"dd", "if=/dev/zero", "of=" + ddFile, "bs=1M",
                                  "count=" + std::to_string(mebibytes)},
                                 ddFile)
                                 .seconds;
            ddSeconds.push_back(d);
            ddRatios.push_back(t.seconds / d);
        }
    }
    state.counters["testora_s"] = Median(testoraSeconds);
    state.counters["ffmpeg_s"] = Median(ffmpegSeconds);
    state.counters["ratio"] = Median(ratios);
    state.counters["cpu_ratio"] = Median(cpuRatios);
    if (deliverable.ioBound) {
        state.counters["dd_s"] = Median(ddSeconds);
        state.counters["dd_ratio"] = Median(ddRatios);
    }
    state.counters["testora_peak_mb"] = testoraPeak;
    state.counters["ffmpeg_peak_mb"] = ffmpegPeak;
}

void Cases(benchmark::internal::Benchmark* b, int seconds, int iterations) {
    b->ArgNames({"s", "reuse"})
        ->Args({seconds, 1})
        ->Args({seconds, 0})
        ->Iterations(iterations)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Export, prores_hq_1080p, kProRes)->Apply([](auto* b) { Cases(b, 5, 6); });
BENCHMARK_CAPTURE(BM_Export, prores_hq_1080p, kProRes)->Apply([](auto* b) { Cases(b, 60, 2); });
BENCHMARK_CAPTURE(BM_Export, prores_hq_1080p_marked, kProResMarked)->Apply([](auto* b) {
    Cases(b, 5, 6);
});
BENCHMARK_CAPTURE(BM_Export, prores_hq_2160p, kProResUhd)->Apply([](auto* b) { Cases(b, 5, 6); });
BENCHMARK_CAPTURE(BM_Export, ffv1_1080p, kFfv1)->Apply([](auto* b) { Cases(b, 5, 6); });
BENCHMARK_CAPTURE(BM_Export, dnxhr_hqx_1080p, kDnxhr)->Apply([](auto* b) { Cases(b, 5, 6); });
BENCHMARK_CAPTURE(BM_Export, dnxhr_hqx_1080p, kDnxhr)->Apply([](auto* b) { Cases(b, 60, 2); });
BENCHMARK_CAPTURE(BM_Export, v210_1080p, kV210)->Apply([](auto* b) { Cases(b, 5, 6); });
BENCHMARK_CAPTURE(BM_Export, dnxhd_120_1080i, kDnxhd120)->Apply([](auto* b) { Cases(b, 5, 6); });
BENCHMARK_CAPTURE(BM_Export, avc_intra_100_1080i, kAvcIntra)->Apply([](auto* b) {
    Cases(b, 5, 6);
});
// Long GOP: frame reuse does not apply, so one case.
BENCHMARK_CAPTURE(BM_Export, xdcam_hd422_1080i, kXdcam)->Apply([](auto* b) {
    b->ArgNames({"s", "reuse"})
        ->Args({5, 0})
        ->Iterations(6)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
});
BENCHMARK_CAPTURE(BM_Export, h264_aac_720p, kH264)->Apply([](auto* b) {
    b->ArgNames({"s", "reuse"})
        ->Args({5, 0})
        ->Iterations(6)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
});

}  // namespace

BENCHMARK_MAIN();
