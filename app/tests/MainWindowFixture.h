#pragma once

// What the main window's tests on every toolkit share: the window made as start-up makes it,
// with the program's own file where each test places it, and the runs of the folder list's
// handler counted. Each toolkit's MainFormTest.cpp lays out its own volumes or drives.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FixZipsBoxes.h"
#include "WindowDriving.h"
#include "app/frmMain.h"
#include "platform/Application.h"
#include "platform/Files.h"

class MainWindowFixture : public testing::Test {
 protected:
  void SetUp() override { Application->SetTitle(kTitle); }

  void TearDown() override {
    form_.reset();
    Application->SetExeName("");
  }

  // Makes the main window as start-up does: the program's file in programFolder, and the
  // process started in startFolder.
  void Start(const std::string& programFolder, const std::string& startFolder) {
#ifdef _WIN32
    Application->SetExeName(JoinPath(programFolder, "zipfix.exe"));
#else
    Application->SetExeName(JoinPath(programFolder, "zipfix"));
#endif
    zipfixtest::CurrentFolder current(startFolder);
    form_ = std::make_unique<TMainForm>(nullptr);
    // Counts the handler's runs, and still runs it.
    form_->DirectoryListBox1->OnChange = [this](TComponent* sender) {
      ++changes_;
      form_->DirectoryListBox1Change(sender);
    };
  }

  std::unique_ptr<TMainForm> form_;
  int changes_ = 0;
};
