#pragma once

// Small fragmented movies assembled byte by byte, laid out as the recording muxer writes them: the
// movie header (with mvex) first, then fragments of one track each, a moof listing every sample's
// duration, size and flags, followed by the mdat holding them. Every sample's bytes name it (track,
// number), so a test can check that an index points at the right data.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velvane::testsupport {

using MovieBytes = std::vector<std::uint8_t>;

struct FragmentedMovie {
    MovieBytes bytes;
    // Where each fragment's moof begins, and where its mdat ends.
    std::vector<std::size_t> fragmentStarts;
    std::vector<std::size_t> fragmentEnds;
    std::uint32_t videoSamples = 0;
    std::uint32_t audioSamples = 0;
};

namespace movie_bytes {

inline std::uint32_t fourccValue(const char (&code)[5]) {
    return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) | std::uint32_t{static_cast<unsigned char>(code[3])};
}
inline void put32(MovieBytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
inline void put16(MovieBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
inline MovieBytes atom(const char (&type)[5], const MovieBytes& payload) {
    MovieBytes out;
    put32(out, static_cast<std::uint32_t>(payload.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
inline MovieBytes join(std::initializer_list<MovieBytes> parts) {
    MovieBytes out;
    for (const MovieBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
inline MovieBytes full(std::uint32_t versionAndFlags, std::initializer_list<std::uint32_t> fields) {
    MovieBytes out;
    put32(out, versionAndFlags);
    for (std::uint32_t field : fields) put32(out, field);
    return out;
}
inline MovieBytes track(std::uint32_t id, const char (&handler)[5], std::uint32_t timescale) {
    MovieBytes tkhd = full(0x7, {0, 0, id, 0, 0, 0, 0, 0, 0});  // times, id, duration, layer, volume
    for (std::uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(tkhd, value);
    put32(tkhd, 640u << 16);
    put32(tkhd, 360u << 16);
    MovieBytes hdlr = full(0, {fourccValue("mhlr")});
    hdlr.insert(hdlr.end(), handler, handler + 4);
    hdlr.resize(hdlr.size() + 13, 0);
    const MovieBytes empty = full(0, {0});
    // One sample description (its body left blank): a track without one is no track a player decodes.
    const MovieBytes entry = handler[0] == 'v' ? atom("avc1", MovieBytes(78, 0)) : atom("mp4a", MovieBytes(28, 0));
    const MovieBytes stbl = join({atom("stsd", join({full(0, {1}), entry})), atom("stts", empty), atom("stsc", empty),
                                  atom("stsz", full(0, {0, 0})), atom("stco", empty)});
    return atom("trak", join({atom("tkhd", tkhd),
                              atom("mdia", join({atom("mdhd", full(0, {0, 0, timescale, 0, 0x55c40000})),
                                                 atom("hdlr", hdlr), atom("minf", atom("stbl", stbl))}))}));
}

}  // namespace movie_bytes

// The bytes of sample `number` of `track`: its size, filled with a pattern naming both.
inline MovieBytes sampleBytes(std::uint32_t track, std::uint32_t number) {
    MovieBytes data(100 + (number * 37 + track * 11) % 90);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(track * 64 + number + i);
    return data;
}

// `fragments` video fragments of `perFragment` samples (30 per second, the first of each a key
// frame), each followed, when `audio`, by a sound fragment of as many samples (1024 ticks at 48 kHz).
// With `audioStart`, the sound's fragments carry their decode time (tfdt), the first that many
// ticks after the pictures' start, as the muxer writes a track that begins later than another.
inline FragmentedMovie fragmentedMovie(std::uint32_t fragments, std::uint32_t perFragment, bool audio,
                                       std::optional<std::uint64_t> audioStart = std::nullopt) {
    using namespace movie_bytes;
    FragmentedMovie movie;
    MovieBytes tracks = track(1, "vide", 30000);
    MovieBytes mvex = atom("trex", full(0, {1, 1, 0, 0, 0}));
    if (audio) {
        tracks = join({tracks, track(2, "soun", 48000)});
        mvex = join({mvex, atom("trex", full(0, {2, 1, 0, 0, 0}))});
    }
    movie.bytes = join({atom("ftyp", full(fourccValue("qt  "), {0x200, fourccValue("qt  ")})),
                        atom("moov", join({atom("mvhd", [] {
                                               MovieBytes p = full(0, {0, 0, 1000, 0, 0x10000});
                                               p.resize(100, 0);
                                               return p;
                                           }()),
                                           tracks, atom("mvex", mvex)}))});
    std::uint32_t sequence = 1;
    auto addFragment = [&](std::uint32_t trackId, std::uint32_t first, std::uint32_t duration, bool keyFirst,
                           std::optional<std::uint64_t> decodeTime = std::nullopt) {
        MovieBytes data;
        MovieBytes trun = full(0x000701, {perFragment, 0});  // offset, then duration, size, flags per sample
        for (std::uint32_t i = 0; i < perFragment; ++i) {
            const MovieBytes sample = sampleBytes(trackId, first + i);
            put32(trun, duration);
            put32(trun, static_cast<std::uint32_t>(sample.size()));
            put32(trun, (keyFirst && i == 0) || trackId != 1 ? 0x02000000u : 0x01010000u);
            data.insert(data.end(), sample.begin(), sample.end());
        }
        MovieBytes traf = atom("tfhd", full(0x020000, {trackId}));
        if (decodeTime) {
            MovieBytes tfdt = full(0x01000000, {});
            put32(tfdt, static_cast<std::uint32_t>(*decodeTime >> 32));
            put32(tfdt, static_cast<std::uint32_t>(*decodeTime));
            traf = join({traf, atom("tfdt", tfdt)});
        }
        traf = join({traf, atom("trun", trun)});
        MovieBytes moof = atom("moof", join({atom("mfhd", full(0, {sequence++})), atom("traf", traf)}));
        // The data offset counts from the moof's start to the first sample, past the mdat header.
        const std::uint32_t dataOffset = static_cast<std::uint32_t>(moof.size() + 8);
        const std::size_t trunPayload = moof.size() - trun.size();
        for (int b = 0; b < 4; ++b) moof[trunPayload + 8 + b] = static_cast<std::uint8_t>(dataOffset >> (24 - 8 * b));
        movie.fragmentStarts.push_back(movie.bytes.size());
        movie.bytes = join({movie.bytes, moof, atom("mdat", data)});
        movie.fragmentEnds.push_back(movie.bytes.size());
    };
    for (std::uint32_t f = 0; f < fragments; ++f) {
        addFragment(1, f * perFragment, 1000, true);
        movie.videoSamples += perFragment;
        if (audio) {
            std::optional<std::uint64_t> decodeTime;
            if (audioStart) decodeTime = *audioStart + std::uint64_t{f} * perFragment * 1024;
            addFragment(2, f * perFragment, 1024, false, decodeTime);
            movie.audioSamples += perFragment;
        }
    }
    return movie;
}

inline void writeMovie(const std::filesystem::path& file, const MovieBytes& bytes, std::size_t length) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(std::min(length, bytes.size())));
}

inline MovieBytes readMovie(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return MovieBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace velvane::testsupport
