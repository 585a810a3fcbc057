#include "platform/movie/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>
#include <vector>

#include "platform/posix/file_descriptor.h"
#include "platform/posix/file_manager.h"
#include "platform/movie/mov_atoms.h"

namespace velvane::platform::movie {

namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

using mov::fourcc;
using mov::read32;
using mov::read64;

constexpr std::uint32_t kMoov = fourcc("moov");
constexpr std::uint32_t kMoof = fourcc("moof");
constexpr std::uint32_t kMdat = fourcc("mdat");
constexpr std::uint32_t kMfra = fourcc("mfra");
constexpr std::uint32_t kFree = fourcc("free");
constexpr std::uint32_t kMvhd = fourcc("mvhd");
constexpr std::uint32_t kMvex = fourcc("mvex");
constexpr std::uint32_t kTrex = fourcc("trex");
constexpr std::uint32_t kTrak = fourcc("trak");
constexpr std::uint32_t kTkhd = fourcc("tkhd");
constexpr std::uint32_t kEdts = fourcc("edts");
constexpr std::uint32_t kMdia = fourcc("mdia");
constexpr std::uint32_t kMdhd = fourcc("mdhd");
constexpr std::uint32_t kMinf = fourcc("minf");
constexpr std::uint32_t kStbl = fourcc("stbl");
constexpr std::uint32_t kStsd = fourcc("stsd");
constexpr std::uint32_t kStsz = fourcc("stsz");
constexpr std::uint32_t kStco = fourcc("stco");
constexpr std::uint32_t kCo64 = fourcc("co64");
constexpr std::uint32_t kTraf = fourcc("traf");
constexpr std::uint32_t kTfhd = fourcc("tfhd");
constexpr std::uint32_t kTrun = fourcc("trun");
constexpr std::uint32_t kVide = fourcc("vide");
constexpr std::uint32_t kSoun = fourcc("soun");

void put32(Bytes& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    mov::write32(out, out.size() - 4, value);
}
void put64(Bytes& out, std::uint64_t value) {
    out.resize(out.size() + 8);
    mov::write64(out, out.size() - 8, value);
}
void append(Bytes& out, View data) { out.insert(out.end(), data.begin(), data.end()); }

Bytes box(std::uint32_t type, View payload) {
    Bytes out;
    out.reserve(payload.size() + 8);
    put32(out, static_cast<std::uint32_t>(payload.size() + 8));
    put32(out, type);
    append(out, payload);
    return out;
}

using mov::Atom;

// What reading one file may cost, whatever its bytes claim. Every count is checked against the bytes
// that could hold it before anything is kept, so one file costs at most about 100 MiB (a movie
// header and a fragment header of 16 MiB each, 2^21 samples of 32 bytes, twice that while the list
// grows) and well under a second: at most 2^18 top-level atoms, 256 MiB of headers read in all, and
// each loop bounded by one of these. A file past any bound is not a movie Velvane reads: it is left
// as it is. A recording holds about 80 samples a second (30 pictures, 47 blocks of sound), so 2^21
// samples are more than seven hours in one file.
constexpr std::uint64_t kMaxHeaderBytes = 16ULL * 1024 * 1024;
constexpr std::uint64_t kMaxHeaderBytesInAll = 256ULL * 1024 * 1024;
constexpr std::size_t kMaxSamples = std::size_t{1} << 21;
constexpr std::size_t kMaxTopLevelAtoms = std::size_t{1} << 18;
constexpr std::size_t kMaxTracks = 16;
constexpr std::size_t kMaxChildren = 4096;  // a trak, a moof or a traf holds a handful

std::vector<Atom> children(View range) {
    std::vector<Atom> atoms = mov::readAtoms(range).atoms;
    if (atoms.size() > kMaxChildren) atoms.resize(kMaxChildren);
    return atoms;
}
View whole(View range, const Atom& atom) { return mov::wholeOf(range, atom); }
View payload(View range, const Atom& atom) { return mov::payloadOf(range, atom); }

// An atom copied into a header being rebuilt, with its size written out: one that said "to the end
// of its parent" (size 0) would swallow whatever the new parent puts after it.
void appendAtom(Bytes& out, View range, const Atom& atom) {
    const View body = payload(range, atom);
    if (body.size() + 8 <= 0xffffffffULL) {
        put32(out, static_cast<std::uint32_t>(body.size() + 8));
        put32(out, atom.type);
    } else {
        put32(out, 1);
        put32(out, atom.type);
        put64(out, body.size() + 16);
    }
    append(out, body);
}
Bytes copyOf(View range, const Atom& atom) {
    Bytes out;
    appendAtom(out, range, atom);
    return out;
}

struct Sample {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    std::int64_t compositionOffset = 0;
    bool sync = true;
};

struct Track {
    std::uint32_t id = 0;
    std::uint32_t handler = 0;
    std::uint32_t timescale = 0;
    View trak;  // the whole trak atom of the first header
    std::uint32_t defaultDuration = 0;
    std::uint32_t defaultSize = 0;
    std::uint32_t defaultFlags = 0;
    std::vector<Sample> samples;
    bool cut = false;  // a sample reached past the end of the file: nothing after it counts
    // The track's sample description (stsd) holds an entry: without one no player decodes it.
    bool described = false;
    // In a finished movie, the samples its index lists (checked against the table's bytes).
    std::uint64_t indexed = 0;
    // Where the track's first sample stands on the movie's time line (its first fragment's decode
    // time, in the track's timescale): a track that begins after another keeps that lead.
    std::uint64_t start = 0;
    bool startKnown = false;

