/*
 * Builds the settings page: a camera card with the device list, the mode list and the automatic
 * scan switch, and a card with the privacy notice. The page opens no camera itself; it forwards
 * the operator's choices to the window interface, which must outlive it. The window is told that a
 * choice was made, not which one, so the selection has to be read from the lists.
 */
#include "pellaro/gui/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "pellaro/gui/style.h"
#include "pellaro/gui/widgets.h"
#include "pellaro/gui/window_ops.h"

namespace pellaro::gui {

namespace {

QLabel* named_label(const QString& text, const char* object_name) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(object_name));
  return label;
}

// Wrapping lets long explanations follow the page's width instead of forcing it wider.
QLabel* hint(const QString& text) {
  QLabel* label = named_label(text, "SettingHint");
  label->setWordWrap(true);
  return label;
}

}  // namespace

SettingsPage::SettingsPage(WindowOps& window) : QWidget(nullptr), win(window) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(40, 40, 40, 40);
  lay->setSpacing(20);
  // Keeps the cards at their natural height, with the spare space below them.
  lay->setAlignment(Qt::AlignTop);

  lay->addWidget(named_label(QStringLiteral("Ajustes"), "PageTitle"));

  const auto [cam_card, cam_lay] = card();
  cam_lay->setContentsMargins(24, 20, 24, 20);
  cam_lay->addWidget(named_label(QStringLiteral("Cámara"), "SettingLabel"));
  cam_lay->addWidget(hint(QStringLiteral(
      "Al abrir la cámara se miden los FPS reales de cada resolución (formato MJPG). «Auto» usa el modo con "
      "más FPS; a igualdad, el de mayor resolución.")));

  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(new QLabel(QStringLiteral("Dispositivo")));
  cam_combo = new QComboBox;
  cam_combo->setMinimumWidth(120);
  // Each entry carries its index as item data, so the device number need not be parsed from the
  // label: the third entry reads "Cámara 2" and holds 2.
  for (int i = 0; i < 5; ++i) cam_combo->addItem(QStringLiteral("Cámara %1").arg(i), i);
  row->addWidget(cam_combo);
  auto* detect = new QPushButton(QStringLiteral("Detectar"));
  connect(detect, &QPushButton::clicked, this, [this] { win.detect_cameras(); });
  row->addWidget(detect);
  row->addSpacing(20);
  row->addWidget(new QLabel(QStringLiteral("Modo")));
  mode_combo = new QComboBox;
  mode_combo->setMinimumWidth(220);
  // The automatic mode is the sole entry at first, so the list has a valid selection from the
  // start.
  mode_combo->addItem(QString(AUTO_MODE));
  row->addWidget(mode_combo);
  row->addStretch();
  cam_lay->addLayout(row);

  auto_scan = new QCheckBox(QStringLiteral("Escaneo automático (analiza la imagen continuamente)"));
  auto_scan->setChecked(true);
  cam_lay->addWidget(auto_scan);
  lay->addWidget(cam_card);

  const auto [privacy_card, privacy_lay] = card();
  privacy_lay->setContentsMargins(24, 20, 24, 20);
  privacy_lay->addWidget(named_label(QStringLiteral("Privacidad"), "SettingLabel"));
  privacy_lay->addWidget(hint(QStringLiteral(
      "Esta aplicación no guarda ningún dato: ni archivos, ni historial, ni imágenes. Lo leído solo existe en "
      "memoria mientras se muestra y se descarta con «Nuevo escaneo» o al cerrar. Lo que copie queda en el "
      "portapapeles del sistema.")));
  lay->addWidget(privacy_card);

  // `activated` is the operator's choice (also of the item already current); the window's own
  // changes to the lists never emit it, so they open nothing.
  connect(cam_combo, &QComboBox::activated, this, [this](int) { win.start_camera(true); });
  connect(mode_combo, &QComboBox::activated, this, [this](int) { win.start_camera(false); });
}

}  // namespace pellaro::gui
