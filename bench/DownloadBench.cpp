// Downloads one file through the wizard's download code and prints the seconds it took and
// the process's peak memory, for bench/download.sh to compare with curl.
//   download_bench URL FILE

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/RunContext.h"
#include "support/HttpSession.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL FILE\n", argv[0]);
        return 2;
    }
    const HttpSession http;
    RunContext run{EngineConfig{}};
    const auto start = std::chrono::steady_clock::now();
    run.download(argv[1], argv[2]);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives the peak resident size in kilobytes.
    std::printf("%.3f %ld\n", seconds.count(), usage.ru_maxrss);
    return run.status().text().starts_with("Downloaded: ") ? 0 : 1;
}