    [[nodiscard]] std::uint64_t duration() const {
        std::uint64_t total = 0;
        for (const Sample& sample : samples) total += sample.duration;
        return total;
    }
};

// Everything read from one file.
struct Layout {
    std::uint64_t fileSize = 0;
    Atom moov;
    Bytes moovBytes;
    bool fragmented = false;
    std::uint32_t movieTimescale = 0;
    std::vector<Track> tracks;
    // Fragment headers and other atoms that index fragments (turned into free space once finished).
    std::vector<Atom> fragmentAtoms;
    // For each fragment (a moof of the fragmented movie), where it starts and how many samples each
    // track had before it: giving it up restores those counts and cuts the file there.
    struct Fragment {
        std::uint64_t offset = 0;
        std::vector<std::size_t> samplesBefore;
    };
    std::vector<Fragment> fragments;
    // Where the file's useful content ends: the start of a cut-off atom that is not media data, or
    // of a movie header left by an interrupted finish.
    std::uint64_t contentEnd = 0;
    std::optional<Atom> openMdat;  // media data cut off by the end of the file, or sized "to the end"
    // The payloads of the media data atoms, in file order: a sample counts only inside one.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mediaData;  // [begin, end)
    std::optional<Atom> appendedIndex;  // a whole second movie header: an interrupted finish's index
    std::size_t sampleCount = 0;  // over all tracks, against kMaxSamples
    bool tooManySamples = false;

