// The in-place finisher on any bytes. Finishing never makes a file worse: when it succeeds on a
// fragmented movie, the result is a finished movie that plays with at least the pictures it had;
// finishing again changes nothing.

#include <cstdlib>

#include "platform/movie/movie_file.h"
#include "tests/fuzz/fuzz_movie.h"

namespace movie = velvane::platform::movie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFuzzFile(data, size);
    const auto before = movie::inspect(fuzzFile());
    const auto error = movie::finish(fuzzFile());
    const auto after = movie::inspect(fuzzFile());
    if (before && !before->finished) {
        if (!error && !(after && after->finished && after->playable())) std::abort();
        if (before->playable() && !(after && after->videoSamples >= before->videoSamples)) std::abort();
    }
    if (!error && after && after->finished && movie::finish(fuzzFile())) std::abort();  // a second finish fails
    return 0;
}
