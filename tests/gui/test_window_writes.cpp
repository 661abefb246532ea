// The window writes nothing: the whole window with its real services, in a copy of this test
// traced by strace, opens the example through Qt's file dialog, detects cameras on the real
// back-ends (this machine has none) and closes, and no file or folder is made, changed or left.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "pellaro/camera/capture.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "pellaro/ocr/runtime.h"
#include "support/buttons.h"
#include "support/process.h"
#include "support/time_scale.h"
#include "support/window_harness.h"
#include "support/writes.h"

namespace pellaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::button;

const fs::path SPECIMEN = PELLARO_SOURCE_DIR "/examples/specimen-td3.jpg";
// Set in the traced copy, which plays the operator.
constexpr const char* OPERATOR_SWITCH = "PELLARO_TEST_PLAY_OPERATOR";

// Answers the file dialog while it shows. The first time it checks that it is Qt's own and as
// the window asks for it, and visits the example's folder (so that the dialog has a history and
// a last folder to save). Each time it types the example's path into the name box and presses
// Open, as the operator would: that works whichever widget has the focus, where selectFile()
// leaves the box alone while the box has it. A press the dialog does not take yet is repeated
// at the next tick, until the dialog has closed; past `give_up` it is cancelled and the test fails,
// as it does when any other dialog shows.
struct DialogAnswer {
  std::chrono::steady_clock::time_point give_up;
  bool seen = false;

  void operator()() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      // A message box, which nobody else would answer.
      ADD_FAILURE() << "an unexpected dialog: " << modal->windowTitle().toStdString();
      modal->close();
      return;
    }
    if (!seen) {
      seen = true;
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Abrir imagen de documento"));
      EXPECT_EQ(dialog->nameFilters(),
                (QStringList{QStringLiteral("Imágenes (*.jpg *.jpeg *.png *.bmp *.tif *.tiff *.webp)"),
                             QStringLiteral("Todos (*)")}));
      EXPECT_EQ(dialog->directory().absolutePath(), QDir::currentPath());
      dialog->setDirectory(QString::fromStdString(SPECIMEN.parent_path().string()));
      EXPECT_FALSE(dialog->history().isEmpty());
    }
    // Qt's widgets: its file name box and its button box.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* open = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (name == nullptr || open == nullptr || std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << (name == nullptr || open == nullptr ? "the file dialog has no name box or Open button"
                                                           : "the file dialog took no answer");
      dialog->reject();
      return;
    }
    name->setText(QString::fromStdString(SPECIMEN.string()));
    open->click();
  }
};

// What the operator does, in the traced copy.
void open_detect_and_close() {
  // What the program's main sets first thing.
  ocr::disable_telemetry();
  camera::keep_backends_off_disk();

  MainWindow win;
  win.show();
  QPushButton* open = button(*win.scanner, QStringLiteral("Abrir imagen…"));
  QPushButton* detect = button(*win.settings, QStringLiteral("Detectar"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(detect, nullptr);

  DialogAnswer answer_dialog{std::chrono::steady_clock::now() + support::scaled(1min)};
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&answer_dialog] { answer_dialog(); });
  answer.start(20);
  open->click();  // returns once the dialog has closed
  answer.stop();
  ASSERT_TRUE(answer_dialog.seen);
  ASSERT_TRUE(win.frozen);
  ASSERT_TRUE(support::wait_for([&] { return !win.busy; }, 180s));
  EXPECT_FALSE(win.session.empty());

  // The opening of camera 0 at the start has ended too, so that its answer cannot follow the
  // detection's.
  ASSERT_TRUE(support::wait_for([&] { return !win.opening; }, 60s));
  win.sidebar->setCurrentRow(1);
  detect->click();  // detects on this thread: done when it returns
  EXPECT_EQ(win.scanner->status->text(), QStringLiteral("No se ha encontrado ninguna cámara"));
  win.close();
  EXPECT_TRUE(support::workers_done(win, 60s));
}

TEST(WindowWritesNothing, OpeningAPhotoDetectingCamerasAndClosing) {
  if (std::getenv(OPERATOR_SWITCH) != nullptr) {
    open_detect_and_close();
    return;
  }
  const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
  support::ProcessOptions options;
  options.env = {{OPERATOR_SWITCH, "1"}};
  options.timeout = support::scaled(std::chrono::minutes(4));
  support::ProcessRun r;
  const auto writes =
      support::writes_of({fs::read_symlink("/proc/self/exe").string(),
                          std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name()},
                         r, options);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  // The copy played the whole scene and its checks held.
  EXPECT_TRUE(r.status == 0 && r.out.find("[  PASSED  ] 1 test.") != std::string::npos) << r.out << r.err;
  EXPECT_TRUE(writes.empty()) << support::joined(writes);
}

}  // namespace
}  // namespace pellaro::gui