    Track* track(std::uint32_t id) {
        for (Track& t : tracks) {
            if (t.id == id) return &t;
        }
        return nullptr;
    }
    // Samples a player can decode: those of tracks with a sample description.
    [[nodiscard]] std::uint64_t samples(std::uint32_t handler) const {
        std::uint64_t n = 0;
        for (const Track& t : tracks) {
            if (t.handler == handler && t.described) n += t.samples.size() + t.indexed;
        }
        return n;
    }
    // Samples of tracks no player can decode (no sample description).
    [[nodiscard]] std::uint64_t undecodable() const {
        std::uint64_t n = 0;
        for (const Track& t : tracks) {
            if (!t.described) n += t.samples.size() + t.indexed;
        }
        return n;
    }
};

// Version-dependent field of a full atom's payload: the 32-bit offset for version 0, 64-bit for 1.
std::uint64_t timeField(View payload, std::size_t at0, std::size_t at1) {
    if (payload.empty()) return 0;
    if (payload[0] == 1) return payload.size() >= at1 + 8 ? read64(payload, at1) : 0;
    return payload.size() >= at0 + 4 ? read32(payload, at0) : 0;
}

bool readMovieHeader(Layout& layout, std::string* failure) {
    const View moov = View(layout.moovBytes).subspan(layout.moov.headerSize);
    const auto mvhd = mov::findAtom(moov, kMvhd);
    if (!mvhd) {
        if (failure) *failure = "the movie header has no mvhd";
        return false;
    }
    layout.movieTimescale = static_cast<std::uint32_t>(timeField(payload(moov, *mvhd), 12, 20));
    for (const Atom& child : children(moov)) {
        if (child.type == kMvex) {
            layout.fragmented = true;
            continue;
        }
        if (child.type != kTrak) continue;
        if (layout.tracks.size() == kMaxTracks) {
            if (failure) *failure = "more tracks than a recording holds";
            return false;
        }
        const View trak = payload(moov, child);
        Track track;
        track.trak = whole(moov, child);
        if (const auto tkhd = mov::descend(trak, {kTkhd})) track.id = static_cast<std::uint32_t>(timeField(*tkhd, 12, 20));
        if (const auto mdhd = mov::descend(trak, {kMdia, kMdhd})) {
            track.timescale = static_cast<std::uint32_t>(timeField(*mdhd, 12, 20));
        }
        track.handler = mov::handlerOf(trak);
        // A description table with at least one entry whose header lies inside it.
        if (const auto stsd = mov::descend(trak, {kMdia, kMinf, kStbl, kStsd}); stsd && stsd->size() >= 16) {
            track.described = read32(*stsd, 4) >= 1 && read32(*stsd, 8) >= 8 && read32(*stsd, 8) <= stsd->size() - 8;
        }
        // In a finished movie the index holds the samples; inspect() counts them. The count is only
        // believed when the table (or, for samples of one size, the file) can hold that many.
        if (const auto stsz = mov::descend(trak, {kMdia, kMinf, kStbl, kStsz}); stsz && stsz->size() >= 12) {
            const std::uint64_t oneSize = read32(*stsz, 4);
            const std::uint64_t count = read32(*stsz, 8);
            const bool fits = oneSize == 0 ? count <= (stsz->size() - 12) / 4 : count <= layout.fileSize / oneSize;
            track.indexed = fits ? count : 0;
        }
        layout.tracks.push_back(std::move(track));
    }
    if (layout.fragmented) {
        for (Track& track : layout.tracks) track.indexed = 0;
        if (const auto mvex = mov::descend(moov, {kMvex})) {
            for (const Atom& child : children(*mvex)) {
                if (child.type != kTrex) continue;
                const View trex = payload(*mvex, child);
                if (trex.size() < 24) continue;
                if (Track* track = layout.track(read32(trex, 4))) {
                    track->defaultDuration = read32(trex, 12);
                    track->defaultSize = read32(trex, 16);
                    track->defaultFlags = read32(trex, 20);
                }
            }
        }
    }
    return true;
}

// Adds the samples one fragment header lists, as far as their data lies inside the file.
void readFragment(Layout& layout, const Atom& atom, View moof) {
    std::uint64_t nextBase = atom.offset;  // without explicit bases, a traf's data follows the last
    for (const Atom& trafAtom : children(moof)) {
        if (trafAtom.type != kTraf) continue;
        const View traf = payload(moof, trafAtom);
        const auto tfhdAtom = mov::findAtom(traf, kTfhd);
        if (!tfhdAtom) continue;
        const View tfhd = payload(traf, *tfhdAtom);
        if (tfhd.size() < 8) continue;
        const std::uint32_t flags = read32(tfhd, 0) & 0xffffff;
        Track* track = layout.track(read32(tfhd, 4));
        if (track == nullptr || (flags & 0x10000) != 0) continue;  // unknown track, or empty duration
        std::size_t at = 8;
        auto field32 = [&](std::uint32_t bit, std::uint32_t fallback) {
            if ((flags & bit) == 0 || tfhd.size() < at + 4) return fallback;
            const std::uint32_t value = read32(tfhd, at);
            at += 4;
            return value;
        };
        std::uint64_t base = (flags & 0x20000) != 0 ? atom.offset : nextBase;
        if ((flags & 0x1) != 0 && tfhd.size() >= at + 8) {
            base = read64(tfhd, at);
            at += 8;
        }
        (void)field32(0x2, 1);  // sample description index: one description per track here
        const std::uint32_t duration = field32(0x8, track->defaultDuration);
        const std::uint32_t size = field32(0x10, track->defaultSize);
        const std::uint32_t sampleFlags = field32(0x20, track->defaultFlags);

        if (!track->startKnown && track->samples.empty()) {
            if (const auto tfdtAtom = mov::findAtom(traf, fourcc("tfdt"))) {
                const View tfdt = payload(traf, *tfdtAtom);
                const bool wide = !tfdt.empty() && tfdt[0] == 1;
                if (tfdt.size() >= (wide ? 12u : 8u)) {
                    track->start = wide ? read64(tfdt, 4) : read32(tfdt, 4);
                    track->startKnown = true;
                }
            }
        }
        std::uint64_t position = base;
        for (const Atom& trunAtom : children(traf)) {
            if (trunAtom.type != kTrun) continue;
            if (track->cut) break;
            const View trun = payload(traf, trunAtom);
            if (trun.size() < 8) continue;
            const bool signedOffsets = trun[0] == 1;
            const std::uint32_t runFlags = read32(trun, 0) & 0xffffff;
            const std::uint32_t count = read32(trun, 4);
            std::size_t p = 8;
            if ((runFlags & 0x1) != 0) {
                if (trun.size() < p + 4) break;
                const std::int64_t dataOffset = static_cast<std::int32_t>(read32(trun, p));
                // An offset before the start of the file is damage: the track ends here.
                if (dataOffset < 0 && static_cast<std::uint64_t>(-dataOffset) > base) {
                    track->cut = true;
                    break;
                }
                position = base + static_cast<std::uint64_t>(dataOffset);
                p += 4;
            }
            std::optional<std::uint32_t> firstFlags;
            if ((runFlags & 0x4) != 0) {
                if (trun.size() < p + 4) break;
                firstFlags = read32(trun, p);
                p += 4;
            }
            const std::size_t perSample = 4 * (((runFlags & 0x100) != 0) + ((runFlags & 0x200) != 0) +
                                               ((runFlags & 0x400) != 0) + ((runFlags & 0x800) != 0));
            if (perSample > 0 && (trun.size() - p) / perSample < count) break;  // a damaged run
            // Without sizes of their own, samples of no bytes at all are damage, not pictures: each
            // would pass the check against the file's size.
            if ((runFlags & 0x200) == 0 && size == 0) {
                track->cut = true;
                break;
            }
            for (std::uint32_t i = 0; i < count && !track->cut; ++i) {
                Sample sample;
                sample.duration = (runFlags & 0x100) != 0 ? read32(trun, p) : duration;
                p += (runFlags & 0x100) != 0 ? 4 : 0;
                sample.size = (runFlags & 0x200) != 0 ? read32(trun, p) : size;
                p += (runFlags & 0x200) != 0 ? 4 : 0;
                std::uint32_t thisFlags = (i == 0 && firstFlags) ? *firstFlags : sampleFlags;
                if ((runFlags & 0x400) != 0) {
                    thisFlags = read32(trun, p);
                    p += 4;
                }
                if ((runFlags & 0x800) != 0) {
                    const std::uint32_t raw = read32(trun, p);
                    sample.compositionOffset = signedOffsets ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw);
                    p += 4;
                }
                sample.sync = (thisFlags & 0x10000) == 0;
                sample.offset = position;
                if (position > layout.fileSize || sample.size > layout.fileSize - position) {
                    track->cut = true;
                    break;
                }
                position += sample.size;
                if (layout.sampleCount == kMaxSamples) {
                    layout.tooManySamples = true;
                    track->cut = true;
                    break;
                }
                ++layout.sampleCount;
                track->samples.push_back(sample);
            }
        }
        nextBase = position;
    }
}

