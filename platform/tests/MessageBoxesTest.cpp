// The message dialog and the default error box: the rules that hold alike on every toolkit, run
// on each (the toolkit's DialogsTest.cpp has what it shows its own way).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "WindowDriving.h"
#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/Screen.h"

namespace {

using zipfixtest::CloseBy;
using zipfixtest::ModalBox;
using zipfixtest::ModalBoxOf;

// Sets the application title before each test, since both kinds of box are expected to carry it as
// their caption.
class MessageBoxes : public testing::Test {
 protected:
  void SetUp() override { Application->SetTitle("Test application title"); }
};

TEST_F(MessageBoxes, MessageDialogIsPlainAndClosesWithEnterEscOrOk) {
  for (CloseBy closeBy : {CloseBy::Enter, CloseBy::Escape, CloseBy::ClickOk}) {
    // A box that ignores the key or click gets its text prefixed by ModalBoxes, so the text check
    // below also proves that closeBy closed it.
    const ModalBox box =
        ModalBoxOf([] { ShowMessage("Street data zip codes are fine."); }, closeBy);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.caption, "Test application title");
    EXPECT_EQ(box.text, "Street data zip codes are fine.");
    EXPECT_FALSE(box.anyIcon);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.defaultButton, "OK");
  }
  // The cursor is read while the box is up, so the hourglass must still be set then. Screen
  // outlives the test, hence the reset afterwards.
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(ModalBoxOf([] { ShowMessage("Busy"); }).cursor, crHourGlass);
  Screen->SetCursor(crDefault);
}

TEST_F(MessageBoxes, ExceptionLeavingAHandlerShowsTheErrorBoxAndTheProgramGoesOn) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  form.ApplyDesign();
  int clicks = 0;
  button->OnClick = [&](TComponent*) {
    ++clicks;
    throw std::runtime_error("Table is in use");
  };

  // Click() has to return normally although the handler throws; an exception that got through
  // would fail the test here.
  const ModalBox box = ModalBoxOf([&] { button->Click(); }, CloseBy::ClickOk);
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.caption, "Test application title");
  // The exception's text has no full stop; the box adds one.
  EXPECT_EQ(box.text, "Table is in use.");
  EXPECT_TRUE(box.stopIcon);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});

  // An int is no std::exception and carries no message, so a fixed text stands in.
  button->OnClick = [&](TComponent*) {
    ++clicks;
    throw 42;
  };
  EXPECT_EQ(ModalBoxOf([&] { button->Click(); }, CloseBy::Escape).text,
            "An error of an unknown kind occurred.");

  // A handler that does not throw brings up no box, which ModalBoxOf returns as a default ModalBox
  // with shown false.
  button->OnClick = [&](TComponent*) { ++clicks; };
  EXPECT_FALSE(ModalBoxOf([&] { button->Click(); }).shown);
  EXPECT_EQ(clicks, 3);
}

}  // namespace
