// Archives that a server makes to fill the player's disk or to keep the updater reading: an
// entry that inflates far beyond the size it declares, an archive followed by data without end,
// an archive that goes on beyond the size a signed release lists for it. Each probe prints the
// bytes written and the bytes taken from the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/ArchiveUnpacker.h"
#include "engine/SectionChanges.h"
#include "engine/SignedFiles.h"
#include "support/ByteSource.h"
#include "support/EngineRun.h"
#include "support/HttpSession.h"
#include "support/ProcessFigures.h"
#include "support/RawHttpServer.h"
#include "support/ReleaseManifest.h"
#include "support/RemoteArchive.h"
#include "support/ReplacingFile.h"
#include "support/Sha256Stream.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/ZipReader.h"

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// Bytes that the current HTTP session has received so far. Each probe takes the difference before
// and after, so traffic from earlier cases in the same session is not counted.
std::uint64_t taken() {
    return HttpSession::current().bytesReceived();
}

// The lowercase-or-not hex form of a whole string's SHA-256, as it is written into the manifest
// lines built below for the archive and for one entry.
std::string sha256Hex(const std::string& bytes) {
    Sha256Stream hash;
    hash.update(bytes.data(), bytes.size());
    return hexDigest(hash.digest());
}

/// Sends `head`, then `body`, then `rest(i)` for i = 0, 1, ... until the client has gone or
/// `cap` bytes of body went out: a response that does not end while it is read.
void sendEndless(RawHttpServer::Socket socket, const std::string& head, const std::string& body,
                 const std::function<std::string(std::uint64_t)>& rest, std::uint64_t cap,
                 std::uint64_t& sent) {
    // A failed send means the client has closed the connection. Nothing is counted then, and the
    // head is never added to `sent`.
    if (!RawHttpServer::send(socket, head) || !RawHttpServer::send(socket, body)) {
        return;
    }
    // `sent` belongs to the caller and the server lambda captures it by reference, so it adds up
    // over every request in a case. With a cap of 0 the loop below never runs, and only the head
    // and body go out.
    sent += body.size();
    // The cap is checked before each piece, so the last piece may overshoot it. With an empty
    // body, 64 KiB pieces and a cap of 100 KiB, two pieces are sent and `sent` ends at 128 KiB.
    for (std::uint64_t i = 0; sent < cap; ++i) {
        const std::string part = rest(i);
        // A reader that stops taking bytes ends the endless response here: the send fails once the
        // client has gone.
        if (!RawHttpServer::send(socket, part)) {
            return;
        }
        sent += part.size();
    }
}

class ArchiveBounds : public testing::Test {
  protected:
    /// Files in the install directory that the program left behind besides `expected`.
    std::vector<std::string> leftovers(const std::vector<std::string>& expected) const {
        // Names are relative to the install directory with "/" separators, so nested files and
        // folders are given as, for example, "maps/arena.map".
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
            const std::string name = std::filesystem::relative(entry.path(), dir_).generic_string();
            if (name != "Installer" && name != "temp" &&
                std::find(expected.begin(), expected.end(), name) == expected.end()) {
                found.push_back(name);
            }
        }
        return found;
    }

    // `dir_` binds to the directory that `engine_` owns, so `engine_` must stay declared first and
    // be constructed before it.
    EngineRun engine_;
    const std::string& dir_ = engine_.dir();
};