// A sample counts only when its bytes lie inside one media data atom that comes before the end of
// the file's useful content: one that points into a header, or past an atom cut off in the middle of
// the file (whose tail finishing cuts away), is damage, and its track ends there.
void keepSamplesInMediaData(Layout& layout) {
    const auto& data = layout.mediaData;
    const std::uint64_t usefulEnd = layout.openMdat ? layout.fileSize : layout.contentEnd;
    for (Track& track : layout.tracks) {
        std::size_t kept = 0;
        for (const Sample& sample : track.samples) {
            // The last media data atom starting at or before the sample.
            auto next = std::upper_bound(data.begin(), data.end(), sample.offset,
                                         [](std::uint64_t at, const auto& range) { return at < range.first; });
            if (next == data.begin()) break;
            const auto& [begin, end] = *std::prev(next);
            const std::uint64_t limit = std::min(end, usefulEnd);
            if (sample.offset < begin || sample.offset > limit || sample.size > limit - sample.offset) break;
            ++kept;
        }
        if (kept < track.samples.size()) {
            track.samples.resize(kept);
            track.cut = true;
        }
    }
    // Giving up a fragment never brings back samples dropped here.
    for (Layout::Fragment& fragment : layout.fragments) {
        for (std::size_t i = 0; i < fragment.samplesBefore.size() && i < layout.tracks.size(); ++i) {
            fragment.samplesBefore[i] = std::min(fragment.samplesBefore[i], layout.tracks[i].samples.size());
        }
    }
}

// Reads the top level of the file: the first movie header in full, every fragment header.
std::optional<Layout> scan(int fd, std::string* failure) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        if (failure) *failure = std::string("stat: ") + std::strerror(errno);
        return std::nullopt;
    }
    Layout layout;
    layout.fileSize = static_cast<std::uint64_t>(info.st_size);
    layout.contentEnd = layout.fileSize;
    bool haveMovie = false;
    std::uint64_t offset = 0;
    std::uint64_t headerBytes = 0;
    for (std::size_t atoms = 0; offset < layout.fileSize; ++atoms) {
        if (atoms == kMaxTopLevelAtoms || headerBytes > kMaxHeaderBytesInAll) {
            if (failure) *failure = "more atoms than a recording holds";
            return std::nullopt;
        }
        const std::uint64_t left = layout.fileSize - offset;
        std::array<std::uint8_t, 16> bytes{};
        const auto header = std::span(bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(16, left)));
        const auto read = left >= 8 && readAt(fd, offset, header) ? mov::readHeader(header, offset, layout.fileSize) : std::nullopt;
        // A cut-off header, nonsense (a zero-filled tail has type 0), or any atom but media data that
        // claims to reach to the end of the file: nothing from here on can be trusted, and an index
        // appended after such an atom would be swallowed by it.
        const bool toTheEnd = read && read->headerSize == 8 && read32(header, 0) == 0;
        if (!read || !mov::plausibleType(read->type) || (toTheEnd && read->type != kMdat)) {
            layout.contentEnd = offset;
            break;
        }
        Atom atom = *read;
        const bool whole = atom.size <= left && !toTheEnd;
        if (atom.type == kMoov) {
            if (haveMovie || !whole) {
                // A second header is one an interrupted finish appended; a cut-off one is nothing.
                if (haveMovie && whole) layout.appendedIndex = atom;
                layout.contentEnd = offset;
                break;
            }
            if (atom.size > kMaxHeaderBytes) {
                if (failure) *failure = "movie header too large";
                return std::nullopt;
            }
            headerBytes += atom.size;
            layout.moov = atom;
            layout.moovBytes.resize(static_cast<std::size_t>(atom.size));
            if (!readAt(fd, offset, layout.moovBytes)) {
                if (failure) *failure = std::string("read: ") + std::strerror(errno);
                return std::nullopt;
            }
            haveMovie = true;
            if (!readMovieHeader(layout, failure)) return std::nullopt;
        } else if (!whole) {
            if (atom.type == kMdat) {
                atom.size = left;
                layout.openMdat = atom;
                layout.mediaData.emplace_back(atom.payloadOffset(), layout.fileSize);
            } else {
                layout.contentEnd = offset;
            }
            break;
        } else if (atom.type == kMdat) {
            layout.mediaData.emplace_back(atom.payloadOffset(), atom.end());
        } else if (atom.type == kMoof || atom.type == kMfra) {
            if (atom.type == kMoof && haveMovie && layout.fragmented) {
                if (atom.size > kMaxHeaderBytes) {  // no muxer writes such a fragment header
                    layout.contentEnd = offset;
                    break;
                }
                headerBytes += atom.size;
                Layout::Fragment fragment;
                fragment.offset = atom.offset;
                for (const Track& track : layout.tracks) fragment.samplesBefore.push_back(track.samples.size());
                layout.fragments.push_back(std::move(fragment));
                Bytes moof(static_cast<std::size_t>(atom.size));
                if (readAt(fd, offset, moof)) readFragment(layout, atom, View(moof).subspan(atom.headerSize));
                if (layout.tooManySamples) {
                    if (failure) *failure = "more samples than a recording holds";
                    return std::nullopt;
                }
            }
            layout.fragmentAtoms.push_back(atom);
        }
        offset += atom.size;
    }
    if (!haveMovie) {
        if (failure) *failure = "no movie header";
        return std::nullopt;
    }
    keepSamplesInMediaData(layout);
    return layout;
}

// ------------------------------------------------------------------------------------------------
// The finished index

// Copies a full atom with its duration field replaced (version 0: 32 bits at at0; 1: 64 at at1).
Bytes withDuration(View whole, std::size_t header, std::size_t at0, std::size_t at1, std::uint64_t duration) {
    Bytes copy(whole.begin(), whole.end());
    const std::size_t payload = header;
    if (copy.size() <= payload) return copy;
    if (copy[payload] == 1) {
        if (copy.size() >= payload + at1 + 8) mov::write64(copy, payload + at1, duration);
    } else if (copy.size() >= payload + at0 + 4) {
        mov::write32(copy, payload + at0, static_cast<std::uint32_t>(std::min<std::uint64_t>(duration, 0xffffffffULL)));
    }
    return copy;
}

