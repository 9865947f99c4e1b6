// A text cut at every separator (the pieces between them, the last one
// included even when empty), for tests that check output line by line.
#pragma once

#include <string>
#include <vector>

namespace clickvane::testsupport {

inline std::vector<std::string> SplitLines(const std::string& text,
                                           const std::string& separator = "\n") {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        lines.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + separator.size();
    }
}

}  // namespace clickvane::testsupport
