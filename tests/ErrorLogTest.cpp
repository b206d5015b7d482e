/*
 * Checks the stderr error log: logText writes text as CRLF lines in the code page, and logFailure
 * writes a name, a message and the place of the call.
 */
#include "support/ErrorLog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/CapturedOutput.h"

namespace {

TEST(ErrorLog, WritesCrLfLinesInTheCodePage) {
    // Every LF or CRLF becomes CRLF and one final CRLF is added; empty text is one empty line, and
    // the last multi-byte sequence comes out as "?".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"one line", "one line\r\n"},
        {"first\nsecond\r\nthird", "first\r\nsecond\r\nthird\r\n"},
        {"ends with a line feed\n", "ends with a line feed\r\n"},
        {"", "\r\n"},
        {"inner\n\nblank", "inner\r\n\r\nblank\r\n"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xD0\x96", "caf\xE9 \x80 ?\r\n"},
    };
    for (const auto& [text, written] : cases) {
        const CapturedStderr errors;
        logText(text);
        EXPECT_EQ(errors.text(), written) << text;
    }
}

TEST(ErrorLog, NamesTheFailureAndWhereItHappened) {
    const CapturedStderr errors;
    // The first call sits on the next line and the second one below it, so the expected places are
    // line and line + 1.
    const int line = __LINE__ + 1;
    logFailure("HttpError", "http://host/x: The requested URL returned error: 404");
    logFailure(std::invalid_argument("bad\nvalue"));
    const std::string where = std::string(__FILE__) + ":";
    const std::string function = __PRETTY_FUNCTION__;
    EXPECT_EQ(errors.text(),
              "HttpError: http://host/x: The requested URL returned error: 404\r\n"
              "\tat " +
                  function + " (" + where + std::to_string(line) +
                  ")\r\n"
                  "std::invalid_argument: bad\r\nvalue\r\n"
                  "\tat " +
                  function + " (" + where + std::to_string(line + 1) + ")\r\n");
}

}  // namespace
