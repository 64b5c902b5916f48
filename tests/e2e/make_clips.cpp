// The ctest fixture e2e_clips: makes the test clips and each program's run on its clip, once for all
// the encode tests of a run (test_clip.h). make_clips DIR
#include <cstdio>
#include <exception>

#include "test_clip.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "make_clips");
        return 2;
    }
    try {
        makeClipsAndRuns(argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
