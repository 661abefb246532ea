#pragma once
// The settings page: camera, capture mode, automatic scanning and the privacy notice. The main
// window reads and refills the lists; the page's own controls only call back into the window.
#include <QWidget>

class QCheckBox;
class QComboBox;

namespace pellaro::gui {

class WindowOps;

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  // Calls nothing on `win` while it builds.
  explicit SettingsPage(WindowOps& win);

  WindowOps& win;
  // "Cámara 0" … "Cámara 4", each with its index as item data.
  QComboBox* cam_combo = nullptr;
  // AUTO_MODE first, with no item data, then the measured modes' labels.
  QComboBox* mode_combo = nullptr;
  QCheckBox* auto_scan = nullptr;
};

}  // namespace pellaro::gui
