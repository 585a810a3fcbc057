/*
 * Walks the atom tree of a QuickTime/MP4 movie to summarize it, and reads or replaces the rotation
 * in the display matrix of its video tracks. Work goes from the file level down: summarizeOpen
 * steps from one top-level header to the next and loads just the moov, whose bytes the in-memory
 * functions search as nested spans. The size checks in headerAt are what keep the spans cut by
 * payloadOf inside their range. A rotation is patched in place, so no atom changes its size or
 * position.
 */
#include "platform/gst/mov_atoms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/file_descriptor.h"

namespace velvane::platform::gst::mov {

namespace {

// These are compared with values from read32, so the first character has to sit in the highest
// byte. kVide is a handler type found inside hdlr; the others are atom types.
constexpr std::uint32_t kMoov = fourcc("moov");
constexpr std::uint32_t kTrak = fourcc("trak");
constexpr std::uint32_t kTkhd = fourcc("tkhd");
constexpr std::uint32_t kMdia = fourcc("mdia");
constexpr std::uint32_t kHdlr = fourcc("hdlr");
constexpr std::uint32_t kMinf = fourcc("minf");
constexpr std::uint32_t kStbl = fourcc("stbl");
constexpr std::uint32_t kStsz = fourcc("stsz");
constexpr std::uint32_t kStz2 = fourcc("stz2");
constexpr std::uint32_t kMvex = fourcc("mvex");
constexpr std::uint32_t kMoof = fourcc("moof");
constexpr std::uint32_t kVide = fourcc("vide");

// Big-endian, as the format stores its numbers: the bytes 00 00 04 38 give 1080. Nothing is
// checked here, so the caller makes sure that four bytes exist at `at`.
std::uint32_t read32(std::span<const std::uint8_t> data, std::size_t at) {
    return (static_cast<std::uint32_t>(data[at]) << 24) | (static_cast<std::uint32_t>(data[at + 1]) << 16) |
           (static_cast<std::uint32_t>(data[at + 2]) << 8) | static_cast<std::uint32_t>(data[at + 3]);
}

std::uint64_t read64(std::span<const std::uint8_t> data, std::size_t at) {
    return (static_cast<std::uint64_t>(read32(data, at)) << 32) | read32(data, at + 4);
}

void write32(std::span<std::uint8_t> data, std::size_t at, std::uint32_t value) {
    data[at] = static_cast<std::uint8_t>(value >> 24);
    data[at + 1] = static_cast<std::uint8_t>(value >> 16);
    data[at + 2] = static_cast<std::uint8_t>(value >> 8);
    data[at + 3] = static_cast<std::uint8_t>(value);
}

// Parses one atom header at `offset` of a range `limit` bytes long. Nullopt when the header does not
// fit or the size is impossible (smaller than its header or reaching past the range).
std::optional<Atom> headerAt(std::span<const std::uint8_t> header, std::uint64_t offset, std::uint64_t limit) {
    // `header` may hold only the atom's first bytes while `limit` is the length of the whole
    // range, so both are tested. `offset` must not exceed `limit`, or the unsigned subtraction
    // wraps round.
    if (header.size() < 8 || limit - offset < 8) return std::nullopt;
    Atom atom;
    atom.offset = offset;
    atom.type = read32(header, 4);
    const std::uint32_t size32 = read32(header, 0);
    // A size of 1 is a marker: the real size follows the type as 64 bits, which makes the header
    // 16 bytes long.
    if (size32 == 1) {
        if (header.size() < 16 || limit - offset < 16) return std::nullopt;
        atom.headerSize = 16;
        atom.size = read64(header, 8);
    } else if (size32 == 0) {  // extends to the end of the enclosing range
        atom.headerSize = 8;
        atom.size = limit - offset;
    } else {
        atom.headerSize = 8;
        atom.size = size32;
    }
    // Comparing with what is left, instead of adding offset and size, keeps a huge 64-bit size
    // from overflowing. The lower bound guarantees progress: an accepted atom is at least 8 bytes
    // long, so loops that jump to its end cannot stall.
    if (atom.size < atom.headerSize || atom.size > limit - offset) return std::nullopt;
    return atom;
}

// Searches direct children only and returns the first match, with its offset counted from the
// start of `payload`. Atoms ahead of a malformed one are still found, because the list's complete
// flag is not consulted.
std::optional<Atom> findChild(std::span<const std::uint8_t> payload, std::uint32_t type) {
    const AtomList list = readAtoms(payload);
    for (const Atom& atom : list.atoms) {
        if (atom.type == type) return atom;
    }
    return std::nullopt;
}

// `atom` must come from parsing this same range, since its offset is relative to it and subspan
// does no checking. A mutable range gives a mutable payload, which setVideoRotation needs for
// writing.
template <class Byte>
std::span<Byte> payloadOf(std::span<Byte> range, const Atom& atom) {
    return range.subspan(atom.payloadOffset(), atom.payloadSize());
}

// Follows a path of child types below `payload`; nullopt when a step is missing.
std::optional<std::span<const std::uint8_t>> descend(std::span<const std::uint8_t> payload,
                                                     std::initializer_list<std::uint32_t> path) {
    for (std::uint32_t type : path) {
        const auto child = findChild(payload, type);
        if (!child) return std::nullopt;
        payload = payloadOf(payload, *child);
    }
    return payload;
}

// A track whose handler is missing or cut short counts as not video, so callers skip it instead of
// failing.
bool isVideoTrack(std::span<const std::uint8_t> trak) {
    const auto hdlr = descend(trak, {kMdia, kHdlr});
    // version and flags, component type, then the handler (component subtype)
    return hdlr && hdlr->size() >= 12 && read32(*hdlr, 8) == kVide;
}

// Byte offset of the matrix inside a tkhd payload, by version; nullopt when the payload is short.
std::optional<std::size_t> matrixOffset(std::span<const std::uint8_t> tkhd) {
    if (tkhd.empty()) return std::nullopt;
    // Version 1 stores two times and the duration in 64 bits instead of 32, which puts the matrix
    // 3 * 4 = 12 bytes further on.
    const std::size_t offset = tkhd[0] == 1 ? 52 : 40;
    // The matrix is followed by the 16.16 track width and height.
    if (tkhd.size() < offset + 36 + 8) return std::nullopt;
    return offset;
}

std::uint64_t sampleCount(std::span<const std::uint8_t> trak) {
    const auto stbl = descend(trak, {kMdia, kMinf, kStbl});
    if (!stbl) return 0;
    // Both tables keep the sample count at payload offset 8, so one read serves either. A result
    // of 0 can mean an empty table or no usable one.
    for (std::uint32_t type : {kStsz, kStz2}) {
        if (const auto box = findChild(*stbl, type)) {
            const auto payload = payloadOf(*stbl, *box);
            if (payload.size() >= 12) return read32(payload, 8);
        }
    }
    return 0;
}

// Call this straight after the failing call, before anything else can overwrite errno.
std::string systemFailure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Largest moov we are prepared to load: a moov lists sample tables, a few megabytes for hours.
constexpr std::uint64_t kMaxMoovSize = 256ULL * 1024 * 1024;

// Both pointers may be null. A file without a moov is not a failure here: the summary comes back
// with hasMovie false, and the caller has to check it.
std::optional<MovieSummary> summarizeOpen(int fd, std::vector<std::uint8_t>* moovOut, std::string* failure) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        if (failure) *failure = systemFailure("stat");
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    MovieSummary summary;
    std::uint64_t offset = 0;
    bool previousWasMoof = false;
    while (offset < fileSize) {
        std::array<std::uint8_t, 16> header{};
        // Sixteen bytes cover the longer header form. Near the end of the file fewer may remain,
        // and headerAt decides whether they are enough.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(16, fileSize - offset));
        if (!readAt(fd, offset, std::span(header).first(wanted))) break;
        const auto atom = headerAt(std::span<const std::uint8_t>(header).first(wanted), offset, fileSize);
        if (!atom) break;  // a cut-off atom ends what a player can read
        if (atom->type == kMoov && !summary.hasMovie) {
            // Tested before the vector is allocated, because the size is whatever the file claims.
            if (atom->size > kMaxMoovSize) {
                if (failure) *failure = "movie header too large";
                return std::nullopt;
            }
            std::vector<std::uint8_t> moov(static_cast<std::size_t>(atom->size));
            if (!readAt(fd, offset, moov)) {
                if (failure) *failure = systemFailure("read");
                return std::nullopt;
            }
            const std::span<const std::uint8_t> payload = std::span<const std::uint8_t>(moov).subspan(atom->headerSize);
            summary.hasMovie = true;
            summary.moovOffset = atom->offset;
            summary.moovSize = atom->size;
            for (const Atom& child : readAtoms(payload).atoms) {
                if (child.type == kMvex) summary.fragmented = true;
                if (child.type != kTrak) continue;
                const auto trak = payloadOf(payload, child);
                // Takes the first nonzero count among the video tracks. It comes from the moov's
                // own tables; samples held in fragments are not added.
                if (isVideoTrack(trak) && summary.videoSamples == 0) summary.videoSamples = sampleCount(trak);
            }
            // Moved out only after the loop, whose spans are views into this vector.
            if (moovOut) *moovOut = std::move(moov);
        }
        // A fragment counts once the atom after its moof (its media data) is complete too.
        if (previousWasMoof) ++summary.fragments;
        // Set anew by each atom, so only the one directly after a moof counts it. With moov, moof,
        // mdat, moof and a cut-off mdat, fragments ends at 1.
        previousWasMoof = atom->type == kMoof && summary.hasMovie;
        offset = atom->end();
    }
    return summary;
}

}  // namespace

