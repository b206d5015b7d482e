#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// The base URLs that serve the same files, in the order they are tried: the build's first
/// one, then its mirrors, with the one that answered a run's first request moved to the front.
class MirrorList {
  public:
    /// `bases` (each ending with "/"), the first one first; none for none.
    explicit MirrorList(std::vector<std::string> bases = {});

    /// The bases in the order they are tried.
    const std::vector<std::string>& bases() const { return bases_; }
    /// Tries `base`, one of the list, first from now on; the others keep their order.
    void prefer(const std::string& base);
    /// Tries the base that `address` lies under last from now on: its host failed a file.
    void demote(const std::string& address);
    /// The addresses of the file at `address`, in the order they are tried: under each base in
    /// turn when it lies under one of them, with the rest of the address as it stands; else the
    /// address alone.
    std::vector<std::string> addresses(const std::string& address) const;
    /// `address` under the first base of the build, whichever mirror it names: the address
    /// that a signed release lists the file under.
    std::string listed(const std::string& address) const;

  private:
    /// The longest base that `address` lies under (one base may lie under another); none when
    /// it lies under none.
    const std::string* baseOf(const std::string& address) const;

    std::vector<std::string> bases_;
    std::string first_;
};
