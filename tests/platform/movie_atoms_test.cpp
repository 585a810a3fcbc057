// The QuickTime atom reader and patcher, on small movies assembled byte by byte here. Whole files,
// and which of them play, are tested with the movie file reader (movie_file_test).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/movie/mov_atoms.h"

namespace mov = velvane::platform::mov;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes the most significant byte first, as the atom format wants: the cast keeps the low eight
// bits after each shift, so 1280 << 16 comes out as 05 00 00 00.
void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Each of the first three bytes is widened before its shift, so a byte of 0x80 or more cannot land
// in the sign bit of an int. There is no bounds check: at + 3 must lie inside the buffer.
std::uint32_t get32(const Bytes& in, std::size_t at) {
    return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) | (std::uint32_t{in[at + 2]} << 8) | in[at + 3];
}

// The stored size counts the header as well as the payload, so an empty atom has size 8, or 16 in
// the large form. The array of five holds four letters and the terminator, which is not written.
Bytes atom(const char (&type)[5], const Bytes& payload, bool largeSize = false) {
    Bytes out;
    if (largeSize) {
        // A 32-bit size of 1 is a marker: the real size follows the type as 64 bits, high word
        // first.
        put32(out, 1);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
        const std::uint64_t size = payload.size() + 16;
        put32(out, static_cast<std::uint32_t>(size >> 32));
        put32(out, static_cast<std::uint32_t>(size));
    } else {
        put32(out, static_cast<std::uint32_t>(payload.size() + 8));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Adds no header of its own, so siblings are joined first and then passed to atom(), which
// measures them all for the parent's size.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A track header with an identity matrix; filler bytes elsewhere so stray writes show up.
Bytes tkhd(int version, std::uint32_t width, std::uint32_t height) {
    Bytes payload{static_cast<std::uint8_t>(version), 0, 0, 0x0f};
    // With the four bytes of version and flags, the matrix starts at payload byte 52 in version 1
    // and 40 in version 0. The rotation test relies on these same offsets.
    const std::size_t before = version == 1 ? 48 : 36;  // times, track id, duration, layer, volume...
    for (std::size_t i = 0; i < before; ++i) payload.push_back(static_cast<std::uint8_t>(0xa0 + i % 16));
    for (std::uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) put32(payload, value);
    // Sides are stored as 16.16 fixed point, so 1920 becomes 0x07800000; a side above 65535 would
    // lose its high bits.
    put32(payload, width << 16);
    put32(payload, height << 16);
    return atom("tkhd", payload);
}

// The subtype sits at payload bytes 8 to 11, after version, flags and the component type; it is
// what tells a picture track from a sound track.
Bytes hdlr(const char (&subtype)[5]) {
    Bytes payload{0, 0, 0, 0, 'm', 'h', 'l', 'r'};
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(subtype[i]));
    payload.resize(payload.size() + 12, 0);
    return atom("hdlr", payload);
}

// The zero written before the count means there is no common sample size, so one size per sample
// has to follow.
Bytes stsz(std::uint32_t samples) {
    Bytes payload{0, 0, 0, 0};
    put32(payload, 0);
    put32(payload, samples);
    for (std::uint32_t i = 0; i < samples; ++i) put32(payload, 100);
    return atom("stsz", payload);
}

// The track header comes first inside the track; the rotation test computes its position from that
// order.
Bytes trak(const char (&handler)[5], int tkhdVersion, std::uint32_t samples, std::uint32_t width = 1920,
           std::uint32_t height = 1080) {
    return atom("trak", join({tkhd(tkhdVersion, width, height),
                              atom("mdia", join({hdlr(handler), atom("minf", atom("stbl", stsz(samples)))}))}));
}

Bytes mvhd() { return atom("mvhd", Bytes(100, 0x11)); }

}  // namespace