AtomList readAtoms(std::span<const std::uint8_t> data) {
    AtomList list;
    std::uint64_t offset = 0;
    while (offset < data.size()) {
        const auto atom = headerAt(data.subspan(offset), offset, data.size());
        if (!atom) {
            // The atoms before the bad one stay in the list: readers can still use them, while
            // setVideoRotation refuses to write.
            list.complete = false;
            break;
        }
        list.atoms.push_back(*atom);
        offset = atom->end();
    }
    return list;
}

std::optional<std::array<std::int32_t, 9>> rotationMatrix(int degrees, std::uint32_t width, std::uint32_t height) {
    constexpr std::int32_t one = 1 << 16;  // 1.0 in 16.16
    constexpr std::int32_t w = 1 << 30;    // 1.0 in 2.30
    // 32767, the largest side whose 16.16 form still fits a signed 32-bit value.
    constexpr std::uint32_t maxSide = std::numeric_limits<std::int32_t>::max() >> 16;
    if (width > maxSide || height > maxSide) return std::nullopt;
    const auto fixedWidth = static_cast<std::int32_t>(width << 16);
    const auto fixedHeight = static_cast<std::int32_t>(height << 16);
    // x' = a*x + c*y + tx, y' = b*x + d*y + ty; a clockwise turn keeps the picture in positive space.
    switch (degrees) {
        case 0: return std::array<std::int32_t, 9>{one, 0, 0, 0, one, 0, 0, 0, w};
        // For 1920x1080, x' = -y + 1080 and y' = x: the top left corner (0, 0) lands at (1080, 0),
        // the top right, and the picture fills 1080x1920. Without the translation it would lie at
        // negative x.
        case 90: return std::array<std::int32_t, 9>{0, one, 0, -one, 0, 0, fixedHeight, 0, w};
        case 180: return std::array<std::int32_t, 9>{-one, 0, 0, 0, -one, 0, fixedWidth, fixedHeight, w};
        case 270: return std::array<std::int32_t, 9>{0, -one, 0, one, 0, 0, 0, fixedWidth, w};
        default: return std::nullopt;
    }
}

