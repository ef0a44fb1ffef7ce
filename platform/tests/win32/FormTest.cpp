// The form of the Win32 backend: the same design, keys and layout rules as on Qt, in the
// system's message font at the screen's density.
#include "platform/Form.h"

#include <gtest/gtest.h>

#include "FormCases.h"
#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Label.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"
#include "support/Win32Testing.h"

namespace {

using zipfixtest::Press;
using zipfixtest::ShowAndActivate;

// Where a control's window stands in the client area, as the system has it.
TRect Placed(const TControl* control) {
  // Mapped to the parent's client area. The result holds four edges, not a position and a size.
  const RECT place = zipfixtest::PlaceOf(Win32Window(control));
  return {place.left, place.top, place.right, place.bottom};
}

// Asks for a client area of the given size; a minimum size of the window can still make the result
// larger.
void ResizeClient(const TForm& form, int width, int height) {
  const HWND window = Win32Window(&form);
  RECT outer{0, 0, width, height};
  // Grows the client rectangle by the frame that the window's own styles have at its own density.
  // The left and top edges can come out negative, which is why the outer size below is taken as a
  // difference of edges.
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)),
                           GetDpiForWindow(window));
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TEST(Form, WindowFontIsTheSystemsMessageFont) {
  TestForm form;
  NONCLIENTMETRICSW metrics{};
  // The call needs the structure's size filled in beforehand to know which layout it is given.
  metrics.cbSize = sizeof metrics;
  // Asked for at the window's density, because the height compared below depends on it.
  ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                         GetDpiForWindow(Win32Window(&form))));
  LOGFONTW font{};
  GetObjectW(form.Native().font, sizeof font, &font);
  EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(metrics.lfMessageFont.lfFaceName));
  EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
  // Compares the handles themselves: the controls share the form's font object and do not each
  // make an equal one.
  const auto sent = reinterpret_cast<HFONT>(SendMessageW(Win32Window(form.ok), WM_GETFONT, 0, 0));
  EXPECT_EQ(sent, form.Native().font) << "every control shows the window font";
}

TEST(Form, DesignIsScaledByTheFontsLineHeight) {
  // Each edge is scaled on its own by the line height over 16, and so is the design client
  // size that the anchors keep distances in.
  TestForm form;
  form.Show();
  const int line = LineHeight(form.Native().font);
  // With a line height of 20, for example, a design value of 24 becomes 24 * 20 / 16 = 30; with 16
  // it stays as it is.
  const auto scaled = [&](int design) { return ScaleValue(design, line, 16); };
  const int width = form.ClientWidth();
  const int height = form.ClientHeight();
  const int clientWidth = scaled(387);
  const int clientHeight = scaled(265);
  // The outer size stays fixed while the design is scaled, so the two client sizes differ. A
  // client width of 379 against a scaled 387 gives -8, and edges anchored to the right stand 8
  // pixels further left.
  const int right = width - clientWidth;  // how far the client area is from the design's
  const int down = height - clientHeight;
  // Anchored on all four sides: left and top stay, right and bottom take up the difference. The
  // buttons below are anchored right and bottom, so they move whole and keep their size.
  EXPECT_EQ(Placed(form.panel),
            (TRect{scaled(24), scaled(72), scaled(361) + right, scaled(185) + down}));
  EXPECT_EQ(Placed(form.ok), (TRect{scaled(24) + right, scaled(208) + down, scaled(169) + right,
                                    scaled(249) + down}));
  EXPECT_EQ(Placed(form.cancel), (TRect{scaled(216) + right, scaled(208) + down,
                                        scaled(361) + right, scaled(249) + down}));
  // The label sizes itself to its caption.
  const SIZE text = TextSize(form.Native().font, L"Street data directory:", false);
  // Only the position comes from the design; the width is that of the measured caption and the
  // height is one line.
  EXPECT_EQ(Placed(form.label), TRect::FromBounds(scaled(24), scaled(8), text.cx, line));
}

