// A stand-in for the programs that the browser launcher starts on Windows, copied under their
// names (netscape.exe, rundll32.exe, ...). It appends a line "--- <its name>" and then its
// arguments, one a line, to the file "record" in the folder above its own, and exits with the
// number in the file "exit-code" there. Linked statically: the tests run it with a PATH of their
// own, where no DLL is found.

#include <windows.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int main(int argc, char* argv[]) {
    std::array<wchar_t, 32768> self{};
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    const std::filesystem::path program(self.data());
    const std::filesystem::path root = program.parent_path().parent_path();

    std::string lines = "--- " + program.stem().string() + "\n";
    for (int i = 1; i < argc; ++i) {
        lines.append(argv[i]).append("\n");
    }
    // One write, so that a record is whole when another stand-in appends at the same time.
    const std::unique_ptr<std::FILE, FileCloser> record(_wfopen((root / "record").c_str(), L"ab"));
    if (record) {
        std::fwrite(lines.data(), 1, lines.size(), record.get());
    }
    int code = 0;
    std::ifstream(root / "exit-code") >> code;
    return code;
}
