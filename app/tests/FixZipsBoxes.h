#pragma once

// What "Fix Zips" says, and the box it says it in, as the tests of the window on every toolkit
// expect them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowDriving.h"

inline constexpr const char* kTitle = "Quorvel Zip code file repair utility";
inline constexpr const char* kDone = "Done - street data zip codes now have the correct format.";
inline constexpr const char* kAlreadyText =
    "Street data zip codes are already in the correct format.";
inline constexpr const char* kInUse = "Error opening table.  In use?";

// The one box the command showed: the plain message dialog (no icon) or the default error box
// (the stop icon), with the title as caption, one OK button that is the default, and the normal
// cursor.
inline void ExpectOneBox(const std::vector<zipfixtest::ModalBox>& boxes, const std::string& text,
                         bool errorBox) {
  ASSERT_EQ(boxes.size(), 1u);
  const zipfixtest::ModalBox& box = boxes.front();
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.anyIcon, errorBox);
  EXPECT_EQ(box.stopIcon, errorBox);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(box.defaultButton, "OK");
  EXPECT_EQ(box.cursor, crDefault);
}

inline void ExpectMessage(const std::vector<zipfixtest::ModalBox>& boxes, const std::string& text) {
  ExpectOneBox(boxes, text, false);
}

// An empty text stands for the engine's own message, whatever it says: it must not be empty.
inline void ExpectErrorBox(const std::vector<zipfixtest::ModalBox>& boxes,
                           const std::string& text) {
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes.front().text.empty());
  ExpectOneBox(boxes, text.empty() ? boxes.front().text : text, true);
}