TEST_F(ArchiveBounds, ADeflateBombWritesNoMoreThanItDeclaresAndLeavesNothing) {
    constexpr std::uint64_t inflated = 64 * mebibyte;
    constexpr std::uint32_t declared = 1024;
    struct Case {
        const char* name;
        bool sizeInHeader;
        bool ranged;
        std::string refusal;
        std::uint64_t mostWritten;
    };
    // Three cases have a recorded size of 1024: the local header's, or the directory's passed
    // through `limitEntry`. The fourth has none before the data, so `ZipReader::yielded` applies
    // 32 MiB plus 200 times the compressed bytes. That bound is met at 32 * 1030 / 830, about 39.7
    // MiB, which is under the 42 MiB allowed.
    const std::vector<Case> cases = {
        {"sizes in the local header and the directory, read as a stream", true, false,
         " holds more than the 1024 bytes that the archive declares for it", declared},
        {"sizes in the local header and the directory, read by ranges", true, true,
         " holds more than the 1024 bytes that the archive declares for it", declared},
        {"sizes after the data, read by ranges: the directory's size counts", false, true,
         " holds more than the 1024 bytes that the archive declares for it", declared},
        {"sizes after the data, read as a stream: the ratio to the compressed bytes counts", false,
         false,
         ", whose size the archive does not record before its data, inflates to more than 200 "
         "times its compressed bytes and 32 MiB more",
         // Zeros deflate 1 to 1030: the bound is met at 32 MiB / (1 - 200 / 1030).
         42 * mebibyte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comment makes the archive larger than the end that is asked for first, so that
        // its directory is read by ranges.
        const std::string bomb =
            makeDeflatedZeros("bomb.bin", inflated, declared, c.sizeInHeader, 16 * 1024);
        // A previous file of the same name must survive the refusal untouched; this is checked
        // after the probe.
        writeFile(dir_ + "bomb.bin", "the old file");
        SectionChanges changes(engine_.run(), "Bomb");
        const ArchiveUnpacker unpacker(engine_.run(), changes, "", "Bomb");
        // Every request to the server is answered by `resource` from the bomb's bytes and the ETag
        // given here.
        FaultyResource resource{bomb, "\"1\""};
        RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
            resource.answer(request, socket);
        });
        const long long writtenBefore = bytesWritten();
        try {
            // The ranged path must find the directory, so that its sizes can bound the entry. The
            // stream path gives the bytes straight to a `ZipReader` and needs no server.
            if (c.ranged) {
                RemoteArchive remote("http://" + server.host() + "/bomb.zip");
                ASSERT_NE(remote.directory(), nullptr);
                unpacker.unpack(remote);
            } else {
                FollowedSource source(nullptr, bomb);
                ZipReader zip(source);
                unpacker.unpack(zip);
            }
            // Reaching this line means `unpack` returned without throwing, which every case counts
            // as a failure.
            ADD_FAILURE() << "unpacked";
        } catch (const ArchiveError& error) {
            // The expected refusals are the exact texts `ZipReader::yielded` builds for a limit of
            // 1024 bytes, or for `maxRatio` 200 and `ratioFloorBytes` 32 MiB.
            EXPECT_NE(std::string(error.what()).find("the entry bomb.bin" + c.refusal),
                      std::string::npos)
                << error.what();
        }
        const long long written = bytesWritten() - writtenBefore;
        std::cout << "[ measured ] " << c.name << ": an archive of " << bomb.size()
                  << " bytes declaring " << declared << " and inflating to " << inflated
                  << ": written " << written << " bytes\n";
        // The byte bound is checked only when the measured difference is not negative.
        if (written >= 0) {
            EXPECT_LE(static_cast<std::uint64_t>(written), c.mostWritten);
        }
        EXPECT_EQ(readFile(dir_ + "bomb.bin"), "the old file");
        // Only the old file may remain. No partial copy of the inflated entry is left anywhere.
        EXPECT_EQ(leftovers({"bomb.bin"}), std::vector<std::string>{});
    }
}

TEST_F(ArchiveBounds, ARunWritesNoMoreThanTheReleaseListsForItsSections) {
    const std::string two(2 * mebibyte, 'x');
    const std::string archive = makeZip({{"a.bin", two}, {"b.bin", two}});
    // The release would have listed one of the two entries.
    engine_.run().limitWrites(static_cast<std::int64_t>(two.size()));
    SectionChanges changes(engine_.run(), "Listed");
    const ArchiveUnpacker unpacker(engine_.run(), changes, "", "Listed");
    FollowedSource source(nullptr, archive);
    ZipReader zip(source);
    const long long writtenBefore = bytesWritten();
    try {
        unpacker.unpack(zip);
        ADD_FAILURE() << "unpacked";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what())
                      .find("b.bin: the run would write more than the 3145728 bytes that the "
                            "release lists for its sections and a margin"),
                  std::string::npos)
            << error.what();
    }
    const long long written = bytesWritten() - writtenBefore;
    std::cout << "[ measured ] entries of 4 MiB where 2 MiB are listed: written " << written
              << " bytes\n";
    if (written >= 0) {
        EXPECT_LE(static_cast<std::uint64_t>(written), 3 * mebibyte);
    }
    // Nothing of the section is put in place: a.bin waits for a commit that does not come, and
    // the run's end removes what waits.
    EXPECT_EQ(leftovers({".a.bin.vsth-partial"}), std::vector<std::string>{});
}

