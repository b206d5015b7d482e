/*
 * Checks installFile and ReplacingFile against a RawHttpServer whose FaultyResource answers each
 * request and can break the body part-way. Every test starts with the target holding "the old
 * content", and a transfer either replaces it with a whole body or leaves it alone; strayFiles()
 * looks for the temporary file beside it. Broken transfers are resumed with Range and If-Range,
 * either across the retries of one call or across calls that share a PartialFiles journal. The
 * journal's finish() removes leftovers that nobody took up. The last test checks that a commit
 * never writes through whatever already sits at the temporary name.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/Download.h"
#include "support/HttpSession.h"
#include "support/HttpStream.h"
#include "support/PartialFiles.h"
#include "support/RawHttpServer.h"
#include "support/ReplacingFile.h"
#include "support/TestFiles.h"

namespace {

/// Counts what a transfer shows: the player sees one start and one result.
class CountingProgress : public DownloadProgress {
  public:
    // Starts and finishes are counted separately, so a test can tell one transfer from retries
    // that restart it.
    void started() override { ++starts; }
    void advanced(std::int64_t /*total*/, std::int64_t /*length*/, int /*percent*/) override {}
    void finished(std::int64_t total) override {
        ++finishes;
        finishedWith = total;
    }

    int starts = 0;
    int finishes = 0;
    // Stays -1 until finished is called, so a failed install shows as never finished.
    std::int64_t finishedWith = -1;
};

// Each byte depends on its position, and the i / 251 term shifts the 26-letter cycle every 251
// bytes. A piece appended at a wrong offset therefore differs: byte 251 is 'q', where the plain
// cycle would give 'p'.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

class InstallFileTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        writeFile(target_, "the old content");
    }

    std::string path(const std::string& name) const {
        return directory_.filePath(QString::fromStdString(name)).toStdString();
    }
    // Only the temporary path of target_ is looked at.
    bool strayFiles() const { return std::filesystem::exists(ReplacingFile::partialPath(target_)); }

    QTemporaryDir directory_;
    // Declared after directory_ because path() needs it already built; members initialize in
    // declaration order.
    const std::string target_ = path("music.ogg");
    // 300000 bytes, so half is 150000 and a tenth is 30000.
    const std::string body_ = pattern(300'000);
};

// The resource has no ETag and no range support, and it breaks after 150000 bytes on each of up to
// 1000 responses, far more than installFile's attempts.
TEST_F(InstallFileTest, ATransferThatKeepsBreakingLeavesTheOldFileAndNothingElse) {
    // No validator and no ranges: every attempt starts over and breaks at the same place.
    FaultyResource resource{body_, "", false, body_.size() / 2, 1000};
    RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
        resource.answer(request, socket);
    });
    CountingProgress progress;
    EXPECT_THROW(
        installFile("http://" + server.host() + "/music.ogg", target_, 128, progress, nullptr),
        HttpError);
    // The failure must leave neither a changed target nor a temporary file, and it reports no
    // finish.
    EXPECT_EQ(readFile(target_), "the old content");
    EXPECT_FALSE(strayFiles());
    EXPECT_EQ(progress.finishes, 0);
    // The first attempt and the session's three more.
    EXPECT_EQ(server.requests().size(), 4U);
}

