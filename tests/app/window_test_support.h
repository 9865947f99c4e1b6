// What the window tests of both toolkits share: a ui backend whose desktop
// opener only records (a link pressed in a test opens nothing), and the names
// of the two languages for tests run in each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/front/window_texts.h"

namespace clickvane::testing_window {

template <typename Backend>
class RecordingBackend : public Backend {
  public:
    bool OpenWebAddress(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
};

inline std::string LanguageName(const ::testing::TestParamInfo<Language>& info) {
    return info.param == Language::Chinese ? "Chinese" : "English";
}

}  // namespace clickvane::testing_window
