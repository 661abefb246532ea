/*
 * Lays out the scanner page and repaints its result side from a document session. Button clicks go
 * straight to the window interface; readings come back through show_session(), which takes the
 * session's fields, derives the badge, the missing-data pill and the field rows from them, then
 * fills the text tabs and the portrait. A session without fields ends in clear() instead. The page
 * remembers the texts and the portrait it painted last, so that repeated calls leave unchanged
 * widgets alone; clear() must therefore reset those memories together with the widgets they
 * describe.
 */
#include "pellaro/gui/scanner_page.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayoutItem>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVariant>

#include <opencv2/imgproc.hpp>

#include "pellaro/fields/catalogue.h"
#include "pellaro/gui/detail/scanner_page.h"
#include "pellaro/gui/detail/style.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/style.h"
#include "pellaro/gui/widgets.h"
#include "pellaro/gui/window_ops.h"
#include "pellaro/scan/result.h"
#include "pellaro/scan/session.h"

namespace pellaro::gui {

namespace {

// Waiting texts shared by the constructor and clear(), so that a cleared page reads like a new
// one.
const QString kWaitingDoc = QStringLiteral("Esperando documento");
const QString kNoPhoto = QStringLiteral("Sin foto");

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The object name is what a style sheet can select on. The label has no parent until a layout
// installed on a widget adopts it.
QLabel* named_label(const QString& text, const char* object_name) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(object_name));
  return label;
}

// Detaches a widget that leaves a layout, so that it vanishes at once, then lets the event loop
// delete it (a pending timer or signal of the widget may still be on its way).
void discard(QWidget* w) {
  w->setParent(nullptr);
  w->deleteLater();
}

// `kind` does not own its characters: it must point at storage that outlives the pill, as the
// string literals below do.
struct Pill {
  QString text;
  std::string_view kind;
};

// Picks the badge by the strongest evidence: an MRZ in the main reading decides alone, and only
// without one does a barcode source count. Anything else is reported as a partial reading.
Pill validation_badge(const session::DocumentSession& session, const FieldRecord& record) {
  const scanner::ScanResult* main = session.main().get();
  if (main && main->mrz) {
    const mrz::MRZResult& m = *main->mrz;
    if (m.valid()) {
      // An expiry that could not be determined counts as not expired here, so a valid MRZ without
      // it still gets the "ok" badge.
      if (m.expired.value_or(false)) return {QStringLiteral("⚠  Documento caducado"), "err"};
      return {QStringLiteral("✔  Controles válidos"), "ok"};
    }
    // std::set orders UTF-8 bytes, which is code-point order.
    QStringList bad;
    for (const std::string& name : session.bad_fields()) bad << qs(name);
    return {QStringLiteral("✘  Control erróneo: ") + bad.join(QStringLiteral(", ")), "err"};
  }
  if (record.text("source") == scanner::SOURCE_BARCODE) {
    // Both steps can give null: the field may be absent, or hold something other than a bool.
    // Either way the document is not reported as expired.
    const FieldValue* expired = record.find("expired");
    const bool* is_expired = expired ? std::get_if<bool>(expired) : nullptr;
    if (is_expired && *is_expired) return {QStringLiteral("⚠  Documento caducado"), "err"};
    return {QStringLiteral("✔  Código de barras"), "ok"};
  }
  return {QStringLiteral("Lectura parcial (datos impresos)"), "warn"};
}

// Joins type and country, for example "Pasaporte · España". The country's name is preferred to its
// code, and with neither the type stands alone without the separator.
QString document_line(const FieldRecord& record) {
  const QString type =
      record.contains("document_type") ? qs(record.text("document_type")) : QStringLiteral("Documento");
  std::string country = record.text("issuing_country_name");
  if (country.empty()) country = record.text("issuing_country");
  if (country.empty()) return type;
  return type + QStringLiteral(" · ") + qs(country);
}

