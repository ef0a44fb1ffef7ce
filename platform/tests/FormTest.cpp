/*
 * Drives a TestForm through its Qt widget with key events and resizes, then compares the form's
 * own numbers with what Qt holds. Tests that press keys go through ShowAndActivate first, because
 * Press sends its key to the widget that has the focus. Each test builds its own form, so its
 * click and activation counts start at zero.
 */
#include "platform/Form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "FormCases.h"
#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Label.h"
#include "platform/qt/Native.h"
#include "support/WindowTesting.h"

namespace {

void ShowAndActivate(TestForm& form) {
  form.Show();
  QtWidget(&form)->activateWindow();
  // Activation arrives through the event loop, so wait for it here; Press needs a focus widget to
  // send to.
  ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidget(&form)));
}

QRect Geometry(const TControl* control) {
  return {control->Left(), control->Top(), control->Width(), control->Height()};
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

TEST(Form, WindowFontIsLiberationSansThirteenPixels) {
  // QFontInfo describes the font really matched, where QFont repeats the request, so a missing
  // family shows up here.
  const QFontInfo font(QApplication::font());
  EXPECT_EQ(font.family(), QStringLiteral("Liberation Sans"));
  EXPECT_EQ(font.pixelSize(), 13);
}

TEST(Form, DesignIsScaledByTheFontsLineHeight) {
  // Liberation Sans 13 pixels high has lines of 15 pixels, so design values shrink by 15 / 16,
  // each edge on its own to the nearest pixel, and so does the design client size (363 x 248)
  // that the anchors keep distances in.
  ASSERT_EQ(QFontMetrics(QApplication::font()).height(), 15);
  TestForm form;
  form.Show();
  const int width = form.ClientWidth();
  const int height = form.ClientHeight();
  // The panel's right edge 361 scales to 338, 25 short of 363, and its bottom 185 to 173, 75 short
  // of 248; the anchors keep those gaps at the actual client size.
  EXPECT_EQ(Geometry(form.panel), QRect(23, 68, width - 25 - 23, height - 75 - 68));
  // The width comes from the scaled edges, 158 - 23 = 135; scaling 145 by itself would give 136.
  // The right edge keeps its distance of 363 - 158 = 205.
  EXPECT_EQ(Geometry(form.ok), QRect(width - 205 - 135, height - 15 - 38, 135, 38));
  EXPECT_EQ(Geometry(form.cancel), QRect(width - 25 - 135, height - 15 - 38, 135, 38));
  // The label sizes itself to its caption.
  const QFontMetrics metrics(QApplication::font());
  EXPECT_EQ(Geometry(form.label),
            QRect(23, 8, metrics.horizontalAdvance("Street data directory:"), 15));
}

TEST(Form, ShowsCentredAtItsOuterSizeInASizeableButtonFaceWindow) {
  TestForm form;
  form.Show();
  const Qt::WindowFlags flags = QtWidget(&form)->windowFlags();
  EXPECT_TRUE(flags.testFlags(Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint));
  EXPECT_EQ(QtWidget(&form)->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  const QPalette palette = QtWidget(&form)->palette();
  EXPECT_EQ(palette.color(QPalette::Window), palette.color(QPalette::Button));

  const QRect screen = QApplication::primaryScreen()->geometry();
  // The outer size stays the unscaled 395 x 298, frame included, and centring replaces the 500,
  // 229 given to SetBounds.
  EXPECT_EQ(form.Width(), 395);
  EXPECT_EQ(form.Height(), 298);
  EXPECT_EQ(form.Left(), (screen.width() - 395) / 2);
  EXPECT_EQ(form.Top(), (screen.height() - 298) / 2);
  const QMargins frame = QtWidget(&form)->windowHandle()->frameMargins();
  EXPECT_EQ(form.ClientWidth(), 395 - frame.left() - frame.right());
  EXPECT_EQ(form.Caption(), "Test form");
}

TEST(Form, AnchorsFollowResizingAndTheMinimumSizeHolds) {
  TestForm form;
  form.Show();
  const QRect panel = Geometry(form.panel);
  const QRect ok = Geometry(form.ok);
  const QRect label = Geometry(form.label);

  // QWidget::resize counts without the frame, so the client area itself grows by 100 x 50.
  QtWidget(&form)->resize(form.ClientWidth() + 100, form.ClientHeight() + 50);
  EXPECT_EQ(Geometry(form.panel), panel.adjusted(0, 0, 100, 50));
  EXPECT_EQ(Geometry(form.ok), ok.translated(100, 50));
  EXPECT_EQ(Geometry(form.label), label);

  // Far below the minimum, so the form stops at 387 x 265, an outer size that is not scaled.
  QtWidget(&form)->resize(10, 10);
  EXPECT_EQ(form.Width(), 387);
  EXPECT_EQ(form.Height(), 265);
  EXPECT_EQ(Geometry(form.ok).bottomRight() - Geometry(form.panel).bottomRight(),
            ok.bottomRight() - panel.bottomRight());
}

TEST(Form, OnActivateRunsOnTheFirstFocusOnly) {
  TestForm form;
  EXPECT_EQ(form.activations, 0);
  ShowAndActivate(form);
  EXPECT_EQ(form.activations, 1);
  EXPECT_TRUE(form.panel->Focused()) << "the first control in Tab order has the focus";

  TestForm other;
  ShowAndActivate(other);
  // The other form took the activation away, so this is a second one for form and must not be
  // counted.
  ShowAndActivate(form);
  EXPECT_EQ(form.activations, 1);
}

TEST(Form, EscClicksTheEnabledCancelButtonWhereverTheFocusIs) {
  TestForm form;
  ShowAndActivate(form);
  Press(Qt::Key_Escape);
  EXPECT_EQ(form.cancelClicks, 1);
  form.ok->SetFocus();
  Press(Qt::Key_Escape);
  EXPECT_EQ(form.cancelClicks, 2);
  for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
    Press(Qt::Key_Escape, modifier);
  EXPECT_EQ(form.cancelClicks, 2);
  form.cancel->SetEnabled(false);
  Press(Qt::Key_Escape);
  EXPECT_EQ(form.cancelClicks, 2);
  EXPECT_EQ(form.okClicks, 0);
}

TEST(Form, EnterAndSpaceClickOnlyTheFocusedButton) {
  TestForm form;
  ShowAndActivate(form);
  form.ok->SetFocus();
  // Return is the main key and Enter the keypad's; with Space that makes three clicks.
  Press(Qt::Key_Return);
  Press(Qt::Key_Enter);
  Press(Qt::Key_Space);
  EXPECT_EQ(form.okClicks, 3);
  EXPECT_EQ(form.cancelClicks, 0);
  form.label->SetFocus();  // a label takes no focus: it stays on the button
  EXPECT_EQ(form.ActiveControl(), form.ok);
  form.ok->SetEnabled(false);
  form.ok->Click();
  EXPECT_EQ(form.okClicks, 3) << "a disabled button does not click";
}

TEST(Form, TabFollowsTabOrderAndSkipsDisabledButtons) {
  TestForm form;
  ShowAndActivate(form);
  EXPECT_EQ(form.ActiveControl(), form.panel);
  // The steps share one form: each starts from the focus the last one left, and OK stays disabled
  // once switched off. So the final Shift+Tab goes from Cancel past OK to the panel.
  for (const TabStep& step : kTabSteps) {
    if (step.disableOkFirst)
      form.ok->SetEnabled(false);
    // Qt delivers Shift+Tab as Key_Backtab, not as Key_Tab with Shift.
    if (step.key == TestKey::Tab)
      Press(Qt::Key_Tab);
    else
      Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(form.ActiveControl(), form.*step.focused);
  }
}

TEST(Form, DestroyingAControlTakesItOffTheForm) {
  TestForm form;
  const int components = form.ComponentCount();
  // form.ok dangles from here on; of the three buttons the panel and Cancel remain.
  delete form.ok;
  EXPECT_EQ(form.ComponentCount(), components - 1);
  EXPECT_EQ(QtWidget(&form)->findChildren<QPushButton*>().size(), 2);
}

}  // namespace
