#pragma once

// What the form tests of every toolkit share: the form they drive, and the cases of its keys
// that hold alike on each. Each toolkit's FormTest.cpp presses the keys its own way.

#include <vector>

#include "platform/Button.h"
#include "platform/Form.h"
#include "platform/Label.h"

// A form laid out like a small dialog: a label, a stretching panel, and two buttons in the
// lower right corner, the second of them the cancel button.
struct TestForm : TForm {
  TestForm() : TForm(nullptr) {
    SetCaption("Test form");
    SetBounds(500, 229, 395, 298);
    SetDesignClientSize(387, 265);
    SetMinimumSize(387, 265);
    SetPosition(poScreenCenter);
    OnActivate = [this](TComponent*) { ++activations; };

    label = new TLabel(this);
    label->SetBounds(24, 8, 123, 16);
    label->SetCaption("Street data directory:");
    panel = new TButton(this);  // any control stands for the stretching one
    panel->SetBounds(24, 72, 337, 113);
    panel->SetAnchors(akLeft | akTop | akRight | akBottom);
    panel->SetTabOrder(0);
    ok = new TButton(this);
    ok->SetBounds(24, 208, 145, 41);
    ok->SetAnchors(akRight | akBottom);
    ok->SetCaption("OK");
    ok->SetTabOrder(1);
    ok->OnClick = [this](TComponent*) { ++okClicks; };
    cancel = new TButton(this);
    cancel->SetBounds(216, 208, 145, 41);
    cancel->SetAnchors(akRight | akBottom);
    cancel->SetCaption("Cancel");
    cancel->SetTabOrder(2);
    cancel->SetCancel(true);
    cancel->OnClick = [this](TComponent*) { ++cancelClicks; };
    ApplyDesign();
  }

  TLabel* label;
  TButton* panel;
  TButton* ok;
  TButton* cancel;
  int activations = 0;
  int okClicks = 0;
  int cancelClicks = 0;
};

// The keys of the shared cases.
enum class TestKey { Tab, ShiftTab };

// Tab order from the first focus (on the panel): each step presses key, after disabling "OK"
// where it says so, and names the button that has the focus after it.
struct TabStep {
  bool disableOkFirst;
  TestKey key;
  TButton* TestForm::*focused;
};

inline const std::vector<TabStep> kTabSteps = {
    {false, TestKey::Tab, &TestForm::ok},         {false, TestKey::Tab, &TestForm::cancel},
    {false, TestKey::Tab, &TestForm::panel},  // round to the first
    {true, TestKey::Tab, &TestForm::cancel},  // a disabled button is skipped
    {false, TestKey::ShiftTab, &TestForm::panel},
};
