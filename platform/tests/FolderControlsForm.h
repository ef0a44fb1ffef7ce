#pragma once

// What the folder-control tests of every toolkit share: the folder list and the drive selector
// on a form, linked as on the main window. Each toolkit's FolderControlsTest.cpp lays out its own
// volumes or drives and drives the controls its own way.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WindowDriving.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Form.h"

class FolderControlsForm : public testing::Test {
 protected:
  void TearDown() override { form_.reset(); }  // before the folders and volumes it shows go

  // Makes the form with the process's current folder at start. Each OnChange of the list notes
  // its FolderPath in seen_.
  void MakeForm(const std::string& startFolder) {
    zipfixtest::CurrentFolder current(startFolder);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 395, 298);
    form_->SetDesignClientSize(387, 265);
    list_ = new TDirectoryListBox(form_.get());
    list_->SetBounds(24, 72, 337, 113);
    list_->SetTabOrder(0);
    combo_ = new TDriveComboBox(form_.get());
    combo_->SetBounds(25, 40, 337, 22);
    combo_->SetTabOrder(1);
    combo_->SetDirList(list_);
    form_->ApplyDesign();
    list_->OnChange = [this](TComponent*) { seen_.push_back(list_->FolderPath()); };
  }

  std::unique_ptr<TForm> form_;
  TDirectoryListBox* list_ = nullptr;
  TDriveComboBox* combo_ = nullptr;
  std::vector<std::string> seen_;  // FolderPath at each OnChange
};
