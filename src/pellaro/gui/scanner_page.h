#pragma once
// The scanner page: the camera card (preview, status line, hint) and the result card (portrait,
// name tiles, document line, badges, and the fields, raw and OCR tabs), under the page title and
// the three action buttons. The main window reaches into the widgets below.
#include <memory>
#include <string_view>
#include <vector>

#include <QString>
#include <QWidget>

#include <opencv2/core/mat.hpp>

#include "pellaro/base/record.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace pellaro::session {
class DocumentSession;
}

namespace pellaro::gui {

class FieldRow;
class NameTile;
class PreviewLabel;
class WindowOps;

class ScannerPage : public QWidget {
  Q_OBJECT

 public:
  explicit ScannerPage(WindowOps& win);

  // The status line under the preview, as a pill of `kind` at 10 pt.
  void set_status(const QString& text, std::string_view kind = "idle");
  // The result side back to its waiting state. The status line, the camera line, the preview,
  // the current tab and the rows' scroll position stay as they are.
  void clear();
  // Paints the session's reading, rewriting only what changed since the last call.
  void show_session(const session::DocumentSession& session);

  WindowOps& win;
  // The field rows of the "Datos" tab, in display order.
  std::vector<FieldRow*> rows;

  QLabel* cam_info = nullptr;
  PreviewLabel* preview = nullptr;
  QLabel* status = nullptr;
  QLabel* face = nullptr;
  NameTile* tile_name = nullptr;
  NameTile* tile_surname = nullptr;
  QLabel* doc = nullptr;
  QLabel* badge = nullptr;
  QPushButton* copy_all = nullptr;
  QLabel* missing = nullptr;
  QTabWidget* tabs = nullptr;
  QScrollArea* fields_scroll = nullptr;
  QWidget* fields_host = nullptr;
  QVBoxLayout* fields_lay = nullptr;
  // Placeholder of the "Datos" tab; lives as long as the page.
  QLabel* empty = nullptr;
  QPlainTextEdit* raw = nullptr;
  QPlainTextEdit* ocr = nullptr;

 private:
  void show_rows(const session::DocumentSession& session, const FieldRecord& record);
  void show_face(const session::DocumentSession& session);

  // The portrait drawn last, held so that its address cannot be reused by a new portrait.
  std::shared_ptr<const cv::Mat> face_src_;
  // The texts last written into `raw` and `ocr`.
  QString raw_shown_;
  QString ocr_shown_;
};

}  // namespace pellaro::gui