Bytes sampleTable(const Track& track, View stsd) {
    const auto& samples = track.samples;
    Bytes stbl;
    append(stbl, stsd);

    // Decoding times: runs of equal durations.
    Bytes stts;
    put32(stts, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const Sample& s : samples) {
        if (!runs.empty() && runs.back().second == s.duration) {
            ++runs.back().first;
        } else {
            runs.emplace_back(1, s.duration);
        }
    }
    put32(stts, static_cast<std::uint32_t>(runs.size()));
    for (const auto& [count, delta] : runs) {
        put32(stts, count);
        put32(stts, delta);
    }
    append(stbl, box(fourcc("stts"), stts));

    // Composition offsets, when any picture is shown at another time than it is decoded.
    const bool anyOffset = std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return s.compositionOffset != 0; });
    if (anyOffset) {
        const bool negative = std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return s.compositionOffset < 0; });
        Bytes ctts;
        put32(ctts, negative ? 0x01000000U : 0U);
        std::vector<std::pair<std::uint32_t, std::int64_t>> offsets;
        for (const Sample& s : samples) {
            if (!offsets.empty() && offsets.back().second == s.compositionOffset) {
                ++offsets.back().first;
            } else {
                offsets.emplace_back(1, s.compositionOffset);
            }
        }
        put32(ctts, static_cast<std::uint32_t>(offsets.size()));
        for (const auto& [count, value] : offsets) {
            put32(ctts, count);
            put32(ctts, static_cast<std::uint32_t>(value));
        }
        append(stbl, box(fourcc("ctts"), ctts));
    }

    // Key frames, unless every sample is one.
    if (std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return !s.sync; })) {
        Bytes stss;
        put32(stss, 0);
        std::vector<std::uint32_t> keys;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].sync) keys.push_back(static_cast<std::uint32_t>(i + 1));
        }
        put32(stss, static_cast<std::uint32_t>(keys.size()));
        for (std::uint32_t key : keys) put32(stss, key);
        append(stbl, box(fourcc("stss"), stss));
    }

    // Chunks: runs of samples that lie back to back in the file.
    std::vector<std::uint64_t> chunkOffsets;
    std::vector<std::uint32_t> chunkSizes;
    std::uint64_t end = 0;
    for (const Sample& s : samples) {
        if (chunkOffsets.empty() || s.offset != end) {
            chunkOffsets.push_back(s.offset);
            chunkSizes.push_back(0);
        }
        ++chunkSizes.back();
        end = s.offset + s.size;
    }
    Bytes stsc;
    put32(stsc, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunkRuns;  // first chunk (1-based), samples per chunk
    for (std::size_t i = 0; i < chunkSizes.size(); ++i) {
        if (chunkRuns.empty() || chunkRuns.back().second != chunkSizes[i]) {
            chunkRuns.emplace_back(static_cast<std::uint32_t>(i + 1), chunkSizes[i]);
        }
    }
    put32(stsc, static_cast<std::uint32_t>(chunkRuns.size()));
    for (const auto& [first, perChunk] : chunkRuns) {
        put32(stsc, first);
        put32(stsc, perChunk);
        put32(stsc, 1);
    }
    append(stbl, box(fourcc("stsc"), stsc));

    Bytes stsz;
    put32(stsz, 0);
    put32(stsz, 0);
    put32(stsz, static_cast<std::uint32_t>(samples.size()));
    for (const Sample& s : samples) put32(stsz, s.size);
    append(stbl, box(kStsz, stsz));

    const bool large = !chunkOffsets.empty() && chunkOffsets.back() > 0xffffffffULL;
    Bytes stco;
    put32(stco, 0);
    put32(stco, static_cast<std::uint32_t>(chunkOffsets.size()));
    for (std::uint64_t offset : chunkOffsets) {
        if (large) {
            put64(stco, offset);
        } else {
            put32(stco, static_cast<std::uint32_t>(offset));
        }
    }
    append(stbl, box(large ? kCo64 : kStco, stco));
    return box(kStbl, stbl);
}

// How long a track waits, in the movie's timescale, before its first sample: its lead on the time
// line of the fragments. Believed up to ten seconds (the muxer starts every track within a few
// frames of the first); anything more is taken for damage and the track starts with the movie.
std::uint64_t leadOf(const Track& track, std::uint32_t movieTimescale) {
    if (track.timescale == 0 || track.start == 0 || track.start > 10ULL * track.timescale) return 0;
    return track.start * movieTimescale / track.timescale;
}

// An edit list that waits `lead` (movie timescale) and then plays the whole media from its start.
Bytes leadEdits(std::uint64_t lead, std::uint64_t movieDuration) {
    Bytes elst;
    put32(elst, 0);  // version 0, no flags
    put32(elst, 2);
    put32(elst, static_cast<std::uint32_t>(lead));
    put32(elst, 0xffffffffu);  // media time -1: an empty edit
    put32(elst, 0x00010000u);  // rate 1.0
    put32(elst, static_cast<std::uint32_t>(std::min<std::uint64_t>(movieDuration, 0xffffffffu)));
    put32(elst, 0);
    put32(elst, 0x00010000u);
    return box(kEdts, box(fourcc("elst"), elst));
}

