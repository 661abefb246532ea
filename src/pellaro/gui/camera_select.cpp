// Choosing and opening cameras: the opening worker, the hand-over of its camera, detection.
#include <exception>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVariant>

#include "pellaro/gui/detail/window.h"
#include "pellaro/gui/main_window.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "pellaro/gui/style.h"

namespace pellaro::gui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The opening worker's whole job. It works on its own copies and never reads the window.
void open_camera_worker(int index, const std::string& choice, CameraModes known, BridgeLink& link) {
  CameraPtr cam;
  CameraModes modes;
  OpenError error;
  try {
    modes = known.empty() ? camera::probe_modes(index) : known;
    std::optional<camera::CameraMode> mode;
    for (const camera::CameraMode& m : modes) {
      if (m.label() == choice) {
        mode = m;
        break;
      }
    }
    if (!mode && !modes.empty()) mode = modes.front();
    cam = std::make_shared<camera::Camera>(index, mode);
  } catch (...) {
    error = detail::error_text(std::current_exception());
    cam.reset();
    modes = std::move(known);  // what the window held when the opening started
  }
  const bool delivered = link.emit_with([&](Bridge& b) { emit b.camera_ready(cam, modes, error); });
  if (!delivered && cam) cam->release();
}

}  // namespace

void MainWindow::release_camera() {
  if (!camera) return;
  // Forgotten first, so that a failing release cannot leave a released camera in place.
  const CameraPtr cam = std::exchange(camera, nullptr);
  cam->release();
}

void MainWindow::start_camera(bool reprobe) {
  if (opening || closed_) return;
  try {
    opening = true;
    release_camera();
    const QVariant entry = settings->cam_combo->currentData();
    const int index = entry.isValid() ? entry.toInt() : 0;
    if (reprobe) modes.clear();
    const std::string choice = settings->mode_combo->currentText().toStdString();
    status(modes.empty() ? QStringLiteral("Midiendo los FPS reales de la cámara…") : QStringLiteral("Abriendo cámara…"),
           "idle");
    scanner->cam_info->setText(QString());
    spawn([index, choice, known = modes](const std::shared_ptr<BridgeLink>& link) {
      open_camera_worker(index, choice, known, *link);
    });
  } catch (...) {
    // No worker started, so nothing would ever end this opening.
    opening = false;
    status(qs(detail::error_text(std::current_exception())) + QStringLiteral(". Puede usar «Abrir imagen…»."), "err");
  }
}

void MainWindow::camera_ready(const CameraPtr& cam, const CameraModes& new_modes, const OpenError& error) {
  opening = false;
  if (closed_) {
    // The window has been closed while this camera was opening: nothing is to run it.
    if (cam) cam->release();
    return;
  }
  try {
    modes = new_modes;
    QComboBox* list = settings->mode_combo;
    const QString chosen = list->currentText();
    list->blockSignals(true);
    list->clear();
    list->addItem(QString::fromUtf8(AUTO_MODE));
    for (const camera::CameraMode& m : modes) list->addItem(qs(m.label()));
    const int found = list->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
    list->setCurrentIndex(found >= 0 ? found : 0);
    list->blockSignals(false);

    if (!cam) {
      scanner->preview->setPixmap(QPixmap());
      scanner->preview->setText(QStringLiteral("Sin cámara"));
      status(qs(error.value_or(std::string())) + QStringLiteral(". Puede usar «Abrir imagen…»."), "err");
      return;
    }
    camera = cam;
    const auto [width, height] = cam->resolution();
    scanner->cam_info->setText(QStringLiteral("Cámara %1 · %2x%3 · MJPG").arg(cam->index()).arg(width).arg(height));
    status(QStringLiteral("Esperando documento…"), "idle");
  } catch (...) {
    settings->mode_combo->blockSignals(false);
    status(qs(detail::error_text(std::current_exception())), "err");
  }
}

void MainWindow::detect_cameras() {
  // The event processing below may run a second click on "Detectar", a hand-over or a close.
  if (detecting_ || closed_) return;
  detecting_ = true;
  try {
    status(QStringLiteral("Buscando cámaras…"), "idle");
    QApplication::processEvents();
    if (closed_) {
      detecting_ = false;
      return;
    }
    release_camera();
    const std::vector<int> found = camera::list_cameras();
    QComboBox* list = settings->cam_combo;
    list->clear();
    for (const int i : found) list->addItem(QStringLiteral("Cámara %1").arg(i), i);
    if (found.empty()) list->addItem(QStringLiteral("Cámara 0"), 0);
    list->setCurrentIndex(0);
    if (found.empty()) {
      status(QStringLiteral("No se ha encontrado ninguna cámara"), "err");
    } else {
      start_camera(true);
    }
  } catch (...) {
    status(qs(detail::error_text(std::current_exception())), "err");
  }
  detecting_ = false;
}

}  // namespace pellaro::gui