// `validated` is passed on to the catalogue, which decides what counts as missing. With labels A
// and B the pill reads "Faltan datos: A, B" followed by the note that analysis goes on.
Pill missing_pill(const FieldRecord& record, bool validated) {
  const std::vector<std::string> keys = fields::missing_fields(record, validated);
  if (keys.empty()) return {QStringLiteral("✔  Datos completos"), "ok"};
  QStringList labels;
  for (const std::string& label : fields::missing_labels(keys)) labels << qs(label);
  return {
      QStringLiteral("Faltan datos: ") + labels.join(QStringLiteral(", ")) + QStringLiteral("  ·  sigo analizando…"),
      "warn"};
}

// The main reading's MRZ lines and checks, then its barcodes; never a later reading's.
QString raw_text(const session::DocumentSession& session) {
  const scanner::ScanResult* main = session.main().get();
  if (!main) return {};
  QStringList lines;
  if (main->mrz) {
    for (const std::string& line : main->mrz->raw_lines) lines << qs(line);
    // An empty entry becomes a blank line between the MRZ lines and the checks once the list is
    // joined.
    lines << QString();
    for (const auto& [name, passed] : main->mrz->checks) {
      lines << (passed ? QStringLiteral("✔ ") : QStringLiteral("✘ ")) + qs(name);
    }
  }
  for (const barcodes::BarcodeRecord& code : main->barcodes) {
    // Each barcode adds three entries: a blank line, its format in brackets and its text. A
    // reading with barcodes but no MRZ therefore starts with a blank line.
    lines << QString() << QStringLiteral("[") + qs(code.format) + QStringLiteral("]") << qs(code.text);
  }
  return lines.join(QLatin1Char('\n'));
}

// Follows the latest reading, unlike raw_text(), which stays with the main one, so the two tabs
// may describe different scans.
QString ocr_text(const session::DocumentSession& session) {
  QStringList lines;
  if (const scanner::ScanResult* last = session.last().get()) {
    for (const std::string& line : last->text_lines) lines << qs(line);
  }
  return lines.join(QLatin1Char('\n'));
}

// Rewriting an unchanged text would drop the operator's selection and scroll position. The
// text last written is compared rather than the widget's own: a barcode payload's CR and RS
// characters do not come back unchanged from toPlainText().
void set_text_if_changed(QPlainTextEdit* edit, QString& shown, const QString& text) {
  if (text == shown) return;
  shown = text;
  edit->setPlainText(text);
}

// Compares with the displayed text, not a bool: the "Sí" here must match the wording the catalogue
// gives a true value, or an expired document loses its flagged row.
bool row_is_bad(const fields::FieldRow& item, const std::set<std::string>& bad_fields) {
  return bad_fields.contains(item.key) || (item.key == "expired" && item.value == "Sí");
}

}  // namespace

namespace detail {

// The show() is needed because the constructor and clear() both leave the badge hidden.
void set_badge(ScannerPage& page, const QString& text, std::string_view kind) {
  page.badge->setText(text);
  page.badge->setStyleSheet(pill_style(kind));
  page.badge->show();
}

// Copies what the page shows, one "label: value" line each: a name ANA and a row Sexo with F give
// "Nombre: ANA" and "Sexo: F". Empty name tiles are skipped, and with no lines at all the
// clipboard keeps its content.
void copy_all(ScannerPage& page) {
  QStringList lines;
  if (!page.tile_name->value().isEmpty()) lines << QStringLiteral("Nombre: ") + page.tile_name->value();
  if (!page.tile_surname->value().isEmpty()) lines << QStringLiteral("Apellidos: ") + page.tile_surname->value();
  for (const FieldRow* row : page.rows) lines << row->label() + QStringLiteral(": ") + row->value();
  if (lines.isEmpty()) return;
  copy_to_clipboard(lines.join(QLatin1Char('\n')));
  flash_copied(page.copy_all, QString(COPY_ALL_TEXT));
}

}  // namespace detail