TEST(MovieAtoms, RotationMatricesKeepThePictureInPositiveSpace) {
    struct Case {
        int degrees;
        std::array<std::int32_t, 9> matrix;
    };
    // The first two columns and the translation are 16.16, but the last column is 2.30, so its one
    // is 0x40000000.
    constexpr std::int32_t one = 0x10000, w = 0x40000000;
    // Points are row vectors: at 90 degrees x' = 1080 - y and y' = x, so a y from 0 to 1080 lands
    // on x' from 1080 to 0. Without the translation the picture would lie at negative x.
    const Case cases[] = {
        {0, {one, 0, 0, 0, one, 0, 0, 0, w}},
        {90, {0, one, 0, -one, 0, 0, 1080 * one, 0, w}},
        {180, {-one, 0, 0, 0, -one, 0, 1920 * one, 1080 * one, w}},
        {270, {0, -one, 0, one, 0, 0, 0, 1920 * one, w}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mov::rotationMatrix(c.degrees, 1920, 1080), c.matrix) << c.degrees;
    }
    EXPECT_FALSE(mov::rotationMatrix(45, 1920, 1080));
    EXPECT_FALSE(mov::rotationMatrix(-90, 1920, 1080));
    // 40000 * 65536 is 2,621,440,000, beyond a signed 32-bit word. The width is refused even
    // though the translation at 90 degrees uses only the height.
    EXPECT_FALSE(mov::rotationMatrix(90, 40000, 1080)) << "a side too large for 16.16 cannot be placed";
}

TEST(MovieAtoms, ReadsHeadersOf32And64BitSizesAndTheOpenEndedLast) {
    // The atoms take 12 + 8 = 20, 5 + 16 = 21 and 2 + 8 = 10 bytes, so they start at 0, 20 and 41.
    const Bytes data = join({atom("ftyp", Bytes(12, 1)), atom("mdat", Bytes(5, 2), true), Bytes{0, 0, 0, 0, 'f', 'r', 'e', 'e', 9, 9}});
    const mov::AtomList list = mov::readAtoms(data);
    ASSERT_TRUE(list.complete);
    ASSERT_EQ(list.atoms.size(), 3u);
    EXPECT_EQ(list.atoms[0].type, mov::fourcc("ftyp"));
    EXPECT_EQ(list.atoms[0].size, 20u);
    EXPECT_EQ(list.atoms[1].headerSize, 16u);
    EXPECT_EQ(list.atoms[1].size, 21u);
    EXPECT_EQ(list.atoms[1].offset, 20u);
    EXPECT_EQ(list.atoms[2].size, 10u) << "size 0 reaches to the end of the range";

    // In turn: 40 bytes claimed where 10 exist, a size below the 8-byte header, and too few bytes
    // for any header.
    for (const Bytes& broken : {Bytes{0, 0, 0, 40, 'm', 'o', 'o', 'v', 1, 2}, Bytes{0, 0, 0, 4, 'f', 'r', 'e', 'e'}, Bytes{0, 0, 0}}) {
        EXPECT_FALSE(mov::readAtoms(broken).complete);
    }
}

TEST(MovieAtoms, AHeaderMayClaimMoreThanTheRangeButNeverLessThanItself) {
    struct Case {
        const char* name;
        Bytes header;
        // Kept apart from the header's length because the bytes at hand may be only the start of a
        // much longer range.
        std::uint64_t rangeEnd;
        std::optional<std::uint64_t> size;  // nullopt: no header
    };
    const Case cases[] = {
        {"cut off inside (the caller decides)", {0, 0, 1, 0, 'm', 'd', 'a', 't'}, 100, 256},
        {"size 0 reaches the range's end", {0, 0, 0, 0, 'm', 'd', 'a', 't'}, 100, 100},
        {"64-bit size", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 1, 0, 0, 0, 0}, 100, 1ULL << 32},
        {"64-bit size cut off", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 1}, 100, std::nullopt},
        {"64-bit size with no room for it", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 20}, 12, std::nullopt},
        {"smaller than its header", {0, 0, 0, 7, 'f', 'r', 'e', 'e'}, 100, std::nullopt},
        {"64-bit size smaller than its header", {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 12}, 100, std::nullopt},
        {"header cut off", {0, 0, 0, 9, 'f', 'r'}, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto atom = mov::readHeader(c.header, 0, c.rangeEnd);
        // Comparing optionals checks presence and size together: a header that should be refused
        // must give nullopt, not merely another size.
        EXPECT_EQ(atom ? std::optional(atom->size) : std::nullopt, c.size) << c.name;
    }
}