// The trak of a finished movie: the first header's, with durations and a complete sample table. Its
// edit list goes: it was written for the fragments' timing. A track that began after the others
// gets one that keeps its lead.
Bytes finishedTrack(const Track& track, std::uint32_t movieTimescale) {
    const std::uint64_t mediaDuration = track.duration();
    const std::uint64_t movieDuration =
        track.timescale == 0 ? 0 : mediaDuration * movieTimescale / track.timescale;
    const std::uint64_t lead = leadOf(track, movieTimescale);
    const View trak = track.trak;
    const std::size_t trakHeader = read32(trak, 0) == 1 ? 16 : 8;
    const View trakPayload = trak.subspan(trakHeader);
    Bytes out;
    for (const Atom& child : children(trakPayload)) {
        if (child.type == kEdts) continue;
        if (child.type == kTkhd) {
            const Bytes tkhd = copyOf(trakPayload, child);
            append(out, withDuration(tkhd, tkhd.size() - child.payloadSize(), 20, 28, lead + movieDuration));
            if (lead > 0) append(out, leadEdits(lead, movieDuration));
            continue;
        }
        if (child.type != kMdia) {
            appendAtom(out, trakPayload, child);
            continue;
        }
        const View mdia = payload(trakPayload, child);
        Bytes mdiaOut;
        for (const Atom& part : children(mdia)) {
            if (part.type == kMdhd) {
                const Bytes mdhd = copyOf(mdia, part);
                append(mdiaOut, withDuration(mdhd, mdhd.size() - part.payloadSize(), 16, 24, mediaDuration));
            } else if (part.type == kMinf) {
                const View minf = payload(mdia, part);
                Bytes minfOut;
                for (const Atom& item : children(minf)) {
                    if (item.type != kStbl) {
                        appendAtom(minfOut, minf, item);
                        continue;
                    }
                    const auto stsd = mov::findAtom(payload(minf, item), kStsd);
                    const Bytes stsdBytes = stsd ? copyOf(payload(minf, item), *stsd) : Bytes();
                    append(minfOut, sampleTable(track, stsdBytes));
                }
                append(mdiaOut, box(kMinf, minfOut));
            } else {
                appendAtom(mdiaOut, mdia, part);
            }
        }
        append(out, box(kMdia, mdiaOut));
    }
    return box(kTrak, out);
}

Bytes finishedMovieHeader(const Layout& layout) {
    const View moov = View(layout.moovBytes).subspan(layout.moov.headerSize);
    std::uint64_t longest = 0;
    for (const Track& track : layout.tracks) {
        if (track.samples.empty() || track.timescale == 0) continue;
        longest = std::max(longest, leadOf(track, layout.movieTimescale) +
                                        track.duration() * layout.movieTimescale / track.timescale);
    }
    Bytes out;
    for (const Atom& child : children(moov)) {
        if (child.type == kMvex) continue;
        if (child.type == kMvhd) {
            const Bytes mvhd = copyOf(moov, child);
            append(out, withDuration(mvhd, mvhd.size() - child.payloadSize(), 16, 24, longest));
        } else if (child.type == kTrak) {
            const View trak = whole(moov, child);
            for (const Track& track : layout.tracks) {
                if (track.trak.data() == trak.data() && track.described && !track.samples.empty()) {
                    append(out, finishedTrack(track, layout.movieTimescale));
                }
            }
        } else {
            appendAtom(out, moov, child);
        }
    }
    return box(kMoov, out);
}

// A sample with no duration (the muxer leaves the last one of a run so) lasts as long as the one before.
void fillMissingDurations(Layout& layout) {
    for (Track& track : layout.tracks) {
        std::uint32_t previous = 0;
        for (Sample& sample : track.samples) {
            if (sample.duration == 0) sample.duration = previous;
            previous = sample.duration;
        }
    }
}

std::uint64_t lastSampleEnd(const Layout& layout) {
    std::uint64_t end = 0;
    for (const Track& track : layout.tracks) {
        for (const Sample& s : track.samples) end = std::max(end, s.offset + s.size);
    }
    return end;
}

Error writeError(int code, const std::filesystem::path& file) {
    return fileError(std::error_code(code, std::generic_category()), file);
}

bool flipToFree(FileWrites& writes, int fd, const Atom& atom) {
    std::array<std::uint8_t, 4> type{};
    mov::write32(type, 0, kFree);
    return writes.write(fd, atom.offset + 4, type);
}

// Reads an index appended at `at` (by finishing) back from the disk, as a player would meet it: a
// finished movie header whose described tracks' chunks all lie before it. Nullopt when it is not.
std::optional<Layout> appendedIndexAt(int fd, std::uint64_t at, std::uint64_t size) {
    if (size > kMaxHeaderBytes) return std::nullopt;
    Layout written;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    written.fileSize = static_cast<std::uint64_t>(info.st_size);
    written.moovBytes.resize(static_cast<std::size_t>(size));
    if (!readAt(fd, at, written.moovBytes)) return std::nullopt;
    const auto header = mov::readHeader(written.moovBytes, 0, size);
    if (!header || header->type != kMoov || header->size != size) return std::nullopt;
    written.moov = *header;
    if (!readMovieHeader(written, nullptr) || written.fragmented) return std::nullopt;
    for (const Track& track : written.tracks) {
        for (std::uint32_t type : {kStco, kCo64}) {
            const auto table = mov::descend(track.trak.subspan(8), {kMdia, kMinf, kStbl, type});
            if (!table || table->size() < 8) continue;
            const std::uint64_t width = type == kCo64 ? 8 : 4;
            const std::uint64_t count = read32(*table, 4);
            if (count > (table->size() - 8) / width) return std::nullopt;
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t chunk = width == 8 ? read64(*table, 8 + i * 8) : read32(*table, 8 + i * 4);
                if (chunk >= at) return std::nullopt;  // media data lies before the index
            }
        }
    }
    return written;
}