// Widgets are created without a parent; adding them to layouts that end up under this page gives
// them their owner. `window` is kept by reference and used by the button handlers, so it must
// outlive the page.
ScannerPage::ScannerPage(WindowOps& window) : QWidget(nullptr), win(window) {
  auto* page_lay = new QVBoxLayout(this);
  page_lay->setContentsMargins(30, 30, 30, 30);
  page_lay->setSpacing(20);

  // Header: title and subtitle, then the three actions at the right end.
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(named_label(QStringLiteral("Escáner de Documentos"), "PageTitle"));
  titles->addWidget(named_label(
      QStringLiteral("Pasaportes, DNI e identificaciones de cualquier país · MRZ, PDF417 y OCR"), "SubTitle"));
  header->addLayout(titles);
  header->addStretch();
  auto* open_btn = new QPushButton(QStringLiteral("Abrir imagen…"));
  // `this` as context object ends the connection with the page, so the captured pointer is not
  // used after its destruction.
  connect(open_btn, &QPushButton::clicked, this, [this] { win.open_image(); });
  auto* new_btn = new QPushButton(QStringLiteral("Nuevo escaneo"));
  connect(new_btn, &QPushButton::clicked, this, [this] { win.new_scan(); });
  auto* scan_btn = new QPushButton(QStringLiteral("◉  Capturar ahora"));
  scan_btn->setObjectName(QStringLiteral("PrimaryBtn"));
  connect(scan_btn, &QPushButton::clicked, this, [this] { win.scan_now(); });
  for (QPushButton* b : {open_btn, new_btn, scan_btn}) {
    b->setCursor(Qt::PointingHandCursor);
    header->addWidget(b);
  }
  page_lay->addLayout(header, 0);

  auto* body = new QHBoxLayout;
  body->setSpacing(20);

  // Camera card.
  const auto [cam_card, cam_lay] = card();
  auto* cam_head = new QHBoxLayout;
  cam_head->addWidget(named_label(QStringLiteral("CÁMARA"), "CardTitle"));
  cam_head->addStretch();
  cam_info = named_label(QString(), "SettingHint");
  cam_head->addWidget(cam_info);
  cam_lay->addLayout(cam_head, 0);
  preview = new PreviewLabel;
  // The stretch gives the preview the card's spare height. Its size policy ignores the size hint,
  // so a frame's pixmap cannot push the layout wider or taller.
  cam_lay->addWidget(preview, 1);
  status = new QLabel(QStringLiteral("Iniciando…"));
  status->setWordWrap(true);
  // Messages may quote error texts and file names: never read them as markup.
  status->setTextFormat(Qt::PlainText);
  cam_lay->addWidget(status, 0);
  QLabel* hint = named_label(
      QStringLiteral("Muestre el documento a la cámara en cualquier posición: se localiza solo. Muestre las dos "
                     "caras para leer también el domicilio y demás datos impresos. Evite reflejos."),
      "SettingHint");
  hint->setWordWrap(true);
  cam_lay->addWidget(hint, 0);

  // Result card.
  const auto [res_card, res_lay] = card();
  res_card->setMinimumWidth(520);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  face = named_label(kNoPhoto, "Face");
  // show_face() derives the portrait's box from this size.
  face->setFixedSize(104, 132);
  face->setAlignment(Qt::AlignCenter);
  top->addWidget(face);

  auto* info = new QVBoxLayout;
  info->setSpacing(6);
  info->addWidget(named_label(QStringLiteral("TITULAR"), "CardTitle"));
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(10);
  tile_name = new NameTile(QStringLiteral("NOMBRE"));
  tile_surname = new NameTile(QStringLiteral("APELLIDOS"));
  tiles->addWidget(tile_name, 1);
  tiles->addWidget(tile_surname, 1);
  info->addLayout(tiles);
  doc = named_label(kWaitingDoc, "HolderDoc");
  doc->setWordWrap(true);
  // The type and country come from the document itself (a barcode passes its text through).
  doc->setTextFormat(Qt::PlainText);
  info->addWidget(doc);

  auto* badge_row = new QHBoxLayout;
  badge = new QLabel;
  badge->hide();
  badge_row->addWidget(badge);
  badge_row->addStretch();
  copy_all = new QPushButton(QString(COPY_ALL_TEXT));
  copy_all->setObjectName(QStringLiteral("CopyBtn"));
  copy_all->setCursor(Qt::PointingHandCursor);
  copy_all->setEnabled(false);
  // A fixed width keeps the row still when the button's text changes.
  copy_all->setFixedWidth(130);
  connect(copy_all, &QPushButton::clicked, this, [this] { detail::copy_all(*this); });
  badge_row->addWidget(copy_all);
  info->addLayout(badge_row);

  missing = new QLabel;
  missing->setWordWrap(true);
  missing->hide();
  info->addWidget(missing);
  info->addStretch();
  top->addLayout(info, 1);
  res_lay->addLayout(top, 0);

  tabs = new QTabWidget;
  fields_scroll = new QScrollArea;
  // Lets the host follow the viewport's width, so the rows fill the tab instead of keeping their
  // preferred width.
  fields_scroll->setWidgetResizable(true);
  fields_scroll->setFrameShape(QFrame::NoFrame);
  fields_host = new QWidget;
  fields_lay = new QVBoxLayout(fields_host);
  fields_lay->setContentsMargins(0, 4, 6, 4);
  fields_lay->setSpacing(0);
  empty =
      named_label(QStringLiteral("Los datos del documento aparecerán aquí.\nNo se guarda ningún dato."), "SettingHint");
  empty->setAlignment(Qt::AlignCenter);
  fields_lay->addWidget(empty, 1);
  // The host already has its layout at this point; QScrollArea needs that, or the host would stay
  // invisible.
  fields_scroll->setWidget(fields_host);
  tabs->addTab(fields_scroll, QStringLiteral("Datos"));

  raw = new QPlainTextEdit;
  raw->setReadOnly(true);
  raw->setFont(QFont(QString(MONO), 10));
  // The application sheet's font family outranks setFont; only a sheet of the widget's own
  // keeps the MRZ columns aligned.
  raw->setStyleSheet(QStringLiteral("font-family: \"%1\";").arg(QString(MONO)));
  tabs->addTab(raw, QStringLiteral("MRZ / Código"));
  ocr = new QPlainTextEdit;
  ocr->setReadOnly(true);
  tabs->addTab(ocr, QStringLiteral("Texto OCR"));
  res_lay->addWidget(tabs, 1);

  // The cards share the width 5 to 4, but the result card never goes below 520 px. At a shared
  // width of 1170 px that is 650 and 520; in a narrower window the camera card gives way.
  body->addWidget(cam_card, 5);
  body->addWidget(res_card, 4);
  page_lay->addLayout(body, 1);

  // Gives the label its pill style, which the plain construction above did not set. It needs
  // `status` to exist already.
  set_status(QStringLiteral("Iniciando…"));
}