TEST(MovieAtoms, RotatesOnlyTheVideoTrackMatrixInBothHeaderVersions) {
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        // The sound track stands first, so a patcher that simply took the first track would fail
        // here.
        Bytes moov = atom("moov", join({mvhd(), trak("soun", 0, 3), trak("vide", version, 5, 1280, 720)}));
        const Bytes before = moov;
        ASSERT_EQ(mov::videoRotation(moov), 0);
        ASSERT_EQ(mov::setVideoRotation(std::span<std::uint8_t>(moov), 90), 1);
        EXPECT_EQ(mov::videoRotation(moov), 90);

        // Exactly the nine matrix words of the video track changed, to the 90-degree matrix.
        const std::size_t videoTkhd = 8 + mvhd().size() + trak("soun", 0, 3).size() + 8;
        // Skips the 8-byte atom header, then the version-dependent fields before the matrix.
        const std::size_t matrixAt = videoTkhd + 8 + (version == 1 ? 52 : 40);
        for (std::size_t i = 0; i < moov.size(); ++i) {
            if (i >= matrixAt && i < matrixAt + 36) continue;
            ASSERT_EQ(moov[i], before[i]) << "byte " << i << " outside the matrix changed";
        }
        // Byte offsets 4, 12 and 24 are matrix words 1, 3 and 6: one, minus one and the x
        // translation. The two sides follow directly after the 36 matrix bytes.
        EXPECT_EQ(get32(moov, matrixAt + 4), 0x10000u);
        EXPECT_EQ(get32(moov, matrixAt + 12), 0xffff0000u);
        EXPECT_EQ(get32(moov, matrixAt + 24), 720u << 16) << "translated by the stored height";
        EXPECT_EQ(get32(moov, matrixAt + 36), 1280u << 16) << "stored width stays";
        EXPECT_EQ(get32(moov, matrixAt + 40), 720u << 16) << "stored height stays";

        ASSERT_EQ(mov::setVideoRotation(std::span<std::uint8_t>(moov), 0), 1);
        EXPECT_EQ(moov, before) << "rotating back to 0 restores the identity";
    }
}

TEST(MovieAtoms, RefusesMalformedMoviesWithoutTouchingThem) {
    const Bytes good = atom("moov", join({mvhd(), trak("vide", 0, 1)}));
    // Thirty payload bytes end before a version 0 matrix would even begin, at byte 40.
    Bytes truncatedTkhd = atom("moov", atom("trak", join({atom("tkhd", Bytes(30, 0)), atom("mdia", hdlr("vide"))})));
    Bytes noTkhd = atom("moov", atom("trak", atom("mdia", hdlr("vide"))));
    Bytes audioOnly = atom("moov", join({mvhd(), trak("soun", 0, 1)}));
    Bytes notMoov = atom("moof", Bytes(good.begin() + 8, good.end()));
    // The moov header still claims the full size, three bytes more than the buffer holds.
    Bytes cutShort(good.begin(), good.end() - 3);
    Bytes childOverruns = good;
    childOverruns.at(8 + 3) = 0xff;  // mvhd claims more than the moov holds
    // Pointers let the patcher work on the buffers themselves; the copy taken before each call
    // then shows whether a refusal left partial changes behind.
    for (Bytes* broken : {&truncatedTkhd, &noTkhd, &audioOnly, &notMoov, &cutShort, &childOverruns}) {
        const Bytes before = *broken;
        EXPECT_FALSE(mov::setVideoRotation(std::span<std::uint8_t>(*broken), 90));
        EXPECT_EQ(*broken, before);
    }
}
