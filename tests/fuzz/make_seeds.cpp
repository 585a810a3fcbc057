// Writes the seed corpus: small fragmented movies laid out as the recording muxer writes them,
// whole, finished, and cut where a kill or a power cut cuts them.

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/movie/movie_file.h"
#include "tests/support/fragmented_movie.h"

namespace fs = std::filesystem;
using namespace velvane::testsupport;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    int n = 0;
    auto put = [&](const MovieBytes& bytes, std::size_t length) {
        writeMovie(folder / ("seed-" + std::to_string(n++) + ".mov"), bytes, length);
    };
    for (const bool audio : {false, true}) {
        const FragmentedMovie movie = fragmentedMovie(3, 4, audio);
        put(movie.bytes, movie.bytes.size());
        for (std::size_t i = 0; i < movie.fragmentStarts.size(); ++i) {
            put(movie.bytes, movie.fragmentStarts[i] + 20);  // inside a fragment header
            put(movie.bytes, movie.fragmentEnds[i] - 30);    // inside its media data
        }
        MovieBytes zeroTail = movie.bytes;
        zeroTail.resize(zeroTail.size() + 16, 0);
        put(zeroTail, zeroTail.size());
        const fs::path finished = folder / ("seed-" + std::to_string(n++) + ".mov");
        writeMovie(finished, movie.bytes, movie.bytes.size());
        if (velvane::platform::movie::finish(finished)) return 1;
    }
    return 0;
}