void ScannerPage::set_status(const QString& text, std::string_view kind) {
  status->setText(text);
  status->setStyleSheet(detail::pill_style(kind, "10pt"));
}

void ScannerPage::clear() {
  for (FieldRow* row : rows) discard(row);
  rows = {};
  // takeAt() hands over the layout item, not the widget, so deleting the item leaves the widget
  // alive. A stretch has no widget, and the placeholder is spared because it is put back below.
  while (QLayoutItem* item = fields_lay->takeAt(0)) {
    QWidget* w = item->widget();
    delete item;
    if (w && w != empty) discard(w);
  }
  fields_lay->addWidget(empty, 1);
  // show_rows() hides the placeholder when it builds rows, so adding it to the layout is not
  // enough.
  empty->show();
  copy_all->setEnabled(false);
  raw->clear();
  ocr->clear();
  // Must be emptied along with the editors. Otherwise the next session with the same text would
  // compare equal in set_text_if_changed() and the tab would stay blank.
  raw_shown_.clear();
  ocr_shown_.clear();
  tile_name->set_value(QString());
  tile_surname->set_value(QString());
  doc->setText(kWaitingDoc);
  badge->hide();
  missing->hide();
  // Forgotten for the same reason: a portrait held by the same pointer would be skipped by
  // show_face().
  face_src_.reset();
  face->setPixmap(QPixmap());
  // The text goes last, because setting a pixmap drops a label's text.
  face->setText(kNoPhoto);
}