// True when the index at `at` plays and lists at least every sample `expected` lists.
bool indexPlays(int fd, std::uint64_t at, std::uint64_t size, const Layout& expected) {
    const auto written = appendedIndexAt(fd, at, size);
    if (!written) return false;
    for (std::uint32_t handler : {kVide, kSoun}) {
        if (written->samples(handler) < expected.samples(handler)) return false;
    }
    return written->samples(kVide) > 0;
}

}  // namespace

std::optional<MovieContents> inspect(const std::filesystem::path& file, std::string* failure) {
    const FileDescriptor fd = openRegularFile(file.c_str(), O_RDONLY);
    if (!fd.valid()) {
        if (failure) *failure = std::string("open: ") + std::strerror(errno);
        return std::nullopt;
    }
    auto layout = scan(fd.get(), failure);
    if (!layout) return std::nullopt;
    MovieContents contents;
    contents.finished = !layout->fragmented && layout->fragmentAtoms.empty();
    contents.fragmentsLeft = layout->fragmentAtoms.size();
    contents.videoSamples = layout->samples(kVide);
    contents.undecodableSamples = layout->undecodable();
    contents.audioSamples = layout->samples(kSoun);
    contents.rotation = mov::videoRotation(layout->moovBytes);
    if (layout->fragmented) {
        for (const Track& track : layout->tracks) {
            if (track.timescale == 0) continue;
            contents.seconds = std::max(contents.seconds, static_cast<double>(track.duration()) / track.timescale);
        }
        // An interrupted finish's index counts when it lists more than the fragments left: finishing
        // keeps it.
        if (layout->appendedIndex) {
            const auto index = appendedIndexAt(fd.get(), layout->appendedIndex->offset, layout->appendedIndex->size);
            if (index && index->samples(kVide) > contents.videoSamples) {
                contents.videoSamples = index->samples(kVide);
                contents.audioSamples = std::max(contents.audioSamples, index->samples(kSoun));
            }
        }
    } else if (layout->movieTimescale > 0) {
        const View moov = View(layout->moovBytes).subspan(layout->moov.headerSize);
        if (const auto mvhd = mov::findAtom(moov, kMvhd)) {
            contents.seconds = static_cast<double>(timeField(payload(moov, *mvhd), 16, 24)) / layout->movieTimescale;
        }
        // An index that points past the end of the file is not a movie a player can show.
        for (const Track& track : layout->tracks) {
            const View trak = track.trak.subspan(8);
            for (std::uint32_t type : {kStco, kCo64}) {
                const auto table = mov::descend(trak, {kMdia, kMinf, kStbl, type});
                if (!table || table->size() < 8) continue;
                const std::uint32_t count = read32(*table, 4);
                const std::size_t width = type == kCo64 ? 8 : 4;
                if (count == 0 || table->size() < 8 + count * width) continue;
                const std::uint64_t last = width == 8 ? read64(*table, 8 + (count - 1) * 8) : read32(*table, 8 + (count - 1) * 4);
                if (last >= layout->fileSize) {
                    if (track.handler == kVide) contents.videoSamples = 0;
                    if (track.handler == kSoun) contents.audioSamples = 0;
                }
            }
        }
    }
    return contents;
}

bool announcesFragments(const std::filesystem::path& file) {
    const FileDescriptor fd = openRegularFile(file.c_str(), O_RDONLY);
    if (!fd.valid()) return false;
    std::uint64_t offset = 0;
    for (int atoms = 0; atoms < 4; ++atoms) {  // ftyp, perhaps a free atom, then the header
        std::array<std::uint8_t, 16> header{};
        if (!readAt(fd.get(), offset, header)) return false;
        const auto atom = mov::readHeader(header, offset, std::numeric_limits<std::uint64_t>::max());
        if (!atom || atom->type == kMdat) return false;
        if (atom->type == kMoov) {
            if (atom->size > 64U * 1024 * 1024) return false;
            Bytes moov(static_cast<std::size_t>(atom->payloadSize()));
            return readAt(fd.get(), atom->payloadOffset(), moov) && mov::findAtom(moov, kMvex).has_value();
        }
        offset = atom->end();
    }
    return false;
}