// `moov` must be exactly one whole atom, header included. The matrix is replaced, not multiplied,
// so `degrees` is absolute and repeating a call changes nothing more. Returns the number of video
// tracks written.
std::optional<int> setVideoRotation(std::span<std::uint8_t> moov, int degrees) {
    const auto top = headerAt(moov, 0, moov.size());
    if (!top || top->type != kMoov || top->size != moov.size()) return std::nullopt;
    const std::span<std::uint8_t> payload = payloadOf(moov, *top);
    const AtomList children = readAtoms(payload);
    if (!children.complete) return std::nullopt;

    // Check every video track first, so a malformed one leaves the atom untouched.
    std::vector<std::pair<std::span<std::uint8_t>, std::array<std::int32_t, 9>>> changes;
    for (const Atom& child : children.atoms) {
        if (child.type != kTrak) continue;
        const std::span<std::uint8_t> trak = payloadOf(payload, child);
        if (!isVideoTrack(trak)) continue;
        const auto tkhdAtom = findChild(trak, kTkhd);
        if (!tkhdAtom) return std::nullopt;
        const std::span<std::uint8_t> tkhd = payloadOf(trak, *tkhdAtom);
        const auto offset = matrixOffset(tkhd);
        if (!offset) return std::nullopt;
        // Drops the 16.16 fraction: 0x07800000 becomes 1920. The stored sides are never swapped,
        // so a later call computes its translation from the same values.
        const std::uint32_t width = read32(tkhd, *offset + 36) >> 16;
        const std::uint32_t height = read32(tkhd, *offset + 40) >> 16;
        const auto matrix = rotationMatrix(degrees, width, height);
        if (!matrix) return std::nullopt;
        changes.emplace_back(tkhd.subspan(*offset, 36), *matrix);
    }
    if (changes.empty()) return std::nullopt;
    for (auto& [target, matrix] : changes) {
        for (std::size_t i = 0; i < matrix.size(); ++i) write32(target, i * 4, static_cast<std::uint32_t>(matrix[i]));
    }
    return static_cast<int>(changes.size());
}

