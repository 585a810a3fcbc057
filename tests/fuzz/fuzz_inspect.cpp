// Whether a file plays, on any bytes: bounded time and memory (libFuzzer's -rss_limit_mb and
// -timeout catch a count believed), and answers that agree with each other.

#include <cstdlib>

#include "platform/movie/movie_file.h"
#include "tests/fuzz/fuzz_movie.h"

namespace movie = velvane::platform::movie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFuzzFile(data, size);
    const auto contents = movie::inspect(fuzzFile());
    if (contents) {
        if (contents->finished && contents->fragmentsLeft != 0) std::abort();
        if (!(contents->seconds >= 0)) std::abort();  // also catches NaN
    }
    (void)movie::announcesFragments(fuzzFile());
    return 0;
}
