// The in-place finisher on any bytes. Finishing never makes a file worse: when it succeeds on an
// unfinished movie, the result is a finished movie, and one that played still plays with at least
// the pictures it had (also when finishing fails); finishing again succeeds.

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
        // Finished, when it says so (a finished header with fragment headers left over may have had
        // no picture to begin with: retiring those is all there was to do).
        if (!error && !(after && after->finished)) std::abort();
        if (!error && before->playable() && !after->playable()) std::abort();
        // Never fewer pictures, whether it succeeded or not.
        if (before->playable() && !(after && after->videoSamples >= before->videoSamples)) std::abort();
    }
    if (!error && after && after->finished && movie::finish(fuzzFile())) std::abort();  // a second finish fails
    return 0;
}
