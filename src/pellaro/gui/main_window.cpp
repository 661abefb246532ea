#include "pellaro/gui/main_window.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "pellaro/base/version.h"
#include "pellaro/gui/detail/window.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/settings_page.h"
#include "pellaro/gui/style.h"
#include "pellaro/scan/ocr_steps.h"
#include "pellaro/scan/scanner.h"

namespace pellaro::gui {

namespace detail {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace detail

namespace {

// Qt's file dialog saves the folders it visited, the last one among them, when it closes, in the
// user's QtProject.conf, and cannot be told not to. This process remembers nothing, so its user
// settings go below /dev/null, where no folder can ever be made: Qt's mkpath fails (ENOTDIR) and
// it gives up before any temporary or lock file.
void keep_settings_off_disk() {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null/pellaro"));
}

WindowServices with_defaults(WindowServices s) {
  if (!s.scan) {
    s.scan = [](const cv::Mat& frame, const std::optional<Quad>& quad, bool live) {
      return scanner::scan_frame(frame, quad, live);
    };
  }
  if (!s.warm_up) s.warm_up = [] { scanner::get_ocr(); };
  if (!s.clock) s.clock = detail::steady_seconds;
  if (!s.choose_image) {
    s.choose_image = [](QWidget* parent) {
      // Qt's own dialog: a desktop's one would add the guest's photo to its recent files.
      return QFileDialog::getOpenFileName(parent, QStringLiteral("Abrir imagen de documento"), QString(),
                                          QStringLiteral("Imágenes (*.jpg *.jpeg *.png *.bmp *.tif *.tiff "
                                                         "*.webp);;Todos (*)"),
                                          nullptr, QFileDialog::DontUseNativeDialog);
    };
  }
  if (!s.warning) {
    s.warning = [](QWidget* parent, const QString& text) {
      QMessageBox::warning(parent, QString::fromUtf8(APP_NAME), text);
    };
  }
  if (!s.critical) {
    s.critical = [](QWidget* parent, const QString& text) {
      QMessageBox::critical(parent, QString::fromUtf8(APP_NAME), text);
    };
  }
  if (!s.beep) s.beep = [] { QApplication::beep(); };
  if (!s.status_written) s.status_written = [](const QString&, std::string_view) {};
  return s;
}

}  // namespace

MainWindow::MainWindow(int camera_index, WindowServices services)
    : QMainWindow(nullptr), services_(with_defaults(std::move(services))) {
  keep_settings_off_disk();
  setWindowTitle(QString::fromUtf8(APP_NAME));
  setWindowIcon(app_icon());
  resize(1440, 860);
  setMinimumSize(1180, 700);
  // camera, modes, frozen, busy, opening, the vote, the session and the frame loop's fields
  // start as their declarations say; the preview's rate counts from now.
  view_n = 0;
  view_t0 = now();

  bridge = std::make_unique<Bridge>();
  link_ = std::make_shared<BridgeLink>(bridge.get());
  link_->deliver(&Bridge::scan_done, this, &MainWindow::handle_result);
  link_->deliver(&Bridge::camera_ready, this, &MainWindow::camera_ready);

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(build_sidebar());

  stack = new QStackedWidget(central);
  scanner = new ScannerPage(*this);
  settings = new SettingsPage(*this);
  stack->addWidget(scanner);
  stack->addWidget(settings);
  row->addWidget(stack, 1);
  connect(sidebar, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);

  settings->cam_combo->setCurrentIndex(std::max(0, std::min(4, camera_index)));

  spawn([warm_up = services_.warm_up](const std::shared_ptr<BridgeLink>&) { warm_up(); });
  QTimer::singleShot(150, this, [this] { start_camera(); });

  timer = new QTimer(this);
  timer->setTimerType(Qt::PreciseTimer);
  connect(timer, &QTimer::timeout, this, &MainWindow::tick);
  timer->start(4);
}

MainWindow::~MainWindow() {
  // Workers that finish from now on find the window gone: a late camera is released by its
  // worker, a late result dropped.
  link_->cut();
  try {
    release_camera();
  } catch (...) {
    // The camera gives its device back in its own destructor as well.
  }
}

QWidget* MainWindow::build_sidebar() {
  auto* wrap = new QWidget;
  wrap->setObjectName(QStringLiteral("SideBarWrap"));
  wrap->setAttribute(Qt::WA_StyledBackground, true);
  wrap->setFixedWidth(240);

  auto* lay = new QVBoxLayout(wrap);
  lay->setContentsMargins(0, 24, 0, 18);
  lay->setSpacing(0);

  auto* brand = new QHBoxLayout;
  brand->setContentsMargins(24, 0, 20, 18);
  brand->setSpacing(12);
  auto* logo = new QLabel;
  const QPixmap pix(QString::fromStdString((ASSETS() / "TevranLogo-white-128.png").string()));
  if (!pix.isNull()) logo->setPixmap(pix.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  brand->addWidget(logo);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  auto* brand_label = new QLabel(QStringLiteral("TEVRAN"));
  brand_label->setObjectName(QStringLiteral("Brand"));
  auto* product = new QLabel(QStringLiteral("Pellaro"));
  product->setObjectName(QStringLiteral("BrandSub"));
  names->addWidget(brand_label);
  names->addWidget(product);
  brand->addLayout(names);
  brand->addStretch();
  lay->addLayout(brand);

  sidebar = new QListWidget;
  sidebar->setObjectName(QStringLiteral("SideBar"));
  // The style sheet cannot size list items; their font is set on them.
  QFont item_font = sidebar->font();
  item_font.setPointSize(11);
  item_font.setWeight(QFont::DemiBold);
  for (const char* text : {"🪪  Escáner", "⚙️  Ajustes"}) {
    auto* item = new QListWidgetItem(QString::fromUtf8(text));
    item->setFont(item_font);
    sidebar->addItem(item);
  }
  sidebar->setCurrentRow(0);
  lay->addWidget(sidebar, 1);

  auto* footer = new QLabel(QStringLiteral("🔒 No se guardan datos\nv") +
                            QString::fromUtf8(VERSION.data(), static_cast<qsizetype>(VERSION.size())));
  footer->setObjectName(QStringLiteral("SideFooter"));
  footer->setContentsMargins(24, 0, 20, 0);
  lay->addWidget(footer);
  return wrap;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  timer->stop();
  closed_ = true;
  try {
    release_camera();
  } catch (...) {
    camera.reset();
  }
  session.reset();
  // A scan still running belongs to the document just discarded: its result must not fill the
  // session again.
  ++generation;
  event->accept();
}

void MainWindow::spawn(std::function<void(const std::shared_ptr<BridgeLink>&)> job) {
  std::thread([job = std::move(job), link = link_]() noexcept {
    try {
      job(link);
    } catch (...) {
      // A worker's failure has nowhere else to go.
    }
  }).detach();
}

void MainWindow::status(const QString& text, std::string_view kind) {
  scanner->set_status(text, kind);
  services_.status_written(text, kind);
}

long MainWindow::workers_running() const { return link_.use_count() - 1; }

}  // namespace pellaro::gui