TEST_F(InstallFileTest, ABrokenTransferIsTakenUpWhereItBroke) {
    struct Case {
        const char* name;
        bool servesRanges;
        bool changesMeanwhile;
    };
    // The second request asks for the rest; the server sends it, or the whole (new) body.
    const std::vector<Case> cases = {
        {"ranges served", true, false},
        {"ranges ignored", false, false},
        {"file changed meanwhile", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target_, "the old content");
        // 250000 bytes that start one letter on and end in '!', so the old first half spliced with
        // a new rest can't equal it.
        const std::string newBody = pattern(250'000).substr(1) + "!";
        // ETag "v1", ranges on or off per case, and one break at 150000 bytes, so the second
        // request is the last.
        FaultyResource resource{body_, "\"v1\"", c.servesRanges, body_.size() / 2, 1};
        RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
            resource.answer(request, socket);
            // The change comes after the first answer, which makes the second request's If-Range
            // "v1" stale, so the server sends the whole new body.
            if (c.changesMeanwhile) {
                resource.body = newBody;
                resource.etag = "\"v2\"";
            }
        });
        CountingProgress progress;
        installFile("http://" + server.host() + "/music.ogg", target_, 128, progress, nullptr);

        const std::string expected = c.changesMeanwhile ? newBody : body_;
        // EXPECT_TRUE on == keeps gtest from printing both bodies, hundreds of kilobytes, on a
        // mismatch.
        EXPECT_TRUE(readFile(target_) == expected);
        EXPECT_FALSE(strayFiles());
        // Two requests but one start and one finish: the resume belongs to the same transfer, and
        // the finish carries the final size, 300000 or 250000.
        EXPECT_EQ(progress.starts, 1);
        EXPECT_EQ(progress.finishes, 1);
        EXPECT_EQ(progress.finishedWith, static_cast<std::int64_t>(expected.size()));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_EQ(requests[0].header("range"), "");
        // The resume asks from byte 150000 on and pins the request to the first response's ETag.
        EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(body_.size() / 2) + "-");
        EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
    }
}

TEST_F(InstallFileTest, ATemporaryFileOfAnEarlierRunIsTakenUp) {
    const std::string journal = path("partial_files.txt");
    FaultyResource resource{body_, "\"v1\"", true, body_.size() / 10, 1};
    RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
        resource.answer(request, socket);
    });
    const std::string address = "http://" + server.host() + "/music.ogg";
    // Each resumed attempt adds another 30000 bytes before it breaks, so with three retries held
    // is 4 × 30000 = 120000.
    const int attempts = HttpSession::current().limits().retries + 1;
    const std::size_t held = body_.size() / 10 * static_cast<std::size_t>(attempts);
    {
        // The earlier run: every attempt of its transfer broke, each a little further on.
        resource.cuts = attempts;
        PartialFiles partials(journal);
        CountingProgress progress;
        EXPECT_THROW(installFile(address, target_, 128, progress, &partials), HttpError);
        // The run's own failed transfer is in the journal, so its partial file stays on disk for
        // the next run.
        partials.finish();
    }
    EXPECT_EQ(readFile(target_), "the old content");
    ASSERT_TRUE(strayFiles()) << "kept for the next run";
    EXPECT_TRUE(readFile(ReplacingFile::partialPath(target_)) == body_.substr(0, held));

    // Counted here so the check below can see that the second run needed exactly one request,
    // starting at held.
    const std::size_t before = server.requests().size();
    PartialFiles partials(journal);
    CountingProgress progress;
    installFile(address, target_, 128, progress, &partials);
    partials.finish();
    EXPECT_TRUE(readFile(target_) == body_);
    EXPECT_FALSE(strayFiles());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().header("range"), "bytes=" + std::to_string(held) + "-");
}

TEST_F(InstallFileTest, AWholeFileLeftWaitingIsTakenUpWithItsLastByte) {
    // A section that failed leaves its complete downloads waiting, under their temporary names.
    const std::string journal = path("partial_files.txt");
    FaultyResource resource{body_, "\"v1\""};
    RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
        resource.answer(request, socket);
    });
    const std::string address = "http://" + server.host() + "/music.ogg";
    {
        PartialFiles partials(journal);
        CountingProgress progress;
        // stage=true leaves the complete body under the temporary name instead of replacing the
        // target.
        installFile(address, target_, 128, progress, &partials, std::nullopt, /*stage=*/true);
        partials.finish();
    }
    EXPECT_EQ(readFile(target_), "the old content");
    EXPECT_TRUE(readFile(ReplacingFile::partialPath(target_)) == body_);

    // The next run asks again only for the last byte, which tells that the file is unchanged.
    PartialFiles partials(journal);
    CountingProgress progress;
    // With the journal's ETag, the second run asks for byte 299999 alone. A match lets it commit
    // the staged file, and finishedWith still reports all 300000 bytes.
    installFile(address, target_, 128, progress, &partials);
    partials.finish();
    EXPECT_TRUE(readFile(target_) == body_);
    EXPECT_FALSE(strayFiles());
    EXPECT_EQ(progress.finishedWith, static_cast<std::int64_t>(body_.size()));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(body_.size() - 1) + "-");
    EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
}

