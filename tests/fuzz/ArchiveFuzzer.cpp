// libFuzzer's entry for the archive path of the update engine. The input is a zip archive: a
// loopback server serves it, and a section that names it is installed through the engine into a
// fresh install directory, under FOLDER "\" or "Data" by the parity of the input's length. A run
// traps when anything was written outside the install directory, when a link appeared, when the
// working folders hold anything the program did not put there, or when a failed section is
// recorded as installed. Run with -close_fd_mask=2 to keep only the reports:
//
//   ./ArchiveFuzzer -max_len=65536 -close_fd_mask=2 -dict=archives.dict corpus/ archive_seeds/

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "engine/RunContext.h"
#include "engine/Section.h"
#include "engine/SectionReader.h"
#include "support/HttpSession.h"
#include "support/QvFileIO.h"

namespace {

namespace fs = std::filesystem;

// A broken rule stops the run like a crash, so that libFuzzer keeps the input.
void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeAll(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// The loopback server that hands out the archive of the current run.
class ArchiveServer {
  public:
    ArchiveServer() {
        server_.set_tcp_nodelay(true);
        server_.Get("/a.zip",
                    [this](const httplib::Request& /*request*/, httplib::Response& reply) {
                        const std::scoped_lock lock(mutex_);
                        reply.set_content(archive_, "application/zip");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            std::abort();
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~ArchiveServer() {
        server_.stop();
        thread_.join();
    }
    ArchiveServer(const ArchiveServer&) = delete;
    ArchiveServer& operator=(const ArchiveServer&) = delete;

    void serve(std::string_view archive) {
        const std::scoped_lock lock(mutex_);
        archive_.assign(archive);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string archive_;
};

/// A root folder holding the install directory and, beside it, a folder nothing may touch.
struct Workspace {
    fs::path root;
    fs::path install;
    fs::path outside;
};

fs::path& workspaceRoot() {
    static fs::path root;
    return root;
}

const Workspace& workspace() {
    static const Workspace made = [] {
        std::string pattern = (fs::temp_directory_path() / "archive-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        workspaceRoot() = pattern;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(workspaceRoot(), ignored);
        });
        Workspace folders{pattern, fs::path(pattern) / "install", fs::path(pattern) / "outside"};
        fs::create_directories(folders.outside);
        writeAll(folders.outside / "victim.txt", "keep");
        // The engine prints every section name; libFuzzer reports on the standard error stream.
        const int sink = open("/dev/null", O_WRONLY);
        if (sink >= 0) {
            dup2(sink, STDOUT_FILENO);
            close(sink);
        }
        return folders;
    }();
    return made;
}

/// Every path below the root, without following links; traps on a link.
std::set<std::string> everything(const fs::path& root) {
    std::set<std::string> found;
    for (auto at = fs::recursive_directory_iterator(root); at != fs::recursive_directory_iterator();
         ++at) {
        require(!at->is_symlink());
        found.insert(fs::relative(at->path(), root).generic_string());
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const HttpSession http(
        {.connectTimeout = std::chrono::seconds(5), .lowSpeedTime = std::chrono::seconds(5)});
    static ArchiveServer server;
    const Workspace& folders = workspace();
    server.serve(std::string_view(reinterpret_cast<const char*>(data), size));

    fs::remove_all(folders.install);
    fs::create_directories(folders.install / "Installer");
    fs::create_directories(folders.install / "temp");
    const std::string mainpath = folders.install.string() + "/";
    const std::string folder = size % 2 == 0 ? "\\" : "Data";
    writeAll(folders.install / "Installer/s.txt", "NAME\r\nS\r\n\r\nFOLDER\r\n" + folder +
                                                      "\r\nURL\r\n" + server.base() +
                                                      "\r\na.zip\r\nVERSION\r\n1\r\nEND\r\n");
    EngineConfig config;
    config.homeURL = server.base();
    RunContext run(config);
    run.setInstallDir(mainpath);

    const std::string record = mainpath + "Installer/installedversions.txt";
    const auto first = std::make_shared<Section>(
        mainpath, std::make_shared<SectionReader>(mainpath + "Installer/s.txt", "s.txt"));
    const Section::List sections = first->getSections(true, false, nullptr);
    require(sections.size() == 1);
    run.versions(std::make_shared<QvFileIO>(record, true));
    sections[0]->update(run);
    run.versions(nullptr);
    run.closeStatusLog();

    // No link anywhere, nothing beside the install directory, and nothing there changed.
    everything(folders.root);
    for (const fs::directory_entry& entry : fs::directory_iterator(folders.root)) {
        const std::string name = entry.path().filename().string();
        require(name == "install" || name == "outside");
    }
    require(everything(folders.outside) == std::set<std::string>{"victim.txt"});
    require(readAll(folders.outside / "victim.txt") == "keep");
    // The working folders hold only what the program put there, as plain files.
    const std::set<std::string> own = {"s.txt", "installedversions.txt",
                                       "installer_status.log.txt"};
    for (const std::string& path : everything(folders.install / "Installer")) {
        require(own.contains(path));
        require(fs::is_regular_file(folders.install / "Installer" / path));
    }
    require(everything(folders.install / "temp").empty());
    // A failed section is not on record; one that did not fail is.
    const std::string recorded = readAll(record);
    require(recorded == (sections[0]->errored() ? "" : "NAME\nS\nVERSION\n1\r\n"));
    return 0;
}