TEST(Form, ShowsCentredAtItsOuterSizeInASizeableWindow) {
  TestForm form;
  form.Show();
  const LONG style = GetWindowLongW(Win32Window(&form), GWL_STYLE);
  EXPECT_EQ(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  // A window class names a system colour as its background by the colour's index plus one.
  EXPECT_EQ(GetClassLongPtrW(Win32Window(&form), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  // The outer size is checked in plain pixels, not scaled by the font as the controls are.
  EXPECT_EQ(form.Width(), 395);
  EXPECT_EQ(form.Height(), 298);
  EXPECT_EQ(form.Left(), (GetSystemMetrics(SM_CXSCREEN) - 395) / 2);
  EXPECT_EQ(form.Top(), (GetSystemMetrics(SM_CYSCREEN) - 298) / 2);
  EXPECT_EQ(form.Caption(), "Test form");
  // Owned by the application's window, which stands for the program in the task bar under the
  // application's title, so that the form has no entry of its own.
  const HWND application = Application->Native().window;
  EXPECT_EQ(GetWindow(Win32Window(&form), GW_OWNER), application);
  Application->SetTitle("Quorvel Zip code file repair utility");
  wchar_t title[64] = {};
  GetWindowTextW(application, title, 64);
  EXPECT_EQ(Utf8(title), "Quorvel Zip code file repair utility");
}

TEST(Form, AnchorsFollowResizingAndTheMinimumSizeHolds) {
  TestForm form;
  form.Show();
  // The places before the resize are the base for the checks, so the test does not depend on the
  // font or the frame.
  const TRect panel = Placed(form.panel);
  const TRect ok = Placed(form.ok);
  const TRect label = Placed(form.label);

  ResizeClient(form, form.ClientWidth() + 100, form.ClientHeight() + 50);
  // The panel grows by the whole change, the button moves by it, and the label, held at the left
  // and top, stays.
  EXPECT_EQ(Placed(form.panel),
            (TRect{panel.left, panel.top, panel.right + 100, panel.bottom + 50}));
  EXPECT_EQ(Placed(form.ok), (TRect{ok.left + 100, ok.top + 50, ok.right + 100, ok.bottom + 50}));
  EXPECT_EQ(Placed(form.label), label);

  // Far below the minimum, so the window stops at it. The limit of 387 by 265 applies to the outer
  // size, although the design's client area has the same numbers.
  ResizeClient(form, 10, 10);
  EXPECT_EQ(form.Width(), 387);
  EXPECT_EQ(form.Height(), 265);
}

TEST(Form, OnActivateRunsOnTheFirstFocusOnly) {
  TestForm form;
  EXPECT_EQ(form.activations, 0);
  ASSERT_TRUE(ShowAndActivate(form));
  EXPECT_EQ(form.activations, 1);
  EXPECT_TRUE(form.panel->Focused()) << "the first control in Tab order has the focus";

  // A second form takes the activation away, so that the first one is activated again below
  // without a second OnActivate.
  TestForm other;
  ASSERT_TRUE(ShowAndActivate(other));
  ASSERT_TRUE(ShowAndActivate(form));
  EXPECT_EQ(form.activations, 1);
  EXPECT_TRUE(form.panel->Focused()) << "the focus comes back to where it was";
}

TEST(Form, EscClicksTheEnabledCancelButtonWhereverTheFocusIs) {
  TestForm form;
  ASSERT_TRUE(ShowAndActivate(form));
  Press(VK_ESCAPE);
  EXPECT_EQ(form.cancelClicks, 1);
  // With the focus on the other button Esc must still reach cancel, and ok must not be clicked
  // instead.
  form.ok->SetFocus();
  Press(VK_ESCAPE);
  EXPECT_EQ(form.cancelClicks, 2);
  // Esc with Shift or Ctrl held is a different key and clicks nothing.
  for (UINT modifier : {MOD_SHIFT, MOD_CONTROL})
    Press(VK_ESCAPE, modifier);
  EXPECT_EQ(form.cancelClicks, 2);
  form.cancel->SetEnabled(false);
  Press(VK_ESCAPE);
  EXPECT_EQ(form.cancelClicks, 2);
  EXPECT_EQ(form.okClicks, 0);
}

TEST(Form, EnterAndSpaceClickOnlyTheFocusedButton) {
  TestForm form;
  ASSERT_TRUE(ShowAndActivate(form));
  form.ok->SetFocus();
  // Each key gives one click on the focused button, two in all. Cancel gets none, though Esc would
  // click it.
  Press(VK_RETURN);
  Press(VK_SPACE);
  EXPECT_EQ(form.okClicks, 2);
  EXPECT_EQ(form.cancelClicks, 0);
  form.label->SetFocus();  // a label takes no focus: it stays on the button
  EXPECT_EQ(form.ActiveControl(), form.ok);
  // The form's focus has to move when its control is disabled, or the keyboard would be left with
  // a control that takes no input. The direct Click after it must leave the count at 2.
  form.ok->SetEnabled(false);
  form.ok->Click();
  EXPECT_EQ(form.okClicks, 2) << "a disabled button does not click";
  EXPECT_EQ(form.ActiveControl(), form.cancel) << "the focus leaves a control being disabled";
}

TEST(Form, TabFollowsTabOrderAndSkipsDisabledButtons) {
  TestForm form;
  ASSERT_TRUE(ShowAndActivate(form));
  EXPECT_EQ(form.ActiveControl(), form.panel);
  // The steps build on each other: each starts from the focus the one before left, and a button
  // disabled in one step stays disabled in the later ones.
  for (const TabStep& step : kTabSteps) {
    if (step.disableOkFirst)
      form.ok->SetEnabled(false);
    // A step that is not Tab is pressed as Shift+Tab, the way back through the order.
    Press(VK_TAB, step.key == TestKey::Tab ? 0 : MOD_SHIFT);
    EXPECT_EQ(form.ActiveControl(), form.*step.focused);
  }
}

TEST(Form, DestroyingAControlTakesItOffTheForm) {
  TestForm form;
  const int components = form.ComponentCount();
  // Taken before the delete, as the control cannot be asked for its window afterwards.
  const HWND ok = Win32Window(form.ok);
  delete form.ok;
  EXPECT_EQ(form.ComponentCount(), components - 1);
  EXPECT_FALSE(IsWindow(ok));
}

TEST(Form, ClosingHidesTheWindowAndTheCloseBoxDoesTheSame) {
  TestForm form;
  ASSERT_TRUE(ShowAndActivate(form));
  // The close box sends this same command, so the test goes the way a user's click does.
  SendMessageW(Win32Window(&form), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(IsWindow(Win32Window(&form))) << "the form still owns its window";
}

}  // namespace
