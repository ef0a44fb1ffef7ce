#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <string>

#include "platform/Native.h"

class TControl;
class TForm;

// The Win32 objects behind the window layer's classes: the system's own windows and controls.

// The application: its own window, which is the program's task-bar entry (captioned with the
// application title) and the owner of every form, so that the forms have no entries of their
// own; and the system pictures its controls show.
struct TNativeApplication {
  TNativeApplication();
  ~TNativeApplication();
  TNativeApplication(const TNativeApplication&) = delete;
  TNativeApplication& operator=(const TNativeApplication&) = delete;

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  HICON icon = nullptr;  // MAINICON of the program's resources, or the system's default
  HICON folderClosed = nullptr;
  HICON folderOpen = nullptr;
  bool comInitialised = false;
};

// A form's top-level window, in the system's message font at the window's density.
struct TNativeWindow {
  ~TNativeWindow();
  HWND window = nullptr;
  HFONT font = nullptr;
  SIZE minimum{};            // the smallest outer size, for WM_GETMINMAXINFO
  HWND lastFocus = nullptr;  // the control that gets the focus when the window is activated
  int nextId = 100;          // the id of the next control made on it
  bool shown = false;
};

// A control: a child window of one of the system's control classes.
struct TNativeControl {
  ~TNativeControl();
  HWND window = nullptr;
  HIMAGELIST pictures = nullptr;
  int dropHeight = 0;  // a drop-down list's height below its field
};

// The window of a control or a form.
HWND Win32Window(const TControl* control);
HWND Win32Window(const TForm* form);
// The control that window is, or lies inside (the parts of a compound control); nullptr for none.
TControl* ControlOf(HWND window);
// The form whose top-level window window is; nullptr for another window.
TForm* FormOf(HWND window);
// Marks window as form's, for FormOf.
void MarkFormWindow(HWND window, TForm* form);

// The window class of the forms, and its procedure (Form.cpp).
inline constexpr wchar_t kFormClass[] = L"ZipfixForm";
LRESULT CALLBACK FormWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Makes a control of the system class className on its form's window, in the form's font.
TNativeHandle<TNativeControl> MakeNativeControl(TControl* control, const wchar_t* className,
                                                DWORD style, DWORD extendedStyle = 0);

// The keys that a form handles for all its controls, before the message reaches the control
// that has the focus: Tab and Shift+Tab in Tab order, Esc for the cancel button, Enter for the
// focused button or folder list, Alt and a label's accelerator. True when the message is used.
bool HandleFormKey(const MSG& message);
// Hands every waiting message on, as the event loop does, and returns when none waits.
void ProcessMessages();

// The application's state for the backend: its window and pictures.
TNativeApplication& NativeApplication();
// The system's message font at the given density, which the caller deletes.
HFONT MessageFont(UINT dpi);
// The line height of font: the height of its characters plus its leading.
int LineHeight(HFONT font);
// The size of one line of text drawn in font, with or without "&" prefixes at work.
SIZE TextSize(HFONT font, const std::wstring& text, bool prefixes);

// The form's side of messages for the controls on it, in the control's own file.
void DrawFolderItem(const DRAWITEMSTRUCT& item);