TEST_F(ArchiveBounds, AnArchiveWithoutALengthIsReadNoFurtherThanItsEnd) {
    const std::vector<ZipEntry> entries = {{"maps/", "", true},
                                           {"maps/arena.map", std::string(300'000, 'a')},
                                           {"maps/desert.map", "desert", false, false}};
    const std::string archive = makeZip(entries);
    // The entries' bytes hold no signature of a directory record.
    const std::size_t directoryStart = archive.find(std::string("PK\x01\x02", 4));
    const std::size_t lastRecord = archive.rfind(std::string("PK\x01\x02", 4));
    const std::string oneRecord =
        archive.substr(lastRecord, archive.find(std::string("PK\x05\x06", 4)) - lastRecord);
    // The server stops after 512 MiB of body, so a reader that never stops still lets the case
    // end.
    constexpr std::uint64_t cap = 512 * mebibyte;
    struct Case {
        const char* name;
        /// What the server sends before the endless part, and that part, piece by piece.
        std::string start;
        std::function<std::string(std::uint64_t)> rest;
        /// The refusal; empty when the archive is installed.
        std::string refusal;
    };
    // The first case must install and stop at the end record. The second must hit the 64 MiB
    // directory bound (`maxDirectoryBytes`). The third must hit the 1 MiB bound on bytes that
    // belong to no entry (`maxBytesBetweenEntries`).
    const std::vector<Case> cases = {
        {"bytes without end after the archive's end record", archive,
         [](std::uint64_t /*i*/) { return std::string(std::size_t{64} * 1024, '\0'); }, ""},
        {"the entries, then records of a central directory without end",
         archive.substr(0, directoryStart),
         [record = oneRecord](std::uint64_t /*i*/) { return record; },
         "the archive's central directory is larger than 64 MiB"},
        {"the entries, then bytes without end that are no entry", archive.substr(0, directoryStart),
         [](std::uint64_t /*i*/) { return std::string(std::size_t{64} * 1024, 'x'); },
         "bytes of the archive belong to no entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so files left by an earlier case cannot satisfy the checks.
        std::filesystem::remove_all(dir_ + "maps");
        std::uint64_t sent = 0;
        // No length and no chunks: the body ends when the connection does, which it never does.
        RawHttpServer server([&](const auto& /*request*/, RawHttpServer::Socket socket) {
            sendEndless(socket, "HTTP/1.1 200 OK\r\nETag: \"1\"\r\nConnection: close\r\n\r\n",
                        c.start, c.rest, cap, sent);
        });
        const std::uint64_t takenBefore = taken();
        const long long writtenBefore = bytesWritten();
        std::string refusal;
        {
            RemoteArchive remote("http://" + server.host() + "/maps.zip");
            // The case expects no ranged directory, so the archive is read as one stream.
            EXPECT_EQ(remote.directory(), nullptr);
            try {
                SectionChanges changes(engine_.run(), "Maps");
                ArchiveUnpacker(engine_.run(), changes, "", "Maps").unpack(remote);
                // Only a successful unpack is committed. The inner block closes `remote` before
                // anything is measured.
                changes.commit(std::nullopt);
            } catch (const ArchiveError& error) {
                refusal = error.what();
            }
        }
        const std::uint64_t took = taken() - takenBefore;
        std::cout << "[ measured ] " << c.name << ": an archive of " << archive.size()
                  << " bytes; taken " << took << " bytes, written "
                  << bytesWritten() - writtenBefore << " bytes\n";
        // An installed archive may take at most 4 MiB beyond its own size. A refused one may take
        // 70 MiB, which leaves room above the 64 MiB directory bound.
        EXPECT_LE(took, c.refusal.empty() ? archive.size() + 4 * mebibyte : 70 * mebibyte);
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "");
            // `EXPECT_TRUE` on `==` reports no contents on a mismatch, where `EXPECT_EQ` would
            // print two 300000-byte strings.
            EXPECT_TRUE(readFile(dir_ + "maps/arena.map") == entries[1].content);
            EXPECT_EQ(readFile(dir_ + "maps/desert.map"), "desert");
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        }
    }
}

TEST_F(ArchiveBounds, NoBytePastTheSizeASignedReleaseListsIsTaken) {
    const std::string content(100'000, 'm');
    const std::string archive = makeStoredZip({{"maps/", "", true}, {"maps/arena.map", content}});
    // 10 GiB, far beyond the archive's real size.
    constexpr std::uint64_t offered = std::uint64_t{10} << 30;
    struct Case {
        const char* name;
        bool ranged;
    };
    for (const Case& c : {Case{"read whole, with a length", false}, Case{"read by ranges", true}}) {
        SCOPED_TRACE(c.name);
        std::uint64_t sent = 0;
        RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
            const auto zeros = [](std::uint64_t /*i*/) {
                return std::string(std::size_t{64} * 1024, '\0');
            };
            // A ranged request gets the archive's last 1000 bytes, labelled as the last 1000 of 10
            // GiB. The cap of 0 sends nothing after them.
            if (c.ranged && !request.header("range").empty()) {
                // The archive's own end, as the end of 10 GiB.
                const std::string tail = archive.substr(archive.size() - 1000);
                sendEndless(socket,
                            "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000\r\n"
                            "Content-Range: bytes " +
                                std::to_string(offered - 1000) + "-" + std::to_string(offered - 1) +
                                "/" + std::to_string(offered) +
                                "\r\nETag: \"1\"\r\nConnection: close\r\n\r\n",
                            tail, zeros, 0, sent);
                return;
            }
            // A whole read gets a length of 10 GiB: the archive, then zeros until that much body
            // has gone out.
            sendEndless(socket,
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(offered) +
                            "\r\nETag: \"1\"\r\nConnection: close\r\n\r\n",
                        archive, zeros, offered, sent);
        });
        const std::string base = "http://" + server.host() + "/";
        // The listing gives the archive's true size and hash, and the arena map's size and hash.
        // Reading must stop at the listed size, whatever length the server claims.
        const auto manifest = std::make_shared<const ReleaseManifest>(
            std::string(ReleaseManifest::header) + "\nfile " + std::to_string(archive.size()) +
                " " + sha256Hex(archive) + " maps.zip\nfolder maps/\nentry " +
                std::to_string(content.size()) + " " + sha256Hex(content) + " maps/arena.map\n",
            base);
        SectionChanges changes(engine_.run(), "Maps");
        ArchiveUnpacker unpacker(engine_.run(), changes, "", "Maps");
        // The unpacker checks what it takes against the signed listing for this URL.
        unpacker.verifyAgainst(std::make_shared<SignedFiles>(manifest, dir_ + "Installer/"),
                               base + "maps.zip");
        const std::uint64_t takenBefore = taken();
        const long long writtenBefore = bytesWritten();
        std::string refusal;
        {
            RemoteArchive remote(base + "maps.zip");
            try {
                unpacker.unpack(remote);
            } catch (const ArchiveError& error) {
                refusal = error.what();
            }
        }
        const std::uint64_t took = taken() - takenBefore;
        std::cout << "[ measured ] " << c.name << ": listed " << archive.size()
                  << " bytes, offered " << offered << "; taken " << took << " bytes, written "
                  << bytesWritten() - writtenBefore << " bytes\n";
        // Both cases must end with the same refusal, which names the listed size.
        EXPECT_EQ(refusal, base + "maps.zip: the server sends more than the " +
                               std::to_string(archive.size()) +
                               " bytes that the signed release lists for the archive");
        // At most 4 MiB beyond the listed size may be taken from the 10 GiB offered.
        EXPECT_LE(took, archive.size() + 4 * mebibyte);
        // What came within the listed size is what the release vouches for; it waits for the
        // section's commit.
        EXPECT_TRUE(readFile(ReplacingFile::partialPath(dir_ + "maps/arena.map")) == content);
        // Cleared so that the next case starts without the partial file.
        std::filesystem::remove_all(dir_ + "maps");
    }
}

}  // namespace
