/*
 * Drives the minisign command-line tool for tests. runMinisign runs it with merged output and
 * standard input closed. MinisignKeyPair creates a password-less key pair in its folder when it is
 * constructed; later calls read the public key back from that folder or sign with the secret key
 * kept there.
 */
#include "support/MinisignKeyPair.h"

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "support/TestFiles.h"

int runMinisign(const std::vector<std::string>& arguments, std::string* output) {
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    QProcess minisign;
    // Standard input is the null device, so any prompt reads end-of-file and does not wait
    // forever.
    minisign.setStandardInputFile(QProcess::nullDevice());
    minisign.setProcessChannelMode(QProcess::MergedChannels);
    minisign.start("minisign", list);
    // A failure to start, or no exit within 60 s, is reported as -1, the same value as a crash
    // (see the return below).
    if (!minisign.waitForStarted() || !minisign.waitForFinished(60'000)) {
        return -1;
    }
    if (output != nullptr) {
        *output = minisign.readAll().toStdString();
    }
    return minisign.exitStatus() == QProcess::NormalExit ? minisign.exitCode() : -1;
}

MinisignKeyPair::MinisignKeyPair(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    std::string output;
    if (runMinisign({"-G", "-W", "-p", publicKeyPath(), "-s", folder_ + "/minisign.key"},
                    &output) != 0) {
        throw std::runtime_error("minisign -G failed (is the package minisign installed?): " +
                                 output);
    }
}

std::string MinisignKeyPair::publicKeyFile() const {
    return readFile(publicKeyPath());
}

std::string MinisignKeyPair::publicKey() const {
    const std::string file = publicKeyFile();
    // The key is on the second line. For "untrusted comment: ...\nRW...\n", start is the index
    // just past the first newline, and substr takes everything from there up to the next newline.
    const std::size_t start = file.find('\n') + 1;
    return file.substr(start, file.find('\n', start) - start);
}

std::string MinisignKeyPair::sign(const std::string& file,
                                  const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {"-S", "-s", folder_ + "/minisign.key", "-m", file};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::string output;
    if (runMinisign(arguments, &output) != 0) {
        throw std::runtime_error("minisign -S failed: " + output);
    }
    // minisign writes the signature next to the file, with .minisig appended to its name.
    return readFile(file + ".minisig");
}
