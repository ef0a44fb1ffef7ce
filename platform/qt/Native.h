#pragma once

#include <QApplication>
#include <QWidget>

#include "platform/Native.h"
#include "platform/qt/FormWindow.h"

class TControl;
class TForm;

// The Qt objects behind the window layer's classes.
struct TNativeApplication {
  TNativeApplication(int& argc, char** argv) : application(argc, argv) {}
  QApplication application;
};

struct TNativeWindow {
  FormWindow window;
  explicit TNativeWindow(TForm* form) : window(form) {}
};

// A control's widget, a child of its form's window; destroying it takes it off the window.
struct TNativeControl {
  explicit TNativeControl(QWidget* control) : widget(control) {}
  ~TNativeControl() { delete widget; }
  TNativeControl(const TNativeControl&) = delete;
  TNativeControl& operator=(const TNativeControl&) = delete;
  QWidget* widget;
};

// The widget that shows a control or a form, for the backend and its tests.
QWidget* QtWidget(const TControl* control);
QWidget* QtWidget(const TForm* form);

// A native control over widget.
TNativeHandle<TNativeControl> MakeNativeControl(QWidget* widget);