void ScannerPage::show_session(const session::DocumentSession& session) {
  const FieldRecord record = session.fields();
  if (record.empty()) {
    clear();
    return;
  }
  tile_name->set_value(qs(record.text("given_names")));
  tile_surname->set_value(qs(record.text("surname")));
  doc->setText(document_line(record));

  const Pill b = validation_badge(session, record);
  detail::set_badge(*this, b.text, b.kind);

  const Pill m = missing_pill(record, session.valid());
  missing->setText(m.text);
  missing->setStyleSheet(detail::pill_style(m.kind));
  missing->show();

  show_rows(session, record);
  // Has to follow show_rows() and the tiles, since it reads what they now hold. The condition
  // matches copy_all(): the button is enabled exactly when there is a line to copy.
  copy_all->setEnabled(!rows.empty() || !tile_name->value().isEmpty() || !tile_surname->value().isEmpty());

  set_text_if_changed(raw, raw_shown_, raw_text(session));
  set_text_if_changed(ocr, ocr_shown_, ocr_text(session));
  show_face(session);
}

// Updates the rows in place while their keys stay the same and rebuilds them all otherwise.
void ScannerPage::show_rows(const session::DocumentSession& session, const FieldRecord& record) {
  const std::vector<fields::FieldRow> items = fields::ordered_fields(record, fields::HEADER_FIELDS);
  const std::set<std::string> bad_fields = session.bad_fields();

  // The lengths are compared too, so keys a, b against a, b, c force a rebuild. With no items and
  // no rows the ranges are equal, and the placeholder stays visible.
  const bool same_keys =
      std::equal(items.begin(), items.end(), rows.begin(), rows.end(),
                 [](const fields::FieldRow& item, const FieldRow* row) { return row->key() == item.key; });
  if (same_keys) {
    // In place: a row whose value and flag are unchanged is not touched, so a running copy
    // confirmation on its button survives.
    for (std::size_t i = 0; i < items.size(); ++i) {
      FieldRow* row = rows[i];
      const QString value = qs(items[i].value);
      const bool bad = row_is_bad(items[i], bad_fields);
      if (row->value() != value || row->val()->property("bad") != QVariant(bad)) row->set_value(value, bad);
    }
    return;
  }

  QScrollBar* bar = fields_scroll->verticalScrollBar();
  // Read before the old rows go, because the shrinking content would pull the value down.
  const int scroll = bar->value();
  for (FieldRow* row : rows) discard(row);
  rows = {};
  while (QLayoutItem* item = fields_lay->takeAt(0)) delete item;
  // Taken out of the layout but still a child of the host, the placeholder would otherwise remain
  // on screen behind the rows.
  empty->hide();
  for (const fields::FieldRow& item : items) {
    auto* row = new FieldRow(qs(item.label), qs(item.value), row_is_bad(item, bad_fields));
    row->set_key(item.key);
    rows.push_back(row);
    fields_lay->addWidget(row);
    // A layout shows a widget it adopts only through a queued call; until then the rows would
    // count as absent, the content would shrink to the viewport and the scroll value restored
    // below would be clamped to 0.
    row->show();
  }
  // Takes the spare height, so that a few rows stay together at the top.
  fields_lay->addStretch(1);
  bar->setValue(scroll);
}

// Repaints only for a new image. Without a portrait the earlier one stays, so a scan of the other
// side does not blank it; only clear() removes it.
void ScannerPage::show_face(const session::DocumentSession& session) {
  const std::shared_ptr<const cv::Mat>& src = session.face();
  if (!src || src == face_src_) return;
  face_src_ = src;
  cv::Mat rgb;
  cv::cvtColor(*src, rgb, cv::COLOR_BGR2RGB);
  // The image merely wraps the pixels of `rgb`, so copy() is needed before that buffer is freed on
  // return. The step is passed because QImage would assume rows aligned to 4 bytes: 101 pixels
  // take 303 bytes here, not 304.
  const QImage image =
      QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888).copy();
  // Leaves 96 × 124 of the 104 × 132 label. A 300 × 400 portrait is scaled by 0.31, the smaller
  // ratio, to 93 × 124.
  const QSize box = face->size() - QSize(8, 8);
  face->setPixmap(QPixmap::fromImage(image).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace pellaro::gui