TEST_F(InstallFileTest, LeftoversThatNobodyTakesUpAreRemovedAtTheEndOfTheNextRun) {
    const std::string journal = path("partial_files.txt");
    const std::string other = path("other.bin");
    {
        // As a run that was killed leaves them: recorded, still there.
        PartialFiles partials(journal);
        // One entry with an address and ETag, one with only the path; finish removes both kinds.
        partials.started(ReplacingFile::partialPath(target_), {"http://127.0.0.1:9/x", "\"v\""});
        partials.started(ReplacingFile::partialPath(other));
        writeFile(ReplacingFile::partialPath(target_), "half");
        writeFile(ReplacingFile::partialPath(other), "half");
    }
    // A file of the same form that no run recorded is not the program's to remove.
    writeFile(path(".foreign.vsth-partial"), "someone's");
    // A fresh journal over the same file that takes up nothing: finish alone clears what the
    // earlier run recorded.
    PartialFiles partials(journal);
    partials.finish();
    EXPECT_FALSE(std::filesystem::exists(ReplacingFile::partialPath(target_)));
    EXPECT_FALSE(std::filesystem::exists(ReplacingFile::partialPath(other)));
    EXPECT_TRUE(std::filesystem::exists(path(".foreign.vsth-partial")));
    EXPECT_EQ(readFile(target_), "the old content");
}

TEST_F(InstallFileTest, ALeftoverUnderTheTemporaryNameIsReplacedNeverWrittenThrough) {
    // What another program or an earlier run may leave under the temporary name: the new
    // content goes into a file of its own, whatever that name leads to.
    const std::string partial = ReplacingFile::partialPath(target_);
    const std::string other = path("saves.dat");
    // Each says whether it could be made: links need rights that a Windows user may lack.
    using Leave = bool (*)(const std::string& other, const std::string& at);
    const std::vector<std::pair<const char*, Leave>> leftovers = {
        {"a file",
         [](const std::string& /*other*/, const std::string& at) {
             // Longer than the new content, so writing into it without truncating would leave
             // trailing bytes.
             writeFile(at, "a longer leftover");
             return true;
         }},
        {"a second link to another file",
         [](const std::string& other, const std::string& at) {
             std::error_code error;
             std::filesystem::create_hard_link(other, at, error);
             return !error;
         }},
        {"a symbolic link to another file",
         [](const std::string& other, const std::string& at) {
             std::error_code error;
             std::filesystem::create_symlink(other, at, error);
             return !error;
         }},
    };
    for (const auto& [what, leave] : leftovers) {
        SCOPED_TRACE(what);
        // Rewritten on each pass so that damage from one kind of leftover can't hide in the next.
        writeFile(other, "a player's save");
        if (!leave(other, partial)) {
            continue;
        }
        // After commit, the target must hold only the three new bytes and saves.dat must be
        // unchanged; a write through the hard or symbolic link would change saves.dat.
        ReplacingFile file(target_);
        file.write("new", 3);
        file.commit();
        EXPECT_EQ(readFile(target_), "new");
        EXPECT_EQ(readFile(other), "a player's save");
        EXPECT_FALSE(strayFiles());
    }
}

}  // namespace