namespace {

Error noMovie(const std::filesystem::path& file, const std::string& why) {
    return Error{kFileErrorDomain, 0, "“" + file.filename().string() + "” " + why, {}};
}


// Finishing writes in this order, each step on the disk before the next begins, so that a power cut
// between any two writes leaves either the fragmented movie (which recovery finishes again) or the
// finished one (whose leftover fragment headers recovery retires), never a mix that loses pictures:
//  1. The tail after the last whole sample is cut off: a zero-filled or cut tail, a cut-off media
//     data atom's partial sample (that atom's size then set to what it holds), or an index an
//     interrupted finish appended. The first header still announces every fragment.
//  2. The new index is appended and synced, then read back and checked: it plays, and it lists every
//     sample the fragments list. When the check fails the index is cut away again (and the media data
//     atom's size restored): the file is left a fragmented movie, as it was.
//  3. The first header becomes free space (four bytes, one sector) and is synced: from here on a
//     reader meets one header only, the new index, and sees a finished movie.
//  4. Every fragment header becomes free space; finish() syncs that.
// Steps 3 and 4, once the new index is on the disk and checked.
OptionalError retireFragments(const FileDescriptor& fd, const std::filesystem::path& file, FileWrites& writes,
                              const Layout& layout) {
    // Step 3: the old header goes, alone, and is on the disk before any fragment header changes.
    if (!flipToFree(writes, fd.get(), layout.moov) || !writes.sync(fd.get())) return writeError(errno, file);
    // Step 4.
    for (const Atom& atom : layout.fragmentAtoms) {
        if (!flipToFree(writes, fd.get(), atom)) return writeError(errno, file);
    }
    return std::nullopt;
}

OptionalError finishOpen(const FileDescriptor& fd, const std::filesystem::path& file, FileWrites& writes) {
    std::string failure;
    auto scanned = scan(fd.get(), &failure);
    if (!scanned) return noMovie(file, "holds no movie (" + failure + ").");
    Layout& layout = *scanned;

    if (!layout.fragmented) {
        // Finished already (step 3 done); fragment headers left by an interrupted finish go (step 4).
        for (const Atom& atom : layout.fragmentAtoms) {
            if (!flipToFree(writes, fd.get(), atom)) return writeError(errno, file);
        }
        return std::nullopt;
    }
    // An index appended by an interrupted finish that lists at least what the fragments still list
    // is kept: only steps 3 and 4 were missing. (Files finished before these steps were ordered can
    // hold fragment headers already retired next to a live first header.)
    if (layout.appendedIndex && indexPlays(fd.get(), layout.appendedIndex->offset, layout.appendedIndex->size, layout)) {
        return retireFragments(fd, file, writes, layout);
    }
    if (layout.samples(kVide) == 0) return noMovie(file, "holds no picture.");
    fillMissingDurations(layout);

    std::uint64_t end = 0;
    for (;;) {
        // Step 1. Where the index goes: right after the last whole sample of media data cut off by
        // the end of the file, or where the useful content ends.
        end = layout.contentEnd;
        std::optional<std::pair<Atom, std::uint64_t>> resize;
        if (layout.openMdat) {
            const Atom& open = *layout.openMdat;
            end = std::max(lastSampleEnd(layout), open.offset + open.headerSize);
            end = std::min(end, layout.fileSize);
            resize = std::pair{open, end - open.offset};
        }
        const Bytes moov = finishedMovieHeader(layout);
        int error = 0;
        bool written = end >= layout.fileSize || writes.truncate(fd.get(), end);
        if (!written) error = errno;
        std::array<std::uint8_t, 16> oldSize{};
        std::span<std::uint8_t> sizeField;
        if (written && resize) {
            std::array<std::uint8_t, 8> size{};
            const Atom& open = resize->first;
            if (open.headerSize == 16) {
                sizeField = std::span(oldSize).subspan(8, 8);
                mov::write64(size, 0, resize->second);
                written = readAt(fd.get(), open.offset + 8, sizeField) && writes.write(fd.get(), open.offset + 8, size);
            } else if (resize->second <= 0xffffffffULL) {
                sizeField = std::span(oldSize).first(4);
                mov::write32(size, 0, static_cast<std::uint32_t>(resize->second));
                written = readAt(fd.get(), open.offset, sizeField) && writes.write(fd.get(), open.offset, std::span(size).first(4));
            }
            if (!written) error = errno;
        }
        // Step 2.
        if (written) {
            written = writes.write(fd.get(), end, moov) && writes.sync(fd.get());
            if (!written) error = errno;
        }
        if (written && !indexPlays(fd.get(), end, moov.size(), layout)) {
            (void)writes.truncate(fd.get(), end);
            if (!sizeField.empty()) {
                const std::uint64_t at = resize->first.headerSize == 16 ? resize->first.offset + 8 : resize->first.offset;
                (void)writes.write(fd.get(), at, sizeField);
            }
            return noMovie(file, "could not be finished: the new index did not read back whole.");
        }
        if (written) break;
        const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
        // Out of space: give up the last fragment, which frees its data, and try again.
        if (!full || layout.fragments.size() <= 1) {
            (void)writes.truncate(fd.get(), end);
            return writeError(error, file);
        }
        const Layout::Fragment last = layout.fragments.back();
        layout.fragments.pop_back();
        for (std::size_t i = 0; i < layout.tracks.size() && i < last.samplesBefore.size(); ++i) {
            layout.tracks[i].samples.resize(std::min(layout.tracks[i].samples.size(), last.samplesBefore[i]));
        }
        std::erase_if(layout.fragmentAtoms, [&](const Atom& atom) { return atom.offset >= last.offset; });
        layout.contentEnd = last.offset;
        layout.openMdat.reset();
        layout.fileSize = std::min(layout.fileSize, end);
        if (layout.samples(kVide) == 0) return writeError(error, file);
    }

    return retireFragments(fd, file, writes, layout);
}

}  // namespace

bool FileWrites::write(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return writeAt(fd, offset, bytes);
}
bool FileWrites::truncate(int fd, std::uint64_t size) {
    return size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}
bool FileWrites::sync(int fd) { return ::fsync(fd) == 0; }

OptionalError finish(const std::filesystem::path& file) {
    FileWrites writes;
    return finish(file, writes);
}

OptionalError finish(const std::filesystem::path& file, FileWrites& writes) {
    const FileDescriptor fd = openRegularFile(file.c_str(), O_RDWR);
    if (!fd.valid()) return writeError(errno, file);
    OptionalError result = finishOpen(fd, file, writes);
    // The mark goes on (or off) before the last sync, so that it is on the disk before the caller
    // gives the file its finished name.
    const bool unfinished = result.has_value() && announcesFragments(file);
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && hasUnfinishedMark(info.st_mode) != unfinished) {
        const mode_t mode = unfinished ? (info.st_mode | kUnfinishedMark) : (info.st_mode & ~kUnfinishedMark);
        if (::fchmod(fd.get(), mode & 07777) != 0 && !result) result = writeError(errno, file);
    }
    // A last sync whether finishing succeeded or not: what the recording wrote reaches the disk
    // either way.
    if (!writes.sync(fd.get()) && !result) result = writeError(errno, file);
    return result;
}

}  // namespace velvane::platform::movie
