#pragma once

#include <string>
#include <vector>

/// A key pair made by the real minisign tool (Debian package minisign) in a folder of the
/// test's, without a password, for signing test files the way a studio does.
class MinisignKeyPair {
  public:
    /// Makes the pair as `folder`/minisign.pub and `folder`/minisign.key, making the folder
    /// when it is missing. Throws
    /// std::runtime_error when minisign cannot be run.
    explicit MinisignKeyPair(std::string folder);

    /// The public key file as minisign wrote it: the comment line and the key line.
    std::string publicKeyFile() const;
    /// The key line alone ("RW..."), as the build takes it.
    std::string publicKey() const;
    std::string publicKeyPath() const { return folder_ + "/minisign.pub"; }

    /// Signs `file` into `file`.minisig with minisign -S and any `options` ("-l" for the
    /// legacy form, "-t" and a trusted comment); returns the signature file's text.
    std::string sign(const std::string& file, const std::vector<std::string>& options = {}) const;

  private:
    std::string folder_;
};

/// Runs minisign with `arguments` and standard input closed; its exit status (-1 when it could
/// not be started). What it prints goes into `output` when given.
int runMinisign(const std::vector<std::string>& arguments, std::string* output = nullptr);
