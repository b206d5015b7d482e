#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// What a check of a server tree found, in the order found: errors (the updater would fail or
/// misread something) and warnings (it works, but probably not as meant).
class Findings {
  public:
    enum class Severity { error, warning };
    struct Finding {
        Severity severity = Severity::error;
        /// The file, by its path under the server folder.
        std::string file;
        /// 1 for the first line; 0 for the file as a whole.
        std::size_t line = 0;
        std::string message;
    };

    void error(const std::string& file, std::size_t line, const std::string& message);
    void warning(const std::string& file, std::size_t line, const std::string& message);

    const std::vector<Finding>& all() const { return all_; }
    std::size_t errors() const;

  private:
    std::vector<Finding> all_;
};

/// "FILE:LINE: error: MESSAGE", as compilers write, so that editors can jump to it.
std::string findingText(const Findings::Finding& finding);