// The first video track alone decides; later ones are not looked at.
std::optional<int> videoRotation(std::span<const std::uint8_t> moov) {
    const auto top = headerAt(moov, 0, moov.size());
    if (!top || top->type != kMoov) return std::nullopt;
    const auto payload = payloadOf(moov, *top);
    for (const Atom& child : readAtoms(payload).atoms) {
        if (child.type != kTrak) continue;
        const auto trak = payloadOf(payload, child);
        if (!isVideoTrack(trak)) continue;
        const auto tkhdAtom = findChild(trak, kTkhd);
        if (!tkhdAtom) return std::nullopt;
        const auto tkhd = payloadOf(trak, *tkhdAtom);
        const auto offset = matrixOffset(tkhd);
        if (!offset) return std::nullopt;
        const auto a = static_cast<std::int32_t>(read32(tkhd, *offset));
        const auto b = static_cast<std::int32_t>(read32(tkhd, *offset + 4));
        // The matrix is stored row by row as a, b, u, c, d, v, tx, ty, w, so c is the fourth
        // value, at byte 12. The translation is not compared; a scaled or mirrored matrix gives
        // nullopt.
        const auto c = static_cast<std::int32_t>(read32(tkhd, *offset + 12));
        const auto d = static_cast<std::int32_t>(read32(tkhd, *offset + 16));
        constexpr std::int32_t one = 1 << 16;
        if (a == one && b == 0 && c == 0 && d == one) return 0;
        if (a == 0 && b == one && c == -one && d == 0) return 90;
        if (a == -one && b == 0 && c == 0 && d == -one) return 180;
        if (a == 0 && b == -one && c == one && d == 0) return 270;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MovieSummary> summarize(const std::filesystem::path& file, std::string* failure) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (failure) *failure = systemFailure("open");
        return std::nullopt;
    }
    return summarizeOpen(fd.get(), nullptr, failure);
}

// Nullopt means success here, and a string says what failed, the reverse of the in-memory
// overload.
std::optional<std::string> setVideoRotation(const std::filesystem::path& file, int degrees) {
    const FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) return systemFailure("open");
    std::vector<std::uint8_t> moov;
    std::string failure;
    const auto summary = summarizeOpen(fd.get(), &moov, &failure);
    if (!summary) return failure;
    if (!summary->hasMovie) return std::string("no movie header");
    if (!setVideoRotation(std::span<std::uint8_t>(moov), degrees)) return std::string("no video track to rotate");
    // The patched moov has its old length, so it goes back over the same bytes and the media
    // offsets in its sample tables stay right.
    if (!writeAt(fd.get(), summary->moovOffset, moov)) return systemFailure("write");
    // Success is reported only after the system has been asked to flush the change to storage.
    if (::fsync(fd.get()) != 0) return systemFailure("fsync");
    return std::nullopt;
}

}  // namespace velvane::platform::gst::mov
