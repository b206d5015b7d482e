// The program's start-up configuration record, in a section of its own so that it can be read
// (and patched) in the program file. It must be compiled into the executable itself: a member
// of a static library that nothing references is never linked.

#include <cstdint>

namespace {

struct Record {
    std::uint32_t magic = 0x00425043;  // "CPB\0"
    std::uint32_t version = 2;
    std::uint32_t loader[4] = {};  // the start-up loader's own fields; unused here
    std::uint32_t count = 2;
    // Splash switch on.
    std::uint32_t switchType = 27, switchLength = 4, switchValue = 1;
    // Empty title prefix: the first visible window of the process closes the splash.
    std::uint32_t prefixType = 29, prefixLength = 4;
    char prefix[4] = {};
};
static_assert(sizeof(Record) == 52, "the record is packed by hand");

#if defined(_WIN32)
[[gnu::section(".config"), gnu::used]]
#else
[[gnu::section(".config"), gnu::used, gnu::retain]]
#endif
const Record record;

}  // namespace
